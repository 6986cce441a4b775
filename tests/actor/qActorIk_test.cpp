// Node aiming, two-bone IK (plain, limited, world targets) and physics springs.
#include "BuiltActor.h"
#include "actor/qActorIk.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using B = ActorImageBuilder;

uint32_t EveryFormatUnknown(uint8_t, uint32_t)
{
    return 0;
}

// The checked image with its node array built, under this file's vertex strides.
struct IkActor : BuiltActor
{
    // Every test in this file builds its actor with EveryFormatUnknown, which returns 0 for any
    // arguments.
    explicit IkActor(B& b) : BuiltActor(b, EveryFormatUnknown) {}
};

// At returns the translation row of the world matrix with w set to 1. ExpectNear compares only x,
// y and z.
Vec4 At(const NodeInstance& n)
{
    return {n.world.m[3][0], n.world.m[3][1], n.world.m[3][2], 1.0f};
}

void ExpectNear(const Vec4& a, const Vec4& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// hip (0) at the origin, knee (1) one down, foot (2) one further down; the root moves the actor by (5, 0, 0).
struct Leg : ::testing::Test
{
    B b{4};
    IkActor* built = nullptr;
    NodeInstance *hip, *knee, *foot;
    void SetUp() override
    {
        const uint32_t h = b.AddNode(1, "hip", 0);
        const uint32_t k = b.AddNode(1, "knee", 1, h);
        b.AddNode(1, "foot", 2, k);
        built = new IkActor(b);
        hip = &built->nodes[0], knee = &built->nodes[1], foot = &built->nodes[2];
        // Each child sits one unit below its parent, so both bones are 1 long.
        knee->position = {0, -1, 0, 1};
        foot->position = {0, -1, 0, 1};
        // A slight bend so that the knee knows which way to go.
        knee->orientation = {0.0f, 0.0f, std::sin(0.05f), std::cos(0.05f)};
        // The foot quaternion is a 0.4-radian turn about x, using the half angle 0.2. The knee's
        // is a 0.1-radian turn about z.
        foot->orientation = {std::sin(0.2f), 0.0f, 0.0f, std::cos(0.2f)};
        // The root moves the actor by +5 in x, but the node world matrices read by At stay in
        // model space. Model-space targets therefore leave that offset out.
        qmMatTranslation(built->instance.root, 5, 0, 0);
        qmMatTranslation(built->instance.unscaledRoot, 5, 0, 0);
        built->Update();
    }
    void TearDown() override { delete built; }
};
} // namespace

TEST_F(Leg, WeightBelowTheThresholdLeavesThePose)
{
    const Matrix44 before = foot->world;
    // A weight of 0.00005 is below the solver's threshold, so the foot's world matrix must be
    // bit-for-bit unchanged.
    IkChain chain{{1, -1, 0, 1}, hip, knee, foot, 0.00005f, 0, 0, {}};
    qActorSolveTwoBoneIk(&built->instance, &chain);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(foot->world.m[r][c], before.m[r][c]);
}

TEST_F(Leg, FullWeightReachesATargetAndKeepsTheEndsOrientation)
{
    const Matrix44 before = foot->world;
    // The target lies sqrt(1 + 1.44 + 0.09) ≈ 1.59 from the hip, which is less than the two bone
    // lengths added together (2).
    const Vec4 target{1.0f, -1.2f, 0.3f, 1.0f}; // model space, within reach
    IkChain chain{target, hip, knee, foot, 1.0f, 0, 0, {}};
    qActorSolveTwoBoneIk(&built->instance, &chain);
    ExpectNear(At(*foot), target);
    EXPECT_NEAR(
        std::sqrt(std::pow(At(*knee).x, 2.0f) + std::pow(At(*knee).y, 2.0f) + std::pow(At(*knee).z, 2.0f)),
        1.0f, 1e-4f); // the bones keep their lengths
    // Only the upper 3×3, the rotation part, is compared, because the translation has moved to the
    // target.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(foot->world.m[r][c], before.m[r][c], 1e-4f) << r << "," << c;

    // A world-space target is brought into model space for the solve and put back afterwards.
    IkChain world{{5.0f, -1.5f, 0.5f, 1.0f}, hip, knee, foot, 1.0f, 1, 0, {}};
    // qActorApplyIkChains walks the instance's own chain array, so it is pointed at the local
    // chain with a count of 1.
    built->instance.ikChains = &world;
    built->instance.ikChainCount = 1;
    qActorApplyIkChains(&built->instance);
    ExpectNear(At(*foot), {0.0f, -1.5f, 0.5f, 1.0f});
    EXPECT_EQ(world.target.x, 5.0f);
}

TEST_F(Leg, LimitsClampTheTurnedNodes)
{
    IkChain chain{{1.0f, -1.0f, 0.0f, 1.0f}, hip, knee, foot, 1.0f, 0, 1, {}};
    // With one pair of limits at zero and the other at ±3, the test expects the hip's quaternion
    // vector part to stay at zero.
    IkLimits limits{{0, 0, 0, 0}, {0, 0, 0, 0}, {-3, -3, -3, 0}, {3, 3, 3, 0}};
    IkChainList list{&chain, &limits, 0, 1};
    qActorApplyIkList(&built->instance, &list);
    // The hip may not turn at all.
    EXPECT_NEAR(hip->orientation.x, 0.0f, 1e-5f);
    EXPECT_NEAR(hip->orientation.y, 0.0f, 1e-5f);
    EXPECT_NEAR(hip->orientation.z, 0.0f, 1e-5f);
}

TEST_F(Leg, AimTurnsTheChildTowardTheTarget)
{
    // The target's x of 6 is 1 past the root's +5, so after the aim the knee should sit at
    // model-space x = 1.
    qActorAimNodeAt(&built->instance, hip, knee, {6.0f, 0.0f, 0.0f, 1.0f}, QA_AIM_RECOMPUTE);
    // The aim changes only the hip. Updating the path down to the knee refreshes the knee's world
    // matrix before it is read.
    qActorUpdateNodePath(&built->instance, knee, hip);
    const Vec4 k = At(*knee);
    EXPECT_NEAR(k.x, 1.0f, 1e-5f); // the knee now lies along +x from the hip
    EXPECT_NEAR(k.y, 0.0f, 1e-5f);
}

TEST_F(Leg, SpringWithFullStiffnessReachesRestInOneSubStep)
{
    const float limits[4] = {};
    NodePhysicsBlock* block =
        qActorEnableNodePhysics(foot, built->instance.root, 1, 0.0f, 1.0f, 1.0f, 0.0f, nullptr, 7, 0, limits);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(foot->flags & QA_NI_ACTOR_PHYSICS);
    // The value 7 passed in is kept unchanged in block->user.
    EXPECT_EQ(block->user, 7u);
    const Vec4 rest = At(*foot);
    // The block's tip is a world-space point, so rest is compared with +5 added to x.
    block->tip = {5.5f, -1.2f, 0.4f, 1.0f};
    qActorStepNodeSpring(block, foot, knee, &built->instance, 1);
    ExpectNear(block->tip, {rest.x + 5.0f, rest.y, rest.z, 1.0f});
    // Calling it again with 0 in place of the earlier 1 returns the same block and clears the
    // physics flag. The block stays in place until qActorFreeNodePhysics.
    EXPECT_EQ(qActorEnableNodePhysics(foot, built->instance.root, 0, 0, 0, 0, 0, nullptr, 0, 0, limits),
              block);
    EXPECT_FALSE(foot->flags & QA_NI_ACTOR_PHYSICS);
    qActorFreeNodePhysics(foot);
}

TEST_F(Leg, ZeroConeKeepsTheTipAtRestAtTheSpringLength)
{
    const float limits[4] = {};
    NodePhysicsBlock* block =
        qActorEnableNodePhysics(foot, built->instance.root, 1, 0.1f, 0.3f, 0.0f, 4.0f, nullptr, 0, 0, limits);
    const Vec4 rest = At(*foot);
    // The tip is both displaced and given a velocity. After three substeps it must still come back
    // to rest, one bone length from the pivot.
    block->tip = {7.0f, 2.0f, -1.0f, 1.0f};
    block->velocity = {0.5f, 0.5f, 0.0f, 0.0f};
    qActorStepNodeSpring(block, foot, knee, &built->instance, 3);
    ExpectNear(block->tip, {rest.x + 5.0f, rest.y, rest.z, 1.0f});
    const Vec4 pivot = At(*knee);
    const float dx = block->tip.x - (pivot.x + 5.0f), dy = block->tip.y - pivot.y,
                dz = block->tip.z - pivot.z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f, 1e-5f);
    qActorFreeNodePhysics(foot);
}

TEST(ActorSprings, ANodeWithSiblingsMovesInsteadOfTurningItsPivot)
{
    B b(4);
    const uint32_t p = b.AddNode(1, "pivot", 0);
    b.AddNode(1, "tip", 1, p);
    b.AddNode(1, "other", 2, p);
    IkActor built(b);
    NodeInstance *pivot = &built.nodes[0], *tip = &built.nodes[1];
    tip->position = {0, -1, 0, 1};
    built.Update();
    const float limits[4] = {};
    NodePhysicsBlock* block =
        qActorEnableNodePhysics(tip, built.instance.root, 1, 0.0f, 0.5f, 1.0f, 0.0f, nullptr, 0, 0, limits);
    // The tip is pushed 0.5 sideways in x. A pivot with more than one child keeps its orientation,
    // and only the tip's result position moves.
    block->tip = {0.5f, -1.0f, 0.0f, 1.0f};
    qActorStepNodeSpring(block, tip, pivot, &built.instance, 1);
    EXPECT_NE(block->resultPosition.x, 0.0f); // moved toward where the tip swung
    EXPECT_EQ(block->resultOrientation.w, pivot->orientation.w);
    EXPECT_EQ(block->resultOrientation.z, 0.0f);
    qActorFreeNodePhysics(tip);

    // An only child turns its pivot instead, keeping its own position.
    B single(4);
    const uint32_t q = single.AddNode(1, "pivot", 0);
    single.AddNode(1, "tip", 1, q);
    IkActor one(single);
    one.nodes[1].position = {0, -1, 0, 1};
    one.Update();
    block = qActorEnableNodePhysics(&one.nodes[1], one.instance.root, 1, 0.0f, 0.5f, 1.0f, 0.0f, nullptr, 0,
                                    0, limits);
    block->tip = {0.5f, -1.0f, 0.0f, 1.0f};
    qActorStepNodeSpring(block, &one.nodes[1], &one.nodes[0], &one.instance, 1);
    // With a single child the tip stays at its rest y of -1 and the pivot's result orientation
    // turns about z instead.
    EXPECT_EQ(block->resultPosition.y, -1.0f);
    EXPECT_NE(block->resultOrientation.z, 0.0f);
    qActorFreeNodePhysics(&one.nodes[1]);
}
