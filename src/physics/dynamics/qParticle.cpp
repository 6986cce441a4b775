// Particle slots, chains, the deformation limit of linked pairs and the particle trace.
#include "physics/dynamics/qParticle.h"

#include "kernel/services/qkLog.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"

#include <cmath>
#include <cstdio>

namespace
{
// Manages the particles of a system. qParticleAdd claims a free slot, marked by lifetime 0, and
// resets it. qParticleChainJoin links whole chains through chainNext and chainPrev.
// qParticleApplyDeformationLimit moves a linked pair back inside the allowed stretch and turns
// that move into velocity. qParticleTrace writes one log line, and PtTraceIfChosen routes the
// limit pass's before and after lines to it when the system has tracing on.
constexpr Vec4 kPtRestVector = {0.0f, 0.0f, 0.0f, 1.0f};

float PtLength3(float x, float y, float z)
{
    return std::sqrt(x * x + y * y + z * z);
}

void PtTraceIfChosen(const SimulationSystem* system, const SimParticle* q, const SimParticle* p,
                     const char* label)
{
    // Tracing needs both the system's trace flag and a chosen particle, and only fires when that
    // particle is one of this pair.
    if ((system->particleFlags & ParticleSystemTrace) && system->tracedParticle &&
        (system->tracedParticle == q || system->tracedParticle == p))
        qParticleTrace(system->tracedParticle, label);
}
} // namespace

SimParticle* qParticleAdd(SimulationSystem* system, float lifetime)
{
    if (!system || !system->particles || !system->lifetimes)
        return nullptr;
    // This is a linear scan over every slot, so adding a particle costs up to particleCapacity
    // checks when the array is nearly full.
    for (int32_t i = 0; i < system->particleCapacity; ++i)
    {
        if (system->lifetimes[i] != 0.0f)
            continue;
        SimParticle* particle = &system->particles[i];
        // A new particle starts at the system's first body, or at the origin with w 1 when there
        // is none.
        const Vec4 at = system->firstBody ? system->firstBody->position : kPtRestVector;
        particle->force = particle->acceleration = kPtRestVector;
        particle->velocity = particle->stepDisplacement = kPtRestVector;
        particle->prevPosition = particle->position = at;
        particle->particleFlags = ParticleAtRest;
        particle->collisionCount = 0;
        particle->attachCount = 0;
        particle->radius = 0.0f;
        particle->chainNext = particle->chainPrev = nullptr;
        particle->chainWords[0] = particle->chainWords[1] = 0;
        system->lifetimes[i] = lifetime;
        ++system->liveParticles;
        return particle;
    }
    return nullptr;
}

void qParticleChainJoin(SimParticle* first, SimParticle* second)
{
    if (!first || !second)
        return;
    // The tail of second's chain and the head of first's chain are found by walking. The two heads
    // are compared so that linking a chain to itself, which would form a loop, is refused.
    SimParticle* end = second;
    while (end->chainNext)
        end = end->chainNext;
    SimParticle* start = second;
    while (start->chainPrev)
        start = start->chainPrev;
    SimParticle* head = first;
    while (head->chainPrev)
        head = head->chainPrev;
    if (start == head)
        return; // one chain already
    end->chainNext = head;
    head->chainPrev = end;
}

void qParticleApplyDeformationLimit(SimulationSystem* system, float inverseStep, const SimParticleLink* pair)
{
    SimParticle* q = pair->particleA;
    SimParticle* p = pair->particleB;
    PtTraceIfChosen(system, q, p, "Pre deformation limits");
    const float a = PtLength3(p->prevPosition.x - q->prevPosition.x, p->prevPosition.y - q->prevPosition.y,
                              p->prevPosition.z - q->prevPosition.z);
    const float dx = p->position.x - q->position.x;
    const float dy = p->position.y - q->position.y;
    const float dz = p->position.z - q->position.z;
    const float b = PtLength3(dx, dy, dz);
    // A zero length before or after would divide by zero, both in the ratio and in the normal.
    if (a == 0.0f || b == 0.0f)
        return;
    const float c = system->deformationLimit;
    if (std::fabs((b - a) / a) <= c)
        return;
    const float nx = dx / b, ny = dy / b, nz = dz / b;
    // With previous length a = 1, new length b = 1.3 and limit c = 0.1, the target is 1.1 and k =
    // -0.2. With even shares, q moves 0.1 toward p and p moves 0.1 toward q, which leaves the
    // length at 1.1.
    const float target = b > a ? a * (1.0f + c) : a * (1.0f - c);
    const float k = target - b;
    float shareQ = 0.5f, shareP = 0.5f;
    // A kinematic particle does not move, and the other takes the whole correction. The q test
    // comes first, so when both are kinematic p still moves.
    if (q->particleFlags & ParticleKinematic)
        shareQ = 0.0f, shareP = 1.0f;
    else if (p->particleFlags & ParticleKinematic)
        shareQ = 1.0f, shareP = 0.0f;
    const float mq = -k * shareQ;
    const float mp = k * shareP;
    q->position.x += mq * nx;
    q->position.y += mq * ny;
    q->position.z += mq * nz;
    p->position.x += mp * nx;
    p->position.y += mp * ny;
    p->position.z += mp * nz;
    // Multiplying the position correction by inverseStep turns it into a velocity change over the
    // step.
    q->velocity.x += inverseStep * (mq * nx);
    q->velocity.y += inverseStep * (mq * ny);
    q->velocity.z += inverseStep * (mq * nz);
    p->velocity.x += inverseStep * (mp * nx);
    p->velocity.y += inverseStep * (mp * ny);
    p->velocity.z += inverseStep * (mp * nz);
    PtTraceIfChosen(system, q, p, "Post deformation limits");
}

int qParticleTrace(const SimParticle* particle, const char* label)
{
    if (!particle)
        return 0;
    // One line, built first so that lines of other threads cannot fall between its pieces.
    char line[192];
    int n = 0;
    if (label)
        n = std::snprintf(line, sizeof line, "%24s: ", label);
    // If the label fails or is cut off, writing restarts at the buffer's start, so the position
    // and velocity part is always written.
    if (n < 0 || n >= int(sizeof line))
        n = 0;
    std::snprintf(line + n, sizeof line - size_t(n),
                  "p[%+8.3f, %+8.3f, %+8.3f], v[%+8.3f, %+8.3f, %+8.3f], \n", double(particle->position.x),
                  double(particle->position.y), double(particle->position.z), double(particle->velocity.x),
                  double(particle->velocity.y), double(particle->velocity.z));
    qkLogPrint(QK_LOG_PLAIN, QK_LOGLINE_NO_PREFIX, QK_LOG_CHANNEL_ENGINE, "%s", line);
    return 1;
}
