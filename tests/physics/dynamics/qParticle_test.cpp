// Particles: slots, chains, the deformation limit of a linked pair and the trace line.
#include "physics/dynamics/qParticle.h"

#include "../PhysicsTestUtil.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Fixture that wires a system to stack arrays of four particle slots and four lifetimes, with a
// deformation limit of 0.1 and a first body at (2, 3, 4) whose position new particles start from.
struct PtSystem
{
    SimulationSystem system{};
    SimParticle particles[4]{};
    // A lifetime of zero marks a slot as free, so all four slots start free.
    float lifetimes[4] = {};
    SimulationBody body{};
    PtSystem()
    {
        system.particles = particles;
        system.lifetimes = lifetimes;
        system.particleCapacity = 4;
        // 0.1 lets a linked pair stretch or shrink by at most 10 percent of its previous length; a
        // previous length of 1.0 stretched to 1.3 ends at 1.1.
        system.deformationLimit = 0.1f;
        body.position = {2.0f, 3.0f, 4.0f, 1.0f};
        system.firstBody = &body;
    }
};

// Euclidean distance over x, y and z only; the w component is the homogeneous 1 and stays out of
// the sum.
float PtDistance(const Vec4& a, const Vec4& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
} // namespace

TEST(Particle, AddTakesTheFirstFreeSlotAtTheFirstBody)
{
    PtSystem s;
    // Filling every slot with a byte pattern shows which fields the add writes and which slot
    // bytes it leaves alone.
    std::memset(static_cast<void*>(s.particles), 0xCD, sizeof s.particles);
    // Slot 0 now counts as taken because its lifetime is non-zero, so the scan must go on to slot
    // 1.
    s.lifetimes[0] = 1.0f;
    SimParticle* p = qSimParticleAdd(&s.system, 2.5f);
    ASSERT_EQ(p, &s.particles[1]);
    EXPECT_EQ(s.lifetimes[1], 2.5f);
    EXPECT_EQ(s.system.liveParticles, 1);
    const Vec4 rest = {0, 0, 0, 1};
    ExpectVecBits(p->force, rest, "force");
    ExpectVecBits(p->acceleration, rest, "acceleration");
    ExpectVecBits(p->velocity, rest, "velocity");
    ExpectVecBits(p->stepDisplacement, rest, "displacement");
    // Both the previous and the current position come from the system's first body, so the new
    // particle starts with zero displacement.
    ExpectVecBits(p->prevPosition, s.body.position, "prevPosition");
    ExpectVecBits(p->position, s.body.position, "position");
    EXPECT_EQ(p->particleFlags, ParticleAtRest);
    EXPECT_EQ(p->collisionCount, 0);
    EXPECT_EQ(p->attachCount, 0);
    EXPECT_EQ(p->radius, 0.0f);
    EXPECT_EQ(p->chainNext, nullptr);
    EXPECT_EQ(p->chainPrev, nullptr);
    // The untouched slots keep their bytes.
    EXPECT_EQ(s.particles[2].particleFlags, 0xCDCDCDCDu);

    // Later adds continue the linear scan, so slots 2 and 3 are the next ones whose lifetime is
    // zero.
    EXPECT_EQ(qParticleAdd(&s.system, 1.0f), &s.particles[2]);
    EXPECT_EQ(qParticleAdd(&s.system, 1.0f), &s.particles[3]);
    // Every lifetime non-zero: no slot, nothing counted.
    EXPECT_EQ(qParticleAdd(&s.system, 1.0f), nullptr);
    EXPECT_EQ(s.system.liveParticles, 3);
    // A freed slot is found again.
    s.lifetimes[2] = 0.0f;
    // Zeroing the lifetime alone is enough for the slot to be found again; the test does not touch
    // liveParticles.
    EXPECT_EQ(qParticleAdd(&s.system, 1.0f), &s.particles[2]);
}

TEST(Particle, ChainJoinAppendsWholeChainsOnce)
{
    SimParticle a{}, b{}, c{}, d{};
    // The second argument's chain comes first, so joining b to a sets a.chainNext to b and
    // b.chainPrev to a.
    qParticleChainJoin(&b, &a); // a - b
    EXPECT_EQ(a.chainNext, &b);
    EXPECT_EQ(b.chainPrev, &a);
    qParticleChainJoin(&d, &c); // c - d
    // Joining from the middle of each: the chain of d goes after the end of a's chain.
    qParticleChainJoin(&d, &b);
    // The result is the single chain a - b - c - d: b, the tail of the first chain, links to c,
    // the head of the second, and the outer ends stay null.
    EXPECT_EQ(b.chainNext, &c);
    EXPECT_EQ(c.chainPrev, &b);
    EXPECT_EQ(d.chainNext, nullptr);
    EXPECT_EQ(a.chainPrev, nullptr);
    // Two particles of one chain: nothing changes.
    const SimParticle before[4] = {a, b, c, d};
    // a and d already share one chain, and c joined to itself is the same chain, so neither call
    // may rewrite any link.
    qParticleChainJoin(&a, &d);
    qParticleChainJoin(&c, &c);
    const SimParticle* after[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(after[i]->chainNext, before[i].chainNext) << i;
        EXPECT_EQ(after[i]->chainPrev, before[i].chainPrev) << i;
    }
}

TEST(Particle, DeformationLimitCases)
{
    struct Case
    {
        const char* name;
        float previousLength, currentLength;
        uint32_t flagsQ, flagsP;
        float moveQ, moveP; // along x, from the particle's current position
    };
    const Case cases[] = {
        {"stretched, both free", 1.0f, 1.3f, 0, 0, 0.1f, -0.1f},
        {"stretched, q pinned", 1.0f, 1.3f, ParticleKinematic, 0, 0.0f, -0.2f},
        {"stretched, p pinned", 1.0f, 1.3f, 0, ParticleKinematic, 0.2f, 0.0f},
        {"shrunk, both free", 1.0f, 0.7f, 0, 0, -0.1f, 0.1f},
        {"within the limit", 1.0f, 1.05f, 0, 0, 0.0f, 0.0f},
        {"coincident previous positions", 0.0f, 1.3f, 0, 0, 0.0f, 0.0f},
        {"coincident positions", 1.0f, 0.0f, 0, 0, 0.0f, 0.0f},
    };
    // The position correction, scaled by this inverse step, is added to the zero starting
    // velocity, so a shift of 0.1 gives a velocity of 1.0.
    const float inverseStep = 10.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PtSystem s;
        SimParticle& q = s.particles[0];
        SimParticle& p = s.particles[1];
        q.prevPosition = {0, 0, 0, 1};
        p.prevPosition = {c.previousLength, 0, 0, 1};
        q.position = {0, 0, 0, 1};
        p.position = {c.currentLength, 0, 0, 1};
        q.velocity = p.velocity = {0, 0, 0, 1};
        q.particleFlags = c.flagsQ;
        p.particleFlags = c.flagsP;
        const SimParticleLink link = {&q, &p, 1.0f, 1.0f, 0, 0};
        qSimParticleLinkLimit(&s.system, inverseStep, &link);
        // Worked case "stretched, both free": 1.3 is 0.2 over the 1.1 bound, so the excess is
        // split as +0.1 for q and -0.1 for p. With one end kinematic, the other end takes the
        // whole 0.2.
        EXPECT_NEAR(q.position.x, c.moveQ, 1e-6f);
        EXPECT_NEAR(p.position.x, c.currentLength + c.moveP, 1e-6f);
        EXPECT_EQ(q.position.y, 0.0f);
        EXPECT_EQ(p.position.w, 1.0f);
        EXPECT_NEAR(q.velocity.x, c.moveQ * inverseStep, 1e-5f);
        EXPECT_NEAR(p.velocity.x, c.moveP * inverseStep, 1e-5f);
        // Cases with no expected movement skip the distance check. These are the case within 10
        // percent and the two with a zero length, where there is no direction to correct along.
        if (c.moveQ != 0.0f || c.moveP != 0.0f)
        {
            // The pair is clamped to the bound it crossed: the previous length of 1 times 1.1 when
            // stretched, or times 0.9 when shrunk.
            const float expected = c.currentLength > c.previousLength ? 1.1f : 0.9f;
            EXPECT_NEAR(PtDistance(q.position, p.position), expected, 1e-6f);
        }
    }
}

TEST(Particle, DeformationLimitAlongAnyDirection)
{
    PtSystem s;
    SimParticle& q = s.particles[0];
    SimParticle& p = s.particles[1];
    q.prevPosition = {1, 1, 1, 1};
    p.prevPosition = {1, 3, 1, 1}; // length 2
    q.position = {0, 0, 0, 1};
    p.position = {0, 0, 3, 1}; // length 3, stretched by half
    // With a limit of 0.25 on a previous length of 2, the most allowed is 2.5. The current length
    // of 3 is 0.5 over, split as 0.25 per particle along the current direction (z) rather than the
    // previous one (y).
    s.system.deformationLimit = 0.25f;
    const SimParticleLink link = {&q, &p, 1.0f, 2.0f, 0, 0};
    qParticleApplyDeformationLimit(&s.system, 1.0f, &link);
    EXPECT_NEAR(q.position.z, 0.25f, 1e-6f);
    EXPECT_NEAR(p.position.z, 2.75f, 1e-6f);
    EXPECT_EQ(q.position.x, 0.0f);
    EXPECT_NEAR(PtDistance(q.position, p.position), 2.5f, 1e-6f);
}

TEST(Particle, TraceWritesTheExactLine)
{
    SimParticle particle{};
    particle.position = {1.0f, -2.5f, 1234.5678f, 1.0f};
    particle.velocity = {0.0f, -0.0004f, 3.25f, 1.0f};
    testing::internal::CaptureStderr();
    EXPECT_EQ(qSimParticleTrace(&particle, "Pre-integration"), 1);
    // A null label writes only the values, which is why the expected text has the label once,
    // followed by two copies of the values.
    EXPECT_EQ(qParticleTrace(&particle, nullptr), 1);
    // A null particle writes nothing and returns 0.
    EXPECT_EQ(qParticleTrace(nullptr, "Pre-integration"), 0);
    const std::string text = testing::internal::GetCapturedStderr();
    // Each value is written signed, at least 8 wide, with three decimals: 1234.5678 rounds to
    // +1234.568 and -0.0004 prints as -0.000.
    const std::string values = "p[  +1.000,   -2.500, +1234.568], v[  +0.000,   -0.000,   +3.250], \n";
    EXPECT_EQ(text, "         Pre-integration: " + values + values);
}

TEST(Particle, DeformationLimitTracesTheChosenParticle)
{
    PtSystem s;
    SimParticle& q = s.particles[0];
    SimParticle& p = s.particles[1];
    SimParticle& other = s.particles[2];
    q.prevPosition = q.position = {0, 0, 0, 1};
    p.prevPosition = {1, 0, 0, 1};
    p.position = {2, 0, 0, 1};
    // Output needs both the system's trace flag and the traced particle being one of the link's
    // two particles.
    s.system.particleFlags = ParticleSystemTrace;
    s.system.tracedParticle = &p;
    const SimParticleLink link = {&q, &p, 1.0f, 1.0f, 0, 0};
    testing::internal::CaptureStderr();
    qParticleApplyDeformationLimit(&s.system, 1.0f, &link);
    std::string text = testing::internal::GetCapturedStderr();
    // Worked numbers: p has stretched from 1 to 2, which is 0.9 over the 1.1 bound. The excess is
    // split 0.45 each, so p goes to 1.55 and, with an inverse step of 1, gains a velocity of
    // -0.45.
    EXPECT_EQ(
        text,
        "  Pre deformation limits: p[  +2.000,   +0.000,   +0.000], v[  +0.000,   +0.000,   +0.000], \n"
        " Post deformation limits: p[  +1.550,   +0.000,   +0.000], v[  -0.450,   +0.000,   +0.000], \n");
    // Another particle traced, or tracing off: silent.
    s.system.tracedParticle = &other;
    testing::internal::CaptureStderr();
    qParticleApplyDeformationLimit(&s.system, 1.0f, &link);
    // Pointing back at p while clearing the flags checks that the missing flag alone keeps the
    // call silent.
    s.system.tracedParticle = &p;
    s.system.particleFlags = 0;
    qParticleApplyDeformationLimit(&s.system, 1.0f, &link);
    text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "");
}
