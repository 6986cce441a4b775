// Impact ordering, grouping and weights; the response itself is the world's callback.
#include "physics/dynamics/qImpacts.h"

#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/ImpactRecord.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qContactResponse.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationIntegrate.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <vector>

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

// Passes over a group after its weighted response: each share answers its point alone, so a face landing
// on several points keeps most of its approach and sinks through what it landed on. Any point still
// approaching is stopped along its normal; the pair's restitution was given by the response itself.
constexpr int kImpactSettlePasses = 8;

// The least depth a touching contact keeps once its pair was moved apart: still a (shallow) touch.
constexpr float kImpactLeftDepth = 1e-6f;

// An approach slower than this (m/s) is stopped but asks for no further pass: it moves a body less than
// a micrometre over a step.
constexpr float kImpactSettledSpeed = 1e-4f;

// One pass over the group's points; returns whether any point was still approaching.
bool SettlePass(SimulationWorld* w, ImpactRecord* list, int i, int end)
{
    SimulationBody* a = list[i].bodyA;
    SimulationBody* b = list[i].bodyB;
    bool toA, toB;
    qContactResponseSides(a, b, &toA, &toB);
    bool moved = false;
    for (int j = i; j < end; ++j)
    {
        const ContactRecord& c = list[j].record;
        if (c.status & ImpactNoResponse)
            continue;
        Vec4 v;
        qContactRelativeVelocity(v, w, a, b, c);
        const float approach = qSimDot3(v, c.normal);
        if (approach >= 0.0f)
            continue;
        const Vec4 along = qSimScale3(c.normal, approach);
        qContactVelocityImpulse(w, toA ? a : nullptr, toB ? b : nullptr, c.point, 1.0f, &along, -1.0f);
        moved = moved || approach < -kImpactSettledSpeed;
    }
    return moved;
}

void SettleGroup(SimulationWorld* w, ImpactRecord* list, int i, int end)
{
    for (int pass = 0; pass < kImpactSettlePasses && SettlePass(w, list, i, end); ++pass)
    {
    }
}

// Whether the impact passes answer a pair at all.
bool ImpactPairAnswered(const SimulationWorld* w, const SimulationBody* a, const SimulationBody* b)
{
    const uint32_t maskA = a ? a->interactionMask : 0u;
    const uint32_t maskB = b ? b->interactionMask : 0u;
    return ((maskA & maskB & w->solverPassMask) & SolverPassImpacts) ||
           (a && (a->flags & BodyAlwaysRespond)) || (b && (b->flags & BodyAlwaysRespond));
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
    if (!ImpactPairAnswered(w, list[i].bodyA, list[i].bodyB) || n == k)
        return false;
    bool any = false;
    const float weight = 1.0f / float(n - k);
    for (int j = i; j < end; ++j)
        if (NormalSpeed(list[j]) < 0.0f && !(list[j].record.status & ImpactNoResponse))
        {
            Respond(w, &list[j], weight);
            any = true;
        }
    if (any && n - k > 1)
        SettleGroup(w, list, i, end);
    return any;
}

// A sleeping body stands still: it takes no impulse and its pose is not committed, so it gives no share of
// a separation (the awake side of the pair is moved by the whole overlap).
float ImpactInverseMass(const SimulationBody* b)
{
    return b && (b->flags & BodyDynamic) && !(b->state & BodyAsleep) && b->geometry ? b->geometry->inverseMass
                                                                                    : 0.0f;
}

// A group answered at the end of its step: where its pair stood before any was moved apart, and its
// deepest overlap.
struct ImpactGroup
{
    int first, end;
    Vec4 startA, startB;
    float depth;
    bool responded; // only a pair that responded is moved out of its overlap
};

// The groups of one pass; grown to the largest count seen on this thread, then reused.
thread_local std::vector<ImpactGroup> tImpactGroups;
// Which groups of the pass (by their first record) responded.
thread_local std::vector<uint8_t> tImpactAnswered;

void KeepGroup(const ImpactRecord* list, int i, int last, bool responded)
{
    int end = i + 1;
    while (end <= last && SamePair(list[end], list[i]))
        ++end;
    ImpactGroup g{i, end, kSimZeroVector, kSimZeroVector, 0.0f, responded};
    for (int j = i; j < end; ++j)
        if (!(list[j].record.status & ImpactNoResponse))
            g.depth = std::max(g.depth, list[j].record.depth);
    if (list[i].bodyA)
        g.startA = list[i].bodyA->predictedPosition;
    if (list[i].bodyB)
        g.startB = list[i].bodyB->predictedPosition;
    tImpactGroups.push_back(g);
}

// The overlap a group has left after the moves made so far, along its normal.
float GroupOverlap(const ImpactRecord* list, const ImpactGroup& g)
{
    const SimulationBody* a = list[g.first].bodyA;
    const SimulationBody* b = list[g.first].bodyB;
    Vec4 moved = kSimZeroVector;
    if (ImpactInverseMass(a) > 0.0f)
        moved = qSimSub3(a->predictedPosition, g.startA);
    if (ImpactInverseMass(b) > 0.0f)
        moved = qSimSub3(moved, qSimSub3(b->predictedPosition, g.startB));
    return g.depth - qSimDot3(moved, list[g.first].record.normal);
}

// Moves a group's pair apart along its normal by an overlap, each side by its share of the inverse mass.
void SeparateGroup(const ImpactRecord* list, const ImpactGroup& g, float overlap)
{
    SimulationBody* a = list[g.first].bodyA;
    SimulationBody* b = list[g.first].bodyB;
    const float ia = ImpactInverseMass(a), ib = ImpactInverseMass(b);
    if (overlap <= 0.0f || ia + ib <= 0.0f)
        return;
    const Vec4& n = list[g.first].record.normal;
    if (ia > 0.0f)
        qSimAddScaled3(a->predictedPosition, n, overlap * ia / (ia + ib));
    if (ib > 0.0f)
        qSimAddScaled3(b->predictedPosition, n, -overlap * ib / (ia + ib));
}

// The kept groups share bodies (a stack): their approach and overlap are relaxed over all of them together,
// a few passes, so that a body stopped or moved for one pair does not leave the next one approaching.
void RelaxGroups(SimulationWorld* w, ImpactRecord* list)
{
    for (int pass = 0; pass < kImpactSettlePasses; ++pass)
    {
        bool moved = false;
        for (const ImpactGroup& g : tImpactGroups)
            moved = SettlePass(w, list, g.first, g.end) || moved;
        if (!moved)
            break;
    }
    for (int pass = 0; pass < kImpactSettlePasses; ++pass)
    {
        bool moved = false;
        for (const ImpactGroup& g : tImpactGroups)
        {
            const float overlap = g.responded ? GroupOverlap(list, g) : 0.0f;
            if (overlap > 1e-6f)
            {
                SeparateGroup(list, g, overlap);
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    // The contacts keep the overlap their pair has left: the records built from them would otherwise push
    // the pair apart again by the overlap just taken away, and a pair of restitution 0 would part.
    for (const ImpactGroup& g : tImpactGroups)
    {
        const float taken = g.responded ? g.depth - GroupOverlap(list, g) : 0.0f;
        if (taken <= 0.0f)
            continue;
        for (int j = g.first; j < g.end; ++j)
        {
            ContactRecord& c = list[j].record;
            if (c.depth > 0.0f)
                c.depth = std::max(c.depth - taken, kImpactLeftDepth);
        }
    }
    tImpactGroups.clear();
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

void qImpactsReleaseScratch()
{
    std::vector<ImpactGroup>().swap(tImpactGroups);
    std::vector<uint8_t>().swap(tImpactAnswered);
}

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
    const bool advanced = t < 1.0f && !atOnce && !all;
    bool responded = false;
    for (int i = first; i <= last; ++i)
    {
        ImpactRecord& r = list[i];
        if (r.handled & 0x1)
            continue;
        if (qImpactIsResting(&r))
            continue;
        if (!atOnce && r.record.time != (all ? 1.0f : t))
            continue;
        // Answered at the end of the step, the pair already overlaps where its old velocity took it: it is
        // moved apart by the overlap, else a body held by its contacts sinks by its step of gravity every
        // step.
        if (AnswerGroup(w, i, all ? count - 1 : last))
        {
            if (tImpactAnswered.size() < size_t(count))
                tImpactAnswered.resize(size_t(count));
            if (!responded)
                std::fill(tImpactAnswered.begin(), tImpactAnswered.begin() + count, uint8_t(0));
            tImpactAnswered[size_t(i)] = 1;
            responded = true;
        }
    }
    // Every answered pair of the step is relaxed with the ones that responded, those that only touch
    // included: a stack falling onto its floor whole has no box approaching the one below until that one
    // is stopped, and each box above would keep falling.
    if (responded && !advanced)
    {
        for (int i = 0; i < count;)
        {
            int end = i + 1;
            while (end < count && SamePair(list[end], list[i]))
                ++end;
            if (ImpactPairAnswered(w, list[i].bodyA, list[i].bodyB))
                KeepGroup(list, i, end - 1, tImpactAnswered[size_t(i)] != 0);
            i = end;
        }
        RelaxGroups(w, list);
    }
    return advanced ? t * dt : dt;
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
