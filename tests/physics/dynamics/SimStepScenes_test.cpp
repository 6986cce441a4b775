// Scenes stepped through the world's own fixed-step pipeline at 1/120 s, scale 1, gravity (0, -9.8, 0): a
// pendulum's period and a spring pair's momentum.
#include "SimStepWorld.h"

#include "physics/dynamics/SimulationSpring.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationJoints.h"
#include "physics/dynamics/qSimulationStages.h"
#include "physics/dynamics/qSimulationStep.h"

#include <cmath>
#include <vector>

namespace
{
class SimScenes : public SimStepWorld
{
  protected:
    // A scaled world as every creator makes it.
    void Scaled(uint32_t createFlags)
    {
        ASSERT_NE(Make(createFlags), nullptr);
        qSimulationSetScale(world, 0, 1.0f, 1.0f, 1.0f / 120.0f);
    }
};
} // namespace

TEST_F(SimScenes, PendulumPeriodOverTenSwings)
{
    // At 5 degrees the bob is slow enough at each turn to pass the sleep test: this world never sleeps.
    Scaled(SimCreateNeverSleep);
    const double start = 5.0 * M_PI / 180.0;
    SimulationBody* bob = Sphere({float(std::sin(start)), float(-std::cos(start)), 0, 1}, 1.0f, 0.05f);
    // The point joint of length 1 to the world as the world's stiff spring (rest length 1) from the pivot to
    // the bob's centre: the ball joint's rows need the constraint solver passes to be held rigidly.
    SimulationSpring spring;
    std::memset(static_cast<void*>(&spring), 0, sizeof spring);
    spring.bodyB = bob;
    spring.kind = JointSpring;
    spring.flags = 0x1;
    spring.anchorA = {0, 0, 0, 1};
    spring.anchorB = {0, 0, 0, 1};
    spring.restLength = 1.0f;
    qSimulationAddJoint(world, reinterpret_cast<JointRow*>(&spring), 0);
    ASSERT_EQ(world->springCount, 1);
    EXPECT_FLOAT_EQ(spring.stiffness, world->jointStiffnessBase); // times the pair's mass of 1
    const float h = 1.0f / 120.0f;
    std::vector<double> crossings;
    float prev = bob->position.x;
    for (int i = 0; i < 120 * 25 && crossings.size() < 11; ++i)
    {
        ASSERT_EQ(qSimulationStep(world, h, -1, 0), 1);
        const float x = bob->position.x;
        if (prev > 0.0f && x <= 0.0f)
            crossings.push_back((i + prev / (prev - x)) * double(h));
        prev = x;
    }
    ASSERT_EQ(crossings.size(), 11u);
    const double period = (crossings.back() - crossings.front()) / 10.0;
    const double expected = 2.0 * M_PI * std::sqrt(1.0 / 9.8);
    EXPECT_NEAR(period, expected, 0.02 * expected);
    // Still swinging, and held at its length.
    const float length = std::sqrt(qSimDot3(bob->position, bob->position));
    EXPECT_NEAR(length, 1.0f, 0.02f);
    qSimulationRemoveSpring(world, &spring);
}

TEST_F(SimScenes, SpringPairKeepsItsMomentumWithoutGravity)
{
    Scaled(SimCreateNeverSleep);
    qSimulationSetGravity(world, {0, 0, 0, 1});
    world->stepFlags |= 0x200u; // no drag: nothing from outside the pair
    SimulationBody* a = Sphere({-1, 0, 0, 1}, 1.0f, 0.2f);
    SimulationBody* b = Sphere({1, 0, 0, 1}, 3.0f, 0.2f);
    a->linearVelocity = {2, 0, 0, 1};
    b->linearVelocity = {-1, 0, 0, 1};
    SimulationSpring s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.bodyA = a;
    s.bodyB = b;
    s.kind = JointSpring;
    s.flags = 0x1 | 0x8 | JointUserDamping;
    s.stiffness = 50.0f;
    s.restLength = 2.0f;
    qSimulationAddSpring(world, &s);
    const float total = 1.0f * 2.0f + 3.0f * -1.0f; // -1 kg m/s
    float closest = 10.0f;
    for (int i = 0; i < 240; ++i)
    {
        qSimulationStep(world, 1.0f / 120.0f, -1, 0);
        const float p = a->linearVelocity.x * 1.0f + b->linearVelocity.x * 3.0f;
        ASSERT_NEAR(p, total, 1e-4f) << "step " << i;
        closest = std::fmin(closest, b->position.x - a->position.x);
    }
    EXPECT_LT(closest, 1.9f); // they met and the spring pushed back
    qSimulationRemoveSpring(world, &s);
}

TEST_F(SimScenes, SpringDamperSlowsTheStretching)
{
    Scaled(SimCreateNeverSleep);
    qSimulationSetGravity(world, {0, 0, 0, 1});
    world->stepFlags |= 0x200u; // no drag
    SimulationBody* a = Sphere({-1, 0, 0, 1}, 1.0f, 0.2f);
    SimulationBody* b = Sphere({1, 0, 0, 1}, 1.0f, 0.2f);
    SimulationSpring s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.bodyA = a;
    s.bodyB = b;
    s.kind = JointSpring;
    s.flags = 0x1 | 0x8 | JointUserDamping;
    s.stiffness = 0.001f;
    s.damping = 30.0f;
    s.restLength = 2.0f;
    qSimulationAddSpring(world, &s);
    a->linearVelocity = {-1, 0, 0, 1}; // the pair stretches at 2 m/s
    b->linearVelocity = {1, 0, 0, 1};
    float previous = 2.0f;
    for (int i = 0; i < 10; ++i)
    {
        qSimulationStep(world, 1.0f / 120.0f, -1, 0);
        const float stretching = b->linearVelocity.x - a->linearVelocity.x;
        EXPECT_LT(stretching, previous) << "step " << i;
        EXPECT_GE(stretching, 0.0f) << "step " << i;
        EXPECT_NEAR(a->linearVelocity.x + b->linearVelocity.x, 0.0f, 1e-5f);
        previous = stretching;
    }
    qSimulationRemoveSpring(world, &s);
}

TEST_F(SimScenes, AlignedBodyTurnsItsXAxisOntoItsTargets)
{
    Scaled(SimCreateNeverSleep);
    SimulationBody* parent = Sphere({0, 0, 0, 1}, 1.0f, 0.2f);
    SimulationBody* child = Sphere({1, 0, 0, 1}, 1.0f, 0.2f);
    // The parent turned a quarter about z: its first row (x axis) now lies along y or -y.
    const float h = std::sqrt(0.5f);
    parent->orientation = {0, 0, h, h};
    qmQuatToMatrixAndTranspose(parent->rotationT, parent->rotation, parent->orientation);
    child->alignTarget = parent;
    child->angularVelocity = {1, 2, 3, 1};
    qSimulationAlignBody(child);
    const Vec4 up = {parent->rotation.m[0][0], parent->rotation.m[0][1], parent->rotation.m[0][2], 1};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(child->rotation.m[0][c], (&up.x)[c], 1e-5f) << c;
    // Only the spin about the up direction is kept.
    const float along = qSimDot3(child->angularVelocity, up);
    EXPECT_NEAR(std::fabs(along), 2.0f, 1e-5f);
    const Vec4 rest = qSimSub3(child->angularVelocity, qSimScale3(up, along));
    EXPECT_NEAR(qSimDot3(rest, rest), 0.0f, 1e-8f);
    // The rows stay orthonormal.
    for (int r = 0; r < 3; ++r)
    {
        const Vec4 row = {child->rotation.m[r][0], child->rotation.m[r][1], child->rotation.m[r][2], 1};
        EXPECT_NEAR(qSimDot3(row, row), 1.0f, 1e-5f) << r;
    }
    child->alignTarget = nullptr;
}
