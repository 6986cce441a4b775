// Body stages of the sub-step on an unscaled world: axis restriction, the speed limit, a breaking spring,
// sleeping alone, as a ring of two and never, and the reduction of one pair's contacts.
#include "SimStepWorld.h"

#include "physics/dynamics/SimulationSpring.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimulationJoints.h"
#include "physics/dynamics/qSimulationStages.h"

#include <cmath>

namespace
{
class SimStages : public SimStepWorld
{
  protected:
    void SetUp() override { SimStepWorld::SetUp(); }
    // Rest: nothing moves, so the sleep test lets the body sleep.
    static void Still(SimulationBody* b)
    {
        b->linearVelocity = b->angularVelocity = {0, 0, 0, 1};
        b->linearAcceleration = b->angularAcceleration = {0, 0, 0, 1};
    }
};
} // namespace

TEST_F(SimStages, AxisModeAndSpeedLimit)
{
    ASSERT_NE(Make(SimCreateNeverSleep), nullptr);
    SimulationBody* b = Sphere({0, 5, 0, 1});
    struct Case
    {
        int mode;
        Vec4 keep;
    };
    const Case cases[] = {{5, {0, 1, 0, 1}}, {1, {1, 1, 0, 1}}, {4, {1, 0, 0, 1}}, {9, {1, 1, 1, 1}}};
    for (const Case& c : cases)
    {
        world->axisMode = c.mode;
        b->linearVelocity = {2, -3, 4, 1};
        qSimulationBodyPass(world, 1.0f / 120.0f);
        EXPECT_FLOAT_EQ(b->linearVelocity.x, 2 * c.keep.x) << c.mode;
        EXPECT_FLOAT_EQ(b->linearVelocity.y, -3 * c.keep.y) << c.mode;
        EXPECT_FLOAT_EQ(b->linearVelocity.z, 4 * c.keep.z) << c.mode;
    }
    world->axisMode = 0;
    // The unscaled world's limit is 1e6.
    b->linearVelocity = {0, 0, 1e7f, 1};
    qSimulationBodyPass(world, 1.0f / 120.0f);
    EXPECT_FLOAT_EQ(b->linearVelocity.z, 1e6f);
    EXPECT_FALSE(b->state & BodyAsleep);
}

TEST_F(SimStages, BreakableSpringLeavesWithoutForce)
{
    ASSERT_NE(Make(), nullptr);
    SimulationBody* a = Sphere({0, 0, 0, 1});
    SimulationBody* b = Sphere({2, 0, 0, 1});
    SimulationSpring s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.bodyA = a;
    s.bodyB = b;
    s.kind = JointSpring;
    s.flags = 0x1 | 0x4 | 0x8; // active, breakable, its own stiffness
    s.stiffness = 10.0f;
    s.restLength = 1.0f;
    s.breakThreshold = 200.0f; // |F|^2: 10 x (2 - 1) = 10 gives 100, under it
    qSimulationAddSpring(world, &s);
    s.damping = 0.0f;
    qSimulationSprings(world, 1.0f / 120.0f);
    EXPECT_FLOAT_EQ(a->force.x, 10.0f);
    EXPECT_FLOAT_EQ(b->force.x, -10.0f);
    EXPECT_EQ(world->springCount, 1);
    a->force = b->force = {0, 0, 0, 1};
    b->position = {3, 0, 0, 1}; // 20 gives 400, past it
    qSimulationSprings(world, 1.0f / 120.0f);
    EXPECT_EQ(world->springCount, 0);
    EXPECT_FALSE(s.flags & 0x1);
    EXPECT_EQ(a->force.x, 0.0f);
    EXPECT_EQ(b->force.x, 0.0f);
}

TEST_F(SimStages, JoinedBodiesSleepAsARing)
{
    ASSERT_NE(Make(), nullptr);
    SimulationBody* a = Sphere({0, 0, 0, 1});
    SimulationBody* b = Sphere({1, 0, 0, 1});
    SimulationBody* alone = Sphere({5, 0, 0, 1});
    JointRow* j = qJointCreateBall(nullptr, a, b, nullptr, nullptr, JointEnabled, 0);
    qSimulationAddJoint(world, j, 1);
    // One of the pair may not sleep: it keeps its partner awake; the lone body sleeps alone.
    Still(a);
    Still(alone);
    b->linearVelocity = {0, 3, 0, 1};
    qSimulationSetGravity(world, {0, 0, 0, 1});
    qSimulationBodyPass(world, 1.0f / 120.0f);
    EXPECT_FALSE(a->state & BodyAsleep);
    EXPECT_FALSE(b->state & BodyAsleep);
    EXPECT_TRUE(alone->state & BodyAsleep);
    // Both may sleep: they go together, linked as a ring of two.
    Still(b);
    qSimulationBodyPass(world, 1.0f / 120.0f);
    EXPECT_TRUE(a->state & BodyAsleep);
    EXPECT_TRUE(b->state & BodyAsleep);
    EXPECT_EQ(a->sleepNext, b);
    EXPECT_EQ(b->sleepNext, a);
    qSimulationRemoveJoint(world, j);
    qJointDestroy(j);
}

TEST_F(SimStages, NeverSleepFlag)
{
    ASSERT_NE(Make(SimCreateNeverSleep), nullptr);
    SimulationBody* a = Sphere({0, 0, 0, 1});
    SimulationBody* fixed = Sphere({0, -2, 0, 1}, 0.0f);
    const bool fixedAsleep = (fixed->state & BodyAsleep) != 0;
    for (int i = 0; i < 10; ++i)
    {
        Still(a);
        qSimulationBodyPass(world, 1.0f / 120.0f);
    }
    EXPECT_FALSE(a->state & BodyAsleep);
    // A static body is not put to sleep by the body pass either.
    EXPECT_EQ((fixed->state & BodyAsleep) != 0, fixedAsleep);
}

TEST_F(SimStages, ContactsOfOnePairAgainstAPlaneReduceToSix)
{
    ASSERT_NE(Make(SimCreateNeverSleep, 32), nullptr);
    SimulationBody* a = Sphere({0, 0.5f, 0, 1});
    // A static plane body as the pair's second body.
    ShapePlaneData plane = {};
    CollisionGeometry g;
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    qCollisionGeometryInit(&g, ShapePlane, &plane, 0.0f, 0, 0, nullptr);
    const Vec4 origin = {0, 0, 0, 1};
    SimulationBody* floor = qBodyCreate(nullptr, &g, nullptr, &origin, 0, 0, 0, nullptr);
    ASSERT_NE(floor, nullptr);
    for (int i = 0; i < 10; ++i)
    {
        WorldContact& c = world->contactSlots[i];
        std::memset(static_cast<void*>(&c), 0, sizeof c);
        c.bodyA = a;
        c.bodyB = floor;
        c.record.point = {std::cos(i * 0.6283f), 0, std::sin(i * 0.6283f), 1};
        c.record.normal = {0, 1, 0, 1};
        c.record.depth = 0.01f * float(i % 3);
    }
    // A second pair after it keeps its single contact.
    WorldContact& other = world->contactSlots[10];
    std::memset(static_cast<void*>(&other), 0, sizeof other);
    other.bodyA = floor;
    other.bodyB = a;
    world->contactSlotCount = 11;
    // The live count of contact records is not the slots' count: the reduction leaves it alone.
    world->contactCount = 1;
    qSimulationReduceContacts(world);
    EXPECT_EQ(world->contactCount, 1);
    int first = 0;
    for (int i = 0; i < world->contactSlotCount; ++i)
    {
        const WorldContact& c = world->contactSlots[i];
        EXPECT_TRUE(c.flags & 0x2u);
        if (c.bodyA == a)
            ++first;
    }
    EXPECT_GE(first, 3);
    EXPECT_LE(first, 6);
    EXPECT_EQ(world->contactSlotCount, first + 1);
    world->contactCount = 0;
    qBodyDestroy(floor);
}
