// The world mode object: construction, options, names and folders, destruction and starting a world.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/ModeStack.h"
#include "app/StartupOptions.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"

namespace
{

// Each test gets a new config store, because the world mode's constructor reads its options from
// it.
class WorldMode : public ::testing::Test
{
  protected:
    void SetUp() override { ConfigStore::Create(); }
    void TearDown() override { ConfigStore::Destroy(); }
};

// Either not-updated or not-rendered flag lowers the requested stages from 0x8B to 0x82 and clears
// the input mask, while 0x40 changes none of the checked fields.
TEST_F(WorldMode, ConstructionFlagsStagesAndInput)
{
    struct Case
    {
        uint32_t flags;
        uint32_t stages;
        uint32_t input;
    };
    const Case cases[] = {
        {0, 0x8B, 0x9},
        {0x40, 0x8B, 0x9},
        {WORLD_NOT_UPDATED, 0x82, 0},
        {WORLD_NOT_RENDERED, 0x82, 0},
        {WORLD_NOT_UPDATED | WORLD_NOT_RENDERED, 0x82, 0},
    };
    for (const Case& c : cases)
    {
        CFMode_World w(c.flags);
        // In every case the constructor ORs 0x20000000 into the given flags.
        EXPECT_EQ(w.worldFlags, c.flags | 0x20000000u);
        EXPECT_EQ(w.requestedStages, c.stages) << c.flags;
        EXPECT_EQ(w.inputMask, c.input) << c.flags;
        EXPECT_EQ(w.pauseGroups, 3u);
        EXPECT_TRUE(w.flags & MODE_FLAG_WORLD);
        EXPECT_EQ(w.nameHash, qkNameHash("CFMode_World"));
        EXPECT_EQ(w.lockSpin, 4000u);
        EXPECT_EQ(w.lockState, uint32_t(WORLD_LOCK_ALIVE | WORLD_LOCK_PRESENT));
        EXPECT_EQ(w.loadState, 0);
        EXPECT_EQ(w.loadLimit, 0x7FFF);
        EXPECT_EQ(w.currentPhase, 11u);
        EXPECT_EQ(w.sectorFlagsDirty, 1u);
        EXPECT_EQ(w.regionSize, -1);
        EXPECT_EQ(w.nextRenderCallbackId, 1);
        EXPECT_EQ(w.lastCameraPosition.x, 3.4028235e38f);
        EXPECT_STREQ(w.spriteBatchClass, "CFBehaviourSpriteBatches");
        EXPECT_EQ(w.referenceScreen[0], 640.0f);
        EXPECT_EQ(w.worldExtent, 100.0f);
        EXPECT_EQ(w.manageLights, 2);
        EXPECT_EQ(w.maxVisibleNodes, 1024);
        EXPECT_EQ(w.worldStream.Owner(), &w);
        EXPECT_EQ(w.entityClasses.OwnerContext(), &w);
        // Every kind slot of the built-in behaviour block starts at 50.
        for (uint8_t k : w.worldBehaviours.kinds)
            EXPECT_EQ(k, 50);
        EXPECT_EQ(w.IsFlagClear(0), 1);
        EXPECT_EQ(w.IsFlagClear(4), 0);
        EXPECT_EQ(w.BeginPass(), 1);
    }
}

// The budget is the ft option (85 when unset) times 10, divided by the fps option (60 when unset):
// 85 * 10 / 60 is about 14.17 ms.
TEST_F(WorldMode, LoadBudget)
{
    struct Case
    {
        const char* fixup;
        const char* fps;
        float budget;
    };
    const Case cases[] = {
        {nullptr, nullptr, 85.0f * 10.0f / 60.0f},
        {"85", "30", 85.0f * 10.0f / 30.0f},
        {"0", nullptr, 0.0f},
        {"-5", nullptr, -50.0f / 60.0f},
        {"60", "0", 10.0f}, // fps corrected to 60
        {"60", "-30", 10.0f},
    };
    for (const Case& c : cases)
    {
        ConfigStore::Create();
        // Options are set before construction because the budget is computed in the constructor.
        if (c.fixup)
            ConfigStore::Set("ft", c.fixup, true);
        if (c.fps)
            ConfigStore::Set("fps", c.fps, true);
        CFMode_World w;
        EXPECT_FLOAT_EQ(w.loadBudgetMs, c.budget);
        if (c.budget > 0.0f)
        {
            // LoadBudgetSpent becomes true once the time reaches the budget: 99 percent of it is
            // not yet spent.
            EXPECT_FALSE(w.LoadBudgetSpent(c.budget * 0.99f));
            EXPECT_TRUE(w.LoadBudgetSpent(c.budget));
        }
        else
            EXPECT_FALSE(w.LoadBudgetSpent(1e9f)); // no limit
        ConfigStore::Destroy();
    }
    // The static helper gives the same figure straight from its arguments.
    EXPECT_NEAR(CFMode_World::ComputeLoadBudget(85, 60.0f), 14.17f, 0.005f);
}

TEST_F(WorldMode, OptionsAndRoomLimits)
{
    {
        CFMode_World w;
        ASSERT_NE(w.roomStore, nullptr);
        // With no options set, the room store starts at 30 rooms and 240 each of portals and
        // occluders.
        EXPECT_EQ(w.roomStore->limits.rooms, 30);
        EXPECT_EQ(w.roomStore->limits.portals, 240);
        EXPECT_EQ(w.roomStore->limits.occluders, 240);
    }
    // These options must be in the store before the world below is constructed.
    ConfigStore::Set("maxrpw", "10", true);
    ConfigStore::Set("maxportalsperroom", "2", true);
    ConfigStore::Set("maxopr", "3", true);
    ConfigStore::Set("ml", "0", true);
    ConfigStore::Set("maxvisiblenodes", "77", true);
    CFMode_World w;
    RoomLimits limits;
    w.GetRoomLimits(&limits);
    EXPECT_EQ(limits.worldName, w.worldName);
    EXPECT_EQ(limits.rooms, 10);
    // The portal and occluder options count per room: 2 times 10 rooms gives 20, and 3 times 10
    // gives 30.
    EXPECT_EQ(limits.portals, 20);
    EXPECT_EQ(limits.occluders, 30);
    EXPECT_EQ(w.manageLights, 0);
    EXPECT_EQ(w.maxVisibleNodes, 77);
}

// SetWorldName lowercases and turns forward slashes into backslashes; it puts the last path part
// in the name and any directory part, or the folder argument, in the folder, which ends with a
// single backslash.
TEST_F(WorldMode, SetWorldNameSplitsNameAndFolder)
{
    const std::string longName(80, 'n');
    const std::string longFolder(200, 'f');
    const std::string cutName(63, 'n');
    const std::string cutFolder = std::string(126, 'f') + "\\";
    struct Case
    {
        const char* name;
        const char* folder;
        const char* wantName;
        const char* wantFolder;
    };
    const Case cases[] = {
        {"Levels/Town", "", "town", "levels\\"},
        {"town", "data\\levels", "town", "data\\levels\\"},
        {"town", "data\\levels\\", "town", "data\\levels\\"},
        {"town", "data\\levels\\\\/", "town", "data\\levels\\"},
        {"A\\B/C", nullptr, "c", "a\\b\\"},
        {"Town", "", "town", ""},
        {"dir/", "", "", "dir\\"},
        {nullptr, "data", "", ""},
        {longName.c_str(), "", cutName.c_str(), ""},
        {"x", longFolder.c_str(), "x", cutFolder.c_str()},
    };
    for (const Case& c : cases)
    {
        CFMode_World w;
        w.SetWorldName(c.name, c.folder, 0);
        EXPECT_STREQ(w.worldName, c.wantName) << (c.name ? c.name : "(null)");
        EXPECT_STREQ(w.worldFolder, c.wantFolder) << (c.name ? c.name : "(null)");
    }
    CFMode_World w;
    // SetWorldFolder stores the string as it is given, and null empties it.
    w.SetWorldFolder("x\\");
    EXPECT_STREQ(w.worldFolder, "x\\");
    w.SetWorldFolder(nullptr);
    EXPECT_STREQ(w.worldFolder, "");
}

// The destructor is given worlds with filled pointer fields and worlds whose room store and lock
// are gone; the test passes when every delete completes.
TEST_F(WorldMode, HalfBuiltWorldsAreDestroyedSafely)
{
    // Fresh world.
    delete new CFMode_World(0x2);
    // A world with sector cells, a second behaviour block and heap blocks in its pointer fields.
    auto* w = new CFMode_World();
    for (int i = 0; i < 3; ++i)
    {
        auto* cell = static_cast<WorldSectorCell*>(qkAllocate(sizeof(WorldSectorCell)));
        cell->sector = nullptr;
        cell->next = nullptr;
        (w->sectorTail ? w->sectorTail->next : w->sectorHead) = cell;
        w->sectorTail = cell;
        ++w->sectorCount;
    }
    auto* block = static_cast<BehaviourBlock*>(qkAllocate(sizeof(BehaviourBlock)));
    // The block is prepared before it is chained behind the built-in one.
    block->Init();
    w->worldBehaviours.next = block;
    w->passTable = qkAllocate(64);
    w->renderCallbacks = qkAllocate(64);
    w->animationTasks[3] = qkAllocate(16);
    delete w;
    // A world whose room store and lock never came to be.
    auto* bare = new CFMode_World();
    // Destroys and frees the room store by hand, then nulls the pointer so the destructor finds
    // none.
    bare->roomStore->~RoomStore();
    qkFree(bare->roomStore);
    bare->roomStore = nullptr;
    // The section has already been deleted, so clearing WORLD_LOCK_PRESENT marks the lock as gone
    // for the destructor.
    qkDeleteCriticalSection(&bare->lockSection);
    bare->lockState &= ~WORLD_LOCK_PRESENT;
    delete bare;
}

// A derived mode sees the base operations as the world mode gives them.
class ProbeWorld : public CFMode_World
{
  public:
    // Records its arguments instead of finding a camera, so the test sees what the base operation
    // passed.
    CFCamera* GetViewportCamera(int32_t index, CFBehaviour** room) override
    {
        seenIndex = index;
        seenRoom = room;
        return nullptr;
    }
    int32_t seenIndex = -1;
    // Starts as a non-null sentinel, so a null written by the call can be seen.
    CFBehaviour** seenRoom = reinterpret_cast<CFBehaviour**>(1);
};

TEST_F(WorldMode, OperationsWithABodyHere)
{
    ProbeWorld w;
    // GetViewportCameraOnly forwards the same index to the overridable GetViewportCamera with a
    // null room pointer.
    w.GetViewportCameraOnly(2);
    EXPECT_EQ(w.seenIndex, 2);
    EXPECT_EQ(w.seenRoom, nullptr);
    CFBehaviour roomBehaviour(nullptr, BK_ROOM);
    CFBehaviour* room = &roomBehaviour;
    // The third argument becomes currentRoom.
    w.OnCameraChangedRoom(nullptr, nullptr, room);
    EXPECT_EQ(w.currentRoom, room);
    EXPECT_EQ(w.QueryHook(1, 2), 0);
    EXPECT_EQ(w.NodeCreationHook(1, 2, nullptr, 3, 4), nullptr);
    w.defaultRegionSize = 5;
    // defaultRegionSize is scaled by 1000: 5 gives 5000, and GetRegionUsed reports the same 5000.
    EXPECT_EQ(w.GetDefaultRegionSize(), 5000);
    EXPECT_EQ(w.GetRegionUsed(), 5000);
    // No world region has been begun, so closing returns 0.
    EXPECT_EQ(w.CloseWorldRegion(), 0);
    EXPECT_TRUE(w.CanStartVisibility());
    AllocDesc desc = {};
    w.GetEntityClassAllocDesc(&desc);
    EXPECT_STREQ(desc.category, "Entity Class");
    w.ambientColour[1] = 9;
    uint8_t rgb[3] = {1, 1, 1};
    // The ambient colour is copied into the caller's three bytes, so the second one becomes 9.
    w.GetAmbientColour(nullptr, rgb);
    EXPECT_EQ(rgb[1], 9);
    // Nothing has been loaded, so lookups by name return null.
    EXPECT_EQ(w.FindSectorByName("World"), nullptr);
    EXPECT_EQ(w.FindNodeByName("a", 0), nullptr);
}

// IsLegacyAudio follows the start-up setting at each call; the saved value is put back for other
// tests.
TEST(SoundPath, LegacyAudioFollowsTheStartUpSettingAndNoPlayerExists)
{
    KernelStartupSettings* settings = GetKernelStartupSettings();
    const int32_t saved = settings->legacyAudio;
    settings->legacyAudio = 1;
    EXPECT_TRUE(IsLegacyAudio());
    settings->legacyAudio = 0;
    EXPECT_FALSE(IsLegacyAudio());
    settings->legacyAudio = saved;
    EXPECT_EQ(GetSoundEventPlayer(), nullptr);
}

// A minimal mode with only a name, used to start a mode that is not a world.
class TestMode : public CFMode
{
  public:
    TestMode() : CFMode("TestMode") {}
};

class StartWorld : public WorldMode
{
  protected:
    void SetUp() override
    {
        WorldMode::SetUp();
        // The factory table has to exist before the world mode classes and TestMode are registered
        // in it.
        CreateModeFactoryTable(8);
        RegisterWorldModeClasses();
        RegisterModeFactory("TestMode", alignof(TestMode), true, 0, sizeof(TestMode),
                            FactoryCreateOf<TestMode>, FactoryPlacementOf<TestMode>);
    }
    void TearDown() override
    {
        DestroyFactoryTables();
        WorldMode::TearDown();
    }
    // Starting a world only queues actions; the stack changes when ProcessActions runs them.
    ModeStack stack{8, 8, 0};
};

TEST_F(StartWorld, CreatesQueuesAndNamesTheWorld)
{
    // One push is queued, and the name and folder are set at once, before the push runs; kind 8
    // sets WORLD_KEEP_PACKAGES.
    CFMode_World* w = StartWorldMode(&stack, nullptr, 0, "Levels/Town", nullptr, 8);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(stack.QueuedActions(), 1);
    EXPECT_STREQ(w->worldName, "town");
    EXPECT_STREQ(w->worldFolder, "levels\\");
    EXPECT_TRUE(w->worldFlags & WORLD_KEEP_PACKAGES);
    stack.ProcessActions();
    EXPECT_EQ(stack.ModeAt(0), w);

    // An unknown class falls back to the world mode; kind 7 clears the keep-packages flag.
    CFMode_World* second = StartWorldMode(&stack, nullptr, qkNameHash("NoSuchMode"), "b", "dir", 7);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->worldFlags & WORLD_KEEP_PACKAGES);
    EXPECT_STREQ(second->worldFolder, "dir\\");

    // Through a factory record.
    const ClassFactoryEntry* record = FindModeFactory(qkNameHash("CFMode_World"));
    ASSERT_NE(record, nullptr);
    // A factory record can be given in place of a class hash.
    EXPECT_NE(StartWorldMode(&stack, record, 0, "c", "", 0), nullptr);
    EXPECT_EQ(stack.QueuedActions(), 2);
    // All three worlds are now on the stack.
    stack.ProcessActions(); // pushed modes leave with the stack
    EXPECT_EQ(stack.Count(), 3);
}

TEST_F(StartWorld, RefusedStartsLeaveNothingQueuedOrRemoveTheMode)
{
    // A null world name is refused before anything is created or queued.
    EXPECT_EQ(StartWorldMode(&stack, nullptr, 0, nullptr, "data", 0), nullptr);
    EXPECT_EQ(stack.QueuedActions(), 0);
    EXPECT_EQ(stack.Count(), 0);

    // A mode that does not render is taken off again.
    EXPECT_EQ(StartWorldMode(&stack, nullptr, qkNameHash("TestMode"), "t", "", 0), nullptr);
    EXPECT_EQ(stack.QueuedActions(), 2); // its push, then its removal
    stack.ProcessActions();
    EXPECT_EQ(stack.Count(), 0);
}

} // namespace
