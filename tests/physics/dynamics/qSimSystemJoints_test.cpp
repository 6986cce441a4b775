// A system's joints as a whole: the joint block it owns, the limit refresh over a sub-tree, the soft
// ragdoll's springs and joint damping, and the batched per-system update of a sub-step.
#include "SimStepWorld.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/dynamics/JointBlockSolver.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJointRows.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimSystemActorJobs.h"
#include "physics/dynamics/qSimSystemDrive.h"
#include "physics/dynamics/qSimSystemJoints.h"
#include "physics/dynamics/qSimSystemModes.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationSystemsUpdate.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Turns a body to q: its orientation, rotation matrices and world inertia.
void Turn(SimulationBody* b, const Quaternion& q)
{
    b->orientation = q;
    qmQuatToMatrix3x3AndTranspose(b->rotationT, b->rotation, q);
    qBodySetOrientation(b, q);
}

// Three spheres in a row, each on its animated node (n0 <- n1 <- n2); joint i joins body i to body i + 1
// with a cone limit of 0.5 rad about x and a twist of +-0.3.
class SystemJoints : public SimStepWorld
{
  protected:
    // The SimStepWorld must be made before any bodies. The second argument of Sphere, 1 + i, gives
    // bodies 0 and 1 the masses 1 and 2 that later tests rely on. Each body links to its own node,
    // and the nodes are chained by parent.
    void SetUp() override
    {
        SimStepWorld::SetUp();
        ASSERT_NE(Make(), nullptr);
        std::memset(static_cast<void*>(&system), 0, sizeof system);
        for (int i = 0; i < 3; ++i)
        {
            body[i] = Sphere({float(i), 0, 0, 1}, 1.0f + float(i));
            std::memset(static_cast<void*>(&nodes[i]), 0, sizeof nodes[i]);
            nodes[i].parent = i ? &nodes[i - 1] : nullptr;
            links[i] = {};
            links[i].node = &nodes[i];
            body[i]->nodeLink = &links[i];
        }
        // The anchors at +0.5 and -0.5 along x meet halfway between bodies one unit apart, so both
        // joints start closed.
        const Vec4 anchorA = {0.5f, 0, 0, 1}, anchorB = {-0.5f, 0, 0, 1}, x = {1, 0, 0, 1};
        for (int i = 0; i < 2; ++i)
        {
            joint[i] = qJointCreateBallLimited(nullptr, body[i], body[i + 1], &anchorA, &anchorB, x, x, 0.5f,
                                               -0.3f, 0.3f, JointEnabled, 0);
            ASSERT_NE(joint[i], nullptr);
            ASSERT_TRUE(joint[i]->coneLimit && joint[i]->twistLimit);
        }
        system.bodies = body;
        system.bodyCount = 3;
        system.joints = joint;
        system.jointCount = 2;
        // Kind 2 with type 6 is a combination the stage-eleven cases count as simulated, while
        // type 0 of the same kind is not.
        system.kind = 2;
        system.type = 6;
    }
    void TearDown() override
    {
        // The block solver is released first, while the joints it covers still exist. The links
        // are cleared before the world tears down, so no body keeps pointing at the fixture's
        // links.
        qSimSystemReleaseJointSolver(&system);
        for (JointRow* j : joint)
            if (j)
                qJointRelease(j);
        for (SimulationBody* b : body)
            b->nodeLink = nullptr;
        SimStepWorld::TearDown();
    }
    SimulationSystem system;
    SimulationBody* body[3] = {};
    JointRow* joint[2] = {};
    NodeInstance nodes[3];
    BodyNodeLink links[3];
};
} // namespace

TEST_F(SystemJoints, JointBlockIsBuiltOverTheSystemsJointsAndReplaced)
{
    ASSERT_EQ(qSimSystemBuildJointSolver(&system, 0, nullptr), 1);
    JointBlockSolver* first = system.jointBlock;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->jointCount, 2);
    EXPECT_EQ(first->rowCount, 6); // three rows per ball joint
    for (JointRow* j : joint)
        EXPECT_TRUE(j->flags & JointInBlock);
    // A rebuild releases the old block (the sanitizer build would see it leak) and builds a new one.
    ASSERT_EQ(qSimSystemBuildJointSolver(&system, JointBlockProfile, nullptr), 1);
    EXPECT_EQ(system.jointBlock->jointCount, 2);
    // Without joints there is no block.
    system.jointCount = 0;
    // With no joints the build returns 0 and leaves jointBlock null.
    EXPECT_EQ(qSimSystemBuildJointSolver(&system, 0, nullptr), 0);
    EXPECT_EQ(system.jointBlock, nullptr);
}

TEST_F(SystemJoints, LimitRefreshModes)
{
    // Body 2 turned 1.2 rad about z: joint 1's cone (0.5 rad) is violated.
    Quaternion q;
    qmQuatFromAxisAngle(q, {0, 0, 1, 1}, 1.2f);
    Turn(body[2], q);
    JointLimitRecord* cone = joint[1]->coneLimit;
    const float fromAngle = cone->chord;
    struct Case
    {
        bool recompute, full;
        const char* expect; // "off", "angle", "widened"
    };
    const Case cases[] = {{true, false, "off"}, {false, true, "angle"}, {true, true, "widened"},
                          {false, false, "angle"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.expect) + (c.recompute ? " recompute" : "") + (c.full ? " full" : ""));
        qJointUpdateLimits(joint[1], false, true); // back to the angle's chord
        ASSERT_FLOAT_EQ(cone->chord, fromAngle);
        // Recompute alone switches the limit off by writing 1e6 to chord. Full alone, or neither
        // flag, keeps the chord the angle gives. Both flags together widen the chord by the
        // current violation. In every mode chord2 is kept equal to chord squared.
        qJointUpdateLimits(joint[1], c.recompute, c.full);
        const std::string e = c.expect;
        if (e == "off")
            EXPECT_EQ(cone->chord, 1e6f);
        else if (e == "angle")
            EXPECT_FLOAT_EQ(cone->chord, fromAngle);
        else
        {
            ASSERT_GT(cone->violation, 0.0f);
            EXPECT_FLOAT_EQ(cone->chord, fromAngle + cone->violation);
        }
        EXPECT_FLOAT_EQ(cone->chord2, cone->chord * cone->chord);
    }
}

TEST_F(SystemJoints, LimitRefreshVisitsTheSubTreeBelowABody)
{
    struct Case
    {
        int body; // -1: the whole system
        bool refreshed[2];
    };
    const Case cases[] = {{-1, {true, true}}, {0, {true, true}}, {1, {true, true}}, {2, {false, true}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        // The first call puts both joints back on their angle chords. The second switches off
        // every joint its walk reaches. A null body or body 0 or 1 reaches both joints; body 2
        // reaches only joint 1.
        qSimSystemUpdateJointLimits(&system, nullptr, false, true);
        qSimSystemUpdateJointLimits(&system, c.body < 0 ? nullptr : body[c.body], true, false);
        for (int j = 0; j < 2; ++j)
        {
            EXPECT_EQ(joint[j]->coneLimit->chord == 1e6f, c.refreshed[j]) << "joint " << j;
            EXPECT_EQ(joint[j]->twistLimit->chord == 1e6f, c.refreshed[j]) << "joint " << j;
        }
    }
}

TEST_F(SystemJoints, JointDampingTakesRelativeSpinDownAndKeepsAngularMomentum)
{
    struct Case
    {
        float factor;
        uint32_t systemFlags;
        float keep; // relative spin kept
    };
    const float dt = 1.0f / 120.0f;
    // The kept fraction is 1 - factor * dt, so a factor of 120 at dt = 1/120 removes all relative
    // spin. SimSystemNoBlockSolve leaves the spin untouched.
    const Case cases[] = {{45.0f, 0, 1.0f - 45.0f * dt}, {0.0f, 0, 1.0f}, {45.0f, SimSystemNoBlockSolve, 1.0f},
                          {120.0f, 0, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.factor << " flags " << c.systemFlags);
        system.flags = c.systemFlags;
        // With a count of one, only joint 0, between bodies 0 and 1, takes part.
        system.jointCount = 1;
        qSimSystemSetJointFactor(&system, c.factor);
        body[0]->angularVelocity = {0.5f, 0, 0, 1};
        body[1]->angularVelocity = {0.5f, 1.0f, 2.0f, 1};
        auto momentum = [&]
        {
            Vec4 sum = kSimZeroVector;
            for (int i = 0; i < 2; ++i)
            {
                // The inertia is read as the inverse of the first diagonal entry of the world
                // inverse inertia. Summing inertia times spin over both bodies checks that the
                // damping moves spin between them without changing the total.
                const float inertia = 1.0f / body[i]->inverseInertiaWorld.m[0][0]; // a sphere: isotropic
                qSimAddScaled3(sum, body[i]->angularVelocity, inertia);
            }
            return sum;
        };
        const Vec4 before = momentum();
        qSimSystemSprings(&system, dt);
        const Vec4 after = momentum();
        const Vec4 rel = qSimSub3(body[1]->angularVelocity, body[0]->angularVelocity);
        // Both bodies spin 0.5 about x, so the relative x spin is zero before the call and must
        // stay zero.
        EXPECT_NEAR(rel.x, 0.0f, 1e-6f);
        EXPECT_NEAR(rel.y, 1.0f * c.keep, 1e-5f);
        EXPECT_NEAR(rel.z, 2.0f * c.keep, 1e-5f);
        EXPECT_NEAR(after.x, before.x, 1e-5f);
        EXPECT_NEAR(after.y, before.y, 1e-5f);
        EXPECT_NEAR(after.z, before.z, 1e-5f);
    }
}

TEST_F(SystemJoints, LimitSpringPushesBothBodiesEquallyAndOnlyWhenItActs)
{
    Quaternion q;
    qmQuatFromAxisAngle(q, {0, 0, 1, 1}, 1.2f);
    // Body 1 is turned 1.2 rad, past joint 0's 0.5 rad cone, so the cone spring has a violation to
    // act on.
    Turn(body[1], q);
    JointLimitRecord* cone = joint[0]->coneLimit;
    cone->stiffness = 50.0f;
    joint[0]->twistLimit->stiffness = 0.0f;
    system.jointCount = 1;
    // The joint factor is 0, so no damping mixes into the forces the spring produces.
    qSimSystemSetJointFactor(&system, 0.0f);
    for (SimulationBody* b : body)
        b->force = b->torque = kSimZeroVector;
    qSimSystemSprings(&system, 1.0f / 120.0f);
    ASSERT_GT(cone->violation, 0.0f);
    EXPECT_EQ(cone->inactive, 0.0f);
    const Vec4 fa = body[0]->force, fb = body[1]->force;
    // The force on A has magnitude stiffness times violation, and B receives the same force with
    // opposite sign.
    EXPECT_NEAR(std::sqrt(qSimDot3(fa, fa)), 50.0f * cone->violation, 1e-3f);
    EXPECT_NEAR(fa.x + fb.x, 0.0f, 1e-4f);
    EXPECT_NEAR(fa.y + fb.y, 0.0f, 1e-4f);
    // The force pulls A's tip towards B's.
    EXPECT_GT(qSimDot3(fa, cone->normal), 0.0f);
    // With 0x40000 the spring is only measured: slack, no force.
    system.flags = SimSystemNoBlockSolve;
    // Forces are cleared first, so any force seen after the call would have come from this call.
    for (SimulationBody* b : body)
        b->force = kSimZeroVector;
    qSimSystemSprings(&system, 1.0f / 120.0f);
    EXPECT_EQ(cone->violation, 0.0f);
    EXPECT_EQ(cone->inactive, 1.0f);
    EXPECT_EQ(qSimDot3(body[0]->force, body[0]->force), 0.0f);
    // Anchor errors are stored either way.
    body[1]->position.y += 0.25f;
    qSimSystemSprings(&system, 1.0f / 120.0f);
    EXPECT_NEAR(joint[0]->axisError[0] * joint[0]->axisError[0] + joint[0]->axisError[1] * joint[0]->axisError[1] +
                    joint[0]->axisError[2] * joint[0]->axisError[2],
                qSimDot3(joint[0]->separation, joint[0]->separation), 1e-5f);
    EXPECT_GT(qSimDot3(joint[0]->separation, joint[0]->separation), 0.0f);
}

namespace
{
std::vector<uint32_t> gSuBatches;
std::vector<std::string> gSuNames;
// Recording runner: each batch's name and count are stored and nothing is run, so no system is
// actually updated.
void SuRecordOnly(const char* name, SimulationSystem**, uint32_t count, ParallelForFunction, uintptr_t)
{
    gSuNames.push_back(name);
    gSuBatches.push_back(count);
}
} // namespace

TEST_F(SystemJoints, StageElevenCollectsByKindAndRunsBatchesOf128)
{
    ASSERT_EQ(qSimSystemBuildJointSolver(&system, 0, nullptr), 1);
    struct Case
    {
        int kind, type, count;
        uint32_t flags;
        bool withBlock, secondJointOn, asleep;
        std::vector<uint32_t> batches;
    };
    // A batch holds at most 128 systems. 129 fluid systems give 128 and 1, and 256 systems of kind
    // 4 give two full batches. A batch of 128 kind-4 systems is dropped when the shared bodies are
    // asleep.
    const Case cases[] = {
        {SimKindFluid, 0, 129, 0, false, false, false, {128, 1}},
        {2, 6, 3, 0, true, true, false, {3}},
        {2, 0, 3, 0, true, true, false, {}},   // still types are not simulated
        {2, 6, 3, 0, true, false, false, {}},  // second joint off
        {2, 6, 3, 0, true, true, true, {}},    // first body asleep
        {1, 6, 2, 0, true, true, false, {2}},  // any kind with a block
        {1, 6, 2, SimSystemNoBlockSolve, true, true, false, {}},
        {1, 6, 2, 0, false, true, false, {}},
        {4, 0, 256, 0, false, false, false, {128, 128}},
        {4, 0, 5, 0, false, false, true, {}},
    };
    std::vector<SimulationSystem> made;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.type << " x" << c.count);
        // Every copy shares the fixture's bodies, joints and jointBlock pointers. Each copy is
        // inserted before head, at the tail of a circular doubly linked list whose zeroed head
        // points at itself when the list is empty.
        made.assign(size_t(c.count), system);
        SimulationSystem head;
        std::memset(static_cast<void*>(&head), 0, sizeof head);
        head.listNext = head.listPrev = &head;
        for (SimulationSystem& s : made)
        {
            s.kind = c.kind;
            s.type = c.type;
            s.flags = c.flags;
            // The world is null and the node slots invalid, so the copies touch no collision
            // world.
            s.world = nullptr;
            for (CollisionNodeHandle& n : s.nodes)
                n = qCollisionNodeInvalid();
            // Only the copies lose the block pointer. The fixture's own system keeps it, so
            // TearDown can still release it.
            if (!c.withBlock)
                s.jointBlock = nullptr;
            s.listPrev = head.listPrev;
            s.listNext = &head;
            head.listPrev->listNext = &s;
            head.listPrev = &s;
        }
        // The joints and bodies are shared, so one toggle of joint 1 or of the sleep bits applies
        // to every copy at once.
        joint[1]->flags = c.secondJointOn ? (joint[1]->flags | JointEnabled) : (joint[1]->flags & ~JointEnabled);
        body[0]->state = c.asleep ? (body[0]->state | BodyAsleep) : (body[0]->state & ~BodyAsleep);
        for (int i = 1; i < 3; ++i)
            body[i]->state = c.asleep ? (body[i]->state | BodyAsleep) : (body[i]->state & ~BodyAsleep);
        // The world's system list is swapped in only for this call, and the default runner is
        // restored afterwards.
        SimulationSystem* saved = world->systemList;
        world->systemList = &head;
        gSuBatches.clear();
        gSuNames.clear();
        qSimSystemSetJobRunner(SuRecordOnly);
        qSimulationSystemsUpdate(world, 1.0f / 120.0f);
        qSimSystemSetJobRunner(nullptr);
        world->systemList = saved;
        EXPECT_EQ(gSuBatches, c.batches);
        for (const std::string& n : gSuNames)
            EXPECT_EQ(n, "Simulation Systems Update / Ragdoll");
    }
    for (SimulationBody* b : body)
        b->state &= ~BodyAsleep;
}

TEST_F(SystemJoints, StageElevenDampsASoftRagdollOnTheCaller)
{
    const float dt = 1.0f / 120.0f;
    qSimSystemSetJointFactor(&system, 30.0f);
    // Joint 1's row factors are zero, so body 2, which spins with body 1, does not pull body 1
    // back.
    qJointSetRowFactorsOfJoint(joint[1], 0.0f, 0.0f); // only joint 0 damps
    SimulationSystem head;
    std::memset(static_cast<void*>(&head), 0, sizeof head);
    head.listNext = head.listPrev = &system;
    system.listNext = system.listPrev = &head;
    for (CollisionNodeHandle& n : system.nodes)
        n = qCollisionNodeInvalid();
    for (int type : {0, 6})
    {
        SCOPED_TRACE(type);
        system.type = type;
        body[0]->angularVelocity = kSimZeroVector;
        body[1]->angularVelocity = {0, 0, 3.0f, 1};
        body[2]->angularVelocity = {0, 0, 3.0f, 1};
        SimulationSystem* saved = world->systemList;
        world->systemList = &head;
        qSimulationSystemsUpdate(world, dt);
        world->systemList = saved;
        const float rel = body[1]->angularVelocity.z - body[0]->angularVelocity.z;
        // For type 6 the kept fraction is 1 - 30 * (1/120) = 0.75, so the relative spin goes from
        // 3 to 2.25. Type 0 leaves it at 3.
        EXPECT_NEAR(rel, type == 0 ? 3.0f : 3.0f * (1.0f - 30.0f * dt), 1e-4f);
    }
}

TEST_F(SystemJoints, SnapClosesEveryJointInOrderThroughTheTypeChange)
{
    body[1]->position = {1.3f, 0.2f, 0, 1};
    body[2]->position = {2.0f, -0.5f, 0.4f, 1};
    for (SimulationBody* b : body)
        qBodyApplyPosition(b, b->position, 0);
    const Vec4 firstAt = body[0]->position;
    // The joints are closed in order. Joint 0 moves body 1, then joint 1 moves body 2 from body
    // 1's new place, so both separations end at zero.
    qSimSystemChangeType(&system, 6, nullptr, 1, 0);
    for (int i = 0; i < 2; ++i)
    {
        qJointUpdateRows(joint[i], true);
        EXPECT_NEAR(std::sqrt(qSimDot3(joint[i]->separation, joint[i]->separation)), 0.0f, 1e-5f) << i;
    }
    EXPECT_EQ(body[0]->position.x, firstAt.x); // only second bodies move
    // Types 0 and 1 never snap.
    body[2]->position.y += 1.0f;
    // Body 2 was lifted by 1 before this call, and the separation of 1.0 remaining afterwards
    // shows type 1 did not close it.
    qSimSystemChangeType(&system, 1, nullptr, 1, 0);
    qJointUpdateRows(joint[1], true);
    EXPECT_NEAR(std::sqrt(qSimDot3(joint[1]->separation, joint[1]->separation)), 1.0f, 1e-5f);
}

TEST_F(SystemJoints, SnapSharesTheGapByInverseMassOrGivesVelocity)
{
    // Bodies 0 (mass 1) and 1 (mass 2): a gap of 0.3 along y between the anchors.
    body[1]->position = {1.0f, 0.3f, 0, 1};
    struct Case
    {
        int velocity, secondOnly;
        float moveA, moveB; // along -y, of the gap
    };
    // Without secondOnly the gap is split by inverse mass. A has 1 and B has 0.5, so A moves 1 /
    // 1.5 = 2/3 of the gap and B 1/3. With velocity set, B instead gets -0.3 / 0.1 = -3 along y
    // and keeps its position.
    const Case cases[] = {{0, 1, 0.0f, 1.0f}, {0, 0, 2.0f / 3.0f, 1.0f / 3.0f}, {1, 1, 0.0f, 1.0f}};
    const float dt = 0.1f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "velocity " << c.velocity << " second only " << c.secondOnly);
        body[0]->position = {0, 0, 0, 1};
        body[1]->position = {1.0f, 0.3f, 0, 1};
        body[0]->linearVelocity = body[1]->linearVelocity = kSimZeroVector;
        qJointSnap(joint[0], dt, c.velocity, c.secondOnly);
        if (c.velocity)
        {
            EXPECT_NEAR(body[1]->linearVelocity.y, -0.3f / dt, 1e-4f);
            EXPECT_NEAR(body[1]->position.y, 0.3f, 1e-6f);
            continue;
        }
        EXPECT_NEAR(body[0]->position.y, 0.3f * c.moveA, 1e-6f);
        EXPECT_NEAR(body[1]->position.y, 0.3f - 0.3f * c.moveB, 1e-6f);
    }
}

TEST_F(SystemJoints, DrivenBodiesTurnTowardsTheirNodesByVelocity)
{
    ActorInstance actor;
    actor.root = qmIdentityMatrix;
    actor.unscaledRoot = qmIdentityMatrix;
    // Body 0's node 1 m above it, turned 0.5 rad about z; body 1's link is not driven: the walk stops there.
    nodes[0].world = qmIdentityMatrix;
    Quaternion turn;
    qmQuatFromAxisAngle(turn, {0, 0, 1, 1}, 0.5f);
    // The turn fills the matrix's rotation part, and row 3 then holds the node's place, 1 m above
    // body 0.
    qmQuatToMatrixTransposed(nodes[0].world, turn);
    nodes[0].world.m[3][0] = body[0]->position.x;
    nodes[0].world.m[3][1] = body[0]->position.y + 1.0f;
    nodes[0].world.m[3][2] = body[0]->position.z;
    nodes[1].world = qmIdentityMatrix;
    for (BodyNodeLink& l : links)
        l.model = &actor;
    links[0].flags = 0x20 | 0x4 | 0x8;
    links[1].flags = 0x4 | 0x8;
    system.driveStrength = 1.0f;
    const float dt = 1.0f / 120.0f;
    struct Step
    {
        float vy;    // after the step
        float spinZ; // after the step
    };
    // Wanted: 10 m/s up (1 m in 0.1 s), reached 0.3 of the way per step; 5 rad/s, at most 100 x dt per step.
    const Step steps[] = {{3.0f, 100.0f * dt}, {5.1f, 200.0f * dt}, {6.57f, 300.0f * dt}, {7.599f, 400.0f * dt}};
    for (const Step& s : steps)
    {
        qSimSystemDriveBodies(&system, dt);
        EXPECT_NEAR(body[0]->linearVelocity.y, s.vy, 1e-4f);
        EXPECT_NEAR(body[0]->linearVelocity.x, 0.0f, 1e-6f);
        EXPECT_NEAR(body[0]->angularVelocity.z, s.spinZ, 1e-4f);
    }
    EXPECT_EQ(body[1]->linearVelocity.y, 0.0f);
    EXPECT_EQ(body[1]->angularVelocity.z, 0.0f);
}

TEST_F(SystemJoints, SoftRagdollSetUpRingsBodiesEvensInertiaAndBuildsTheBlock)
{
    // Body 1 turns twenty times harder than body 0 (trace 6 against 0.3), within ten of body 2's (0.9).
    Matrix44 heavy = qmIdentityMatrix;
    heavy.m[0][0] = heavy.m[1][1] = heavy.m[2][2] = 2.0f;
    qCollisionGeometrySetInertia(body[1]->geometry, heavy);
    const float before2 = body[2]->geometry->inertia.m[0][0];
    // Joint 0 gets bits 0x8002. After the set-up, bit 0x2 must be clear on both joints.
    joint[0]->flags |= 0x8002u;
    system.rootBody = nullptr;
    ASSERT_EQ(qSimSystemSetupSoftRagdoll(&system), 1);
    EXPECT_TRUE(system.flags & 0x1000u);
    for (JointRow* j : joint)
    {
        EXPECT_EQ(j->rowFactors[0], 45.0f);
        EXPECT_EQ(j->flags & 0x2u, 0u);
        EXPECT_TRUE(j->flags & JointInBlock); // the block sets it again
    }
    EXPECT_EQ(body[0]->sleepNext, body[1]);
    EXPECT_EQ(body[1]->sleepNext, body[2]);
    EXPECT_EQ(body[2]->sleepNext, body[0]);
    // Body 1's trace of 6 is twenty times body 0's 0.3, so body 0's trace is raised to 6/10. That
    // is 0.2 on each axis. Body 2's 0.9 is already within ten times of 6 and stays as it was.
    EXPECT_FLOAT_EQ(body[0]->geometry->inertia.m[1][1], 6.0f / 30.0f);
    EXPECT_FLOAT_EQ(body[1]->geometry->inertia.m[1][1], 2.0f);
    EXPECT_FLOAT_EQ(body[2]->geometry->inertia.m[1][1], before2);
    ASSERT_NE(system.jointBlock, nullptr);
    EXPECT_EQ(system.jointBlock->jointCount, 2);
}

TEST_F(SystemJoints, PlacedBodyCarriesItsSubTreeOnlyWhenItsLinkAsks)
{
    ActorInstance actor;
    actor.root = qmIdentityMatrix;
    actor.unscaledRoot = qmIdentityMatrix;
    Quaternion quarter;
    qmQuatFromAxisAngle(quarter, {0, 1, 0, 1}, 1.5707964f);
    for (bool carry : {false, true})
    {
        SCOPED_TRACE(carry);
        for (int i = 0; i < 3; ++i)
        {
            body[i]->position = {float(i), 0, 0, 1};
            Turn(body[i], qmIdentityQuat);
            links[i].offset = qmIdentityQuat;
            links[i].model = i == 0 ? &actor : nullptr; // only body 0 has a model to follow
        }
        // Bits 0x3 drive the placement. 0x200 is added only when the bodies below body 0 should be
        // carried along.
        links[0].flags = 0x3 | (carry ? 0x200u : 0u);
        // Node 0 at (5, 0, 0), turned a quarter about y.
        qmQuatToMatrixTransposed(nodes[0].world, quarter);
        nodes[0].world.m[3][0] = 5.0f;
        // The call returns 1, and body 0 takes node 0's position, x = 5.
        EXPECT_EQ(qSimSystemPoseFromLinks(&system, 1, 0, 1, 1), 1);
        EXPECT_NEAR(body[0]->position.x, 5.0f, 1e-5f);
        for (int i = 1; i < 3; ++i)
        {
            const Vec4 d = qSimSub3(body[i]->position, body[0]->position);
            if (!carry)
            {
                EXPECT_EQ(body[i]->position.x, float(i));
                continue;
            }
            // Turned and carried with body 0: the same distance, in the horizontal plane, off the x axis.
            EXPECT_NEAR(std::sqrt(qSimDot3(d, d)), float(i), 1e-5f);
            EXPECT_NEAR(d.y, 0.0f, 1e-5f);
            EXPECT_NEAR(d.x, 0.0f, 1e-5f);
            const Quaternion& q = body[i]->orientation;
            // A quaternion and its negation describe the same turn, so the absolute value of the
            // dot product with the quarter turn must be 1.
            EXPECT_NEAR(std::fabs(q.x * quarter.x + q.y * quarter.y + q.z * quarter.z + q.w * quarter.w), 1.0f,
                        1e-5f);
        }
    }
}

TEST_F(SystemJoints, JointDriveTurnsTheSecondBodyTowardsTheNodesRelativeTurn)
{
    ActorInstance actor;
    actor.root = qmIdentityMatrix;
    actor.unscaledRoot = qmIdentityMatrix;
    Quaternion turn;
    qmQuatFromAxisAngle(turn, {0, 0, 1, 1}, 0.5f);
    nodes[0].world = qmIdentityMatrix;
    qmQuatToMatrixTransposed(nodes[1].world, turn); // node 1 half a radian past node 0
    for (BodyNodeLink& l : links)
        l.model = &actor;
    system.driveStrength = 1.0f;
    const float dt = 1.0f / 120.0f;
    // Bodies 0 (mass 1) and 1 (mass 2): the first's share of the summed inertia limits the step.
    const float i1 = body[0]->geometry->inertia.m[0][0], i2 = body[1]->geometry->inertia.m[0][0];
    // The spin per call is dt * 20, scaled by body 0's share i1 / (i1 + i2) of the two bodies'
    // summed inertia.
    const float step = dt * 20.0f * i1 / (i1 + i2);
    struct Case
    {
        int32_t bodies;
        uint32_t rowFlags;
        int32_t firstKind;
        float spin; // body 1 about z after one call
    };
    const Case cases[] = {
        {100, 0x100001, JointBallLimited, step},
        {101, 0x100001, JointBallLimited, 0.0f}, // too many bodies
        {3, 0x000001, JointBallLimited, 0.0f},   // not a driven joint
        {3, 0x100001, JointWeld, 0.0f},          // a weld ends the drive
    };
    // Entries 0 and 1 are the joint's two bodies, and every other slot repeats body 2. A count
    // above three therefore still names the same joint bodies.
    std::vector<SimulationBody*> many(101, body[2]);
    many[0] = body[0], many[1] = body[1];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bodies << " bodies, flags " << std::hex << c.rowFlags);
        system.bodies = c.bodies > 3 ? many.data() : body;
        system.bodyCount = c.bodies;
        joint[0]->flags = (joint[0]->flags & ~0x100001u) | c.rowFlags;
        const int32_t kind = joint[0]->kind;
        // The joint's kind is swapped only for this call and put back right after, so the
        // fixture's joint is unchanged for the next case.
        joint[0]->kind = c.firstKind;
        body[1]->angularVelocity = kSimZeroVector;
        qSimSystemDriveJoints(&system, dt, 1);
        joint[0]->kind = kind;
        EXPECT_NEAR(body[1]->angularVelocity.z, c.spin, 1e-5f);
        EXPECT_NEAR(body[1]->angularVelocity.x, 0.0f, 1e-6f);
    }
    // The fixture's three-body array and count are restored, so TearDown and later tests see the
    // system as it was set up.
    system.bodies = body;
    system.bodyCount = 3;
}
