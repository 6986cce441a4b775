// A body tied to its model's nodes by name hash: the link it gets, and a node placement that gives back
// the body's pose at link time.
#include "SimStepWorld.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qBodyFollowNode.h"
#include "physics/dynamics/qBodyLinkModelNodes.h"

#include <cmath>

namespace
{
// Turns a body to q: its orientation, rotation matrices and world inertia.
void Turn(SimulationBody* b, const Quaternion& q)
{
    b->orientation = q;
    qmQuatToMatrix3x3AndTranspose(b->rotationT, b->rotation, q);
    qBodySetOrientation(b, q);
}

class BodyLinkNodes : public SimStepWorld
{
  protected:
    void SetUp() override
    {
        SimStepWorld::SetUp();
        ASSERT_NE(Make(), nullptr);
        actor.root = qmIdentityMatrix;
        actor.unscaledRoot = qmIdentityMatrix;
        for (int i = 0; i < 3; ++i)
        {
            std::memset(static_cast<void*>(&nodes[i]), 0, sizeof nodes[i]);
            nodes[i].nameHash = uint32_t(11 * (i + 1));
            nodes[i].world = qmIdentityMatrix;
            nodes[i].parent = i ? &nodes[i - 1] : nullptr;
        }
        nodes[0].subtreeSize = 3;
        actor.nodes = nodes;
        actor.nodeCount = 3;
        actor.physicsStepTime = 1.0f;
    }
    ActorInstance actor;
    NodeInstance nodes[3];
};
} // namespace

TEST_F(BodyLinkNodes, LinksByHashAndPlacesTheBodyBackAtItsNode)
{
    // Node 22 turned 0.5 rad about y at (0, 2, 0); the body sits there turned 0.2 rad about y.
    Quaternion nodeTurn, bodyTurn;
    qmQuatFromAxisAngle(nodeTurn, {0, 1, 0, 1}, 0.5f);
    qmQuatFromAxisAngle(bodyTurn, {0, 1, 0, 1}, 0.2f);
    qmQuatToMatrixTransposed(nodes[1].world, nodeTurn);
    nodes[1].world.m[3][1] = 2.0f;
    SimulationBody* parent = Sphere({0, 0, 0, 1});
    SimulationBody* b = Sphere({0, 2, 0, 1});
    Turn(b, bodyTurn);
    qBodyLinkModelNodes(b, &actor, 0, 22, 33, parent, nullptr);
    ASSERT_NE(b->nodeLink, nullptr);
    EXPECT_EQ(b->nodeLink->node, &nodes[1]);
    EXPECT_EQ(b->nodeLink->secondNode, &nodes[2]);
    EXPECT_EQ(b->nodeLink->parentBody, parent);
    EXPECT_EQ(b->nodeLink->model, &actor);
    EXPECT_EQ(b->nodeLink->flags & 0x3u, 0x3u);
    EXPECT_TRUE(b->flags & BodyNodeLinked);

    // The node moves 1 m along x and turns on by 0.3 rad: the body follows, keeping its 0.3 rad lag.
    Quaternion moved;
    qmQuatFromAxisAngle(moved, {0, 1, 0, 1}, 0.8f);
    qmQuatToMatrixTransposed(nodes[1].world, moved);
    nodes[1].world.m[3][0] = 1.0f;
    nodes[1].world.m[3][1] = 2.0f;
    ASSERT_EQ(qBodyFollowNode(nullptr, b, 0, 0), 1);
    EXPECT_NEAR(b->position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(b->position.y, 2.0f, 1e-5f);
    Quaternion expected;
    qmQuatFromAxisAngle(expected, {0, 1, 0, 1}, 0.5f);
    const float dot = std::fabs(expected.x * b->orientation.x + expected.y * b->orientation.y +
                                expected.z * b->orientation.z + expected.w * b->orientation.w);
    EXPECT_NEAR(dot, 1.0f, 1e-5f);

    // An unknown hash leaves the link without a node; the allocated link is freed on release.
    SimulationBody* lost = Sphere({0, 5, 0, 1});
    qBodyLinkModelNodes(lost, &actor, 0, 99, 0, nullptr, nullptr);
    ASSERT_NE(lost->nodeLink, nullptr);
    EXPECT_EQ(lost->nodeLink->node, nullptr);
    EXPECT_EQ(lost->nodeLink->secondNode, nullptr);
    for (SimulationBody* x : {b, lost})
    {
        qBodyReleaseNodeLink(x);
        EXPECT_EQ(x->nodeLink, nullptr);
    }
    // A null model links nothing.
    qBodyLinkModelNodes(lost, nullptr, 0, 22, 0, nullptr, nullptr);
    EXPECT_EQ(lost->nodeLink, nullptr);
}
