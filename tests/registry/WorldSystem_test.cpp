// World-system set-up and shut-down, factory tables, the active-world stack and the small helpers.
#include <gtest/gtest.h>

#include <string>

#include "app/CFMode.h"
#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ActionRegistry.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystem.h"
#include "registry/WorldSystemHooks.h"

namespace
{

// The hooks installed in SetUp record their calls here; SetUp clears it so each test sees only its
// own calls.
std::vector<std::string> sCalls;

void Note(const std::string& s)
{
    sCalls.push_back(s);
}

// Joins the five pool arguments with commas, in the order the hook receives them.
std::string Args(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d) +
           "," + std::to_string(e);
}

class WorldSystemTest : public ::testing::Test
{
  protected:
    // Hooks are installed before the ConfigStore exists; each test calls InitWorldSystem itself,
    // after setting any configuration.
    void SetUp() override
    {
        sCalls.clear();
        ResetWorldSystemHooks();
        WorldSystemHooks h = {};
        h.collisionPoolsInit = [](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
        { Note("collision " + Args(a, b, c, d, e)); };
        h.worldNodePoolInit = [](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
        { Note("nodes " + Args(a, b, c, d, e)); };
        h.worldNodePoolShutdown = [] { Note("nodes off"); };
        h.setupDefaultRenderState = [] { Note("render state"); };
        h.releaseWorldLock = [] { Note("lock"); };
        h.fillBehaviourKindHashes = [] { Note("kind hashes"); };
        h.releaseStereoscopy = [] { Note("stereoscopy"); };
        h.runActionListImmediately = [](void* list)
        { Note("run " + std::to_string(*static_cast<int*>(list))); };
        InstallWorldSystemHooks(h);
        ConfigStore::Create();
    }
    // ShutdownWorldSystem runs before the ConfigStore is destroyed, also in tests that already
    // shut down themselves.
    void TearDown() override
    {
        ShutdownWorldSystem();
        ConfigStore::Destroy();
        ResetWorldSystemHooks();
    }
};

class RenderingMode : public CFMode
{
  public:
    // Only a mode created with renders set carries MODE_FLAG_WORLD.
    explicit RenderingMode(bool renders) : CFMode("test")
    {
        if (renders)
            flags |= MODE_FLAG_WORLD;
    }
};

} // namespace

TEST_F(WorldSystemTest, SetUpInOrderWithDefaults)
{
    InitWorldSystem();
    // With an empty configuration both pools get 100,128,0,1,0, and the hooks run collision,
    // nodes, kind hashes and render state in that order.
    const std::vector<std::string> expected = {"collision 100,128,0,1,0", "nodes 100,128,0,1,0",
                                               "kind hashes", "render state"};
    EXPECT_EQ(sCalls, expected);
    // Tables 0, 1 and 2 default to 8, 256 and 32 entries; index 1 is the behaviour table, as its
    // capacity of 256 shows.
    EXPECT_EQ(GetFactoryTableCapacity(0), 8u);
    EXPECT_EQ(GetFactoryTableCapacity(1), 256u);
    EXPECT_EQ(GetFactoryTableCapacity(2), 32u);
    ASSERT_NE(GetBehaviourFactoryTable(), nullptr);
    EXPECT_EQ(GetBehaviourFactoryTable()->capacity, 256u);
    EXPECT_EQ(GetBehaviourFactoryTable()->count, 0u);
    EXPECT_NE(GetConditionMap(), nullptr);
    EXPECT_NE(GetActionMap(), nullptr);
    EXPECT_NE(GetFactoryCallbackMap(), nullptr);
    EXPECT_EQ(qkGetResourceLoadHandler(kReflectionDataType), LoadReflectionData);

    // The framework registers into the tables.
    ASSERT_NE(RegisterFactory(GetSectorFactoryTable(), "CFSector", 4, true, 0, 64, nullptr, nullptr),
              nullptr);
    EXPECT_NE(FindFactory(GetSectorFactoryTable(), qkNameHash("CFSector")), nullptr);

    sCalls.clear();
    ShutdownWorldSystem();
    // Shut-down releases the lock before the node pool goes off, and runs none of the set-up
    // hooks.
    const std::vector<std::string> down = {"lock", "nodes off"};
    EXPECT_EQ(sCalls, down);
    EXPECT_EQ(GetSectorFactoryTable(), nullptr);
    EXPECT_EQ(GetConditionMap(), nullptr);
    EXPECT_EQ(GetActionMap(), nullptr);
    EXPECT_EQ(GetFactoryCallbackMap(), nullptr);
    EXPECT_EQ(TypeHashCapacity(), 0u);
    // Shut-down also removes the reflection-data load handler and empties the type registry.
    EXPECT_NE(qkGetResourceLoadHandler(kReflectionDataType), LoadReflectionData);
}

TEST_F(WorldSystemTest, ConfigurationByLongOrShortName)
{
    struct Case
    {
        const char* key;
        const char* value;
        int table;
        uint32_t capacity;
    } cases[] = {{"befa", "64", 1, 64},
                 {"behaviourfactories", "12", 1, 12},
                 {"sefa", "3", 0, 3},
                 {"designernodefactories", "5", 2, 5}};
    // Each key is tried alone after a clear, with one init and shut-down per case.
    for (const Case& c : cases)
    {
        ConfigStore::Clear();
        ConfigStore::Set(c.key, c.value, true);
        InitWorldSystem();
        EXPECT_EQ(GetFactoryTableCapacity(c.table), c.capacity) << c.key;
        ShutdownWorldSystem();
    }
    // The long name wins over the short one; the pools read their own names.
    ConfigStore::Clear();
    ConfigStore::Set("befa", "64", true);
    ConfigStore::Set("behaviourfactories", "70", true);
    // The collision pool's second argument becomes 16, and the node pool takes 1 and 0 in its
    // third and fourth places instead of the defaults 0 and 1.
    ConfigStore::Set("collNodeNumEntries", "16", true);
    ConfigStore::Set("worldNodePreallocPageContents", "1", true);
    ConfigStore::Set("nodePageDelete", "0", true);
    sCalls.clear();
    InitWorldSystem();
    EXPECT_EQ(GetFactoryTableCapacity(1), 70u);
    EXPECT_EQ(sCalls[0], "collision 100,16,0,1,0");
    EXPECT_EQ(sCalls[1], "nodes 100,128,1,0,0");
}

TEST_F(WorldSystemTest, StereoscopyIsReleasedOnlyWhenSupported)
{
    // With s3d set, stereoscopy is released first at shut-down.
    ConfigStore::Set("s3d", "1", true);
    InitWorldSystem();
    sCalls.clear();
    ShutdownWorldSystem();
    ASSERT_FALSE(sCalls.empty());
    EXPECT_EQ(sCalls[0], "stereoscopy");
}

TEST_F(WorldSystemTest, TableTooLargeForItsByteSizeStaysNull)
{
    // 0x80000000 entries need too many bytes, so creation returns null, yet the requested capacity
    // is still recorded for table 1.
    EXPECT_EQ(CreateBehaviourFactoryTable(0x80000000u), nullptr);
    EXPECT_EQ(GetBehaviourFactoryTable(), nullptr);
    EXPECT_EQ(GetFactoryTableCapacity(1), 0x80000000u);
    // Registering into the null table returns null.
    EXPECT_EQ(RegisterFactory(GetBehaviourFactoryTable(), "CFBehaviourProp", 4, true, 0, 8, nullptr, nullptr),
              nullptr);
    // A small request after the failure succeeds.
    ClassFactoryTable* t = CreateBehaviourFactoryTable(4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->capacity, 4u);
}

TEST_F(WorldSystemTest, ActiveWorldStackPairsPushesAndPops)
{
    RenderingMode world(true), menu(false);
    ASSERT_EQ(GetActiveWorldDepth(), 0u);
    // PushActiveWorld returns the world that was active before the push.
    EXPECT_EQ(PushActiveWorld(&world), nullptr);
    EXPECT_EQ(GetActiveWorld(), &world);
    EXPECT_EQ(PushActiveWorld(nullptr), &world);
    EXPECT_EQ(GetActiveWorld(), nullptr);
    PopActiveWorld();
    EXPECT_EQ(GetActiveWorld(), &world);
    EXPECT_EQ(PushActiveWorld(&menu), &world); // a mode that does not render is no world
    EXPECT_EQ(GetActiveWorld(), nullptr);
    PopActiveWorld();
    EXPECT_EQ(GetActiveWorld(), &world);
    PopActiveWorld();
    EXPECT_EQ(GetActiveWorld(), nullptr);
    EXPECT_EQ(GetActiveWorldDepth(), 0u);
    PopActiveWorld(); // at depth 0: nothing
    EXPECT_EQ(GetActiveWorldDepth(), 0u);
}

TEST_F(WorldSystemTest, PushesBeyondSixteenAreCountedButNotSaved)
{
    RenderingMode a(true), b(true);
    PushActiveWorld(&a);
    // Sixteen pushes fill the saved stack exactly.
    for (uint32_t i = 1; i < kActiveWorldStackSize; ++i)
        PushActiveWorld(&a);
    EXPECT_EQ(GetActiveWorldDepth(), 16u);
    PushActiveWorld(&b); // the 17th: a is not saved
    EXPECT_EQ(GetActiveWorldDepth(), 17u);
    EXPECT_EQ(GetActiveWorld(), &b);
    PopActiveWorld(); // restores nothing
    EXPECT_EQ(GetActiveWorld(), &b);
    EXPECT_EQ(GetActiveWorldDepth(), 16u);
    // Fifteen pops bring the depth to 1 with a still active, and the last pop restores the null
    // saved under the first push.
    for (uint32_t i = 1; i < kActiveWorldStackSize; ++i)
        PopActiveWorld();
    EXPECT_EQ(GetActiveWorld(), &a);
    PopActiveWorld();
    EXPECT_EQ(GetActiveWorld(), nullptr);
    EXPECT_EQ(GetActiveWorldDepth(), 0u);
}

TEST_F(WorldSystemTest, ResourcePackageBySelectorScope)
{
    // With 10 and 20 as the two packages, scopes 0 to 6 select -1, 20, 10, 20, -1, 0, 0; a
    // negative scope gives 0.
    const int32_t expected[] = {-1, 20, 10, 20, -1, 0, 0};
    for (int32_t scope = 0; scope < 7; ++scope)
        EXPECT_EQ(SelectResourcePackage(scope, 10, 20), expected[scope]) << scope;
    EXPECT_EQ(SelectResourcePackage(-1, 10, 20), 0);
}

TEST_F(WorldSystemTest, RenderCallbackRunsTheListNow)
{
    int list = 7;
    // The first argument is not used; only the list pointer decides the call.
    RunActionListAsRenderCallback(reinterpret_cast<void*>(0xDEAD), &list);
    // A null list runs nothing, so only one call is recorded.
    RunActionListAsRenderCallback(nullptr, nullptr);
    ASSERT_EQ(sCalls.size(), 1u);
    EXPECT_EQ(sCalls[0], "run 7");
}
