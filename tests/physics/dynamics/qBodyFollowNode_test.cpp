// Bodies placed by model nodes: which links are followed, the target and orientation, the kept height,
// the two-node mode and the velocities from the model's frame step.
#include "physics/dynamics/qBodyFollowNode.h"

#include "../PhysicsTestUtil.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
int gBfOrientationCalls = 0, gBfPositionCalls = 0;
Vec4 gBfApplied;
void BfRecordOrientation(SimulationBody*, const Quaternion&)
{
    ++gBfOrientationCalls;
}
void BfRecordPosition(SimulationBody*, const Vec4& p, int)
{
    ++gBfPositionCalls;
    gBfApplied = p;
}

Matrix44 BfIdentity()
{
    Matrix44 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

void BfExpectQuatNear(const Quaternion& a, const Quaternion& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(a.z, b.z, 1e-6f);
    EXPECT_NEAR(a.w, b.w, 1e-6f);
}

class FollowNode : public testing::Test
{
  protected:
    SimWorldOps saved = SimWorldHooks;
    SimulationSystem system{};
    SimulationBody body{};
    CollisionGeometry geometry{};
    BodyNodeLink link{};
    ActorInstance model{};
    NodeInstance node{}, second{};
    Quaternion turn{}; // the node's rotation: a quarter turn about Y

    void SetUp() override
    {
        gBfOrientationCalls = gBfPositionCalls = 0;
        SimWorldHooks.bodySetOrientation = BfRecordOrientation;
        SimWorldHooks.bodyApplyPosition = BfRecordPosition;
        // The model at x = 10, scaled by 2 in its scaled root only.
        model.root = BfIdentity();
        model.root.m[0][0] = model.root.m[1][1] = model.root.m[2][2] = 2.0f;
        model.root.m[3][0] = 10.0f;
        model.unscaledRoot = BfIdentity();
        model.unscaledRoot.m[3][0] = 10.0f;
        model.physicsStepTime = 2.0f;
        node.world = BfIdentity();
        node.world.m[0][0] = 0.0f, node.world.m[0][2] = -1.0f;
        node.world.m[2][0] = 1.0f, node.world.m[2][2] = 0.0f;
        node.world.m[3][0] = 1, node.world.m[3][1] = 2, node.world.m[3][2] = 3;
        second.world = BfIdentity();
        second.world.m[3][0] = 3, second.world.m[3][1] = 2, second.world.m[3][2] = 1;
        qmMatToQuat(turn, node.world);
        link.model = &model;
        link.node = &node;
        link.offset = link.pairOffset = {0, 0, 0, 1};
        link.velocity = {7, 8, 9, 1};
        link.flags = NodeLinkDrives;
        geometry.referencePoint = {0, 1, 0, 1};
        body.geometry = &geometry;
        body.nodeLink = &link;
        body.rotation = body.rotationT = BfIdentity();
        body.position = {0, 7, 0, 1};
        body.previousPosition = {11, 5, 6, 1};
        body.linearVelocity = {5, 5, 5, 1};
        body.angularVelocity = {5, 5, 5, 1};
    }
    void TearDown() override { SimWorldHooks = saved; }
};
} // namespace

TEST_F(FollowNode, WhichLinksAreFollowed)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        int onlyIfDriving;
        int placed;
    };
    const Case cases[] = {
        {"driving link, only driving asked", NodeLinkDrives, 1, 1},
        {"not driving, only driving asked", 0, 1, 0},
        {"place-only, only driving asked", NodeLinkDrives | NodeLinkPlaceOnly, 1, 0},
        {"not driving, all asked", 0, 0, 1},
        {"place-only, all asked", NodeLinkPlaceOnly, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        link.flags = c.flags;
        EXPECT_EQ(qBodyFollowNode(&system, &body, c.onlyIfDriving, 1), c.placed);
        EXPECT_EQ(gBfOrientationCalls, c.placed);
        EXPECT_EQ(gBfPositionCalls, c.placed);
        if (!c.placed)
            ExpectVecBits(body.position, {0, 7, 0, 1});
        else
            ExpectVecNear(body.position, {12, 5, 6, 1}, 1e-6f);
        // Place-only leaves the velocities alone.
        const bool moves = c.placed && !(c.flags & NodeLinkPlaceOnly);
        EXPECT_EQ(body.linearVelocity.x, moves ? 30.0f : 5.0f);
    }
    // No link, or a link without a node: nothing.
    body.nodeLink = nullptr;
    EXPECT_EQ(qBodyFollowNode(&system, &body, 0, 1), 0);
    body.nodeLink = &link;
    link.node = nullptr;
    EXPECT_EQ(qBodyFollowNode(&system, &body, 0, 1), 0);
}

TEST_F(FollowNode, PlacementOrientationAndOffsets)
{
    ASSERT_EQ(qBodyFollowNode(&system, &body, 0, 0), 1);
    // The node's translation through the scaled root, plus the turned reference point.
    ExpectVecNear(body.position, {12, 5, 6, 1}, 1e-6f);
    ExpectVecBits(gBfApplied, body.position);
    BfExpectQuatNear(body.orientation, turn);
    // The rotation matrices are rebuilt from the new orientation.
    EXPECT_NEAR(body.rotation.m[0][0] * body.rotationT.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(body.rotation.m[0][2]), 1.0f, 1e-6f);

    // An offset equal to the node's rotation leaves the body unturned.
    link.offset = turn;
    ASSERT_EQ(qBodyFollowNode(&system, &body, 0, 0), 1);
    BfExpectQuatNear(body.orientation, {0, 0, 0, 1});

    // Two-node mode: the midpoint of both nodes, with the pair offset.
    system.flags = SimSystemTwoNodeFollow;
    link.secondNode = &second;
    link.pairOffset = {0, 0, 0, 1};
    ASSERT_EQ(qBodyFollowNode(&system, &body, 0, 0), 1);
    ExpectVecNear(body.position, {14, 5, 4, 1}, 1e-6f);
    BfExpectQuatNear(body.orientation, turn);
    // Without the system flag the second node is ignored.
    system.flags = 0;
    ASSERT_EQ(qBodyFollowNode(&system, &body, 0, 0), 1);
    ExpectVecNear(body.position, {12, 5, 6, 1}, 1e-6f);
}

TEST_F(FollowNode, KeepsHeightAndWorksWithoutGeometry)
{
    link.flags = NodeLinkDrives | NodeLinkKeepHeight;
    ASSERT_EQ(qBodyFollowNode(&system, &body, 1, 0), 1);
    ExpectVecNear(body.position, {12, 7, 6, 1}, 1e-6f); // x and z from the node, y kept
    ASSERT_EQ(qBodyFollowNode(&system, &body, 1, 0), 1);
    ExpectVecNear(body.position, {12, 7, 6, 1}, 1e-6f);

    // Without a geometry the body's position is the target; nothing is applied to a node.
    gBfPositionCalls = 0;
    body.geometry = nullptr;
    body.position.y = 3.0f;
    ASSERT_EQ(qBodyFollowNode(&system, &body, 1, 0), 1);
    ExpectVecNear(body.position, {12, 3, 6, 1}, 1e-6f);
    EXPECT_EQ(gBfPositionCalls, 0);
    link.flags = NodeLinkDrives;
    ASSERT_EQ(qBodyFollowNode(&system, &body, 1, 0), 1);
    ExpectVecNear(body.position, {12, 4, 6, 1}, 1e-6f);
}

TEST_F(FollowNode, VelocityFromTheFrameStep)
{
    struct Case
    {
        const char* name;
        float frameStep;
        int compute;
        Vec4 velocity;
    };
    const Case cases[] = {
        {"displacement x 60 / frame step", 2.0f, 1, {30, 0, 0, 1}},
        {"frame step 0: at rest", 0.0f, 1, {0, 0, 0, 1}},
        {"stored velocity", 2.0f, 0, {7, 8, 9, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        model.physicsStepTime = c.frameStep;
        ASSERT_EQ(qBodyFollowNode(&system, &body, 1, c.compute), 1);
        ExpectVecNear(body.linearVelocity, c.velocity, 1e-5f);
        ExpectVecBits(body.angularVelocity, {0, 0, 0, 1});
        ExpectVecNear(link.velocity, c.velocity, 1e-5f);
        if (c.compute)
            ExpectVecBits(body.previousPosition, body.position);
        else
            ExpectVecBits(body.previousPosition, {11, 5, 6, 1});
    }
}
