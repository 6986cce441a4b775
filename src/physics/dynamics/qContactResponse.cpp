// Contact callbacks over the raw contacts, the impulse passes and their helpers.
#include "physics/dynamics/qContactResponse.h"

#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationContacts.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int kCrCompareLimit = 16; // contacts of a run compared with the previous ring
// A run is removed at the end of qContactPairCallbacks when either body's interactionMask holds
// one of these bits. This happens after the acceptance callback and the filters have already run
// on it.
constexpr uint32_t kCrSystemBits = 0x20000000u | 0x40000000u;

bool CrDynamic(const SimulationBody* b)
{
    return b && (b->flags & BodyDynamic);
}

// A null body, or one without geometry, adds 0 to a pair's inverse-mass sum, the same as an
// immovable body.
float CrInverseMass(const SimulationBody* b)
{
    return b && b->geometry ? b->geometry->inverseMass : 0.0f;
}

bool CrAsleep(const SimulationBody* b)
{
    return b && (b->state & BodyAsleep);
}

// Each body needs at least one of the bits, not necessarily the same one, and a null body on
// either side fails the test.
bool CrBothHave(const SimulationBody* a, const SimulationBody* b, uint32_t bits)
{
    return a && b && (a->interactionMask & bits) && (b->interactionMask & bits);
}

// The material part a mesh contact touched (0 elsewhere).
int CrPartOf(const ContactRecord*)
{
    return 0;
}
} // namespace

void qContactResponseSides(const SimulationBody* a, const SimulationBody* b, bool* toA, bool* toB)
{
    if (!a || !b)
    {
        *toA = *toB = true;
        return;
    }
    // A side is switched off only when the filter matches one way. hitA without hitB gives toA
    // false and toB true; neither match or both matches leave both sides responding.
    const bool hitA = (a->collideGroup & b->collideMask) != 0;
    const bool hitB = (a->collideMask & b->collideGroup) != 0;
    *toA = !hitA || (hitA && hitB);
    *toB = !hitB || (hitA && hitB);
}

void qContactInstallDefaultCallbacks(SimulationWorld* w)
{
    w->contactCallbacks.impulse = qContactApplyImpulse;
    w->contactCallbacks.rawResponse = qContactRawResponse;
    w->contactCallbacks.recordResponse = qContactRecordResponse;
}

void qContactPairCallbacks(SimulationWorld* w)
{
    // Returns before qContactStageBegin, so a world without slots gets no begin/end pair at all.
    if (!w->contactSlots)
        return;
    qContactStageBegin(w);
    int i = 0;
    // A run is a stretch of adjacent slots with the same bodyA and bodyB. Slots of one pair that
    // are not adjacent form separate runs and get their callbacks separately.
    while (i < w->contactSlotCount)
    {
        WorldContact* first = &w->contactSlots[i];
        SimulationBody* a = first->bodyA;
        SimulationBody* b = first->bodyB;
        int n = 1;
        while (i + n < w->contactSlotCount && w->contactSlots[i + n].bodyA == a &&
               w->contactSlots[i + n].bodyB == b)
            ++n;
        bool kept = true;
        // A pairAccept result of 0 refuses the whole run without calling either body's filter.
        if (w->contactCallbacks.pairAccept && w->contactCallbacks.pairAccept(w, a, b) == 0)
            kept = false;
        else
        {
            // Only the run's first record is tested for heavy support, but a nonzero result flags
            // every slot of the run.
            SimulationContact probe{};
            probe.record = first->record;
            if (qContactHeavySupportTest(&probe, a, b) != 0)
                for (int k = 0; k < n; ++k)
                    first[k].flags |= WorldContactHeavySupport;
            SimBodyContactFn fa = a ? a->contactFilter : nullptr;
            SimBodyContactFn fb = b ? b->contactFilter : nullptr;
            bool cbA = fa != nullptr, cbB = fb != nullptr;
            const bool flagA = a && (a->flags & BodyContactFilter),
                       flagB = b && (b->flags & BodyContactFilter);
            SimulationContact* previous = first->previous;
            // With an active previous constraint, the run's first kCrCompareLimit points are
            // checked against its ring. If bit 0 of the result reports a change, only bodies
            // carrying BodyContactFilter keep their filter call; otherwise any body with a filter
            // is called.
            if (previous && (previous->flags & ContactActive) && ((cbA && flagA) || (cbB && flagB)))
            {
                ContactRecord points[kCrCompareLimit];
                const int m = n < kCrCompareLimit ? n : kCrCompareLimit;
                for (int k = 0; k < m; ++k)
                    points[k] = first[k].record;
                if (qContactPointsChanged(previous, previous->chainCount, points, m, nullptr) & 1)
                {
                    cbA = cbA && flagA;
                    cbB = cbB && flagB;
                }
            }
            // A's filter sees (a, b) with side 0, and B's sees (b, a) with side 1. B's is skipped
            // when A's already refused, or when both bodies share one function, so that function
            // runs once per run. A return of 0 refuses the run.
            if (cbA && fa(w, a, b, first, n, 0) == 0)
                kept = false;
            else if (cbB && fb != fa && fb(w, b, a, first, n, 1) == 0)
                kept = false;
        }
        const uint32_t bits = (a ? a->interactionMask : 0u) | (b ? b->interactionMask : 0u);
        // The tail is moved down over the run and i is not advanced, so the next iteration starts
        // on the run that now sits at i.
        if (!kept || (bits & kCrSystemBits))
        {
            const int after = w->contactSlotCount - (i + n);
            if (after > 0)
                std::memmove(static_cast<void*>(first), first + n, sizeof(WorldContact) * size_t(after));
            w->contactSlotCount -= n;
            continue;
        }
        i += n;
    }
    qContactStageEnd(w);
}

void qContactPrePass(SimulationWorld* w, float dt)
{
    if (w->contactCount == 0 || !w->contacts)
        return;
    // Handled is cleared over every slot up to contactLast first, so marks left by an earlier pass
    // do not skip records here.
    for (int i = 0; i <= w->contactLast && i < w->contactCapacity; ++i)
        w->contacts[i].flags &= ~ContactHandled;
    for (int i = 0; i <= w->contactLast && i < w->contactCapacity; ++i)
    {
        SimulationContact* r = &w->contacts[i];
        if (!(r->flags & ContactActive) || (r->flags & ContactHandled) || (r->record.status & 0x4u) ||
            !CrBothHave(r->bodyA, r->bodyB, 0x40u))
            continue;
        qContactRespond(w, r, dt);
    }
}

void qContactRespond(SimulationWorld* w, SimulationContact* r, float dt)
{
    SimulationBody* a = r->bodyA;
    SimulationBody* b = r->bodyB;
    const SimContactImpulseFn impulse = w->contactCallbacks.impulse;
    // The relative velocity is stored in the record before the impulse callback runs, so the
    // callback can read it from r.
    qContactRelativeVelocity(r->relativeVelocity, w, a, b, r->record);
    bool toA, toB;
    {
        const uint32_t gA = a ? a->collideGroup : 0u, mA = a ? a->collideMask : 0u;
        const uint32_t gB = b ? b->collideGroup : 0u, mB = b ? b->collideMask : 0u;
        // These tests use the masks the other way round from qContactResponseSides: toB holds when
        // A's mask misses B's group. A null body contributes 0, so it leaves both sides true.
        toB = (mA & gB) == 0;
        toA = (gA & mB) == 0;
    }
    float inverse = 0.0f;
    bool aloneA = false;
    if (toB)
        inverse = CrInverseMass(b) + (toA ? CrInverseMass(a) : 0.0f);
    else if (toA)
        aloneA = true;
    else
    {
        const Vec4& n = r->record.normal;
        const float va = a ? qSimDot3(a->linearVelocity, n) : 0.0f;
        const float vb = b ? qSimDot3(b->linearVelocity, n) : 0.0f;
        // Neither side is free: the pair goes one way by normal velocities. With va 2 and vb -3,
        // -3 < -2 and A answers alone. With va 1 and vb 0.5, B answers alone if it is dynamic.
        if (!CrDynamic(b) || vb < -va)
            aloneA = true;
        else
        {
            toB = true;
            inverse = CrInverseMass(b);
        }
    }
    if (aloneA)
    {
        // The callback's arguments are ordered (toB, toA), so A alone is (false, true) with A's
        // inverse mass only.
        if (impulse)
            impulse(w, r, false, true, CrInverseMass(a), dt);
        r->flags |= ContactHandled;
        return;
    }
    // For a shallow contact, a sleeping body is taken off its side; inverse is not recomputed.
    if (toA && toB && r->record.depth < ContactShallowDepth)
    {
        if (CrAsleep(a))
            toA = false;
        if (CrAsleep(b))
            toB = false;
    }
    if (impulse)
        impulse(w, r, toB, toA, inverse, dt);
    r->flags |= ContactHandled;
}

void qContactPostPass(SimulationWorld* w)
{
    if (!w->contacts)
        return;
    for (int i = 0; i <= w->contactLast && i < w->contactCapacity; ++i)
        w->contacts[i].flags &= ~ContactHandled;
    const SimRecordResponseFn respond = w->contactCallbacks.recordResponse;
    for (int i = 0; i <= w->contactLast && i < w->contactCapacity; ++i)
    {
        SimulationContact* r = &w->contacts[i];
        if (!(r->flags & ContactActive) || (r->flags & ContactHandled) || (r->record.status & 0x4u) ||
            !CrBothHave(r->bodyA, r->bodyB, 0x80u))
            continue;
        // A record with chainCount 0 counts as a chain of one. The walk also stops early at a null
        // chainNext.
        const int k = r->chainCount > 0 ? r->chainCount : 1;
        SimulationContact* c = r;
        for (int j = 0; j < k && c; ++j, c = c->chainNext)
        {
            // Marking each chain member Handled makes the outer loop skip those members when it
            // reaches them later in the array.
            c->flags |= ContactHandled;
            qContactRelativeVelocity(c->relativeVelocity, w, c->bodyA, c->bodyB, c->record);
            Vec4 d;
            qContactImpulseDirection(c, d);
            // Only approaching pairs respond, those whose relative velocity points against the
            // impulse direction. The scale is split over the chain, so each of 4 records gets
            // 0.25.
            if (qSimDot3(c->relativeVelocity, d) < 0.0f && respond)
                respond(w, c, 1.0f / float(k));
        }
    }
}

void qContactRawResponse(SimulationWorld* w, WorldContact* slot, float scale)
{
    Vec4 v;
    qContactRelativeVelocity(v, w, slot->bodyA, slot->bodyB, slot->record);
    slot->flags |= WorldContactResponded;
    qContactRestitutionFriction(w, slot->bodyA, slot->bodyB, &slot->record, v, scale);
}

void qContactRecordResponse(SimulationWorld* w, SimulationContact* r, float scale)
{
    qContactRestitutionFriction(w, r->bodyA, r->bodyB, &r->record, r->relativeVelocity, scale);
}

void qContactRestitutionFriction(SimulationWorld* w, SimulationBody* a, SimulationBody* b,
                                 const ContactRecord* c, const Vec4& v, float s)
{
    bool toA, toB;
    qContactResponseSides(a, b, &toA, &toB);
    float mu = 0.0f, e = 0.0f;
    qContactMaterials(w, CrPartOf(c), a, b, &mu, &e);
    const Vec4& n = c->normal;
    const Vec4 vn = qSimScale3(n, qSimDot3(n, v));
    SimulationBody* ra = toA ? a : nullptr;
    SimulationBody* rb = toB ? b : nullptr;
    // The normal impulse scale (1 + e) * s removes the normal velocity and adds e of it back. For
    // example, e 0.5 with s 0.25 gives 0.375. A limit of -1 leaves it unclamped.
    qContactVelocityImpulse(w, ra, rb, c->point, (1.0f + e) * s, &vn, -1.0f);
    // Step flag 0x80 drops the tangential part, leaving restitution only.
    if (!(w->stepFlags & 0x80u))
    {
        const Vec4 vt = qSimSub3(v, vn);
        qContactVelocityImpulse(w, ra, rb, c->point, s * mu, &vt, -1.0f);
    }
}

void qContactFrictionImpulse(SimulationWorld* w, SimulationContact* r, SimulationBody* a, SimulationBody* b,
                             bool toB, bool toA, const Vec4& d, float f1, float f2)
{
    float mu = 0.0f;
    qContactMaterials(w, CrPartOf(&r->record), a, b, &mu, nullptr);
    if (mu == 0.0f)
        return;
    // The friction impulse is applied at full scale along d and clamped to |mu * f1 * f2|. When mu
    // is 0, no impulse is applied at all.
    qContactVelocityImpulse(w, toA ? a : nullptr, toB ? b : nullptr, r->record.point, 1.0f, &d,
                            std::fabs(mu * f1 * f2));
}

void qContactVelocityImpulse(SimulationWorld* w, SimulationBody* a, SimulationBody* b, const Vec4& point,
                             float s, const Vec4* d, float limit)
{
    // A sleeping body takes no impulse: reckoned into the pair's mass, it would halve the awake one's.
    SimulationBody* da = CrDynamic(a) && !CrAsleep(a) ? a : nullptr;
    SimulationBody* db = CrDynamic(b) && !CrAsleep(b) ? b : nullptr;
    if (!da && !db)
        return;
    Vec4 v;
    // With only B able to move, B's velocity at the point is negated, so v still reads as A
    // relative to B.
    if (d)
        v = *d;
    else if (da)
        qContactRelativeVelocity(v, w, da, db, point, 0);
    else
    {
        qContactRelativeVelocity(v, w, db, nullptr, point, 0);
        v = qSimScale3(v, -1.0f);
    }
    const float length = std::sqrt(qSimDot3(v, v));
    if (length == 0.0f)
        return;
    const Vec4 u = qSimScale3(v, 1.0f / length);
    const float k = qContactEffectiveMass(da, db, point, u);
    if (k * length == 0.0f)
        return;
    // j divides by the value qContactEffectiveMass returns for u. For example, s 1, length 2 and k
    // 0.5 give j 4, and a limit of 3 clamps it to 3.
    float j = s * length / k;
    if (limit >= 0.0f)
        j = j > limit ? limit : (j < -limit ? -limit : j);
    // A takes -j and B takes +j along u, each at its own lever from its position, so the two
    // impulses are equal and opposite.
    if (da)
    {
        const Vec4 lever = qSimSub3(point, da->position);
        qBodyApplyImpulse(da, -j, u, &lever);
    }
    if (db)
    {
        const Vec4 lever = qSimSub3(point, db->position);
        qBodyApplyImpulse(db, j, u, &lever);
    }
}
