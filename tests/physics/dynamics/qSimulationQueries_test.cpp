// Ray and sweep queries over a collision hierarchy: bodies under nested group nodes, groups whose words hide
// their content, the sweep's temporary node and a caller's sweep node, and the overlap visit.
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationQueries.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace
{
class SimQueries : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qCollisionPoolsInit(4, 64, 0, 0, nullptr), 1);
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
        world = qSimulationCreate(nullptr, 64, 0, nullptr, 0, 8, 0, 0, -1, 0);
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        for (SimulationBody* b : bodies_)
            qBodyDestroy(b);
        for (CollisionNodeHandle& g : groups_)
            qCollisionNodeDestroyNode(&g, "test", 0);
        qSimulationDestroy(world);
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }

    // A group node whose box and words come from its children, under parent (invalid: the top level).
    CollisionNodeHandle Group(const CollisionNodeHandle& parent)
    {
        CollisionNodeHandle g = qCollisionNodeInvalid();
        EXPECT_EQ(qCollisionNodeCreate(&g, NodeStateBoundsFromChildren | NodeStateOwnBox |
                                               NodeStateWordsFromChildren,
                                       nullptr, nullptr, "test", 0),
                  1);
        qCollisionNodeAddToWorld(world->collisionWorld, g, parent, true);
        groups_.push_back(g);
        return g;
    }

    // A sphere of radius r at p under parent, static unless given a mass.
    SimulationBody* Ball(const Vec4& p, float r, const CollisionNodeHandle& parent, float mass = 0.0f)
    {
        spheres_.push_back({{0, 0, 0, 1}, r});
        CollisionGeometry& g = geometries_.emplace_back();
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, ShapeSphere, &spheres_.back(), mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b =
            qBodyCreate(nullptr, &g, &q, &p, mass > 0.0f ? uint32_t(BodyDynamic) : 0u, 0, 0, nullptr);
        EXPECT_NE(b, nullptr);
        qSimulationAddBody(world, b, parent);
        bodies_.push_back(b);
        return b;
    }

    static CollisionQuery Nearest(ContactRecord* results, int capacity)
    {
        CollisionQuery q;
        qCollisionQueryInit(&q);
        q.flags |= QueryNearest | CollideTime | CollidePoint;
        q.results = results;
        q.maxResults = capacity;
        return q;
    }

    SimulationWorld* world = nullptr;

  private:
    SimWorldOps saved_{};
    std::vector<SimulationBody*> bodies_;
    std::vector<CollisionNodeHandle> groups_;
    std::deque<ShapeSphereData> spheres_;
    std::deque<CollisionGeometry> geometries_;
};

int CountHits(SimulationWorld*, SimulationBody*, const Vec4&, const Vec4&, ContactRecord*, int, void* user)
{
    ++*static_cast<int*>(user);
    return 1;
}

int CountSweepHits(SimulationWorld*, SimulationBody*, int, const void*, const Vec4&, ContactRecord*, int,
                   void* user)
{
    ++*static_cast<int*>(user);
    return 1;
}
} // namespace

TEST_F(SimQueries, RaysReachBodiesUnderNestedGroups)
{
    // Two groups side by side, the second holding a nested group: bodies at x = 5, 15 and 25.
    const CollisionNodeHandle left = Group(qCollisionNodeInvalid());
    const CollisionNodeHandle right = Group(qCollisionNodeInvalid());
    const CollisionNodeHandle inner = Group(right);
    SimulationBody* a = Ball({5, 0, 0, 1}, 1.0f, left);
    SimulationBody* b = Ball({15, 0, 0, 1}, 1.0f, right);
    SimulationBody* c = Ball({25, 0, 0, 1}, 1.0f, inner);

    struct Case
    {
        Vec4 origin, segment;
        SimulationBody* first;
        float time;
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, {40, 0, 0, 1}, a, 4.0f / 40.0f},    // the nearest of three
        {{30, 0, 0, 1}, {-40, 0, 0, 1}, c, 4.0f / 40.0f},  // from the other side: the nested body
        {{10, 0, 0, 1}, {10, 0, 0, 1}, b, 4.0f / 10.0f},   // starts between the groups
        {{25, 5, 0, 1}, {0, -10, 0, 1}, c, 4.0f / 10.0f},  // straight down into the nested group
        {{0, 3, 0, 1}, {40, 0, 0, 1}, nullptr, 0.0f},      // above every box
        {{0, 0, 0, 1}, {3, 0, 0, 1}, nullptr, 0.0f},       // ends short of the first body
    };
    for (const Case& k : cases)
    {
        ContactRecord results[2];
        CollisionQuery q = Nearest(results, 2);
        const int n = qSimulationRayTest(world, k.origin, k.segment, &q, nullptr, nullptr, nullptr);
        EXPECT_EQ(q.firstHit, k.first) << k.origin.x << "," << k.origin.y;
        if (!k.first)
        {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_GE(n, 1);
        EXPECT_NEAR(results[0].time, k.time, 1e-5f);
    }

    // Without closest hit every body on the segment is reported once.
    int calls = 0;
    CollisionQuery q;
    qCollisionQueryInit(&q);
    EXPECT_GE(qSimulationRayTest(world, {0, 0, 0, 1}, {40, 0, 0, 1}, &q, CountHits, &calls, nullptr), 1);
    EXPECT_EQ(calls, 3);

    // Ignoring the nested body leaves the other two, and its mark goes afterwards.
    calls = 0;
    qCollisionQueryInit(&q);
    qSimulationRayTest(world, {0, 0, 0, 1}, {40, 0, 0, 1}, &q, CountHits, &calls, c);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(qCollisionNodeCategories(qBodyNode(c)) & SimQueryIgnored, 0u);
}

TEST_F(SimQueries, AGroupWhoseContentExcludesTheQueryIsNotOpened)
{
    const CollisionNodeHandle group = Group(qCollisionNodeInvalid());
    SimulationBody* a = Ball({5, 0, 0, 1}, 1.0f, group);
    SimulationBody* b = Ball({10, 0, 0, 1}, 1.0f, group);
    for (SimulationBody* body : {a, b})
        qCollisionNodeSetFlags(qBodyNode(body), 0, 0, SimQueryCategory, SimQueryCategory, true, false);
    EXPECT_NE(qCollisionNodeExcludes(group) & SimQueryCategory, 0u); // the AND of its content
    ContactRecord r;
    CollisionQuery q = Nearest(&r, 1);
    EXPECT_EQ(qSimulationRayTest(world, {0, 0, 0, 1}, {20, 0, 0, 1}, &q, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(q.firstHit, nullptr);
    const ShapeSphereData s = {{0, 0, 0, 1}, 0.5f};
    const Vec4 motion = {20, 0, 0, 1};
    q = Nearest(&r, 1);
    EXPECT_EQ(qSimulationSweepTest(world, ShapeSphere, &s, &motion, &q, nullptr, nullptr, nullptr), 0);
}

TEST_F(SimQueries, SweepsPairTheirNodeWithTheHierarchyAndGiveTheSlotBack)
{
    const CollisionNodeHandle group = Group(qCollisionNodeInvalid());
    SimulationBody* below = Ball({0, -3, 0, 1}, 1.0f, group);
    Ball({0, -6, 0, 1}, 1.0f, group);
    Ball({20, -3, 0, 1}, 1.0f, qCollisionNodeInvalid());
    const uint32_t used = CollisionNodePool.CountUsed();

    // A sphere of radius 0.5 falling 2 from the origin meets the top of the first ball (y -2) at 1.5 / 2.
    const ShapeSphereData s = {{0, 0, 0, 1}, 0.5f};
    const Vec4 fall = {0, -2, 0, 1};
    ContactRecord r[2];
    CollisionQuery q = Nearest(r, 2);
    ASSERT_GE(qSimulationSweepTest(world, ShapeSphere, &s, &fall, &q, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(q.firstHit, below);
    EXPECT_NEAR(r[0].time, 0.75f, 1e-4f);
    EXPECT_EQ(CollisionNodePool.CountUsed(), used);

    // Falling 10: both balls are met; closest hit keeps the upper one.
    const Vec4 far = {0, -10, 0, 1};
    int calls = 0;
    qCollisionQueryInit(&q);
    EXPECT_GE(qSimulationSweepTest(world, ShapeSphere, &s, &far, &q, CountSweepHits, &calls, nullptr), 1);
    EXPECT_EQ(calls, 2);
    q = Nearest(r, 2);
    ASSERT_GE(qSimulationSweepTest(world, ShapeSphere, &s, &far, &q, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(q.firstHit, below);
    EXPECT_NEAR(r[0].time, 0.15f, 1e-4f);

    // A caller's node: swept and moving afterwards, with the sphere's radius, no box and no owner.
    CollisionNodeHandle node = qCollisionNodeInvalid();
    ASSERT_EQ(qHandlePoolAlloc(&CollisionNodePool, &node.page, &node.slot, &node.storage), 1);
    qCollisionNodeState(node) = 0;
    qCollisionNodeField<void*>(node, NodeAttachment) = nullptr;
    qCollisionNodeInitQuery(world->collisionWorld, node, 0, 0);
    EXPECT_EQ(qCollisionNodeState(node), 0x8001u);
    EXPECT_EQ(qCollisionNodeCategories(node), SimQueryCategory);
    q = Nearest(r, 2);
    EXPECT_GE(qSimulationSweepNode(world, node, ShapeSphere, &s, &fall, &q, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(qCollisionNodeState(node) & 0x80002u, 0x80002u);
    EXPECT_FLOAT_EQ(qCollisionNodeRadius(node), 0.5f);
    EXPECT_EQ(qCollisionNodeGetBounds(node), nullptr);
    EXPECT_EQ(qCollisionNodeUserData(node), nullptr);
    // Without motion the swept and moving bits go.
    q = Nearest(r, 2);
    qSimulationSweepNode(world, node, ShapeSphere, &s, nullptr, &q, nullptr, nullptr, nullptr);
    EXPECT_EQ(qCollisionNodeState(node) & 0x80002u, 0u);
    qCollisionNodeWorld(node) = nullptr;
    qCollisionNodeRelease(&node);
}

TEST_F(SimQueries, BodiesMovedOrTurnedBetweenStepsAreFoundWhereTheyAre)
{
    struct Case
    {
        const char* name;
        float mass;
        bool turn; // moved by turning about the body origin of a shape set off its centre
    };
    const Case cases[] = {
        {"static, moved", 0.0f, false}, {"dynamic, moved", 1.0f, false}, {"static, turned", 0.0f, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CollisionNodeHandle group = Group(qCollisionNodeInvalid());
        const float x = float(&c - cases) * 100.0f; // each case in a place of its own
        SimulationBody* b = Ball({x, -3, 0, 1}, 1.0f, group, c.mass);
        Ball({x + 0.5f, -6, 0, 1}, 1.0f, group);
        Vec4 to = {x + 5, -3, 0, 1};
        if (c.turn)
        {
            // The reference point 5 to the side of the centre: half a turn about it about y.
            b->geometry->referencePoint = {-5, 0, 0, 1};
            Quaternion half;
            qmQuatFromAxisAngle(half, {0, 1, 0, 0}, 3.14159265f);
            qBodySetOrientationAbout(b, half, 1);
            to = {x - 10, -3, 0, 1};
            EXPECT_NEAR(b->position.x, to.x, 1e-4f);
        }
        else
            qBodySetPosition(b, to, 2, false);

        // Down through the new place: the body, with its top at y -2.
        ContactRecord r[2];
        CollisionQuery q = Nearest(r, 2);
        ASSERT_GE(qSimulationRayTest(world, {to.x, 0, 0, 1}, {0, -10, 0, 1}, &q, nullptr, nullptr, nullptr),
                  1);
        EXPECT_EQ(q.firstHit, b);
        EXPECT_NEAR(r[0].time, 0.2f, 1e-4f);
        EXPECT_NEAR(b->bounds->min.x, to.x - 1.0f, 1e-4f);
        // Through the old place: the ball below it, not the moved body.
        q = Nearest(r, 2);
        ASSERT_GE(
            qSimulationRayTest(world, {x + 0.5f, 0, 0, 1}, {0, -10, 0, 1}, &q, nullptr, nullptr, nullptr), 1);
        EXPECT_NE(q.firstHit, b);
    }
}

TEST_F(SimQueries, SweepsSweepAfterAStepWithoutSweptTests)
{
    const CollisionNodeHandle group = Group(qCollisionNodeInvalid());
    SimulationBody* below = Ball({0, -3, 0, 1}, 1.0f, group);
    // A step with world step flag 0x8 leaves the collision world testing without motion.
    world->collisionWorld->options |= CollisionWorldNoMotionExtent;
    const ShapeSphereData s = {{0, 0, 0, 1}, 0.5f};
    const Vec4 fall = {0, -10, 0, 1};
    ContactRecord r[2];
    CollisionQuery q = Nearest(r, 2);
    ASSERT_GE(qSimulationSweepTest(world, ShapeSphere, &s, &fall, &q, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(q.firstHit, below);
    EXPECT_NEAR(r[0].time, 0.15f, 1e-4f);
    EXPECT_EQ(world->collisionWorld->options & CollisionWorldNoMotionExtent,
              uint32_t(CollisionWorldNoMotionExtent));
}

TEST_F(SimQueries, OverlapVisitStopsWhenFullOrAsked)
{
    int owners[3] = {};
    void* results[2] = {};
    CollisionNodeHandle node = qCollisionNodeInvalid();
    ASSERT_EQ(qCollisionNodeCreate(&node, 0, &owners[0], nullptr, "test", 0), 1);
    SimOverlapContext full = {results, 2, 0, nullptr, nullptr};
    EXPECT_EQ(qNodeOverlapCallback(node, &full), 1);
    EXPECT_EQ(qNodeOverlapCallback(node, &full), 1);
    EXPECT_EQ(qNodeOverlapCallback(node, &full), -1);
    EXPECT_EQ(full.count, 2);
    EXPECT_EQ(results[1], &owners[0]);
    auto refuse = [](void* value, void*, const void*) -> int
    {
        ++*static_cast<int*>(value);
        return 0;
    };
    int asked = 0;
    SimOverlapContext counting = {nullptr, 0, 0, refuse, &asked};
    EXPECT_EQ(qNodeOverlapCallback(node, &counting), -1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(counting.count, 1);
    qCollisionNodeDestroyNode(&node, "test", 0);
}
