// Particle integration, link passes and the particle system's update.
#include "physics/dynamics/qSimParticles.h"

#include "physics/dynamics/SimParticle.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qParticle.h"

#include <cmath>

namespace
{
// Per-axis bound on a step's displacement under which a particle counts as at rest; (0.0001, 0,
// -0.0002) is at rest, while 0.00021 on any one axis is not.
constexpr float kSpRest = 0.0002f;
// Emissions per update at most, so that a tiny interval after a long pause cannot stall the step.
constexpr int kSpEmitLimit = 1024;

// True only when x, y and z are each within kSpRest in magnitude; w is not read.
bool SpAtRest(const Vec4& d)
{
    return std::fabs(d.x) <= kSpRest && std::fabs(d.y) <= kSpRest && std::fabs(d.z) <= kSpRest;
}

// Sets or clears ParticleAtRest from the displacement currently stored, so every writer of
// stepDisplacement must call this afterwards for the flag to match.
void SpSetRest(SimParticle& p)
{
    if (SpAtRest(p.stepDisplacement))
        p.particleFlags |= ParticleAtRest;
    else
        p.particleFlags &= ~ParticleAtRest;
}

// Traces nothing unless tracing is on and a traced particle is set; each end that is that particle
// is traced on its own.
void SpTraceLink(const SimulationSystem* s, const SimParticle* a, const SimParticle* b, const char* label)
{
    if (!(s->particleFlags & ParticleSystemTrace) || !s->tracedParticle)
        return;
    if (a == s->tracedParticle)
        qParticleTrace(a, label);
    if (b == s->tracedParticle)
        qParticleTrace(b, label);
}

// Moves p by v x dt (position and displacement) and adds v to its velocity.
void SpCorrect(SimParticle& p, const Vec4& v, float dt)
{
    // The displacement grows by the same v x dt as the position, so the step's displacement
    // includes the correction, and the rest flag is re-read from it; the velocity takes v
    // unscaled. With dt 0.01 and v.x 2, position.x gains 0.02 and velocity.x gains 2.
    p.position.x += v.x * dt;
    p.position.y += v.y * dt;
    p.position.z += v.z * dt;
    p.stepDisplacement.x += v.x * dt;
    p.stepDisplacement.y += v.y * dt;
    p.stepDisplacement.z += v.z * dt;
    SpSetRest(p);
    p.velocity.x += v.x;
    p.velocity.y += v.y;
    p.velocity.z += v.z;
}

// Adapts qSimParticlesIntegrate to the hook table's signature.
void SpIntegrateHook(SimulationSystem* system, float step)
{
    qSimParticlesIntegrate(system, step);
}

// Any non-zero direction runs the pass from the last link.
void SpLinkPassHook(SimulationSystem* system, float step, int direction)
{
    qSimParticlesSolveLinks(system, step, direction != 0);
}
} // namespace

// The test !(dt > 0) also rejects a NaN step.
void qSimParticlesIntegrate(SimulationSystem* s, float dt)
{
    if (!s || !s->world || !(dt > 0.0f) || s->liveParticles == 0)
        return;
    const SimulationWorld* w = s->world;
    // Force is gravity times gravityFactor times particleMass, and the later division by mass
    // leaves an acceleration of gravity times gravityFactor whatever the mass: gravity.y -9.8,
    // factor 0.5 and mass 2 give force -9.8 and acceleration -4.9.
    const float gm = s->gravityFactor * s->particleMass;
    const Vec4 gravityForce = {w->gravity.x * gm, w->gravity.y * gm, w->gravity.z * gm, 1.0f};
    const float inverseMass = 1.0f / s->particleMass;
    // Negative, so velocity times drag opposes the motion.
    const float drag = -s->dragFactor * w->viscosity;
    const uint32_t pf = s->particleFlags;
    // Chain links and attachment counts are cleared in every slot, free ones included, before this
    // update's pairing rebuilds them; without a pair callback they are left as they were.
    const bool pairs = s->pairCallback && (pf & (ParticleSystemChains | ParticleSystemCountAttachments));
    if (pairs)
        for (int32_t i = 0; i < s->particleCapacity; ++i)
        {
            SimParticle& p = s->particles[i];
            if (pf & ParticleSystemChains)
            {
                p.chainNext = p.chainPrev = nullptr;
                p.chainWords[0] = p.chainWords[1] = 0;
            }
            if (pf & ParticleSystemCountAttachments)
                p.attachCount = 0;
        }
    const bool trace = (pf & ParticleSystemTrace) != 0;
    for (int32_t i = 0; i < s->particleCapacity; ++i)
    {
        // A lifetime of exactly zero marks a free slot, which is neither aged nor counted.
        float& life = s->lifetimes[i];
        if (life == 0.0f)
            continue;
        // A particle whose lifetime reaches or passes zero dies in this step without being
        // integrated: life 0.01 and dt 0.016 give -0.006, stored as 0 so the slot reads as free.
        life -= dt;
        if (!(life > 0.0f))
        {
            life = 0.0f;
            s->liveParticles -= 1;
            continue;
        }
        SimParticle& p = s->particles[i];
        // Tracing here matches by index, whereas link tracing matches by pointer.
        const bool traced = trace && i == s->tracedIndex;
        if (traced)
            qParticleTrace(&p, "Pre-integration");
        // Saved before either branch moves the particle.
        p.prevPosition = p.position;
        if (p.particleFlags & ParticleKinematic)
        {
            // Kinematic particles move by their own velocity only: no gravity, drag or pairing.
            p.stepDisplacement = {p.velocity.x * dt, p.velocity.y * dt, p.velocity.z * dt, 1.0f};
            p.position.x += p.stepDisplacement.x;
            p.position.y += p.stepDisplacement.y;
            p.position.z += p.stepDisplacement.z;
            SpSetRest(p);
        }
        else
        {
            Vec4 f = {0.0f, 0.0f, 0.0f, 1.0f};
            if (!(pf & ParticleSystemNoGravity))
            {
                f.x += gravityForce.x;
                f.y += gravityForce.y;
                f.z += gravityForce.z;
            }
            if (!(pf & ParticleSystemNoDrag))
            {
                f.x += p.velocity.x * drag;
                f.y += p.velocity.y * drag;
                f.z += p.velocity.z * drag;
            }
            p.force = f;
            // Only partners after i are visited, so each live pair is offered once, from its lower
            // index; partners later in the array have not been aged yet this step, so one about to
            // die here can still pair.
            if (s->pairCallback)
                for (int32_t j = i + 1; j < s->particleCapacity; ++j)
                {
                    if (s->lifetimes[j] == 0.0f)
                        continue;
                    SimParticle& o = s->particles[j];
                    if (s->pairCallback(s, &p, &o) == 0)
                        continue;
                    if (pf & ParticleSystemCountAttachments)
                    {
                        p.attachCount += 1;
                        o.attachCount += 1;
                    }
                    if (pf & ParticleSystemChains)
                        qParticleChainJoin(&p, &o);
                }
            // Velocity is advanced first and the displacement taken from the new velocity:
            // acceleration -9.8, dt 0.1 and velocity 0 give velocity -0.98 and displacement
            // -0.098.
            p.acceleration = {f.x * inverseMass, f.y * inverseMass, f.z * inverseMass, 1.0f};
            const Vec4 v = {p.velocity.x + p.acceleration.x * dt, p.velocity.y + p.acceleration.y * dt,
                            p.velocity.z + p.acceleration.z * dt, 1.0f};
            p.stepDisplacement = {v.x * dt, v.y * dt, v.z * dt, 1.0f};
            SpSetRest(p);
            p.velocity = v;
            // An at-rest particle keeps its new velocity but does not move. Falling from rest at
            // 9.8 with dt 1/60, the displacement is about 0.0027, above kSpRest, so it moves on
            // the first step.
            if (!(p.particleFlags & ParticleAtRest))
            {
                p.position.x += p.stepDisplacement.x;
                p.position.y += p.stepDisplacement.y;
                p.position.z += p.stepDisplacement.z;
            }
        }
        if (traced)
            qParticleTrace(&p, "Post-integration");
    }
    // Every slot's collision count is zeroed at the end of each integration.
    if (pf & ParticleSystemCountCollisions)
        for (int32_t i = 0; i < s->particleCapacity; ++i)
            s->particles[i].collisionCount = 0;
}

// Links carry no mass of their own; each pass corrects positions, then damps the relative velocity
// of the two ends.
void qSimParticlesSolveLinks(SimulationSystem* s, float dt, bool reverse)
{
    if (!s || !s->links || s->lastLink < 0)
        return;
    // The damping base is raised to 60 x dt, so linkDamping is the factor per 1/60 s: 0.9 with dt
    // 1/120 gives c of about 0.949 and damping of about 0.051, while the default 1 gives no
    // damping.
    const float c = std::pow(s->linkDamping, 60.0f * dt);
    const float damping = 1.0f - c;
    const float perMass = 1.0f / s->particleMass;
    // A zero step gives a zero inverse instead of a division by zero.
    const float inverseStep = dt != 0.0f ? 1.0f / dt : 0.0f;
    // lastLink is clamped to the last slot of the link array.
    const int32_t last = s->lastLink < s->linkCapacity ? s->lastLink : s->linkCapacity - 1;
    for (int32_t k = 0; k <= last; ++k)
    {
        // In reverse, k = 0 reads the last link and k = last reads link 0.
        SimParticleLink& link = s->links[reverse ? last - k : k];
        SimParticle* a = link.particleA;
        SimParticle* b = link.particleB;
        if (!a)
            continue;
        SpTraceLink(s, a, b, "Pre-constraint");
        const bool pinnedA = (a->particleFlags & ParticleKinematic) != 0;
        // A missing second end counts as pinned.
        const bool pinnedB = !b || (b->particleFlags & ParticleKinematic) != 0;
        // Links with flag bit 0x1, without a second end, or with both ends kinematic are skipped,
        // after the first trace.
        if ((link.flags & 0x1u) || !b || (pinnedA && pinnedB))
            continue;
        Vec4 d = {b->position.x - a->position.x, b->position.y - a->position.y, b->position.z - a->position.z,
                  0.0f};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // At zero length d stays zero, so neither end is moved along it.
        if (length > 0.0f)
            d = {d.x / length, d.y / length, d.z / length, 0.0f};
        // Proportional to the strain: stiffness 100, mass 1, rest length 1 and length 1.1 give f
        // 10, and a stretched link gives positive f.
        const float f = link.stiffness * perMass * (length - link.restLength) / link.restLength;
        // Free ends share the correction equally; a pinned end gives its whole share to the other.
        float wA = 0.5f, wB = 0.5f;
        if (pinnedA)
        {
            wA = 0.0f;
            wB = 1.0f;
        }
        else if (pinnedB)
        {
            wA = 1.0f;
            wB = 0.0f;
        }
        if (!pinnedA)
        {
            // d points from a to b, so when stretched a is pushed toward b and b toward a. With f
            // 10, dt 0.01 and weight 0.5, a's velocity changes by 0.05 and its position by 0.0005.
            const float m = wA * f * dt;
            SpCorrect(*a, {d.x * m, d.y * m, d.z * m, 0.0f}, dt);
        }
        if (!pinnedB)
        {
            const float m = -wB * f * dt;
            SpCorrect(*b, {d.x * m, d.y * m, d.z * m, 0.0f}, dt);
        }
        // Deformation limits run after both position corrections and before the velocity damping.
        if (s->particleFlags & ParticleSystemLinkLimits)
            qParticleApplyDeformationLimit(s, inverseStep, &link);
        // Each end moves toward the other's velocity by its weight's share of the damped
        // difference; a pinned end has weight 0 and keeps its velocity.
        const Vec4 r = {(b->velocity.x - a->velocity.x) * damping, (b->velocity.y - a->velocity.y) * damping,
                        (b->velocity.z - a->velocity.z) * damping, 0.0f};
        a->velocity.x += r.x * wA;
        a->velocity.y += r.y * wA;
        a->velocity.z += r.z * wA;
        b->velocity.x -= r.x * wB;
        b->velocity.y -= r.y * wB;
        b->velocity.z -= r.z * wB;
        SpTraceLink(s, a, b, "Post-constraint");
    }
}

void qSimParticleSystemUpdate(SimulationSystem* s, float dt)
{
    if (!s)
        return;
    // The clock runs even when no callback is set.
    s->clock += dt;
    if (s->callback)
    {
        // Interval 0 calls the callback once per update; a positive interval calls it once for
        // each elapsed interval while slots remain free, and the loop re-reads the callback and
        // interval before each call.
        if (s->callbackInterval == 0.0f)
            s->callback(s, s->callbackUser);
        else if (s->callbackInterval > 0.0f && dt > 0.0f)
            for (int n = 0;
                 s->liveParticles < s->particleCapacity && s->callback && s->callbackInterval > 0.0f &&
                 s->nextCallbackTime + s->callbackInterval < s->clock;
                 ++n)
            {
                // A backlog beyond kSpEmitLimit is dropped by moving the schedule to now: interval
                // 0.001 after a 5 s pause makes 1024 calls, not about 5000.
                if (n == kSpEmitLimit)
                {
                    s->nextCallbackTime = s->clock;
                    break;
                }
                s->nextCallbackTime += s->callbackInterval;
                s->callback(s, s->callbackUser);
            }
    }
    qSimParticlesIntegrate(s, dt);
    if ((s->particleFlags & ParticleSystemLinks) && s->linkPasses > 0)
    {
        // Each pass gets an equal share of dt: 1/60 over 2 passes gives 1/120 per pass.
        const float step = dt / float(s->linkPasses);
        for (int32_t i = 0; i < s->linkPasses; ++i)
        {
            qSimParticlesSolveLinks(s, step, (s->particleFlags & ParticleSystemReverse) != 0);
            // The order flips after each pass, so the passes alternate; with an odd pass count the
            // next update starts the other way.
            s->particleFlags ^= ParticleSystemReverse;
        }
    }
}

// Overwrites the integrate and constraint-pass entries of the shared hook table.
void qSimParticlesInstallHooks()
{
    SimWorldHooks.simSystemIntegrate = SpIntegrateHook;
    SimWorldHooks.simSystemConstraintPass = SpLinkPassHook;
}
