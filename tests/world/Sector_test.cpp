// Sectors: code-created worlds, packages through the package handler, node and kind lists, deferred
// insertion, render arrays, the condition order, settings, moving between worlds and cross-world records.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "kernel/services/qkFileSystem.h"
#include "registry/WorldSystem.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "support/PackageBuilder.h"
#include "support/ScratchFileSystem.h"
#include "world/WorldFrame.h"
#include "world/SectorTestWorld.h"

namespace
{

using SectorBasics = SectorWorld;

// Each code-created sector, taken in list order, is checked against its name, its exact flags and
// the shared defaults; only "World" carries the root, forced-loaded and record bits.
TEST_F(SectorBasics, CodeWorldHasItsSectorsFlagsAndSettings)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
    } cases[] = {
        {"World", 0x11EB8},
        {"CodeCreatedSector001", 0x118B0},
        {"CodeCreatedSector002", 0x118B0},
    };
    ASSERT_EQ(world->sectorCount, 3);
    for (int i = 0; i < 3; ++i)
    {
        Sector* s = SectorAt(i);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, cases[i].name);
        // The stored hash is qkNameHash of the stored name, so H(cases[i].name) must match it.
        EXPECT_EQ(s->nameHash, H(cases[i].name));
        EXPECT_EQ(s->flags, cases[i].flags) << cases[i].name;
        // The three bits are tested as a group: they must be present on sector 0 and absent on the
        // two others.
        EXPECT_EQ((s->flags & (SECTOR_ROOT | SECTOR_FORCED_LOADED | SECTOR_RECORD_0x400)) != 0, i == 0);
        EXPECT_EQ(s->settingA, 40);
        EXPECT_EQ(s->settingB, 40);
        EXPECT_EQ(s->settingC, 40);
        EXPECT_EQ(s->colourG, 127);
        EXPECT_EQ(s->colourH, 127);
        EXPECT_EQ(s->colourI, 127);
        EXPECT_EQ(s->colourJ, 127);
        // A fresh code sector has no root node, no nodes, no group (-1) and no pass run yet.
        EXPECT_EQ(s->RootNode(), nullptr);
        EXPECT_EQ(s->nodeCount, 0);
        EXPECT_EQ(s->groupIndex, -1);
        EXPECT_EQ(s->lastPass, SECTOR_PASS_NONE);
        EXPECT_EQ(s->world, world);
        // Code-created and without a package: loaded, and nothing blocks the start.
        EXPECT_TRUE(s->IsLoaded());
        EXPECT_FALSE(s->IsBlockingStart());
        // Lookup by name returns the same Sector pointer that the list walk found.
        EXPECT_EQ(world->FindSectorByName(cases[i].name), s);
    }
    EXPECT_EQ(world->mainSector, SectorAt(0));
    // Without other data, the environment sector defaults to the main sector.
    EXPECT_EQ(world->environmentSector, world->mainSector);
    EXPECT_EQ(world->loadState, 3);
    EXPECT_EQ(world->currentStage, 10);
    EXPECT_EQ(world->nodeTreeRoot, nullptr); // no node data: the tree stays empty
    EXPECT_EQ(world->codeSectorCount, 3);
    EXPECT_FLOAT_EQ(world->worldExtent, 100.0f);
}

// Names are cut to 31 characters and the hash is taken over the cut name: the 36-character input
// keeps "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234".
TEST_F(SectorBasics, NamesKeepThirtyOneCharacters)
{
    const char* longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    Sector s(longName, nullptr, world);
    EXPECT_EQ(strlen(s.name), 31u);
    EXPECT_EQ(std::string(s.name), std::string(longName, 31));
    EXPECT_EQ(s.nameHash, H(std::string(longName, 31).c_str()));
    // A null name gives a zero hash and a flags word of only SECTOR_CREATED.
    Sector unnamed(nullptr, nullptr, world);
    EXPECT_EQ(unnamed.nameHash, 0u);
    EXPECT_EQ(unnamed.flags, SECTOR_CREATED);
}

// A package name is the world's lowercased folder plus one file name. An empty path uses the world
// name, with "_" and the sector name added under WORLD_SECTOR_PACKAGES. Any other path keeps only
// its last component, so "..\\..\\etc/Passwd" becomes "worlds\\maps\\passwd".
TEST_F(SectorBasics, PackageNamesComeFromTheFileNameOnly)
{
    world->SetWorldName("Level1", "Worlds\\Maps", 0);
    struct Case
    {
        const char* path;
        uint32_t worldFlags;
        const char* expect;
    } cases[] = {
        {"", 0, "worlds\\maps\\level1"},
        {"", WORLD_SECTOR_PACKAGES, "worlds\\maps\\level1_cave"},
        {"Art\\Sub\\Rocks", 0, "worlds\\maps\\rocks"},
        {"..\\..\\etc/Passwd", 0, "worlds\\maps\\passwd"},
        {"C:\\Absolute\\Thing", 0, "worlds\\maps\\thing"},
        {"Art\\..", 0, ""}, // names no file: refused
    };
    for (const Case& c : cases)
    {
        Sector s("Cave", nullptr, world);
        // Only the package bit is changed for each case; other world flags are left as they were.
        world->worldFlags = (world->worldFlags & ~WORLD_SECTOR_PACKAGES) | c.worldFlags;
        snprintf(s.packagePath, sizeof s.packagePath, "%s", c.path);
        s.BuildPackageName();
        EXPECT_STREQ(s.packageName, c.expect) << c.path;
        // The hash follows the name: H of it when a name was built, and 0 when the path was
        // refused.
        EXPECT_EQ(s.packageHash, c.expect[0] ? H(c.expect) : 0u) << c.path;
    }
    // Restores the world flags before TearDown deletes the world.
    world->worldFlags &= ~WORLD_SECTOR_PACKAGES;
}

// ---- packages through the package handler ----

class SectorPackages : public SectorWorld
{
  protected:
    // The base SetUp runs first so the world exists. The handler must report 1 from Init. The
    // world is named "level" in "maps", so a sector "present" looks for "maps\\level_present".
    void SetUp() override
    {
        SectorWorld::SetUp();
        ASSERT_TRUE(files.Start("sectorpkg"));
        handler = CFPackageHandler::Create();
        ASSERT_EQ(handler->Init(), 1);
        qkAddFileEventClient("PAKLOADED", OnFileEvent, this);
        world->worldFlags |= WORLD_SECTOR_PACKAGES;
        world->SetWorldName("level", "maps", 0);
    }
    void TearDown() override
    {
        // Setting world to null makes the base TearDown's delete do nothing, and the handler is
        // still alive while the sectors give their packages back.
        delete world; // sectors hand their packages back first
        world = nullptr;
        handler->UnloadAll();
        CFPackageHandler::Destroy();
        // The event client is removed before the scratch files close, so no event arrives for a
        // closed store.
        qkRemoveFileEventClient("PAKLOADED", OnFileEvent, this);
        files.Close();
        SectorWorld::TearDown();
    }
    // May run off the test thread; taking the mutex before notifying pairs with the predicate wait
    // in Settle, so a status cannot slip in between the check and the wait.
    static void OnFileEvent(const char*, const char*, const QkFileCompletion&, void* user)
    {
        auto* self = static_cast<SectorPackages*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->cv.notify_all();
    }
    // Writes root/base/<name>.pc holding one entry, "thing", of type "STAB" with four bytes.
    void WritePackage(const std::string& name)
    {
        std::filesystem::path p = std::filesystem::path(files.root) / "base" / (name + ".pc");
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(PackageBuilder::WriteFile(
            p.string(),
            PackageBuilder(16).Add(H("thing"), "STAB", std::vector<uint8_t>{1, 2, 3, 0}).Build()));
    }
    // Frames until nothing loads any more (a guard against hangs, not a timing check).
    void Settle()
    {
        // At most 50 handler updates. While the current load is loading or fixing up, it waits up
        // to 20 seconds for a queued status; it stops as soon as the handler is idle.
        for (int i = 0; i < 50; ++i)
        {
            handler->Update();
            PackageEntry* current = handler->CurrentLoad();
            if (current && (current->state == PKG_STATE_LOADING || current->state == PKG_STATE_FIXUP))
            {
                std::unique_lock<std::mutex> lock(mutex);
                ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20),
                                        [&] { return handler->QueuedStatusCount() > 0; }));
            }
            else if (!handler->Busy())
                return;
        }
    }
    // The package name is built after the flags are merged, so it reflects WORLD_SECTOR_PACKAGES
    // and the world name from SetUp.
    Sector* MakeSector(const char* name, uint32_t extraFlags = 0)
    {
        Sector* s = world->CreateSector(name, 0);
        EXPECT_TRUE(WorldAppendSector(world, s));
        s->flags |= extraFlags;
        s->BuildPackageName();
        return s;
    }

    ScratchFileSystem files;
    CFPackageHandler* handler = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
};

// Each case checks whether a sector's package is wanted, loaded or blocking the start, given its
// flags, the way it was requested and the state of the package entry.
TEST_F(SectorPackages, WantedForcedLoadedAndFailed)
{
    WritePackage("maps/level_present");
    struct Case
    {
        const char* sector;
        uint32_t flags;
        bool force;              // ForceLoaded (1) instead of SetPackageWanted (1, 0)
        bool unwant;             // then SetPackageWanted (0, 0)
        bool wanted;             // flag 0x100 afterwards
        bool loaded;             // IsLoaded after the loads settle
        bool blocking;           // IsBlockingStart with flag 0x1000
        uint32_t entryFlags = 0; // set on the package entry once the loads settle
    } cases[] = {
        {"present", 0, false, false, true, true, false},
        {"present", 0, true, true, true, true, false}, // forced: unwanting leaves it wanted
        {"missing", 0, false, false, true, false, true},
        {"missing", SECTOR_FAILED_COUNTS_LOADED, false, false, true, true, false}, // failed counts as loaded
        {"missing", 0, false, false, true, true, false, PKG_NO_CONTEXT_NEEDED},    // flag 8 counts as loaded
        {"missing", 0, false, true, false, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.sector) + (c.force ? " forced" : "") + (c.unwant ? " unwanted" : ""));
        // SECTOR_BLOCKS_START is added to every case, so IsBlockingStart shows whether the sector
        // still counts as unloaded.
        Sector* s = MakeSector(c.sector, c.flags | SECTOR_BLOCKS_START);
        // A file sector without a package is not loaded.
        EXPECT_FALSE(s->IsLoaded());
        if (c.force)
            s->ForceLoaded(1);
        else
            s->SetPackageWanted(1, 0);
        // Both ways of asking give the sector a package entry and the callback flag at once,
        // before anything loads.
        EXPECT_NE(s->package, nullptr);
        EXPECT_TRUE(s->flags & SECTOR_PACKAGE_CALLBACK);
        if (c.unwant)
            s->SetPackageWanted(0, 0);
        EXPECT_EQ((s->flags & SECTOR_PACKAGE_WANTED) != 0, c.wanted);
        Settle();
        // The entry flag is added only after the loads settle and is taken off before the sector
        // goes, so it does not outlast the case.
        if (c.entryFlags && s->package)
            s->package->flags |= c.entryFlags;
        EXPECT_EQ(s->IsLoaded(), c.loaded);
        EXPECT_EQ(s->IsBlockingStart(), c.blocking);
        if (c.entryFlags && s->package)
            s->package->flags &= ~c.entryFlags;
        // Each case removes and deletes its own sector, so a later case with the same name starts
        // from a fresh one.
        WorldRemoveSector(world, s);
        delete s;
    }
}

// The node asks for scene notices, so loading the package logs its enterscene and unwanting it
// logs leavescene. Deleting the sector drops the entry's priority to 0 and marks it for release
// when idle, with no callbacks left.
TEST_F(SectorPackages, PackageEventsEnterAndLeaveTheSceneAndDestructionHandsThePackageBack)
{
    WritePackage("maps/level_cave");
    Sector* s = MakeSector("cave");
    CFWorldNode* n = MakeNode("rock", NODE_ENTER_SCENE);
    Attach(n, "rock", BK_USER, PHASE_SCENE);
    n->LinkAsSibling(s, nullptr);
    s->SetPackageWanted(1, 0);
    Settle();
    ASSERT_TRUE(s->IsLoaded());
    EXPECT_EQ(s->package->state, PKG_STATE_LOADED);
    auto events = TakeLog();
    EXPECT_NE(std::find(events.begin(), events.end(), "rock.enterscene"), events.end());

    // Unwanted: handed back with an immediate unload; the callback goes with the request.
    PackageEntry* entry = s->package;
    s->SetPackageWanted(0, 0);
    EXPECT_EQ(s->package, nullptr);
    EXPECT_FALSE(s->flags & SECTOR_PACKAGE_CALLBACK);
    EXPECT_EQ(entry->priority, 0);
    events = TakeLog();
    EXPECT_NE(std::find(events.begin(), events.end(), "rock.leavescene"), events.end());

    s->SetPackageWanted(1, 0);
    entry = s->package;
    ASSERT_NE(entry, nullptr);
    // Wanting the package again gives the entry priority 4; deletion must set it back to 0.
    EXPECT_EQ(entry->priority, 4);
    WorldRemoveSector(world, s);
    delete s;
    EXPECT_EQ(entry->priority, 0);
    EXPECT_TRUE(entry->flags & PKG_RELEASE_WHEN_IDLE);
    EXPECT_EQ(entry->callbackCount, 0u);
}

// Code-creating a world named "arena" in "maps" requests "maps\\arena_fetm" from the handler at
// priority 0, and the world still has one sector, "World".
TEST_F(SectorPackages, CodeWorldHandsItsWorldPackageBackWithModeZero)
{
    auto* w = new CFMode_World();
    w->SetWorldName("arena", "maps", 0);
    w->CreateCodeSectors(1);
    PackageEntry* e = handler->GetPackage("maps\\arena_fetm", false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->priority, 0);
    EXPECT_EQ(w->sectorCount, 1);
    EXPECT_STREQ(w->mainSector->name, "World");
    delete w;
}

// With no current room, ForceLoaded(0) keeps the sector wanted only if it is the environment
// sector. With a room, the hook's answer decides: -1 or 1 keep it wanted, and 0 drops it.
TEST_F(SectorBasics, ForcedOffUnwantsUnlessTheRoomOrEnvironmentKeepsIt)
{
    // Static, because a lambda without captures is needed for the hook and can still read a
    // static.
    static int32_t sListing = -1;
    WorldNodeHooks hooks = {};
    hooks.roomListsSector = [](CFBehaviour*, Sector*) { return sListing; };
    InstallWorldNodeHooks(hooks);
    // A non-null room value that the installed hook never reads.
    auto* room = reinterpret_cast<CFBehaviour*>(0x40);
    struct Case
    {
        const char* label;
        CFBehaviour* room;
        int32_t listing;
        bool environment;
        bool stillWanted;
    } cases[] = {
        {"no room, the environment sector", nullptr, -1, true, true},
        {"no room, another sector", nullptr, -1, false, false},
        {"a room listing no sectors", room, -1, false, true},
        {"a room listing this sector", room, 1, false, true},
        {"a room listing others", room, 0, false, false},
    };
    Sector* s = SectorAt(1);
    for (const Case& c : cases)
    {
        world->currentRoom = c.room;
        world->environmentSector = c.environment ? s : root;
        sListing = c.listing;
        // Both bits are cleared so that each case starts neither forced nor wanted.
        s->flags &= ~(SECTOR_FORCED_LOADED | SECTOR_PACKAGE_WANTED);
        s->ForceLoaded(1);
        EXPECT_TRUE(s->flags & SECTOR_PACKAGE_WANTED) << c.label;
        s->SetPackageWanted(0, 0); // forced: stays wanted
        EXPECT_TRUE(s->flags & SECTOR_PACKAGE_WANTED) << c.label;
        s->ForceLoaded(0);
        EXPECT_FALSE(s->flags & SECTOR_FORCED_LOADED) << c.label;
        EXPECT_EQ((s->flags & SECTOR_PACKAGE_WANTED) != 0, c.stillWanted) << c.label;
    }
    world->currentRoom = nullptr;
}

// ---- node lists ----

TEST_F(SectorBasics, InsertionDuringAPassWaitsForItsEnd)
{
    // A node linked by an update in the middle of a pass is held in deferredNodes and is only
    // filed into its ring and kind list when the pass ends.
    Sector* s = SectorAt(1);
    CFWorldNode* runner = MakeNode("runner", NODE_UPDATE);
    ProbeBehaviour* b = Attach(runner, "runner", BK_USER, PHASE_UPDATE);
    runner->LinkAsSibling(s, nullptr);
    ASSERT_EQ(s->CategoryOf(runner), 2);

    CFWorldNode* late = MakeNode("late", NODE_UPDATE);
    Attach(late, "late", BK_TIMER_COUNTER, PHASE_UPDATE);
    int32_t seenDuring = 99;
    size_t deferredDuring = 0;
    // Links only once: after the first pass, late has a sector and the hook returns at once.
    b->onUpdate = [&]
    {
        if (late->NodeSector())
            return;
        late->LinkAsChild(s, runner);
        seenDuring = s->CategoryOf(late);
        deferredDuring = s->deferredNodes.size();
    };
    s->Update();
    EXPECT_EQ(seenDuring, -1); // not in any ring while the pass ran
    EXPECT_EQ(deferredDuring, 1u);
    EXPECT_TRUE(s->deferredNodes.empty());
    EXPECT_EQ(s->CategoryOf(late), 2);
    EXPECT_EQ(s->KindList(BK_TIMER_COUNTER).size(), 1u);
    EXPECT_EQ(s->lastPass, SECTOR_PASS_UPDATE);
    EXPECT_FALSE(s->flags & SECTOR_PASS_RUNNING);
    // The node joined after the walk passed its place: it runs from the next pass on.
    TakeLog();
    s->Update();
    // In the second pass the deferred node runs after runner, in ring order.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"runner.update", "late.update"}));
}

// At the end of a pass, deferred nodes that have since moved to another sector or been released
// are dropped rather than filed here.
TEST_F(SectorBasics, DeferredNodesThatLeftTheSectorAreNotInserted)
{
    Sector* s = SectorAt(1);
    Sector* other = SectorAt(2);
    CFWorldNode* a = MakeNode("a");
    CFWorldNode* gone = MakeNode("gone");
    a->LinkAsSibling(other, nullptr);
    // BeginPass tells whether this is the outermost pass, and EndPass must be given that value
    // back.
    const bool outer = s->BeginPass(SECTOR_PASS_LATE);
    s->InsertNode(a, 0);    // belongs to another sector by the time the pass ends
    s->InsertNode(gone, 0); // released before the pass ends
    // The handle is read before Release, since the node is not used after it.
    const uint32_t goneHandle = gone->Handle();
    gone->Release();
    EXPECT_EQ(s->deferredNodes.size(), 2u);
    s->EndPass(outer);
    EXPECT_EQ(s->CategoryOf(a), -1);
    EXPECT_EQ(other->CategoryOf(a), 0);
    EXPECT_TRUE(s->deferredNodes.empty());
    uint32_t h = goneHandle;
    EXPECT_FALSE(CFWorldNode::IsValid(h));
}

// Positive when the added behaviour has the higher priority: e5 added against e1 gives 4.
int32_t ByPriority(CFBehaviour* added, CFBehaviour* present)
{
    return static_cast<ProbeBehaviour*>(added)->priority - static_cast<ProbeBehaviour*>(present)->priority;
}

// With no order function, enabled nodes go to the front (newest first) and disabled ones to the
// back. With one, enabled nodes sort by rising priority ahead of disabled ones, and a later equal
// entry goes first, so e5b comes before e5.
TEST_F(SectorBasics, KindListsKeepTheFirstThenOrderEnabledBeforeDisabled)
{
    struct Entry
    {
        const char* name;
        bool enabled;
        int32_t priority;
    };
    struct Case
    {
        const char* label;
        bool withOrder;
        std::vector<Entry> inserts;
        std::vector<std::string> expect;
    } cases[] = {
        {"no order function",
         false,
         {{"d1", false, 0}, {"e1", true, 0}, {"d2", false, 0}, {"e2", true, 0}},
         {"e2", "e1", "d1", "d2"}},
        {"first is appended even when disabled", true, {{"d", false, 5}}, {"d"}},
        {"ordered",
         true,
         {{"e5", true, 5},
          {"e1", true, 1},
          {"d3", false, 3},
          {"e9", true, 9},
          {"d7", false, 7},
          {"d0", false, 0},
          {"e5b", true, 5}},
         {"e1", "e5b", "e5", "e9", "d0", "d3", "d7"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The order function is global per kind; TearDown clears it.
        SetBehaviourKindOrder(BK_LIGHT, c.withOrder ? ByPriority : nullptr);
        // A sector that is not in the world list, destroyed at the end of each case.
        Sector s("kinds", nullptr, world);
        std::vector<CFWorldNode*> nodes;
        for (const Entry& e : c.inserts)
        {
            CFWorldNode* n = MakeNode(e.name, 0, false, e.enabled ? uint32_t(NODE_STATE_ENABLED) : 0u);
            Attach(n, e.name, BK_LIGHT)->priority = e.priority;
            n->LinkAsSibling(&s, nullptr);
            nodes.push_back(n);
        }
        std::vector<std::string> order;
        for (CFBehaviour* b : s.KindList(BK_LIGHT))
            order.push_back(static_cast<ProbeBehaviour*>(b)->name);
        EXPECT_EQ(order, c.expect);
        EXPECT_EQ(s.kindCounts[BK_LIGHT], c.inserts.size());
        // Re-filing a node keeps the count.
        s.InsertNode(nodes.front(), 1);
        EXPECT_EQ(s.kindCounts[BK_LIGHT], c.inserts.size());
        EXPECT_EQ(s.KindList(BK_LIGHT).size(), c.inserts.size());
        // Unlinking every node must bring the kind count back to 0 and leave no root node.
        for (CFWorldNode* n : nodes)
            n->Unlink();
        EXPECT_EQ(s.kindCounts[BK_LIGHT], 0);
        EXPECT_EQ(s.RootNode(), nullptr);
        for (CFWorldNode* n : nodes)
            n->Release();
    }
}

// The reader makes ProbeBehaviour::priority the sort key for conditions.
TEST_F(SectorBasics, ConditionListSortsEnabledFirstThenHigherPriority)
{
    SetConditionPriorityReader([](CFBehaviour* b) { return static_cast<ProbeBehaviour*>(b)->priority; });
    Sector* s = SectorAt(1);
    struct Entry
    {
        const char* name;
        bool enabled;
        int32_t priority;
    } entries[] = {{"d9", false, 9}, {"e1", true, 1}, {"e4", true, 4}, {"d2", false, 2}, {"e4b", true, 4}};
    for (const Entry& e : entries)
    {
        CFWorldNode* n = MakeNode(e.name, 0, false, e.enabled ? uint32_t(NODE_STATE_ENABLED) : 0u);
        Attach(n, e.name, BK_CONDITION)->priority = e.priority;
        n->LinkAsSibling(s, nullptr);
    }
    s->SortConditionList();
    std::vector<std::string> order;
    for (CFBehaviour* b : s->KindList(BK_CONDITION))
        order.push_back(static_cast<ProbeBehaviour*>(b)->name);
    // Enabled first; within a group higher priority first; equal priorities keep their list order.
    EXPECT_EQ(order, (std::vector<std::string>{"e4b", "e4", "e1", "d9", "d2"}));
}

// Each array holds two entries, and a node goes into every array whose render bit it has, taking
// the last empty entry. So a fills arrays[0].nodes[1], then b fills arrays[0].nodes[0], and c
// finds array 0 full.
TEST_F(SectorBasics, RenderArraysTakeNodesFromTheEndUntilFull)
{
    Sector* s = SectorAt(1);
    ASSERT_TRUE(s->AllocateRenderArrays(2));
    CFWorldNode* a = MakeNode("a", NODE_RENDER0 | NODE_RENDER2, true);
    CFWorldNode* b = MakeNode("b", NODE_RENDER0, true);
    CFWorldNode* c = MakeNode("c", NODE_RENDER0 | NODE_RENDER1, true);
    for (CFWorldNode* n : {a, b, c})
        s->AddToRenderArrays(n);
    SectorRenderArray* arrays = s->renderArrays;
    EXPECT_EQ(arrays[0].nodes[1], a); // the last empty entry first
    EXPECT_EQ(arrays[0].nodes[0], b);
    EXPECT_EQ(arrays[1].nodes[1], c);
    EXPECT_EQ(arrays[1].nodes[0], nullptr);
    EXPECT_EQ(arrays[2].nodes[1], a);
    // Full: c is left out of array 0.
    EXPECT_NE(arrays[0].nodes[0], c);
    EXPECT_NE(arrays[0].nodes[1], c);
    // Removing b frees arrays[0].nodes[0], so re-adding c fills that entry and also the
    // still-empty entry of array 1.
    s->RemoveFromRenderArrays(b);
    EXPECT_EQ(arrays[0].nodes[0], nullptr);
    s->AddToRenderArrays(c);
    EXPECT_EQ(arrays[0].nodes[0], c);
    EXPECT_EQ(arrays[1].nodes[0], c); // array 1 takes c a second time: it had room
    for (CFWorldNode* n : {a, b, c})
        n->Release();
}

// ---- settings, worlds and records ----

TEST_F(SectorBasics, CopySettingsCarriesPackageFlagsBytesAndEnvironment)
{
    Sector* from = world->mainSector;
    Sector* to = SectorAt(2);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    snprintf(from->packageName, sizeof from->packageName, "maps\\x");
    from->packageHash = 77;
    from->colourD = 1;
    from->colourF = 3;
    from->settingK = 9; // not copied
    from->colourJ = 5;
    from->environment[2] = 2.5f;
    from->CopySettingsTo(to);
    EXPECT_STREQ(to->packageName, "maps\\x");
    EXPECT_EQ(to->packageHash, 77u);
    EXPECT_EQ(to->flags, from->flags);
    EXPECT_EQ(to->colourD, 1);
    EXPECT_EQ(to->colourF, 3);
    EXPECT_EQ(to->colourJ, 5);
    EXPECT_EQ(to->settingK, 0);
    EXPECT_FLOAT_EQ(to->environment[2], 2.5f);
    EXPECT_STREQ(to->name, "CodeCreatedSector002");
}

// Moving the sector takes it and its nodes to the other world and clears the old world's
// environment pointer that named it. Merging then joins its root ring to the target's, with a as
// the target's root node and b after it.
TEST_F(SectorBasics, MoveToWorldAndMergeIntoCarryTheNodes)
{
    otherWorld = new CFMode_World();
    otherWorld->CreateCodeSectors(1);
    Sector* s = SectorAt(2);
    CFWorldNode* a = MakeNode("a");
    CFWorldNode* b = MakeNode("b");
    CFWorldNode* child = MakeNode("child");
    a->LinkAsSibling(s, nullptr);
    b->LinkAsSibling(s, nullptr);
    child->LinkAsChild(s, a);
    for (CFWorldNode* n : {a, b, child})
        n->AddToWorld(world);
    world->environmentSector = s;

    s->MoveToWorld(otherWorld, nullptr, nullptr);
    EXPECT_EQ(world->sectorCount, 2);
    EXPECT_EQ(otherWorld->sectorCount, 2);
    EXPECT_EQ(world->environmentSector, nullptr);
    EXPECT_EQ(s->world, otherWorld);
    EXPECT_EQ(world->FindSectorByName("CodeCreatedSector002"), nullptr);
    EXPECT_EQ(otherWorld->FindSectorByName("CodeCreatedSector002"), s);
    for (const char* name : {"a", "b", "child"})
    {
        EXPECT_EQ(world->FindNode(H(name), nullptr, nullptr, 0), nullptr) << name;
        EXPECT_NE(otherWorld->FindNode(H(name), nullptr, nullptr, 0), nullptr) << name;
    }

    // Merged: the root ring moves into the target's root ring without parents; children follow.
    Sector* target = otherWorld->mainSector;
    s->MergeInto(target, nullptr, nullptr);
    EXPECT_EQ(s->RootNode(), nullptr);
    EXPECT_EQ(target->RootNode(), a);
    EXPECT_EQ(CFWorldNode::FromLink(a->NextSibling()), b);
    EXPECT_EQ(child->NodeSector(), target);
    EXPECT_EQ(s->liveNodeCount, 0);
    EXPECT_EQ(target->liveNodeCount, 3);
    EXPECT_EQ(CFWorldNode::FromLink(child->Parent()), a);
    EXPECT_EQ(a->NodeSector(), target);
    EXPECT_EQ(b->NodeSector(), target);
}

// Only a node placed in a sector of another world is recorded, and each record holds one
// reference; moving the node back removes the record and its reference.
TEST_F(SectorBasics, CrossWorldRecords)
{
    otherWorld = new CFMode_World();
    otherWorld->CreateCodeSectors(1);
    Sector* here = SectorAt(1);
    Sector* there = otherWorld->mainSector;
    CFWorldNode* n = MakeNode("n");
    n->LinkAsSibling(here, nullptr);

    world->RecordCrossSectorNode(n, here, SectorAt(2)); // same world: nothing
    EXPECT_EQ(world->crossSectorCount, 0);
    world->RecordCrossSectorNode(n, here, there);
    EXPECT_EQ(world->crossSectorCount, 1);
    EXPECT_EQ(world->crossSectorCapacity, 20);
    EXPECT_EQ(n->RefCount(), 2);
    world->RecordCrossSectorNode(n, there, SectorAt(2)); // back home: the record goes
    EXPECT_EQ(world->crossSectorCount, 0);
    EXPECT_EQ(n->RefCount(), 1);

    // Room for 20, then grown by half plus one.
    std::vector<CFWorldNode*> many;
    for (int i = 0; i < 21; ++i)
    {
        many.push_back(MakeNode(("m" + std::to_string(i)).c_str()));
        world->RecordCrossSectorNode(many.back(), here, there);
    }
    EXPECT_EQ(world->crossSectorCount, 21);
    // 21 records exceed the first 20 slots, so the store grows by half plus one: 20 + 10 + 1 = 31.
    EXPECT_EQ(world->crossSectorCapacity, 31);
    // Clearing the store destroys the nodes whose last reference it held.
    for (CFWorldNode* m : many)
        m->Release();
    uint32_t h0 = many[0]->Handle();
    // The record still holds a reference, so the node outlives the Release.
    EXPECT_TRUE(CFWorldNode::IsValid(h0));
    world->ClearCrossSectorRecords();
    EXPECT_FALSE(CFWorldNode::IsValid(h0));
}

// Once the sector is ready, its nodes, including children, can be found through the world, and the
// found sector is reported back.
TEST_F(SectorBasics, SectorReadyBindsTheTreeAndActivatesTheClass)
{
    Sector* s = SectorAt(1);
    CFWorldNode* a = MakeNode("a");
    CFWorldNode* c = MakeNode("c");
    a->LinkAsSibling(s, nullptr);
    c->LinkAsChild(s, a);
    world->OnSectorReady(s);
    EXPECT_TRUE(s->flags & SECTOR_CLASS_ACTIVE);
    EXPECT_EQ(world->FindNode(H("a"), nullptr, nullptr, 0), a);
    Sector* found = nullptr;
    EXPECT_EQ(world->FindNode(H("c"), &found, nullptr, 0), c);
    EXPECT_EQ(found, s);
    s->DeactivateClass();
    EXPECT_FALSE(s->flags & SECTOR_CLASS_ACTIVE);
    // By name through the sector: only its own nodes.
    EXPECT_EQ(s->FindNodeByName("c"), c);
    EXPECT_EQ(SectorAt(2)->FindNodeByName("c"), nullptr);
    // A non-null sentinel, used to see that the lookup writes the node even when it finds no
    // BK_LIGHT behaviour.
    CFWorldNode* out = reinterpret_cast<CFWorldNode*>(1);
    EXPECT_EQ(s->FindBehaviourByNodeName("c", BK_LIGHT, &out), nullptr);
    EXPECT_EQ(out, c);
}

// InitialiseStage runs each stage from the node's next stage up to the given one. After stage 1
// the next stage is 2. Activation comes just before stage 8.
TEST_F(SectorBasics, StagesRunUpToTheGivenOneAndReFileChangedNodes)
{
    Sector* s = SectorAt(1);
    CFWorldNode* n = MakeNode("n");
    ProbeBehaviour* b = Attach(n, "n");
    n->LinkAsSibling(s, nullptr);
    // At stage 2 the behaviour switches the update phase on without telling the sector.
    b->onStage = [&](int32_t stage)
    {
        if (stage == 2)
            n->SetFlags(NODE_UPDATE, NODE_UPDATE, false, false);
    };
    TakeLog();
    s->InitialiseStage(1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"n.stage0", "n.stage1"}));
    // The per-slot stage record holds the next stage to run.
    EXPECT_EQ(n->data->stage[n->slot], 2);
    EXPECT_EQ(s->CategoryOf(n), 0);
    s->InitialiseStage(9);
    std::vector<std::string> expect;
    for (int stage = 2; stage <= 9; ++stage)
    {
        if (stage == 8)
            expect.push_back("n.activate");
        expect.push_back("n.stage" + std::to_string(stage));
    }
    EXPECT_EQ(TakeLog(), expect);
    EXPECT_EQ(s->CategoryOf(n), 2); // re-filed once its update bit appeared
    EXPECT_TRUE(n->LifeFlags() & NODE_LIFE_ACTIVE);
    // Every stage up to 9 has run, so a repeat call logs nothing.
    s->InitialiseStage(9); // nothing left to run
    EXPECT_TRUE(TakeLog().empty());
}

// Records each call from the sector. Each registration writes a fresh value into collisionNode,
// counting up from 0x00010000; each destruction records the value it found and then sets
// collisionNode to 0xFFFFFFFF.
class FakeSimulations : public SectorSimulationLink
{
  public:
    bool CreateStaticCollision(Sector* sector, CFBehaviour* simulation) override
    {
        created.push_back({sector, simulation});
        sector->collisionNode = nextWord++;
        return true;
    }
    void DestroyStaticCollision(Sector* sector) override
    {
        destroyed.push_back({sector, sector->collisionNode});
        sector->collisionNode = 0xFFFFFFFF;
    }
    void SetIgnored(CFWorldNode* node, bool on) override { ignored.push_back({node, on}); }
    int32_t RayTest(CFBehaviour* simulation, const Vec4&, const Vec4& ray, void*, void*, void*,
                    float* fraction, Vec4* point) override
    {
        rays.push_back(ray);
        // Simulations without an entry in hits miss, and their output pointers stay untouched.
        auto it = hits.find(simulation);
        if (it == hits.end())
            return 0;
        *fraction = it->second.first;
        *point = it->second.second;
        return 1;
    }
    bool WantsNearest(void*) override { return true; }
    void ScaleResultFraction(void*, float scale) override { scales.push_back(scale); }

    std::vector<std::pair<Sector*, CFBehaviour*>> created;
    std::vector<std::pair<CFWorldNode*, bool>> ignored;
    std::vector<Vec4> rays;
    std::vector<float> scales;
    std::map<CFBehaviour*, std::pair<float, Vec4>> hits;
    std::vector<std::pair<Sector*, uint32_t>> destroyed;
    uint32_t nextWord = 0x00010000;
};

// Casting goes through the simulations in kind-list order, and each hit shortens the ray for the
// rest. third hits at 0.5, so the ray's x goes from 10 to 5; second misses; first hits again, with
// a scale of 0.5.
TEST_F(SectorBasics, SimulationSeamRegistersCollisionAndCastsNearerEachTime)
{
    FakeSimulations fake;
    SetSectorSimulationLink(&fake);
    Sector* s = SectorAt(1);
    CFWorldNode* simNode = MakeNode("sims");
    ProbeBehaviour* first = Attach(simNode, "first", BK_SIMULATION);
    ProbeBehaviour* second = Attach(simNode, "second", BK_SIMULATION);
    ProbeBehaviour* third = Attach(simNode, "third", BK_SIMULATION);
    simNode->LinkAsSibling(s, nullptr);

    // The null form and a sector without simulations find nothing.
    CFWorldNode* ignored = MakeNode("ignored");
    // Casting into a sector without simulations returns 0 before the ignored node is ever marked.
    EXPECT_EQ(
        SectorAt(2)->CastAgainstSimulations({0, 0, 0, 1}, {10, 0, 0, 0}, nullptr, nullptr, nullptr, ignored),
        0);
    EXPECT_TRUE(fake.ignored.empty());

    // Simulations are tried in kind-list order (the first one entered last: enabled nodes go in front).
    const std::vector<CFBehaviour*> order = s->KindList(BK_SIMULATION);
    ASSERT_EQ(order, (std::vector<CFBehaviour*>{third, second, first}));
    fake.hits[order[0]] = {0.5f, {5, 0, 0, 1}};
    fake.hits[order[2]] = {0.4f, {2, 0, 0, 1}};
    EXPECT_EQ(s->CastAgainstSimulations({0, 0, 0, 1}, {10, 0, 0, 0}, nullptr, nullptr, nullptr, ignored), 1);
    ASSERT_EQ(fake.rays.size(), 3u);
    EXPECT_EQ(fake.rays[0].x, 10.0f);
    EXPECT_EQ(fake.rays[1].x, 5.0f); // shortened to the first hit
    EXPECT_EQ(fake.rays[2].x, 5.0f); // the second missed: unchanged
    EXPECT_EQ(fake.scales, (std::vector<float>{1.0f, 0.5f}));
    // The ignored node is marked for the cast and unmarked afterwards, once each.
    EXPECT_EQ(fake.ignored, (std::vector<std::pair<CFWorldNode*, bool>>{{ignored, true}, {ignored, false}}));

    // Static collision: only with a collision world, a main sector that has one and more than two sectors.
    struct Case
    {
        uint16_t count, next, mainNext;
        bool expect;
    } cases[] = {{1, 0, 1, true}, {0, 0, 1, false}, {1, 1, 1, false}, {1, 0, 0, false}};
    // Set before the main sector's simulation node is linked.
    root->collisionNext = 0;
    CFWorldNode* mainSims = MakeNode("mainSims");
    ProbeBehaviour* mainSim = Attach(mainSims, "main", BK_SIMULATION);
    mainSims->LinkAsSibling(root, nullptr);
    for (const Case& c : cases)
    {
        fake.created.clear();
        s->collisionCount = c.count;
        s->collisionNext = c.next;
        root->collisionNext = c.mainNext;
        s->RegisterStaticCollision(world);
        EXPECT_EQ(fake.created.size(), c.expect ? 1u : 0u);
        if (c.expect)
        {
            EXPECT_EQ(fake.created[0].first, s);
            EXPECT_EQ(fake.created[0].second, mainSim);
        }
    }
    SetSectorSimulationLink(nullptr);
    ignored->Release();
}

// Registering again gives back what the sector held first. A sector being deleted gives back its
// value only when that value is not 0xFFFFFFFF.
TEST_F(SectorBasics, StaticCollisionIsGivenBackOnceWhenTheSectorStopsOrRegistersAgain)
{
    FakeSimulations fake;
    SetSectorSimulationLink(&fake);
    Sector* s = SectorAt(1);
    CFWorldNode* mainSims = MakeNode("mainSims");
    Attach(mainSims, "main", BK_SIMULATION);
    mainSims->LinkAsSibling(root, nullptr);
    s->collisionCount = 1;
    s->collisionNext = 0;
    root->collisionNext = 1;

    s->RegisterStaticCollision(world);
    ASSERT_EQ(fake.created.size(), 1u);
    const uint32_t first = s->collisionNode;
    EXPECT_TRUE(fake.destroyed.empty()) << "nothing held before the first registration";
    s->RegisterStaticCollision(world);
    ASSERT_EQ(fake.created.size(), 2u);
    EXPECT_EQ(fake.destroyed, (std::vector<std::pair<Sector*, uint32_t>>{{s, first}}));
    EXPECT_NE(s->collisionNode, first);

    // A stopping sector gives back what it holds, and only that.
    struct Case
    {
        uint32_t word;
        size_t expectCalls;
    } cases[] = {{0x00020003, 1}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases)
    {
        fake.destroyed.clear();
        // A sector with no world, deleted at once, to see the give-back on its own.
        auto* lone = new Sector("lone", nullptr, nullptr);
        lone->collisionNode = c.word;
        delete lone;
        ASSERT_EQ(fake.destroyed.size(), c.expectCalls);
        if (c.expectCalls)
            EXPECT_EQ(fake.destroyed[0].second, c.word);
    }
    fake.destroyed.clear();
    const uint32_t held = s->collisionNode;
    ASSERT_TRUE(WorldRemoveSector(world, s));
    delete s;
    EXPECT_EQ(fake.destroyed.size(), 1u);
    if (!fake.destroyed.empty())
        EXPECT_EQ(fake.destroyed[0].second, held);
    SetSectorSimulationLink(nullptr);
}

// AddObject turns down a duplicate. SortObjects orders by firstKey and keeps ties in the order
// they were added, so keys {5, 1, 3, 1} become indices {1, 3, 2, 0}.
TEST_F(SectorBasics, ObjectsAreListedOnceAndSortedByFirstKeyKeepingTies)
{
    Sector* s = SectorAt(1);
    struct Case
    {
        std::vector<uint32_t> keys;
        std::vector<int> order; // indices into keys after sorting
    } cases[] = {{{5, 1, 3, 1}, {1, 3, 2, 0}}, {{7}, {0}}, {{}, {}}, {{2, 2, 2}, {0, 1, 2}}};
    for (const Case& c : cases)
    {
        // Sized once and never resized, so the pointers handed to the sector stay valid.
        std::vector<SectorObject> made(c.keys.size());
        for (size_t i = 0; i < made.size(); ++i)
        {
            made[i].firstKey = c.keys[i];
            ASSERT_TRUE(s->AddObject(&made[i]));
        }
        if (!made.empty())
            EXPECT_FALSE(s->AddObject(&made[0])) << "listed once";
        s->SortObjects();
        ASSERT_EQ(s->Objects().size(), c.order.size());
        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(s->Objects()[i], &made[size_t(c.order[i])]) << i;
        for (SectorObject& o : made)
            EXPECT_TRUE(s->RemoveObject(&o));
        SectorObject stranger;
        // Removing an object that was never listed returns false.
        EXPECT_FALSE(s->RemoveObject(&stranger));
        EXPECT_TRUE(s->Objects().empty());
    }
}

TEST_F(SectorBasics, ActiveWorldSectorLookUp)
{
    // Before any world is pushed, no sector can be found; pushing makes this world's sectors
    // findable by hash until it is popped.
    EXPECT_EQ(FindActiveSector(H("World")), nullptr);
    PushActiveWorld(world);
    EXPECT_EQ(FindActiveSector(H("CodeCreatedSector001")), SectorAt(1));
    EXPECT_EQ(FindActiveSector(H("nowhere")), nullptr);
    PopActiveWorld();
}

} // namespace

TEST_F(SectorBasics, DeletingAWorldCallsItsHookWhileItsSectorsStand)
{
    // Static, so that the captureless lambda given as the hook can record into them.
    static CFMode_World* sSeen = nullptr;
    static int32_t sSectorsThen = -1;
    SetWorldDeletedHook(
        [](CFMode_World* w)
        {
            sSeen = w;
            sSectorsThen = w->sectorCount;
        });
    auto* w = new CFMode_World();
    w->CreateCodeSectors(2);
    delete w;
    SetWorldDeletedHook(nullptr);
    // Compared only as a value: the hook ran with this world while its two sectors were still in
    // place.
    EXPECT_EQ(sSeen, w);
    EXPECT_EQ(sSectorsThen, 2);
}

// Deleting a sector destroys the nodes nothing else holds, and leaves the held ones valid but with
// no sector.
TEST_F(SectorBasics, NodesHeldPastTheirSectorsDeletionForgetIt)
{
    Sector* s = SectorAt(2);
    CFWorldNode* held = MakeNode("held");
    CFWorldNode* heldChild = MakeNode("heldChild");
    CFWorldNode* loose = MakeNode("loose");
    held->LinkAsSibling(s, nullptr);
    loose->LinkAsSibling(s, nullptr);
    heldChild->LinkAsChild(s, held);
    // Each node is filed into the sector before it is deleted.
    for (CFWorldNode* n : {held, heldChild, loose})
        s->InsertNode(n, 1);
    const uint32_t looseHandle = loose->Handle();
    held->AddRef();
    heldChild->AddRef();

    ASSERT_TRUE(WorldRemoveSector(world, s));
    delete s;

    uint32_t handle = looseHandle;
    // loose had no other reference, so its handle no longer resolves once its sector is deleted.
    EXPECT_FALSE(CFWorldNode::IsValid(handle)); // nothing else held it
    for (CFWorldNode* n : {heldChild, held})
    {
        ASSERT_TRUE(n->IsValid());
        EXPECT_EQ(n->NodeSector(), nullptr);
    }
    // Let go afterwards, each leaves no sector behind it to unlink from.
    heldChild->Release();
    held->Release();
    EXPECT_FALSE(held->IsValid());
}
