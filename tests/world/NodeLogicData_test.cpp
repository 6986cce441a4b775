// Node data read with the behaviour layer's hooks installed: node actions, the timer and counter, and
// node destruction giving back every behaviour the records made, sprite batches included.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "world/CFBehaviour.h"
#include "behaviours/CFBehaviourSpriteBatches.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/SplinePathTransform.h"
#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/stock/StockEntry.h"
#include "support/WorldFileBuilder.h"
#include "WorldFileFixture.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldFile.h"

namespace
{

// Both values are shared by the table, the entries and the writer: kLogicGroup is the group the
// table is registered under and each written record names, and kLogicLayout goes to the CFAction
// base and is also the last field of every written record.
constexpr uint32_t kLogicGroup = 0x10C1C001u;
constexpr uint32_t kLogicLayout = 0x10C1C0DEu;

// Holds the value of each LogicTestAction run, in run order. SetUp clears it, so each test sees
// only its own runs.
std::vector<int32_t> gLogicRan;

// Counts every hook the list calls on it. ReadParams takes the one integer each record carries,
// OnBind keeps the node, UpdateParams adds 1 for a non-null first argument and subtracts 1
// otherwise, and ReleaseParamRefs subtracts 10, so the totals show which hooks ran.
class LogicTestAction : public CFAction
{
  public:
    LogicTestAction() : CFAction(kLogicLayout) {}
    void ReadParams(TokenStream* stream) override { value = stream->ReadInt(); }
    void OnBind(CFMode_World*, CFWorldNode* node) override { bound = node; }
    void UpdateParams(void* a, void*, void*) override { activations += a ? 1 : -1; }
    void ReleaseParamRefs() override { activations -= 10; }
    int32_t value = 0;
    CFWorldNode* bound = nullptr;
    int32_t activations = 0;
};

// The run function of table record 1. It casts the entry back to LogicTestAction, logs its value
// and returns 0.
int RunLogicTestAction(CFActionListEntry* e)
{
    gLogicRan.push_back(static_cast<LogicTestAction*>(e)->value);
    return 0;
}

// The create function of record 1, called once for each record that names it.
CFActionListEntry* CreateLogicTestAction(const AllocDesc* desc)
{
    return CreateActionEntry<LogicTestAction>(desc);
}

// Behaviours that count their destruction, so that every one made is seen to go exactly once.
int gLogicMade = 0;
// Both counters are compared at the end of DestroyedNodesGiveBackEveryBehaviourOnce. When they are
// equal, each counted behaviour's destructor ran once.
int gLogicDestroyed = 0;
// Registered under "CountedNodeClass" with kind BK_USER, so a node class named in the file
// produces one of these.
class LogicCounted : public CFBehaviour
{
  public:
    explicit LogicCounted(CFWorldNode* n) : CFBehaviour(n, BK_USER) { ++gLogicMade; }
    ~LogicCounted() override { ++gLogicDestroyed; }
};
// Registered under the observe-node class name with kind BK_OBSERVE_NODE, so the observe
// behaviours the reader makes are counted too.
class LogicCountedObserve : public CFBehaviour
{
  public:
    explicit LogicCountedObserve(CFWorldNode* n) : CFBehaviour(n, BK_OBSERVE_NODE) { ++gLogicMade; }
    ~LogicCountedObserve() override { ++gLogicDestroyed; }
};

// The stored list: its leading word, then records of one integer each, every one run at once.
TokenWrite LogicActions(uint32_t nameHash, std::vector<int32_t> values)
{
    // nameHash and values are captured by value, so the writer still works after this call has
    // returned.
    return [nameHash, values](TokenWriter& w)
    {
        w.Int(0);
        // The field set to 2 here is the record's token count. DamagedNodeActionsStopTheRead
        // raises it to 100000 to run past the data.
        for (int32_t v : values)
            w.ActionRecord(nameHash, kLogicGroup, -1, 0, 0, 0, 0, 1, 0, 2, kLogicLayout).Int(v);
    };
}

// The fixture is parameterised on a bool. The instantiation at the end names false Binary and true
// Text, so every test runs once for each form.
class NodeLogicData : public WorldFileFixture
{
  protected:
    NodeLogicData() : WorldFileFixture("logicworld") {}
    void SetUp() override
    {
        // The base world comes first and the stock world is reset. After that the node hooks and
        // the behaviour classes are installed, and only then are the action registries set up.
        WorldFileFixture::SetUp();
        ResetStockWorld();
        BehavioursInstallNodeHooks();
        ASSERT_TRUE(RegisterNodeLogicBehaviourClasses());
        // Registers the two counting classes under the names the node records use. The reader then
        // builds these types, and their constructors bump gLogicMade.
        RegisterBehaviourClass("CountedNodeClass", sizeof(LogicCounted), alignof(LogicCounted), 0,
                               CreateBehaviourOf<LogicCounted>);
        RegisterBehaviourClass("tarsktech::engine::BehaviourObserveNode", sizeof(LogicCountedObserve),
                               alignof(LogicCountedObserve), 0, CreateBehaviourOf<LogicCountedObserve>);
        InitActionRegistries();
        // Record 0 is left empty. The table is registered with a count of 2, so it spans both
        // records.
        records[0] = ActionTableRecord{nullptr, 0, nullptr, nullptr};
        records[1] = ActionTableRecord{&RunLogicTestAction, 0, &CreateLogicTestAction, "faLogicTest"};
        ASSERT_NE(RegisterActionTable(kLogicGroup, 2, records), nullptr);
        // nameHash is read only after RegisterActionTable, never set by the test. Action lists
        // written with known name record 1.
        known = records[1].nameHash;
        gLogicRan.clear();
        gLogicMade = gLogicDestroyed = 0;
    }
    void TearDown() override
    {
        // Runs after the base teardown. It clears the world's action-list reader and spline-path
        // maker hooks, resets the stock world and shuts the registries down, so no test inherits
        // them.
        WorldFileFixture::TearDown();
        SetWorldActionListReader(nullptr);
        SetWorldSplinePathMaker(nullptr);
        ResetStockWorld();
        ShutdownActionRegistries();
    }
    // One sector with the node records the callback writes (count first), then the end tag.
    void Load(int32_t count, const std::function<void(WorldFileBuilder&)>& nodes,
              const WorldSettingsDesc& settings = {}, int32_t spriteBatches = 0)
    {
        WorldFileBuilder b;
        // spriteBatches goes into the sector head. The batch data follows only when it is nonzero,
        // as the branch below writes it.
        b.Header().Settings(settings).SectorHead({}, spriteBatches);
        if (spriteBatches)
            b.Each(
                [](TokenWriter& w)
                {
                    w.Int(1).Hex(0).Int(2); // one untextured batch of one sprite
                    w.Float(0).Float(1).Float(2).Float(0.5f).Float(2).Float(1);
                    w.Int(0).Int(0).Int(1).Int(2).Int(3).Int(4).Float(0).Hex(0xA1);
                });
        // The node count is written twice. With a count of zero, NoNodes writes the empty form
        // instead.
        if (count)
            b.Int(count).Int(count);
        else
            b.NoNodes();
        nodes(b);
        b.End();
        Read(b);
    }

    ActionTableRecord records[2];
    uint32_t known = 0;
};

TEST_P(NodeLogicData, NodeActionsBecomeTheNodesListAndRunOncePerSwitch)
{
    WorldNodeDataDesc acting;
    // Must match the number of records LogicActions writes (two here). Otherwise the read fails as
    // in the damaged cases.
    acting.actions = 2;
    acting.actionList = LogicActions(known, {5, 6});
    WorldNodeDataDesc quiet;
    Load(3,
         [&](WorldFileBuilder& b)
         {
             b.TypedNode("group", "acting", acting, 0).TypedNode("group", "quiet", quiet, 0);
             b.DummyNode("after", 0);
         });
    ASSERT_EQ(world->fileState.failure, nullptr);
    // Finding the node read after "acting" shows the reader took exactly the action tokens, no
    // more and no fewer.
    ASSERT_NE(Node("after"), nullptr) << "the actions were read in step";

    CFWorldNode* n = Node("acting");
    ASSERT_NE(n, nullptr);
    CFAction* list = NodeActionList(n);
    ASSERT_NE(list, nullptr);
    // The list is a circular ring: the head's next is not the head, and two steps lead back to it,
    // so it holds two entries.
    EXPECT_NE(list->m_next, list);
    EXPECT_EQ(list->m_next->m_next, list) << "two entries";
    // Feature bit 0x1 is set on a node with actions. The node "quiet", which has none, is checked
    // below for the same bit clear.
    EXPECT_TRUE(n->FeatureFlags() & 0x1);
    auto* runner = static_cast<BehaviourActionList*>(n->FirstBehaviourOfKind(BK_ACTION_LIST));
    ASSERT_NE(runner, nullptr);
    EXPECT_TRUE(runner->phaseFlags & PHASE_UPDATE);

    // Stage 0 binds every entry to the node; the node's activation and deactivation reach them.
    runner->InitialiseStage(world, 0);
    auto* first = static_cast<LogicTestAction*>(list);
    auto* second = static_cast<LogicTestAction*>(list->m_next);
    EXPECT_EQ(first->bound, n);
    EXPECT_EQ(second->bound, n);
    n->Activate(world, nullptr, nullptr);
    EXPECT_EQ(first->activations, 1);
    EXPECT_EQ(second->activations, 1);
    n->Deactivate();
    // Going from 1 to -9 is a net change of -10, the amount one ReleaseParamRefs call applies.
    EXPECT_EQ(second->activations, -9);

    // The list runs only while the node's action-list switch is on, and turns it off when done.
    n->StateFlags() &= ~0x100000u;
    // The switch is cleared first, to show that Update with the bit off runs nothing.
    runner->Update();
    EXPECT_TRUE(gLogicRan.empty());
    n->StateFlags() |= 0x100000u;
    runner->Update();
    EXPECT_EQ(gLogicRan, (std::vector<int32_t>{5, 6}));
    EXPECT_FALSE(n->StateFlags() & 0x100000u);
    // The first run cleared the switch, so a third Update adds nothing and the count stays at 2.
    runner->Update();
    EXPECT_EQ(gLogicRan.size(), 2u);

    CFWorldNode* q = Node("quiet");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->FirstBehaviourOfKind(BK_ACTION_LIST), nullptr) << "no actions, no runner";
    EXPECT_FALSE(q->FeatureFlags() & 0x1);
}

TEST_P(NodeLogicData, DamagedNodeActionsStopTheRead)
{
    struct Case
    {
        const char* what;
        int32_t count;
        TokenWrite list;
    };
    const Case cases[] = {
        {"token count beyond the data", 1,
         [this](TokenWriter& w)
         { w.Int(0).ActionRecord(known, kLogicGroup, -1, 0, 0, 0, 0, 1, 0, 100000, 1); }},
        {"fewer records than the count", 3, LogicActions(0, {1})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // TearDown then SetUp gives each case a fresh world and registry, so a failed read cannot
        // leak into the next case.
        TearDown();
        SetUp();
        WorldNodeDataDesc d;
        d.actions = c.count;
        d.actionList = c.list;
        Load(1, [&](WorldFileBuilder& b) { b.TypedNode("group", "n", d, 0); });
        // A damaged list should stop the whole read. loadState is left at 2 and a failure is
        // recorded in the file state.
        EXPECT_EQ(world->worldStream.loadState, 2);
        EXPECT_NE(world->fileState.failure, nullptr);
    }
}

TEST_P(NodeLogicData, TimerAndCounterLiveInTheNodesTimerBehaviour)
{
    WorldNodeDataDesc timed;
    // "timed" has a running timer and a counter. "counted" has only a counter, and "zero" keeps
    // every default.
    timed.timerRunning = 1;
    timed.timer = 2.5f;
    timed.counter = 7;
    WorldNodeDataDesc counted;
    counted.counter = -3;
    WorldNodeDataDesc zero;
    Load(3,
         [&](WorldFileBuilder& b)
         {
             b.TypedNode("group", "timed", timed, 0).TypedNode("group", "counted", counted, 0);
             b.TypedNode("group", "zero", zero, 0);
         });
    ASSERT_EQ(world->fileState.failure, nullptr);
    struct Expect
    {
        const char* node;
        bool behaviour, running;
        float timer;
        int32_t counter;
    };
    // A counter alone still makes the timer-counter behaviour, but it is not updated and its timer
    // is 0. A node with all defaults gets no behaviour, and both getters return 0 for it.
    for (const Expect& e : {Expect{"timed", true, true, 2.5f, 7}, Expect{"counted", true, false, 0.0f, -3},
                            Expect{"zero", false, false, 0.0f, 0}})
    {
        SCOPED_TRACE(e.node);
        CFWorldNode* n = Node(e.node);
        ASSERT_NE(n, nullptr);
        CFBehaviour* b = n->FirstBehaviourOfKind(BK_TIMER_COUNTER);
        EXPECT_EQ(b != nullptr, e.behaviour);
        EXPECT_EQ((n->StateFlags() & NODE_STATE_TIMER_RUNNING) != 0, e.running);
        EXPECT_EQ(GetTimerValue(n), e.timer);
        EXPECT_EQ(GetCounterValue(n), e.counter);
        if (b)
            EXPECT_EQ((b->phaseFlags & PHASE_UPDATE) != 0, e.running);
    }
}

TEST_P(NodeLogicData, SplinePathNodesHoldTheirPathTransformTwice)
{
    WorldNodeDataDesc d;
    // transformKind 2 is the kind that produces a SplinePathTransform on the node, as the checks
    // below show.
    d.transformKind = 2;
    Load(2, [&](WorldFileBuilder& b) { b.TypedNode("group", "rider", d, 0).DummyNode("after", 0); });
    ASSERT_EQ(world->fileState.failure, nullptr);
    // The following node is found, so reading the spline fields left the stream at the right
    // place.
    ASSERT_NE(Node("after"), nullptr) << "read in step";
    CFWorldNode* n = Node("rider");
    ASSERT_NE(n, nullptr);
    Transform* t = n->PendingTransform();
    ASSERT_NE(t, nullptr);
    // Pending and committed are the same object, and its refCount of 2 is one reference for each
    // slot.
    EXPECT_EQ(n->CommittedTransform(), t);
    ASSERT_TRUE(t->flags & kTransformSplinePath);
    EXPECT_EQ(t->refCount, 2);
    auto* path = static_cast<SplinePathTransform*>(t);
    EXPECT_EQ(path->splineNodeHash, 0x5151u);
    EXPECT_EQ(path->time, 0.5f);
}

TEST_P(NodeLogicData, DestroyedNodesGiveBackEveryBehaviourOnce)
{
    WorldNodeDataDesc d;
    d.nodeClass = "CountedNodeClass";
    d.observed = 0x0B5E;
    d.actions = 1;
    d.actionList = LogicActions(known, {1});
    d.timerRunning = 1;
    d.timer = 1.0f;
    WorldSettingsDesc settings;
    // The sprite-batch tests all set these three settings records to 1, together with one sprite
    // batch.
    settings.records[0] = 1;
    settings.records[1] = 1;
    settings.records[2] = 1;
    Load(
        2,
        [&](WorldFileBuilder& b)
        {
            // Three nodes come in: the child is written after the parent's 1, and the sibling
            // follows. Load's count is 2, yet gLogicMade shows all three.
            b.TypedNode("group", "parent", d, 1).Int(1).TypedNode("group", "child", d, 0);
            b.TypedNode("group", "sibling", d, 0);
        },
        settings, 1);
    ASSERT_EQ(world->fileState.failure, nullptr);
    // Each node's class and its observed value give one counted behaviour each: 3 × 2 = 6.
    EXPECT_EQ(gLogicMade, 6) << "a node-class and an observe behaviour for each of three nodes";
    Sector* sector = world->mainSector;
    ASSERT_NE(sector, nullptr);
    ASSERT_NE(sector->spriteBatches, nullptr);

    // The batch node destroyed on its own takes its behaviour with it; the sector forgets it.
    CFWorldNode* batchNode = sector->spriteBatches->node;
    ASSERT_NE(batchNode, nullptr);
    // Releasing the batch node must clear the sector's pointer. Otherwise deleting the world would
    // reach a node that is already gone.
    batchNode->Release();
    EXPECT_EQ(sector->spriteBatches, nullptr);

    delete world; // every node goes with its sector
    world = nullptr;
    // Equal counts mean no behaviour leaked and none was destroyed twice, across the batch release
    // and the world delete.
    EXPECT_EQ(gLogicDestroyed, gLogicMade);
}

TEST_P(NodeLogicData, SectorReleasesItsBatchNodeOnce)
{
    WorldSettingsDesc settings;
    settings.records[0] = 1;
    settings.records[1] = 1;
    settings.records[2] = 1;
    Load(
        0, [](WorldFileBuilder&) {}, settings, 1);
    ASSERT_EQ(world->fileState.failure, nullptr);
    ASSERT_NE(world->mainSector, nullptr);
    CFBehaviour* batches = world->mainSector->spriteBatches;
    ASSERT_NE(batches, nullptr);
    // The sector's pointer is the BK_SPRITE_BATCHES behaviour of the batch node.
    EXPECT_EQ(batches->node->FirstBehaviourOfKind(BK_SPRITE_BATCHES), batches);
    // After an explicit release the pointer is cleared, so the world delete that follows finds
    // nothing to release.
    ReleaseSectorSpriteBatches(world->mainSector);
    EXPECT_EQ(world->mainSector->spriteBatches, nullptr);
    delete world; // the sector must not release it again
    world = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Forms, NodeLogicData, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info)
                         { return info.param ? "Text" : "Binary"; });

} // namespace
