// Save storage: silent save and load round trips, confirmations, failed writes, damaged and missing files.
#include "qiTestSupport.h"

#include "input/qiStorage.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using qitest::InputTest;

namespace
{
// Message texts "<id>" so that a drawn text tells which message id it is.
char16_t g_texts[QI_STORAGE_MESSAGE_COUNT][4];

// Looks up the id whose default message hash matches, by linear search. It returns that id's text,
// or null for an unknown hash.
const char16_t* FindText(const void*, uint32_t hash)
{
    for (int id = 0; id < QI_STORAGE_MESSAGE_COUNT; ++id)
    {
        if (qiStorageDefaultMessages[id] == hash)
            return g_texts[id];
    }
    return nullptr;
}

int TextId(const char16_t* text)
{
    // Rows are four characters wide, so the offset divided by 4 gives the id; for example, an
    // offset of 36 is id 9. Null gives −1.
    return text ? int(text - &g_texts[0][0]) / 4 : -1;
}

struct Recorder
{
    std::vector<int> notifies;
    std::vector<int> states;     // reported states
    int drawn[3] = {-1, -1, -1}; // message ids drawn in the last update
};

// The callbacks are plain functions that ignore their user pointer, so they reach the current
// test's recorder through this global. SetUp sets it and TearDown clears it.
Recorder* g_recorder = nullptr;

void Notifier(int code, void*)
{
    g_recorder->notifies.push_back(code);
}

void Reporter(const QiStorageReport* report)
{
    g_recorder->states.push_back(report->state);
}

void Drawer(int slot, const char16_t* text, const QiRect*, int, int, void*)
{
    // slot is used directly as an index into the three-element drawn array.
    g_recorder->drawn[slot] = TextId(text);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    // A missing file yields an empty vector, which lets tests compare against "nothing there".
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // trunc makes the file exactly the given bytes; an empty vector leaves an empty file.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class StorageTest : public InputTest
{
  protected:
    void SetUp() override
    {
        InputTest::SetUp();
        for (int id = 0; id < QI_STORAGE_MESSAGE_COUNT; ++id)
        {
            // This produces two-digit texts such as "09" and "27". The remaining two characters
            // stay zero from static initialisation and terminate each text.
            g_texts[id][0] = char16_t('0' + id / 10);
            g_texts[id][1] = char16_t('0' + id % 10);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "qistorageXXXXXX").string();
        // mkdtemp replaces the Xs in place, so pattern then holds the created folder's name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        qiStorageSetFolder(folder.c_str());
        // Makes storage available; StartRefusals shows that with 0 a silent start is refused.
        qiStorageSetDevice(1, 0);
        qiStorageSetStringFinder(FindText);
        g_recorder = &rec;
        // The bytes follow i * 7 + 3 truncated to a byte; for example, i = 37 gives 262, which
        // becomes 6.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + 3);
    }

    void TearDown() override
    {
        // Temporary names are removed both as files and as directories, because some tests create
        // directories under those names.
        std::remove(Path().c_str());
        for (int i = 0; i < QI_SAVE_TEMP_NAMES; ++i)
        {
            std::remove(TempName(i).c_str());
            rmdir(TempName(i).c_str());
        }
        rmdir(folder.c_str());
        qiStorageSetStringFinder(nullptr);
        g_recorder = nullptr;
        InputTest::TearDown();
    }

    std::string Path() const { return folder + "/Save"; }
    // Index 0 gives "Save.tmp" and index 2 gives "Save.tmp2".
    std::string TempName(int i) const { return Path() + ".tmp" + (i ? std::to_string(i) : ""); }

    QiStorageRequest Request(void* buffer, uint32_t size)
    {
        QiStorageRequest q{};
        q.baseName = "Save";
        q.data = buffer;
        q.size = size;
        q.title = u"Profiles";
        q.drawer = Drawer;
        q.notifier = Notifier;
        q.reporter = Reporter;
        return q;
    }

    // Updates every 100 ms until the operation ends; answer 1 or 2 is given once the machine
    // waits in a state that shows label 2 (or label 1 for answer 1).
    int Drive(int answer = 0, int maxUpdates = 100)
    {
        for (int i = 0; i < maxUpdates; ++i)
        {
            qitest::g_now += 100;
            // drawn is reset each round so that it shows only the messages of the last update.
            rec.drawn[0] = rec.drawn[1] = rec.drawn[2] = -1;
            const int state = qiStorageGetState();
            const bool waiting = state == 13 || state == 17 || state == 19 || state == 20 || state == 23 ||
                                 state == 25 || state == 26 || state == 27;
            // An answer is passed only while the state waits, so it cannot be taken by an earlier
            // state. If the operation is still running after maxUpdates, the function returns −1.
            const int result = qiStorageUpdate(waiting && answer == 1, waiting && answer == 2, 0, 0, 0);
            if (result != QI_STORAGE_RUNNING)
                return result;
        }
        return -1;
    }

    // Stops at the first update that waits for an answer; returns its state.
    int DriveUntilWaiting(int maxUpdates = 100)
    {
        // This returns −1 if the operation ends first or never reaches one of the listed states.
        for (int i = 0; i < maxUpdates; ++i)
        {
            qitest::g_now += 100;
            if (qiStorageUpdate(0, 0, 0, 0, 0) != QI_STORAGE_RUNNING)
                return -1;
            const int s = qiStorageGetState();
            if (s == 13 || s == 17 || s == 20 || s == 23 || s == 26 || s == 27)
                return s;
        }
        return -1;
    }

    int SaveSilently(std::vector<uint8_t>& bytes)
    {
        QiStorageRequest q = Request(bytes.data(), uint32_t(bytes.size()));
        if (!qiStorageStart(QI_STORAGE_SAVE, &q, QI_STORAGE_SILENT))
            return -2;
        // Answer 1 confirms any question, such as overwriting an existing file.
        return Drive(1);
    }

    int LoadSilently(std::vector<uint8_t>& buffer)
    {
        QiStorageRequest q = Request(buffer.data(), uint32_t(buffer.size()));
        if (!qiStorageStart(QI_STORAGE_LOAD, &q, QI_STORAGE_SILENT))
            return -2;
        // Answer 2 declines any question, which ends a load that would otherwise wait.
        return Drive(2);
    }

    std::string folder;
    Recorder rec;
    std::vector<uint8_t> data = std::vector<uint8_t>(100);
};
} // namespace

// With no operation started, an update reports failure.
TEST_F(StorageTest, IdleUpdateFails)
{
    EXPECT_EQ(qiStorageUpdate(0, 0, 0, 0, 0), QI_STORAGE_FAILED);
}

TEST_F(StorageTest, SilentSaveThenLoadRoundTrip)
{
    QiStorageRequest q = Request(data.data(), 100);
    ASSERT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, QI_STORAGE_SILENT), 1);
    // The file is 180 bytes: an 80-byte header plus the 100 data bytes.
    EXPECT_EQ(qiStorageGetFileSize(), 180u);
    const uint64_t start = qitest::g_now;
    EXPECT_EQ(Drive(), QI_STORAGE_DONE) << "no answer needed";
    EXPECT_GE(qitest::g_now - start, 1000u) << "a save lasts the minimum time";
    EXPECT_EQ(qiStorageGetStatus(), QI_STORAGE_STATUS_OK);
    // The reported states are 17, 18, 19 and the notifier codes are 3, then 1.
    EXPECT_EQ(rec.states, (std::vector<int>{17, 18, 19}));
    EXPECT_EQ(rec.notifies, (std::vector<int>{3, 1}));

    const std::vector<uint8_t> file = ReadFile(Path());
    ASSERT_EQ(file.size(), 180u);
    // Reads a little-endian 32-bit field at the given offset.
    auto get32 = [&](size_t at)
    { return uint32_t(file[at]) | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24; };
    // The header layout is: version 6 at 0, data size at 4, data CRC at 8, the UTF-16 title from
    // 12 (its eight characters end at 28), the CRC of the first 76 bytes at 76, and the data from
    // 80.
    EXPECT_EQ(get32(0), 6u);
    EXPECT_EQ(get32(4), 100u);
    EXPECT_EQ(get32(8), qkCrc32(data.data(), 100));
    EXPECT_EQ(file[12], 'P');
    EXPECT_EQ(file[13], 0);
    EXPECT_EQ(file[12 + 2 * 8], 0) << "title terminated and zero-filled";
    EXPECT_EQ(get32(76), qkCrc32(file.data(), 76));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 80));

    // The buffer is 200 bytes of 0xEE, larger than the data; the load must fill only the first
    // 100.
    std::vector<uint8_t> buffer(200, 0xEE);
    rec = Recorder{};
    EXPECT_EQ(LoadSilently(buffer), QI_STORAGE_DONE);
    EXPECT_EQ(rec.states, (std::vector<int>{22, 24, 25}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_EQ(buffer[100], 0xEE) << "nothing written past the data";
}

// The storage layer lives as long as the process, the heaps a save runs in do not: a finished or failed
// save keeps no block of them.
TEST_F(StorageTest, SaveKeepsNoHeapBlockOnceItEnds)
{
    // Each case initialises and shuts down its own default heap so that heap counts are taken
    // around a single save.
    if (qkGetDefaultHeap())
        GTEST_SKIP() << "another test's heaps are up";
    rec.states.reserve(32);
    rec.notifies.reserve(32);
    struct Case
    {
        const char* what;
        bool blocked; // a folder where the save goes: the rename fails
        int answer;   // to the question the machine waits on, if any
        int result;
    } cases[] = {{"written", false, 1, QI_STORAGE_DONE}, {"rename fails", true, 2, QI_STORAGE_FAILED}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::remove(Path().c_str());
        if (c.blocked)
            ASSERT_EQ(mkdir(Path().c_str(), 0700), 0);
        ASSERT_EQ(qkInitMemory(nullptr, 4u << 20, 0, 0), 1);
        HeapInfo before{}, after{};
        ASSERT_EQ(qkGetHeapInfo(qkGetDefaultHeap(), &before), 1);
        QiStorageRequest q = Request(data.data(), uint32_t(data.size()));
        const bool started = qiStorageStart(QI_STORAGE_SAVE, &q, QI_STORAGE_SILENT) == 1;
        const int result = started ? Drive(c.answer) : -2;
        // The snapshot is taken before shutdown, while the heap still exists.
        ASSERT_EQ(qkGetHeapInfo(qkGetDefaultHeap(), &after), 1);
        qkShutdownMemory();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(after.allocations, before.allocations);
        if (c.blocked)
            rmdir(Path().c_str());
        rec.states.clear();
        rec.notifies.clear();
    }
}

TEST_F(StorageTest, SilentSaveOverExistingFileAsksFirst)
{
    ASSERT_EQ(SaveSilently(data), QI_STORAGE_DONE);
    const std::vector<uint8_t> first = ReadFile(Path());

    // This 50-byte save yields a 130-byte file (80 + 50) once it is confirmed.
    std::vector<uint8_t> second(50, 0x42);
    QiStorageRequest q = Request(second.data(), 50);
    ASSERT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, QI_STORAGE_SILENT), 1);
    // An existing file makes even a silent save wait in state 17, showing messages 9, 23 and 25.
    // Answering 2 cancels it.
    EXPECT_EQ(DriveUntilWaiting(), 17);
    EXPECT_EQ(rec.drawn[0], 9);
    EXPECT_EQ(rec.drawn[1], 23);
    EXPECT_EQ(rec.drawn[2], 25);
    EXPECT_EQ(Drive(2), QI_STORAGE_FAILED);
    EXPECT_EQ(qiStorageGetStatus(), QI_STORAGE_STATUS_CANCELLED);
    EXPECT_EQ(ReadFile(Path()), first) << "a cancelled save leaves the old one";

    ASSERT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, QI_STORAGE_SILENT), 1);
    EXPECT_EQ(Drive(1), QI_STORAGE_DONE);
    EXPECT_EQ(ReadFile(Path()).size(), 130u);
    std::vector<uint8_t> buffer(50);
    EXPECT_EQ(LoadSilently(buffer), QI_STORAGE_DONE);
    EXPECT_EQ(buffer, second);
}

TEST_F(StorageTest, FailedWriteLeavesOldSaveWhole)
{
    ASSERT_EQ(SaveSilently(data), QI_STORAGE_DONE);
    const std::vector<uint8_t> first = ReadFile(Path());
    // Every temporary name is a directory, so opening a temporary file fails.
    for (int i = 0; i < QI_SAVE_TEMP_NAMES; ++i) // no temporary file can be created
        ASSERT_EQ(mkdir(TempName(i).c_str(), 0700), 0);

    std::vector<uint8_t> other(100, 1);
    QiStorageRequest q = Request(other.data(), 100);
    // Flags 0 means not silent; the overwrite question still comes first in state 17.
    ASSERT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, 0), 1);
    EXPECT_EQ(DriveUntilWaiting(), 17);
    EXPECT_EQ(rec.drawn[0], 9);
    // The clock is advanced before this manual update, as Drive does.
    qitest::g_now += 100;
    qiStorageUpdate(1, 0, 0, 0, 0); // confirm
    // After confirming, the write fails and the machine waits in state 20 showing message 12;
    // declining ends it with a file error.
    EXPECT_EQ(DriveUntilWaiting(), 20);
    EXPECT_EQ(rec.drawn[0], 12);
    EXPECT_EQ(Drive(2), QI_STORAGE_FAILED);
    EXPECT_EQ(qiStorageGetStatus(), QI_STORAGE_STATUS_FILE_ERROR);
    EXPECT_EQ(ReadFile(Path()), first);

    std::vector<uint8_t> buffer(100);
    EXPECT_EQ(LoadSilently(buffer), QI_STORAGE_DONE);
    EXPECT_EQ(buffer, data);
}

// XOR with 0x5A changes one byte. A damaged header field, title (offset 20 falls inside 12 to 27)
// or data byte, or a wrong length, stops in state 27 with message 39 as damaged. A file shorter
// than the 80-byte header, an empty file, or a 99-byte buffer for 100 data bytes stops in state 26
// with message 18 as a file error. Every case shows message 27 in slot 2.
TEST_F(StorageTest, DamagedFilesAreRefused)
{
    ASSERT_EQ(SaveSilently(data), QI_STORAGE_DONE);
    const std::vector<uint8_t> good = ReadFile(Path());
    struct Case
    {
        const char* what;
        size_t offset;    // byte to change, or SIZE_MAX
        size_t newLength; // 0 keeps the length
        uint32_t bufferSize;
        int state;
        int message;
        int status;
    } cases[] = {
        {"version", 0, 0, 200, 27, 39, QI_STORAGE_STATUS_DAMAGED},
        {"size field", 4, 0, 200, 27, 39, QI_STORAGE_STATUS_DAMAGED},
        {"data checksum", 8, 0, 200, 27, 39, QI_STORAGE_STATUS_DAMAGED},
        {"title", 20, 0, 200, 27, 39, QI_STORAGE_STATUS_DAMAGED},
        {"data byte", 120, 0, 200, 27, 39, QI_STORAGE_STATUS_DAMAGED},
        {"truncated data", SIZE_MAX, 150, 200, 27, 39, QI_STORAGE_STATUS_DAMAGED},
        {"extra byte", SIZE_MAX, 181, 200, 27, 39, QI_STORAGE_STATUS_DAMAGED},
        {"short header", SIZE_MAX, 79, 200, 26, 18, QI_STORAGE_STATUS_FILE_ERROR},
        {"empty", SIZE_MAX, 1, 200, 26, 18, QI_STORAGE_STATUS_FILE_ERROR},
        {"buffer too small", SIZE_MAX, 0, 99, 26, 18, QI_STORAGE_STATUS_FILE_ERROR},
    };
    for (const Case& k : cases)
    {
        std::vector<uint8_t> bytes = good;
        if (k.offset != SIZE_MAX)
            bytes[k.offset] ^= 0x5A;
        if (k.newLength)
            bytes.resize(k.newLength == 1 ? 0 : k.newLength, 0);
        WriteFile(Path(), bytes);
        std::vector<uint8_t> buffer(k.bufferSize);
        QiStorageRequest q = Request(buffer.data(), k.bufferSize);
        ASSERT_EQ(qiStorageStart(QI_STORAGE_LOAD, &q, QI_STORAGE_SILENT), 1);
        EXPECT_EQ(DriveUntilWaiting(), k.state) << k.what;
        EXPECT_EQ(rec.drawn[0], k.message) << k.what;
        EXPECT_EQ(rec.drawn[2], 27) << k.what;
        EXPECT_EQ(Drive(2), QI_STORAGE_FAILED) << k.what;
        EXPECT_EQ(qiStorageGetStatus(), k.status) << k.what;
    }
}

// Each damaged file is refused before anything reaches the caller's buffer, so the 0xEE fill
// survives.
TEST_F(StorageTest, RefusedLoadsLeaveTheBufferAsItWas)
{
    ASSERT_EQ(SaveSilently(data), QI_STORAGE_DONE);
    const std::vector<uint8_t> good = ReadFile(Path());
    struct Case
    {
        const char* what;
        size_t offset;
        size_t newLength;
    } cases[] = {
        {"wrong version", 0, 0},
        {"false size", 4, 0},
        {"damaged data", 120, 0},
        {"truncated", SIZE_MAX, 150},
    };
    for (const Case& k : cases)
    {
        std::vector<uint8_t> bytes = good;
        if (k.offset != SIZE_MAX)
            bytes[k.offset] ^= 0x5A;
        if (k.newLength)
            bytes.resize(k.newLength);
        WriteFile(Path(), bytes);
        std::vector<uint8_t> buffer(100, 0xEE);
        EXPECT_EQ(LoadSilently(buffer), QI_STORAGE_FAILED) << k.what;
        EXPECT_EQ(buffer, std::vector<uint8_t>(100, 0xEE)) << k.what;
    }
}

// A link at "Save.tmp" points into another folder. The save must complete without writing through
// the link, leave the linked file's three bytes intact, and produce the normal 180-byte save.
TEST_F(StorageTest, StaleTemporaryLinkIsNotFollowed)
{
    std::string outsidePattern = (std::filesystem::temp_directory_path() / "qistorage-outsideXXXXXX").string();
    ASSERT_NE(mkdtemp(outsidePattern.data()), nullptr);
    const std::string target = std::string(outsidePattern) + "/victim";
    WriteFile(target, {1, 2, 3});
    ASSERT_EQ(symlink(target.c_str(), TempName(0).c_str()), 0);
    ASSERT_EQ(SaveSilently(data), QI_STORAGE_DONE);
    EXPECT_EQ(ReadFile(target), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_EQ(ReadFile(Path()).size(), 180u);
    struct stat st
    {
    };
    for (int i = 0; i < QI_SAVE_TEMP_NAMES; ++i)
        EXPECT_NE(lstat(TempName(i).c_str(), &st), 0) << i; // nothing left behind
    std::vector<uint8_t> buffer(100);
    EXPECT_EQ(LoadSilently(buffer), QI_STORAGE_DONE);
    EXPECT_EQ(buffer, data);
    std::remove(target.c_str());
    rmdir(outsidePattern.c_str());
}

TEST_F(StorageTest, VanishedFolderIsAFileErrorNotNoRoom)
{
    // With the folder gone, both silent and normal saves wait in state 20 and end with a file
    // error rather than no room.
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    for (uint32_t flags : {QI_STORAGE_SILENT, 0u})
    {
        QiStorageRequest q = Request(data.data(), 100);
        ASSERT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, flags), 1);
        EXPECT_EQ(DriveUntilWaiting(), 20);
        EXPECT_EQ(Drive(2), QI_STORAGE_FAILED);
        EXPECT_EQ(qiStorageGetStatus(), QI_STORAGE_STATUS_FILE_ERROR);
    }
    // The folder is recreated so TearDown's rmdir finds it.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
}

TEST_F(StorageTest, LoadWithoutFile)
{
    std::vector<uint8_t> buffer(100);
    QiStorageRequest q = Request(buffer.data(), 100);
    ASSERT_EQ(qiStorageStart(QI_STORAGE_LOAD, &q, QI_STORAGE_SILENT), 1);
    // No file makes the load wait in state 23 showing message 19. Declining ends it with NO_FILE,
    // and the last notifier code is 2.
    EXPECT_EQ(DriveUntilWaiting(), 23);
    EXPECT_EQ(rec.drawn[0], 19);
    EXPECT_EQ(Drive(2), QI_STORAGE_FAILED);
    EXPECT_EQ(qiStorageGetStatus(), QI_STORAGE_STATUS_NO_FILE);
    EXPECT_EQ(rec.notifies.back(), 2);
}

TEST_F(StorageTest, OnlyTheExactNameCounts)
{
    // "SaveBackup" shares the base name as a prefix, but a load still finds no file.
    WriteFile(folder + "/SaveBackup", std::vector<uint8_t>(180, 0));
    std::vector<uint8_t> buffer(100);
    QiStorageRequest q = Request(buffer.data(), 100);
    ASSERT_EQ(qiStorageStart(QI_STORAGE_LOAD, &q, QI_STORAGE_SILENT), 1);
    EXPECT_EQ(DriveUntilWaiting(), 23);
    EXPECT_EQ(Drive(2), QI_STORAGE_FAILED);
    ASSERT_EQ(SaveSilently(data), QI_STORAGE_DONE) << "no file of that exact name: no question";
    EXPECT_EQ(ReadFile(folder + "/SaveBackup").size(), 180u) << "other files are never touched";
    std::remove((folder + "/SaveBackup").c_str());
}

TEST_F(StorageTest, CheckOperation)
{
    QiStorageRequest q = Request(data.data(), 100);
    ASSERT_EQ(qiStorageStart(QI_STORAGE_CHECK, &q, 0), 1);
    // With answer 0, a check that fits ends without waiting.
    EXPECT_EQ(Drive(), QI_STORAGE_DONE) << "enough room: done at once";

    // 0xFFFFFF00 bytes cannot fit, so the check waits in state 13 showing messages 21 and 25, then
    // ends with NO_ROOM.
    QiStorageRequest huge = Request(data.data(), 0xFFFFFF00u);
    ASSERT_EQ(qiStorageStart(QI_STORAGE_CHECK, &huge, 0), 1);
    EXPECT_EQ(DriveUntilWaiting(), 13);
    EXPECT_EQ(rec.drawn[0], 21);
    EXPECT_EQ(rec.drawn[2], 25);
    EXPECT_EQ(Drive(2), QI_STORAGE_FAILED);
    EXPECT_EQ(qiStorageGetStatus(), QI_STORAGE_STATUS_NO_ROOM);

    ASSERT_EQ(SaveSilently(data), QI_STORAGE_DONE);
    // Once a save file exists, even the huge check ends done.
    ASSERT_EQ(qiStorageStart(QI_STORAGE_CHECK, &huge, 0), 1);
    EXPECT_EQ(Drive(), QI_STORAGE_DONE) << "a file exists";
}

TEST_F(StorageTest, StartRefusals)
{
    QiStorageRequest q = Request(data.data(), 100);
    // A base name is refused if it is empty, is "..", or contains a slash or backslash.
    for (const char* name : {"", "..", "a/b", "../Save", "x\\y"})
    {
        q.baseName = name;
        EXPECT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, 0), 0) << name;
    }
    q.baseName = "Save";
    // Operation 7 is refused.
    EXPECT_EQ(qiStorageStart(7, &q, 0), 0);
    q.data = nullptr;
    EXPECT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, 0), 0) << "nothing to write";
    q.data = data.data();
    // With the device off, a silent start is refused but a normal start is accepted.
    qiStorageSetDevice(0, 0);
    EXPECT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, QI_STORAGE_SILENT), 0) << "storage not available";
    EXPECT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, 0), 1);
}

TEST_F(StorageTest, ServiceDropsOperationAtFirstWait)
{
    std::vector<uint8_t> buffer(100);
    QiStorageRequest q = Request(buffer.data(), 100);
    // The load is not silent here, yet the service still drops it at its first wait without
    // notifying, and later updates fail as idle.
    ASSERT_EQ(qiStorageStart(QI_STORAGE_LOAD, &q, 0), 1);
    qiStorageService(); // the listing finds no file: 23 waits, so the operation is dropped
    EXPECT_EQ(qiStorageGetState(), 0);
    EXPECT_TRUE(rec.notifies.empty());
    EXPECT_EQ(qiStorageUpdate(0, 0, 0, 0, 0), QI_STORAGE_FAILED);
}

TEST_F(StorageTest, SaveTransferHonoursMinimumTime)
{
    // The first argument sets the save's minimum time in ticks. With 100-tick updates the save
    // ends between 2500 and 3000.
    qiStorageSetTimes(2500, 0);
    QiStorageRequest q = Request(data.data(), 100);
    ASSERT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, QI_STORAGE_SILENT), 1);
    const uint64_t start = qitest::g_now;
    EXPECT_EQ(Drive(), QI_STORAGE_DONE);
    EXPECT_GE(qitest::g_now - start, 2500u);
    EXPECT_LE(qitest::g_now - start, 3000u);
}

TEST_F(StorageTest, InterruptedSaveLeavesNoTemporaryFile)
{
    ASSERT_EQ(SaveSilently(data), QI_STORAGE_DONE);
    const std::vector<uint8_t> first = ReadFile(Path());
    std::vector<uint8_t> other(100, 9);
    QiStorageRequest q = Request(other.data(), 100);
    ASSERT_EQ(qiStorageStart(QI_STORAGE_SAVE, &q, 0), 1);
    EXPECT_EQ(DriveUntilWaiting(), 17);
    for (int i = 0; i < 3; ++i) // confirm, note the start, open the temporary file
        qiStorageUpdate(i == 0, 0, 0, 0, 0);
    struct stat st
    {
    };
    ASSERT_EQ(stat(TempName(0).c_str(), &st), 0);

    // Starting a load while the save holds "Save.tmp" open removes that file. The load then reads
    // the first save, and the file on disk is still the first save.
    std::vector<uint8_t> buffer(100);
    QiStorageRequest load = Request(buffer.data(), 100);
    ASSERT_EQ(qiStorageStart(QI_STORAGE_LOAD, &load, QI_STORAGE_SILENT), 1);
    EXPECT_NE(stat(TempName(0).c_str(), &st), 0);
    EXPECT_EQ(Drive(), QI_STORAGE_DONE);
    EXPECT_EQ(buffer, data);
    EXPECT_EQ(ReadFile(Path()), first);
}

TEST_F(StorageTest, CancelReturnsAWaitingOperationToIdleWithoutAResult)
{
    std::vector<uint8_t> buffer(100, 0xAB);
    QiStorageRequest q = Request(buffer.data(), 100);
    ASSERT_EQ(qiStorageStart(QI_STORAGE_LOAD, &q, QI_STORAGE_SILENT), 1);
    // The required size is 180, the 80-byte header plus 100 data bytes.
    EXPECT_EQ(qiStorageGetRequiredSize(), 180u);
    EXPECT_EQ(DriveUntilWaiting(), 23); // no file: the machine waits for an answer
    const size_t notified = rec.notifies.size();
    // Cancelling a waiting load returns to state 0 without any notifier call and leaves the 0xAB
    // buffer as it was.
    qiStorageCancel();
    EXPECT_EQ(qiStorageGetState(), 0);
    EXPECT_EQ(rec.notifies.size(), notified);
    EXPECT_EQ(qiStorageUpdate(0, 0, 0, 0, 0), QI_STORAGE_FAILED);
    EXPECT_EQ(buffer, std::vector<uint8_t>(100, 0xAB));
    qiStorageCancel(); // idle: nothing to end
    EXPECT_EQ(qiStorageGetState(), 0);
}
