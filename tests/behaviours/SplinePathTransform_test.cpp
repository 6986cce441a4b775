// Spline-path transforms: the record made for a node record, its copy, and its placement by time along
// a spline in each evaluation mode.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "TwoSegmentSpline.h"
#include "behaviours/CFBehaviourSpline.h"
#include "behaviours/BehaviourStockWorld.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/SplinePathTransform.h"
#include "kernel/qkNameHash.h"
#include "registry/stock/StockWorld.h"
#include "world/SectorTestWorld.h"

namespace
{
using SplinePathAlongTwoSegments = TwoSegmentSpline;
} // namespace

// Built from hash 0x5151 and start time 0.5, the transform has loop mode 2, evaluation mode 0,
// speed 1, one reference and no spline, so its position stays at the origin.
TEST(SplinePathTransforms, WorldRecordsMakeAnUnboundPathAtTheirStartTime)
{
    Transform* made = MakeWorldSplinePathTransform(0x5151, 0.5f);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->flags & kTransformSplinePath);
    auto* t = static_cast<SplinePathTransform*>(made);
    EXPECT_EQ(t->splineNodeHash, 0x5151u);
    EXPECT_EQ(t->loopMode, 2u);
    EXPECT_EQ(t->evaluationMode, 0u);
    EXPECT_EQ(t->speed, 1.0f);
    EXPECT_EQ(t->time, 0.5f);
    EXPECT_EQ(t->previous, 0.5f);
    EXPECT_EQ(t->refCount, 1);
    EXPECT_EQ(t->position.x, 0.0f) << "no spline yet: the transform stays where it is";

    // SetTime scales its argument by speed, storing 3 × 2 = 6, while previous keeps the start
    // value 0.5 on this unbound path.
    t->speed = 2.0f;
    t->SetTime(3.0f);
    EXPECT_EQ(t->time, 6.0f);
    EXPECT_EQ(t->previous, 0.5f);

    // The clone copies the hash and the scaled time, and both the copy and the original reach zero
    // references with a single Release.
    Transform* copy = t->Clone(nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->flags & kTransformSplinePath);
    EXPECT_EQ(static_cast<SplinePathTransform*>(copy)->splineNodeHash, 0x5151u);
    EXPECT_EQ(static_cast<SplinePathTransform*>(copy)->time, 6.0f);
    EXPECT_EQ(copy->Release(0), 0);
    EXPECT_EQ(made->Release(0), 0); // freed from the heap, not given to a pool
}

TEST_F(SplinePathAlongTwoSegments, EvaluationModesPlaceTheTransform)
{
    struct Case
    {
        uint32_t mode;
        float t;
        float x, z;
    };
    // Each case gives a mode, the raw time passed to SetTime and the x and z the point must reach;
    // SetTime must store the raw time, not a converted one.
    const Case cases[] = {
        {1, 1500.0f, 10.0f, 15.0f}, // segment parameter: half of the second segment
        {2, 500.0f, 10.0f, 10.0f},  // per mille of the whole: 2 s, a third of the second
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        SplinePathTransform t;
        t.spline = &spline;
        t.evaluationMode = c.mode;
        t.loopMode = SPLINE_LOOP_CLAMP;
        // TRANSFORM_CHANGED is cleared first so the later check proves SetTime set it.
        t.flags &= uint16_t(~TRANSFORM_CHANGED);
        t.SetTime(c.t);
        EXPECT_FLOAT_EQ(t.position.x, c.x);
        EXPECT_FLOAT_EQ(t.position.z, c.z);
        EXPECT_TRUE(t.flags & TRANSFORM_CHANGED);
        EXPECT_EQ(t.time, c.t);
    }
}

TEST(SplinePathTransforms, DistanceModeMovesAboutTheDistanceFromThePreviousTime)
{
    // (0,0,0) -> (10,0,0) at 1 unit per second, then -> (10,0,30) at 1.5.
    CFBehaviourSpline slow{nullptr};
    const SplineKnot knots[3] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 30}};
    const SplineSegmentDesc segments[2] = {{false, 0, 1, {10, 0, 0, 0}, {}, 10.0f, 1.0f},
                                           {false, 1, 2, {0, 0, 30, 0}, {}, 30.0f, 1.5f}};
    ASSERT_TRUE(slow.SetPath(knots, 3, segments, 2));
    SplinePathTransform t;
    t.spline = &slow;
    t.evaluationMode = 0;
    t.loopMode = SPLINE_LOOP_CLAMP;
    // One unit short of the corner, a 4-second step by time alone would end at (10, 0, 4.5),
    // sqrt(1 + 20.25) ≈ 4.6 from (9, 0, 0); distance mode must instead land about 4 away, so the
    // time it keeps is under 13.
    t.time = 9.0f; // at (9, 0, 0)
    t.SetTime(13.0f);
    EXPECT_EQ(t.previous, 9.0f);
    EXPECT_EQ(t.position.x, 10.0f) << "round the corner";
    const float dx = t.position.x - 9.0f, dz = t.position.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 4.0f, 0.2f) << "about 4 units from where it was";
    EXPECT_LT(t.time, 13.0f) << "the corrected time is kept: time alone would have gone 4.6 units";
}

TEST_F(SplinePathAlongTwoSegments, FinishedByEvaluationMode)
{
    // With a limit of 3, mode 0 finishes past 3 seconds, mode 1 past 2000 (two segments of 1000
    // each) and mode 2 past 1000 per mille; the unknown mode 7 counts as finished at time 0, as
    // does a path with no spline.
    spline.headerValue = 3.0f;
    struct Case
    {
        uint32_t mode;
        float time;
        bool finished;
    } cases[] = {{0, 2.9f, false}, {0, 3.1f, true},  {1, 2000.0f, false}, {1, 2001.0f, true},
                 {2, 1000.0f, false}, {2, 1000.5f, true}, {7, 0.0f, true}};
    for (const Case& c : cases)
    {
        SplinePathTransform t;
        t.spline = &spline;
        t.evaluationMode = c.mode;
        t.time = c.time;
        EXPECT_EQ(t.IsFinished(), c.finished) << c.mode << " " << c.time;
    }
    SplinePathTransform unbound;
    EXPECT_TRUE(unbound.IsFinished());
}

TEST_F(SplinePathAlongTwoSegments, ARotatedPathFacesBackAlongItsTangent)
{
    SplinePathTransform t;
    t.spline = &spline;
    t.evaluationMode = 1;
    t.loopMode = SPLINE_LOOP_CLAMP;
    // With smoothRotation 0 the starting Euler rotation is discarded, and at 1500 in mode 1 the
    // point lies halfway along the second segment.
    t.smoothRotation = 0;
    t.SetRotationEulerYXZ(0.1f, 0.2f, 0.0f); // any rotation: the path then turns it
    t.SetTime(1500.0f);
    Transform facing;
    facing.position = t.position;
    facing.SetFacing({t.position.x, t.position.y, t.position.z + 1.0f, 1.0f}, 0.0f);
    // The magnitude of the dot product of two unit quaternions is near 1 exactly when they give
    // the same rotation, since q and -q rotate alike.
    EXPECT_NEAR(std::fabs(t.rotation.x * facing.rotation.x + t.rotation.y * facing.rotation.y +
                          t.rotation.z * facing.rotation.z + t.rotation.w * facing.rotation.w),
                1.0f, 1e-4f)
        << "faces as if looking at a point ahead along +z";

    // Eased: the previous rotation keeps the weight 1 - frame time.
    SplinePathTransform eased;
    // smoothRotation keeps its default here, so a single SetTime only blends toward the path's
    // facing, and the result stays within a dot product of 0.99 of the earlier rotation.
    eased.spline = &spline;
    eased.evaluationMode = 1;
    eased.loopMode = SPLINE_LOOP_CLAMP;
    eased.SetRotationEulerYXZ(0.1f, 0.2f, 0.0f);
    const Quaternion before = eased.rotation;
    eased.SetTime(1500.0f);
    const float toBefore = std::fabs(eased.rotation.x * before.x + eased.rotation.y * before.y +
                                     eased.rotation.z * before.z + eased.rotation.w * before.w);
    EXPECT_GT(toBefore, 0.99f) << "one frame of easing stays near the last rotation";
}

// A stock world with a straight 10-unit spline on the node "rail".
class SplineRailWorld : public SectorWorld
{
  protected:
    // The rail node sits under sector 1 and carries a 10-unit straight spline; a rider started at
    // time 0.25 on it ends up at x = 2.5, as the tests below expect.
    void SetUp() override
    {
        SectorWorld::SetUp();
        BehavioursInstallStockWorld();
        rail = MakeNode("rail");
        rail->LinkAsSibling(SectorAt(1), nullptr);
        spline = std::make_unique<CFBehaviourSpline>(rail);
        const SplineKnot knots[2] = {{0, 0, 0}, {10, 0, 0}};
        const SplineSegmentDesc straight = {false, 0, 1, {10, 0, 0, 0}, {}, 10.0f, 10.0f};
        ASSERT_TRUE(spline->SetPath(knots, 2, &straight, 1));
        ASSERT_TRUE(rail->Behaviours().AddBehaviour(spline.get()));
    }
    void TearDown() override
    {
        // The behaviour is removed from the rail node before the stock world is reset and the
        // unique_ptr frees the spline, so the node no longer lists it when it is destroyed.
        rail->Behaviours().RemoveBehaviour(spline.get());
        ResetStockWorld();
        spline.reset();
        SectorWorld::TearDown();
    }

    CFWorldNode* rail = nullptr;
    std::unique_ptr<CFBehaviourSpline> spline;
};

TEST_F(SplineRailWorld, AWorldSplinePathFindsItsSplineByNodeName)
{
    // Each case makes a new rider; "nowhere" names no node, so resolution must leave spline null
    // and the position at x = 0.
    struct Case
    {
        const char* names;
        bool found;
    } cases[] = {{"rail", true}, {"nowhere", false}};
    for (const Case& c : cases)
    {
        CFWorldNode* rider = MakeNode("rider");
        rider->LinkAsSibling(SectorAt(1), nullptr);
        Transform* made = MakeWorldSplinePathTransform(qkNameHash(c.names), 0.25f);
        ASSERT_NE(made, nullptr);
        rider->CommittedTransform() = made;
        // The node tree is rebuilt after the new rider is linked and before ResolveWorldSplinePath
        // looks up the rail by name.
        world->BuildNodeTree();
        ResolveWorldSplinePath(rider, world);
        auto* path = static_cast<SplinePathTransform*>(made);
        EXPECT_EQ(path->spline, c.found ? spline.get() : nullptr) << c.names;
        EXPECT_FLOAT_EQ(made->position.x, c.found ? 2.5f : 0.0f) << "placed at its start time, or left";
        // The committed pointer is cleared before Release so the rider does not keep pointing at
        // the freed transform.
        rider->CommittedTransform() = nullptr;
        made->Release(0);
    }
}

// A drawable node of world data keeps its path as the pending transform behind a moving committed copy
// that carries the path's flag: stage 1 binds the path wherever the node holds it and leaves the copy.
TEST_F(SplineRailWorld, StageOneBindsThePathWhereverTheNodeHoldsIt)
{
    BehavioursInstallNodeHooks();
    // The first pass puts the path in both the committed and pending slots; the second commits a
    // moving copy flagged kTransformSplinePath and leaves the path only in the pending slot.
    for (const bool movingCopy : {false, true})
    {
        CFWorldNode* rider = MakeNode("rider");
        rider->LinkAsSibling(SectorAt(1), nullptr);
        Transform* made = MakeWorldSplinePathTransform(qkNameHash("rail"), 0.25f);
        ASSERT_NE(made, nullptr);
        MovingTransform* copy = movingCopy ? new MovingTransform(kTransformSplinePath) : nullptr;
        if (copy)
            copy->velocity = {1.0f, 2.0f, 3.0f, 0.0f};
        rider->CommittedTransform() = copy ? static_cast<Transform*>(copy) : made;
        rider->PendingTransform() = made;
        world->BuildNodeTree();
        // In both passes stage 1 must bind the pending path to the rail's spline and place it at
        // 2.5, while the copy keeps its velocity and stays at x = 0.
        rider->InitialiseStage(world, 1);
        EXPECT_EQ(static_cast<SplinePathTransform*>(made)->spline, spline.get()) << movingCopy;
        EXPECT_FLOAT_EQ(made->position.x, 2.5f) << movingCopy;
        if (copy)
        {
            EXPECT_FLOAT_EQ(copy->velocity.y, 2.0f) << "the copy is no path";
            EXPECT_FLOAT_EQ(copy->position.x, 0.0f);
            copy->Release(0);
        }
        // Both slots are cleared before the path is released, so the rider holds no pointer to it
        // afterwards.
        rider->CommittedTransform() = rider->PendingTransform() = nullptr;
        made->Release(0);
    }
}
