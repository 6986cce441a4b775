// Joints in a world: list order by priority, row counts, removal, flags and their wake rules, spring
// stiffness, and the drive pass's sleeping rows and spin damping.
#include "SimStepWorld.h"

#include "physics/dynamics/SimulationSpring.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimulationJoints.h"

#include <cfloat>
#include <vector>

namespace
{
class SimJoints : public SimStepWorld
{
  protected:
    void SetUp() override
    {
        SimStepWorld::SetUp();
        ASSERT_NE(Make(), nullptr);
        a = Sphere({0, 0, 0, 1}, 1.0f);
        b = Sphere({1, 0, 0, 1}, 3.0f);
    }
    void TearDown() override
    {
        for (JointRow* j : joints)
            qJointDestroy(j);
        SimStepWorld::TearDown();
    }
    JointRow* Ball(SimulationBody* x, SimulationBody* y)
    {
        JointRow* j = qJointCreateBall(nullptr, x, y, nullptr, nullptr, JointEnabled, 0);
        joints.push_back(j);
        return j;
    }
    std::vector<JointRow*> List() const
    {
        std::vector<JointRow*> out;
        for (JointRow* r = world->jointHead.nextJoint; r != &world->jointHead; r = r->nextJoint)
            out.push_back(r);
        return out;
    }
    SimulationBody* a = nullptr;
    SimulationBody* b = nullptr;
    std::vector<JointRow*> joints;
};
} // namespace

TEST_F(SimJoints, PriorityOrderAndRowCounts)
{
    JointRow* j5 = Ball(a, b);
    JointRow* j3 = Ball(a, b);
    JointRow* j5b = Ball(a, b);
    JointRow* j0 = Ball(a, b);
    qSimulationAddJoint(world, j5, 5);
    qSimulationAddJoint(world, j3, 3);
    qSimulationAddJoint(world, j5b, 5);
    EXPECT_EQ(List(), (std::vector<JointRow*>{j3, j5, j5b}));
    qSimulationAddJoint(world, j0, 0);
    EXPECT_EQ(List(), (std::vector<JointRow*>{j0, j3, j5, j5b}));
    EXPECT_EQ(world->jointCount, 4);
    EXPECT_EQ(j3->world, world);
    EXPECT_EQ(j5b->priority, 5);

    // A three-row joint counts three rows and leaves with all of them.
    JointRow* p = qJointCreatePrismatic(nullptr, a, b, nullptr, nullptr, {1, 0, 0, 1}, JointEnabled, 0);
    joints.push_back(p);
    ASSERT_EQ(qJointRowCount(p->kind, p), 3);
    qSimulationAddJoint(world, p, 4);
    EXPECT_EQ(world->jointCount, 7);
    EXPECT_EQ(List(), (std::vector<JointRow*>{j0, j3, p, p + 1, p + 2, j5, j5b}));
    // Removing from any row takes the whole joint and answers the row after its last.
    EXPECT_EQ(qSimulationRemoveJoint(world, p + 1), j5);
    EXPECT_EQ(world->jointCount, 4);
    EXPECT_EQ(p[2].world, nullptr);
    EXPECT_EQ(qSimulationRemoveJoint(world, p), nullptr);
    EXPECT_EQ(world->jointCount, 4);
    // Destroying a listed joint takes it out first.
    qJointDestroy(j3);
    joints.erase(joints.begin() + 1);
    EXPECT_EQ(List(), (std::vector<JointRow*>{j0, j5, j5b}));
    EXPECT_EQ(world->jointCount, 3);
}

TEST_F(SimJoints, FlagsAndWaking)
{
    JointRow* p = qJointCreatePrismatic(nullptr, a, b, nullptr, nullptr, {1, 0, 0, 1}, JointEnabled, 0);
    joints.push_back(p);
    qSimulationAddJoint(world, p, 1);
    // 0x100 stays on the first row.
    qJointSetFlags(p + 2, 0x100, 0x100);
    EXPECT_TRUE(p[0].flags & 0x100);
    EXPECT_FALSE(p[1].flags & 0x100);
    EXPECT_FALSE(p[2].flags & 0x100);
    // 0x10000 on a later row brings 0x8000 with it.
    qJointSetFlags(p, JointCreatorRecordForce, JointCreatorRecordForce);
    EXPECT_TRUE(p[1].flags & JointRecordForce);
    EXPECT_TRUE(p[2].flags & JointRecordForce);

    struct Case
    {
        uint32_t value;
        bool wakes;
    };
    // Enabled now: setting it again wakes nobody, turning it off wakes both, on again wakes both.
    const Case cases[] = {{JointEnabled, false}, {0, true}, {0, false}, {JointEnabled, true}};
    for (const Case& c : cases)
    {
        qBodySleep(a, false, false, true);
        qBodySleep(b, false, false, true);
        ASSERT_TRUE((a->state & BodyAsleep) && (b->state & BodyAsleep));
        qJointSetFlags(p, JointEnabled, c.value);
        EXPECT_EQ((p->flags & JointEnabled) != 0, c.value != 0);
        EXPECT_EQ(!(a->state & BodyAsleep), c.wakes) << c.value;
        EXPECT_EQ(!(b->state & BodyAsleep), c.wakes) << c.value;
    }
}

TEST_F(SimJoints, SpringStiffnessAndRemoval)
{
    const float mass = 1.0f * 3.0f / 4.0f; // effective mass of 1 and 3
    struct Case
    {
        float stiffness;
        uint32_t flags;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0x1, world->jointStiffnessBase * mass}, {10.0f, 0x1, 10.0f * mass}, {10.0f, 0x9, 10.0f}};
    std::vector<SimulationSpring> springs(3);
    for (size_t i = 0; i < 3; ++i)
    {
        SimulationSpring& s = springs[i];
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.bodyA = a;
        s.bodyB = b;
        s.kind = JointSpring;
        s.flags = cases[i].flags;
        s.stiffness = cases[i].stiffness;
        qSimulationAddJoint(world, reinterpret_cast<JointRow*>(&s), 0);
        EXPECT_FLOAT_EQ(s.stiffness, cases[i].expected) << i;
        EXPECT_EQ(s.damping, world->jointDampingBase);
    }
    EXPECT_EQ(world->springCount, 3);
    EXPECT_EQ(world->jointCount, 0);
    EXPECT_EQ(qSimulationRemoveJoint(world, reinterpret_cast<JointRow*>(&springs[1])), nullptr);
    EXPECT_EQ(world->springCount, 2);
    qSimulationRemoveSpring(world, &springs[1]); // not listed any more: nothing
    EXPECT_EQ(world->springCount, 2);
    qSimulationRemoveSpring(world, &springs[0]);
    qSimulationRemoveSpring(world, &springs[2]);
    EXPECT_EQ(world->springCount, 0);
}

TEST_F(SimJoints, DrivePassSkipsSleepersAndDampsSpin)
{
    JointRow* j = Ball(a, b);
    qSimulationAddJoint(world, j, 1);
    j->motorTorque = 5.0f;
    j->frameA[2] = {0, 0, 1, 1};
    qBodySleep(a, false, false, true);
    qBodySleep(b, false, false, true);
    qSimulationJointDrives(world, 1.0f / 120.0f);
    EXPECT_EQ(a->torque.z, 0.0f);
    EXPECT_EQ(b->torque.z, 0.0f);
    EXPECT_TRUE(a->state & BodyAsleep);
    // One awake body: the motor turns both.
    qBodyWakeBody(a, true);
    qSimulationJointDrives(world, 1.0f / 120.0f);
    EXPECT_FLOAT_EQ(a->torque.z, 5.0f);
    EXPECT_FLOAT_EQ(b->torque.z, -5.0f);

    // Spin damping of a joint to the world: the body's spin scales by 1 - angularDamping x dt.
    SimulationBody* c = Sphere({0, 3, 0, 1});
    JointRow* w = Ball(c, nullptr);
    qSimulationAddJoint(world, w, 2);
    w->angularDamping = 6.0f;
    c->angularVelocity = {1.0f, -2.0f, 4.0f, 1.0f};
    const float dt = 1.0f / 120.0f;
    world->stepFlags |= 0x2000u; // no approach damping
    // New rows have both factors 0, which also switches their spin damping off.
    ASSERT_TRUE(w->flags & JointFactorsZero);
    qSimulationJointDrives(world, dt);
    EXPECT_EQ(c->angularVelocity.x, 1.0f);
    qJointSetRowFactors(w, 1.0f, 0.0f);
    qSimulationJointDrives(world, dt);
    const float f = 1.0f - 6.0f * dt;
    EXPECT_FLOAT_EQ(c->angularVelocity.x, 1.0f * f);
    EXPECT_FLOAT_EQ(c->angularVelocity.y, -2.0f * f);
    EXPECT_FLOAT_EQ(c->angularVelocity.z, 4.0f * f);
    // Step flag 0x4000 turns it off.
    world->stepFlags |= 0x4000u;
    qSimulationJointDrives(world, dt);
    EXPECT_FLOAT_EQ(c->angularVelocity.x, 1.0f * f);
}

TEST_F(SimJoints, LimitSpringAddsToTheRowForceWithOneLockedDirection)
{
    struct Case
    {
        int freeAxes;
        float spring, value, range;
        float extraY; // the force on A along the limit axis (y) beyond the row's own spring
    };
    const Case cases[] = {
        {2, 10.0f, 0.5f, 0.25f, 10.0f * 0.75f},   // a stretching spring: value + range
        {2, -10.0f, 0.5f, 0.25f, -10.0f * 0.25f}, // a negative one: value - range
        {2, 10.0f, 0.5f, 0.0f, 0.0f},             // no range: nothing
        {1, 10.0f, 0.5f, 0.25f, 0.0f},            // two locked directions: nothing
    };
    const float dt = 1.0f / 120.0f;
    world->stepFlags |= 0x2000u | 0x4000u; // no approach or spin damping
    JointRow* j = Ball(a, b);
    qSimulationAddJoint(world, j, 1);
    a->interactionMask |= 0x200u;
    b->interactionMask |= 0x200u;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.spring << " " << c.value << " " << c.range << " free " << c.freeAxes);
        j->freeAxisCount = c.freeAxes;
        j->separation = {0.0f, 0.0f, 0.0f, 1.0f};
        j->stiffness = 100.0f;
        j->limitSpring = c.spring;
        j->limitValue = c.value;
        j->limitRange = c.range;
        j->limitAxis = {0, 1, 0, 1};
        a->force = b->force = {0, 0, 0, 1};
        qSimulationJointDrives(world, dt);
        EXPECT_NEAR(a->force.y, c.extraY, 1e-5f);
        EXPECT_NEAR(b->force.y, -c.extraY, 1e-5f);
        // The stored row force is the separation spring's alone.
        EXPECT_EQ(j->constraintForce.y, 0.0f);
    }
}

TEST_F(SimJoints, AddingGivesLimitRecordsTheWorldsStiffnessAndDamping)
{
    struct Case
    {
        float cone;
        bool hasCone;
    };
    // A twist limit takes the world's values with or without a cone limit beside it.
    const Case cases[] = {{0.5f, true}, {FLT_MAX, false}};
    const float mass = 1.0f * 3.0f / 4.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cone);
        JointRow* j = qJointCreateBallLimited(nullptr, a, b, nullptr, nullptr, {1, 0, 0, 1}, {1, 0, 0, 1}, c.cone,
                                              -0.3f, 0.3f, JointEnabled | JointLimitRows, 0);
        ASSERT_NE(j, nullptr);
        joints.push_back(j);
        ASSERT_EQ(j->coneLimit != nullptr, c.hasCone);
        ASSERT_NE(j->twistLimit, nullptr);
        j->twistLimit->stiffnessScale = 2.0f;
        j->twistLimit->dampingScale = 3.0f;
        qSimulationAddJoint(world, j, 1);
        EXPECT_FLOAT_EQ(j->twistLimit->stiffness, world->jointStiffnessBase * mass * 2.0f);
        EXPECT_FLOAT_EQ(j->twistLimit->damping, world->jointDampingBase * 3.0f);
        qSimulationRemoveJoint(world, j);
    }
}

TEST_F(SimJoints, DestroyedWorldLetsGoOfItsJoints)
{
    JointRow* j = Ball(a, b);
    qSimulationAddJoint(world, j, 1);
    SimulationSpring s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.bodyA = a;
    s.bodyB = b;
    s.kind = JointSpring;
    qSimulationAddSpring(world, &s);
    qSimulationDestroy(world);
    world = nullptr;
    EXPECT_EQ(j->world, nullptr);
    EXPECT_EQ(j->nextJoint, nullptr);
    EXPECT_EQ(s.next, nullptr);
    // Destroying the joint now touches no world.
    qJointDestroy(j);
    joints.clear();
}
