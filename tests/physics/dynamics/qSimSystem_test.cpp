// Simulation systems: creation defaults, linking into a world, moving, sleeping, scaling and destruction.
#include "SimStepWorld.h"

#include "../PhysicsTestUtil.h"
#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimParticle.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimulationSystemsUpdate.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace
{
// ScaleTable shows this sphere as a bounding radius of 2 at scale 1.
const ShapeSphereData kSsSphere = {{0, 0, 0, 1}, 2.0f};
const ShapeOrientedBoxData kSsBox = {{0, 0, 0, 1}, {0, 0, 0, 1}, {5, 1, 5}};

class SimSystems : public SimStepWorld
{
  protected:
    // A system of n free bodies (flag 0x200) at the given positions, made with the header alone.
    SimulationSystem* FreeBodies(std::initializer_list<Vec4> at, uint32_t flags = SimSystemFreeBodies)
    {
        // Null memory with a body count of at.size(). The loop below fills in the body pointers,
        // which the call leaves for the caller.
        SimulationSystem* s = qSimSystemInit(nullptr, 1, 0, int32_t(at.size()), 0, 0, flags, nullptr);
        int i = 0;
        for (const Vec4& p : at)
        {
            CollisionGeometry* g = qCollisionGeometryInitCopy(nullptr, ShapeSphere, &kSsSphere, 1.0f, 0,
                                                              GeometryOwnsData, nullptr);
            SimulationBody* b =
                qBodyCreateRecord(nullptr, g, nullptr, &p, BodyDynamic | BodyOwnsGeometry, 0, 0, nullptr);
            // The body's back-pointer to its system is set by hand, since qBodyCreateRecord is not
            // given the system.
            b->system = s;
            s->bodies[i++] = b;
        }
        // firstBody is set to the first body, matching what free-bodies mode picks in
        // qSimSystemSetFlags.
        s->firstBody = s->bodies[0];
        return s;
    }
};
} // namespace

TEST_F(SimSystems, ParticleSystemDefaultsAndLinkRoom)
{
    struct Case
    {
        uint32_t particleFlags;
        int32_t linksAsked;
        int32_t linkCapacity;
        bool links;
    } cases[] = {
        {0x20, 0, 8 * 10, true},
        {0x20, 5, 5, true},
        {0x00, 0, 0, false},
        {0x00, 7, 0, false},
    };
    for (const Case& c : cases)
    {
        // Arguments used below: 10 particles, material 3, 77, 32 mesh candidates and the asked
        // link count.
        SimulationSystem* s = qSimSystemCreate(nullptr, 10, 3, 0.5f, ShapeSphere, &kSsSphere, c.particleFlags,
                                               77, 32, c.linksAsked);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->linkCapacity, c.linkCapacity);
        EXPECT_EQ(s->links != nullptr, c.links);
        EXPECT_EQ(s->kind, SimKindParticles);
        EXPECT_EQ(s->type, 6);
        EXPECT_EQ(s->flags, SimSystemFreeBodies);
        EXPECT_EQ(s->bodyDriveFactor, -1.0f);
        EXPECT_EQ(s->massScale, 1.0f);
        EXPECT_EQ(s->sizeScale, 1.0f);
        EXPECT_EQ(s->driveStrength, 1.0f);
        EXPECT_EQ(s->linkPasses, 2);
        EXPECT_EQ(s->lastLink, -1);
        EXPECT_EQ(s->particleRadius, 1.0f);
        EXPECT_EQ(s->linkDamping, 1.0f);
        EXPECT_FLOAT_EQ(s->deformationLimit, 0.1f);
        EXPECT_EQ(s->gravityFactor, 1.0f);
        EXPECT_EQ(s->liveParticles, 0);
        EXPECT_EQ(s->meshCandidateCapacity, 32);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s->extra) % 16, 0u);
        // All particles share one body, which carries the particle flags checked below.
        ASSERT_EQ(s->bodyCount, 1);
        SimulationBody* b = s->bodies[0];
        EXPECT_EQ(b->system, s);
        EXPECT_EQ(b->materialIndex, 3);
        EXPECT_EQ(b->flags & 0x22200C01u, 0x22200C01u);
        EXPECT_NE(b->interactionMask & 0x20000000u, 0u);
        EXPECT_NE(b->contactFilter, nullptr);
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_EQ(s->lifetimes[i], 0.0f);
            EXPECT_EQ(s->particles[i].particleFlags, ParticleAtRest);
            ExpectVecBits(s->particles[i].position, {0, 0, 0, 1});
        }
        qSimSystemDestroy(s);
    }
}

TEST_F(SimSystems, BadCountsAreRefusedWithOneLine)
{
    // Each row is a particle count, a candidate count and a link count. Negative counts and counts
    // one past either maximum are refused with a null result and one stderr line.
    const int32_t bad[][3] = {{-1, 0, 0},
                              {SimSystemMaxParticles + 1, 0, 0},
                              {4, -1, 0},
                              {4, 0, -2},
                              {4, SimSystemMaxCandidates + 1, 0}};
    for (const auto& c : bad)
    {
        testing::internal::CaptureStderr();
        SimulationSystem* s =
            qSimSystemCreate(nullptr, c[0], 0, 1.0f, ShapeSphere, &kSsSphere, 0x20, 0, c[1], c[2]);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s, nullptr);
        EXPECT_NE(text.find("Simulation system: bad particle system counts"), std::string::npos) << text;
    }
    // qSimSystemInit also refuses a negative body count, with no message checked here.
    EXPECT_EQ(qSimSystemInit(nullptr, 1, 0, -1, 0, 0, 0, nullptr), nullptr);
}

TEST_F(SimSystems, CallerMemoryIsKeptAndMarked)
{
    SimulationSystem own{};
    SimulationSystem* s = qSimSystemCreate(&own, 4, 0, 1.0f, ShapeSphere, &kSsSphere, 0, 0, 0, 0);
    // With caller memory, the returned system is the caller's own object.
    ASSERT_EQ(s, &own);
    EXPECT_NE(own.flags & SimSystemCallerMemory, 0u);
    qSimSystemDestroy(s);
    // Destroy marks the caller's object destroyed and clears extra, so the object can still be
    // read afterwards.
    EXPECT_NE(own.flags & SimSystemDestroyed, 0u);
    EXPECT_EQ(own.extra, nullptr);
}

TEST_F(SimSystems, AddLinksTheBodiesUnderTheSystemNodeAndRemoveTakesThemOut)
{
    ASSERT_NE(Make(), nullptr);
    SimulationSystem* s = qSimSystemCreate(nullptr, 4, 0, 1.0f, ShapeSphere, &kSsSphere, 0, 0, 0, 0);
    // An invalid node means the system is added with no parent node given.
    qSimulationAddSystem(world, s, qCollisionNodeInvalid());
    EXPECT_EQ(world->systemCount, 1);
    EXPECT_EQ(s->world, world);
    EXPECT_EQ(s->bodies[0]->world, world);
    EXPECT_NE(qCollisionNodeWorld(s->nodes[0]), nullptr);
    // Each body's node is linked under the system's node.
    EXPECT_TRUE(qCollisionNodeSame(qCollisionNodeRef(qBodyNode(s->bodies[0]), NodeParent), s->nodes[0]));
    // Bit 0x200000 is set on the body while the system is in a world.
    EXPECT_NE(s->bodies[0]->flags & 0x200000u, 0u);
    qSimulationRemoveSystem(world, s);
    EXPECT_EQ(world->systemCount, 0);
    EXPECT_EQ(s->world, nullptr);
    EXPECT_EQ(s->bodies[0]->world, nullptr);
    EXPECT_EQ(qCollisionNodeWorld(s->nodes[0]), nullptr);
    qSimSystemDestroy(s);
}

TEST_F(SimSystems, RootDrivenSystemPutsOnlyItsRootInTheWorld)
{
    ASSERT_NE(Make(), nullptr);
    SimulationSystem* s = FreeBodies({{0, 0, 0, 1}, {3, 0, 0, 1}}, SimSystemRootDriven);
    const Vec4 at = {1, 1, 1, 1};
    CollisionGeometry* g =
        qCollisionGeometryInitCopy(nullptr, ShapeSphere, &kSsSphere, 1.0f, 0, GeometryOwnsData, nullptr);
    s->rootBody = qBodyCreateRecord(nullptr, g, nullptr, &at, BodyDynamic | BodyOwnsGeometry, 0, 0, nullptr);
    s->rootBody->system = s;
    qSimulationAddSystem(world, s, qCollisionNodeInvalid());
    EXPECT_EQ(s->rootBody->world, world);
    EXPECT_EQ(s->bodies[0]->world, nullptr);
    EXPECT_EQ(s->bodies[1]->world, nullptr);
    // Adding a root-driven system makes its root the first body.
    EXPECT_EQ(s->firstBody, s->rootBody);
    // Destroying a system that is still in a world also takes it out, so the count goes back to 0.
    qSimSystemDestroy(s);
    EXPECT_EQ(world->systemCount, 0);
}

TEST_F(SimSystems, WorldOwnedSystemDiesWithItsWorld)
{
    ASSERT_NE(Make(), nullptr);
    SimulationSystem own{};
    SimulationSystem* s = qSimSystemCreate(&own, 4, 0, 1.0f, ShapeSphere, &kSsSphere, 0, 0, 0, 0);
    s->flags |= SimSystemWorldOwned;
    qSimulationAddSystem(world, s, qCollisionNodeInvalid());
    // The world-owned flag makes destroying the world destroy the system as well.
    qSimulationDestroy(world);
    world = nullptr;
    EXPECT_NE(own.flags & SimSystemDestroyed, 0u);
}

TEST_F(SimSystems, MoveShiftsEveryFreeBody)
{
    ASSERT_NE(Make(), nullptr);
    SimulationSystem* s = FreeBodies({{1, 0, 0, 1}, {3, 0, 0, 1}});
    qSimulationAddSystem(world, s, qCollisionNodeInvalid());
    s->bodies[1]->linearVelocity = {0, 5, 0, 1};
    struct Case
    {
        Vec4 to;
        int reset;
        Vec4 first, second;
        float secondSpeed;
    } cases[] = {
        {{2, 1, 0, 1}, 0, {2, 1, 0, 1}, {4, 1, 0, 1}, 5.0f},
        {{2, 3, 0, 1}, 1, {2, 3, 0, 1}, {4, 3, 0, 1}, 0.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(qSimSystemSetPosition(s, c.to, c.reset, 0), 1);
        ExpectVecNear(s->bodies[0]->position, c.first, 1e-6f, "first");
        ExpectVecNear(s->bodies[1]->position, c.second, 1e-6f, "second");
        EXPECT_EQ(s->bodies[1]->linearVelocity.y, c.secondSpeed);
    }
    qSimSystemDestroy(s);
}

TEST_F(SimSystems, TurnTurnsBodiesAboutTheSystemPosition)
{
    ASSERT_NE(Make(), nullptr);
    SimulationSystem* s = FreeBodies({{0, 0, 0, 1}, {2, 0, 0, 1}});
    qSimulationAddSystem(world, s, qCollisionNodeInvalid());
    const float h = std::sqrt(0.5f);
    const Quaternion quarter = {0, h, 0, h}; // a quarter turn about +Y
    // The turn is about the first body at the origin. A quarter turn about +Y takes (2,0,0) to
    // (0,0,-2) and gives the second body orientation.y of h.
    EXPECT_EQ(qSimSystemSetTransform(s, quarter, 0, 0), 1);
    ExpectVecNear(s->bodies[0]->position, {0, 0, 0, 1}, 1e-6f, "first");
    ExpectVecNear(s->bodies[1]->position, {0, 0, -2, 1}, 1e-5f, "second");
    EXPECT_NEAR(s->bodies[1]->orientation.y, h, 1e-6f);
    qSimSystemDestroy(s);
}

TEST_F(SimSystems, ScaleTable)
{
    ASSERT_NE(Make(), nullptr);
    SimulationSystem* s = FreeBodies({{1, 1, 1, 1}, {3, 1, 1, 1}, {1, 5, 1, 1}});
    qSimulationAddSystem(world, s, qCollisionNodeInvalid());
    struct Case
    {
        float scale;
        float offsetX, offsetY; // of the second and third bodies from the first
        float radius;
        bool scaledFlag;
    } cases[] = {
        {2.0f, 4.0f, 8.0f, 4.0f, true}, // doubled
        {2.0f, 4.0f, 8.0f, 4.0f, true}, // the current scale: nothing
        {0.0f, 4.0f, 8.0f, 4.0f, true}, // below 1e-7: nothing
        {1.0f, 2.0f, 4.0f, 2.0f, true}, // back: halved, the flag stays
    };
    for (const Case& c : cases)
    {
        qSimSystemSetScale(s, c.scale);
        const Vec4 p0 = s->bodies[0]->position;
        EXPECT_NEAR(s->bodies[1]->position.x - p0.x, c.offsetX, 1e-5f) << c.scale;
        EXPECT_NEAR(s->bodies[2]->position.y - p0.y, c.offsetY, 1e-5f) << c.scale;
        ExpectVecNear(p0, {1, 1, 1, 1}, 1e-5f, "system position");
        EXPECT_NEAR(s->bodies[1]->geometry->boundingRadius, c.radius, 1e-5f) << c.scale;
        EXPECT_EQ((s->flags & SimSystemScaled) != 0, c.scaledFlag);
    }
    qSimSystemDestroy(s);
}

TEST_F(SimSystems, SleepRingsTheAwakeBodiesAndSparesAnAwakeChild)
{
    ASSERT_NE(Make(), nullptr);
    SimulationSystem* s = FreeBodies({{0, 0, 0, 1}, {10, 0, 0, 1}, {20, 0, 0, 1}});
    qSimulationAddSystem(world, s, qCollisionNodeInvalid());
    // An awake body hangs under the second body's node.
    SimulationBody* child = Sphere({10, 3, 0, 1});
    qSimulationRemoveBody(world, child);
    qSimulationLinkBody(world, child, qBodyNode(s->bodies[1]));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(s->bodies[i]->state & BodyAsleep, 0u);
    // Body 1 stays awake because of the awake child, but the sleep ring below still passes through
    // it: 0 → 1 → 2 → 0.
    qSimSystemSleep(s, 1, 0);
    EXPECT_NE(s->bodies[0]->state & BodyAsleep, 0u);
    EXPECT_NE(s->bodies[0]->state & BodySleptBySystem, 0u);
    EXPECT_EQ(s->bodies[1]->state & BodyAsleep, 0u);
    EXPECT_NE(s->bodies[2]->state & BodyAsleep, 0u);
    EXPECT_EQ(s->bodies[0]->sleepNext, s->bodies[1]);
    EXPECT_EQ(s->bodies[1]->sleepNext, s->bodies[2]);
    EXPECT_EQ(s->bodies[2]->sleepNext, s->bodies[0]);
    // The child is not part of the system, so it is taken out of the world before the system is
    // destroyed.
    qSimulationRemoveBody(world, child);
    qSimSystemDestroy(s);
}

TEST_F(SimSystems, FluidSystemDefaults)
{
    SimulationSystem* s = qSimSystemCreatePlaneBody(nullptr, ShapeOrientedBox, &kSsBox, 2.0f, 8.0f, 1000.0f,
                                                    0.5f, 0.25f, 0x1, 9);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, SimKindFluid);
    EXPECT_EQ(s->flags, SimSystemFreeBodies);
    EXPECT_EQ(s->waterDepth, 2.0f);
    EXPECT_EQ(s->surfaceHeight, 2.0f);
    EXPECT_EQ(s->waterArea, 8.0f);
    // Depth 2 times area 8 gives the volume of 16.
    EXPECT_EQ(s->waterVolume, 16.0f);
    EXPECT_EQ(s->density, 1000.0f);
    EXPECT_EQ(s->linearDrag, 0.5f);
    EXPECT_EQ(s->quadraticDrag, 0.25f);
    EXPECT_EQ(s->bodies[0]->flags & BodyDynamic, 0u);
    EXPECT_EQ(s->bodies[0]->materialIndex, 5);
    ASSERT_NE(s->surfaceBody, nullptr);
    const auto* plane = static_cast<const ShapePlaneData*>(s->surfaceBody->shapeInstance);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->ny, 1.0f);
    // The surface plane faces +Y at the water depth, so d equals the surface height of 2. Moving
    // the system up 3 takes d to 5.
    EXPECT_EQ(plane->d, 2.0f);
    // Moving the system moves its surface.
    EXPECT_EQ(qSimSystemSetPosition(s, {0, 3, 0, 1}, 0, 0), 1);
    EXPECT_EQ(plane->d, 5.0f);
    qSimSystemDestroy(s);
}

TEST_F(SimSystems, SystemLeftInADestroyedWorldIsDestroyedAlone)
{
    ASSERT_NE(Make(), nullptr);
    SimulationSystem* s = qSimSystemCreate(nullptr, 4, 0, 1.0f, ShapeSphere, &kSsSphere, 0, 0, 0, 0);
    qSimulationAddSystem(world, s, qCollisionNodeInvalid());
    qSimulationDestroy(world);
    world = nullptr;
    // Destroying the world first detaches the system and its bodies but leaves them for
    // qSimSystemDestroy.
    EXPECT_EQ(s->world, nullptr);
    EXPECT_EQ(s->bodies[0]->world, nullptr);
    qSimSystemDestroy(s);
}

TEST_F(SimSystems, MoveCarriesTheWorldSideOfAJointAlong)
{
    ASSERT_NE(Make(), nullptr);
    SimulationSystem* s = qSimSystemInit(nullptr, 1, 0, 1, 1, 0, SimSystemFreeBodies, nullptr);
    const Vec4 at = {0, 0, 0, 1};
    CollisionGeometry* g =
        qCollisionGeometryInitCopy(nullptr, ShapeSphere, &kSsSphere, 1.0f, 0, GeometryOwnsData, nullptr);
    s->bodies[0] = s->firstBody =
        qBodyCreateRecord(nullptr, g, nullptr, &at, BodyDynamic | BodyOwnsGeometry, 0, 0, nullptr);
    s->bodies[0]->system = s;
    const Vec4 anchor = {0, 2, 0, 1};
    // With no second body, anchor B is a world point stored in localAnchorB, which the system move
    // shifts by +3 in x.
    s->joints[0] = qJointCreateBall(nullptr, s->bodies[0], nullptr, &anchor, &anchor, 0, 0);
    ASSERT_NE(s->joints[0], nullptr);
    const Vec4 before = s->joints[0]->localAnchorB;
    EXPECT_EQ(qSimSystemSetPosition(s, {3, 0, 0, 1}, 0, 0), 1);
    EXPECT_NEAR(s->joints[0]->localAnchorB.x, before.x + 3.0f, 1e-6f);
    EXPECT_NEAR(s->joints[0]->localAnchorB.y, before.y, 1e-6f);
    // The only-linked move leaves the joint's world side (type 6 ignores the flag).
    s->type = 1;
    EXPECT_EQ(qSimSystemSetPosition(s, {5, 0, 0, 1}, 0, 1), 1);
    EXPECT_NEAR(s->joints[0]->localAnchorB.x, before.x + 3.0f, 1e-6f);
    qSimSystemDestroy(s);
}

TEST_F(SimSystems, UpdateDragsTheBodiesOfAModelSystem)
{
    ASSERT_NE(Make(), nullptr);
    struct Case
    {
        uint32_t dragSwitch;
        bool frozenSecond;
        float firstForce, secondForce;
    } cases[] = {
        {0x0, false, -1.81e-5f * 0.6f * 1000.0f * 10.0f, -1.81e-5f * 0.6f * 1000.0f * 10.0f},
        {0x0, true, -1.81e-5f * 0.6f * 1000.0f * 10.0f, 0.0f},
        {0x1, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SimulationSystem* s = FreeBodies({{0, 0, 0, 1}, {10, 0, 0, 1}});
        // Kind 4 is the kind under which the update adds drag in these cases.
        s->kind = 4;
        s->dragFactor = 1000.0f;
        s->dragSwitch = c.dragSwitch;
        qSimulationAddSystem(world, s, qCollisionNodeInvalid());
        for (int i = 0; i < 2; ++i)
        {
            s->bodies[i]->materialIndex = 250; // beyond the table: 0.6
            s->bodies[i]->linearVelocity = {10, 0, 0, 1};
        }
        if (c.frozenSecond)
            s->bodies[1]->flags |= BodyFrozen;
        // One update of 1/120 s; the expected force is the same whatever the time step.
        qSimulationSystemsUpdate(world, 1.0f / 120.0f);
        EXPECT_NEAR(s->bodies[0]->force.x, c.firstForce, 1e-7f) << c.dragSwitch << c.frozenSecond;
        EXPECT_NEAR(s->bodies[1]->force.x, c.secondForce, 1e-7f) << c.dragSwitch << c.frozenSecond;
        qSimSystemDestroy(s);
    }
}

TEST_F(SimSystems, AddPutsEnabledJointsInTheWorldUnlessADetailRagdollKeepsThemOut)
{
    ASSERT_NE(Make(), nullptr);
    struct Case
    {
        uint32_t flags;
        bool inWorld;
    } cases[] = {
        {SimSystemFreeBodies, true},
        {SimSystemFreeBodies | 0x1000u, false},
        {SimSystemFreeBodies | 0x1000u | 0x10000u, true},
    };
    for (const Case& c : cases)
    {
        SimulationSystem* s = qSimSystemInit(nullptr, 2, 0, 2, 1, 0, c.flags, nullptr);
        for (int i = 0; i < 2; ++i)
        {
            const Vec4 at = {float(i) * 3.0f, 0, 0, 1};
            CollisionGeometry* g = qCollisionGeometryInitCopy(nullptr, ShapeSphere, &kSsSphere, 1.0f, 0,
                                                              GeometryOwnsData, nullptr);
            s->bodies[i] =
                qBodyCreateRecord(nullptr, g, nullptr, &at, BodyDynamic | BodyOwnsGeometry, 0, 0, nullptr);
            s->bodies[i]->system = s;
        }
        const Vec4 anchor = {1.5f, 0, 0, 1};
        s->joints[0] = qJointCreateBall(nullptr, s->bodies[0], s->bodies[1], &anchor, &anchor, 0, 0);
        ASSERT_NE(s->joints[0], nullptr);
        s->joints[0]->flags |= 0x1u;
        qSimulationAddSystem(world, s, qCollisionNodeInvalid());
        EXPECT_EQ(s->joints[0]->world == world, c.inWorld) << std::hex << c.flags;
        qSimSystemDestroy(s);
        EXPECT_EQ(world->systemCount, 0);
    }
}

TEST_F(SimSystems, MassScaleReachesOnlyDrivenLinkedBodies)
{
    SimulationSystem* s = FreeBodies({{0, 0, 0, 1}, {3, 0, 0, 1}, {6, 0, 0, 1}});
    BodyNodeLink driven{}, placed{};
    // Only the link with flags 0x2 takes the scale. The link with 0x12 does not, and neither does
    // the body with no link.
    driven.flags = 0x2;
    placed.flags = 0x12;
    s->bodies[0]->nodeLink = &driven;
    s->bodies[1]->nodeLink = &placed;
    struct Case
    {
        float scale;
        float masses[3];
    } cases[] = {
        {2.0f, {2.0f, 1.0f, 1.0f}},
        {2.0f, {2.0f, 1.0f, 1.0f}}, // unchanged scale: nothing
        {0.5f, {0.5f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        qSimSystemSetMassScale(s, c.scale);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(s->bodies[i]->geometry->mass, c.masses[i], 1e-6f) << c.scale << " body " << i;
        EXPECT_EQ(s->massScale, c.scale);
    }
    // The links are stack objects, so the bodies stop pointing at them before the destroy.
    s->bodies[0]->nodeLink = s->bodies[1]->nodeLink = nullptr;
    qSimSystemDestroy(s);
}
