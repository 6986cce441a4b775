// Background file system: path resolution, reads, writes, queue limits, cancellation, package loads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/PackageBuilder.h"

namespace fs = std::filesystem;

namespace
{
// Stops the thread table (and its workers) at the end of a tear-down that started it.
struct StopThreadsLater
{
    // Declared first in TearDown, so its destructor runs last. Threads stop only after the file
    // system has shut down, and only when SetUp started them.
    bool stop;
    ~StopThreadsLater()
    {
        if (stop)
            qkShutdownThreads();
    }
};

// Collects completion blocks of one event.
struct Waiter
{
    // Guards blocks, texts and gate, which the background thread writes while the test thread
    // waits.
    std::mutex lock;
    std::condition_variable cv;
    std::vector<QkFileCompletion> blocks;
    std::vector<std::string> texts;
    // Lets a test hold the background thread inside a completion, so that later requests pile up
    // behind it.
    std::shared_future<void> gate; // when valid, the first completion waits on it

    // Stores the block under the lock and takes the gate only once, so only the first completion
    // can block. It notifies before waiting, and waits outside the lock, so Wait can return while
    // the background thread is still held.
    static void OnEvent(const char*, const char* text, const QkFileCompletion& block, void* user)
    {
        auto* w = static_cast<Waiter*>(user);
        std::shared_future<void> gate;
        {
            std::lock_guard<std::mutex> l(w->lock);
            w->blocks.push_back(block);
            w->texts.push_back(text);
            gate = w->gate;
            w->gate = {};
        }
        w->cv.notify_all();
        if (gate.valid())
            gate.wait();
    }
    // Waits for n completions; a guard against hangs, not a timing check.
    bool Wait(size_t n)
    {
        std::unique_lock<std::mutex> l(lock);
        return cv.wait_for(l, std::chrono::seconds(20), [&] { return blocks.size() >= n; });
    }
};

class FileSystemTest : public ::testing::Test
{
  protected:
    // Makes a unique temporary root and points the base path at its "base" folder with no search
    // paths. It starts the thread table only if it is not already running, and remembers that for
    // TearDown.
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "qkfs_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl;
        qkSetBasePathTo((m_root + "/base").c_str());
        fs::create_directories(m_root + "/base");
        qkClearSearchPaths();
        if (!qkThreadsInitialised())
        {
            ASSERT_EQ(qkInitThreads(), 1);
            m_startedThreads = true;
        }
        ASSERT_EQ(qkInitFileSystem(), 1);
    }
    // Removes every waiter's client before the shutdown, so no completion reaches a Waiter freed
    // with the fixture.
    void TearDown() override
    {
        StopThreadsLater stop(m_startedThreads);
        for (auto& [name, w] : m_waiters)
            qkRemoveFileEventClient(name.c_str(), Waiter::OnEvent, w.get());
        qkShutdownFileSystem();
        qkClearSearchPaths();
        fs::remove_all(m_root);
    }
    void Write(const std::string& rel, const std::vector<uint8_t>& bytes)
    {
        fs::path p = fs::path(m_root) / rel;
        fs::create_directories(p.parent_path());
        ASSERT_TRUE(PackageBuilder::WriteFile(p.string(), bytes));
    }
    // The map owns each Waiter, so the address given as user data stays valid until TearDown
    // removes the client.
    Waiter& Listen(const std::string& event)
    {
        auto& w = m_waiters[event];
        w = std::make_unique<Waiter>();
        qkAddFileEventClient(event.c_str(), Waiter::OnEvent, w.get());
        return *w;
    }
    std::string m_root;
    bool m_startedThreads = false;
    std::map<std::string, std::unique_ptr<Waiter>> m_waiters;
};

// Reads to end of file and closes the file, so callers must not close it again.
std::string Slurp(FILE* f)
{
    std::string s;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}
} // namespace

// a.txt exists both in base and in base/rel, and the base copy must win. Names that climb out of
// the roots, absolute paths elsewhere and drive names all fail unless QK_OPENF_USER_NAME is set.
// An absolute path that begins with the base path is accepted.
TEST_F(FileSystemTest, OpenFileThroughBaseAndSearchPaths)
{
    Write("base/a.txt", {'b', 'a', 's', 'e'});
    Write("base/sub/b.txt", {'s', 'u', 'b'});
    Write("base/Data/Mixed.TXT", {'m'});
    Write("abs/c.txt", {'a', 'b', 's'});
    Write("base/rel/d.txt", {'r', 'e', 'l'});
    Write("base/rel/a.txt", {'n', 'o'});
    Write("outside.txt", {'o'});
    ASSERT_EQ(qkAddSearchPath("rel"), 1);
    ASSERT_EQ(qkAddSearchPath((m_root + "/abs").c_str()), 1);
    struct Case
    {
        std::string name;
        uint32_t flags;
        int answer;
        const char* contents;
    } cases[] = {
        {"a.txt", 0, 1, "base"},       // base path before the search paths
        {"sub\\b.txt", 0, 1, "sub"},   // backslashes
        {"d.txt", 0, 1, "rel"},        // relative search path under the base
        {"c.txt", 0, 1, "abs"},        // absolute search path
        {"data/mixed.txt", 0, 1, "m"}, // case-insensitive fallback
        {"DATA\\MIXED.txt", 0, 1, "m"},
        {"missing.txt", 0, 0, nullptr},
        {"../outside.txt", 0, 0, nullptr}, // data stays inside the roots
        {"sub/../../outside.txt", 0, 0, nullptr},
        {m_root + "/outside.txt", 0, 0, nullptr},
        {"C:\\outside.txt", 0, 0, nullptr},
        {m_root + "/outside.txt", QK_OPENF_USER_NAME, 1, "o"}, // the user's own choice
        {m_root + "/base/a.txt", 0, 1, "base"},                // begins with the base path
        {"sub", 0, 0, nullptr},                                // a folder is not a file
    };
    for (const Case& c : cases)
    {
        FILE* f = nullptr;
        char path[512] = {};
        EXPECT_EQ(qkOpenFile(c.name.c_str(), &f, path, sizeof path, c.flags), c.answer) << c.name;
        if (c.answer == 1 && f)
        {
            EXPECT_EQ(Slurp(f), c.contents) << c.name;
        }
        else if (f)
            std::fclose(f);
    }
    FILE* f = nullptr;
    char matched[512] = {};
    // With QK_OPENF_REPORT_SEARCH_PATH the output holds the matching search path as it was added
    // ("rel"), not the full file path.
    ASSERT_EQ(qkOpenFile("d.txt", &f, matched, sizeof matched, QK_OPENF_REPORT_SEARCH_PATH), 1);
    std::fclose(f);
    EXPECT_STREQ(matched, "rel");
}

TEST_F(FileSystemTest, SearchPathsAreLimitedTo32)
{
    for (int i = 0; i < QK_FS_SEARCH_PATHS; ++i)
        EXPECT_EQ(qkAddSearchPath("p"), 1);
    // The limit is checked by count only: 32 identical entries are accepted, and the next one is
    // refused.
    EXPECT_EQ(qkAddSearchPath("p"), 0);
    EXPECT_EQ(qkSearchPathCount(), QK_FS_SEARCH_PATHS);
}

// Each case is awaited before the next is queued, so blocks.back() is always its own completion,
// and value n identifies it. Position -1 with count 0 reads the whole file, while 5000 with 100
// reads that span. An empty file, a missing file, a too-small destination and a null destination
// each give their own status.
TEST_F(FileSystemTest, ReadsCompleteWithTheirStatus)
{
    auto big = PackageBuilder::Pattern(0x40000 * 3 + 123, 1); // several pieces of the data slot
    Write("base/big.bin", big);
    Write("base/empty.bin", {});
    Waiter& w = Listen("readDone");
    std::vector<uint8_t> dst(big.size());
    std::vector<uint8_t> small(10);
    std::vector<uint8_t> part(100);
    struct Case
    {
        const char* file;
        uint8_t* dst;
        uint64_t dstSize;
        int64_t position;
        uint64_t count;
        int slot;
        int status;
    } cases[] = {
        {"big.bin", dst.data(), dst.size(), -1, 0, 0, QK_FS_DONE},
        {"big.bin", part.data(), part.size(), 5000, 100, 1, QK_FS_DONE},
        {"empty.bin", dst.data(), dst.size(), 0, 0, 0, QK_FS_READ_FAILED},
        {"nothere.bin", dst.data(), dst.size(), 0, 0, 2, QK_FS_NOT_OPENED},
        {"big.bin", small.data(), small.size(), 0, 0, 3, QK_FS_NO_DESTINATION},
        {"big.bin", nullptr, 0, 0, 10, 4, QK_FS_NO_DESTINATION},
    };
    size_t n = 0;
    for (const Case& c : cases)
    {
        QkReadParams p;
        p.slot = c.slot;
        p.destination = c.dst;
        p.destinationSize = c.dstSize;
        p.fileName = c.file;
        p.value = n++;
        p.position = c.position;
        p.byteCount = c.count;
        p.flags = QK_FR_COUNT_BYTES;
        p.eventName = "readDone";
        ASSERT_EQ(qkQueueRead(p), 1);
        ASSERT_TRUE(w.Wait(n));
        EXPECT_EQ(w.blocks.back().status, c.status) << c.file;
        EXPECT_EQ(w.blocks.back().value, n - 1);
        // No read asks to keep its file open, so the completions carry no FILE.
        EXPECT_EQ(w.blocks.back().file, nullptr);
    }
    EXPECT_EQ(dst, big);
    EXPECT_EQ(0, std::memcmp(part.data(), big.data() + 5000, 100));
    // QK_FR_COUNT_BYTES adds to a counter that other reads may also have raised, so only a lower
    // bound is checked.
    EXPECT_GE(qkReadBytesCounter(), big.size());
    EXPECT_EQ(qkWaitFileSystemIdle(), 1);
}

TEST_F(FileSystemTest, KeptFilesAndWrites)
{
    Write("base/out.bin", {});
    FILE* f = std::fopen((m_root + "/base/out.bin").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    Waiter& w = Listen("io");
    auto data = PackageBuilder::Pattern(0x40000 + 77, 2);
    // Writes through slot 0 using the caller's own FILE. The completion hands back that same FILE.
    ASSERT_EQ(qkQueueWrite(0, data.data(), f, 0, data.size(), 0, "io", 1), 1);
    ASSERT_TRUE(w.Wait(1));
    EXPECT_EQ(w.blocks[0].status, QK_FS_DONE);
    EXPECT_EQ(w.blocks[0].file, f);
    std::vector<uint8_t> back(data.size());
    QkReadParams p;
    p.destination = back.data();
    p.destinationSize = back.size();
    p.file = f;
    p.flags = QK_FR_KEEP_OPEN | QK_FR_START_AT_ONCE | QK_FR_NO_SIZE_CHECK;
    p.byteCount = back.size();
    p.eventName = "io";
    // The write left the shared FILE after its data, and the read is given the FILE rather than a
    // name, so the file is rewound first.
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    ASSERT_EQ(qkQueueRead(p), 1);
    ASSERT_TRUE(w.Wait(2));
    EXPECT_EQ(w.blocks[1].status, QK_FS_DONE);
    EXPECT_EQ(w.blocks[1].file, f);
    EXPECT_EQ(back, data);
    EXPECT_EQ(qkQueueWrite(7, data.data(), f, 0, 1, 0, "io", 1), 0); // no such slot
    std::fclose(f);
}

// The gate holds the background thread in the first completion, so every later read stays active.
// The request table then fills up to QK_FS_REQUESTS and refuses one more, and the open queue
// likewise takes QK_FS_OPEN_QUEUE entries and refuses the next.
TEST_F(FileSystemTest, The65thRequestAndThe33rdOpenAreTurnedDown)
{
    Write("base/one.bin", {1, 2, 3, 4});
    std::promise<void> release;
    Waiter& w = Listen("blocked");
    w.gate = release.get_future().share();
    std::vector<uint8_t> dst(4 * QK_FS_REQUESTS);
    QkReadParams p;
    p.fileName = "one.bin";
    p.eventName = "blocked";
    p.destinationSize = 4;
    p.byteCount = 4;
    for (int i = 0; i < QK_FS_REQUESTS; ++i)
    {
        p.destination = dst.data() + 4 * i;
        ASSERT_EQ(qkQueueRead(p), 1) << i;
        if (i == 0)
        {
            ASSERT_TRUE(w.Wait(1)); // the thread now waits inside the first completion
        }
    }
    EXPECT_EQ(qkQueueRead(p), 0);
    EXPECT_EQ(qkActiveRequestCount(), QK_FS_REQUESTS);
    // The open queue holds 32 while the thread is held.
    for (int i = 0; i < QK_FS_OPEN_QUEUE; ++i)
        EXPECT_EQ(qkQueueFileOpen("one.bin", "opened", uintptr_t(i), 0), 1) << i;
    EXPECT_EQ(qkQueueFileOpen("one.bin", "opened", 99, 0), 0);
    // Cancelling the held reads frees the ones not yet on a slot at once.
    EXPECT_EQ(qkCancelFileRequests("nothing"), 1);
    release.set_value();
    EXPECT_EQ(qkWaitFileSystemIdle(), 1);
    EXPECT_EQ(w.blocks.size(), size_t(QK_FS_REQUESTS));
}

TEST_F(FileSystemTest, CancelledRequestsAreFreed)
{
    Write("base/one.bin", {1, 2, 3, 4});
    // Clients first: the held completion below keeps the event lock.
    Waiter& w = Listen("victim");
    Waiter& o = Listen("openCancelled");
    std::promise<void> release;
    Waiter& gate = Listen("gate");
    gate.gate = release.get_future().share();
    std::vector<uint8_t> dst(4);
    QkReadParams p;
    p.fileName = "one.bin";
    p.destination = dst.data();
    p.destinationSize = 4;
    p.eventName = "gate";
    // The first read lands on the gate and holds the thread. The two victim reads, tagged with
    // owner value 42, wait behind it, which gives the count of 3.
    ASSERT_EQ(qkQueueRead(p), 1);
    ASSERT_TRUE(gate.Wait(1));
    p.eventName = "victim";
    p.value = 42;
    ASSERT_EQ(qkQueueRead(p), 1);
    ASSERT_EQ(qkQueueRead(p), 1);
    EXPECT_EQ(qkActiveRequestCount(), 3);
    // Requests not yet on a slot are freed at once; their events follow once the lock is free.
    std::thread owner([] { EXPECT_EQ(qkCancelOwnerRequests(42), 0); });
    while (qkActiveRequestCount() != 1)
        std::this_thread::yield();
    EXPECT_EQ(qkCancelFileRequests("victim"), 1); // nothing left to match
    // A queued open that is cancelled completes with status 6.
    ASSERT_EQ(qkQueueFileOpen("one.bin", "openCancelled", 5, 0), 1);
    // The open is cancelled from another thread, because that cancel waits for the held thread.
    // qkQueuedOpenCount(true) turning non-zero shows the mark is set before the release.
    std::thread canceller([] { qkCancelFileRequests("openCancelled"); });
    while (qkQueuedOpenCount(true) == 0) // the canceller has marked it; it now waits for the thread
        std::this_thread::yield();
    release.set_value();
    canceller.join();
    owner.join();
    ASSERT_TRUE(o.Wait(1));
    EXPECT_EQ(o.blocks[0].status, QK_FS_CANCELLED);
    EXPECT_EQ(qkWaitFileSystemIdle(), 1);
    ASSERT_TRUE(w.Wait(2));
    // The freed victim reads still send their events, with status cancelled and their value 42
    // intact.
    EXPECT_EQ(w.blocks[0].status, QK_FS_CANCELLED);
    EXPECT_EQ(w.blocks[1].value, 42u);
}

TEST_F(FileSystemTest, QueuedOpensAndWholeFileLoads)
{
    Write("base/hdr.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    Waiter& w = Listen("opened");
    // The three completions are read by index, so they arrive in queue order. A peeked file comes
    // back rewound and open, so the test closes it. A loaded file comes back as an aligned buffer
    // whose byte 16 is the file's last byte (17), and the test frees it with qkFreeAligned.
    ASSERT_EQ(qkQueueFileOpen("hdr.bin", "opened", 1, QK_OPEN_PEEK16), 1);
    ASSERT_EQ(qkQueueFileOpen("hdr.bin", "opened", 2, QK_OPEN_LOAD), 1);
    ASSERT_EQ(qkQueueFileOpen("none.bin", "opened", 3, 0), 1);
    ASSERT_TRUE(w.Wait(3));
    EXPECT_EQ(w.blocks[0].status, QK_FS_DONE);
    ASSERT_NE(w.blocks[0].file, nullptr);
    EXPECT_EQ(std::ftell(w.blocks[0].file), 0); // rewound after the peek
    std::fclose(w.blocks[0].file);
    EXPECT_EQ(w.blocks[1].status, QK_FS_DONE);
    ASSERT_NE(w.blocks[1].data, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(w.blocks[1].data)[16], 17);
    qkFreeAligned(w.blocks[1].data);
    EXPECT_EQ(w.blocks[2].status, QK_FS_NOT_OPENED);
}

TEST_F(FileSystemTest, PackagesLoadOnTheBackgroundThread)
{
    auto inner = PackageBuilder(16).Add(qkNameHash("innerEntry"), "USER", {4, 5, 6}, false).Build();
    auto data = PackageBuilder::Pattern(50000, 3);
    Write("base/Levels/Main.pc", PackageBuilder(2048)
                                     .Add(qkNameHash("entry"), "USER", data, true)
                                     .AddPackage("inner.pc", inner)
                                     .Build());
    Write("base/bad.pc", PackageBuilder(16).SetMark(0xA4).Add(1, "USER", {1}).Build());
    Waiter& w = Listen("PAKLOADED");
    // Package names take no extension and match case-insensitively, so "levels/main" opens
    // Levels/Main.pc.
    ASSERT_EQ(qkLoadPackage(nullptr, "levels/main", "PAKLOADED", 1), 1);
    ASSERT_EQ(qkLoadPackage(nullptr, "bad", "PAKLOADED", 2), 1);
    ASSERT_EQ(qkLoadPackage(nullptr, "absent", "PAKLOADED", 3), 1);
    ASSERT_TRUE(w.Wait(3));
    // Failures are known before the entry reads, so completions come by value, not in order.
    auto byValue = [&](uintptr_t v)
    {
        for (const QkFileCompletion& b : w.blocks)
            if (b.value == v)
                return b;
        // A fallback block with status -1, so a missing completion fails the status check instead
        // of reading past the vector.
        return QkFileCompletion{-1, 0, v, nullptr, nullptr};
    };
    EXPECT_EQ(byValue(1).status, QK_PAK_OK);
    EXPECT_EQ(byValue(2).status, QK_PAK_BAD_HEADER);
    EXPECT_EQ(byValue(3).status, QK_PAK_OPEN_FAILED);
    // The event text does not contain the ".pc" extension.
    EXPECT_EQ(w.texts[0].find(".pc"), std::string::npos);
    auto* outer = static_cast<QkPackage*>(byValue(1).data);
    // A name from data may not leave the data folders; the user's own name may.
    Write("elsewhere.pc", PackageBuilder(16).Add(1, "USER", {1}).Build());
    // A data name climbing out with ".." fails to open. The same file named by full path loads
    // when the user-name argument is true.
    ASSERT_EQ(qkLoadPackage(nullptr, "../elsewhere", "PAKLOADED", 6), 1);
    ASSERT_EQ(qkLoadPackage(nullptr, (m_root + "/elsewhere").c_str(), "PAKLOADED", 7, nullptr, 0, true), 1);
    ASSERT_TRUE(w.Wait(5));
    EXPECT_EQ(byValue(6).status, QK_PAK_OPEN_FAILED);
    EXPECT_EQ(byValue(7).status, QK_PAK_OK);
    qkUnloadPackage(static_cast<QkPackage*>(byValue(7).data));
    // Drops the completions of values 6 and 7, so Wait(4) below waits for the inner package's
    // completion.
    w.blocks.resize(3);
    ASSERT_NE(outer, nullptr);
    int i = qkFindPackageEntry(outer, qkNameHash("entry"));
    ASSERT_GE(i, 0);
    EXPECT_EQ(0, std::memcmp(qkPackageEntryData(outer, uint32_t(i)), data.data(), data.size()));
    // A package inside the container.
    EXPECT_EQ(qkLoadPackage(outer, "missing", "PAKLOADED", 4), 0);
    uint32_t innerSize = 0;
    ASSERT_EQ(qkLoadPackage(outer, "inner", "PAKLOADED", 5, nullptr, 0, false, &innerSize), 1);
    // The size of the found inner package is reported before its load completes.
    EXPECT_EQ(innerSize, inner.size());
    ASSERT_TRUE(w.Wait(4));
    EXPECT_EQ(w.blocks[3].status, QK_PAK_OK);
    auto* innerPackage = static_cast<QkPackage*>(w.blocks[3].data);
    ASSERT_NE(innerPackage, nullptr);
    int j = qkFindPackageEntry(innerPackage, qkNameHash("innerEntry"));
    ASSERT_GE(j, 0);
    EXPECT_EQ(static_cast<uint8_t*>(qkPackageEntryData(innerPackage, uint32_t(j)))[2], 6);
    qkUnloadPackage(innerPackage);
    qkUnloadPackage(outer);
}

TEST_F(FileSystemTest, FixupReadsTheStreamedPart)
{
    PackageBuilder b(16);
    b.Add(qkNameHash("vb"), "USER", {1});
    auto streamed = PackageBuilder::Pattern(5000, 4);
    uint64_t at = b.AddStreamed(streamed);
    Write("base/streamy.pc", b.Build());
    Waiter& w = Listen("PAKLOADED");
    ASSERT_EQ(qkLoadPackage(nullptr, "streamy", "PAKLOADED", 1), 1);
    ASSERT_TRUE(w.Wait(1));
    auto* p = static_cast<QkPackage*>(w.blocks[0].data);
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> dst(streamed.size());
    // Asks for the streamed bytes at offset at, into dst, with kind 3. qkProcessPackage then
    // issues the queued read, which completes on the package's event with QK_FS_DONE.
    QkDeferredRead r{at, dst.data(), nullptr, 0, uint32_t(dst.size()), nullptr, 3, nullptr};
    ASSERT_EQ(qkQueueResourceRead(p, &r), 1);
    qkProcessPackage(p, "PAKLOADED");
    ASSERT_TRUE(w.Wait(2));
    EXPECT_EQ(w.blocks[1].status, QK_FS_DONE);
    EXPECT_EQ(dst, streamed);
    // Resources are cleared before the package is unloaded.
    qkClearResources();
    qkUnloadPackage(p);
}

// Backslashes become slashes. A whole ".." segment, a leading slash or backslash, a drive name or
// an empty name is refused, while "..b" and "..." are plain names. A result that does not fit the
// buffer is refused.
TEST(FileNames, SanitiseDataNames)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\b\\c.txt", "a/b/c.txt"},
        {"plain", "plain"},
        {"..", nullptr},
        {"a/../b", nullptr},
        {"/abs", nullptr},
        {"\\abs", nullptr},
        {"D:\\x", nullptr},
        {"", nullptr},
        {"a/..b/c", "a/..b/c"},
        {"...", "..."},
    };
    for (const Case& c : cases)
    {
        char out[64];
        bool ok = qkSanitiseDataName(c.in, out, sizeof out);
        EXPECT_EQ(ok, c.out != nullptr) << c.in;
        if (ok && c.out)
        {
            EXPECT_STREQ(out, c.out);
        }
    }
    char tiny[4];
    EXPECT_FALSE(qkSanitiseDataName("toolong", tiny, sizeof tiny));
}

TEST_F(FileSystemTest, FileInfoFromHeadersAndContainers)
{
    auto inner = PackageBuilder(16).Add(1, "USER", {1, 2}).Build();
    auto outer = PackageBuilder(16).AddPackage("inner.pc", inner).SetInfo(5, 6).Build();
    Write("base/outer.pc", outer);
    Write("base/plain.txt", {1, 2, 3});
    Write("base/bad.pc", PackageBuilder(16).SetMark(0xA4).Build());
    uint32_t a = 0, b = 0;
    // Package on disk: the loaded part (header block + directory) and the header words.
    EXPECT_EQ(qkGetPlatformFileInfo(nullptr, "outer", 1, &a, &b), 400u + 48u);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 6u);
    // A plain file reports its byte size. A bad header and an absent file both report 0.
    EXPECT_EQ(qkGetFileInfo(nullptr, "plain.txt", 1, &a, &b), 3u);
    EXPECT_EQ(qkGetFileInfo(nullptr, "bad.pc", 1, &a, &b), 0u);
    EXPECT_EQ(qkGetFileInfo(nullptr, "absent.pc", 1, &a, &b), 0u);
    Waiter& w = Listen("PAKLOADED");
    ASSERT_EQ(qkLoadPackage(nullptr, "outer", "PAKLOADED", 1), 1);
    ASSERT_TRUE(w.Wait(1));
    auto* p = static_cast<QkPackage*>(w.blocks[0].data);
    ASSERT_NE(p, nullptr);
    // Inside a loaded package, a contained package reports its full size and an unknown name
    // reports 0.
    EXPECT_EQ(qkGetPlatformFileInfo(p, "inner", 0, &a, &b), inner.size());
    EXPECT_EQ(qkGetFileInfo(p, "other.pc", 0, &a, &b), 0u);
    qkUnloadPackage(p);
}

TEST_F(FileSystemTest, FileCopyMovesChunkByChunk)
{
    auto data = PackageBuilder::Pattern(0x40000 * 2 + 1000, 9);
    Write("base/src.bin", data);
    std::string dst = m_root + "/base/dst.bin";
    // The source is 2 × 0x40000 + 1000 bytes. While the copy is active a second copy is refused,
    // and the test drives each step itself until the copy is done.
    ASSERT_EQ(qkBeginFileCopy((m_root + "/base/src.bin").c_str(), dst.c_str()), 1);
    EXPECT_EQ(qkBeginFileCopy("a", "b"), 0); // one copy at a time
    int steps = 0;
    while (qkFileCopyActive())
    {
        qkFileCopyStep(); // the service step's part
        std::this_thread::yield();
        ++steps;
    }
    EXPECT_FALSE(qkFileCopyFailed());
    EXPECT_EQ(qkWaitFileSystemIdle(), 1);
    qkEndFileCopy();
    FILE* f = std::fopen(dst.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string back = Slurp(f);
    EXPECT_EQ(back, std::string(data.begin(), data.end()));
    // A missing source is refused at once.
    EXPECT_EQ(qkBeginFileCopy((m_root + "/base/none.bin").c_str(), dst.c_str()), 0);
}

TEST_F(FileSystemTest, CancellingALoadOnItsSlotReportsCancelled)
{
    PackageBuilder b(16);
    // Builds 120 entries of 0x10000 bytes, so the entry reads last long enough to be cancelled on
    // their slot.
    for (uint32_t i = 0; i < 120; ++i)
        b.Add(i + 1, "USER", PackageBuilder::Pattern(0x10000, i), true);
    Write("base/big.pc", b.Build());
    Waiter& w = Listen("bigLoaded");
    ASSERT_EQ(qkLoadPackage(nullptr, "big", "bigLoaded", 1), 1);
    // Once the open is served the entry reads sit on the "DATA" slot.
    while (qkQueuedOpenCount(false) != 0)
        std::this_thread::yield();
    // Either the load was flagged mid-read (answer 0), giving cancelled with no package, or it had
    // already finished. In that case the package must still be unloaded.
    int answer = qkCancelFileRequests("bigLoaded");
    ASSERT_TRUE(w.Wait(1));
    if (answer == 0) // flagged while reading: cancelled, not an error
    {
        EXPECT_EQ(w.blocks[0].status, QK_PAK_CANCELLED);
        EXPECT_EQ(w.blocks[0].data, nullptr);
    }
    else // it had already finished
        qkUnloadPackage(static_cast<QkPackage*>(w.blocks[0].data));
    EXPECT_EQ(qkWaitFileSystemIdle(), 1);
}

TEST_F(FileSystemTest, CallbacksMayCancelWithoutWaitingForThemselves)
{
    Write("base/one.bin", {1, 2, 3, 4});
    struct Context
    {
        Waiter* w;
        int idleAnswer = -1;
    } ctx;
    static Context* s_ctx = nullptr;
    s_ctx = &ctx;
    Waiter& w = Listen("done");
    ctx.w = &w;
    qkAddFileEventClient(
        "first",
        [](const char*, const char*, const QkFileCompletion&, void*)
        {
            // Queue an open, then cancel it from the background thread itself.
            qkQueueFileOpen("one.bin", "done", 1, 0);
            qkCancelFileRequests("done");
            // Runs on the background thread itself, so waiting for idle answers 0 instead of
            // waiting on itself. The queued open is cancelled and reports cancelled on "done".
            s_ctx->idleAnswer = qkWaitFileSystemIdle();
        },
        nullptr);
    std::vector<uint8_t> dst(4);
    QkReadParams p;
    p.fileName = "one.bin";
    p.destination = dst.data();
    p.destinationSize = 4;
    p.eventName = "first";
    ASSERT_EQ(qkQueueRead(p), 1);
    ASSERT_TRUE(w.Wait(1));
    EXPECT_EQ(w.blocks[0].status, QK_FS_CANCELLED);
    EXPECT_EQ(ctx.idleAnswer, 0);
    EXPECT_EQ(qkWaitFileSystemIdle(), 1);
}
