// World load states: waiting for the file and the reference package, reading, stage initialisation,
// starting, failure bits, and the balanced name tree built from the sectors' nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigStore.h"
#include "app/ModeStack.h"
#include "DirtyCameraContext.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "kernel/qkNameHash.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "kernel/services/qkTaskPool.h"
#include "registry/WorldSystem.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeQueries.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"

namespace
{

// Runs a CFMode_World through its load states and checks clearing, activation and the per-frame
// script pass. The states run from waiting (0) through reading (1), stage initialisation (5) and
// starting (3) to running (4), or to stopped (2) on failure. The fixture gives each test fresh
// node pools and a world, with a load budget of 0 and a loaded reference package of seven records.
// Provide points the world at a file resource over test-owned bytes built by WorldFileBuilder. Run
// calls RunLoadStates until the world is running or stopped, or a bound is hit, recording each
// state change. Derived worlds override stage notifications or context creation to observe what
// activation and clearing do.
class WorldLoading : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ConfigStore::Create();
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        world = std::make_unique<CFMode_World>();
        snprintf(world->worldName, sizeof world->worldName, "loadworld");
        // Tests that slice the work set their own small budget after SetUp.
        world->loadBudgetMs = 0.0f;
        reference.state = PKG_STATE_LOADED;
        reference.recordCount = 7;
    }
    void TearDown() override
    {
        // The world is released next, so if it still points at the fixture's file that pointer is
        // cleared first.
        if (world && world->worldFileResource == &file)
            world->worldFileResource = nullptr; // the test's own resource
        world.reset();
        file.m_data = nullptr; // the bytes belong to the test
        file.m_size = 0;
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        ConfigStore::Destroy();
    }
    // The world's file resource holds these bytes; the reference package is `reference`.
    void Provide(const std::vector<uint8_t>& bytes)
    {
        data = bytes;
        file.m_data = data.data();
        file.m_size = uint32_t(data.size());
        world->worldFileResource = &file;
        world->referencePackage = &reference;
    }
    // Updates until the state is 4 or 2 (or a bound is reached); answers the states seen in order.
    std::vector<int32_t> Run(int bound = 200)
    {
        // The starting state is recorded first, so a world that is already stopped answers only
        // that state.
        std::vector<int32_t> seen{world->loadState};
        // A state is recorded only when it changes, so calls that leave the state alone add
        // nothing.
        for (int i = 0; i < bound && world->loadState != 4 && world->loadState != 2; ++i)
        {
            world->RunLoadStates();
            if (seen.back() != world->loadState)
                seen.push_back(world->loadState);
        }
        return seen;
    }
    static WorldFileBuilder SmallWorld()
    {
        WorldFileBuilder b;
        // Two sectors: the first holds nodes a and b, and the second, named other, holds c.
        b.Header().Settings({}).SectorHead({}).Int(2).Int(2).DummyNode("a", 0).DummyNode("b", 0);
        WorldSectorDesc other;
        other.name = "other";
        b.SectorHead(other).Int(1).Int(1).DummyNode("c", 0).End();
        return b;
    }

    std::unique_ptr<CFMode_World> world;
    CFDataResource file;
    PackageEntry reference;
    std::vector<uint8_t> data;
};

TEST_F(WorldLoading, BuilderWorldsReachRunningInBothForms)
{
    for (bool text : {false, true})
    {
        SCOPED_TRACE(text);
        // TearDown followed by SetUp gives each form a fresh world and fresh pools.
        TearDown();
        SetUp();
        Provide(SmallWorld().Form(text));
        // Waiting, reading, stage initialisation, starting, running.
        EXPECT_EQ(Run(), (std::vector<int32_t>{0, 1, 5, 3, 4}));
        EXPECT_EQ(world->sectorCount, 2);
        // The division rounds down: 28 / 3 gives 9.
        EXPECT_EQ(world->entityClasses.Capacity(), 9u); // (4 x 7) / 3
        EXPECT_EQ(world->currentStage, 10);
        EXPECT_NE(world->FindNodeByName("c", 0), nullptr);
        EXPECT_NE(world->FindNodeByName("a", 0), nullptr);
        EXPECT_EQ(world->FindNodeByName("d", 0), nullptr);
        EXPECT_EQ(world->environmentSector, world->mainSector); // prepared once loaded
        EXPECT_NE(world->mainSector, nullptr);
        EXPECT_FALSE(world->worldFlags & (WORLD_KEEP_PACKAGES | WORLD_ADVERT_TARGET));
    }
}

// Starting the stages restarts every behaviour in stage 0, in every sector, children too.
TEST_F(WorldLoading, InitialisingTheStagesRestartsEveryNodesBehaviours)
{
    class RestartProbe : public CFBehaviour
    {
      public:
        explicit RestartProbe(std::vector<std::string>* logIn, const char* nameIn)
            : CFBehaviour(nullptr, BK_USER), log(logIn), name(nameIn)
        {
        }
        void RestartStage(int32_t stage) override { log->push_back(name + std::to_string(stage)); }
        std::vector<std::string>* log;
        std::string name;
    };
    Provide(SmallWorld().Form(false));
    ASSERT_EQ(Run().back(), 4);
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RestartProbe>> probes;
    for (const char* name : {"a", "b", "c"})
    {
        CFWorldNode* n = world->FindNodeByName(name, 0);
        ASSERT_NE(n, nullptr) << name;
        probes.push_back(std::make_unique<RestartProbe>(&log, name));
        probes.back()->node = n;
        ASSERT_TRUE(n->Behaviours().AddBehaviour(probes.back().get()));
    }
    // Setting state 5 by hand reruns only the stage initialisation, which should leave the world
    // starting.
    world->loadState = 5;
    world->RunLoadStates();
    EXPECT_EQ(world->loadState, 3);
    // Sorted because the order across sectors is not part of the check.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0", "c0"}));
    // The probes are destroyed when the test body ends, but the nodes live on until TearDown, so
    // each probe is first removed from its node.
    for (const auto& p : probes)
        p->node->Behaviours().RemoveBehaviour(p.get());
}

TEST_F(WorldLoading, FailuresStopInStateTwoWithTheirBits)
{
    struct Case
    {
        const char* what;
        int provide; // 0 nothing, 1 a good file, 2 a damaged file, 3 a newer version
        uint32_t referenceFlags;
        uint16_t bit;
    };
    const Case cases[] = {
        {"reference package failed", 1, PKG_FAILED, 0x400},
        {"reference package missing", 1, PKG_NOT_FOUND, 0x400},
        {"world file cannot arrive", 0, 0, 0x20},
        {"damaged file", 2, 0, 0},
        {"newer version", 3, 0, TOKEN_VERSION_NEWER},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // A reference with failure flags is also marked loading, so the failure is seen while the
        // file is still arriving.
        reference.flags = c.referenceFlags;
        if (c.referenceFlags)
            reference.state = PKG_STATE_LOADING; // fails while the file still loads
        std::vector<uint8_t> bytes = SmallWorld().Binary();
        if (c.provide == 2)
            bytes = WorldFileBuilder::Truncated(bytes, bytes.size() / 2);
        if (c.provide == 3)
        {
            WorldFileBuilder newer;
            // A header with version 222, which the reader is expected to flag as newer.
            newer.Header(222).End();
            bytes = newer.Binary();
        }
        Provide(bytes);
        // The resource stays attached but holds no bytes, so the file never arrives.
        if (c.provide == 0)
        {
            file.m_data = nullptr;
            file.m_size = 0;
        }
        const std::vector<int32_t> seen = Run();
        EXPECT_EQ(world->loadState, 2);
        // At most one state lies between waiting and stopped.
        EXPECT_LE(seen.size(), 3u);
        // The damaged-file case carries no bit, so only its stopped state is checked.
        if (c.bit)
        {
            EXPECT_TRUE(world->worldStream.flags & c.bit);
        }
        if (c.referenceFlags)
        {
            EXPECT_EQ(seen, (std::vector<int32_t>{0, 2})); // the first frame that sees it
        }
        // Stopped worlds stay stopped.
        world->RunLoadStates();
        EXPECT_EQ(world->loadState, 2);
    }
}

TEST_F(WorldLoading, NothingHappensWithoutBothRequests)
{
    // With no file and no reference package the world stays waiting.
    world->RunLoadStates();
    EXPECT_EQ(world->loadState, 0);
    world->worldFileResource = &file;
    // A file alone is not enough, because the reference package is still unset.
    world->RunLoadStates();
    EXPECT_EQ(world->loadState, 0);
}

TEST_F(WorldLoading, CodeCreatedWorldRunsFromItsFirstUpdate)
{
    // Sectors made in code skip reading and stage initialisation and begin in state 3.
    world->CreateCodeSectors(2);
    EXPECT_EQ(world->loadState, 3);
    world->RunLoadStates();
    EXPECT_EQ(world->loadState, 4);
}

TEST_F(WorldLoading, NodeTreeIsBalancedByNameHash)
{
    world->CreateCodeSectors(1);
    std::vector<CFWorldNode*> nodes;
    // Hashes 1 to 7 are added in mixed order. A balanced tree puts the middle value 4 at the root,
    // 2 and 6 below it, and the odd values as leaves.
    for (uint32_t h : {5u, 1u, 7u, 3u, 2u, 6u, 4u})
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        ASSERT_NE(n, nullptr);
        n->NameHash() = h;
        // Linked under the main sector, whose nodes BuildNodeTree gathers.
        n->LinkAsSibling(world->mainSector, nullptr);
        nodes.push_back(n);
    }
    world->BuildNodeTree();
    CFWorldNode* root = world->nodeTreeRoot;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->NameHash(), 4u);
    // Tree links are stored per slot in the node's page arrays and turned back into nodes with
    // FromLink.
    auto lower = [](CFWorldNode* n) { return CFWorldNode::FromLink(n->data->treeLower[n->slot]); };
    auto higher = [](CFWorldNode* n) { return CFWorldNode::FromLink(n->data->treeHigher[n->slot]); };
    ASSERT_NE(lower(root), nullptr);
    ASSERT_NE(higher(root), nullptr);
    EXPECT_EQ(lower(root)->NameHash(), 2u);
    EXPECT_EQ(higher(root)->NameHash(), 6u);
    EXPECT_EQ(lower(lower(root))->NameHash(), 1u);
    EXPECT_EQ(higher(lower(root))->NameHash(), 3u);
    EXPECT_EQ(lower(higher(root))->NameHash(), 5u);
    EXPECT_EQ(higher(higher(root))->NameHash(), 7u);
    for (uint32_t h = 1; h <= 7; ++h)
        EXPECT_NE(FindInNameTree(root, h), nullptr) << h;
}

TEST_F(WorldLoading, SlicedStagesResumeWhereTheyStopped)
{
    Provide(SmallWorld().Text());
    // A budget of 1e-9 ms lets each call do very little, so the load spans many calls and Run is
    // given a bound of 2000.
    world->loadBudgetMs = 1e-9f;
    EXPECT_EQ(Run(2000).back(), 4);
    // The sliced load ends in the same place as the unsliced one.
    EXPECT_EQ(world->currentStage, 10);
    EXPECT_EQ(world->sectorCount, 2);
}

} // namespace

namespace
{

// Records the world's per-stage notifications and the active world at each.
class StageWorld : public CFMode_World
{
  public:
    // Called for each stage notification; records the stage and which world was active at that
    // moment.
    void OnStage(int32_t stage) override
    {
        stages.push_back(stage);
        activeAtStage.push_back(GetActiveWorld());
    }
    std::vector<int32_t> stages;
    std::vector<CFMode*> activeAtStage;
};

TEST_F(WorldLoading, ClearingRunsTheUnloadStagesAndForgetsTheViewports)
{
    auto* w = new StageWorld();
    snprintf(w->worldName, sizeof w->worldName, "loadworld");
    world.reset(w);
    Provide(SmallWorld().Binary());
    ASSERT_EQ(Run().back(), 4);
    auto* marker = reinterpret_cast<CFBehaviour*>(&reference); // any non-null address; never followed
    // Two viewports and the current room get non-null values so that clearing can be seen to reset
    // them.
    world->viewports[1].camera = marker;
    world->viewports[3].room = marker;
    world->currentRoom = marker;
    w->stages.clear();
    w->activeAtStage.clear();
    // Clearing makes this world active for its notifications and must restore whatever was active
    // before.
    CFMode* before = GetActiveWorld();
    world->ClearContent();
    // The unload stages run in the order -2, -1, then 0.
    EXPECT_EQ(w->stages, (std::vector<int32_t>{-2, -1, 0}));
    for (CFMode* active : w->activeAtStage)
        EXPECT_EQ(active, world.get());
    EXPECT_EQ(GetActiveWorld(), before);
    for (const WorldViewport& v : world->viewports)
    {
        EXPECT_EQ(v.camera, nullptr);
        EXPECT_EQ(v.room, nullptr);
    }
    EXPECT_EQ(world->currentRoom, nullptr);
    EXPECT_EQ(world->sectorCount, 0);
    EXPECT_EQ(world->nodeTreeRoot, nullptr);
}

TEST_F(WorldLoading, ClearingTheContentStopsAReadInProgress)
{
    WorldFileBuilder b;
    b.Header().Settings({});
    // Six empty sectors give the read enough chunks for it to be stopped part way.
    for (int i = 0; i < 6; ++i)
    {
        WorldSectorDesc d;
        d.name = "s" + std::to_string(i);
        b.SectorHead(d).NoNodes();
    }
    b.End();
    Provide(b.Binary());
    world->loadBudgetMs = 1e-9f; // one chunk per call
    // The loop stops once two sectors are read or after four calls, leaving the read unfinished.
    for (int i = 0; i < 4 && world->sectorCount < 2; ++i)
        world->RunLoadStates();
    ASSERT_EQ(world->loadState, 1);
    world->ClearContent();
    // Clearing during a read stops the world and cancels the stream rather than leaving the read
    // to go on.
    EXPECT_EQ(world->loadState, 2);
    EXPECT_TRUE(world->worldStream.flags & TOKEN_CANCELLED);
    EXPECT_EQ(world->sectorCount, 0);
    // Twenty more updates show that the cancelled read stays stopped.
    for (int i = 0; i < 20; ++i)
        world->RunLoadStates();
    EXPECT_EQ(world->sectorCount, 0); // the read does not resume
    EXPECT_EQ(world->loadState, 2);
}

// A world whose mode makes a camera context (its active camera marked dirty, posed at 5, 6, 7) and a
// display context, and counts its static-visibility passes.
class ContextWorld : public CFMode_World
{
  public:
    CFCameraContext* CreateCameraContext() override { return NewDirtyCameraContext(); }
    CFDisplayContext* CreateDisplayContext() override
    {
        return withDisplay ? new CFDisplayContext() : nullptr;
    }
    // Only counts calls, so a run of the visibility task can be checked.
    void ComputeStaticVisibility(int32_t, CFCamera*) override { ++visibilityPasses; }
    bool withDisplay = true;
    int visibilityPasses = 0;
};

TEST_F(WorldLoading, ActivationMakesContextsPlanesAndTheVisibilityTask)
{
    struct Case
    {
        uint32_t headerDisplay;
        uint32_t worldFlags;
        bool withDisplay;
        uint32_t displayFlags; // 0: no display context expected
        bool rendered;
    };
    // headerDisplay values 0 and 1 give display flags 0x8 and 0xA. WORLD_NOT_RENDERED gives no
    // contexts and no planes, but the visibility task is still made.
    const Case cases[] = {
        {0, 0, true, 0x8, true},
        {1, 0, true, 0xA, true},
        {0, 0, false, 0, true}, // a missing context is tolerated
        {0, WORLD_NOT_RENDERED, true, 0, false},
    };
    // Activation takes its task from the pool with id 2. The free count is noted so that both the
    // take and the return can be checked.
    ASSERT_TRUE(qkInitTaskSystem(8, 2, 4));
    ASSERT_TRUE(qkCreateTaskPool(2, 1, "visibility"));
    const uint32_t freeTasks = qkCountFreeTasks();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.headerDisplay << "/" << c.worldFlags << "/" << c.withDisplay);
        auto* w = new ContextWorld();
        w->withDisplay = c.withDisplay;
        w->headerDisplayValue = c.headerDisplay;
        w->worldFlags |= c.worldFlags;
        snprintf(w->worldName, sizeof w->worldName, "ctxworld");
        world.reset(w);
        world->Activate(0);
        EXPECT_EQ(world->displayContext != nullptr, c.displayFlags != 0);
        if (world->displayContext)
            EXPECT_EQ(world->displayContext->flags, c.displayFlags);
        EXPECT_EQ(world->cameraContext != nullptr, c.rendered);
        EXPECT_EQ(world->cullingPlaneCapacity, c.rendered ? 300 : 0);
        if (c.rendered)
        {
            EXPECT_EQ(world->lastCameraPosition.x, 5.0f); // recomputed before it was copied
            EXPECT_EQ(world->lastCameraPosition.z, 7.0f);
        }
        auto* task = static_cast<Task*>(world->staticVisibilityTask);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->flags, QK_TASK_IN_USE);
        // Runs the task's function by hand with its context, which should reach
        // ComputeStaticVisibility exactly once.
        task->function(&task->context);
        EXPECT_EQ(w->visibilityPasses, 1);
        world->Activate(0); // a second activation keeps its task and planes
        EXPECT_EQ(world->staticVisibilityTask, task);
        // Only one task is held across both activations.
        EXPECT_EQ(qkCountFreeTasks(), freeTasks - 1);
        world.reset();
        EXPECT_EQ(qkCountFreeTasks(), freeTasks); // given back with the world
    }
    // Without a visibility pool the world runs without the task.
    qkDestroyTaskPool(2);
    // A plain world activated after the pool is gone gets no task.
    world = std::make_unique<CFMode_World>();
    world->Activate(0);
    EXPECT_EQ(world->staticVisibilityTask, nullptr);
    world.reset();
    qkShutdownTaskSystem();
}

TEST_F(WorldLoading, SecondActivationMakesNoSecondFileResource)
{
    // Asks for eight render callbacks; activation sizes its callback storage from this setting.
    ConfigStore::SetInt("rendercallbacks", 8, true);
    world->Activate(0);
    EXPECT_EQ(world->renderCallbackCount, 8);
    EXPECT_NE(world->renderCallbacks, nullptr);
    // The first activation made a file resource, and the second must reuse it.
    void* first = world->worldFileResource;
    ASSERT_NE(first, nullptr);
    world->Activate(0);
    EXPECT_EQ(world->worldFileResource, first); // released with the world
}

// The script pass runs once per frame of a running world, in step with the frame clock.
struct ScriptPassCall
{
    CFMode_World* world;
    float seconds;
};
// Filled by the pass installed below and cleared before each case.
std::vector<ScriptPassCall> sScriptPassCalls;

TEST_F(WorldLoading, ScriptPassRunsOnlyInARunningUpdatedWorld)
{
    struct Case
    {
        int32_t state;
        uint32_t flags;
        int calls;
        int32_t stateAfter;
    };
    const Case cases[] = {
        {4, 0, 1, 4},
        {3, 0, 1, 4}, // starting becomes running in the same frame
        {4, WORLD_SECTORS_FROZEN, 0, 4},
        {4, WORLD_NOT_UPDATED, 0, 4},
        {2, 0, 0, 2}, // stopped
    };
    // The world's owner supplies the frame clock, and its first value, 0.25, is what the pass
    // should receive as seconds.
    ModeStack stack(4, 4, 0);
    stack.SetFrameClock(0.25f, 15.0f);
    world->owner = &stack;
    // Records every call so that the count and the arguments can be checked.
    SetWorldScriptPass([](CFMode_World* w, float seconds) { sScriptPassCalls.push_back({w, seconds}); });
    for (const Case& c : cases)
    {
        sScriptPassCalls.clear();
        world->loadState = c.state;
        world->worldFlags = c.flags;
        world->RunLoadStates();
        ASSERT_EQ(int(sScriptPassCalls.size()), c.calls) << c.state << " " << c.flags;
        EXPECT_EQ(world->loadState, c.stateAfter) << c.state;
        if (c.calls)
        {
            EXPECT_EQ(sScriptPassCalls[0].world, world.get());
            EXPECT_FLOAT_EQ(sScriptPassCalls[0].seconds, 0.25f);
            // After the pass the world's phase is back to none.
            EXPECT_EQ(world->currentPhase, kWorldPhaseNone);
        }
    }
    // Without an installed pass a running world's frame does nothing more.
    SetWorldScriptPass(nullptr);
    sScriptPassCalls.clear();
    world->loadState = 4;
    world->worldFlags = 0;
    world->RunLoadStates();
    EXPECT_TRUE(sScriptPassCalls.empty());
    // The stack is a local, so the world's owner pointer is cleared before the stack goes.
    world->owner = nullptr;
}

} // namespace
