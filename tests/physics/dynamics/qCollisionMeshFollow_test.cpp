// Group meshes that follow a model: binding, the previous matrices, and the velocities of children whose
// nodes turn about X, Y and Z in steps against the closed form of the Z-axis turn.
#include "physics/dynamics/qCollisionMeshFollow.h"

#include "../PhysicsTestUtil.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/dynamics/SimulationBody.h"

#include "../collision/MeshPayloadBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
Matrix44 MfTurn(int axis, float angle, const Vec4& t)
{
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix44 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    const int i = (axis + 1) % 3, j = (axis + 2) % 3; // the plane of the turn
    m.m[i][i] = c;
    m.m[i][j] = s;
    m.m[j][i] = -s;
    m.m[j][j] = c;
    m.m[3][0] = t.x, m.m[3][1] = t.y, m.m[3][2] = t.z;
    return m;
}

Matrix44 MfMatrixOf(const float* f)
{
    Matrix44 m;
    std::memcpy(&m, f, sizeof m);
    return m;
}

// A group of three children (c0 -> c1 ring, c2 under c0) and a model of the same shape.
struct MfGroup
{
    ShapeMeshData group{};
    ShapeMeshData child[3]{};
    NodeInstance nodes[3]{};
    ActorInstance model{};
    MfGroup()
    {
        group.kind = MeshGroup;
        qMeshSetSlot(&group, MeshSlotFirstChild, &child[0]);
        qMeshSetSlot(&child[0], MeshSlotNextSibling, &child[1]);
        qMeshSetSlot(&child[1], MeshSlotNextSibling, &child[0]);
        qMeshSetSlot(&child[0], MeshSlotFirstChild, &child[2]);
        qMeshSetSlot(&child[2], MeshSlotNextSibling, &child[2]);
        nodes[0].nextSibling = &nodes[1];
        nodes[0].firstChild = &nodes[2];
        for (NodeInstance& n : nodes)
            n.scale = {1, 1, 1, 1};
        model.nodes = nodes;
        model.nodeCount = 3;
        model.root = MfTurn(0, 0.0f, {5, 0, 0, 1}); // the model stands at x = 5
        model.boxMin = {-1, -2, -3, 1};
        model.boxMax = {4, 5, 6, 1};
    }
    // Node i turned about axis i by angle and moved along x by shift.
    void Pose(float angle, float shift)
    {
        for (int i = 0; i < 3; ++i)
            nodes[i].world = MfTurn(i, angle, {shift, float(i), 0, 1});
    }
};
} // namespace

TEST(CollisionMeshFollow, BindTakesTheModelsBoundsAndClearsPlacement)
{
    MfGroup g;
    const float moved[4] = {1, 2, 3, 1};
    const float turned[4] = {0, 0.6f, 0, 0.8f};
    std::memcpy(g.group.translation, moved, sizeof moved);
    std::memcpy(g.group.rotation, turned, sizeof turned);
    g.group.meshFlags = MeshMoved | MeshRotated | MeshConvex;
    g.group.boundsMin[0] = -9, g.group.boundsMax[0] = 9;

    // Null: nothing bound, placement and bounds as they were.
    qMeshBindActor(&g.group, nullptr);
    EXPECT_EQ(qMeshSlot(&g.group, MeshSlotBoundModel), nullptr);
    EXPECT_EQ(g.group.meshFlags, MeshMoved | MeshRotated | MeshConvex);
    EXPECT_EQ(std::memcmp(g.group.translation, moved, sizeof moved), 0);
    EXPECT_EQ(std::memcmp(g.group.rotation, turned, sizeof turned), 0);
    EXPECT_EQ(g.group.boundsMin[0], -9.0f);
    EXPECT_EQ(g.group.boundsMax[0], 9.0f);

    qCollisionMeshBindModel(&g.group, &g.model);
    EXPECT_EQ(qMeshSlot(&g.group, MeshSlotBoundModel), &g.model);
    EXPECT_EQ(g.group.meshFlags, uint32_t(MeshConvex));
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(g.group.translation[k], 0.0f);
        EXPECT_EQ(g.group.rotation[k], 0.0f);
        EXPECT_EQ(g.group.boundsMin[k], (&g.model.boxMin.x)[k]);
        EXPECT_EQ(g.group.boundsMax[k], (&g.model.boxMax.x)[k]);
    }
    EXPECT_EQ(g.group.translation[3], 1.0f);
    EXPECT_EQ(g.group.rotation[3], 1.0f);

    // Binding null later unbinds and keeps the placement the model gave.
    qCollisionMeshBindModel(&g.group, nullptr);
    EXPECT_EQ(qMeshSlot(&g.group, MeshSlotBoundModel), nullptr);
    EXPECT_EQ(g.group.boundsMax[2], 6.0f);
}

TEST(CollisionMeshFollow, ChildrenTurningInStepsAgainstTheClosedForm)
{
    MfGroup g;
    qCollisionMeshBindModel(&g.group, &g.model);
    const float dt = 0.25f, turn = 0.3f, move = 0.5f;
    g.Pose(0.0f, 0.0f);
    for (int step = 1; step <= 4; ++step)
    {
        SCOPED_TRACE(step);
        qAnimatedShapeFollow(&g.group);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(qMeshSlot(&g.child[i], MeshSlotBoundModel), &g.nodes[i]);
            // The previous matrix is the node's world matrix: node, then the model's root.
            EXPECT_EQ(g.child[i].previousLocalToWorld[12], (step - 1) * move + 5.0f);
            EXPECT_EQ(g.child[i].previousLocalToWorld[13], float(i));
        }
        const Matrix44 before = MfMatrixOf(g.child[0].previousLocalToWorld);
        g.Pose(step * turn, step * move);
        // Following does not touch the previous matrices until asked again.
        EXPECT_EQ(std::memcmp(&before, g.child[0].previousLocalToWorld, sizeof before), 0);
        qCollisionMeshUpdateVelocities(&g.group, dt, nullptr);
        EXPECT_EQ(std::memcmp(&before, g.child[0].previousLocalToWorld, sizeof before), 0);
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            const ShapeMeshData& c = g.child[i];
            EXPECT_EQ(c.localToWorld[12], step * move + 5.0f);
            EXPECT_NEAR(c.linearVelocity[0], move / dt, 1e-5f);
            EXPECT_EQ(c.linearVelocity[1], 0.0f);
            EXPECT_EQ(c.linearVelocity[2], 0.0f);
            // Z axis a then b; about X and Y it turns by `turn` about -(the axis) (b x a); about Z not at
            // all.
            const float expected = i == 2 ? 0.0f : -turn / dt;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(c.angularVelocity[k], k == i ? expected : 0.0f, 1e-5f) << "component " << k;
        }
    }
}

TEST(CollisionMeshFollow, OneChildMatchesTheWalkAndZeroStepKeepsVelocities)
{
    MfGroup g;
    g.nodes[2].scale = {2, 3, 4, 1};
    qCollisionMeshBindModel(&g.group, &g.model);
    g.Pose(0.0f, 0.0f);
    qCollisionMeshFollowModel(&g.group);
    g.Pose(0.4f, 1.0f);
    qCollisionMeshUpdateVelocities(&g.group, 0.5f, nullptr);
    const ShapeMeshData walked = g.child[2];
    std::memset(g.child[2].localToWorld, 0, sizeof g.child[2].localToWorld);
    std::memset(g.child[2].angularVelocity, 0, sizeof g.child[2].angularVelocity);
    qCollisionMeshUpdateVelocities(&g.group, 0.5f, &g.child[2]); // alone: the same bits as the walk
    EXPECT_EQ(std::memcmp(&walked, &g.child[2], sizeof walked), 0);
    EXPECT_EQ(g.child[2].localToWorld[0], 2.0f * std::cos(0.4f)); // rows scaled by the node's scale

    // dt = 0: the world matrix follows, the velocities and the previous matrix stay.
    const ShapeMeshData kept = g.child[1];
    g.Pose(0.8f, 3.0f);
    qCollisionMeshUpdateVelocities(&g.group, 0.0f, nullptr);
    EXPECT_EQ(std::memcmp(kept.linearVelocity, g.child[1].linearVelocity, sizeof kept.linearVelocity), 0);
    EXPECT_EQ(std::memcmp(kept.angularVelocity, g.child[1].angularVelocity, sizeof kept.angularVelocity), 0);
    EXPECT_EQ(std::memcmp(kept.previousLocalToWorld, g.child[1].previousLocalToWorld,
                          sizeof kept.previousLocalToWorld),
              0);
    EXPECT_EQ(g.child[1].localToWorld[12], 8.0f);
    EXPECT_TRUE(std::isfinite(g.child[1].angularVelocity[0]));
}

TEST(CollisionMeshFollow, UnboundOrNotAGroupDoesNothing)
{
    MfGroup g;
    g.Pose(0.2f, 1.0f);
    qCollisionMeshFollowModel(&g.group); // nothing bound
    qCollisionMeshUpdateVelocities(&g.group, 0.5f, nullptr);
    EXPECT_EQ(qMeshSlot(&g.child[0], MeshSlotBoundModel), nullptr);
    EXPECT_EQ(g.child[0].localToWorld[12], 0.0f);
    g.group.kind = MeshTree;
    qMeshSetSlot(&g.group, MeshSlotBoundModel, &g.model);
    qCollisionMeshFollowModel(&g.group);
    EXPECT_EQ(g.child[0].previousLocalToWorld[12], 0.0f);
}

TEST(CollisionMeshFollow, ABoundGroupCollidesWhereTheModelPutsItsChild)
{
    // One child: a square of ground at y = 0 around the origin, as a tree.
    MeshPbSoup soup;
    const float a[3] = {-1, 0, -1}, b[3] = {-1, 0, 1}, c[3] = {1, 0, 1}, d[3] = {1, 0, -1};
    soup.Add(a, b, c);
    soup.Add(a, c, d);
    MeshPayloadBuilder builder;
    builder.Tree(soup);
    MeshPbImage image(builder.bytes);
    ShapeMeshData* child = image.Fixup();
    ASSERT_NE(child, nullptr);
    ShapeMeshData group{};
    group.kind = MeshGroup;
    qMeshSetSlot(&group, MeshSlotFirstChild, child);

    // The model stands at y = 5 and its one node at x = 10: the ground lies at (10, 5, 0).
    NodeInstance node{};
    node.world = MfTurn(0, 0.0f, {10, 0, 0, 1});
    node.scale = {1, 1, 1, 1};
    ActorInstance model{};
    model.nodes = &node;
    model.nodeCount = 1;
    model.root = MfTurn(0, 0.0f, {0, 5, 0, 1});
    model.boxMin = {-20, -20, -20, 1};
    model.boxMax = {20, 20, 20, 1};

    auto hits = [&](float x, float y)
    {
        const ShapeBuf sphere = ShapeBuf::Of(ShapeSphereData{{x, y, 0.0f, 1.0f}, 1.0f});
        PoisonedContacts<8> out;
        return qCollideShapes(ShapeSphere, sphere.data(), ShapeMesh, &group, nullptr, kAll, out.c, 8, 0);
    };
    // Unbound, the child stays where it was built.
    EXPECT_GT(hits(0.0f, 0.5f), 0);
    EXPECT_EQ(hits(10.0f, 5.5f), 0);
    qCollisionMeshBindModel(&group, &model);
    EXPECT_EQ(hits(0.0f, 0.5f), 0);
    EXPECT_GT(hits(10.0f, 5.5f), 0);
}

TEST(CollisionMeshFollow, GeometryBindTakesTheModelAndPlacesEveryChild)
{
    MfGroup g;
    g.model.position = {5, 0, 0, 1};
    g.model.orientation = {0, 0, 0, 1};
    g.model.flags |= QA_IF_NO_SCALE;
    for (NodeInstance& n : g.nodes)
        n.flags |= QA_NI_NO_PREP; // the test poses the nodes itself
    g.Pose(0.3f, 1.0f);
    CollisionGeometry geometry;
    std::memset(static_cast<void*>(&geometry), 0, sizeof geometry);
    geometry.shapeType = ShapeMesh;
    geometry.shapeData = &g.group;

    // Not a group mesh, or no model: nothing happens.
    g.group.kind = MeshTree;
    qGeometryBindActor(&geometry, &g.model);
    EXPECT_EQ(qMeshSlot(&g.group, MeshSlotBoundModel), nullptr);
    g.group.kind = MeshGroup;
    qGeometryBindActor(&geometry, nullptr);
    EXPECT_EQ(qMeshSlot(&g.group, MeshSlotBoundModel), nullptr);

    qGeometryBindActor(&geometry, &g.model);
    EXPECT_EQ(qMeshSlot(&g.group, MeshSlotBoundModel), &g.model);
    EXPECT_FLOAT_EQ(g.model.root.m[3][0], 5.0f); // the model's matrix rebuilt from its place
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const Matrix44 w = MfMatrixOf(g.child[i].localToWorld);
        EXPECT_FLOAT_EQ(w.m[3][0], 6.0f);
        EXPECT_FLOAT_EQ(w.m[3][1], float(i));
        EXPECT_EQ(std::memcmp(g.child[i].localToWorld, g.child[i].previousLocalToWorld, 64), 0);
        EXPECT_EQ(g.child[i].linearVelocity[0], 0.0f);
        EXPECT_EQ(qMeshSlot(&g.child[i], MeshSlotBoundModel), &g.nodes[i]);
    }
    // The radius comes from the model's box (-1, -2, -3) .. (4, 5, 6).
    EXPECT_GT(geometry.boundingRadius, 6.0f);
}

TEST(CollisionMeshFollow, BodyListCallbackMovesOnlyHierarchyMeshBodies)
{
    MfGroup g;
    qCollisionMeshBindModel(&g.group, &g.model);
    g.Pose(0.0f, 0.0f);
    qCollisionMeshFollowModel(&g.group);
    g.Pose(0.0f, 0.5f);
    CollisionGeometry geometry;
    std::memset(static_cast<void*>(&geometry), 0, sizeof geometry);
    geometry.shapeType = ShapeMesh;
    geometry.shapeData = &g.group;
    SimulationBody body;
    std::memset(static_cast<void*>(&body), 0, sizeof body);
    body.geometry = &geometry;
    body.shapeType = ShapeMesh;
    const float dt = 0.25f;

    // Flag 0x4000000 marks a shape that is not an animated hierarchy: its parts keep still.
    body.flags = BodyNotHierarchyShape;
    EXPECT_EQ(qBodyUpdateMeshGroupVelocities(nullptr, &body, &dt), 1);
    EXPECT_EQ(g.child[0].linearVelocity[0], 0.0f);
    body.flags = 0;
    EXPECT_EQ(qBodyUpdateMeshGroupVelocities(nullptr, &body, &dt), 1);
    for (const ShapeMeshData& c : g.child)
        EXPECT_FLOAT_EQ(c.linearVelocity[0], 2.0f);
}
