// Contact pruning and matching, and casts against one body.
#include "physics/dynamics/qBodyQueries.h"

#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"
#include "physics/collision/CollisionRay.h"

#include <gtest/gtest.h>

TEST(qBodyQueries, PruneAgainstMeshLimitsAndStaticBounds)
{
    SimulationBody sphere = {}, mesh = {};
    sphere.shapeType = ShapeSphere;
    mesh.shapeType = ShapeMesh;
    ContactRecord c[6] = {};
    for (int i = 0; i < 6; ++i)
    {
        c[i].depth = float(i);
        c[i].status = 0x4 | 0x1;
    }
    // The sphere's tunable limit (4), deepest first with 0x10.
    EXPECT_EQ(qContactsPrune(&sphere, &mesh, 0x10, c, 6, 0), SimMeshContactLimits[0]);
    EXPECT_EQ(c[0].depth, 5.0f);
    EXPECT_EQ(c[0].status, 0x1u);

    // A static body drops points beyond its bounding radius (mode 0x4).
    CollisionGeometry g = {};
    g.boundingRadius = 1.0f;
    SimulationBody ground = {};
    ground.geometry = &g;
    ground.position = {0, 0, 0, 1};
    ContactRecord p[3] = {};
    p[0].point = V(0.5f, 0, 0);
    p[1].point = V(2, 0, 0);
    p[2].point = V(0, 0.9f, 0);
    EXPECT_EQ(qContactsPrune(nullptr, &ground, 0, p, 3, 0x4), 2);
    EXPECT_EQ(p[1].point.y, 0.9f);
    EXPECT_EQ(qContactsPrune(nullptr, &ground, 0, p, 2, 0), 2);
}

TEST(qBodyQueries, MatchByNormalThenDistance)
{
    SimulationContact chain[3] = {};
    chain[0].record.normal = V(0, 1, 0);
    chain[0].record.point = V(0, 0, 0);
    chain[1].record.normal = V(0, 1, 0);
    chain[1].record.point = V(1, 0, 0);
    chain[2].record.normal = V(1, 0, 0);
    chain[2].record.point = V(0.9f, 0, 0);
    chain[0].chainNext = &chain[1];
    chain[1].chainNext = &chain[2];
    ContactRecord probes[2] = {};
    probes[0].normal = V(0, 1, 0);
    probes[0].point = V(0.8f, 0, 0);
    probes[1].normal = V(0, 0, 1);
    SimulationContact* out[2];
    EXPECT_EQ(qContactsMatch(chain, 3, probes, 2, out), 1);
    EXPECT_EQ(out[0], &chain[1]);
    EXPECT_EQ(out[1], nullptr);
}

TEST(qBodyQueries, RayCastHitsAStaticBox)
{
    SimTestWorld t;
    SimulationBody* ground = t.AddBox(V(0, -0.5f, 0), V(2, 0.5f, 2), 0.0f);
    // The fixture's bodies keep no world shape; place one.
    ShapeOrientedBoxData placed = {ground->position, ground->orientation, {2, 0.5f, 2}};
    ground->shapeInstance = &placed;
    CollisionRay ray = {};
    ray.origin = V(0.5f, 3, 0);
    ray.direction = {0, -1, 0, 5}; // 5 long
    ContactRecord hit[2];
    ASSERT_GE(qBodyCastRay(ground, ray, CollideTime | CollidePoint | CollideNormal, hit, 2, 0, 0), 1);
    EXPECT_NEAR(hit[0].time, 0.6f, 1e-5f); // 3 down of 5
    EXPECT_NEAR(hit[0].point.y, 0.0f, 1e-5f);
    ray.origin = V(10, 3, 0);
    EXPECT_EQ(qBodyCastRay(ground, ray, CollideTime | CollidePoint | CollideNormal, hit, 2, 0, 0), 0);
}
