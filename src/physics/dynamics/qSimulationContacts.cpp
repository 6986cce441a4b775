// Collision pass, contact rings, their check and release, refreshing and the impulse callback.
#include "physics/dynamics/qSimulationContacts.h"

#include "kernel/qmMatrix.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/qShapeBounds.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/SimWorldAliases.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qContactPairs.h"
#include "physics/dynamics/qContactResponse.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Only the first 64 candidate points are shown to a contact filter, while a refreshed ring can
// still hold all n.
constexpr int kCtFilterRecords = 64; // candidate records shown to a contact filter

// Removals asked for while a contact stage runs (one world at a time).
struct CtStageState
{
    // Only the outermost begin sets this, so a stage opened for another world while one is open
    // just deepens the first.
    SimulationWorld* world;
    // Queued removals run only when this nesting count returns to zero.
    int depth;
    // Each body is held at most once, because qContactStageDefersRemoval checks before it appends.
    std::vector<SimulationBody*> removals;
};
// A single global state, so the stage covers one world at a time across all callers.
CtStageState gCtStage = {};

CollisionNodeHandle CtNodeOf(const SimulationBody* b)
{
    return {b->nodePage, b->nodeSlot, b->nodePageStorage};
}

// The system's own node, when the body's node hangs directly under it: it shares the body's contacts-kept
// mark.
CollisionNodeHandle CtSystemNodeOver(const SimulationBody* b, const CollisionNodeHandle& node)
{
    // This yields a handle only when the body's node's parent is the system's first node.
    if (!b->system || !qCollisionNodeValid(node))
        return qCollisionNodeInvalid();
    const CollisionNodeHandle own = b->system->nodes[0];
    const CollisionNodeHandle parent = qCollisionNodeRef(node, NodeParent);
    if (qCollisionNodeValid(own) && qCollisionNodeValid(parent) && qCollisionNodeSame(parent, own))
        return own;
    return qCollisionNodeInvalid();
}

bool CtAsleep(const SimulationBody* b)
{
    return b && (b->state & BodyAsleep);
}

bool CtDynamic(const SimulationBody* b)
{
    return b && (b->flags & BodyDynamic);
}

float CtLarger(float a, float b)
{
    // On a tie, b is returned.
    return a > b ? a : b;
}

float CtFloorSnapOf(const SimulationBody* a, const SimulationBody* b)
{
    // A missing body counts as 0, and the pair uses the larger snap of the two.
    return CtLarger(a ? a->floorSnap : 0.0f, b ? b->floorSnap : 0.0f);
}

float CtWallSnapOf(const SimulationBody* a, const SimulationBody* b)
{
    return CtLarger(a ? a->wallSnap : 0.0f, b ? b->wallSnap : 0.0f);
}

// The pair rule on the bodies' collision nodes' flag words.
bool CtMayPair(const SimulationBody* a, const SimulationBody* b)
{
    // A missing body or an invalid node never blocks a pair. Only two valid nodes are tested.
    if (!a || !b)
        return true;
    const CollisionNodeHandle na = CtNodeOf(a), nb = CtNodeOf(b);
    if (!qCollisionNodeValid(na) || !qCollisionNodeValid(nb))
        return true;
    return qCollisionNodesMayPair(na, nb);
}

// The two contact callbacks of a ring; false when either vetoed.
bool CtRunCallbacks(SimulationWorld* w, SimulationBody* a, SimulationBody* b, SimulationContact* first,
                    int count)
{
    SimBodyContactFn fa = a ? a->contactCallback : nullptr;
    SimBodyContactFn fb = b ? b->contactCallback : nullptr;
    // Body a's callback sees side 0 and body b's sees side 1 with the bodies swapped. A callback
    // shared by both runs once, and a zero from either vetoes the ring.
    if (fa && fa(w, a, b, first, count, 0) == 0)
        return false;
    if (fb && fb != fa && fb(w, b, a, first, count, 1) == 0)
        return false;
    return true;
}

void CtMarkRingSeen(SimulationWorld* w, SimulationContact* first)
{
    SimulationContact* c = first;
    // The walk ends on returning to first, on a null link, or after contactCapacity records.
    for (int guard = 0; c && guard < w->contactCapacity; ++guard)
    {
        // Seen makes the check pass skip the rest of the ring. Clearing current means that next
        // check the ring is released unless pair search or reuse makes it current again.
        c->flags = (c->flags | ContactSeen) & ~ContactCurrent;
        c = c->chainNext;
        if (c == first)
            break;
    }
}

void CtMarkRingCurrent(SimulationWorld* w, SimulationContact* first)
{
    SimulationContact* c = first;
    for (int guard = 0; c && guard < w->contactCapacity; ++guard)
    {
        c->flags |= ContactCurrent;
        c = c->chainNext;
        if (c == first)
            break;
    }
}

void CtAddPartner(SimulationBody* body, SimulationBody* partner, int index)
{
    if (!body)
        return;
    // The pair takes the first empty entry. When all entries are taken, the pair is not recorded
    // for this body.
    for (BodyPartner& p : body->partners)
        if (!p.body)
        {
            p = {partner, index};
            return;
        }
}

bool CtHasPartner(const SimulationBody* body, const SimulationBody* partner)
{
    for (const BodyPartner& p : body->partners)
        if (p.body == partner)
            return true;
    return false;
}

int CtFreePairEntry(SimulationWorld* w)
{
    // The scan starts from pairFreeFrom only when pairLinks is set. The found index is kept as the
    // next start, so it is returned again until qSimulationSetPair fills it.
    const int from = w->pairLinks && w->pairFreeFrom > 0 ? w->pairFreeFrom : 0;
    for (int i = from; i < w->contactCapacity; ++i)
        if (!w->pairs[i].bodyA)
        {
            w->pairFreeFrom = i;
            return i;
        }
    // When no entry is free, pairFreeFrom is parked at capacity and -1 is returned.
    w->pairFreeFrom = w->contactCapacity;
    return -1;
}

// Makes a ring of up to k records of the pair, from raw slots or from points; returns the first record.
SimulationContact* CtMakeRing(SimulationWorld* w, SimulationBody* a, SimulationBody* b,
                              const WorldContact* slots, const ContactRecord* points, int k, uint32_t flags,
                              float floorSnap, float wallSnap, int age)
{
    SimulationContact* first = nullptr;
    SimulationContact* last = nullptr;
    int made = 0;
    for (int j = 0; j < k; ++j)
    {
        // The ring stops growing when the pair array is full, so it can have fewer than k records.
        const int i = CtFreePairEntry(w);
        if (i < 0)
            break;
        // contactLast tracks the highest used index, which bounds the scans over the contact
        // array.
        if (i > w->contactLast)
            w->contactLast = i;
        SimulationContact* r = &w->contacts[i];
        qContactFill(w, r, a, b, slots ? slots[j].record : points[j], flags, floorSnap, wallSnap, false);
        r->pairIndex = i;
        r->reuseCounter = age;
        // A new ring starts with no cached or stored impulses.
        r->cachedNormal = r->cachedFriction = r->storedImpulse = r->storedImpulse2 = 0.0f;
        r->groupNext = nullptr;
        if (last)
        {
            last->chainNext = r;
            r->chainPrev = last;
        }
        else
            first = r;
        last = r;
        w->contactCount += 1;
        // Filling the pair entry is what makes the next CtFreePairEntry move past i.
        qSimulationSetPair(w, i, a, b);
        ++made;
    }
    if (!first)
        return nullptr;
    // The ring is closed, and a single record links to itself both ways.
    last->chainNext = first;
    first->chainPrev = last;
    SimulationContact* c = first;
    // Every record carries the ring size, for example three records each get chainCount 3.
    for (int j = 0; j < made; ++j, c = c->chainNext)
        c->chainCount = made;
    // Both partner entries point at the last record's index.
    CtAddPartner(a, b, last->pairIndex);
    CtAddPartner(b, a, last->pairIndex);
    return first;
}

// Refreshes the awake content nodes of a list, children before their parents.
void CtRefreshAwake(CollisionWorld* cw, const CollisionNodeHandle& sentinel)
{
    for (CollisionNodeHandle n = qCollisionNodeRef(sentinel, NodeNext);
         qCollisionNodeValid(n) && !qCollisionNodeSame(n, sentinel); n = qCollisionNodeRef(n, NodeNext))
    {
        const uint32_t state = qCollisionNodeState(n);
        // A skipped node is not refreshed and neither are its children, so one asleep or
        // non-content group hides its whole subtree.
        if (!(state & NodeStateContent) || (qCollisionNodeCategories(n) & NodeWordAsleep) ||
            qCollisionNodeSame(n, cw->neverColliding))
            continue;
        const CollisionNodeHandle children = qCollisionNodeRef(n, NodeChildList);
        if (qCollisionNodeValid(children))
            CtRefreshAwake(cw, children);
        // The children are refreshed first, so a parent's bounds and words see its children's new
        // values.
        qCollisionNodeRefresh(cw, n, RefreshBounds | RefreshWords);
    }
}

// The reuse of a resting body's single one-point support (true when the record was kept).
bool CtReuseRestingContact(SimulationWorld* w, SimulationBody* body)
{
    // Only bodies whose flag and state bits match these fixed masks qualify for reuse.
    if ((body->flags & 0x902u) != 0x900u || (body->state & 0x180u) != 0x80u)
        return false;
    const BodyPartner* used = nullptr;
    int count = 0;
    for (const BodyPartner& p : body->partners)
        if (p.body)
        {
            used = &p;
            ++count;
        }
    // The body must have exactly one partner, and its contact index must be in range.
    if (count != 1 || used->contactIndex < 0 || used->contactIndex >= w->contactCapacity)
        return false;
    const Vec4 d = qSimSub3(body->predictedPosition, body->position);
    // The squared displacement from position to predicted position must be below
    // ContactRestingDisplacement2.
    if (!(qSimDot3(d, d) < ContactRestingDisplacement2))
        return false;
    SimulationContact* r = &w->contacts[used->contactIndex];
    // A fresh ring starts at age 0, so it is never reused on its first pass. After that, every age
    // that is a multiple of ContactRestingInterval forces a real collision.
    if (!(r->flags & ContactActive) || r->chainCount != 1 || r->reuseCounter % ContactRestingInterval == 0)
        return false;
    const float along = qSimDot3(d, r->record.normal);
    // The depth shrinks by the move along the normal. With depth 0.02 and along 0.005 the record
    // keeps 0.015, while along 0.03 rejects the reuse.
    if (!(r->record.depth > along))
        return false;
    r->record.depth -= along;
    // Setting both current and seen lets the check pass keep the record without running the
    // callbacks again.
    r->flags |= ContactCurrent | ContactSeen;
    qContactRelativeVelocity(r->relativeVelocity, w, r->bodyA, r->bodyB, r->record);
    r->reuseCounter += 1;
    const CollisionNodeHandle node = CtNodeOf(body);
    if (qCollisionNodeValid(node))
        qCollisionNodeState(node) |= NodeStateContactsKept;
    const CollisionNodeHandle system = CtSystemNodeOver(body, node);
    if (qCollisionNodeValid(system))
        qCollisionNodeState(system) |= NodeStateContactsKept;
    return true;
}

// Moves the body's node to its pose for this pass.
void CtPrepareNode(SimulationWorld* w, SimulationBody* body)
{
    if (body->flags & BodyNoCollision)
        return;
    // Swept-test bodies are placed at their current pose and others at the predicted pose. Step
    // flag 0x8 sends swept bodies to the predicted pose too, matching the no-motion-extent option
    // set in the pass.
    const bool atPose = (body->flags & BodySweptTests) && !(w->stepFlags & 0x8u);
    qGeometryPlace(body, atPose ? body->position : body->predictedPosition,
                   atPose ? body->orientation : body->predictedOrientation);
    const CollisionNodeHandle node = CtNodeOf(body);
    if (!qCollisionNodeValid(node))
        return;
    qCollisionNodeSetMotion(node, body->position, body->stepDisplacement, body->motionLength);
    if (body->shapeType == ShapePlane)
    {
        // A plane gets the unbounded radius and its shape instance, and no box, so bounds tests
        // treat it as infinite.
        qCollisionNodeRadius(node) = CollisionUnboundedRadius;
        qCollisionNodeAttachPlane(node, body->shapeInstance);
    }
    else
    {
        // A body without geometry gets radius 0.
        qCollisionNodeRadius(node) = body->geometry ? body->geometry->boundingRadius : 0.0f;
        qCollisionNodeAttachPlane(node, nullptr);
        qCollisionNodeAttachBox(node, body->bounds);
    }
}
} // namespace

void qContactStageBegin(SimulationWorld* w)
{
    if (gCtStage.depth == 0)
        gCtStage.world = w;
    gCtStage.depth += 1;
}

void qContactStageEnd(SimulationWorld* w)
{
    // An end for another world, or with no open stage, does nothing.
    if (gCtStage.depth <= 0 || gCtStage.world != w)
        return;
    if (--gCtStage.depth > 0)
        return;
    gCtStage.world = nullptr;
    // The queue is swapped out before any removal runs, so the global list is empty again first.
    // Bodies that meanwhile left this world are skipped.
    std::vector<SimulationBody*> removals;
    removals.swap(gCtStage.removals);
    for (SimulationBody* b : removals)
        if (b->world == w)
            qSimulationRemoveBody(w, b);
}

bool qContactStageDefersRemoval(SimulationWorld* w, SimulationBody* b)
{
    // The answer is true whether the body was just queued or was already queued.
    if (gCtStage.depth == 0 || gCtStage.world != w)
        return false;
    for (SimulationBody* queued : gCtStage.removals)
        if (queued == b)
            return true;
    gCtStage.removals.push_back(b);
    return true;
}

void qSimulationCollisionPass(SimulationWorld* w)
{
    for (SimulationBody* b = w->activeHead.activeNext; b && b != &w->activeHead; b = b->activeNext)
    {
        // List heads sitting inside the active ring are skipped.
        if (qSimulationIsListHead(w, b))
            continue;
        const CollisionNodeHandle node = CtNodeOf(b);
        // The contacts-kept marks are cleared here before reuse, which can set them again for this
        // pass.
        if (qCollisionNodeValid(node))
            qCollisionNodeState(node) &= ~NodeStateContactsKept;
        const CollisionNodeHandle system = CtSystemNodeOver(b, node);
        if (qCollisionNodeValid(system))
            qCollisionNodeState(system) &= ~NodeStateContactsKept;
        // Reuse runs before the start pose is saved and the node is placed, because it reads
        // position and predictedPosition.
        CtReuseRestingContact(w, b);
        b->stepStartPosition = b->position;
        b->stepStartOrientation = b->orientation;
        // The length of the displacement, for example (3,4,0) gives 5, must be set before
        // CtPrepareNode hands it to the node.
        b->motionLength = std::sqrt(qSimDot3(b->stepDisplacement, b->stepDisplacement));
        b->state &= ~(0x20u | 0x400u);
        CtPrepareNode(w, b);
    }
    CollisionWorld* cw = w->collisionWorld;
    if (cw)
    {
        if (w->stepFlags & 0x8u)
            cw->options |= CollisionWorldNoMotionExtent;
        else
            cw->options &= ~CollisionWorldNoMotionExtent;
        CtRefreshAwake(cw, cw->topLevel);
    }
    // Slot flags from the last pass are cleared and the count reset, so the pair search fills the
    // slots from zero.
    for (int i = 0; w->contactSlots && i < w->contactSlotCount; ++i)
        w->contactSlots[i].flags = 0;
    w->contactSlotCount = 0;
    if (cw)
        qContactPairSearch(w);
}

namespace
{
// Releases the pair's ring of the previous sub-step once the pair has contacts of its own again: no pass
// reads it after this stage and the next check would release it, but until then it holds records the new
// ring needs, and on a small array a stack of boxes (every ring twice over) loses the contacts it stands on.
// A ring made current again (moved or reused) and a swept pair's ring (refreshed by the check) are kept.
// The bodies' partner entries are left to the new ring, which takes the ones the release cleared; answers
// whether a ring was released.
bool CtReleaseSupersededRing(SimulationWorld* w, SimulationBody* a, SimulationBody* b)
{
    // Swept pairs keep their old ring because the check refreshes it.
    const uint32_t either = (a ? a->flags : 0u) | (b ? b->flags : 0u);
    if (either & BodySweptTests)
        return false;
    bool released = false;
    for (int guard = 0; guard < 4; ++guard)
    {
        SimulationContact* old = qContactFindPairGroup(w, a, b);
        // The releases stop at the first ring that is missing, inactive, made current again, or
        // stored with the bodies in the other order.
        if (!old || !(old->flags & ContactActive) || (old->flags & ContactCurrent) || old->bodyA != a ||
            old->bodyB != b)
            break;
        qContactRelease(w, old, false);
        released = true;
    }
    return released;
}
} // namespace

void qSimulationBuildContacts(SimulationWorld* w)
{
    if (!w->contactSlots || !w->contacts || !w->pairs)
        return;
    qContactStageBegin(w);
    const int total = w->contactSlotCount;
    for (int i = 0; i < total;)
    {
        const WorldContact& r = w->contactSlots[i];
        // Invalid slots are skipped, and so are owned slots with a nonzero link.
        if (!(r.flags & WorldContactValid) || (r.link != 0 && (r.flags & WorldContactOwned)))
        {
            ++i;
            continue;
        }
        SimulationBody* a = r.bodyA;
        SimulationBody* b = r.bodyB;
        int k = 1;
        // Consecutive valid slots of the same ordered pair form one run, for example
        // (A,B),(A,B),(A,C) gives a run of 2.
        while (i + k < total && (w->contactSlots[i + k].flags & WorldContactValid) &&
               w->contactSlots[i + k].bodyA == a && w->contactSlots[i + k].bodyB == b)
            ++k;
        const int run = k;
        const bool released = CtReleaseSupersededRing(w, a, b);
        const int free = w->contactCapacity - w->contactCount;
        // With the array full, the loop ends, so later slots get no contacts. If the release
        // cleared partner entries, they are updated first.
        if (free <= 0)
        {
            if (released)
                qContactUpdatePartners(w, a, b);
            break;
        }
        // The ring is clamped to the free records, for example a run of 5 with 3 free makes a ring
        // of 3, but i still moves past the whole run.
        k = k < free ? k : free;
        const uint32_t flags = 0x1001u | ((r.flags & WorldContactHeavySupport) ? ContactHeavySupport : 0u);
        // Both bodies get contact state bits, and a gets the wider mask only when b is dynamic.
        if (a)
            a->state |= CtDynamic(b) ? 0x180u : 0x80u;
        if (b)
            b->state |= 0x180u;
        SimulationContact* first =
            CtMakeRing(w, a, b, &r, nullptr, k, flags, CtFloorSnapOf(a, b), CtWallSnapOf(a, b), 0);
        // A vetoed new ring is released at once.
        if (first && !CtRunCallbacks(w, a, b, first, first->chainCount))
            qContactRelease(w, first, true);
        else if (!first && released)
            qContactUpdatePartners(w, a, b);
        i += run;
    }
    qContactStageEnd(w);
}

void qSimulationCheckContacts(SimulationWorld* w)
{
    if (w->contactCount == 0 || !w->contacts)
        return;
    qContactStageBegin(w);
    int last = -1;
    // The first pass clears seen on active records and shrinks contactLast to the highest active
    // one.
    for (int i = 0; i <= w->contactLast && i < w->contactCapacity; ++i)
        if (w->contacts[i].flags & ContactActive)
        {
            w->contacts[i].flags &= ~ContactSeen;
            last = i;
        }
    w->contactLast = last;
    for (int i = 0; i <= w->contactLast; ++i)
    {
        SimulationContact* r = &w->contacts[i];
        // Handling a ring marks all its records seen, so each ring is processed once, from its
        // lowest-index record.
        if (!(r->flags & ContactActive) || (r->flags & ContactSeen))
            continue;
        SimulationBody* a = r->bodyA;
        SimulationBody* b = r->bodyB;
        const uint32_t either = (a ? a->flags : 0u) | (b ? b->flags : 0u);
        // Swept pairs are collided again each check. A failed refresh has already released the
        // ring.
        if (either & BodySweptTests)
        {
            SimulationContact* fresh = qContactRefresh(w, r, nullptr, 0);
            if (!fresh)
                continue;
            if (!CtRunCallbacks(w, a, b, fresh, fresh->chainCount))
                qContactRelease(w, fresh, true);
            else
                CtMarkRingSeen(w, fresh);
            continue;
        }
        // The ring is released when it was not made current this step, when both bodies sleep,
        // when either has no collision, or when the nodes' words forbid the pair.
        if (!(r->flags & ContactCurrent) || (CtAsleep(a) && CtAsleep(b)) || (either & BodyNoCollision) ||
            !CtMayPair(a, b))
        {
            qContactRelease(w, r, true);
            continue;
        }
        if (!CtRunCallbacks(w, a, b, r, r->chainCount))
            qContactRelease(w, r, true);
        else
            CtMarkRingSeen(w, r);
    }
    qContactStageEnd(w);
}

SimulationContact* qContactRefresh(SimulationWorld* w, SimulationContact* r, const ContactRecord* points,
                                   int n)
{
    SimulationBody* a = r->bodyA;
    SimulationBody* b = r->bodyB;
    // Without given points, the bodies are collided into pairScratch and the points are reduced,
    // with a last argument of 6 against a plane and 2 otherwise.
    if (!points)
    {
        const uint32_t either = (a ? a->flags : 0u) | (b ? b->flags : 0u);
        // A null body or a missing scratch buffer also releases the ring.
        if ((CtAsleep(a) && CtAsleep(b)) || (either & BodyNoCollision) || !CtMayPair(a, b) || !a || !b ||
            !w->pairScratch)
        {
            qContactRelease(w, r, true);
            return nullptr;
        }
        n = qCollideBodies(a, b, nullptr, 0x1016u, w->pairScratch, w->pairScratchCapacity);
        if (n > 0)
            n = qContactReducePoints(a, b, 0x1016u, w->pairScratch, n, b->shapeType == ShapePlane ? 6u : 2u);
        points = w->pairScratch;
    }
    // Zero points, whether given or found, release the ring.
    if (n <= 0)
    {
        qContactRelease(w, r, true);
        return nullptr;
    }
    // Only the current bit carries over from the old flags.
    uint32_t flags = (r->flags & ContactCurrent) | 0x3u;
    const float floorSnap = CtFloorSnapOf(a, b), wallSnap = CtWallSnapOf(a, b);
    // The age carries over one higher, so refreshed rings keep counting toward the resting-reuse
    // interval.
    const int age = r->reuseCounter + 1;
    {
        // The heavy-support test runs on a copy carrying the first point, so r itself is unchanged
        // until it is refilled.
        SimulationContact probe = *r;
        probe.record = points[0];
        if (qContactHeavySupportTest(&probe, a, b))
            flags |= ContactHeavySupport;
    }
    const bool filterA = a && (a->flags & BodyContactFilter) && a->contactFilter;
    const bool filterB = b && (b->flags & BodyContactFilter) && b->contactFilter;
    // The filters are asked only when bit 1 of qContactPointsChanged reports changed points.
    if ((filterA || filterB) && (qContactPointsChanged(r, r->chainCount, points, n, nullptr) & 1))
    {
        SimulationContact temp[kCtFilterRecords];
        const int m = n < kCtFilterRecords ? n : kCtFilterRecords;
        for (int j = 0; j < m; ++j)
        {
            SimulationContact& t = temp[j];
            t = SimulationContact{};
            t.record = points[j];
            qContactRelativeVelocity(t.relativeVelocity, w, a, b, t.record);
            t.flags = (flags & ContactHeavySupport) ? 0xBu : 0x3u;
            t.bodyA = a;
            t.bodyB = b;
        }
        // Removals asked for by a filter wait until this nested stage ends, or until an outer one
        // does.
        qContactStageBegin(w);
        bool kept = true;
        if (filterA && a->contactFilter(w, a, b, temp, m, 0) == 0)
            kept = false;
        // Body b's filter is skipped when it is the same function as a's, so a shared filter runs
        // once.
        if (kept && filterB && b->contactFilter != (filterA ? a->contactFilter : nullptr) &&
            b->contactFilter(w, b, a, temp, m, 1) == 0)
            kept = false;
        qContactStageEnd(w);
        if (!kept)
        {
            qContactRelease(w, r, true);
            return nullptr;
        }
    }
    // When the count changes, the old ring is released and a new one built with the same flags and
    // age. It holds at most the free records.
    if (n != r->chainCount)
    {
        qContactRelease(w, r, false);
        const int free = w->contactCapacity - w->contactCount;
        const int k = n < free ? n : free;
        if (k <= 0)
        {
            // With no free records the pair ends with no ring, and only the partners are updated.
            qContactUpdatePartners(w, a, b);
            return nullptr;
        }
        return CtMakeRing(w, a, b, nullptr, points, k, flags, floorSnap, wallSnap, age);
    }
    SimulationContact* c = r;
    // With the same count, each record is refilled in place along the ring, and the support is
    // updated.
    for (int j = 0; j < n; ++j, c = c->chainNext)
    {
        qContactFill(w, c, a, b, points[j], flags, floorSnap, wallSnap, true);
        c->reuseCounter = age;
    }
    // Missing partner entries are added again, pointing at r.
    if (a && !CtHasPartner(a, b))
        CtAddPartner(a, b, r->pairIndex);
    if (b && !CtHasPartner(b, a))
        CtAddPartner(b, a, r->pairIndex);
    return r;
}

void qContactFill(SimulationWorld* w, SimulationContact* r, SimulationBody* a, SimulationBody* b,
                  const ContactRecord& p, uint32_t flags, float floorSnap, float wallSnap, bool updateSupport)
{
    r->record = p;
    // A contact counts as shallow when its depth is nonzero and at most ContactShallowDepth, and a
    // shallow contact leaves sleeping bodies asleep. A depth of 0 is not shallow, so it wakes
    // them.
    if (p.depth != 0.0f && p.depth <= ContactShallowDepth)
        flags |= ContactShallow;
    else if (CtAsleep(a) || CtAsleep(b))
    {
        if (a)
            qBodyWake(a);
        if (b)
            qBodyWake(b);
    }
    r->bodyA = a;
    r->bodyB = b;
    r->flags = flags;
    // A lever runs from the body's position to the point, and with no body the lever is the point
    // itself.
    r->leverA = a ? qSimSub3(p.point, a->position) : p.point;
    r->leverB = b ? qSimSub3(p.point, b->position) : p.point;
    // secondNormal keeps the normal as it was before snapping.
    r->secondNormal = p.normal;
    qContactSnapNormal(r->record.normal, floorSnap, wallSnap);
    // The relative velocity and the tangent use the snapped normal.
    qContactRelativeVelocity(r->relativeVelocity, w, a, b, r->record);
    Vec4 tangent;
    qContactTangent(r, tangent, r->record.normal);
    // Body b takes part in support selection only when it is dynamic.
    SimulationBody* bodies[2] = {a, CtDynamic(b) ? b : nullptr};
    for (SimulationBody* body : bodies)
    {
        if (!body)
            continue;
        // When the record being refilled is the body's support contact, it is first passed as the
        // old support before being offered again as a candidate.
        if (updateSupport && body->supportContact == r)
            qBodySelectSupportContact(w, body, r, nullptr);
        qBodySelectSupportContact(w, body, nullptr, r);
    }
}

void qBodyReleaseContacts(SimulationWorld* w, SimulationBody* body)
{
    // The body is woken before its contacts go.
    qBodyWake(body);
    for (int i = 0; w->contacts && i <= w->contactLast && i < w->contactCapacity; ++i)
    {
        SimulationContact* r = &w->contacts[i];
        if (!(r->flags & ContactActive) || (r->bodyA != body && r->bodyB != body))
            continue;
        SimulationBody* other = r->bodyA == body ? r->bodyB : r->bodyA;
        // Each active record of the body is released, and the other body's partner entries are
        // updated.
        qContactRelease(w, r, false);
        if (other)
            qContactUpdatePartners(w, other, nullptr);
    }
    // Every partner entry is reset to no body with index -1.
    for (BodyPartner& p : body->partners)
        p = {nullptr, -1};
    body->state &= ~0x180u;
    body->supportContact = nullptr;
}

void qBodySyncCollision(SimulationWorld* w, SimulationBody* body)
{
    qGeometryPlace(body, body->position, body->orientation);
    bool freeEntry = false;
    // If any partner entry is free, every pair of the body fits in its entries, so they are enough
    // to find its contacts.
    for (const BodyPartner& p : body->partners)
        freeEntry = freeEntry || !p.body;
    if (freeEntry)
    {
        // The entries are copied because a refresh may rewrite them during the loop.
        BodyPartner entries[4];
        for (int i = 0; i < 4; ++i)
            entries[i] = body->partners[i]; // a refresh may rewrite the entries
        for (const BodyPartner& p : entries)
        {
            if (!p.body || p.contactIndex < 0 || p.contactIndex >= w->contactCapacity)
                continue;
            SimulationContact* r = &w->contacts[p.contactIndex];
            // Only active, current records are refreshed.
            if (!(r->flags & ContactActive) || !(r->flags & ContactCurrent))
                continue;
            if (SimulationContact* fresh = qContactRefresh(w, r, nullptr, 0))
                fresh->flags |= ContactCurrent;
        }
        return;
    }
    // With every entry taken, a pair may have been left unrecorded, so the whole array is scanned
    // instead.
    for (int i = 0; i <= w->contactLast && i < w->contactCapacity; ++i)
    {
        SimulationContact* r = &w->contacts[i];
        if (!(r->flags & ContactActive) || !(r->flags & ContactCurrent) ||
            (r->bodyA != body && r->bodyB != body))
            continue;
        if (SimulationContact* fresh = qContactRefresh(w, r, nullptr, 0))
            CtMarkRingCurrent(w, fresh);
    }
}

void qContactApplyImpulse(SimulationWorld* w, SimulationContact* r, bool toB, bool toA, float s, float c)
{
    SimulationBody* a = r->bodyA;
    SimulationBody* b = r->bodyB;
    float j = qContactNormalImpulse(w, r, s);
    Vec4 n;
    qContactImpulseDirection(r, n);
    const float vn = qSimDot3(r->relativeVelocity, n);
    // The push out of an overlap is a speed of separation, j s c: a pair already parting faster than that
    // needs none, else a pair that bounced apart is pushed again and leaves faster than it came.
    if (vn > 0.0f && vn >= j * s * c)
        j = 0.0f;
    Vec4 impulse = qSimScale3(n, j);
    // Body a takes the impulse unless toA is false or a is frozen.
    if (toA && a && !(a->flags & BodyFrozen))
    {
        qBodyWake(a);
        qBodyAddForceAtPoint(a, 1.0f, impulse, &r->leverA);
    }
    if (toB && CtDynamic(b))
    {
        // Body b takes the negated impulse, and only when toB is set and b is dynamic.
        impulse = qSimScale3(impulse, -1.0f);
        if (!(b->flags & BodyFrozen))
        {
            qBodyWake(b);
            qBodyAddForceAtPoint(b, 1.0f, impulse, &r->leverB);
        }
    }
    Vec4 tangential;
    qContactTangent(r, tangential, n);
    // Step flag 0x80 turns off friction, and 0x100 turns off the approach correction below.
    if (!(w->stepFlags & 0x80u))
        qContactFrictionImpulse(w, r, a, b, toB, toA, tangential, j, c);
    // Only approaching pairs (vn below 0) get the extra impulse along the normal, at rate c times
    // contactRateA.
    if (!(w->stepFlags & 0x100u) && vn < 0.0f)
    {
        const Vec4 along = qSimScale3(n, vn);
        qContactVelocityImpulse(w, toA ? a : nullptr, toB ? b : nullptr, r->record.point, c * w->contactRateA,
                                &along, -1.0f);
    }
}
