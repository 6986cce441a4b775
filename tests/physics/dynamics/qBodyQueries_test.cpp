// Contact pruning and matching, and casts against one body.
#include "physics/dynamics/qBodyQueries.h"

#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionRay.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qCollisionNode.h"
#include "physics/dynamics/qSimulationWorld.h"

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

TEST(qBodyQueries, PruneKeepsStaticSurfacePointsRoundedOutward)
{
    // A point worked out on a static body's surface lands a rounding or two either side of it; only points
    // clearly beyond the radius (or the moving shape's box) go, near the origin and far from it.
    CollisionGeometry g = {};
    g.boundingRadius = 0.75f;
    BodyBounds box = {};
    struct Case
    {
        float at;        // the body's x
        float outward;   // the point's distance from the centre over the radius
        bool movingShape; // flag 0x800000: the box counts too
        bool kept;
    };
    const Case cases[] = {
        {0.0f, 1.0f + 3e-7f, false, true},    {0.0f, 1.001f, false, false},
        {1000.0f, 1.0f + 3e-7f, false, true}, {1000.0f, 1.0f + 2e-6f, false, true},
        {1000.0f, 1.01f, false, false},       {1000.0f, 1.0f + 3e-7f, true, true},
        {1000.0f, 1.01f, true, false},
    };
    for (const Case& k : cases)
    {
        SimulationBody ground = {};
        ground.geometry = &g;
        ground.position = V(k.at, 2.0f, 0.0f);
        const float reach = g.boundingRadius * k.outward;
        // Along a diagonal, so every coordinate carries a rounding.
        const float s = reach / std::sqrt(3.0f);
        box.min = V(k.at - s, 2.0f - s, -s);
        box.max = V(k.at + s, 2.0f + s, s);
        if (k.movingShape)
        {
            ground.flags = 0x800000u;
            ground.bounds = &box;
            box.max.x = std::nextafter(k.at + s, 0.0f); // the point lies a rounding beyond the box
        }
        ContactRecord p[1] = {};
        p[0].point = V(k.at + s, 2.0f + s, s);
        EXPECT_EQ(qContactsPrune(nullptr, &ground, 0, p, 1, 0x4), k.kept ? 1 : 0)
            << "at " << k.at << ", " << k.outward << " of the radius";
    }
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

TEST(qBodyQueries, SystemCollisionActiveByTypeNodesAndForce)
{
    ASSERT_EQ(qCollisionPoolsInit(4, 32, 0, 0, nullptr), 1);
    struct Case
    {
        const char* name;
        int type, bodies;
        bool force;
        int third, second; // 0 none, 1 live and enabled, 2 live and disabled (0x200)
        uint32_t flags;
        int active;
    };
    const Case cases[] = {
        {"type 2 never", 2, 1, true, 1, 1, 0, 0},
        {"no bodies never", 0, 0, true, 1, 1, 0, 0},
        {"forced", 1, 1, true, 0, 0, 0, 1},
        {"third enabled", 0, 1, false, 1, 2, 0, 1},
        {"second enabled", 0, 1, false, 2, 1, 0, 1},
        {"both disabled, flag 0x1 clear", 0, 1, false, 2, 2, 0, 1},
        {"both disabled, flag 0x1 set", 0, 1, false, 2, 2, 0x1, 0},
        {"one disabled, none other", 0, 1, false, 2, 0, 0, 0},
        {"no nodes", 0, 1, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SimulationSystem s;
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.type = c.type;
        s.bodyCount = c.bodies;
        s.flags = c.flags;
        for (CollisionNodeHandle& n : s.nodes)
            n = qCollisionNodeInvalid();
        int owner = 0;
        const int wanted[3] = {0, c.second, c.third};
        for (int i = 1; i < 3; ++i)
            if (wanted[i])
            {
                ASSERT_EQ(qCollisionNodeCreate(&s.nodes[i], 0, &owner, nullptr, "test", 0), 1);
                if (wanted[i] == 2)
                    qCollisionNodeState(s.nodes[i]) |= NodeOutOfRing200;
            }
        EXPECT_EQ(qSimSystemCollisionActive(&s, c.force), c.active) << c.name;
        for (CollisionNodeHandle& n : s.nodes)
            if (qCollisionNodeValid(n))
                qCollisionNodeDestroyNode(&n, "test", 0);
    }
    qCollisionPoolsShutdown();
}
