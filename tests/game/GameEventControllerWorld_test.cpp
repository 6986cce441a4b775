// Triggering a node of a small world read from a built file: the node's action list runs from its start
// on the next update of the node, once per trigger, and a missing node is passed over.
#include <gtest/gtest.h>

#include "SavedStockWorld.h"

#include <cstring>

#include <cstdio>
#include <vector>

#include "app/ConfigStore.h"
#include "behaviours/ActionList.h"
#include "behaviours/CFBehaviourSpriteBatches.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "world/BehaviourTypeTable.h"
#include "game/flow/GameEventController.h"
#include "game/core/GameEventIds.h"
#include "game/core/GameStageMode.h"
#include "game/play/ButtonState.h"
#include "game/play/GameEventQueue.h"
#include "game/play/GameInput.h"
#include "game/play/GamePadSet.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/WorldSystem.h"
#include "registry/stock/StockWorld.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/WorldFile.h"
#include "world/WorldNodePools.h"

namespace
{
// The group the test's action table is registered under; the action record in the world file names
// the same group, so the two must match for the record to find RunTriggerCount.
constexpr uint32_t kTriggerGroup = 0x7A16E001u;
// Passed both to the CFAction base and as the action record's last field in SetUp, so the record
// and the entry it builds share one layout value.
constexpr uint32_t kTriggerLayout = 0x7A16E0DEu;

// Sum of the step of every TriggerCountAction run; SetUp zeroes it, and since the file writes a
// step of 1, it counts runs.
int32_t gTriggerRuns = 0;

class TriggerCountAction : public CFAction
{
  public:
    TriggerCountAction() : CFAction(kTriggerLayout) {}
    // Reads the single int written after the action record in SetUp (the trailing Int(1)), so step
    // is 1.
    void ReadParams(TokenStream* stream) override { step = stream->ReadInt(); }
    int32_t step = 0;
};

int RunTriggerCount(CFActionListEntry* e)
{
    // The cast holds because the entries reaching this function are built by CreateTriggerCount as
    // TriggerCountAction; the tests expect the one-entry list to be finished after a single update
    // with this return of 0.
    gTriggerRuns += static_cast<TriggerCountAction*>(e)->step;
    return 0;
}

CFActionListEntry* CreateTriggerCount(const AllocDesc* desc)
{
    return CreateActionEntry<TriggerCountAction>(desc);
}

class TriggerWorld : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The type table as a fresh process has it (names not yet hashed), whatever an earlier test filled.
        std::memcpy(savedTypes, BehaviourTypeTable, sizeof savedTypes);
        // Zeroing both hashes puts every row back to its unhashed state; TearDown copies
        // savedTypes back so later tests see the table they had.
        for (BehaviourTypeRow& row : BehaviourTypeTable)
            row.typeHash = row.classHash = 0;
        ConfigStore::Create();
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        CreateBehaviourFactoryTable(16);
        RegisterSpriteBatchesBehaviourClass();
        ResetStockWorld();
        BehavioursInstallNodeHooks();
        ASSERT_TRUE(RegisterNodeLogicBehaviourClasses());
        InitActionRegistries();
        // An empty row at index 0; the table is registered with two rows and the file's action
        // refers to row 1.
        records[0] = ActionTableRecord{nullptr, 0, nullptr, nullptr};
        records[1] = ActionTableRecord{&RunTriggerCount, 0, &CreateTriggerCount, "faTriggerCount"};
        ASSERT_NE(RegisterActionTable(kTriggerGroup, 2, records), nullptr);
        gTriggerRuns = 0;

        world = new CFMode_World();
        snprintf(world->worldName, sizeof world->worldName, "%s", "triggerworld");
        world->loadBudgetMs = 0.0f;
        WorldNodeDataDesc acting;
        acting.actions = 1;
        // nameHash is read only after RegisterActionTable, so the file's record carries whatever
        // hash the registry holds for the "faTriggerCount" row.
        const uint32_t action = records[1].nameHash;
        acting.actionList = [action](TokenWriter& w)
        { w.Int(0).ActionRecord(action, kTriggerGroup, -1, 0, 0, 0, 0, 1, 0, 2, kTriggerLayout).Int(1); };
        WorldFileBuilder b;
        b.Header().Settings({}).SectorHead({}, 0);
        // The camera-named node carries the action list; "plain" has none and lets the
        // missing-node test check that nothing else is touched.
        b.Int(2).Int(2).TypedNode("group", kStageToManCameraNode, acting, 0).DummyNode("plain", 0).End();
        data = b.Binary();
        // The file must be opened and its chunks read before FindNode can see either node.
        ASSERT_EQ(world->OpenWorldFile(data.data(), data.size(), 0), 1);
        ASSERT_EQ(world->ReadWorldChunks(), 1);
        node = world->FindNode(qkNameHash(kStageToManCameraNode), nullptr, nullptr, 0);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(NodeActionList(node), nullptr);
        // Clearing the flag makes updates run nothing until TriggerWorldNode sets it again.
        node->StateFlags() &= ~kNodeActionListRuns; // idle until triggered
    }
    void TearDown() override
    {
        SetGameStageMode(nullptr);
        DestroyGameInputService();
        DestroyPadButtons();
        DestroyGamePadSet();
        delete world;
        CreateBehaviourFactoryTable(0);
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        SetWorldActionListReader(nullptr);
        SetWorldSplinePathMaker(nullptr);
        ResetStockWorld();
        ShutdownActionRegistries();
        ConfigStore::Destroy();
        std::memcpy(BehaviourTypeTable, savedTypes, sizeof savedTypes);
    }

    // The node's part of a world update: its behaviours' Update phase.
    void UpdateNode() { node->Behaviours().RunUpdate(); }

    SavedStockWorld savedStock; // korvo runs later in the process find the stock services they installed
    // Both memcpy calls copy sizeof savedTypes bytes, so this array's size decides how much of
    // BehaviourTypeTable is saved and restored.
    BehaviourTypeRow savedTypes[kBehaviourTypeCount + 1];
    ActionTableRecord records[2];
    CFMode_World* world = nullptr;
    CFWorldNode* node = nullptr;
    std::vector<uint8_t> data;
};
} // namespace

TEST_F(TriggerWorld, ATriggerRunsTheNodesListOnceOnTheNextUpdate)
{
    // Flag cleared in SetUp, so this update runs no action.
    UpdateNode();
    EXPECT_EQ(gTriggerRuns, 0) << "not triggered yet";

    // Triggering only sets the runs flag; the action itself waits for the node's next Behaviours
    // update.
    TriggerWorldNode(kStageToManCameraNode, world);
    EXPECT_NE(node->StateFlags() & kNodeActionListRuns, 0u);
    EXPECT_EQ(gTriggerRuns, 0) << "the list waits for the update";
    UpdateNode();
    EXPECT_EQ(gTriggerRuns, 1);
    EXPECT_EQ(node->StateFlags() & kNodeActionListRuns, 0u) << "a finished list clears the flag";
    // With the flag cleared, a further update does not rerun the list.
    UpdateNode();
    EXPECT_EQ(gTriggerRuns, 1);

    // A finished list runs again from its start.
    TriggerWorldNode(kStageToManCameraNode, world);
    UpdateNode();
    // The second update runs nothing, so a total of 2 shows the retriggered list ran once more
    // from its first entry.
    UpdateNode();
    EXPECT_EQ(gTriggerRuns, 2);
}

TEST_F(TriggerWorld, AMissingNodeOrWorldIsPassedOver)
{
    CFWorldNode* plain = world->FindNode(qkNameHash("plain"), nullptr, nullptr, 0);
    ASSERT_NE(plain, nullptr);
    const uint32_t plainFlags = plain->StateFlags();
    // Three misses: a camera name that has no node in this world, a null world and a null name;
    // none may set a flag on the list node or on "plain".
    TriggerWorldNode(kOrganToManCameraNode, world);
    TriggerWorldNode(kStageToManCameraNode, nullptr);
    TriggerWorldNode(nullptr, world);
    UpdateNode();
    EXPECT_EQ(gTriggerRuns, 0);
    EXPECT_EQ(plain->StateFlags(), plainFlags);
}

TEST_F(TriggerWorld, TheControllerTriggersTheStageModesNodeAFrameAfterThePost)
{
    GameEventQueue queue;
    GameEventController controller(&queue, nullptr);
    // Gives the controller the world whose node it triggers; TearDown sets it back to null.
    SetGameStageMode(world);
    controller.Post(GameEvent_StageToManCamera);
    // The post is handled on this frame, so the following node update runs the list.
    controller.FrameUpdate();
    UpdateNode();
    EXPECT_EQ(gTriggerRuns, 1);
    // A frame with no new post triggers nothing.
    controller.FrameUpdate();
    UpdateNode();
    EXPECT_EQ(gTriggerRuns, 1) << "once per post";

    // The replay's camera node is not in this world: its reset runs and nothing else is triggered.
    controller.Post(GameEvent_ReplayLevel);
    controller.FrameUpdate();
    UpdateNode();
    EXPECT_EQ(gTriggerRuns, 1);
}
