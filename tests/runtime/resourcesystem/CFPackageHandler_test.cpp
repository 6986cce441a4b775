// Package handler over the real file thread: priorities, events, binding, failures, cancelling and progress.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkPackageFormat.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkThread.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/CFPackageHandler_local.h"
#include "runtime/resourcesystem/CFResource.h"
#include "runtime/resourcesystem/HeapModeStack.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "support/PackageBuilder.h"
#include "support/ScratchFileSystem.h"

namespace fs = std::filesystem;

namespace
{
// A clock that advances 100 ticks on every reading, so elapsed time grows with each query and does
// not depend on real time.
uint64_t g_fakeTicks = 0;
uint64_t FakeTicks()
{
    return g_fakeTicks += 100; // every reading moves the clock on a little
}

// The free space FakeFreeSpace reports. Tests lower it to force a no-room case, and SetUp sets it
// back to unlimited.
uint64_t g_freeBytes = UINT64_MAX;
uint64_t FakeFreeSpace(KernelHeap*)
{
    return g_freeBytes;
}

struct ResourceLog
{
    std::vector<int> events;
    // Appends each event to the log passed as user and returns 0.
    static int Fn(int event, CFResource*, CFResource*, void* user)
    {
        static_cast<ResourceLog*>(user)->events.push_back(event);
        return 0;
    }
};

class PackageHandlerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Builds the file system, warehouse and resource manager before the handler. TearDown
        // takes them down in reverse order after the handler is gone.
        ASSERT_TRUE(m_files.Start("pkgh"));
        m_root = m_files.root;
        // Language 1 is the starting language, and tests that change it set it back.
        qkSetLanguage(1);
        g_freeBytes = UINT64_MAX;
        CFPackageHandler::SetFreeSpaceQuery(FakeFreeSpace);
        ResWarehouse::Create(32, 1);
        ResourceManager::CreateWith(64, 64);
        h = CFPackageHandler::Create();
        ASSERT_EQ(h->Init(), 1);
        // Every package event and every completion from the file thread reach this fixture.
        h->AddGlobalCallback(OnPackageEvent, this);
        qkAddFileEventClient("PAKLOADED", OnFileEvent, this);
    }
    void TearDown() override
    {
        // Unloads everything while the handler and its services still exist.
        h->UnloadAll();
        CFPackageHandler::Destroy();
        qkRemoveFileEventClient("PAKLOADED", OnFileEvent, this);
        ResourceManager::Destroy();
        ResWarehouse::Destroy();
        CFPackageHandler::SetFreeSpaceQuery(nullptr);
        // Resets any tick source a test installed.
        CFPackageHandler::SetTickSource(nullptr, 0);
        m_files.Close(); // the workers started here stop here
    }

    static void OnPackageEvent(const PackageEventRecord& record, void* user)
    {
        auto* self = static_cast<PackageHandlerTest*>(user);
        // Each record's text is its event number in decimal, and the log keeps entries as
        // "name:event".
        EXPECT_EQ(std::to_string(record.event), record.text);
        self->m_events.push_back(std::string(record.entry->name) + ":" + record.text);
    }
    static void OnFileEvent(const char*, const char*, const QkFileCompletion&, void* user)
    {
        auto* self = static_cast<PackageHandlerTest*>(user);
        // Runs on the file thread. Taking the lock before notifying means Frame cannot miss the
        // wake-up between checking the queue and starting to wait.
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_cv.notify_all();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // Packages live under base with the .pc extension, and the folders in a name are created
        // first.
        fs::path p = fs::path(m_root) / "base" / (name + ".pc");
        fs::create_directories(p.parent_path());
        ASSERT_TRUE(PackageBuilder::WriteFile(p.string(), bytes));
    }
    // One frame; when a load is in flight afterwards, waits for the file thread to hand its status over
    // (a guard against hangs, not a timing check).
    void Frame()
    {
        h->Update();
        PackageEntry* current = h->CurrentLoad();
        // Only a load in flight has a status to wait for. The wait returns as soon as the file
        // thread has queued one, and fails the test after 20 seconds.
        if (current && (current->state == PKG_STATE_LOADING || current->state == PKG_STATE_FIXUP))
        {
            std::unique_lock<std::mutex> lock(m_lock);
            ASSERT_TRUE(
                m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return h->QueuedStatusCount() > 0; }));
        }
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    std::vector<std::string> Take()
    {
        // Hands back the events so far and starts a new list, so each check sees only what
        // happened since the last Take.
        std::vector<std::string> out;
        out.swap(m_events);
        return out;
    }

    ScratchFileSystem m_files;
    std::string m_root;
    CFPackageHandler* h = nullptr;
    std::vector<std::string> m_events;
    std::mutex m_lock;
    std::condition_variable m_cv;
};

// A fix-up handler that leaves part of its work to the package's streamed part.
QkResourceRecord g_streamedRecord;
// The read request is global, so it outlives the handler call that queues it.
QkDeferredRead g_streamedRead;
std::vector<uint8_t> g_streamedInto;
uint64_t g_streamedAt = 0;
// Registered below for type 15. It queues a deferred read of the streamed part into g_streamedInto
// and returns an empty record.
QkResourceRecord* StreamingFixup(QkPackage* package, const char*, uint32_t, int*, void*)
{
    g_streamedRecord = QkResourceRecord();
    g_streamedRead = QkDeferredRead();
    // g_streamedAt is where AddStreamed placed the streamed bytes in the package.
    g_streamedRead.position = g_streamedAt;
    g_streamedRead.destination = g_streamedInto.data();
    g_streamedRead.length = uint32_t(g_streamedInto.size());
    qkQueueResourceRead(package, &g_streamedRead);
    return &g_streamedRecord;
}

// Keeps the terminating zero, so loaded data reads back as a C string.
std::vector<uint8_t> Bytes(const char* text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text) + 1);
}
} // namespace

TEST(PackageEntryPaths, LanguageFolderBeforeTheFileName)
{
    // A localised name gets the language folder inserted before its last component: 3 gives "d", 1
    // gives "uk", 2 gives "f". A name with no folder gets it at the front, and names that are not
    // localised stay as they are.
    struct Case
    {
        const char* name;
        bool localised;
        int language;
        const char* expect;
    } cases[] = {
        {"levels/main", false, 3, "levels/main"},
        {"levels/main", true, 3, "levels/d/main"},
        {"a/b/c", true, 1, "a/b/uk/c"},
        {"main", true, 2, "f/main"},
    };
    for (const Case& c : cases)
    {
        char out[PKG_PATH_SIZE];
        ASSERT_TRUE(PackageEntry::BuildPath(c.name, out, sizeof out, c.localised, c.language));
        EXPECT_STREQ(out, c.expect);
    }
    char tiny[6];
    // Six bytes cannot hold "levels/main" and its terminator, so BuildPath reports failure.
    EXPECT_FALSE(PackageEntry::BuildPath("levels/main", tiny, sizeof tiny, false, 1));
}

TEST_F(PackageHandlerTest, LoadBindAndUnloadInOrder)
{
    uint32_t thing = qkNameHash("thing");
    // The package holds a string table under "thing" and a dictionary that names it.
    Write("levels/main", PackageBuilder(16)
                             .Add(thing, "STAB", Bytes("hello"), true)
                             .Add(qkNameHash("names"), "DICT", PackageBuilder::Dictionary({{thing, "Thing"}}))
                             .Build());
    // Registered before the package exists: it waits and binds when the package loads.
    CFResource* r = ResourceManager::Instance()->Register(
        new CFResource(RES_NO_PACKAGE, thing, QK_RES_STRINGTABLE), true, true);
    ResourceLog log;
    r->AddLoadCallback(nullptr, ResourceLog::Fn, &log);
    // A resource that is not yet bound sits in table B.
    EXPECT_EQ(r->m_table, ResourceManager::Instance()->TableB());

    // The name is given with a backslash and capitals. The stored name turns the backslash into a
    // slash but keeps the case, while the hash is taken from the name as given.
    PackageEntry* e = h->LoadPackage("Levels\\Main", 2);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "Levels/Main");
    EXPECT_EQ(e->nameHash, qkNameHash("Levels\\Main"));
    // Three frames are enough to reach the loaded state here.
    Frames(3);
    EXPECT_EQ(e->state, PKG_STATE_LOADED);
    // A successful load gives package events 0 then 1, and the resource sees loaded, then
    // load-end.
    EXPECT_EQ(Take(), std::vector<std::string>({"Levels/Main:0", "Levels/Main:1"}));
    EXPECT_EQ(log.events, std::vector<int>({RES_EVENT_LOADED, RES_EVENT_LOAD_END}));
    ASSERT_TRUE(r->Loaded());
    EXPECT_STREQ(static_cast<const char*>(r->Data()), "hello");
    EXPECT_EQ(r->m_table, ResourceManager::Instance()->TableA());
    EXPECT_TRUE(h->IsPackageLoaded(e->nameHash));
    // The warehouse keeps a record for each of the package's two entries.
    EXPECT_EQ(ResWarehouse::Instance()->RecordCount(), 2u);
    EXPECT_EQ(qkResourceCount(), 1);

    // The last request goes: the package moves to list 0 and the next update unloads it.
    log.events.clear();
    // A static pointer, since the unbind hook is a capture-free lambda.
    static std::vector<std::string>* s_events;
    s_events = &m_events;
    CFPackageHandler::SetUnbindDeviceHook([](PackageEntry* entry)
                                          { s_events->push_back(std::string(entry->name) + ":device"); });
    // Withdraws the request without the immediate flag, so the package stays loaded until the next
    // update.
    h->SetRequest(e, 0, nullptr, 0);
    EXPECT_EQ(e->state, PKG_STATE_LOADED);
    Frame();
    EXPECT_EQ(e->state, PKG_STATE_IDLE);
    CFPackageHandler::SetUnbindDeviceHook(nullptr);
    // Unloading gives event 4, then the device hook, then events 5 and 11, in that order.
    EXPECT_EQ(Take(), std::vector<std::string>(
                          {"Levels/Main:4", "Levels/Main:device", "Levels/Main:5", "Levels/Main:11"}));
    EXPECT_EQ(log.events, std::vector<int>({RES_EVENT_UNLOADING, RES_EVENT_UNLOAD_END}));
    EXPECT_FALSE(r->Loaded());
    EXPECT_EQ(r->Data(), nullptr);
    EXPECT_EQ(ResWarehouse::Instance()->RecordCount(), 0u);
    EXPECT_EQ(qkResourceCount(), 0); // the kernel records the fix-up made go with the package
    // Releases the registered resource after its package is gone.
    r->Release();
}

TEST_F(PackageHandlerTest, DeferredRefreshBracketsTheBindingAndTheLoadedEvent)
{
    Write("levels/main", PackageBuilder(16).Add(qkNameHash("thing"), "STAB", Bytes("hello"), true).Build());
    static std::vector<std::string>* s_events;
    // The hooks are capture-free lambdas, so they write to the fixture's log through this static
    // pointer.
    s_events = &m_events;
    CFPackageHandler::SetDeferredRefreshHooks([] { s_events->push_back("begin"); },
                                              [] { s_events->push_back("end"); });
    PackageEntry* e = h->LoadPackage("levels/main", 2);
    ASSERT_NE(e, nullptr);
    Frames(3);
    CFPackageHandler::SetDeferredRefreshHooks(nullptr, nullptr);
    EXPECT_EQ(e->state, PKG_STATE_LOADED);
    // The begin and end hooks bracket event 1 and the binding it reports. Event 0 comes before the
    // bracket.
    EXPECT_EQ(Take(), std::vector<std::string>({"levels/main:0", "begin", "levels/main:1", "end"}));
    // The null form: a second package loads without a bracket.
    Write("levels/other", PackageBuilder(16).Add(qkNameHash("other"), "STAB", Bytes("x"), true).Build());
    // With the hooks cleared, the second package's events arrive with no begin or end around them.
    ASSERT_NE(h->LoadPackage("levels/other", 2), nullptr);
    Frames(3);
    EXPECT_EQ(Take(), std::vector<std::string>({"levels/other:0", "levels/other:1"}));
}

TEST_F(PackageHandlerTest, QueuedLoadsStartByPriorityOneAtATime)
{
    for (const char* name : {"low", "high", "mid", "top"})
        Write(name, PackageBuilder(16).Add(qkNameHash(name), "STAB", Bytes(name)).Build());
    // Three requests with priorities 1, 3 and 2, queued before any update.
    h->LoadPackage("low", 1);
    h->LoadPackage("high", 3);
    h->LoadPackage("mid", 2);
    // One update starts exactly one load across all five lists, and it is the highest-priority
    // one.
    h->Update();
    int loading = 0;
    for (int list = 0; list < 5; ++list)
        for (PackageEntry* e = h->ListHead(list)->next; e != h->ListHead(list); e = e->next)
            loading += e->state == PKG_STATE_LOADING;
    EXPECT_EQ(loading, 1);
    ASSERT_NE(h->CurrentLoad(), nullptr);
    EXPECT_STREQ(h->CurrentLoad()->name, "high");
    {
        // Waits until "high" has a status queued, so "top" is requested while "high" is still the
        // current load.
        std::unique_lock<std::mutex> lock(m_lock);
        ASSERT_TRUE(
            m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return h->QueuedStatusCount() > 0; }));
    }
    h->LoadPackage("top", 4); // asked for while "high" loads: next in line
    Frames(8);
    std::vector<std::string> loaded;
    // Keeps the names of entries that reached event 1, in the order they did so.
    for (const std::string& s : Take())
        if (s.size() > 2 && s.compare(s.size() - 2, 2, ":1") == 0)
            loaded.push_back(s.substr(0, s.size() - 2));
    // "top", at priority 4, was asked for later but goes ahead of the older "mid" (2) and "low"
    // (1).
    EXPECT_EQ(loaded, std::vector<std::string>({"high", "top", "mid", "low"}));
    EXPECT_EQ(h->CompletedLoads(), 0u); // reset once idle
}

TEST_F(PackageHandlerTest, RequestSlotsAndOwners)
{
    Write("shared", PackageBuilder(16).Add(1, "STAB", Bytes("x")).Build());
    int owners[4];
    // Owners 0, 1 and 2 take request slots with priorities 1, 3 and 2, and the entry runs at the
    // highest slot held.
    PackageEntry* e = h->LoadPackage("shared", 1, &owners[0]);
    h->LoadPackage("shared", 3, &owners[1]);
    h->LoadPackage("shared", 2, &owners[2]);
    h->LoadPackage("shared", 4, &owners[3]); // a fourth owner is ignored
    EXPECT_EQ(e->priority, 3);
    Frames(3);
    ASSERT_EQ(e->state, PKG_STATE_LOADED);
    // Freeing owner 1's slot leaves the higher of 1 and 2.
    h->SetRequest(e, 0, &owners[1], 0);
    EXPECT_EQ(e->priority, 2);
    h->SetRequest(e, 0, &owners[3], 0); // never held a slot: nothing changes
    h->SetRequest(e, 0, &owners[2], 0);
    // Owner 0 still holds a slot, so two more frames leave the package loaded.
    Frames(2);
    EXPECT_EQ(e->state, PKG_STATE_LOADED);
    // The immediate flag unloads at once, without waiting for an update.
    h->SetRequest(e, 0, &owners[0], 1); // the last one, at once
    EXPECT_EQ(e->state, PKG_STATE_IDLE);
    EXPECT_EQ(e->priority, 0);
}

TEST_F(PackageHandlerTest, MissingFileGivesEventSixOnceWithoutRetries)
{
    PackageEntry* e = h->LoadPackage("nowhere", 3);
    // Five frames yield the not-found event only once, so the entry is not retried.
    Frames(5);
    EXPECT_EQ(Take(), std::vector<std::string>({"nowhere:6"}));
    EXPECT_TRUE(e->flags & PKG_NOT_FOUND);
    bool inListZero = false;
    // The missing package is kept in list 0.
    for (PackageEntry* x = h->ListHead(0)->next; x != h->ListHead(0); x = x->next)
        inListZero |= x == e;
    EXPECT_TRUE(inListZero);
    // The loader's own "not found" (size check off) gives the same event and the same place.
    h->SetCheckFiles(false);
    // Four frames are enough for the loader's not-found to come back and be reported.
    PackageEntry* f = h->LoadPackage("elsewhere", 3);
    Frames(4);
    EXPECT_EQ(Take(), std::vector<std::string>({"elsewhere:6"}));
    EXPECT_TRUE(f->flags & PKG_NOT_FOUND);
}

TEST_F(PackageHandlerTest, DamagedPackageIsRefusedAndTheRestLoads)
{
    // A package with a changed mark and one whose entry count is patched far beyond its contents
    // are queued ahead of an intact one, at priorities 4, 3 and 2.
    Write("bad", PackageBuilder(16).SetMark(0xA4).Add(1, "STAB", Bytes("x")).Build());
    auto broken = PackageBuilder(16).Add(2, "STAB", Bytes("y")).Build();
    PackageBuilder::PatchU32(broken, QK_PAKH_ENTRY_COUNT, 0x7fffffff);
    Write("broken", broken);
    Write("good", PackageBuilder(16).Add(qkNameHash("fine"), "STAB", Bytes("fine")).Build());
    PackageEntry* bad = h->LoadPackage("bad", 4);
    PackageEntry* brokenEntry = h->LoadPackage("broken", 3);
    PackageEntry* good = h->LoadPackage("good", 2);
    Frames(8);
    auto events = Take();
    // The changed mark gives event 8 and the bad count gives event 2. Both failures come before
    // the good package loads.
    EXPECT_EQ(events, std::vector<std::string>({"bad:8", "broken:2", "good:0", "good:1"}));
    EXPECT_TRUE(bad->flags & PKG_FAILED);
    EXPECT_TRUE(brokenEntry->flags & PKG_FAILED);
    EXPECT_EQ(bad->state, PKG_STATE_IDLE);
    // A refused package keeps no context.
    EXPECT_EQ(bad->context, nullptr);
    EXPECT_EQ(good->state, PKG_STATE_LOADED);
    // Failed entries wait in list 0 until somebody asks again.
    Frames(3);
    // Three more frames give no events, so failed packages are not retried on their own.
    EXPECT_TRUE(Take().empty());
    ResWarehouseHandle probe(RES_HANDLE_COUNTED);
    // The good package's string table is in the warehouse.
    EXPECT_EQ(
        ResWarehouse::Instance()->Find(&probe, ResourceKey(qkNameHash("fine"), QK_RES_STRINGTABLE, 0), 0), 1);
}

TEST_F(PackageHandlerTest, DamagedDirectoriesAreRefusedWithTheFailureEvent)
{
    using D = PackageBuilder::Damage;
    const uint32_t a = qkNameHash("first"), b = qkNameHash("second");
    // An intact two-entry package. Each case writes a copy of it damaged in one way.
    auto good = PackageBuilder(16).Add(a, "STAB", Bytes("one")).Add(b, "STAB", Bytes("two")).Build();
    struct Case
    {
        const char* name;
        D how;
    } cases[] = {
        {"unsorted", D::Unsorted},
        {"overheader", D::DataOverHeader},
        {"overdirectory", D::DataOverDirectory},
    };
    for (const Case& c : cases)
    {
        Write(c.name, PackageBuilder::Damaged(good, c.how));
        PackageEntry* e = h->LoadPackage(c.name, 3);
        Frames(4);
        // Each kind of damage is refused with event 2 alone, flagged failed, and left without a
        // context.
        EXPECT_EQ(Take(), std::vector<std::string>({std::string(c.name) + ":2"})) << c.name;
        EXPECT_TRUE(e->flags & PKG_FAILED) << c.name;
        EXPECT_EQ(e->context, nullptr) << c.name;
    }
    ResWarehouseHandle probe(RES_HANDLE_COUNTED);
    // No damaged copy left its first key in the warehouse.
    EXPECT_EQ(ResWarehouse::Instance()->Find(&probe, ResourceKey(a, QK_RES_STRINGTABLE, 0), 0), 0);
    // The same entries in order still load.
    Write("sound", good);
    // The undamaged bytes, under another name, load normally.
    PackageEntry* ok = h->LoadPackage("sound", 3);
    Frames(4);
    EXPECT_EQ(Take(), std::vector<std::string>({"sound:0", "sound:1"}));
    EXPECT_EQ(ok->state, PKG_STATE_LOADED);
    // The intact package's second key is found.
    EXPECT_EQ(ResWarehouse::Instance()->Find(&probe, ResourceKey(b, QK_RES_STRINGTABLE, 0), 0), 1);
}

TEST_F(PackageHandlerTest, CancellingALoadInFlight)
{
    // A package large enough that it is still loading after one update, as the assertion below
    // checks.
    Write("big", PackageBuilder(2048).Add(7, "STAB", PackageBuilder::Pattern(300000, 9), true).Build());
    PackageEntry* e = h->LoadPackage("big", 3);
    h->Update();
    ASSERT_EQ(e->state, PKG_STATE_LOADING);
    h->SetRequest(e, 0, nullptr, 1); // withdrawn at once while the file thread works on it
    EXPECT_EQ(e->state, PKG_STATE_IDLE);
    EXPECT_EQ(h->CurrentLoad(), nullptr);
    // An immediate cancel of a load in flight gives events 3, 5 and 11 and clears the current
    // load.
    EXPECT_EQ(Take(), std::vector<std::string>({"big:3", "big:5", "big:11"}));
    // Its completion, whenever it comes, is dropped with what it carries; the next load is unaffected.
    Write("next", PackageBuilder(16).Add(8, "STAB", Bytes("n")).Build());
    // The completion for the cancelled "big" can arrive during these frames, and it changes
    // nothing for "next".
    PackageEntry* n = h->LoadPackage("next", 1);
    for (int i = 0; i < 6 && n->state != PKG_STATE_LOADED; ++i)
        Frame();
    EXPECT_EQ(n->state, PKG_STATE_LOADED);
    EXPECT_EQ(e->state, PKG_STATE_IDLE);
    EXPECT_EQ(Take(), std::vector<std::string>({"next:0", "next:1"}));
}

TEST_F(PackageHandlerTest, NamesOutsideTheDataRootsAreRefused)
{
    // A parent step, an absolute path, a climb out of the root, a drive letter and an empty name
    // are each refused, and no entry is used.
    for (const char* name : {"../escape", "/etc/passwd", "a/../../b", "C:\\x", ""})
        EXPECT_EQ(h->LoadPackage(name, 4), nullptr) << name;
    EXPECT_EQ(h->UsedEntries(), 0);
}

// The user's own names (the command line's "package") are opened as given, outside the data roots too.
TEST_F(PackageHandlerTest, UserNamedPackageOpensAsGiven)
{
    Write("outside/own", PackageBuilder(16).Add(7, "STAB", Bytes("own")).Build());
    // The absolute path of the file written just above.
    std::string absolute = m_root + "/base/outside/own";
    // The ordinary call refuses the absolute path; only the user call opens it.
    EXPECT_EQ(h->LoadPackage(absolute.c_str(), 4), nullptr);
    PackageEntry* e = h->LoadUserPackage(absolute.c_str(), 4);
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < 10 && e->state != PKG_STATE_LOADED; ++i)
        Frame();
    EXPECT_EQ(e->state, PKG_STATE_LOADED);
}

TEST_F(PackageHandlerTest, StatusHandOffNeverWaitsForTheMainThread)
{
    // A burst of reports from another thread while the main thread does not update: the reporter finishes
    // on its own (with a one-slot hand-off that waits for the main thread it would never return).
    std::thread reporter(
        []
        {
            // Fifty reports, each with an open-failed status, raised from a thread other than the
            // main one.
            for (int i = 0; i < 50; ++i)
            {
                QkFileCompletion block{};
                block.status = QK_PAK_OPEN_FAILED;
                // Each report names "stray", which matches no load.
                qkRaiseFileEvent("PAKLOADED", "stray", block);
            }
        });
    reporter.join();
    // All fifty reports are queued although the main thread ran nothing.
    EXPECT_EQ(h->QueuedStatusCount(), 50u);
    h->Update(); // stray reports match no load and are dropped
    EXPECT_EQ(h->QueuedStatusCount(), 0u);
    EXPECT_TRUE(Take().empty());
}

TEST_F(PackageHandlerTest, ProgressRisesToOneAndRestartsWhenIdle)
{
    // Load timing now comes from FakeTicks, which advances 100 per reading.
    CFPackageHandler::SetTickSource(FakeTicks, 10000);
    for (const char* name : {"p1", "p2", "p3"})
        Write(name,
              PackageBuilder(16).Add(qkNameHash(name), "STAB", PackageBuilder::Pattern(50000, 3)).Build());
    for (const char* name : {"p1", "p2", "p3"})
        h->LoadPackage(name, 4);
    h->Update();
    PackageEntry* first = h->CurrentLoad();
    ASSERT_NE(first, nullptr);
    // The estimate is the file size divided by 1.024e7: for example, 102,400 bytes would give 0.01
    // seconds.
    ASSERT_GT(first->fileSize, 50000u);
    // The first estimate is in seconds, the scale the progress step measures in.
    EXPECT_NEAR(first->loadSeconds, double(first->fileSize) / 1.024e7, 1e-6);
    float last = 0.0f;
    float highest = 0.0f;
    bool wasBusy = false;
    // While the handler reports a load, progress never drops and never exceeds 1.
    for (int i = 0; i < 12; ++i)
    {
        Frame();
        float p = h->Progress();
        if (h->Flags() & (PKGH_LOADING | PKGH_WAS_LOADING))
        {
            wasBusy = true;
            EXPECT_GE(p, last) << "frame " << i;
            EXPECT_LE(p, 1.0f);
            highest = std::max(highest, p);
        }
        last = p;
    }
    EXPECT_TRUE(wasBusy);
    EXPECT_FLOAT_EQ(highest, 1.0f); // the estimate and the measure share one scale
    // Once the handler is idle, progress restarts at 0.
    EXPECT_EQ(h->Progress(), 0.0f);
}

TEST_F(PackageHandlerTest, NoRoomUnloadsALowerPriorityPackage)
{
    Write("small", PackageBuilder(16).Add(1, "STAB", Bytes("s")).Build());
    Write("large", PackageBuilder(16).Add(2, "STAB", PackageBuilder::Pattern(4000, 1)).Build());
    PackageEntry* small = h->LoadPackage("small", 1);
    Frames(3);
    ASSERT_EQ(small->state, PKG_STATE_LOADED);
    Take();
    // With only 100 bytes free, the larger package cannot fit.
    g_freeBytes = 100;
    PackageEntry* large = h->LoadPackage("large", 3);
    Frame();
    // The priority-3 request gets event 7, and the priority-1 package is unloaded with events 4, 5
    // and 11.
    EXPECT_EQ(Take(), std::vector<std::string>({"large:7", "small:4", "small:5", "small:11"}));
    EXPECT_TRUE(large->flags & PKG_NO_ROOM);
    EXPECT_EQ(small->state, PKG_STATE_IDLE);
    g_freeBytes = UINT64_MAX;
    Frames(3);
    // With room again, the large package loads and loses its no-room flag.
    EXPECT_EQ(large->state, PKG_STATE_LOADED);
    EXPECT_FALSE(large->flags & PKG_NO_ROOM);
}

TEST_F(PackageHandlerTest, UnloadAllWithALoadInFlight)
{
    Write("done", PackageBuilder(16).Add(1, "STAB", Bytes("d")).Build());
    Write("busy", PackageBuilder(2048).Add(2, "STAB", PackageBuilder::Pattern(200000, 4), true).Build());
    int owner = 0;
    PackageEntry* done = h->LoadPackage("done", 4, &owner); // held by a mode: goes too at shut-down
    Frames(3);
    ASSERT_EQ(done->state, PKG_STATE_LOADED);
    h->LoadPackage("busy", 2);
    h->Update();
    // Shut-down unloads the owned package (event 11), cancels the busy one (event 3), and leaves
    // no entries or records.
    h->UnloadAll();
    auto events = Take();
    EXPECT_NE(std::find(events.begin(), events.end(), "done:11"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "busy:3"), events.end());
    EXPECT_EQ(h->UsedEntries(), 0);
    EXPECT_EQ(ResWarehouse::Instance()->RecordCount(), 0u);
}

TEST_F(PackageHandlerTest, FixupWaitsForTheStreamedPart)
{
    PackageBuilder b(16);
    b.Add(qkNameHash("sub"), "SUBT", Bytes("head"));
    auto streamed = PackageBuilder::Pattern(6000, 5);
    // Remembers where the streamed bytes were placed, for the handler's deferred read.
    g_streamedAt = b.AddStreamed(streamed);
    Write("streamy", b.Build());
    g_streamedInto.assign(streamed.size(), 0);
    // Installs the handler for type 15 during this load only.
    qkSetResourceLoadHandler(15, StreamingFixup);
    PackageEntry* e = h->LoadPackage("streamy", 2);
    bool sawFixup = false;
    for (int i = 0; i < 8 && e->state != PKG_STATE_LOADED; ++i)
    {
        Frame();
        // Records whether the entry passed through the PKG_STATE_FIXUP state on its way to loaded.
        sawFixup |= e->state == PKG_STATE_FIXUP;
    }
    qkSetResourceLoadHandler(15, nullptr);
    EXPECT_TRUE(sawFixup);
    EXPECT_EQ(e->state, PKG_STATE_LOADED);
    // The deferred read filled the buffer with exactly the streamed bytes.
    EXPECT_EQ(g_streamedInto, streamed);
    EXPECT_EQ(Take(), std::vector<std::string>({"streamy:0", "streamy:1"}));
    h->SetRequest(e, 0, nullptr, 1);
    EXPECT_EQ(e->state, PKG_STATE_IDLE);
    // Unloading at once leaves no kernel resource records.
    EXPECT_EQ(qkResourceCount(), 0);
}

TEST_F(PackageHandlerTest, LocalisedPackageComesFromTheLanguageFolder)
{
    // The file exists only in the d folder, which language 3 selects.
    Write("speech/d/lines", PackageBuilder(16).Add(qkNameHash("line"), "STAB", Bytes("hallo")).Build());
    qkSetLanguage(3);
    PackageEntry* e = h->GetPackage("speech/lines", true);
    ASSERT_NE(e, nullptr);
    // Switching to the current language gives the entry language 3 and a file size read for the
    // path with the d folder.
    e->SetLocalisedCurrent(true, true, true);
    EXPECT_EQ(e->language, 3);
    EXPECT_GT(e->fileSize, 0u); // refreshed for the new path
    h->LoadPackageEntry(e, 2);
    for (int i = 0; i < 4 && e->state != PKG_STATE_LOADED; ++i)
        Frame();
    EXPECT_EQ(e->state, PKG_STATE_LOADED);
    EXPECT_EQ(Take(), std::vector<std::string>({"speech/lines:0", "speech/lines:1"}));
    // Restores the fixture's starting language.
    qkSetLanguage(1);
}

TEST_F(PackageHandlerTest, AKeyInTwoPackagesOutlivesTheFirst)
{
    uint32_t key = qkNameHash("common");
    Write("first", PackageBuilder(16).Add(key, "STAB", Bytes("from first")).Build());
    Write("second", PackageBuilder(16).Add(key, "STAB", Bytes("from second")).Build());
    CFResource* r = ResourceManager::Instance()->Register(
        new CFResource(RES_NO_PACKAGE, key, QK_RES_STRINGTABLE), true, true);
    ResourceLog log;
    r->AddLoadCallback(nullptr, ResourceLog::Fn, &log);
    // The same key in two packages. The priority-3 package loads first, so the resource binds to
    // it.
    PackageEntry* first = h->LoadPackage("first", 3);
    PackageEntry* second = h->LoadPackage("second", 2);
    Frames(6);
    ASSERT_EQ(first->state, PKG_STATE_LOADED);
    ASSERT_EQ(second->state, PKG_STATE_LOADED);
    ASSERT_TRUE(r->Loaded());
    EXPECT_STREQ(static_cast<const char*>(r->Data()), "from first");
    h->SetRequest(first, 0, nullptr, 1);
    // The second package serves the key from now on; the resource moves over to it.
    ASSERT_TRUE(r->Loaded());
    // After the first package is withdrawn, the resource's data comes from the second package.
    EXPECT_STREQ(static_cast<const char*>(r->Data()), "from second");
    EXPECT_EQ(r->m_package, second->nameHash);
    // Six events in this order; the last two repeat the first two as the resource binds again.
    EXPECT_EQ(log.events, std::vector<int>({0, 4, 1, 5, 0, 4}));
    h->SetRequest(second, 0, nullptr, 1);
    // With both packages gone, the resource is unloaded and the warehouse is empty.
    EXPECT_FALSE(r->Loaded());
    EXPECT_EQ(ResWarehouse::Instance()->RecordCount(), 0u);
    r->Release();
}

TEST_F(PackageHandlerTest, PreemptibleLoadGivesWayToAHigherRequest)
{
    // Large enough that the file thread is still inflating when the urgent request arrives, even on a busy machine.
    Write("slow", PackageBuilder(2048).Add(1, "STAB", PackageBuilder::Pattern(16u << 20, 6), true).Build());
    // The urgent package is tiny, so it loads within a frame or two.
    Write("urgent", PackageBuilder(16).Add(2, "STAB", Bytes("u")).Build());
    PackageEntry* slow = h->LoadPackage("slow", 1);
    // Marks the slow load as one a higher request may cancel.
    slow->flags |= PKG_PREEMPTIBLE;
    h->Update();
    ASSERT_EQ(h->CurrentLoad(), slow);
    PackageEntry* urgent = h->LoadPackage("urgent", 3);
    h->Update(); // the running load is cancelled; nothing else starts in this update
    EXPECT_EQ(slow->state, PKG_STATE_IDLE);
    EXPECT_EQ(urgent->state, PKG_STATE_IDLE);
    // Cancelling the preemptible load gives events 3, 5 and 11 for it, and nothing yet for the
    // urgent one.
    EXPECT_EQ(Take(), std::vector<std::string>({"slow:3", "slow:5", "slow:11"}));
    for (int i = 0; i < 10 && slow->state != PKG_STATE_LOADED; ++i)
        Frame();
    EXPECT_EQ(urgent->state, PKG_STATE_LOADED);
    EXPECT_EQ(slow->state, PKG_STATE_LOADED); // still wanted: loaded after the urgent one
    // The urgent package loads first, then the slow one is started again from the beginning.
    EXPECT_EQ(Take(), std::vector<std::string>({"urgent:0", "urgent:1", "slow:0", "slow:1"}));
}

TEST_F(PackageHandlerTest, ReleaseIdleSwitchReleasesListZeroEntries)
{
    Write("kept", PackageBuilder(16).Add(1, "STAB", Bytes("k")).Build());
    int owner = 0;
    PackageEntry* loaded = h->LoadPackage("kept", 3, &owner);
    Frames(3);
    ASSERT_EQ(loaded->state, PKG_STATE_LOADED);
    // A missing package goes idle into list 0, and a priority-0 request is added beside it.
    uint32_t gone = h->LoadPackage("gone", 2)->nameHash; // missing: idle in list 0
    uint32_t spare = h->LoadPackage("spare", 0)->nameHash;
    Frames(3);
    int used = h->UsedEntries();
    // Three entries: the loaded one, the missing one and the priority-0 one.
    ASSERT_EQ(used, 3);
    // Without the switch idle entries in list 0 stay known.
    Frames(2);
    // Without the switch, idle entries in list 0 stay known across frames.
    EXPECT_EQ(h->UsedEntries(), used);
    EXPECT_NE(h->FindPackageByHash(gone), nullptr);
    h->SetReleaseIdle(true);
    EXPECT_TRUE(h->Flags() & PKGH_RELEASE_IDLE);
    Frames(1);
    // One frame with the switch on drops the idle entries in list 0, and keeps the loaded one its
    // owner still holds.
    EXPECT_EQ(h->UsedEntries(), 1); // the loaded one, wanted elsewhere, stays
    EXPECT_EQ(h->FindPackageByHash(gone), nullptr);
    EXPECT_EQ(h->FindPackageByHash(spare), nullptr);
    EXPECT_EQ(loaded->state, PKG_STATE_LOADED);
    h->SetReleaseIdle(false);
    EXPECT_FALSE(h->Flags() & PKGH_RELEASE_IDLE);
    // Withdrawn while the switch is off: unloaded, yet kept as an entry.
    h->SetRequest(loaded, 0, &owner, 0);
    // With the switch off, withdrawing the last owner unloads the package but keeps its entry.
    Frames(2);
    EXPECT_EQ(loaded->state, PKG_STATE_IDLE);
    EXPECT_EQ(h->UsedEntries(), 1);
}

namespace
{
struct ModeSeen
{
    std::vector<std::pair<int, uint32_t>> seen; // event, mode of the default heap
    static void Fn(const PackageEventRecord& record, void* user)
    {
        // Reads the default heap's mode at the moment each event is reported.
        static_cast<ModeSeen*>(user)->seen.push_back({record.event, GetHeapAllocMode(nullptr)});
    }
};
} // namespace

TEST_F(PackageHandlerTest, FixupRunsInThePackageHeapModeAndRestoresIt)
{
    Write("moded", PackageBuilder(16).Add(1, "STAB", Bytes("m")).Build());
    // A marker mode on the default heap, which must be back in place after the load.
    SetHeapAllocMode(nullptr, 0x77);
    ModeSeen log;
    h->AddGlobalCallback(ModeSeen::Fn, &log);
    h->LoadPackage("moded", 3);
    Frames(3);
    h->RemoveGlobalCallback(ModeSeen::Fn, &log);
    // Both events are reported while the package heap mode is in force.
    std::vector<std::pair<int, uint32_t>> expected = {{PKG_EVENT_READ, HEAP_MODE_PACKAGE},
                                                      {PKG_EVENT_LOADED, HEAP_MODE_PACKAGE}};
    EXPECT_EQ(log.seen, expected);
    EXPECT_EQ(GetHeapAllocMode(nullptr), 0x77u);
    // Every push onto the handler's mode stack was popped again.
    EXPECT_EQ(h->HeapModes().Depth(), 0);
    SetHeapAllocMode(nullptr, 0);
}

TEST_F(PackageHandlerTest, OwnDictionaryGetsNoRecordWhenTheWarehouseRefusesIt)
{
    uint32_t thing = qkNameHash("thing");
    uint32_t names = qkNameHash("names");
    Write("dict", PackageBuilder(16)
                      .Add(thing, "STAB", Bytes("hello"))
                      .Add(names, "DICT", PackageBuilder::Dictionary({{thing, "Thing"}}))
                      .Build());
    ResWarehouse* w = ResWarehouse::Instance();
    // The warehouse refuses the package's own dictionary for this load only.
    w->SetAcceptOwnDictionary(false);
    PackageEntry* e = h->LoadPackage("dict", 2);
    Frames(3);
    w->SetAcceptOwnDictionary(true);
    ASSERT_EQ(e->state, PKG_STATE_LOADED);
    // The package still loads, with a record for its string table and none for its dictionary.
    EXPECT_EQ(w->RecordCount(), 1u);
    EXPECT_TRUE(w->Contains(ResourceKey(thing, QK_RES_STRINGTABLE, 0), RES_LANG_ANY_BIT));
    EXPECT_FALSE(w->Contains(ResourceKey(names, QK_RES_DICTIONARY, 0), RES_LANG_ANY_BIT));
}

TEST(PackageEntryState, IsLoadedOrTakesTheStateOrAFlagOfTheMask)
{
    // An entry counts as loaded in the LOADED state, or when any of its flags is in the mask.
    // FIXUP with no flags is false; an idle entry whose NOT_FOUND flag is in the mask is true.
    struct Case
    {
        uint8_t state;
        uint32_t flags, mask;
        bool expect;
    } cases[] = {
        {PKG_STATE_LOADED, 0, 0, true},
        {PKG_STATE_FIXUP, 0, 0, false},
        {PKG_STATE_LOADING, PKG_NO_CONTEXT_NEEDED, PKG_NO_CONTEXT_NEEDED, true},
        {PKG_STATE_IDLE, PKG_NO_CONTEXT_NEEDED, PKG_NOT_FOUND, false},
        {PKG_STATE_IDLE, PKG_NOT_FOUND | PKG_IN_USE, PKG_NOT_FOUND | PKG_NO_CONTEXT_NEEDED, true},
        {PKG_STATE_IDLE, PKG_IN_USE, 0, false},
    };
    for (const Case& c : cases)
    {
        PackageEntry e;
        e.state = c.state;
        e.flags = c.flags;
        EXPECT_EQ(e.IsLoadedOr(c.mask), c.expect) << int(c.state) << " " << c.flags << " " << c.mask;
    }
}

namespace
{
std::vector<std::pair<int32_t, PackageEntry*>> g_checkMemoryModeEvents;
void CheckMemoryModeHook(int32_t event, PackageEntry* entry, uint32_t nameHash,
                         const PackageEventRecord& record)
{
    // Each report carries the entry, the entry's hash and the event number as text, and all three
    // must agree.
    EXPECT_EQ(nameHash, entry->nameHash);
    EXPECT_EQ(record.entry, entry);
    EXPECT_EQ(std::to_string(event), record.text);
    g_checkMemoryModeEvents.push_back({event, entry});
}
} // namespace

// The free bytes of the entry's heap against its package size: short of room sets the flag and tells the
// mode stack (event 7) each time; room enough clears the flag and tells no one.
TEST(PackageEntryState, CheckMemoryFlagsAndReportsAShortHeap)
{
    // 999 free for 1000 is short, and so is 0 free for 1. Equal free space is enough. A size of 0
    // or PKG_SIZE_UNAVAILABLE makes no claim, so even 0 free passes and clears the flag.
    struct Case
    {
        uint64_t freeBytes;
        uint32_t fileSize, flagsBefore;
        int expect;
    } cases[] = {
        {999, 1000, 0, 0},
        {0, 1, PKG_NO_ROOM, 0},
        {1000, 1000, PKG_NO_ROOM, 1},
        {UINT64_MAX, 1000, 0, 1},
        {0, 0, PKG_NO_ROOM, 1},                    // nothing to load yet
        {0, PKG_SIZE_UNAVAILABLE, PKG_NO_ROOM, 1}, // size not known: no claim on the heap
    };
    // Saves the current hook so it can be restored after the cases.
    const PackageModeEventHook oldHook = PackageModeHook();
    CFPackageHandler::SetFreeSpaceQuery(FakeFreeSpace);
    CFPackageHandler::SetModeEventHook(CheckMemoryModeHook);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.freeBytes << " free for " << c.fileSize);
        g_checkMemoryModeEvents.clear();
        g_freeBytes = c.freeBytes;
        PackageEntry e;
        e.nameHash = 0x1234;
        e.fileSize = c.fileSize;
        // PKG_IN_USE is set alongside, so the test can check that CheckMemory changes only the
        // no-room bit.
        e.flags = c.flagsBefore | PKG_IN_USE;
        EXPECT_EQ(e.CheckMemory(), c.expect);
        // The no-room flag follows the answer: set on 0 and cleared on 1, whatever it was before.
        EXPECT_EQ((e.flags & PKG_NO_ROOM) != 0, c.expect == 0);
        EXPECT_TRUE(e.flags & PKG_IN_USE) << "other flags stay";
        if (c.expect == 0)
        {
            ASSERT_EQ(g_checkMemoryModeEvents.size(), 1u);
            EXPECT_EQ(g_checkMemoryModeEvents[0].first, 7);
            EXPECT_EQ(g_checkMemoryModeEvents[0].second, &e);
        }
        else
        {
            EXPECT_TRUE(g_checkMemoryModeEvents.empty());
        }
    }
    CFPackageHandler::SetModeEventHook(oldHook);
    CFPackageHandler::SetFreeSpaceQuery(nullptr);
    g_freeBytes = UINT64_MAX;
}
