// Body transform and mass helpers: positions by reference, turning about a point, impulses, mass and drag.
#include "physics/dynamics/qBodyTransform.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
class BodyTransform : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qCollisionPoolsInit(4, 32, 0, 0, nullptr), 1);
        sphere = {{0, 0, 0, 1}, 0.5f};
        std::memset(static_cast<void*>(&geometry), 0, sizeof geometry);
        qCollisionGeometryInit(&geometry, ShapeSphere, &sphere, 2.0f, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&geometry);
        // Computed while the centre is still at the sphere's middle, so the inertia is the
        // sphere's own about its centre.
        qCollisionGeometryComputeInertia(&geometry);
        geometry.centre = {0, 1, 0, 1}; // the centre of mass sits above the origin
        const Vec4 origin = {0, 0, 0, 1};
        body = qBodyCreateRecord(nullptr, &geometry, nullptr, &origin, BodyDynamic, 0, 0, nullptr);
        ASSERT_NE(body, nullptr);
    }
    void TearDown() override
    {
        qBodyDestroy(body);
        qCollisionPoolsShutdown();
    }
    static void ExpectVec(const Vec4& v, float x, float y, float z)
    {
        EXPECT_NEAR(v.x, x, 1e-5f);
        EXPECT_NEAR(v.y, y, 1e-5f);
        EXPECT_NEAR(v.z, z, 1e-5f);
    }

    ShapeSphereData sphere{};
    CollisionGeometry geometry{};
    SimulationBody* body = nullptr;
};

TEST_F(BodyTransform, PositionsByReferenceAndTurningAboutAPoint)
{
    ExpectVec(body->position, 0, 1, 0);
    // Reference 0 places the body origin: (5,0,0) plus the centre (0,1,0) gives the position
    // (5,1,0). The collision node's start point is moved along with it.
    qBodySetPosition(body, {5, 0, 0, 1}, 0, false);
    ExpectVec(body->position, 5, 1, 0);
    ExpectVec(qCollisionNodePoint(qBodyNode(body), NodeStartPoint), 5, 1, 0);
    // Reference 2 places the centre of mass itself, so the position becomes exactly the given
    // point.
    qBodySetPosition(body, {1, 2, 3, 1}, 2, false);
    ExpectVec(body->position, 1, 2, 3);

    // Turning 90 degrees about z keeps the body origin: the centre swings round it.
    qBodySetPosition(body, {0, 0, 0, 1}, 0, false);
    Quaternion q;
    const float h = std::sqrt(0.5f);
    // A 90 degree turn about z in x, y, z, w order. About the origin, the centre (0,1,0) swings to
    // x = 1 or -1 depending on the turn's sense, so only the size of x is checked.
    q = {0, 0, h, h};
    qBodySetOrientationAbout(body, q, 0);
    Vec4 origin;
    qBodyGetPosition(body, origin, 0);
    ExpectVec(origin, 0, 0, 0);
    EXPECT_NEAR(std::fabs(body->position.x), 1.0f, 1e-5f);
    EXPECT_NEAR(body->position.y, 0.0f, 1e-5f);
    // About the centre nothing moves.
    const Vec4 centre = body->position;
    // Reference 2 turns about the centre of mass, so turning back to identity cannot move the
    // position.
    qBodySetOrientationAbout(body, {0, 0, 0, 1}, 2);
    ExpectVec(body->position, centre.x, centre.y, centre.z);
}

TEST_F(BodyTransform, ImpulsesMassAndDrag)
{
    const Vec4 lever = {0, 1, 0, 1};
    // An impulse of 4 along x on mass 2 adds 2 to the velocity; with no lever point there is no
    // spin.
    qBodyApplyImpulse(body, 4.0f, {1, 0, 0, 1}, nullptr);
    ExpectVec(body->linearVelocity, 2, 0, 0);
    ExpectVec(body->angularVelocity, 0, 0, 0);
    // The same impulse at the lever point adds another 2 to the linear velocity and also spins the
    // body about z.
    qBodyApplyImpulse(body, 4.0f, {1, 0, 0, 1}, &lever);
    ExpectVec(body->linearVelocity, 4, 0, 0);
    EXPECT_NE(body->angularVelocity.z, 0.0f);

    const Vec4 before = body->linearVelocity;
    // Frozen and asleep are tested one at a time, each bit cleared before the next. The single
    // check afterwards expects neither impulse to change the velocity.
    body->flags |= BodyFrozen;
    qBodyApplyImpulse(body, 4.0f, {1, 0, 0, 1}, nullptr);
    body->flags &= ~BodyFrozen;
    body->state |= BodyAsleep;
    qBodyApplyImpulse(body, 4.0f, {1, 0, 0, 1}, nullptr);
    body->state &= ~BodyAsleep;
    ExpectVec(body->linearVelocity, before.x, before.y, before.z);

    const float inertia = geometry.inertia.m[0][0];
    // With true the inertia is scaled by the new mass over the old one, 4/2 = 2, and the inverse
    // mass becomes 1/4.
    qBodySetMass(body, 4.0f, true);
    EXPECT_EQ(geometry.inverseMass, 0.25f);
    EXPECT_FLOAT_EQ(geometry.inertia.m[0][0], inertia * 2.0f);
    // Mass 0 with false gives inverse mass 0 and leaves the inertia as it was for the next step.
    qBodySetMass(body, 0.0f, false);
    EXPECT_EQ(geometry.inverseMass, 0.0f);
    qBodySetMass(body, 3.0f, true); // from 0: nothing to scale
    EXPECT_FLOAT_EQ(geometry.inertia.m[0][0], inertia * 2.0f);

    // A world is needed only for the drag lookup. The coefficients are compared exactly, so they
    // must come out of the world's values for each material index unchanged.
    SimulationWorld* w = qSimulationCreate(nullptr, 4, 0, nullptr, 0, 0, 0, 0, -1, 0);
    ASSERT_NE(w, nullptr);
    float l = 0, a = 0;
    body->materialIndex = 14;
    qBodyDragCoefficients(w, body, &l, &a);
    EXPECT_EQ(l, 100.0f);
    EXPECT_EQ(a, 5000.0f);
    body->materialIndex = 15;
    qBodyDragCoefficients(w, body, &l, &a);
    EXPECT_EQ(l, 0.6f);
    EXPECT_EQ(a, 500.0f);
    qSimulationDestroy(w);
}
} // namespace

// Post-step makes the predicted pose current. The cases are a plain dynamic body, one with
// BodyNoRotation that moves but keeps its orientation, and an asleep one that keeps both.
TEST_F(BodyTransform, PostStepUpdateMakesTheIntegratedPoseCurrent)
{
    const float h = std::sqrt(0.5f);
    const Quaternion turned = {0, 0, h, h};
    struct Case
    {
        uint32_t flags;
        uint32_t state;
        bool moves, turns;
    };
    const Case cases[] = {{BodyDynamic, 0, true, true},
                          {BodyDynamic | BodyNoRotation, 0, true, false},
                          {BodyDynamic, BodyAsleep, false, false}};
    for (const Case& c : cases)
    {
        const uint32_t flags = body->flags, state = body->state;
        // Only the BodyDynamic, BodyNoRotation and BodyAsleep bits are swapped per case; every
        // other bit of the fixture body stays as it was.
        body->flags = (flags & ~(BodyDynamic | BodyNoRotation)) | c.flags;
        body->state = (state & ~BodyAsleep) | c.state;
        const Vec4 start = body->position;
        const Quaternion q0 = body->orientation;
        body->predictedPosition = {start.x + 1.0f, start.y, start.z, 1.0f};
        body->predictedOrientation = turned;
        // The velocity is set beforehand so the check below can show that post-step keeps it
        // rather than rebuilding it from the move.
        body->linearVelocity = {0, 2.0f, 0, 1};
        qBodyPostStepUpdate(body);
        if (c.moves)
        {
            ExpectVec(body->position, start.x + 1.0f, start.y, start.z);
            // previousPosition holds where the body was before the step.
            ExpectVec(body->previousPosition, start.x, start.y, start.z);
            EXPECT_EQ(body->linearVelocity.y, 2.0f);
        }
        else
            ExpectVec(body->position, start.x, start.y, start.z);
        const Quaternion want = c.turns ? turned : q0;
        EXPECT_NEAR(body->orientation.z, want.z, 1e-6f);
        EXPECT_NEAR(body->orientation.w, want.w, 1e-6f);
        if (c.turns)
        {
            // The matrices follow the orientation: x turns onto y (or -y) about z.
            EXPECT_NEAR(std::fabs(body->rotation.m[0][1]) + std::fabs(body->rotation.m[1][0]), 2.0f, 1e-5f);
        }
        // The pose, matrices, flags and state are put back so every case starts from the fixture's
        // pose. The matrices are rebuilt from q0 because a turning case rewrote them.
        body->predictedPosition = body->position = start;
        body->predictedOrientation = body->orientation = q0;
        qmQuatToMatrixAndTranspose(body->rotationT, body->rotation, q0);
        body->flags = flags;
        body->state = state;
    }
}

namespace
{
// Reads the shape instance as sphere data, which is valid only for the fixture's sphere.
const Vec4& BtInstanceCentre(const SimulationBody* b)
{
    return static_cast<const ShapeSphereData*>(b->shapeInstance)->centre;
}
} // namespace

// Frame 0 takes the offset in the body frame and frame 1 in the world frame; turned, world
// (0,-1,0) is body (1,0,0). Mass -1 keeps 2 while 4 replaces it, and frame 2 moves nothing.
TEST_F(BodyTransform, MovingTheCentreOfMassLeavesTheShapeWhereItIs)
{
    struct Case
    {
        const char* name;
        int frame;
        float mass;
        bool turned; // a quarter turn about z first: x goes to -y
        Vec4 offset;
        Vec4 local; // the offset in the body's frame
        float expectMass;
    };
    const Case cases[] = {
        {"body frame", 0, -1.0f, false, {1, 0, 0, 0}, {1, 0, 0, 0}, 2.0f},
        {"world frame, turned", 1, -1.0f, true, {0, -1, 0, 0}, {1, 0, 0, 0}, 2.0f},
        {"new mass", 0, 4.0f, false, {1, 0, 0, 0}, {1, 0, 0, 0}, 4.0f},
        {"unknown frame moves nothing", 2, -1.0f, false, {1, 0, 0, 0}, {0, 0, 0, 0}, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Vec4 origin = {0, 0, 0, 1};
        qBodySetPosition(body, origin, 0, false);
        const float h = std::sqrt(0.5f);
        qBodySetOrientationAbout(body, c.turned ? Quaternion{0, 0, h, h} : Quaternion{0, 0, 0, 1}, 2);
        // Mass, inverse mass and inertia are reset in each case so the inertia change is measured
        // from the unshifted sphere. The geometry centre is not reset, so it is read fresh just
        // below.
        geometry.mass = 2.0f;
        geometry.inverseMass = 0.5f;
        qCollisionGeometryComputeInertia(&geometry);
        const Matrix44 before = geometry.inertia;
        const Vec4 centre = geometry.centre, data = sphere.centre, position = body->position;
        const Vec4 shape = BtInstanceCentre(body);

        // The centre of mass moves by the offset and the shape data moves the other way by the
        // same amount. The placed shape therefore stays put, while the body position moves by the
        // offset turned into the world.
        qBodyMoveCentreOfMass(body, c.offset, c.mass, nullptr, false, c.frame);
        ExpectVec(geometry.centre, centre.x + c.local.x, centre.y + c.local.y, centre.z + c.local.z);
        ExpectVec(sphere.centre, data.x - c.local.x, data.y - c.local.y, data.z - c.local.z);
        Vec4 world = c.local;
        if (c.turned)
            world = {0, -c.local.x, 0, 0};
        ExpectVec(body->position, position.x + world.x, position.y + world.y, position.z + world.z);
        ExpectVec(BtInstanceCentre(body), shape.x, shape.y, shape.z); // the shape stays put
        EXPECT_FLOAT_EQ(geometry.mass, c.expectMass);
        // Parallel axes: a shift along x adds mass x 1 about y and z.
        const float added = c.local.x != 0.0f ? c.expectMass : 0.0f;
        EXPECT_NEAR(geometry.inertia.m[0][0], before.m[0][0], 1e-5f);
        EXPECT_NEAR(geometry.inertia.m[1][1], before.m[1][1] + added, 1e-5f);
        EXPECT_NEAR(geometry.inertia.m[2][2], before.m[2][2] + added, 1e-5f);
    }
}

TEST_F(BodyTransform, TheBuildersShapeOffsetHookShiftsEveryJointOfTheBody)
{
    // Saved so the hooks changed by the layer install can be restored at the end of the test.
    const SimWorldOps saved = SimWorldHooks;
    qSimulationWorldLayerInstall();
    // Three joints of the body in its system, outside any world: every one moves, however many.
    JointRow* joints[3];
    const Vec4 anchor = {0, 3, 0, 1};
    for (JointRow*& j : joints)
    {
        j = qJointCreateBall(nullptr, body, nullptr, &anchor, nullptr, 0, 0);
        ASSERT_NE(j, nullptr);
    }
    // A system built by hand on the stack and zeroed so its other fields are zero. Linking it
    // through body->system is what lets the recentre reach the three joints.
    SimulationSystem system;
    std::memset(static_cast<void*>(&system), 0, sizeof system);
    system.joints = joints;
    system.jointCount = 3;
    body->system = &system;
    // All three joints were made with the same anchor, so one of them gives the expected starting
    // point for each.
    const Vec4 anchorBefore = joints[2]->localAnchorA;
    const Vec4 shape = BtInstanceCentre(body);

    // Offset (0,0,2) through the builder's hook: the data centre moves by -2 in z, the placed
    // shape stays, and each joint's local anchor on the body moves by -2 in z.
    qBodyRecentreShape(body, {0, 0, 2, 0}, -1, nullptr, 1, 0);
    EXPECT_FLOAT_EQ(sphere.centre.z, -2.0f);
    ExpectVec(BtInstanceCentre(body), shape.x, shape.y, shape.z);
    for (JointRow* j : joints)
        ExpectVec(j->localAnchorA, anchorBefore.x, anchorBefore.y, anchorBefore.z - 2.0f);

    // Unlinked before the joints are released and before the stack system goes out of scope.
    body->system = nullptr;
    for (JointRow* j : joints)
        qJointRelease(j);
    SimWorldHooks = saved;
}
