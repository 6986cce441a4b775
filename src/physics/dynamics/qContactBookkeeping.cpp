// Partner slots, support contacts and the pair table.
#include "physics/dynamics/qContactBookkeeping.h"

#include "kernel/qmVector.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimVector.h"

#include <cmath>

namespace
{
// A pair entry is written only beside its record, so none stands past the last used record: the scans of the
// pair array stop there rather than at the capacity (a pile holds far fewer records than it may).
int PairScanEnd(const SimulationWorld* w)
{
    const int end = w->contactLast + 1;
    return end < 0 ? 0 : (end > w->contactCapacity ? w->contactCapacity : end);
}

SimulationContact* ContactAt(SimulationWorld* w, int index)
{
    if (!w->contacts || index < 0 || index >= w->contactCapacity)
        return nullptr;
    return &w->contacts[index];
}

Vec4 GravityDirection(const SimulationBody* b)
{
    Vec4 up = {0.0f, -1.0f, 0.0f, 1.0f};
    if (b->flags & BodyOwnGravity)
        qmVectorNormalise(up, b->ownGravity);
    else if (b->world)
        qmVectorNormalise(up, b->world->gravity);
    return up;
}

// How much the contact holds the body up (0 or less: not at all).
float Support(const SimulationBody* b, const Vec4& up, const SimulationContact* c)
{
    const float g = -qSimDot3(up, c->record.normal);
    return c->bodyB == b ? -g : g;
}

void Consider(SimulationBody* b, const Vec4& up, SimulationContact* c)
{
    if (!c || !(c->flags & ContactActive))
        return;
    const float g = Support(b, up, c);
    if (!(g > SimSupportNormalLimit))
        return;
    if (!b->supportContact || std::fabs(qSimDot3(up, b->supportContact->record.normal)) < g)
        b->supportContact = c;
}

void ClearSlotsNaming(SimulationBody* b, const SimulationBody* other)
{
    if (!b)
        return;
    for (BodyPartner& p : b->partners)
        if (p.body == other)
            p = {nullptr, 0};
}

// The pair-table entry order: a moving body first, the lower id first when both move.
bool FirstIs(const SimulationBody* a, const SimulationBody* b)
{
    const bool da = a && (a->flags & BodyDynamic), db = b && (b->flags & BodyDynamic);
    if (da && !db)
        return true;
    if (da && db)
        return a->bodyId < b->bodyId;
    return false;
}
} // namespace

void qBodyUpdatePartners(SimulationWorld* w, SimulationBody* body, SimulationBody* other)
{
    SimulationBody* bodies[2] = {body, other};
    for (SimulationBody* b : bodies)
        if (b)
        {
            for (BodyPartner& p : b->partners)
                p = {nullptr, 0};
            b->state &= ~(BodyHasPair | BodyTouchesDynamic);
        }
    if (!w->pairs)
        return;
    for (int i = 0, end = PairScanEnd(w); i < end; ++i)
    {
        const SimBodyPair& e = w->pairs[i];
        for (SimulationBody* b : bodies)
        {
            if (!b || (e.bodyA != b && e.bodyB != b))
                continue;
            SimulationBody* partner = e.bodyA == b ? e.bodyB : e.bodyA;
            b->state |= BodyHasPair;
            if ((partner && (partner->flags & BodyDynamic)) || e.bodyB == b)
                b->state |= BodyTouchesDynamic;
            bool known = false;
            for (const BodyPartner& p : b->partners)
                known = known || (p.body && p.body == partner);
            if (known || !partner)
                continue;
            for (BodyPartner& p : b->partners)
                if (!p.body)
                {
                    p = {partner, i};
                    break;
                }
        }
    }
}

void qBodySelectSupportContact(SimulationWorld* w, SimulationBody* body, SimulationContact* removed,
                               SimulationContact* candidate)
{
    const Vec4 up = GravityDirection(body);
    if (removed && body->supportContact == removed)
    {
        body->supportContact = nullptr;
        for (const BodyPartner& p : body->partners)
        {
            if (!p.body)
                continue;
            SimulationContact* first = ContactAt(w, p.contactIndex);
            int guard = 0;
            for (SimulationContact* c = first; c && guard < w->contactCapacity; c = c->chainNext, ++guard)
            {
                if (c != removed)
                    Consider(body, up, c);
                if (c->chainNext == first)
                    break;
            }
        }
    }
    if (candidate && candidate != removed)
        Consider(body, up, candidate);
}

void qSimulationRemovePairContacts(SimulationWorld* w, SimulationContact* c, int refresh)
{
    SimulationBody* a = c->bodyA;
    SimulationBody* b = c->bodyB;
    ClearSlotsNaming(a, b);
    ClearSlotsNaming(b, a);
    int guard = 0;
    for (SimulationContact* x = c; x && guard <= w->contactCapacity; ++guard)
    {
        SimulationContact* next = x->chainNext;
        if (x->flags & ContactActive)
        {
            x->flags = 0;
            w->contactCount -= 1;
            if (w->pairs && x->pairIndex >= 0 && x->pairIndex < w->contactCapacity)
                w->pairs[x->pairIndex] = {nullptr, nullptr};
            if (a && a->supportContact == x)
                qBodySelectSupportContact(w, a, x, nullptr);
            if (b && b->supportContact == x)
                qBodySelectSupportContact(w, b, x, nullptr);
        }
        if (next == c)
            break;
        x = next;
    }
    if (refresh)
        qBodyUpdatePartners(w, a, b);
}

SimulationContact* qSimulationFindPairContact(SimulationWorld* w, SimulationBody* a, SimulationBody* b)
{
    bool freeA = false, freeB = false;
    for (const BodyPartner& p : a->partners)
    {
        if (p.body == b && b)
            return ContactAt(w, p.contactIndex);
        freeA = freeA || !p.body;
    }
    if (b)
        for (const BodyPartner& p : b->partners)
        {
            if (p.body == a)
                return ContactAt(w, p.contactIndex);
            freeB = freeB || !p.body;
        }
    if (freeA || freeB || !w->pairs)
        return nullptr;
    SimulationBody* first = FirstIs(a, b) ? a : b;
    SimulationBody* second = first == a ? b : a;
    for (int i = 0, end = PairScanEnd(w); i < end; ++i)
        if (w->pairs[i].bodyA == first && w->pairs[i].bodyB == second)
            return ContactAt(w, i);
    return nullptr;
}

SimulationContact* qSimulationFindSystemContact(SimulationWorld* w, SimulationBody* body,
                                                const SimulationSystem* system)
{
    for (const BodyPartner& p : body->partners)
        if (p.body && p.body->system == system)
            return ContactAt(w, p.contactIndex);
    if (!w->pairs)
        return nullptr;
    for (int i = 0, end = PairScanEnd(w); i < end; ++i)
    {
        const SimBodyPair& e = w->pairs[i];
        const SimulationBody* other = e.bodyA == body ? e.bodyB : (e.bodyB == body ? e.bodyA : nullptr);
        if (other && other->system == system)
            return ContactAt(w, i);
    }
    return nullptr;
}
