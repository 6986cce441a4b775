// Particle integration, link passes, the particle update and its trace lines.
#include "../PhysicsTestUtil.h"
#include "physics/dynamics/SimParticle.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qParticle.h"
#include "physics/dynamics/qSimParticles.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A particle system in test memory with four slots and four links, in a world of gravity (0, -10, 0).
struct SpSystem
{
    // The world supplies gravity and viscosity to integration. Without a world, integration does
    // nothing, as the world-less case below checks.
    SimulationWorld world{};
    SimulationSystem system{};
    SimParticle particles[4]{};
    float lifetimes[4] = {};
    SimParticleLink links[4]{};
    SimulationBody body{};
    SpSystem()
    {
        world.gravity = {0.0f, -10.0f, 0.0f, 1.0f};
        world.viscosity = 1.81e-5f;
        system.world = &world;
        system.particles = particles;
        system.lifetimes = lifetimes;
        system.links = links;
        system.particleCapacity = 4;
        system.linkCapacity = 4;
        // lastLink holds the index of the last used link, so -1 means there are none yet. Link
        // increments it before writing.
        system.lastLink = -1;
        // Two passes per update: the update runs one forward and one reverse pass, each of half
        // the step.
        system.linkPasses = 2;
        system.particleMass = 1.0f;
        system.gravityFactor = 1.0f;
        system.linkDamping = 1.0f;
        system.deformationLimit = 0.1f;
        system.firstBody = &body;
        body.position = {0, 0, 0, 1};
    }
    // Setting both positions to the same point gives the new particle zero displacement before its
    // first step.
    SimParticle* Add(const Vec4& at, float life = 10.0f)
    {
        SimParticle* p = qSimParticleAdd(&system, life);
        p->position = p->prevPosition = at;
        return p;
    }
    // Appends at the next index without any capacity check, so each fixture holds at most four
    // links.
    void Link(SimParticle* a, SimParticle* b, float stiffness, float rest)
    {
        system.lastLink += 1;
        links[system.lastLink] = {a, b, stiffness, rest, 0, 0};
    }
};
} // namespace

TEST(SimParticles, IntegrationDoesNothingForATimeNotPositive)
{
    // Zero and negative steps must leave the position, velocity, lifetime and live count
    // untouched; otherwise the lifetime of 0.5 would be reduced.
    for (float dt : {0.0f, -0.1f})
    {
        SpSystem s;
        SimParticle* p = s.Add({1, 2, 3, 1}, 0.5f);
        p->velocity = {1, 0, 0, 1};
        qSimParticlesIntegrate(&s.system, dt);
        ExpectVecBits(p->position, {1, 2, 3, 1});
        ExpectVecBits(p->velocity, {1, 0, 0, 1});
        EXPECT_EQ(s.lifetimes[0], 0.5f);
        EXPECT_EQ(s.system.liveParticles, 1);
    }
    // Nor without a world.
    SpSystem s;
    s.system.world = nullptr;
    SimParticle* p = s.Add({1, 2, 3, 1});
    qSimParticlesIntegrate(&s.system, 0.1f);
    ExpectVecBits(p->position, {1, 2, 3, 1});
}

TEST(SimParticles, IntegrationTable)
{
    struct Case
    {
        const char* what;
        // As the loop shows, particleFlags is written to the system and flags to the particle.
        uint32_t particleFlags;
        uint32_t flags;
        float lifetime;
        Vec4 velocity;
        Vec4 position, newVelocity;
        bool atRest;
        int live;
    } cases[] = {
        // Falls g x dt x dt from rest (dt 0.1, g 10).
        {"falls", 0, 0, 5.0f, {0, 0, 0, 1}, {0, -0.1f, 0, 1}, {0, -1.0f, 0, 1}, false, 1},
        // Expires: keeps position and velocity, the live count drops.
        {"expires", 0, 0, 0.1f, {3, 0, 0, 1}, {0, 0, 0, 1}, {3, 0, 0, 1}, false, 0},
        // A movement of at most 0.0002 keeps the position but takes the velocity.
        {"rests",
         ParticleSystemNoGravity,
         0,
         5.0f,
         {0.0015f, 0, -0.001f, 1},
         {0, 0, 0, 1},
         {0.0015f, 0, -0.001f, 1},
         true,
         1},
        // Pinned: moves by its own velocity only.
        {"pinned", 0, ParticleKinematic, 5.0f, {1, 0, 0, 1}, {0.1f, 0, 0, 1}, {1, 0, 0, 1}, false, 1},
        {"no gravity",
         ParticleSystemNoGravity,
         0,
         5.0f,
         {0, 2, 0, 1},
         {0, 0.2f, 0, 1},
         {0, 2, 0, 1},
         false,
         1},
    };
    for (const Case& c : cases)
    {
        SpSystem s;
        s.system.particleFlags = c.particleFlags;
        SimParticle* p = s.Add({0, 0, 0, 1}, c.lifetime);
        p->particleFlags = c.flags;
        p->velocity = c.velocity;
        // Case "falls": the velocity becomes 0 - 10 x 0.1 = -1 first, then the position moves by
        // -1 x 0.1 = -0.1, so the updated velocity drives the position.
        qSimParticlesIntegrate(&s.system, 0.1f);
        ExpectVecNear(p->position, c.position, 1e-6f, c.what);
        ExpectVecNear(p->velocity, c.newVelocity, 1e-6f, c.what);
        // Case "rests": a displacement of 0.0015 x 0.1 = 0.00015 is under the 0.0002 threshold, so
        // the particle is flagged at rest and keeps its position, but takes the velocity.
        EXPECT_EQ((p->particleFlags & ParticleAtRest) != 0, c.atRest) << c.what;
        // Case "expires": a lifetime of 0.1 used up by a step of 0.1 takes the particle out of the
        // live count, yet its position and velocity stay as they were.
        EXPECT_EQ(s.system.liveParticles, c.live) << c.what;
    }
}

TEST(SimParticles, DragAndGravityFactorEnterTheForce)
{
    SpSystem s;
    s.system.particleMass = 2.0f;
    s.system.gravityFactor = 0.5f;
    s.system.dragFactor = 1000.0f;
    SimParticle* p = s.Add({0, 0, 0, 1});
    p->velocity = {10, 0, 0, 1};
    qSimParticlesIntegrate(&s.system, 0.1f);
    EXPECT_FLOAT_EQ(p->force.y, -10.0f);                      // g x factor x mass
    EXPECT_FLOAT_EQ(p->force.x, -10.0f * 1000.0f * 1.81e-5f); // -v x drag x viscosity
    // Acceleration is force divided by mass: -10 / 2 = -5 on y.
    EXPECT_FLOAT_EQ(p->acceleration.y, -5.0f);
}

TEST(SimParticles, PairCallbackCountsAndChainsTouches)
{
    SpSystem s;
    s.system.particleFlags = ParticleSystemNoGravity | ParticleSystemCountAttachments | ParticleSystemChains;
    // The callback reports a touch when a lies within 1.5 of b along x. Only the pair at distance
    // 1 qualifies, and c at x 5 touches neither of the others.
    s.system.pairCallback = [](SimulationSystem*, SimParticle* a, SimParticle* b)
    { return int(a->position.x + 1.5f > b->position.x); };
    SimParticle* a = s.Add({0, 0, 0, 1});
    SimParticle* b = s.Add({1, 0, 0, 1});
    SimParticle* c = s.Add({5, 0, 0, 1});
    // The stale count must be cleared before counting; otherwise a would end at 10.
    a->attachCount = 9; // cleared first
    qSimParticlesIntegrate(&s.system, 0.1f);
    EXPECT_EQ(a->attachCount, 1);
    EXPECT_EQ(b->attachCount, 1);
    EXPECT_EQ(c->attachCount, 0);
    // Either direction of the chain link is accepted.
    EXPECT_TRUE(a->chainNext == b || b->chainNext == a);
    EXPECT_EQ(c->chainNext, nullptr);
    EXPECT_EQ(c->chainPrev, nullptr);
}

TEST(SimParticles, LinkTable)
{
    const float dt = 0.1f;
    struct Case
    {
        const char* what;
        uint32_t flagsA, flagsB;
        float damping;
        Vec4 vA, vB;
        float moveA, moveB;         // along +x
        float velocityA, velocityB; // after the pass
    } cases[] = {
        // Stretched by half its rest length (k 2, m 1): each moves 0.5 x 2 x 0.5 x dt^2 towards the other.
        {"free", 0, 0, 1.0f, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.005f, -0.005f, 0.05f, -0.05f},
        // One end pinned: the other takes the whole correction.
        {"pinned A", ParticleKinematic, 0, 1.0f, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.0f, -0.01f, 0.0f, -0.1f},
        {"pinned B", 0, ParticleKinematic, 1.0f, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.01f, 0.0f, 0.1f, 0.0f},
        // linkDamping 0: both leave with the average velocity (after the correction).
        {"damped", 0, 0, 0.0f, {1, 0, 0, 1}, {3, 0, 0, 1}, 0.005f, -0.005f, 2.0f, 2.0f},
        // Both pinned: skipped.
        {"both pinned", ParticleKinematic, ParticleKinematic, 0.0f, {1, 0, 0, 1}, {3, 0, 0, 1}, 0, 0, 1, 3},
    };
    for (const Case& c : cases)
    {
        SpSystem s;
        s.system.linkDamping = c.damping;
        SimParticle* a = s.Add({0, 0, 0, 1});
        // b at 1.5 against a rest length of 1 gives a stretch of 0.5.
        SimParticle* b = s.Add({1.5f, 0, 0, 1});
        a->particleFlags = c.flagsA;
        b->particleFlags = c.flagsB;
        a->velocity = c.vA;
        b->velocity = c.vB;
        s.Link(a, b, 2.0f, 1.0f);
        // The velocity changes by the move divided by dt: 0.005 / 0.1 = 0.05. A pinned partner
        // doubles the move to 0.01 and the velocity to 0.1. The false argument selects the forward
        // order.
        qSimParticlesSolveLinks(&s.system, dt, false);
        EXPECT_NEAR(a->position.x, c.moveA, 1e-6f) << c.what;
        EXPECT_NEAR(b->position.x, 1.5f + c.moveB, 1e-6f) << c.what;
        EXPECT_NEAR(a->velocity.x, c.velocityA, 1e-5f) << c.what;
        EXPECT_NEAR(b->velocity.x, c.velocityB, 1e-5f) << c.what;
    }
}

TEST(SimParticles, DisabledLinksAndLinksWithoutAFirstParticleAreSkipped)
{
    SpSystem s;
    SimParticle* a = s.Add({0, 0, 0, 1});
    SimParticle* b = s.Add({2, 0, 0, 1});
    s.Link(a, b, 2.0f, 1.0f);
    // Flag bit 0x1 disables this link, so the stretched pair (length 2 against a rest length of 1)
    // must stay where it is.
    s.links[0].flags = 0x1;
    // A link whose first particle is null is skipped, so b keeps its position from this link too.
    s.Link(nullptr, b, 2.0f, 1.0f);
    qSimParticlesSolveLinks(&s.system, 0.1f, false);
    ExpectVecBits(a->position, {0, 0, 0, 1});
    ExpectVecBits(b->position, {2, 0, 0, 1});
}

// The update with two passes equals the integration then a forward and a reverse pass of half the time,
// and the next update starts forward again: opposite to the last pass of the one before.
TEST(SimParticles, UpdateAlternatesThePassOrderAcrossUpdates)
{
    // Three particles joined by two links of different stiffness, so the middle particle feels
    // both links and the order of the passes changes the result.
    auto build = [](SpSystem& s)
    {
        // This flag turns on link solving inside the update.
        s.system.particleFlags = ParticleSystemLinks;
        SimParticle* p0 = s.Add({0, 0, 0, 1});
        SimParticle* p1 = s.Add({1.5f, 0, 0, 1});
        SimParticle* p2 = s.Add({3.5f, 0.5f, 0, 1});
        s.Link(p0, p1, 50.0f, 1.0f);
        s.Link(p1, p2, 80.0f, 1.0f);
    };
    SpSystem updated, manual;
    build(updated);
    build(manual);
    const float dt = 1.0f / 60.0f;
    for (int u = 0; u < 2; ++u)
    {
        qSimParticleSystemUpdate(&updated.system, dt);
        // After an even number of passes the reverse bit is clear again, so every update starts
        // forward.
        EXPECT_EQ(updated.system.particleFlags & ParticleSystemReverse, 0u);
        qSimParticlesIntegrate(&manual.system, dt);
        qSimParticlesSolveLinks(&manual.system, dt / 2.0f, false);
        qSimParticlesSolveLinks(&manual.system, dt / 2.0f, true);
        // Bit-exact comparison: the update must perform the same float operations in the same
        // order as the manual sequence.
        for (int i = 0; i < 3; ++i)
        {
            ExpectVecBits(updated.particles[i].position, manual.particles[i].position, "position");
            ExpectVecBits(updated.particles[i].velocity, manual.particles[i].velocity, "velocity");
        }
    }
    // The order matters here: forward-then-reverse differs from reverse-then-forward.
    SpSystem other;
    build(other);
    qSimParticlesIntegrate(&other.system, dt);
    qSimParticlesSolveLinks(&other.system, dt / 2.0f, true);
    qSimParticlesSolveLinks(&other.system, dt / 2.0f, false);
    SpSystem once;
    build(once);
    qSimParticleSystemUpdate(&once.system, dt);
    // The middle particle is shared by both links, so it is where forward-then-reverse and
    // reverse-then-forward give different results.
    EXPECT_NE(once.particles[1].position.x, other.particles[1].position.x);
    // Three passes leave the order bit flipped for the next update.
    SpSystem odd;
    build(odd);
    odd.system.linkPasses = 3;
    // With three passes the order runs forward, reverse, forward, and the last pass leaves the
    // reverse bit set.
    qSimParticleSystemUpdate(&odd.system, dt);
    EXPECT_NE(odd.system.particleFlags & ParticleSystemReverse, 0u);
}

TEST(SimParticles, UpdateEmitsOncePerWholeIntervalWhileRoomIsLeft)
{
    struct Case
    {
        float interval;
        float dt;
        int emitted;
    } cases[] = {
        {0.0f, 0.1f, 1},   // every update
        {0.25f, 1.0f, 3},  // 0.25, 0.5, 0.75 passed; 1.0 not beyond
        {0.25f, 10.0f, 4}, // stops when every slot is live
        {0.25f, 0.0f, 0},
    };
    for (const Case& c : cases)
    {
        SpSystem s;
        s.system.particleFlags = ParticleSystemNoGravity;
        s.system.callbackInterval = c.interval;
        // The callback tries to add one long-lived particle per call, so the live count equals the
        // emissions that found a free slot. A step of 0 must emit nothing.
        s.system.callback = [](SimulationSystem* system, uint32_t) { qSimParticleAdd(system, 100.0f); };
        qSimParticleSystemUpdate(&s.system, c.dt);
        EXPECT_EQ(s.system.liveParticles, c.emitted) << c.interval << " " << c.dt;
    }
}

TEST(SimParticles, TraceLinesOfTheIntegrationAndTheLinks)
{
    SpSystem s;
    s.system.particleFlags = ParticleSystemTrace | ParticleSystemNoGravity;
    SimParticle* a = s.Add({0, 0, 0, 1});
    SimParticle* b = s.Add({1.5f, 0, 0, 1});
    a->velocity = {1, 0, 0, 1};
    s.Link(a, b, 2.0f, 1.0f);
    // tracedIndex 0 picks a for the integration lines, while tracedParticle b picks the constraint
    // lines, so the expected text shows a's motion and then b's state.
    s.system.tracedIndex = 0;
    s.system.tracedParticle = b;
    testing::internal::CaptureStderr();
    // With no gravity and a velocity of 1, a step of 0.5 moves a to x 0.5.
    qSimParticlesIntegrate(&s.system, 0.5f);
    qSimParticlesSolveLinks(&s.system, 0.1f, false);
    const std::string text = testing::internal::GetCapturedStderr();
    // The constraint lines show b unchanged: after integration a is at 0.5, so the distance of 1.0
    // equals the rest length and the link makes no correction.
    EXPECT_EQ(
        text,
        "         Pre-integration: p[  +0.000,   +0.000,   +0.000], v[  +1.000,   +0.000,   +0.000], \n"
        "        Post-integration: p[  +0.500,   +0.000,   +0.000], v[  +1.000,   +0.000,   +0.000], \n"
        "          Pre-constraint: p[  +1.500,   +0.000,   +0.000], v[  +0.000,   +0.000,   +0.000], \n"
        "         Post-constraint: p[  +1.500,   +0.000,   +0.000], v[  +0.000,   +0.000,   +0.000], \n");
}

TEST(SimParticles, HooksRunTheIntegrationAndThePass)
{
    // Saving the global hook table keeps the installed particle hooks from leaking into other
    // tests; it is restored at the end.
    const SimWorldOps saved = SimWorldHooks;
    qSimParticlesInstallHooks();
    SpSystem s;
    SimParticle* p = s.Add({0, 0, 0, 1});
    // Through the hook, this matches the "falls" case: a step of 0.1 under gravity 10 moves the
    // particle down 0.1.
    qSimSystemIntegrate(&s.system, 0.1f);
    EXPECT_NEAR(p->position.y, -0.1f, 1e-6f);
    // q sits at p's height with p's velocity and 2 away in z against a rest length of 1, so only z
    // changes: 0.5 x k 2 x stretch 1 x dt^2 0.01 moves p 0.01 towards q.
    SimParticle* q = s.Add({0, -0.1f, 2, 1});
    q->velocity = p->velocity;
    s.Link(p, q, 2.0f, 1.0f);
    qSimSystemConstraintPass(&s.system, 0.1f, 1);
    EXPECT_NEAR(p->position.z, 0.01f, 1e-6f);
    SimWorldHooks = saved;
}
