// Body lifecycle: creation by geometry and flags, linking, flag side effects, shape scaling and
// destruction in caller memory.
#include "physics/dynamics/qBodyLifecycle.h"

#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Each test gets new collision pools and a new world. SetUp copies SimWorldHooks before
// qSimulationWorldLayerInstall, and TearDown writes the copy back, so whatever the install does to
// the hooks ends with the test.
class BodyLifecycle : public testing::Test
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
        // Teardown runs SetUp in reverse: the world goes while the hooks and pools are still in
        // place, then the hooks are restored, then the pools shut down.
        qSimulationDestroy(world);
        SimWorldHooks = saved;
        qCollisionPoolsShutdown();
    }
    // Fills the fixture's one sphere and one geometry and returns the geometry, so each call
    // overwrites the last. Bodies built from it keep pointing at these members, which is why a
    // scaled radius can be read back from sphere.
    CollisionGeometry* Sphere(float mass, float radius = 1.0f)
    {
        sphere = {{0, 0, 0, 1}, radius};
        // Zeroing first means any field not written by the calls below starts at zero, not at what
        // an earlier call left.
        std::memset(static_cast<void*>(&geometry), 0, sizeof geometry);
        qCollisionGeometryInit(&geometry, ShapeSphere, &sphere, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&geometry);
        qCollisionGeometryComputeInertia(&geometry);
        qCollisionGeometryComputeVolume(&geometry);
        return &geometry;
    }
    // True when the body's collision node belongs to this fixture's collision world; linking, the
    // no-collision flag and geometry release are all read through it.
    bool NodeInWorld(const SimulationBody* b) const
    {
        return qCollisionNodeWorld(qBodyNode(b)) == world->collisionWorld;
    }

    SimWorldOps saved{};
    SimulationWorld* world = nullptr;
    ShapeSphereData sphere{};
    CollisionGeometry geometry{};
};

TEST_F(BodyLifecycle, CreationByGeometryAndFlags)
{
    struct Case
    {
        const char* name;
        int geometry; // 0 none, 1 sphere of mass 0, 2 sphere of mass 2
        uint32_t flags;
        int shapeType;
        bool dynamic, noCollision, inWorld, asleep;
        uint32_t collideGroup;
    };
    // Only a sphere with mass keeps BodyDynamic and stays awake with collideGroup 0. No geometry,
    // a massless sphere or flags 0 come out not dynamic, asleep once linked, with collideGroup bit
    // 0x1. Only the body without geometry gets BodyNoCollision and stays out of the world.
    const Case cases[] = {
        {"no geometry", 0, BodyDynamic, ShapeNone, false, true, false, true, 0x1},
        {"massless sphere", 1, BodyDynamic, ShapeSphere, false, false, true, true, 0x1},
        {"sphere", 2, BodyDynamic, ShapeSphere, true, false, true, false, 0x0},
        {"static sphere", 2, 0, ShapeSphere, false, false, true, true, 0x1},
    };
    for (const Case& c : cases)
    {
        // Sphere reuses the fixture's geometry; the previous row's body has already been destroyed
        // at the end of its iteration.
        CollisionGeometry* g = c.geometry == 0 ? nullptr : Sphere(c.geometry == 1 ? 0.0f : 2.0f);
        const Vec4 p = {1, 2, 3, 1};
        // Null memory lets qBodyCreate provide the body; the material index 3 and the position p
        // are read back below in every row.
        SimulationBody* b = qBodyCreate(nullptr, g, nullptr, &p, c.flags, 3, 42, nullptr);
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->shapeType, c.shapeType) << c.name;
        EXPECT_EQ((b->flags & BodyDynamic) != 0, c.dynamic) << c.name;
        EXPECT_EQ((b->flags & BodyNoCollision) != 0, c.noCollision) << c.name;
        EXPECT_TRUE(b->flags & BodyContactFilter);
        EXPECT_EQ(b->collideGroup, c.collideGroup) << c.name;
        EXPECT_EQ(b->interactionMask, 0xFFFFu);
        EXPECT_EQ(b->materialIndex, 3);
        EXPECT_EQ(b->position.y, 2.0f);
        ASSERT_NE(b->geometry, nullptr) << c.name; // without one the body carries its own
        if (c.geometry == 0)
            EXPECT_EQ(b->geometry->mass, 0.0f);
        qSimulationLinkBody(world, b, qCollisionNodeInvalid());
        EXPECT_EQ(NodeInWorld(b), c.inWorld) << c.name;
        EXPECT_EQ((b->state & BodyAsleep) != 0, c.asleep) << c.name;
        qBodyDestroy(b);
    }
    // Each qBodyDestroy also takes its body out of the world, so the count is back to zero after
    // the loop.
    EXPECT_EQ(world->bodyCount, 0);
}

TEST_F(BodyLifecycle, FlagsAndGeometryChanges)
{
    const Vec4 p = {0, 0, 0, 1};
    SimulationBody* b = qBodyCreate(nullptr, Sphere(2.0f), nullptr, &p, BodyDynamic, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    qSimulationLinkBody(world, b, qCollisionNodeInvalid());
    ASSERT_TRUE(NodeInWorld(b));

    const uint32_t flags = b->flags, state = b->state;
    // The second argument acts as the mask and the third as the value: with mask 0, even an
    // all-ones value changes neither flags nor state.
    qBodySetFlags(b, 0, 0xFFFFFFFF);
    EXPECT_EQ(b->flags, flags);
    EXPECT_EQ(b->state, state);

    // Setting BodyNoCollision takes the node out of the world, and clearing it puts the node back.
    qBodySetFlags(b, BodyNoCollision, BodyNoCollision);
    EXPECT_FALSE(NodeInWorld(b));
    qBodySetFlags(b, BodyNoCollision, 0);
    EXPECT_TRUE(NodeInWorld(b));

    // Freezing sets bit 0x1 of collideGroup and unfreezing clears it; the dynamic sphere starts
    // with 0, as in the creation table.
    qBodySetFlags(b, BodyFrozen, BodyFrozen);
    EXPECT_EQ(b->collideGroup & 0x1u, 0x1u);
    qBodySetFlags(b, BodyFrozen, 0);
    EXPECT_EQ(b->collideGroup & 0x1u, 0u);

    // Static: stopped, immovable and asleep; dynamic again: awake with its inverse mass.
    b->linearVelocity = {3, 0, 0, 1};
    qBodySetFlags(b, BodyDynamic, 0);
    EXPECT_EQ(b->linearVelocity.x, 0.0f);
    EXPECT_EQ(b->geometry->inverseMass, 0.0f);
    EXPECT_TRUE(b->state & BodyAsleep);
    qBodySetFlags(b, BodyDynamic, BodyDynamic);
    // 0.5 is 1 over the sphere's mass of 2.
    EXPECT_EQ(b->geometry->inverseMass, 0.5f);
    EXPECT_FALSE(b->state & BodyAsleep);

    // A null geometry leaves the body as one created without geometry: ShapeNone with
    // BodyNoCollision.
    qBodySetGeometry(b, nullptr, p);
    EXPECT_TRUE(b->flags & BodyNoCollision);
    EXPECT_EQ(b->shapeType, ShapeNone);
    qBodyDestroy(b);
}

// Scaling a sphere by 2 multiplies its volume by 2^3 = 8 and, with the mass kept at 2, its inertia
// by 2^2 = 4; the bounding radius goes from 1 to 2 and the box width from 2 to 4.
TEST_F(BodyLifecycle, ScalingByTwo)
{
    const Vec4 p = {0, 0, 0, 1};
    SimulationBody* b = qBodyCreate(nullptr, Sphere(2.0f), nullptr, &p, BodyDynamic, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    const float volume = b->geometry->volume;
    const float inertia = b->geometry->inertia.m[0][0];
    qBodyScaleShape(b, 2.0f);
    EXPECT_FLOAT_EQ(b->geometry->volume, volume * 8.0f);
    EXPECT_FLOAT_EQ(b->geometry->inertia.m[0][0], inertia * 4.0f);
    EXPECT_EQ(b->geometry->mass, 2.0f);
    EXPECT_FLOAT_EQ(b->geometry->boundingRadius, 2.0f);
    EXPECT_FLOAT_EQ(sphere.radius, 2.0f);
    // The body touches at its new size: its instance and box grow with it.
    EXPECT_FLOAT_EQ(static_cast<const ShapeSphereData*>(b->shapeInstance)->radius, 2.0f);
    EXPECT_FLOAT_EQ(b->bounds->max.x - b->bounds->min.x, 4.0f);
    // The factor is relative to the current size: scaling by 1 afterwards leaves the volume at 8
    // times the original.
    qBodyScaleShape(b, 1.0f);
    EXPECT_FLOAT_EQ(b->geometry->volume, volume * 8.0f);
    qBodyDestroy(b);
}

// A body built in caller storage sits at the storage's address with BodyCallerMemory set.
// Destroying it marks it BodyDestroyed and clears its world without freeing it, so b can still be
// read afterwards. The node pool count shows its collision node was still given back.
TEST_F(BodyLifecycle, CallerMemoryIsMarkedNotFreed)
{
    alignas(SimulationBody) unsigned char storage[sizeof(SimulationBody)];
    const uint32_t nodes = CollisionNodePool.CountUsed();
    SimulationBody* b = qBodyCreate(storage, Sphere(1.0f), nullptr, nullptr, BodyDynamic, 0, 0, nullptr);
    ASSERT_EQ(static_cast<void*>(b), static_cast<void*>(storage));
    EXPECT_TRUE(b->flags & BodyCallerMemory);
    qSimulationLinkBody(world, b, qCollisionNodeInvalid());
    qBodyDestroy(b);
    EXPECT_TRUE(b->state & BodyDestroyed);
    EXPECT_EQ(b->world, nullptr);
    EXPECT_EQ(CollisionNodePool.CountUsed(), nodes);
}
// The geometry's centre is 1 above the reference point p, so the body's position is the centre of
// mass, y 2 + 1 = 3. Releasing the geometry moves it back to the reference point, y 2, and takes
// the body out of the world.
TEST_F(BodyLifecycle, ReleasingTheGeometryKeepsTheReferencePoint)
{
    const Vec4 p = {1, 2, 3, 1};
    CollisionGeometry* g = Sphere(2.0f);
    g->centre = {0, 1, 0, 1}; // the centre of mass 1 above the reference point
    SimulationBody* b = qBodyCreate(nullptr, g, nullptr, &p, BodyDynamic | BodyOwnsGeometry, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    qSimulationLinkBody(world, b, qCollisionNodeInvalid());
    EXPECT_FLOAT_EQ(b->position.y, 3.0f);
    ASSERT_TRUE(NodeInWorld(b));

    // Handed to the caller even with flag 0x20000000: the caller's slot wins.
    CollisionGeometry* out = nullptr;
    qBodyReleaseGeometry(b, &out);
    EXPECT_EQ(out, g);
    EXPECT_EQ(b->geometry, nullptr);
    EXPECT_EQ(b->shapeInstance, nullptr);
    EXPECT_EQ(b->shapeType, ShapeNone);
    EXPECT_FLOAT_EQ(b->position.y, 2.0f);
    EXPECT_FALSE(NodeInWorld(b));
    // Nothing left to take: only the slot is cleared.
    qBodyReleaseGeometry(b, &out);
    EXPECT_EQ(out, nullptr);
    qBodyDestroy(b);
}

// The interaction mask takes only its high 16 bits from the source: 0xABCD1234 copied over
// 0x0000FFFF gives 0xABCD in the high half and keeps the destination's 0xFFFF low half.
TEST_F(BodyLifecycle, CopyingSettings)
{
    const Vec4 p = {0, 0, 0, 1};
    SimulationBody* from = qBodyCreate(nullptr, Sphere(2.0f), nullptr, &p, BodyDynamic, 3, 0, nullptr);
    ASSERT_NE(from, nullptr);
    ShapeSphereData other = {{0, 0, 0, 1}, 1.0f};
    CollisionGeometry g2;
    std::memset(static_cast<void*>(&g2), 0, sizeof g2);
    qCollisionGeometryInit(&g2, ShapeSphere, &other, 1.0f, 0, 0, nullptr);
    SimulationBody* to = qBodyCreate(nullptr, &g2, nullptr, &p, BodyDynamic, 0, 0, nullptr);
    ASSERT_NE(to, nullptr);
    from->frictionOverride = 0.25f;
    from->gravityScale = 0.5f;
    from->meshContactLimit = 7;
    from->minMoveSpeed = 0.125f;
    from->collideMask = 6;
    from->wallSnap = 0.1f;
    from->floorSnap = 0.01f;
    from->interactionMask = 0xABCD1234u;
    to->interactionMask = 0x0000FFFFu;
    // Frozen and no gravity copy; the world-owned bit and the caller-memory bit are outside the mask.
    from->flags |= BodyFrozen | 0x40u | BodyWorldOwned;

    qBodyCopySettings(to, from);
    EXPECT_EQ(to->frictionOverride, 0.25f);
    EXPECT_EQ(to->gravityScale, 0.5f);
    EXPECT_EQ(to->materialIndex, 3);
    EXPECT_EQ(to->meshContactLimit, 7);
    EXPECT_EQ(to->minMoveSpeed, 0.125f);
    EXPECT_EQ(to->collideMask, 6u);
    EXPECT_EQ(to->wallSnap, 0.1f);
    EXPECT_EQ(to->floorSnap, 0.01f);
    EXPECT_EQ(to->interactionMask, 0xABCDFFFFu);
    EXPECT_EQ(to->flags & (BodyFrozen | 0x40u), BodyFrozen | 0x40u);
    EXPECT_EQ(to->flags & BodyWorldOwned, 0u);
    EXPECT_EQ(to->collideGroup & 0x1u, 0x1u); // frozen: static for the response group
    qBodyDestroy(to);
    qBodyDestroy(from);
}
} // namespace
