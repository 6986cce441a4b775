// The stock conditions on the seam's doubles: compare codes, node tests, trigger planes, the near-node
// search, input channels, line of sight, and what every condition answers with nothing to find.
#include <gtest/gtest.h>

#include "StockDoubles.h"

using namespace stockdouble;

namespace
{
class StockConditionTest : public StockFixture
{
};
} // namespace

TEST_F(StockConditionTest, CompareCodesPutTheTestedValueOnTheLeft)
{
    struct Case
    {
        uint32_t code;
        int32_t reference;
        bool expected;
    };
    // The counter is 5.
    const Case cases[] = {
        {0, 5, true},  {0, 4, false}, {1, 5, false}, {1, 6, true},   {2, 5, true},
        {2, 6, false}, {3, 4, true},  {3, 5, false}, {4, 5, true},   {4, 6, false},
        {5, 6, true},  {5, 5, false}, {6, 5, false}, {99, 5, false},
    };
    FakeNode* n = w.Node("counted");
    SetNodeCounter(H(n), 5);
    for (const Case& c : cases)
    {
        CFActionListEntry* counter = Make("ffTestNodeCounter");
        Ref(counter, "m_node", n);
        P<uint32_t>(counter, "m_compareMode") = c.code;
        P<int32_t>(counter, "m_compareValue") = c.reference;
        EXPECT_EQ(Run(counter) != 0, c.expected) << "code " << c.code << " reference " << c.reference;

        CFActionListEntry* timer = Make("ffTestNodeTimer");
        SetNodeTimer(H(n), 5.0f);
        Ref(timer, "m_node", n);
        P<uint32_t>(timer, "m_compareMode") = c.code;
        P<float>(timer, "m_compareValue") = static_cast<float>(c.reference);
        EXPECT_EQ(Run(timer) != 0, c.expected) << "timer code " << c.code;
    }
}

TEST_F(StockConditionTest, CounterTimerAndStateComparisons)
{
    FakeNode* bare = w.Node("bare");
    FakeNode* other = w.Node("other");
    // No counter behaviour: 0 == 0 with the default code 4, and none is made by looking.
    CFActionListEntry* c = Make("ffTestNodeCounter");
    Ref(c, "m_node", bare);
    EXPECT_EQ(Run(c), 1);
    EXPECT_EQ(bare->timerCounter, nullptr);
    // The compare node's counter is added to the reference.
    SetNodeCounter(H(bare), 7);
    SetNodeCounter(H(other), 3);
    Ref(c, "m_compareNode", other);
    P<int32_t>(c, "m_compareValue") = 4;
    EXPECT_EQ(Run(c), 1);
    // A node that does not resolve is false.
    Ref(c, "m_node", nullptr);
    EXPECT_EQ(Run(c), 0);

    // The timer variant adds the compare node's timer.
    CFActionListEntry* t = Make("ffTestNodeTimer");
    SetNodeTimer(H(bare), 2.5f);
    SetNodeTimer(H(other), 1.5f);
    Ref(t, "m_node", bare);
    Ref(t, "m_compareNode", other);
    P<float>(t, "m_compareValue") = 1.0f;
    EXPECT_EQ(Run(t), 1);

    // The state variant needs a machine with a current state, and adds the compare node's counter.
    CFActionListEntry* s = Make("ffTestCurrentStateCompletedUpdates");
    Ref(s, "m_node", bare);
    EXPECT_EQ(Run(s), 0); // no machine
    FakeBehaviour* machine = bare->Add(kKindStateMachine);
    EXPECT_EQ(Run(s), 0); // no current state
    machine->updates = 3;
    Ref(s, "m_compareNode", other);
    P<int32_t>(s, "m_compareValue") = 0;
    EXPECT_EQ(Run(s), 1); // 3 == 0 + 3
}

TEST_F(StockConditionTest, UserFlagBoolDistanceAndNodeStates)
{
    FakeNode* n = w.Node("n");
    CFActionListEntry* flag = Make("ffTestUserFlag");
    Ref(flag, "m_node", n);
    P<uint32_t>(flag, "m_flag") = 33; // bit 1
    n->flags[0] = 0x2;
    EXPECT_EQ(Run(flag), 2); // the bit's value, not 1
    n->flags[0] = 0x1;
    EXPECT_EQ(Run(flag), 0);

    CFActionListEntry* b = Make("ffTestBool");
    EXPECT_EQ(Run(b), 0); // defaults false, true
    P<uint8_t>(b, "AB32A459") = 1;
    EXPECT_EQ(Run(b), 1);

    FakeNode* far = w.Node("far");
    far->transform.position = {60, 80, 0, 1}; // 100 from the origin
    CFActionListEntry* d = Make("ffAreNodesWithinDistance");
    Ref(d, "m_node1", n);
    Ref(d, "m_node2", far);
    EXPECT_EQ(Run(d), 0); // exactly the distance apart
    P<float>(d, "m_distance") = 100.5f;
    EXPECT_EQ(Run(d), 1);

    CFActionListEntry* enabled = Make("ffNodeEnabled");
    Ref(enabled, "m_nodeName", n);
    n->flags[0] = kNodeEnabled;
    EXPECT_EQ(Run(enabled), 1);
    n->flags[0] = 0;
    EXPECT_EQ(Run(enabled), 0);

    CFActionListEntry* visible = Make("ffNodeVisible");
    Ref(visible, "m_nodeName", n);
    n->flags[0] = kNodeVisible;
    EXPECT_EQ(Run(visible), 1);
    P<uint8_t>(visible, "m_checkOnscreen") = 1; // now the node's own answer decides
    EXPECT_EQ(Run(visible), 0);
    n->visibleOnScreen = true;
    EXPECT_EQ(Run(visible), 1);

    CFActionListEntry* exists = Make("ffNodeExists");
    Ref(exists, "m_nodeName", n);
    EXPECT_EQ(Run(exists), 1);
    P<NodeReference>(exists, "m_nodeName").nameHash = qkNameHash("missing");
    EXPECT_EQ(Run(exists), 0);

    CFActionListEntry* sectors = Make("ffAreRequiredSectorsLoaded");
    Ref(sectors, "m_node", n);
    EXPECT_EQ(Run(sectors), 1);
    n->sectorsLoaded = false;
    EXPECT_EQ(Run(sectors), 0);
}

TEST_F(StockConditionTest, BehaviourConditions)
{
    FakeNode* n = w.Node("n");
    // Behaviours found through a node-reference link count as the node's own.
    FakeNode* linked = w.Node("linked");
    n->Add(kKindNodeRef)->link = linked;

    CFActionListEntry* executing = Make("ffConditionIsExecuting");
    Ref(executing, "m_nodeName", n);
    EXPECT_EQ(Run(executing), 0);
    linked->Add(kKindCondition)->state = 1;
    EXPECT_EQ(Run(executing), 1);

    CFActionListEntry* animating = Make("ffIsAnimating");
    Ref(animating, "m_node", n);
    EXPECT_EQ(Run(animating), 0);
    n->Add(kKindProp)->animating = true;
    EXPECT_EQ(Run(animating), 1);

    CFActionListEntry* zone = Make("ffInTriggerZone");
    FakeNode* trigger = w.Node("trigger");
    Ref(zone, "m_node", n);
    Ref(zone, "m_trigger", trigger);
    EXPECT_EQ(Run(zone), 0);
    trigger->Add(kKindTrigger)->contains = true;
    EXPECT_EQ(Run(zone), 1);

    CFActionListEntry* expression = Make("ffEvaluateExpression");
    EXPECT_EQ(Run(expression), 0);
    w.expression = true;
    EXPECT_EQ(Run(expression), 1);

    // The transition text is the context node's prop's, compared whole.
    CFActionListEntry* text = Make("ffTransitionConditionStringMatch");
    strcpy(&P<char>(text, "m_eventName"), "Land");
    EXPECT_EQ(Run(text), 0); // the context node has no prop
    FakeBehaviour* prop = w.context->Add(kKindProp);
    prop->transition = "Landing";
    EXPECT_EQ(Run(text), 0);
    prop->transition = "Land";
    EXPECT_EQ(Run(text), 1);

    // A sector: the cached one, else the world's by name hash.
    CFActionListEntry* sector = Make("ffIsSectorLoaded");
    int a = 0, b = 0;
    P<NodeReference>(sector, "m_sector").nameHash = qkNameHash("sectorA");
    EXPECT_EQ(Run(sector), 0);
    w.sectors[qkNameHash("sectorA")] = &a;
    w.sectorLoaded[&a] = true;
    EXPECT_EQ(Run(sector), 1);
    P<NodeReference>(sector, "m_sector").cached = &b;
    EXPECT_EQ(Run(sector), 0);
}

TEST_F(StockConditionTest, CrossedTriggerPlaneSequences)
{
    struct Case
    {
        uint32_t crossing;
        std::vector<float> z; // the node's side of the plane at z = 0, test by test
        std::vector<int> expected;
    };
    const Case cases[] = {
        {2, {5, 5, -5, -5, 5}, {0, 0, 1, 0, 1}},
        {0, {5, 5, -5, -5, 5}, {0, 0, 1, 0, 0}}, // only a move to the back counts
        {1, {5, 5, -5, -5, 5}, {0, 0, 0, 0, 1}},
        {0, {5, 0}, {0, 1}},  // a point on the plane is the back side
        {2, {-5, 5}, {0, 1}}, // the first test only remembers
        {7, {5, -5}, {0, 0}},
    };
    FakeNode* n = w.Node("n");
    FakeNode* planeNode = w.Node("plane");
    FakeBehaviour* plane = planeNode->Add(kKindTrigger);
    for (const Case& c : cases)
    {
        CFActionListEntry* e = Make("ffCrossedTriggerPlane");
        Ref(e, "m_node", n);
        Ref(e, "m_plane", planeNode);
        P<uint32_t>(e, "m_crossing") = c.crossing;
        for (size_t i = 0; i < c.z.size(); ++i)
        {
            n->transform.position = {0, 0, c.z[i], 1};
            EXPECT_EQ(Run(e), c.expected[i]) << "crossing " << c.crossing << " step " << i;
        }
    }
    // A trigger that is not a plane answers false and remembers nothing.
    plane->type = 1;
    CFActionListEntry* box = Make("ffCrossedTriggerPlane");
    Ref(box, "m_node", n);
    Ref(box, "m_plane", planeNode);
    EXPECT_EQ(Run(box), 0);
    EXPECT_EQ(P<int8_t>(box, "m_temp"), -1);
}

TEST_F(StockConditionTest, FiniteTriggerPlaneRecordsTheSideOutsideItsRectangle)
{
    FakeNode* n = w.Node("n");
    FakeNode* planeNode = w.Node("plane");
    FakeBehaviour* plane = planeNode->Add(kKindTrigger);
    plane->plane = {10, 20, 0}; // axis 0: local (x, z)
    CFActionListEntry* e = Make("ffCrossedTriggerPlane");
    Ref(e, "m_node", n);
    Ref(e, "m_plane", planeNode);
    P<uint32_t>(e, "m_crossing") = 2;
    P<uint8_t>(e, "m_infinite") = 0;
    const struct
    {
        float x, z;
        int expected;
        int8_t side;
    } steps[] = {
        {100, 5, 0, 1},  // first test
        {100, -5, 0, 0}, // crossed outside the rectangle: false, side kept
        {5, 5, 1, 1},    // back across on the edge of the rectangle
        {5.5f, -5, 0, 0},
    };
    for (const auto& s : steps)
    {
        n->transform.position = {s.x, 0, s.z, 1};
        EXPECT_EQ(Run(e), s.expected) << s.x << " " << s.z;
        EXPECT_EQ(P<int8_t>(e, "m_temp"), s.side);
    }
}

TEST_F(StockConditionTest, NearNodeOfTypeCountsMatchesAndKeepsTheLastOfEqualDistance)
{
    w.context->transform.position = {9000, 0, 0, 1};
    FakeNode* searcher = w.Node("searcher");
    FakeNode* type = w.Node("type");
    type->entityClass = 77;
    type->transform.position = {5000, 0, 0, 1};
    FakeNode* a = w.Node("a");
    a->entityClass = 77;
    a->transform.position = {10, 0, 0, 1};
    FakeNode* b = w.Node("b");
    b->entityClass = 88;
    b->baseClass = 77; // is-a
    b->transform.position = {0, 10, 0, 1};
    FakeNode* wrongClass = w.Node("wrongClass");
    wrongClass->entityClass = 99;
    wrongClass->transform.position = {1, 0, 0, 1};
    FakeNode* noClass = w.Node("noClass");
    noClass->transform.position = {1, 0, 0, 1};
    FakeNode* tooFar = w.Node("tooFar");
    tooFar->entityClass = 77;
    tooFar->transform.position = {301, 0, 0, 1};
    FakeNode* noTransform = w.Node("noTransform");
    noTransform->entityClass = 77;
    noTransform->hasTransform = false;

    CFActionListEntry* e = Make("ffIsNearNodeOfType");
    Ref(e, "m_prompt_pos", searcher);
    Ref(e, "7A7297C2", type);
    EXPECT_EQ(Run(e), 2);
    EXPECT_EQ(P<NodeReference>(e, "m_outputNearestNode").nameHash, b->nameHash); // visited last
    const StockVector& dir = P<StockVector>(e, "m_outputUnitDirection");
    EXPECT_FLOAT_EQ(dir.x, 0);
    EXPECT_FLOAT_EQ(dir.y, 1);
    EXPECT_FLOAT_EQ(P<float>(e, "m_outputNearestDistance"), 10);
    EXPECT_EQ(w.log.back(), "ForEachNode 50"); // the type node has no behaviour: every node

    // Without the class bit every node near enough matches (the searcher itself never).
    P<uint32_t>(e, "FFC05F29") = 1;
    EXPECT_EQ(Run(e), 4);
    EXPECT_EQ(P<NodeReference>(e, "m_outputNearestNode").nameHash, noClass->nameHash);

    // With the behaviour-kind bit, only owners of the type node's first behaviour kind are visited.
    type->Add(kKindProp);
    a->Add(kKindProp);
    EXPECT_EQ(Run(e), 1);
    EXPECT_EQ(w.log.back(), "ForEachNode 28");

    // A pool owner's list: its visible nodes, in order; an empty list answers false at once.
    type->flags[1] |= kNode2HasPoolInfo;
    FakeBehaviour* pool = type->Add(kKindPoolInfo);
    pool->hasList = true;
    b->flags[0] &= ~kNodeVisible;
    pool->nodeList = {a, b};
    EXPECT_EQ(Run(e), 1);
    EXPECT_EQ(P<NodeReference>(e, "m_outputNearestNode").nameHash, a->nameHash);
    pool->nodeList.clear();
    EXPECT_EQ(Run(e), 0);
}

TEST_F(StockConditionTest, InputChannelsReadWithinTheMap)
{
    FakeNode* pad = w.Node("pad");
    FakeBehaviour* controller = pad->Add(kKindController);
    controller->channels = 4;
    controller->values[2] = 0.5f;
    controller->edges[2] = 1;
    controller->values[3] = 0.75f;

    CFActionListEntry* value = Make("ffTestInputChannel");
    Ref(value, "m_controller", pad);
    P<int32_t>(value, "m_channel") = 2;
    P<float>(value, "m_compareValue") = 0.25f;
    EXPECT_EQ(Run(value), 1); // default code 3: greater
    EXPECT_FLOAT_EQ(P<float>(value, "m_outputValue"), 0.5f);

    struct Case
    {
        int32_t channel;
        int expected;
        float output; // m_outputValue after the test (starts at 9)
    };
    const Case cases[] = {
        {2, 1, 0.5f},
        {3, 0, 0.75f},
        {4, 0, 9},  // the channel count itself is outside the map
        {-1, 0, 9}, // a negative channel is no channel
    };
    for (const Case& c : cases)
    {
        CFActionListEntry* edge = Make("ffInputEdge");
        Ref(edge, "m_controller", pad);
        P<int32_t>(edge, "m_channel") = c.channel;
        P<float>(edge, "m_outputValue") = 9;
        EXPECT_EQ(Run(edge), c.expected) << c.channel;
        EXPECT_FLOAT_EQ(P<float>(edge, "m_outputValue"), c.output) << c.channel;
    }
    controller->channels = -1; // no input map
    CFActionListEntry* noMap = Make("ffInputEdge");
    Ref(noMap, "m_controller", pad);
    EXPECT_EQ(Run(noMap), 0);
}

TEST_F(StockConditionTest, LineOfSightSwitchesBothObjectsOutOfQueries)
{
    FakeNode* a = w.Node("a");
    FakeNode* b = w.Node("b");
    b->transform.position = {0, 0, 50, 1};
    FakeBehaviour* objectA = a->Add(kKindSimulationObject);
    FakeBehaviour* objectB = b->Add(kKindSimulationObject);
    CFActionListEntry* e = Make("ffNodesHaveLineOfSight");
    Ref(e, "m_node1", a);
    Ref(e, "m_node2", b);
    P<StockVector>(e, "m_outputCollisionPosition") = {9, 9, 9, 9};
    EXPECT_EQ(Run(e), 1);
    const StockVector& out = P<StockVector>(e, "m_outputCollisionPosition");
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.w, 1);
    const std::vector<std::string> sweep = {"QueryExcluded 1", "QueryExcluded 1", "SweepTest 0 0 50 20",
                                            "QueryExcluded 0", "QueryExcluded 0"};
    EXPECT_EQ(w.log, sweep);
    EXPECT_FALSE(objectA->queryExcluded);
    EXPECT_FALSE(objectB->queryExcluded);

    // Radius 0 casts a ray; a hit answers false with the hit point and fraction.
    w.log.clear();
    P<float>(e, "m_rayRadius") = 0;
    w.hit = true;
    w.hitAt = {{1, 2, 3, 1}, 0.25f};
    EXPECT_EQ(Run(e), 0);
    EXPECT_EQ(w.log[2], "RayTest 0 0 50");
    EXPECT_EQ(out.z, 3);
    EXPECT_EQ(out.w, 0.25f);
}

TEST_F(StockConditionTest, InContactWithATargetOrAnything)
{
    FakeNode* n = w.Node("n");
    FakeNode* target = w.Node("target");
    FakeBehaviour* object = n->Add(kKindSimulationObject);
    FakeBehaviour* other = target->Add(kKindSimulationObject);
    CFActionListEntry* e = Make("ffIsInContact");
    Ref(e, "m_node", n);
    Ref(e, "m_targetNode", target);
    P<NodeReference>(e, "m_outputNodeInContact").nameHash = 99;
    EXPECT_EQ(Run(e), 0);
    EXPECT_EQ(P<NodeReference>(e, "m_outputNodeInContact").nameHash, 0u); // cleared first

    struct Case
    {
        int32_t type, bodyType;
        bool nodeTouchesTarget, targetTouchesNode;
        int expected;
    };
    const Case cases[] = {
        {1, 0, true, false, 1}, // a plain body of type 1: the node's contacts decide
        {1, 0, false, true, 0},
        {1, 5, false, true, 1}, // body types 5 and 18 are asked from the target's side
        {1, 18, true, false, 0},
        {2, 0, true, false, 1}, // object type 2: the node's object against the target's body
        {3, 0, true, true, 0},  // any other type is false
    };
    for (const Case& c : cases)
    {
        other->objectType = c.type;
        other->bodyType = c.bodyType;
        object->touches.clear();
        other->touches.clear();
        if (c.nodeTouchesTarget)
            object->touches.push_back(other);
        if (c.targetTouchesNode)
            other->touches.push_back(object);
        EXPECT_EQ(Run(e), c.expected) << c.type << " " << c.bodyType;
        EXPECT_EQ(P<NodeReference>(e, "m_outputNodeInContact").nameHash, c.expected ? target->nameHash : 0u);
    }

    // No target: the node's body, then a compound object's parts, until one has a contact.
    Ref(e, "m_targetNode", nullptr);
    FakeNode* ground = w.Node("ground");
    FakeBehaviour part;
    part.hasFirst = true;
    part.hasGround = true;
    part.contact = {0.5f, H(ground), {1, 2, 3, 4}};
    object->parts = {&part};
    EXPECT_EQ(Run(e), 1);
    EXPECT_EQ(P<NodeReference>(e, "m_outputNodeInContact").nameHash, ground->nameHash);
    EXPECT_EQ(P<StockVector>(e, "6098BF26").z, 3);
    P<uint8_t>(e, "m_groundOnly") = 1; // a ground contact must face up more steeply than 0.7
    EXPECT_EQ(Run(e), 0);
    part.contact.upward = 0.75f;
    EXPECT_EQ(Run(e), 1);
}

TEST_F(StockConditionTest, WithNothingToFindEveryConditionIsFalse)
{
    auto* table = static_cast<ActionGroupNode*>(GetConditionMap()->Find(kStockActionGroup));
    ASSERT_NE(table, nullptr);
    for (int seam = 0; seam < 2; ++seam)
    {
        if (seam == 0)
            ResetStockWorld(); // none installed
        else
            InstallStockWorld(w.Seam()); // installed, but no reference names a node
        for (uint32_t i = 1; i < table->count; ++i)
        {
            CFActionListEntry* e = Make(table->records[i].name);
            e->m_context = seam ? &context : nullptr;
            EXPECT_EQ(Run(e), 0) << table->records[i].name << " seam " << seam;
        }
    }
}

TEST_F(StockConditionTest, AssignNodePointsAReferenceAtANodeOrAtNone)
{
    FakeNode* n = w.Node("target");
    NodeReference r{123, 4, 5, 0, nullptr};
    EXPECT_EQ(AssignNode(&r, H(n)), 7u);
    EXPECT_EQ(r.nameHash, n->nameHash);
    EXPECT_EQ(r.searchMode, 0);
    EXPECT_EQ(r.handle, 7u);
    EXPECT_EQ(AssignNode(&r, nullptr), 0u);
    EXPECT_EQ(r.nameHash, 0u);
    EXPECT_EQ(r.handle, kNoNodeHandle);
}
