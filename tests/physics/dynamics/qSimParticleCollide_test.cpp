// Particles against the bodies their system's body touches: the collision table against a static box, the
// material restitutions, pinned and dead particles, compounds, pushing and the filter's answers.
#include "SimStepWorld.h"

#include "../collision/MeshPayloadBuilder.h"

#include "../PhysicsTestUtil.h"
#include "physics/dynamics/SimParticle.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qGeometryCompound.h"
#include "physics/dynamics/qParticle.h"
#include "physics/dynamics/qSimParticleCollide.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimulationStep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const ShapeSphereData kPcEffect = {{0, 0, 0, 1}, 20.0f};

class SimParticleCollide : public SimStepWorld
{
  protected:
    void SetUp() override
    {
        SimStepWorld::SetUp();
        ASSERT_NE(Make(), nullptr);
        system = qSimSystemCreate(nullptr, 4, 0, 1.0f, ShapeSphere, &kPcEffect, 0, 0, 32, 0);
        ASSERT_NE(system, nullptr);
        qSimulationAddSystem(world, system, qCollisionNodeInvalid());
        box = Box({0, -1, 0, 1}, 0.0f);
    }
    void TearDown() override
    {
        qSimSystemDestroy(system);
        for (SimulationBody* b : own_)
            qBodyDestroy(b);
        SimStepWorld::TearDown();
    }

    // A box of half extents (5, 1, 5); mass 0 is static.
    SimulationBody* Box(const Vec4& at, float mass, uint32_t material = 0)
    {
        const ShapeOrientedBoxData data = {{0, 0, 0, 1}, {0, 0, 0, 1}, {5, 1, 5}};
        CollisionGeometry* g =
            qCollisionGeometryInitCopy(nullptr, ShapeOrientedBox, &data, mass, 0, GeometryOwnsData, nullptr);
        SimulationBody* b =
            qBodyCreateRecord(nullptr, g, nullptr, &at, (mass > 0.0f ? BodyDynamic : 0u) | BodyOwnsGeometry,
                              int(material), 0, nullptr);
        qSimulationLinkBody(world, b, qCollisionNodeInvalid());
        own_.push_back(b);
        return b;
    }

    // A live particle at rest at y above the box top (y 0), moving down at 2.
    SimParticle* Particle(float y, float radius = 0.5f)
    {
        SimParticle* p = qSimParticleAdd(system, 10.0f);
        p->position = p->prevPosition = {0, y, 0, 1};
        p->velocity = {0, -2, 0, 1};
        p->radius = radius;
        return p;
    }

    int Filter(SimulationBody* other)
    {
        return qSimParticleContactFilter(world, system->bodies[0], other, nullptr, 0, 0);
    }

    SimulationSystem* system = nullptr;
    SimulationBody* box = nullptr;

  private:
    std::vector<SimulationBody*> own_;
};
} // namespace

TEST_F(SimParticleCollide, CollisionTableAgainstAStaticBox)
{
    struct Case
    {
        const char* what;
        float restitution, skin;
        float y, radius; // the particle sinks 0.1 in every case
        float newY, newVelocity;
    } cases[] = {
        // Pushed out 0.75 of its depth, bounced with 0.5 (1.0), plus 15 x 0.1 of separation speed.
        {"half", 0.5f, 0.0f, 0.4f, 0.5f, 0.475f, 2.5f},
        // Restitution 1 reverses the normal velocity before the separation speed.
        {"elastic", 1.0f, 0.0f, 0.4f, 0.5f, 0.475f, 3.5f},
        {"skin", 0.5f, 0.25f, 0.4f, 0.5f, 0.725f, 2.5f},
        // A radius of 0 collides with the system's 1.0.
        {"default radius", 0.5f, 0.0f, 0.9f, 0.0f, 0.975f, 2.5f},
    };
    for (const Case& c : cases)
    {
        system->restitution = c.restitution;
        system->collisionSkin = c.skin;
        SimParticle* p = Particle(c.y, c.radius);
        EXPECT_EQ(Filter(box), 1) << c.what;
        EXPECT_NEAR(p->position.y, c.newY, 1e-5f) << c.what;
        EXPECT_NEAR(p->velocity.y, c.newVelocity, 1e-4f) << c.what;
        EXPECT_NEAR(p->stepDisplacement.y, c.newVelocity * world->subStepTime, 1e-5f) << c.what;
        EXPECT_EQ(p->particleFlags & ParticleAtRest, 0u) << c.what;
        system->lifetimes[p - system->particles] = 0.0f;
        system->liveParticles -= 1;
    }
}

TEST_F(SimParticleCollide, RestitutionFromTheMaterials)
{
    ASSERT_GT(world->materialCount, 0);
    const int beyond = world->materialCount;
    struct Case
    {
        int particleMaterial, bodyMaterial;
        float systemRestitution;
        float expected;
    } cases[] = {
        {beyond, 0, 0.0f, 0.6f},
        {beyond, beyond, 0.0f, 0.6f},
        {0, beyond, 0.0f, 0.5f},
        {beyond, beyond, 0.25f, 0.25f},
    };
    for (const Case& c : cases)
    {
        system->bodies[0]->materialIndex = uint8_t(c.particleMaterial);
        box->materialIndex = uint8_t(c.bodyMaterial);
        system->restitution = c.systemRestitution;
        SimParticle* p = Particle(0.4f);
        Filter(box);
        // 2 x e of bounce plus 1.5 of separation.
        EXPECT_NEAR(p->velocity.y, 2.0f * c.expected + 1.5f, 1e-4f)
            << c.particleMaterial << " " << c.bodyMaterial;
        system->lifetimes[p - system->particles] = 0.0f;
        system->liveParticles -= 1;
    }
}

TEST_F(SimParticleCollide, PinnedAndAwayParticlesPassAndCountsAreKept)
{
    system->restitution = 0.5f;
    system->particleFlags |= ParticleSystemCountCollisions;
    SimParticle* pinned = Particle(0.4f);
    pinned->particleFlags = ParticleKinematic;
    SimParticle* away = Particle(3.0f);
    SimParticle* hit = Particle(0.4f);
    EXPECT_EQ(Filter(box), 1);
    EXPECT_EQ(pinned->position.y, 0.4f);
    EXPECT_EQ(away->position.y, 3.0f);
    EXPECT_EQ(hit->collisionCount, 1);
    EXPECT_EQ(pinned->collisionCount, 0);
}

TEST_F(SimParticleCollide, FilterAnswers)
{
    SimParticle* p = Particle(0.4f);
    // System flag 0x2: never touches a body.
    system->flags |= SimSystemNoCollision;
    EXPECT_EQ(Filter(box), 0);
    EXPECT_EQ(p->position.y, 0.4f);
    system->flags &= ~SimSystemNoCollision;
    // Two particle systems leave each other alone.
    SimulationSystem* other = qSimSystemCreate(nullptr, 4, 0, 1.0f, ShapeSphere, &kPcEffect, 0, 0, 0, 0);
    EXPECT_EQ(Filter(other->bodies[0]), 0);
    EXPECT_EQ(p->position.y, 0.4f);
    qSimSystemDestroy(other);
    // All dead: nothing is tested and the pair goes on.
    system->lifetimes[0] = 0.0f;
    system->liveParticles = 0;
    EXPECT_EQ(Filter(box), 1);
    EXPECT_EQ(p->position.y, 0.4f);
}

TEST_F(SimParticleCollide, CallbackMayAnswerTheCollision)
{
    system->collisionCallback = [](SimulationSystem*, SimParticle* p, float, int, SimulationBody*,
                                   const ContactRecord*) -> int
    {
        p->radius = 7.0f;
        return 1;
    };
    SimParticle* p = Particle(0.4f);
    Filter(box);
    EXPECT_EQ(p->radius, 7.0f);
    EXPECT_EQ(p->position.y, 0.4f);
}

TEST_F(SimParticleCollide, PushedBodiesWakeButStaticOnesNeverMove)
{
    system->restitution = 0.5f;
    system->particleFlags |= ParticleSystemPushBodies;
    SimulationBody* dynamic = Box({0, 20, 0, 1}, 5.0f);
    qBodySleep(dynamic, false, false, true);
    ASSERT_NE(dynamic->state & BodyAsleep, 0u);
    SimParticle* p = Particle(21.4f);
    Filter(dynamic);
    EXPECT_EQ(dynamic->state & BodyAsleep, 0u);
    // The particle gained 4.5 x mass 1 upwards; the body takes it downwards.
    EXPECT_NEAR(dynamic->linearVelocity.y, -4.5f / 5.0f, 1e-4f);
    (void)p;
    SimParticle* q = Particle(0.4f);
    Filter(box);
    ExpectVecBits(box->linearVelocity, {0, 0, 0, 1});
    EXPECT_NEAR(q->velocity.y, 2.5f, 1e-4f);
}

TEST_F(SimParticleCollide, CompoundTouchesOncePerCall)
{
    // Two overlapping child boxes: the particle answers the first only.
    const ShapeOrientedBoxData data = {{0, 0, 0, 1}, {0, 0, 0, 1}, {5, 1, 5}};
    CollisionGeometry* a =
        qCollisionGeometryInitCopy(nullptr, ShapeOrientedBox, &data, 1.0f, 0, GeometryOwnsData, nullptr);
    CollisionGeometry* b =
        qCollisionGeometryInitCopy(nullptr, ShapeOrientedBox, &data, 1.0f, 0, GeometryOwnsData, nullptr);
    const Vec4 offset = {0, 0, 0, 1};
    const Quaternion q = {0, 0, 0, 1};
    CollisionGeometry* compound = qCompoundAddChild(nullptr, a, &offset, &q, 2, nullptr);
    ASSERT_NE(compound, nullptr);
    qCompoundAddChild(compound, b, &offset, &q, 2, nullptr);
    qGeometryUpdateMass(compound);
    const Vec4 at = {0, -1, 0, 1};
    SimulationBody* body = qBodyCreateRecord(nullptr, compound, nullptr, &at, 0, 0, 0, nullptr);
    qSimulationLinkBody(world, body, qCollisionNodeInvalid());
    system->restitution = 0.5f;
    system->particleFlags |= ParticleSystemCountCollisions;
    SimParticle* p = Particle(0.4f);
    // The children's placed instances, at the body (the body layer leaves a compound's unplaced).
    ASSERT_NE(body->shapeInstance, nullptr);
    for (int i = 0; i < 2; ++i)
        *static_cast<ShapeOrientedBoxData* const*>(body->shapeInstance)[i] = {at, {0, 0, 0, 1}, {5, 1, 5}};
    EXPECT_EQ(Filter(body), 1);
    EXPECT_EQ(p->collisionCount, 1);
    EXPECT_NEAR(p->velocity.y, 2.5f, 1e-4f);
    qBodyDestroy(body);
    qCollisionGeometryDestroy(compound);
    qCollisionGeometryDestroy(a);
    qCollisionGeometryDestroy(b);
}

namespace
{
// A floor of 2 n^2 triangles at y 0 over [-n/2, n/2]^2, normals up.
MeshPbSoup PcFloor(int n)
{
    MeshPbSoup s;
    const float h = float(n) / 2.0f;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
        {
            const float x = float(i) - h, z = float(k) - h;
            const float a[3] = {x, 0, z}, b[3] = {x, 0, z + 1}, c[3] = {x + 1, 0, z},
                        d[3] = {x + 1, 0, z + 1};
            s.Add(a, b, c);
            s.Add(c, b, d);
        }
    return s;
}
} // namespace

TEST_F(SimParticleCollide, MeshCandidatesAreCappedAndAParticleStopsAtItsFirstHit)
{
    const MeshPbSoup soup = PcFloor(8); // 128 triangles, all inside the system body's box
    MeshPayloadBuilder builder;
    builder.Tree(soup);
    MeshPbImage image(builder.bytes);
    ShapeMeshData* mesh = image.Fixup();
    ASSERT_NE(mesh, nullptr);
    CollisionGeometry geometry{};
    geometry.shapeType = ShapeMesh;
    geometry.boundingRadius = 8.0f;
    SimulationBody floor{};
    floor.shapeType = ShapeMesh;
    floor.shapeInstance = mesh;
    floor.geometry = &geometry;
    floor.position = {0, 0, 0, 1};
    BodyBounds bounds = {{-4, -0.01f, -4, 1}, {4, 0.01f, 4, 1}};
    floor.bounds = &bounds;
    ASSERT_NE(system->firstBody->bounds, nullptr);
    system->firstBody->bounds->min = {-20, -20, -20, 1};
    system->firstBody->bounds->max = {20, 20, 20, 1};
    system->restitution = 0.5f;
    system->particleFlags |= ParticleSystemCountCollisions;
    ASSERT_EQ(system->meshCandidateCapacity, 32);

    // A first call fills the candidates: 32 of the 128.
    SimParticle* probe = Particle(5.0f);
    qSimParticlesCollideMesh(system, &floor);
    auto candidateAt = [&](float x, float z)
    {
        for (int j = 0; j < 32; ++j)
        {
            const ShapeBoxData& b = system->meshCandidateBounds[j];
            if (x > b.min.x && x < b.max.x && z > b.min.z && z < b.max.z)
                return true;
        }
        return false;
    };
    float inX = 0, inZ = 0, outX = 0, outZ = 0;
    bool foundIn = false, foundOut = false;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k)
        {
            const float x = float(i) - 4.0f + 0.5f, z = float(k) - 4.0f + 0.5f; // a cell's middle
            if (candidateAt(x - 0.2f, z - 0.2f) && candidateAt(x + 0.2f, z + 0.2f) && !foundIn)
            {
                inX = x;
                inZ = z;
                foundIn = true;
            }
            if (!candidateAt(x - 0.2f, z - 0.2f) && !candidateAt(x + 0.2f, z + 0.2f) && !foundOut)
            {
                outX = x;
                outZ = z;
                foundOut = true;
            }
        }
    ASSERT_TRUE(foundIn);
    ASSERT_TRUE(foundOut);
    system->lifetimes[probe - system->particles] = 0.0f;
    system->liveParticles -= 1;

    // On the shared edge of two candidate triangles: answered once. The boxes are flat, so the centre must
    // have crossed the floor's level since the previous position to be tested at all.
    SimParticle* in = Particle(0.4f);
    in->position.x = in->prevPosition.x = inX;
    in->position.z = in->prevPosition.z = inZ;
    in->prevPosition.y = -0.01f;
    SimParticle* out = Particle(0.4f);
    out->position.x = out->prevPosition.x = outX;
    out->position.z = out->prevPosition.z = outZ;
    out->prevPosition.y = -0.01f;
    SimParticle* above = Particle(0.4f); // both positions above every box: passed over
    above->position.x = above->prevPosition.x = inX;
    above->position.z = above->prevPosition.z = inZ;
    qSimParticlesCollideMesh(system, &floor);
    EXPECT_EQ(in->collisionCount, 1);
    EXPECT_NEAR(in->position.y, 0.475f, 1e-5f);
    EXPECT_NEAR(in->velocity.y, 2.5f, 1e-4f);
    // Beyond the capacity: never tested.
    EXPECT_EQ(out->collisionCount, 0);
    EXPECT_EQ(out->position.y, 0.4f);
    EXPECT_EQ(above->collisionCount, 0);
}

TEST_F(SimParticleCollide, TracedParticleWritesItsCollisionLines)
{
    system->restitution = 0.5f;
    system->particleFlags |= ParticleSystemTrace;
    SimParticle* p = Particle(0.4f);
    system->tracedParticle = p;
    testing::internal::CaptureStderr();
    Filter(box);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        text,
        "           Pre-collision: p[  +0.000,   +0.400,   +0.000], v[  +0.000,   -2.000,   +0.000], \n"
        "          Post-collision: p[  +0.000,   +0.475,   +0.000], v[  +0.000,   +2.500,   +0.000], \n");
}

// Through the world's own step: the system body overlaps a static box, the contact stage hands the pair to
// the filter, and a falling particle stays above the box instead of passing through it.
TEST_F(SimParticleCollide, SteppedParticleLandsOnTheBox)
{
    system->restitution = 0.1f;
    SimParticle* p = Particle(1.0f);
    p->velocity = {0, 0, 0, 1};
    for (int i = 0; i < 240; ++i)
        qSimulationStep(world, world->subStepTime, -1, 0);
    EXPECT_GT(p->position.y, 0.0f);
    EXPECT_LT(p->position.y, 1.0f);
}
