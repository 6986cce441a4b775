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
        qSimulationDestroy(world);
        SimWorldHooks = saved;
        qCollisionPoolsShutdown();
    }
    CollisionGeometry* Sphere(float mass, float radius = 1.0f)
    {
        sphere = {{0, 0, 0, 1}, radius};
        std::memset(static_cast<void*>(&geometry), 0, sizeof geometry);
        qCollisionGeometryInit(&geometry, ShapeSphere, &sphere, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&geometry);
        qCollisionGeometryComputeInertia(&geometry);
        qCollisionGeometryComputeVolume(&geometry);
        return &geometry;
    }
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
    const Case cases[] = {
        {"no geometry", 0, BodyDynamic, ShapeNone, false, true, false, true, 0x1},
        {"massless sphere", 1, BodyDynamic, ShapeSphere, false, false, true, true, 0x1},
        {"sphere", 2, BodyDynamic, ShapeSphere, true, false, true, false, 0x0},
        {"static sphere", 2, 0, ShapeSphere, false, false, true, true, 0x1},
    };
    for (const Case& c : cases)
    {
        CollisionGeometry* g = c.geometry == 0 ? nullptr : Sphere(c.geometry == 1 ? 0.0f : 2.0f);
        const Vec4 p = {1, 2, 3, 1};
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
    qBodySetFlags(b, 0, 0xFFFFFFFF);
    EXPECT_EQ(b->flags, flags);
    EXPECT_EQ(b->state, state);

    qBodySetFlags(b, BodyNoCollision, BodyNoCollision);
    EXPECT_FALSE(NodeInWorld(b));
    qBodySetFlags(b, BodyNoCollision, 0);
    EXPECT_TRUE(NodeInWorld(b));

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
    EXPECT_EQ(b->geometry->inverseMass, 0.5f);
    EXPECT_FALSE(b->state & BodyAsleep);

    qBodySetGeometry(b, nullptr, p);
    EXPECT_TRUE(b->flags & BodyNoCollision);
    EXPECT_EQ(b->shapeType, ShapeNone);
    qBodyDestroy(b);
}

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
    qBodyScaleShape(b, 1.0f);
    EXPECT_FLOAT_EQ(b->geometry->volume, volume * 8.0f);
    qBodyDestroy(b);
}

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
} // namespace
