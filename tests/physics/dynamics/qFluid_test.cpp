// Bodies of fluid: submerged volumes, the buoyant force and its cap, the raised level, drag and the filter's
// answers; and the per-system update that resets the level and runs the particles.
#include "SimStepWorld.h"

#include "../PhysicsTestUtil.h"
#include "physics/dynamics/SimParticle.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qFluid.h"
#include "physics/dynamics/qParticle.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimulationStep.h"
#include "physics/dynamics/qSimulationSystemsUpdate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const ShapeOrientedBoxData kFlVolume = {{0, 0, 0, 1}, {0, 0, 0, 1}, {50, 50, 50}};

class SimFluid : public SimStepWorld
{
  protected:
    void SetUp() override
    {
        SimStepWorld::SetUp();
        ASSERT_NE(Make(), nullptr);
    }
    void TearDown() override
    {
        for (SimulationSystem* s : systems_)
            qSimSystemDestroy(s);
        for (SimulationBody* b : own_)
            qBodyDestroy(b);
        SimStepWorld::TearDown();
    }

    // Surface at y 0, surfaceArea 8.
    SimulationSystem* Fluid(uint32_t planeFlags, float density = 1000.0f, float linearDrag = 0.0f,
                            float quadraticDrag = 0.0f)
    {
        SimulationSystem* s = qSimSystemCreatePlaneBody(nullptr, ShapeOrientedBox, &kFlVolume, 0.0f, 8.0f,
                                                        density, linearDrag, quadraticDrag, planeFlags, 0);
        qSimulationAddSystem(world, s, qCollisionNodeInvalid());
        systems_.push_back(s);
        return s;
    }

    SimulationBody* Body(int type, const void* data, const Vec4& at, float mass, uint32_t flags = 0)
    {
        CollisionGeometry* g =
            qCollisionGeometryInitCopy(nullptr, type, data, mass, 0, GeometryOwnsData, nullptr);
        SimulationBody* b = qBodyCreateRecord(nullptr, g, nullptr, &at,
                                              BodyDynamic | BodyOwnsGeometry | flags, 0, 0, nullptr);
        qSimulationLinkBody(world, b, qCollisionNodeInvalid());
        own_.push_back(b);
        return b;
    }

    SimulationBody* Ball(float r, const Vec4& at, float mass = 10.0f)
    {
        const ShapeSphereData data = {{0, 0, 0, 1}, r};
        return Body(ShapeSphere, &data, at, mass);
    }

    static int Filter(SimulationWorld* w, SimulationSystem* s, SimulationBody* b)
    {
        return qFluidContactFilter(w, s->bodies[0], b, nullptr, 0, 0);
    }

  private:
    std::vector<SimulationSystem*> systems_;
    std::vector<SimulationBody*> own_;
};
} // namespace

TEST_F(SimFluid, SphereTable)
{
    struct Case
    {
        const char* what;
        float radius, centreY, mass, density;
        float volume, force;
    } cases[] = {
        // Sunk to its centre: half of 4/3 pi; the force stops at twice the weight (196, not 20525).
        {"half", 1.0f, 0.0f, 10.0f, 1000.0f, 2.0943951f, 196.0f},
        {"half light fluid", 1.0f, 0.0f, 10.0f, 1.0f, 2.0943951f, 2.0943951f * 9.8f},
        // Deeper than its diameter: the whole 4.1887903 r^3.
        {"deep", 0.5f, -3.0f, 10.0f, 1.0f, 4.1887903f * 0.125f, 4.1887903f * 0.125f * 9.8f},
    };
    for (const Case& c : cases)
    {
        SimulationSystem* s = Fluid(0x6, c.density);
        SimulationBody* b = Ball(c.radius, {0, c.centreY, 0, 1}, c.mass);
        EXPECT_EQ(Filter(world, s, b), 1) << c.what;
        EXPECT_NEAR(s->addedVolume, c.volume, 1e-5f) << c.what;
        EXPECT_NEAR(s->surfaceHeight, c.volume / 8.0f, 1e-5f) << c.what;
        EXPECT_NEAR(b->force.y, c.force, 1e-3f) << c.what;
        EXPECT_NE(b->state & 0x20u, 0u) << c.what;
    }
}

TEST_F(SimFluid, DeepSphereIsPushedAtItsCentre)
{
    SimulationSystem* s = Fluid(0x6, 1.0f);
    SimulationBody* b = Ball(0.5f, {0, -3, 0, 1});
    Filter(world, s, b);
    ExpectVecNear({b->torque.x, b->torque.y, b->torque.z, 1}, {0, 0, 0, 1}, 1e-6f, "torque");
}

TEST_F(SimFluid, UprightCylinderTakesItsBoundsHeightWhenTheSurfaceIsLevel)
{
    const ShapeCylinderData data = {{0, -1, 0, 1}, 0.5f, 2.0f};
    for (uint32_t flags : {0x1u, 0x0u})
    {
        SimulationSystem* s = Fluid(0x6 | flags);
        // The placed cylinder stands around the body's centre of mass: from -0.5 to 1.5.
        SimulationBody* b = Body(ShapeCylinder, &data, {0, 0.5f, 0, 1}, 10.0f, BodyMovingShape);
        const float volume = b->geometry->volume;
        // The moving shape's box: the cylinder's own extent.
        b->bounds->min.y = -0.5f;
        b->bounds->max.y = 1.5f;
        EXPECT_EQ(Filter(world, s, b), 1);
        const float h = flags ? 2.0f : 2.0f * b->geometry->boundingRadius;
        EXPECT_NEAR(s->addedVolume, volume * 0.5f / h, 1e-4f) << flags;
        if (flags)
            EXPECT_NEAR(s->addedVolume, volume * 0.25f, 1e-4f);
    }
}

TEST_F(SimFluid, TwoBodiesRaiseTheLevelUnlessItIsFixed)
{
    auto radiusOf = [](float volume) { return std::cbrt(volume / 4.1887903f); };
    for (uint32_t flags : {0x0u, 0x8u})
    {
        SimulationSystem* s = Fluid(0x6 | flags, 1.0f);
        SimulationBody* a = Ball(radiusOf(1.0f), {0, -5, 0, 1});
        SimulationBody* b = Ball(radiusOf(3.0f), {3, -5, 0, 1});
        Filter(world, s, a);
        Filter(world, s, b);
        const auto* plane = static_cast<const ShapePlaneData*>(s->surfaceBody->shapeInstance);
        if (flags)
        {
            EXPECT_EQ(s->surfaceHeight, 0.0f);
            EXPECT_EQ(plane->d, 0.0f);
        }
        else
        {
            EXPECT_NEAR(s->surfaceHeight, 0.5f, 1e-5f);
            EXPECT_NEAR(plane->d, 0.5f, 1e-5f);
        }
        // The systems update brings the level back; the plane stays until the next filter call.
        qSimulationSystemsUpdate(world, 1.0f / 120.0f);
        EXPECT_EQ(s->addedVolume, 0.0f);
        EXPECT_EQ(s->surfaceHeight, 0.0f);
    }
}

TEST_F(SimFluid, DragTable)
{
    struct Case
    {
        const char* what;
        uint32_t planeFlags;
        bool frozen;
        float forceX;  // against a velocity of +100 along x
        float torqueZ; // against an angular velocity of +5 about z (frozen: the drag's alone)
    } cases[] = {
        // No braking at all.
        {"no drag", 0x6, false, 0.0f, 0.0f},
        // Quadratic drag at its cap: 0.5 x mass x |v| / subStepTime.
        {"quadratic capped", 0x2, false, -0.5f * 10.0f * 100.0f * 120.0f, NAN},
        // Frozen: no force, but the drag torque at its cap: 0.5 x inertia (0.4 m r^2) / subStepTime x 5.
        {"frozen", 0x2, true, 0.0f, -0.5f * 4.0f * 120.0f * 5.0f},
    };
    for (const Case& c : cases)
    {
        SimulationSystem* s = Fluid(c.planeFlags, 1000.0f, 0.0f, 1e6f);
        SimulationBody* b = Ball(1.0f, {0, 0, 0, 1});
        b->linearVelocity = {100, 0, 0, 1};
        b->angularVelocity = {0, 0, 5, 1};
        if (c.frozen)
            b->flags |= BodyFrozen;
        Filter(world, s, b);
        EXPECT_NEAR(b->force.x, c.forceX, std::fabs(c.forceX) * 1e-5f + 1e-4f) << c.what;
        if (!std::isnan(c.torqueZ))
            EXPECT_NEAR(b->torque.z, c.torqueZ, 1e-2f) << c.what;
        if (c.frozen)
            EXPECT_EQ(b->force.y, 0.0f) << c.what;
    }
}

TEST_F(SimFluid, FollowedBodyAndBodiesAboveTheSurfaceGetNothing)
{
    SimulationSystem* s = Fluid(0x0, 1000.0f, 1.0f, 1.0f);
    SimulationBody* followed = Ball(1.0f, {0, 0, 0, 1});
    followed->linearVelocity = {1, 0, 0, 1};
    s->followBody = followed;
    EXPECT_EQ(Filter(world, s, followed), 0);
    EXPECT_EQ(followed->force.x, 0.0f);
    EXPECT_EQ(followed->force.y, 0.0f);
    SimulationBody* above = Ball(1.0f, {5, 3, 0, 1});
    EXPECT_EQ(Filter(world, s, above), 1);
    EXPECT_EQ(above->force.y, 0.0f);
    EXPECT_EQ(above->state & 0x20u, 0u);
    EXPECT_EQ(s->addedVolume, 0.0f);
}

TEST_F(SimFluid, StepRunsTheParticleUpdate)
{
    const ShapeSphereData effect = {{0, 0, 0, 1}, 1.0f};
    SimulationSystem* s =
        qSimSystemCreate(nullptr, 4, 0, 1.0f, ShapeSphere, &effect, ParticleSystemNoDrag, 0, 0, 0);
    s->flags |= SimSystemWorldOwned;
    qSimulationAddSystem(world, s, qCollisionNodeInvalid());
    SimParticle* p = qSimParticleAdd(s, 10.0f);
    p->position = p->prevPosition = {0, 10, 0, 1};
    const float dt = world->subStepTime;
    ASSERT_GT(dt, 0.0f);
    qSimulationStep(world, dt, -1, 0);
    EXPECT_NEAR(p->position.y, 10.0f - 9.8f * dt * dt, 1e-5f);
    EXPECT_NEAR(s->lifetimes[0], 10.0f - dt, 1e-5f);
}

// Through the world's own step: a light ball dropped into the fluid floats at its surface.
TEST_F(SimFluid, SteppedBallFloats)
{
    Fluid(0x8, 1000.0f, 1.0f, 0.001f);
    SimulationBody* b = Ball(0.5f, {0, 2, 0, 1}, 0.2f);
    float lowest = 2.0f;
    for (int i = 0; i < 600; ++i)
    {
        qSimulationStep(world, world->subStepTime, -1, 0);
        lowest = std::fmin(lowest, b->position.y);
    }
    EXPECT_LT(lowest, 0.5f);  // it went in
    EXPECT_GT(lowest, -2.0f); // and never sank
    EXPECT_GT(b->position.y, -1.0f);
    EXPECT_LT(b->position.y, 1.0f);
}
