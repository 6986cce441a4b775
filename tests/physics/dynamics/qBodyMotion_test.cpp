// Body motion: the wake threshold of the velocity setters, the dead zone, keeping the fall, the sleep
// ring, system sleep, frozen bodies, sleeping under an awake child and system velocities.
#include "physics/dynamics/qBodyMotion.h"

#include "display/qdDisplay.h"
#include "kernel/qmQuaternion.h"

#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Same pools, hooks and world as the lifecycle fixture, plus a list of every body made by Body,
// which TearDown destroys before the world and pools go.
class BodyMotion : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qCollisionPoolsInit(4, 32, 0, 0, nullptr), 1);
        saved = SimWorldHooks;
        qSimulationWorldLayerInstall();
        world = qSimulationCreate(nullptr, 8, 0, nullptr, 0, 0, 0, 0, -1, 0);
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        for (SimulationBody* b : bodies)
            qBodyDestroy(b);
        qSimulationDestroy(world);
        SimWorldHooks = saved;
        qCollisionPoolsShutdown();
    }
    // Each call makes a dynamic sphere of radius 0.5 and mass 1 and links it into the world.
    // Sphere data and geometry live in deques because emplace_back on a deque never moves existing
    // elements, and earlier bodies keep pointing at theirs.
    SimulationBody* Body(const Vec4& p)
    {
        ShapeSphereData& s = spheres.emplace_back();
        s = {{0, 0, 0, 1}, 0.5f};
        CollisionGeometry& g = geometries.emplace_back();
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, ShapeSphere, &s, 1.0f, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        qCollisionGeometryComputeInertia(&g);
        SimulationBody* b = qBodyCreate(nullptr, &g, nullptr, &p, BodyDynamic, 0, 0, nullptr);
        qSimulationLinkBody(world, b, qCollisionNodeInvalid());
        bodies.push_back(b);
        return b;
    }
    static void ExpectVec(const Vec4& v, float x, float y, float z)
    {
        EXPECT_FLOAT_EQ(v.x, x);
        EXPECT_FLOAT_EQ(v.y, y);
        EXPECT_FLOAT_EQ(v.z, z);
    }

    SimWorldOps saved{};
    SimulationWorld* world = nullptr;
    std::deque<ShapeSphereData> spheres;
    std::deque<CollisionGeometry> geometries;
    std::vector<SimulationBody*> bodies;
};

// 0.005 is below the wake threshold and 0.02 above it. The slower setting leaves the body asleep
// with velocity still zero and w 1. The faster one wakes it, marks it just woken, wakes its node
// and puts it on the active list.
TEST_F(BodyMotion, LinearVelocityWakesOnlyAboveTheThreshold)
{
    SimulationBody* b = Body({0, 0, 0, 1});
    qBodySleep(b, false, false, true);
    ASSERT_TRUE(b->state & BodyAsleep);
    EXPECT_TRUE(qCollisionNodeAsleep(qBodyNode(b)));
    qBodySetLinearVelocity(b, {0.005f, 0, 0, 1}, 1);
    EXPECT_TRUE(b->state & BodyAsleep);
    ExpectVec(b->linearVelocity, 0, 0, 0);
    EXPECT_EQ(b->linearVelocity.w, 1.0f);
    qBodySetLinearVelocity(b, {0.02f, 1e-11f, 0, 1}, 1);
    EXPECT_FALSE(b->state & BodyAsleep);
    EXPECT_TRUE(b->state & BodyJustWoken);
    EXPECT_FALSE(qCollisionNodeAsleep(qBodyNode(b)));
    EXPECT_NE(b->activeNext, nullptr);
    ExpectVec(b->linearVelocity, 0.02f, 0, 0); // 1e-11 is inside the dead zone

    // Non-finite input is refused with a "not finite" message on stderr, captured here, and both
    // velocities keep their earlier values.
    testing::internal::CaptureStderr();
    qBodySetLinearVelocity(b, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1}, 1);
    qBodySetAngularVelocity(b, {std::numeric_limits<float>::infinity(), 0, 0, 1}, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not finite"), std::string::npos);
    ExpectVec(b->linearVelocity, 0.02f, 0, 0);
    ExpectVec(b->angularVelocity, 0, 0, 0);
}

TEST_F(BodyMotion, KeepFallReplacesTheComponentAlongGravity)
{
    SimulationBody* b = Body({0, 0, 0, 1});
    qSimulationSetGravity(world, {0, -9.8f, 0, 1});
    b->linearVelocity = {0, -3, 0, 1};
    // With gravity along -y, the target's x and z are taken, but the component along gravity, -3,
    // is kept in place of the target's 5.
    qBodySetLinearVelocityKeepFall(b, {2, 5, 0, 1}, 1);
    ExpectVec(b->linearVelocity, 2, -3, 0);
}

int gWakeCalls = 0;
void CountCallback(SimulationWorld*, SimulationBody*)
{
    ++gWakeCalls;
}

// sleepNext links the three bodies 0 to 1 to 2 and back to 0. Waking any one walks the whole ring
// once, calling each callback once and clearing each sleepNext, so the count is exactly three.
TEST_F(BodyMotion, WakingOneBodyOfARingWakesAllOnce)
{
    SimulationBody* r[3] = {Body({0, 0, 0, 1}), Body({5, 0, 0, 1}), Body({10, 0, 0, 1})};
    for (int i = 0; i < 3; ++i)
        qBodySleep(r[i], false, false, true);
    for (int i = 0; i < 3; ++i)
    {
        r[i]->sleepNext = r[(i + 1) % 3];
        r[i]->sleepCallback = CountCallback;
    }
    gWakeCalls = 0;
    qBodyWakeBody(r[1], false);
    EXPECT_EQ(gWakeCalls, 3);
    for (SimulationBody* b : r)
    {
        EXPECT_FALSE(b->state & BodyAsleep);
        EXPECT_EQ(b->sleepNext, nullptr);
    }
    // No starter is left behind: a second ring wakes as well.
    qBodySleep(r[0], false, false, true);
    qBodySleep(r[2], false, false, true);
    r[0]->sleepNext = r[2];
    r[2]->sleepNext = r[0];
    gWakeCalls = 0;
    // Two calls for two bodies show the first wake left nothing behind that would stop or repeat
    // this one.
    qBodyWakeBody(r[2], false);
    EXPECT_EQ(gWakeCalls, 2);
    EXPECT_FALSE(r[0]->state & BodyAsleep);
}

TEST_F(BodyMotion, SystemSleepFrozenForcesAndAwakeChildren)
{
    SimulationBody* b = Body({0, 0, 0, 1});
    // Sleeping with the third argument true marks the body as slept by the system; after that,
    // only a wake with force true wakes it.
    qBodySleep(b, false, true, true);
    EXPECT_TRUE(b->state & BodySleptBySystem);
    qBodyWakeBody(b, false);
    EXPECT_TRUE(b->state & BodyAsleep);
    qBodyWakeBody(b, true);
    EXPECT_FALSE(b->state & BodyAsleep);

    qBodySleep(b, false, false, true);
    b->flags |= BodyFrozen;
    // A frozen body neither wakes nor gathers force. Once unfrozen, the same force with a lever
    // wakes it and the force sum becomes (10, 0, 0).
    qBodyAddForce(b, {10, 0, 0, 1}, nullptr);
    EXPECT_TRUE(b->state & BodyAsleep);
    ExpectVec(b->force, 0, 0, 0);
    b->flags &= ~BodyFrozen;
    const Vec4 lever = {0, 1, 0, 1};
    qBodyAddForce(b, {10, 0, 0, 1}, &lever);
    EXPECT_FALSE(b->state & BodyAsleep);
    ExpectVec(b->force, 10, 0, 0);

    // A body whose node has an awake body's node below it does not fall asleep.
    SimulationBody* child = Body({0, 2, 0, 1});
    // With child's node set under b's, b stays awake while child is awake, and falls asleep once
    // child sleeps.
    qCollisionNodeSetParent(qBodyNode(child), qBodyNode(b), true);
    qBodySleep(b, false, false, false);
    EXPECT_FALSE(b->state & BodyAsleep);
    qBodySleep(child, false, false, false);
    qBodySleep(b, false, false, false);
    EXPECT_TRUE(b->state & BodyAsleep);
}

TEST_F(BodyMotion, SystemVelocityRelativeAddsTheDifference)
{
    SimulationBody* a = Body({0, 0, 0, 1});
    SimulationBody* b = Body({3, 0, 0, 1});
    a->linearVelocity = {1, 0, 0, 1};
    b->linearVelocity = {0, 1, 0, 1};
    b->angularVelocity = {0, 0, 4, 1};
    SimulationBody* list[2] = {a, b};
    SimulationSystem s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.bodies = list;
    s.bodyCount = 2;
    s.firstBody = a;
    // With both flags true, the difference between the target and the first body's velocity,
    // (3,0,0) - (1,0,0) = (2,0,0), is added to every body, giving b (2,1,0), and b's spin is
    // zeroed. With both false, each body just gets the target.
    qSimSystemSetLinearVelocity(&s, {3, 0, 0, 1}, true, true);
    ExpectVec(a->linearVelocity, 3, 0, 0);
    ExpectVec(b->linearVelocity, 2, 1, 0);
    ExpectVec(b->angularVelocity, 0, 0, 0);
    qSimSystemSetLinearVelocity(&s, {0, 0, 5, 1}, false, false);
    ExpectVec(a->linearVelocity, 0, 0, 5);
    ExpectVec(b->linearVelocity, 0, 0, 5);
}
// A blend moves velocity by rate times the gap to the target: (3,0,0) + 1/3 of (-3,0,6) is
// (2,0,2). In the first loop bodies start asleep; a moving target wakes them, but a still target
// is written without waking.
TEST_F(BodyMotion, BlendsMoveByTheRateAndWakeOnlyForAMovingTarget)
{
    struct Case
    {
        const char* name;
        Vec4 start, target;
        float rate;
        bool keepFall, wakes;
        Vec4 expect;
    };
    // World gravity (0, -9.8, 0): keeping the fall keeps the current y.
    const Case cases[] = {
        {"a third of the way", {3, 0, 0, 1}, {0, 0, 6, 1}, 1.0f / 3.0f, false, true, {2, 0, 2, 1}},
        {"rate 0 keeps the velocity", {3, 0, 0, 1}, {0, 0, 6, 1}, 0.0f, false, true, {3, 0, 0, 1}},
        {"keep fall", {0, -3, 0, 1}, {2, 5, 0, 1}, 1.0f, true, true, {2, -3, 0, 1}},
        {"a still target does not wake",
         {0, 0, 0, 1},
         {0.005f, 0, 0, 1},
         1.0f,
         false,
         false,
         {0.005f, 0, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Bodies are spaced 5 apart by how many exist so far, so spheres of radius 0.5 never
        // overlap.
        SimulationBody* b = Body({float(bodies.size()) * 5.0f, 0, 0, 1});
        qBodySleep(b, false, false, true);
        b->linearVelocity = c.start;
        qBodyBlendLinearVelocity(b, c.target, c.rate, c.keepFall);
        EXPECT_EQ((b->state & BodyAsleep) == 0, c.wakes);
        if (c.wakes)
            continue; // waking clears the velocity first: blended from rest below
        ExpectVec(b->linearVelocity, c.expect.x, c.expect.y, c.expect.z);
    }
    for (const Case& c : cases)
    {
        if (!c.wakes)
            continue;
        SCOPED_TRACE(c.name);
        SimulationBody* b = Body({float(bodies.size()) * 5.0f, 0, 0, 1});
        b->linearVelocity = c.start;
        qBodyBlendLinearVelocity(b, c.target, c.rate, c.keepFall);
        ExpectVec(b->linearVelocity, c.expect.x, c.expect.y, c.expect.z);
    }

    // Angular: only x, y, z move; a target below the threshold leaves a sleeping body asleep.
    SimulationBody* b = Body({50, 0, 0, 1});
    b->angularVelocity = {4, 0, 0, 1};
    // (4,0,0) + 0.25 times ((0,8,0) - (4,0,0)) = (3,2,0), and w keeps its 1.
    qBodyBlendAngularVelocity(b, {0, 8, 0, 1}, 0.25f);
    ExpectVec(b->angularVelocity, 3, 2, 0);
    EXPECT_EQ(b->angularVelocity.w, 1.0f);
    qBodySleep(b, false, false, true);
    qBodyBlendAngularVelocity(b, {0, 0.005f, 0, 1}, 1.0f);
    EXPECT_TRUE(b->state & BodyAsleep);
    // Not finite: refused, nothing changes.
    qBodyBlendLinearVelocity(b, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1}, 1.0f, false);
    EXPECT_TRUE(b->state & BodyAsleep);
    ExpectVec(b->linearVelocity, 0, 0, 0);
}

// Turning a sleeping body wakes it and keeps its position, so it turns about its centre.
TEST_F(BodyMotion, TurnToWakesAndKeepsTheCentre)
{
    SimulationBody* b = Body({1, 2, 3, 1});
    qBodySleep(b, false, false, true);
    Quaternion q;
    qmQuatFromAxisAngle(q, {0, 1, 0, 0}, 1.0f);
    qBodyTurnTo(b, q, 2);
    EXPECT_FALSE(b->state & BodyAsleep);
    ExpectVec(b->position, 1, 2, 3);
    EXPECT_FLOAT_EQ(b->orientation.y, q.y);
}

TEST_F(BodyMotion, SystemSpinAndWake)
{
    SimulationBody* a = Body({0, 0, 0, 1});
    SimulationBody* b = Body({2, 0, 0, 1});
    SimulationBody* root = Body({9, 0, 0, 1});
    SimulationBody* list[2] = {a, b};
    SimulationSystem s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.bodies = list;
    s.bodyCount = 2;
    s.firstBody = a;
    s.rootBody = root;
    a->linearVelocity = {1, 0, 0, 1};

    // Absolute: every body spins at w; b, 2 along x from a, moves with a plus r x w.
    qSimSystemSetAngularVelocity(&s, {0, 0, 3, 1}, true, false);
    // b's linear velocity is a's (1,0,0) plus r x w = (2,0,0) x (0,0,3) = (0,-6,0). The root is
    // not in the list but still gets w.
    ExpectVec(a->angularVelocity, 0, 0, 3);
    ExpectVec(b->angularVelocity, 0, 0, 3);
    ExpectVec(a->linearVelocity, 1, 0, 0);
    ExpectVec(b->linearVelocity, 1, -6, 0);
    ExpectVec(root->angularVelocity, 0, 0, 3);
    // Relative: each gains w - a's spin (here +1 about z), and b's velocity r x that.
    qSimSystemSetAngularVelocity(&s, {0, 0, 4, 1}, true, true);
    ExpectVec(a->angularVelocity, 0, 0, 4);
    ExpectVec(b->angularVelocity, 0, 0, 4);
    // b's y is -6 plus the y of (2,0,0) x (0,0,1), which is -2, giving -8.
    ExpectVec(b->linearVelocity, 1, -8, 0);

    // Wake: a body put to sleep by the system only with force; the root too.
    qBodySleep(a, false, true, true);
    qBodySleep(b, false, false, true);
    qBodySleep(root, false, false, true);
    // Without force, the system wakes b and the root but not a, which the system put to sleep;
    // with force, a wakes too.
    qSimSystemWake(&s, false);
    EXPECT_TRUE(a->state & BodyAsleep);
    EXPECT_FALSE(b->state & BodyAsleep);
    EXPECT_FALSE(root->state & BodyAsleep);
    qSimSystemWake(&s, true);
    EXPECT_FALSE(a->state & BodyAsleep);
}

TEST_F(BodyMotion, SleepStampsTheFrameAndPlacesAMovedShape)
{
    SimulationBody* b = Body({0, 0, 0, 1});
    // The display frame counter is saved, set to 41 for the sleep and restored at once, so
    // sleepStamp shows the counter was copied without leaving the global changed.
    const uint32_t frames = qdDisplay.frameCounter;
    qdDisplay.frameCounter = 41;
    b->position = {0, 5, 0, 1};
    // With BodyPlaceOnSleep set, sleeping places the shape instance and box at the position
    // written directly above, then clears the flag.
    b->state |= BodyPlaceOnSleep;
    qBodySleep(b, false, false, true);
    qdDisplay.frameCounter = frames;
    EXPECT_EQ(b->sleepStamp, 41u);
    EXPECT_EQ(b->state & BodyPlaceOnSleep, 0u);
    ExpectVec(static_cast<const ShapeSphereData*>(b->shapeInstance)->centre, 0, 5, 0);
    // 4.5 is the new centre y of 5 minus the radius 0.5.
    EXPECT_FLOAT_EQ(b->bounds->min.y, 4.5f);
}
// The first call sets bit 0x100 in categories and 0x200 in excludes on every listed body's node,
// on the root's node and on the system's own node. The second call, with zero values, clears them,
// leaving a's categories as they started.
TEST_F(BodyMotion, SystemCollisionFlagsReachEveryBodyAndTheSystemsNodes)
{
    SimulationBody* a = Body({0, 0, 0, 1});
    SimulationBody* b = Body({3, 0, 0, 1});
    SimulationBody* root = Body({6, 0, 0, 1});
    SimulationBody* list[2] = {a, b};
    SimulationSystem s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.bodies = list;
    s.bodyCount = 2;
    s.rootBody = root;
    int owner = 0;
    for (CollisionNodeHandle& n : s.nodes)
        n = qCollisionNodeInvalid();
    // The system's node is made outside any world, with a local int as owner, and is destroyed
    // before the test returns; the bodies' nodes go with the bodies in TearDown.
    ASSERT_EQ(qCollisionNodeCreate(&s.nodes[0], 0, &owner, nullptr, "test", 0), 1); // outside any world

    const uint32_t c0 = qCollisionNodeCategories(qBodyNode(a));
    qSimSystemSetCollisionFlags(&s, 0x100, 0x100, 0x200, 0x200, true);
    for (const CollisionNodeHandle& n : {qBodyNode(a), qBodyNode(b), qBodyNode(root), s.nodes[0]})
    {
        EXPECT_EQ(qCollisionNodeCategories(n) & 0x100u, 0x100u);
        EXPECT_EQ(qCollisionNodeExcludes(n) & 0x200u, 0x200u);
    }
    qSimSystemSetCollisionFlags(&s, 0x100, 0, 0x200, 0, false);
    EXPECT_EQ(qCollisionNodeCategories(qBodyNode(a)), c0);
    EXPECT_EQ(qCollisionNodeExcludes(s.nodes[0]) & 0x200u, 0u);
    qCollisionNodeDestroyNode(&s.nodes[0], "test", 0);
}
} // namespace
