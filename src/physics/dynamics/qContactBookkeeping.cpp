// Partner slots, support contacts and the pair table.
#include "physics/dynamics/qContactBookkeeping.h"

#include "kernel/qmVector.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimVector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

namespace
{
int Side(const SimulationWorld* w, int index, const SimulationBody* b)
{
    return w->pairs[index].bodyA == b ? 0 : 1;
}

// A list neighbour is followed only when it is in range and names the body (a stale head is dropped).
bool Names(const SimulationWorld* w, int index, const SimulationBody* b)
{
    return index >= 0 && index < w->contactCapacity && (w->pairs[index].bodyA == b || w->pairs[index].bodyB == b);
}

void Link(SimulationWorld* w, int index, SimulationBody* b, int side)
{
    b->listedWorld = nullptr; // a new entry may come before a slot's
    SimPairLinks& l = w->pairLinks[index];
    const int head = Names(w, b->pairHead - 1, b) && b->pairHead - 1 != index ? b->pairHead - 1 : -1;
    l.prev[side] = -1;
    l.next[side] = head;
    if (head >= 0)
        w->pairLinks[head].prev[Side(w, head, b)] = index;
    b->pairHead = index + 1;
}

void Unlink(SimulationWorld* w, int index, SimulationBody* b, int side)
{
    // Only the loss of a slot's own entry can change which partners come first.
    for (const BodyPartner& p : b->listedPartners)
        if (p.body && p.contactIndex == index)
            b->listedWorld = nullptr;
    const SimPairLinks& l = w->pairLinks[index];
    const int prev = l.prev[side], next = l.next[side];
    if (Names(w, prev, b))
        w->pairLinks[prev].next[Side(w, prev, b)] = next;
    else if (b->pairHead == index + 1)
        b->pairHead = next + 1;
    if (Names(w, next, b))
        w->pairLinks[next].prev[Side(w, next, b)] = prev;
}

// One table entry's share of the rebuild of b's slots and bits.
void TakeEntry(SimulationBody* b, const SimBodyPair& e, int i)
{
    SimulationBody* partner = e.bodyA == b ? e.bodyB : e.bodyA;
    b->state |= BodyHasPair;
    if ((partner && (partner->flags & BodyDynamic)) || e.bodyB == b)
        b->state |= BodyTouchesDynamic;
    bool known = false;
    for (const BodyPartner& p : b->partners)
        known = known || (p.body && p.body == partner);
    if (known || !partner)
        return;
    for (BodyPartner& p : b->partners)
        if (!p.body)
        {
            p = {partner, i};
            break;
        }
}

// Rebuilds b's slots and bits from its own entry list, in one pass: the slots take the four partners whose first
// entry in the table comes first, in that order, each naming that entry. False when the list cannot be trusted
// (a body carried over from another table); the table is then scanned whole.
bool FromList(const SimulationWorld* w, SimulationBody* b)
{
    if (!w->pairLinks)
        return false;
    BodyPartner best[4] = {};
    int bestCount = 0, steps = 0;
    uint32_t bits = 0;
    for (int i = b->pairHead - 1; i >= 0; i = w->pairLinks[i].next[Side(w, i, b)])
    {
        if (!Names(w, i, b) || ++steps > w->contactCapacity)
            return false;
        const SimBodyPair& e = w->pairs[i];
        SimulationBody* partner = e.bodyA == b ? e.bodyB : e.bodyA;
        bits |= BodyHasPair;
        if ((partner && (partner->flags & BodyDynamic)) || e.bodyB == b)
            bits |= BodyTouchesDynamic;
        if (!partner)
            continue;
        int k = 0;
        while (k < bestCount && best[k].body != partner)
            ++k;
        if (k < bestCount)
        {
            if (i < best[k].contactIndex)
                best[k].contactIndex = i;
            continue;
        }
        if (bestCount < 4)
        {
            best[bestCount++] = {partner, i};
            continue;
        }
        int worst = 0;
        for (int j = 1; j < 4; ++j)
            if (best[j].contactIndex > best[worst].contactIndex)
                worst = j;
        if (i < best[worst].contactIndex)
            best[worst] = {partner, i};
    }
    // At most four: an insertion sort by first entry.
    for (int k = 1; k < bestCount; ++k)
        for (int j = k; j > 0 && best[j].contactIndex < best[j - 1].contactIndex; --j)
            std::swap(best[j], best[j - 1]);
    for (int k = 0; k < 4; ++k)
        b->partners[k] = k < bestCount ? best[k] : BodyPartner{nullptr, 0};
    b->state |= bits;
    std::copy(b->partners, b->partners + 4, b->listedPartners);
    b->listedWorld = w;
    return true;
}

// The rebuild without the walk: a body whose four slots were last made from its list, and whose list lost
// since then only entries that stood after each slot's partner's first, keeps its slots (a ground under a
// pile holds thousands of entries and loses some at every check). False when the walk is needed.
bool KeepsListedSlots(const SimulationWorld* w, SimulationBody* b)
{
    if (b->listedWorld != w || !w->pairLinks)
        return false;
    uint32_t bits = BodyHasPair;
    bool touches = false;
    for (int k = 0; k < 4; ++k)
    {
        const BodyPartner& p = b->partners[k];
        const BodyPartner& q = b->listedPartners[k];
        if (!p.body || p.body != q.body || p.contactIndex != q.contactIndex)
            return false;
        const SimBodyPair& e = w->pairs[p.contactIndex];
        touches = touches || (p.body->flags & BodyDynamic) || e.bodyB == b;
    }
    // Without a slot that sets it, only the walk can tell whether some later entry does.
    if (!touches)
        return false;
    b->state |= bits | BodyTouchesDynamic;
    return true;
}

} // namespace

void qSimulationSetPair(SimulationWorld* w, int index, SimulationBody* a, SimulationBody* b)
{
    if (!w->pairs || index < 0 || index >= w->contactCapacity)
        return;
    SimBodyPair& e = w->pairs[index];
    if (w->pairLinks && (e.bodyA || e.bodyB))
    {
        if (e.bodyA)
            Unlink(w, index, e.bodyA, 0);
        if (e.bodyB && e.bodyB != e.bodyA)
            Unlink(w, index, e.bodyB, 1);
    }
    e = {a, b};
    if (!a && index < w->pairFreeFrom)
        w->pairFreeFrom = index;
    if (w->pairLinks)
    {
        w->pairLinks[index] = {{-1, -1}, {-1, -1}};
        if (a)
            Link(w, index, a, 0);
        if (b && b != a)
            Link(w, index, b, 1);
    }
}

void qBodyUpdatePartners(SimulationWorld* w, SimulationBody* body, SimulationBody* other)
{
    SimulationBody* bodies[2] = {body, other};
    bool kept[2] = {false, false};
    for (int k = 0; k < 2; ++k)
        if (SimulationBody* b = bodies[k]; b && !(k == 1 && other == body))
        {
            if (w->pairs)
            {
                b->state &= ~(BodyHasPair | BodyTouchesDynamic);
                kept[k] = KeepsListedSlots(w, b);
                if (kept[k])
                    continue;
            }
            for (BodyPartner& p : b->partners)
                p = {nullptr, 0};
            b->state &= ~(BodyHasPair | BodyTouchesDynamic);
        }
    if (!w->pairs)
        return;
    // Each body's slots depend only on the entries naming it: its own list gives them.
    bool listed = true;
    for (int k = 0; k < 2 && listed; ++k)
        listed = !bodies[k] || (k == 1 && other == body) || kept[k] || FromList(w, bodies[k]);
    if (listed)
        return;
    for (SimulationBody* b : bodies)
        if (b)
        {
            for (BodyPartner& p : b->partners)
                p = {nullptr, 0};
            b->state &= ~(BodyHasPair | BodyTouchesDynamic);
        }
    for (int i = 0, end = PairScanEnd(w); i < end; ++i)
    {
        const SimBodyPair& e = w->pairs[i];
        for (SimulationBody* b : bodies)
            if (b && (e.bodyA == b || e.bodyB == b))
                TakeEntry(b, e, i);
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
                qSimulationSetPair(w, x->pairIndex, nullptr, nullptr);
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
    // The moving body's own entry list is short beside the table; the first entry in table order answers.
    if (w->pairLinks && first)
    {
        const int end = PairScanEnd(w);
        int found = -1, steps = 0;
        bool trusted = true;
        for (int i = first->pairHead - 1; i >= 0; i = w->pairLinks[i].next[Side(w, i, first)])
        {
            if (!Names(w, i, first) || ++steps > w->contactCapacity)
            {
                trusted = false;
                break;
            }
            if (i < end && w->pairs[i].bodyA == first && w->pairs[i].bodyB == second && (found < 0 || i < found))
                found = i;
        }
        if (trusted)
            return found >= 0 ? ContactAt(w, found) : nullptr;
    }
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
