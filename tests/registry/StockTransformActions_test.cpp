// Node transform and placement actions on the doubles: moves per frame and per second, turns, scale,
// orientation, looking at a node over frames, following a spline, groups, flags and copies.
#include <gtest/gtest.h>

#include <cmath>

#include "StockDoubles.h"
#include "kernel/qmQuaternion.h"

using namespace stockdouble;

namespace
{
class StockTransformTest : public StockFixture
{
};

float Norm(const Quaternion& q)
{
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}
} // namespace

TEST_F(StockTransformTest, MoveNodeByFrameOrPerSecond)
{
    // Each case pairs a frame length with the x the node should reach after a move of 6 along x.
    struct Case
    {
        bool perSecond;
        float step;
        float expectedX;
    };
    // Per frame the whole 6 is applied whatever the step; per second it is scaled by the step: 6 ×
    // 1/60 = 0.1 and 6 × 1/30 = 0.2.
    const Case cases[] = {
        {false, 1.0f / 60, 6},
        {false, 1.0f / 30, 6},
        {true, 1.0f / 60, 0.1f},
        {true, 1.0f / 30, 0.2f},
    };
    for (const Case& c : cases)
    {
        FakeNode* n = w.Node("mover");
        CFActionListEntry* e = Make("faMoveNode");
        Ref(e, "F2B386B3", n);
        P<StockVector>(e, "EC729EF5") = {6, 0, 0, 1};
        P<uint8_t>(e, "B184AAC2") = c.perSecond;
        // w.step is the frame length the action reads when it scales the move.
        w.step = c.step;
        Run(e);
        EXPECT_FLOAT_EQ(n->transform.position.x, c.expectedX) << c.perSecond << " " << c.step;
        EXPECT_TRUE(n->transform.flags & kTransformChanged);
        w.nodes.pop_back(); // the next case's node takes the name
    }
    // Attached: the offset transform moves; the sync gets the squared distance.
    FakeNode* n = w.Node("attached");
    // The attachment's transform takes the move, so the node's own position stays at 0.
    FakeTransform offset;
    n->attachment = &offset;
    CFActionListEntry* e = Make("faMoveNode");
    Ref(e, "F2B386B3", n);
    P<StockVector>(e, "EC729EF5") = {3, 4, 0, 1};
    Run(e);
    EXPECT_EQ(offset.position.x, 3);
    EXPECT_EQ(n->transform.position.x, 0);
    // The offset (3, 4, 0) gives 3² + 4² = 25 as the last value of the Sync line.
    EXPECT_EQ(w.log.back(), "Sync attached 1 0 25");
    // Local space: the offset is turned by the node's rotation.
    n->attachment = nullptr;
    // The expected position is found by turning (1, 0, 0) with this same quaternion, so the check
    // holds whatever axis the rotation is about.
    qmQuatFromEulerYXZ(n->transform.rotation, 0, 3.14159265f / 2, 0);
    P<uint8_t>(e, "781C2AA8") = 1;
    P<StockVector>(e, "EC729EF5") = {1, 0, 0, 1};
    // The node is still at the origin from the attached run, so its new position equals the turned
    // offset itself.
    Run(e);
    Vec4 turned;
    qmQuatRotateVector(turned, n->transform.rotation, Vec4{1, 0, 0, 1});
    EXPECT_FLOAT_EQ(n->transform.position.x, turned.x);
    EXPECT_FLOAT_EQ(n->transform.position.z, turned.z);
}

TEST_F(StockTransformTest, RotateNodeMultipliesOnTheSideItsAxisSays)
{
    FakeNode* n = w.Node("n");
    Quaternion start;
    qmQuatFromEulerYXZ(start, 0, 0.5f, 0);
    // Both settings start from the same rotation, so the two multiplication orders are checked
    // against one start.
    for (uint8_t local : {0, 1})
    {
        n->transform.rotation = start;
        CFActionListEntry* e = Make("faRotateNode");
        Ref(e, "F2B386B3", n);
        P<StockVector>(e, "F2435E5F") = {90, 0, 0, 1};
        P<uint8_t>(e, "879DEE18") = local;
        w.log.clear();
        Run(e);
        Quaternion delta, expected, unit;
        // 90 degrees becomes radians with the factor π/180 before the delta quaternion is built.
        qmQuatFromEulerYXZ(delta, 90 * 0.017453292f, 0, 0);
        // With the flag set the delta multiplies from the left, otherwise from the right; the
        // action's result is compared with that product after a fast normalise.
        if (local)
            qmQuatMultiply(expected, delta, start);
        else
            qmQuatMultiply(expected, start, delta);
        qmQuatNormaliseFast(unit, expected);
        const Quaternion& got = n->transform.rotation;
        EXPECT_FLOAT_EQ(got.x, unit.x);
        EXPECT_FLOAT_EQ(got.y, unit.y);
        EXPECT_FLOAT_EQ(got.z, unit.z);
        // Only x, y and z are compared exactly; w is covered by the unit-length check within 1e-3.
        EXPECT_NEAR(Norm(got), 1, 1e-3);
        // The log is cleared before each run, so it holds just the turn and one Sync.
        const std::vector<std::string> sync = {"RotateAround n 1", "Sync n 0 1 -1"};
        EXPECT_EQ(w.log, sync);
    }
}

TEST_F(StockTransformTest, ScaleAndOrientation)
{
    FakeNode* n = w.Node("n");
    n->transform.scale = {2, 3, 4, 1};
    CFActionListEntry* scale = Make("faScaleNode");
    Ref(scale, "407CAFA7", n);
    // With the flag below set, only x is scaled: 2 × 5 = 10, while y and z keep 3 and 4.
    P<float>(scale, "837165EE") = 5;
    P<uint8_t>(scale, "139E8690") = 1;
    Run(scale);
    EXPECT_EQ(n->transform.scale.x, 10);
    EXPECT_EQ(n->transform.scale.y, 3);
    EXPECT_EQ(n->transform.scale.z, 4);

    CFActionListEntry* orient = Make("faSetNodeOrientation");
    Ref(orient, "F2B386B3", n);
    // The rotation is set to something other than the identity first, so the identity checked
    // below must come from the action.
    n->transform.rotation = {1, 0, 0, 0};
    // (0, 2, 0) points straight up with length 2.
    P<StockVector>(orient, "D028F5CA") = {0, 2, 0, 1};
    Run(orient);
    const StockVector& stored = P<StockVector>(orient, "D028F5CA");
    EXPECT_EQ(stored.x, 0);
    EXPECT_EQ(stored.y, 1); // the parameter itself is normalised
    EXPECT_EQ(stored.z, 0);
    // Straight up is the identity, not the kernel's fixed quarter turn.
    EXPECT_EQ(n->transform.rotation.x, 0);
    EXPECT_EQ(n->transform.rotation.y, 0);
    EXPECT_EQ(n->transform.rotation.z, 0);
    EXPECT_EQ(n->transform.rotation.w, 1);
    EXPECT_EQ(w.log.back(), "Sync n 0 1 -1");
    // Any other direction keeps the kernel's turn.
    P<StockVector>(orient, "D028F5CA") = {1, 0, 0, 1};
    Run(orient);
    Quaternion turned, unit;
    // The expected value comes from the same kernel call, normalised the same way.
    qmQuatFromYAxisTo(turned, Vec4{1, 0, 0, 0}, nullptr);
    qmQuatNormaliseFast(unit, turned);
    EXPECT_FLOAT_EQ(n->transform.rotation.x, unit.x);
    EXPECT_FLOAT_EQ(n->transform.rotation.z, unit.z);
    EXPECT_FLOAT_EQ(n->transform.rotation.w, unit.w);
    P<StockVector>(orient, "D028F5CA") = {0, 0, 0, 1};
    Run(orient); // a zero direction stays zero
    EXPECT_EQ(P<StockVector>(orient, "D028F5CA").y, 0);
}

TEST_F(StockTransformTest, LookAtTurnsOverItsFramesThenObservesTheTarget)
{
    FakeNode* source = w.Node("source");
    FakeNode* target = w.Node("target");
    FakeNode* before = w.Node("before");
    target->transform.position = {0, 0, 10, 1};
    source->observed = before;
    auto* e = static_cast<CFAction*>(Make("faSetNodeToLookAt"));
    Ref(e, "E61B2592", source);
    Ref(e, "FE701D84", target);
    // With 30 repeats the turn spans 30 frames, which Bind reports as 0.5 seconds in the FromTo
    // log.
    e->m_initialRepeats = 30;
    e->Bind(nullptr, nullptr);
    EXPECT_EQ(w.log.back(), "FromTo 0 1 0.5 0 0 0 0"); // 30 frames at 60 frames a second
    int frames = 0;
    // The cap of 100 frames keeps the loop finite if the action never sets ACTION_DONE.
    while (!(e->m_flags & ACTION_DONE) && frames < 100)
    {
        Run(e);
        ++frames;
        if (frames == 1)
        {
            EXPECT_EQ(source->observed, nullptr); // the old observation is cleared while turning
            // The node observed before the turn is held in this parameter while the turn runs.
            EXPECT_EQ(P<CFWorldNode*>(e, "9DAFF5B3"), H(before));
        }
    }
    // The turn takes its 30 frames plus one to three more to finish and observe the target.
    EXPECT_GE(frames, 31);
    EXPECT_LE(frames, 33);
    EXPECT_EQ(source->observed, target);
    EXPECT_NEAR(Norm(source->transform.rotation), 1, 1e-3);
    EXPECT_EQ(P<CFWorldNode*>(e, "9DAFF5B3"), nullptr); // armed afresh
    // Detaching leaves no pending alterations in the world.
    e->Detach();
    EXPECT_TRUE(w.alters.empty());
}

TEST_F(StockTransformTest, FollowSplineCompletesOnlyWhenRunningOnce)
{
    FakeNode* follower = w.Node("follower");
    FakeNode* path = w.Node("path");
    path->Add(kKindSpline);
    // Loop count 1 runs the spline once and 2 keeps it going, so only the first finishes despite
    // ACTION_REPEAT_FOREVER.
    for (uint32_t loop : {1u, 2u})
    {
        auto* e = static_cast<CFAction*>(Make("faFollowSpline"));
        e->m_flags |= ACTION_REPEAT_FOREVER;
        Ref(e, "0103D274", path);
        Ref(e, "F2B386B3", follower);
        P<uint32_t>(e, "C90940AC") = 0; // frame time
        P<uint32_t>(e, "EF521425") = 2; // per-mille
        P<uint32_t>(e, "DB1C3FB3") = loop;
        int frames = 0;
        // The cap of 200 frames is what the never-ending case reaches.
        while (!(e->m_flags & ACTION_DONE) && frames < 200)
        {
            Run(e);
            ++frames;
        }
        if (loop == 1)
        {
            EXPECT_GE(frames, 59);
            EXPECT_LE(frames, 61);
            EXPECT_EQ(P<float>(e, "450F6B34"), 0);                        // progress reset
            EXPECT_EQ(w.log.back().rfind("MoveTowards follower", 0), 0u); // the last move still happens
        }
        else
            EXPECT_EQ(frames, 200);
    }
    // Node velocity: distance along the spline, mode 0, orientation along the reversed tangent.
    auto* e = static_cast<CFAction*>(Make("faFollowSpline"));
    Ref(e, "0103D274", path);
    Ref(e, "F2B386B3", follower);
    P<uint32_t>(e, "C90940AC") = 0x21;
    // The node's motion (3, 4, 0) has length 5, which appears as the distance passed to Evaluate.
    follower->motion = {3, 4, 0, 0};
    Run(e);
    EXPECT_EQ(w.log[w.log.size() - 2], "Evaluate 5 0 2 1");
    EXPECT_EQ(w.log.back(), "MoveTowards follower 5 0 0 rot 0 0.5 0");
}

TEST_F(StockTransformTest, FollowPlaceShowAndFlags)
{
    FakeNode* a = w.Node("a");
    FakeNode* b = w.Node("b");
    b->transform.position = {1, 2, 3, 1};
    CFActionListEntry* follow = Make("faFollowNode");
    Ref(follow, "F2B386B3", a);
    Ref(follow, "9DFAC4B1", b);
    Run(follow);
    // The log shows b's position (1, 2, 3) followed by the values the action uses for settings
    // left unset.
    EXPECT_EQ(w.log.back(), "MoveTowards a 1 2 3 none 1000 0.5 10");

    CFActionListEntry* place = Make("faPlaceNode");
    Ref(place, "B379F442", a);
    Ref(place, "AF3B835A", b);
    P<uint8_t>(place, "E94ECB05") = 1;
    Run(place);
    EXPECT_EQ(w.log.back(), "MoveToNode a b 0 1 0");

    CFActionListEntry* show = Make("faShowNode");
    Ref(show, "407CAFA7", a);
    P<uint32_t>(show, "78C753AE") = 0x3;
    Run(show);
    EXPECT_EQ(w.log.back(), "SetVisible a 1 1");

    FakeNode* groupNode = w.Node("group");
    FakeBehaviour* group = groupNode->Add(kKindGroup);
    FakeNode* c = w.Node("c");
    // Every member gets its own SetVisible, in member order.
    group->members = {a, b, c}; // last index 2
    CFActionListEntry* showGroup = Make("faShowGroup");
    Ref(showGroup, "C56BA41E", groupNode);
    P<uint8_t>(showGroup, "D6BFCB92") = 1;
    w.log.clear();
    Run(showGroup);
    const std::vector<std::string> shown = {"SetVisible a 1 0", "SetVisible b 1 0", "SetVisible c 1 0"};
    EXPECT_EQ(w.log, shown);

    CFActionListEntry* flag = Make("faSetUserFlag");
    Ref(flag, "F2B386B3", a);
    // Flag 33 lands as bit 0x2 of the first flag word.
    P<uint32_t>(flag, "978F302B") = 33;
    P<uint8_t>(flag, "6D76D26C") = 1;
    // The word is cleared first, so both the set and the later clear are checked against exact
    // values.
    a->flags[0] = 0;
    Run(flag);
    EXPECT_EQ(a->flags[0], 0x2u);
    // Writing 0 to the same flag clears the bit again.
    P<uint8_t>(flag, "6D76D26C") = 0;
    Run(flag);
    EXPECT_EQ(a->flags[0], 0u);
}

TEST_F(StockTransformTest, ReplicateTwiceMakesTwoCopiesAndKeepsTheSecond)
{
    FakeNode* templ = w.Node("template");
    int sector = 0;
    // The template's sector pointer is what the Replicate log prints when no named sector is
    // given.
    templ->sector = &sector;
    CFActionListEntry* e = Make("faReplicateNode");
    Ref(e, "37AA6FF1", templ);
    Run(e);
    // Each run makes a new copy under the same name.
    Run(e);
    ASSERT_EQ(w.nodes.size(), 4u); // context, template, two copies
    EXPECT_EQ(w.nodes[2]->name, "template-Copy");
    EXPECT_EQ(w.nodes[3]->name, "template-Copy");
    EXPECT_EQ(w.log.back(),
              Fmt("Replicate template - %p 1 template-Copy 10100", static_cast<void*>(&sector)));
    // The output reference names the latest copy: its hash matches node 3 and its handle is 103.
    const NodeReference& copy = P<NodeReference>(e, "646A32DA");
    EXPECT_EQ(copy.nameHash, w.nodes[3]->nameHash);
    EXPECT_EQ(copy.handle, 103u); // the second copy
    // A named sector of the world comes first.
    int named = 0;
    w.sectors[qkNameHash("sectorB")] = &named;
    // Once the reference names a sector the world knows, that sector's pointer replaces the
    // template's in the log.
    P<NodeReference>(e, "9BFAA66D").nameHash = qkNameHash("sectorB");
    Run(e);
    EXPECT_EQ(w.log.back(), Fmt("Replicate template - %p 1 template-Copy 10100", static_cast<void*>(&named)));
}

TEST_F(StockTransformTest, TransferNodeRefsMovesEveryReferencingBehaviour)
{
    FakeNode* from = w.Node("from");
    FakeNode* to = w.Node("to");
    // Two of the three behaviours reference nodes; the prop is not moved.
    from->Add(kKindNodeReferencing);
    from->Add(kKindProp);
    from->Add(kKindNodeReferencing);
    CFActionListEntry* e = Make("faTransferNodeRefs");
    Ref(e, "0C7A6EC7", from);
    Ref(e, "AF3B835A", to);
    // Only the source is marked pool owner at first, so the first run moves nothing and logs
    // nothing.
    from->flags[0] |= kNodePoolOwner;
    Run(e); // the target is no pool owner
    EXPECT_EQ(from->behaviours.size(), 3u);
    to->flags[0] |= kNodePoolOwner;
    Run(e);
    EXPECT_EQ(from->behaviours.size(), 1u);
    EXPECT_EQ(to->behaviours.size(), 2u);
    // The log holds one Begin, Take, End triple per moved behaviour, all from the second run.
    const std::vector<std::string> moved = {"BeginTransfer", "TakeBehaviour to from", "EndTransfer",
                                            "BeginTransfer", "TakeBehaviour to from", "EndTransfer"};
    EXPECT_EQ(w.log, moved);
}
