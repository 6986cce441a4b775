// Body helpers: gravity, pair mass, forces on resting bodies, impulse responses, buoyancy and snapping.
#include "physics/dynamics/qBody.h"

#include "../PhysicsTestUtil.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimWorldAliases.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qWater.h"

#include <gtest/gtest.h>

namespace
{
// A body with a geometry of the given mass (inverse mass derived), identity pose.
struct BodyFixture
{
    CollisionGeometry geometry = {};
    SimulationBody body = {};
    explicit BodyFixture(float mass, uint32_t flags = BodyDynamic)
    {
        geometry.mass = mass;
        // Zero or negative mass leaves the inverse mass at 0, so such a body does not move.
        geometry.inverseMass = mass > 0.0f ? 1.0f / mass : 0.0f;
        body.geometry = &geometry;
        body.flags = flags;
        body.gravityScale = 1.0f;
        body.position = {0, 0, 0, 1};
        body.orientation = qmIdentityQuat;
        body.rotation = body.rotationT = qmIdentityMatrix;
        // An identity inverse world inertia makes each angular response equal to the cross product
        // that drives it, which the handedness test relies on.
        body.inverseInertiaWorld = qmIdentityMatrix;
        body.force = body.torque = {0, 0, 0, 1};
    }
};
} // namespace

TEST(qBody, GravityFallsBackOnMinus980WithoutAWorld)
{
    BodyFixture t(1.0f);
    t.body.gravityScale = 0.5f;
    Vec4 g = {7, 7, 7, 7};
    qBodyGetGravity(&t.body, g);
    // Without a world, gravity is (0,-980,0) times gravityScale 0.5, and w is written as 1.
    ExpectVecBits(g, V(0, -490, 0, 1));

    SimulationWorld world;
    qSimulationWorldSetDefaults(&world);
    t.body.world = &world;
    g = {7, 7, 7, 7};
    qBodyGetGravity(&t.body, g);
    // With world defaults and scale 0.5 the result is -4.9, so the default gravity is -9.8 along
    // y; only x, y and z are written.
    ExpectVecBits(g, V(0, -4.9f, 0, 7)); // w left as it was

    // BodyOwnGravity makes the body's own vector the source, still scaled: 2 times 0.5 gives 1
    // along x. The direction is the unit vector, and splitting (3,4,0) along it returns the part 3
    // and also writes that part into along.
    t.body.flags |= BodyOwnGravity;
    t.body.ownGravity = {2, 0, 0, 1};
    qBodyGetGravity(&t.body, g);
    EXPECT_EQ(g.x, 1.0f);
    Vec4 dir;
    qBodyGetGravityDirection(&t.body, dir);
    EXPECT_EQ(dir.x, 1.0f);
    Vec4 along;
    EXPECT_EQ(qBodySplitAlongGravity(&t.body, V(3, 4, 0), &along), 3.0f);
    EXPECT_EQ(along.x, 3.0f);
}

TEST(qBody, PairEffectiveMassTable)
{
    struct Case
    {
        float massA;
        uint32_t flagsA;
        float massB;
        uint32_t flagsB;
        bool immovableInverse; // static bodies keep their mass but no inverse mass
        float expected;
    };
    // Static bodies have inverse mass 0 whatever their mass.
    const Case cases[] = {
        {2.0f, 0, 2.0f, 0, true, 1.0f},
        {0.0f, 0, 0.0f, 0, true, 1.0f},
        {2.0f, BodyDynamic, 5.0f, 0, false, 2.0f},
    };
    for (const Case& c : cases)
    {
        BodyFixture a(c.massA, c.flagsA), b(c.massB, c.flagsB);
        if (c.immovableInverse)
            a.geometry.inverseMass = 0.0f;
        // b is always made immovable. The result is then a's mass when only a moves (2) and 1 when
        // neither does, whatever the masses are.
        b.geometry.inverseMass = 0.0f;
        EXPECT_EQ(qBodyPairEffectiveMass(&a.body, &b.body), c.expected) << c.massA << " " << c.massB;
    }
    // The world layer's name is the same function.
    BodyFixture p(2.0f), q(2.0f);
    EXPECT_EQ(qBodyPairMass(&p.body, &q.body), qBodyPairEffectiveMass(&p.body, &q.body));
    BodyFixture lone(4.0f);
    // A missing second body gives the first body's mass, and two missing bodies give 1.
    EXPECT_EQ(qBodyPairEffectiveMass(&lone.body, nullptr), 4.0f);
    EXPECT_EQ(qBodyPairEffectiveMass(nullptr, nullptr), 1.0f);
}

TEST(qBody, ForcesOnRestingFrozenAndNoRotationBodies)
{
    const Vec4 up = V(0, 1, 0);
    const Vec4 lever = V(1, 0, 0);
    struct Case
    {
        uint32_t flags;
        uint32_t state;
        Vec4 force;
        Vec4 torque;
    };
    const Case cases[] = {
        // The torque of F at r is F x r: (0, 2, 0) x (1, 0, 0) = (0, 0, -2).
        {BodyDynamic, 0, V(0, 2, 0), V(0, 0, -2)},
        {BodyDynamic, BodyAsleep, V(0, 0, 0), V(0, 0, 0)},
        {BodyDynamic | BodyFrozen, 0, V(0, 0, 0), V(0, 0, 0)},
        {BodyDynamic | BodyNoRotation, 0, V(0, 2, 0), V(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        BodyFixture t(1.0f, c.flags);
        t.body.state = c.state;
        // A force of 2 along up at lever (1,0,0). Asleep and frozen bodies take nothing, and
        // BodyNoRotation keeps the force but drops the torque.
        qBodyAddForceAtPoint(&t.body, 2.0f, up, &lever);
        ExpectVecBits(t.body.force, c.force, "force");
        ExpectVecBits(t.body.torque, c.torque, "torque");
    }
}

TEST(qBody, PointVelocityChangeAndCorrectionAgreeOnHandedness)
{
    BodyFixture t(2.0f);
    // An impulse along +y at +x: linear 0.5, spin w = J x r = (0,0,-1); r x w = (0, 1, 0).
    Vec4 dv;
    // With mass 2 and identity inverse inertia, the linear part is 0.5 and the angular part 1, for
    // a total of 1.5 along y.
    qBodyPointVelocityChange(&t.body, dv, V(1, 0, 0), V(0, 1, 0));
    ExpectVecNear(V(dv.x, dv.y, dv.z), V(0, 1.5f, 0), 1e-6f);
    t.body.flags |= BodyNoRotation;
    qBodyPointVelocityChange(&t.body, dv, V(1, 0, 0), V(0, 1, 0));
    // With BodyNoRotation only the linear 0.5 remains.
    EXPECT_FLOAT_EQ(dv.y, 0.5f);

    BodyFixture c(2.0f);
    // A correction of 1 along y times the inverse mass 0.5 moves the position by 0.5; the asleep
    // body is then left where it is.
    qBodyApplyPositionCorrection(&c.body, 1.0f, V(0, 1, 0), nullptr);
    EXPECT_FLOAT_EQ(c.body.position.y, 0.5f);
    c.body.state = BodyAsleep;
    qBodyApplyPositionCorrection(&c.body, 1.0f, V(0, 1, 0), nullptr);
    EXPECT_FLOAT_EQ(c.body.position.y, 0.5f);
}

TEST(qBody, PositionReferencesAndUnknownReference)
{
    BodyFixture t(1.0f);
    t.geometry.centre = {0, 1, 0, 1};
    t.geometry.referencePoint = {0, 3, 0, 1};
    t.body.position = {5, 5, 5, 1};
    Vec4 out = {9, 9, 9, 9};
    // The origin is the position minus the centre, (5,5,5)-(0,1,0). The reference point adds
    // (0,3,0) to that origin, giving (5,7,5), and out's w stays 9 in both.
    qBodyGetPosition(&t.body, out, BodyRefOrigin);
    ExpectVecBits(out, V(5, 4, 5, 9));
    qBodyGetPosition(&t.body, out, BodyRefReferencePoint);
    ExpectVecBits(out, V(5, 7, 5, 9));
    out = {9, 9, 9, 9};
    // Reference 3 is unknown: out is untouched while a geometry is set. Without a geometry the
    // body position is copied, w included.
    qBodyGetPosition(&t.body, out, 3);
    ExpectVecBits(out, V(9, 9, 9, 9));
    t.body.geometry = nullptr;
    qBodyGetPosition(&t.body, out, 3);
    ExpectVecBits(out, V(5, 5, 5, 1));
}

TEST(qBody, SnapSmallVelocityIncludesTheThreshold)
{
    SimulationWorld world;
    qSimulationWorldSetDefaults(&world);
    world.velocitySnap = 0.25f;
    BodyFixture t(1.0f);
    t.body.world = &world;
    t.body.linearVelocity = {0.25f, -0.25f, 0.2500001f, 1.0f};
    // Components whose size is at most velocitySnap are zeroed, so exactly 0.25 and -0.25 go to
    // zero while 0.2500001 stays.
    qBodySnapSmallVelocity(&t.body);
    EXPECT_EQ(t.body.linearVelocity.x, 0.0f);
    EXPECT_EQ(t.body.linearVelocity.y, 0.0f);
    EXPECT_EQ(t.body.linearVelocity.z, 0.2500001f);
}

TEST(qBody, QuaternionIntegrationAndItsInverse)
{
    const Quaternion q0 = qmIdentityQuat;
    Quaternion q1;
    const Vec4 w = V(0.1f, -0.2f, 0.3f);
    // Integrating over 0.01 s and then recovering the angular velocity from the two orientations
    // gets back to within 1e-3.
    qmQuatIntegrate(q1, q0, w, 0.01f);
    Vec4 back;
    qmQuatAngularVelocity(back, q0, q1, 0.01f);
    EXPECT_NEAR(back.x, 0.1f, 1e-3f);
    EXPECT_NEAR(back.y, -0.2f, 1e-3f);
    EXPECT_NEAR(back.z, 0.3f, 1e-3f);
}

TEST(qBody, ActiveListSlot)
{
    SimulationWorld world;
    qSimulationWorldSetDefaults(&world);
    SimulationSystem system = {};
    BodyFixture t(1.0f);
    SimulationBody* slot = nullptr;
    // With nothing active, slot points at the world's active head and the result is 0;
    // BodyNodeLinked alone changes neither.
    EXPECT_EQ(qSimulationActiveListSlot(&world, &t.body, &slot), 0);
    EXPECT_EQ(slot, &world.activeHead); // the list is empty: the last body is the head
    t.body.flags |= BodyNodeLinked;
    EXPECT_EQ(qSimulationActiveListSlot(&world, &t.body, &slot), 0);
    EXPECT_EQ(slot, &world.activeHead);
    system.flags = 0x2;
    t.body.system = &system;
    // Once the body's system has flags 0x2, the result is 1 and slot points at the system head.
    EXPECT_EQ(qSimulationActiveListSlot(&world, &t.body, &slot), 1);
    EXPECT_EQ(slot, &world.systemHead);
}

TEST(qWater, SphereSubmergedVolume)
{
    const Vec4 c = V(0, 0, 0);
    const Vec4 n = V(0, 1, 0);
    const float r = 2.0f;
    // The whole sphere's volume, 4/3 pi r cubed.
    const float whole = 4.1887903f * r * r * r;
    Vec4 centre;
    EXPECT_EQ(qSphereSubmergedVolume(c, r, n, 0.0f, centre), 0.0f);
    EXPECT_NEAR(qSphereSubmergedVolume(c, r, n, r, centre), whole * 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(centre.y, -1.0f); // h/2 - r along the normal
    // Depths 1.5r and 0.5r split the sphere into two complementary parts, so their volumes add up
    // to the whole.
    EXPECT_NEAR(qSphereSubmergedVolume(c, r, n, 1.5f * r, centre),
                whole - qSphereSubmergedVolume(c, r, n, 0.5f * r, centre), 1e-3f);
    centre = V(9, 9, 9);
    // Deeper than the diameter, the whole volume is returned and the submerged centre is the
    // sphere's own centre.
    EXPECT_FLOAT_EQ(qSphereSubmergedVolume(V(1, 2, 3), r, n, 2.0f * r + 0.01f, centre), whole);
    ExpectVecBits(centre, V(1, 2, 3));
}

TEST(qWater, BoxSubmergedFractionInSixtyFourths)
{
    const float e[3] = {1, 1, 1};
    Vec4 centre;
    // Plane y <= d.
    EXPECT_EQ(qBoxSubmergedFraction(V(0, -5, 0), qmIdentityQuat, e, V(0, 1, 0), 0.0f, centre), 1.0f);
    ExpectVecNear(centre, V(0, -5, 0, centre.w), 1e-5f);
    EXPECT_EQ(qBoxSubmergedFraction(V(0, 5, 0), qmIdentityQuat, e, V(0, 1, 0), 0.0f, centre), 0.0f);
    // The lowest layer of samples (y = -1) only: 16 of 64.
    EXPECT_EQ(qBoxSubmergedFraction(V(0, 0, 0), qmIdentityQuat, e, V(0, 1, 0), -0.5f, centre), 0.25f);
    // The submerged samples all lie at y = -1, so their mean y is -1.
    EXPECT_FLOAT_EQ(centre.y, -1.0f);
}

TEST(qWater, OrientationLevelBitAndDepth)
{
    SimulationSystem water = {};
    water.type = SimSystemWater;
    // (0,0,0,-1) is the identity turn with the opposite sign, so it counts as level; a tiny z
    // component clears the bit.
    qWaterSetOrientation(&water, {0, 0, 0, -1});
    EXPECT_TRUE(water.waterFlags & WaterLevelOrientation);
    qWaterSetOrientation(&water, {0, 0, 0.0001f, 1});
    EXPECT_FALSE(water.waterFlags & WaterLevelOrientation);

    // The surface body's plane follows depth and added volume.
    ShapePlaneData plane = {};
    SimulationBody surface = {};
    surface.shapeInstance = &plane;
    water.surfaceBody = &surface;
    water.waterArea = 4.0f;
    water.addedVolume = 2.0f;
    qWaterSetOrientation(&water, qmIdentityQuat);
    qWaterSetPosition(&water, V(0, 10, 0));
    // Depth 3 over area 4 gives volume 12. Added volume 2 over area 4 raises the surface to 3.5,
    // and the surface plane sits at position y 10 plus 3.5, with its normal pointing up.
    qWaterSetDepth(&water, 3.0f);
    EXPECT_FLOAT_EQ(water.waterVolume, 12.0f);
    EXPECT_FLOAT_EQ(water.surfaceHeight, 3.5f);
    EXPECT_FLOAT_EQ(plane.ny, 1.0f);
    EXPECT_FLOAT_EQ(plane.d, 13.5f);
    water.waterFlags |= WaterFixedLevel;
    // WaterFixedLevel drops the rise from added volume, so the height equals the depth.
    qWaterSetDepth(&water, 3.0f);
    EXPECT_FLOAT_EQ(water.surfaceHeight, 3.0f);
    // A water without area adds no level instead of an infinite one.
    water.waterFlags = 0;
    water.waterArea = 0.0f;
    qWaterSetDepth(&water, 2.0f);
    EXPECT_EQ(water.surfaceHeight, 2.0f);
}
