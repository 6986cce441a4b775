// Impact ordering, grouping and weights; the response itself is the world's callback.
#include "physics/dynamics/qImpacts.h"

#include "kernel/services/qkLog.h"
#include "physics/dynamics/ImpactRecord.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimulationIntegrate.h"

#include <atomic>
#include <cfloat>
#include <cmath>

namespace
{
float NormalSpeed(const ImpactRecord& r)
{
    const Vec4& n = r.record.normal;
    return n.x * r.relativeVelocity[0] + n.y * r.relativeVelocity[1] + n.z * r.relativeVelocity[2];
}

void Respond(SimulationWorld* w, ImpactRecord* impact, float weight)
{
    if (w->contactResponse)
    {
        w->contactResponse(w, impact, weight);
        return;
    }
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        qkLog("qSimulationAdvanceToImpact: the world has no contact response; impacts are not answered\n");
}

bool SamePair(const ImpactRecord& a, const ImpactRecord& b)
{
    return a.bodyA == b.bodyA && a.bodyB == b.bodyB;
}

// Marks the group starting at index i (not beyond last) handled and answers it; returns whether a
// response was made.
bool AnswerGroup(SimulationWorld* w, int i, int last)
{
    ImpactRecord* list = w->impacts;
    int end = i + 1;
    while (end <= last && SamePair(list[end], list[i]))
        ++end;
    int n = 0, k = 0;
    for (int j = i; j < end; ++j)
    {
        list[j].handled |= 0x1;
        ++n;
        if (list[j].record.status & ImpactNoResponse)
            ++k;
    }
    const SimulationBody* a = list[i].bodyA;
    const SimulationBody* b = list[i].bodyB;
    const uint32_t maskA = a ? a->interactionMask : 0u;
    const uint32_t maskB = b ? b->interactionMask : 0u;
    const bool answered = ((maskA & maskB & w->solverPassMask) & SolverPassImpacts) ||
                          (a && (a->flags & BodyAlwaysRespond)) || (b && (b->flags & BodyAlwaysRespond));
    if (!answered || n == k)
        return false;
    bool any = false;
    const float weight = 1.0f / float(n - k);
    for (int j = i; j < end; ++j)
        if (NormalSpeed(list[j]) < 0.0f && !(list[j].record.status & ImpactNoResponse))
        {
            Respond(w, &list[j], weight);
            any = true;
        }
    return any;
}

void Integrate(SimulationWorld* w, SimulationBody* b, float dt)
{
    if (!b)
        return;
    if (w->integrator)
        w->integrator(w, b, dt);
    else
        qSimulationIntegrateBody(w, b, dt);
}
} // namespace

int qImpactIsResting(const ImpactRecord* r)
{
    const float t = r->record.time;
    if (t == 0.0f)
        return 1;
    if (t > SimToiMaxRestTime)
        return 0;
    return std::fabs(t * NormalSpeed(*r)) < SimToiRestTolerance ? 1 : 0;
}

float qSimulationAdvanceToImpact(SimulationWorld* w, float dt)
{
    const int count = w->impactCount;
    if (count <= 0 || !w->impacts)
        return dt;
    ImpactRecord* list = w->impacts;
    const bool all = (w->stepFlags & 0x8u) != 0;
    const bool atOnce = (w->stepFlags & 0x1u) != 0;
    float t = 1.0f;
    int first = 0, last = count - 1;
    if (!all)
    {
        t = FLT_MAX;
        first = -1;
        for (int i = 0; i < count; ++i)
        {
            if (qImpactIsResting(&list[i]))
                continue;
            const float ti = list[i].record.time;
            if (ti < t)
            {
                t = ti;
                first = last = i;
            }
            else if (ti == t)
                last = i;
        }
        if (first < 0)
            return dt;
        if (t < 1.0f && !atOnce)
        {
            for (SimulationBody* b = w->activeHead.activeNext; b && b != &w->activeHead; b = b->activeNext)
                if (!qSimulationIsListHead(w, b))
                    Integrate(w, b, t * dt);
        }
        else
        {
            first = 0;
            last = count - 1;
        }
    }
    for (int i = first; i <= last; ++i)
    {
        ImpactRecord& r = list[i];
        if (r.handled & 0x1)
            continue;
        if (qImpactIsResting(&r))
            continue;
        if (!atOnce && r.record.time != (all ? 1.0f : t))
            continue;
        AnswerGroup(w, i, all ? count - 1 : last);
    }
    return (t < 1.0f && !atOnce && !all) ? t * dt : dt;
}

void qSimulationRespondResting(SimulationWorld* w, float dt)
{
    for (int i = 0; i < w->impactCount; ++i)
    {
        ImpactRecord& r = w->impacts[i];
        if ((r.handled & 0x1) || !qImpactIsResting(&r))
            continue;
        if (AnswerGroup(w, i, w->impactCount - 1))
        {
            Integrate(w, r.bodyA, dt);
            Integrate(w, r.bodyB, dt);
        }
    }
}

void qSimulationRespondAll(SimulationWorld* w)
{
    for (int i = 0; i < w->impactCount; ++i)
        if (!(w->impacts[i].handled & 0x1))
            AnswerGroup(w, i, w->impactCount - 1);
}
