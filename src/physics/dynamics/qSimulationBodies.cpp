// Bodies entering and leaving a simulation world: the world's lists, the body's collision node, sleeping at
// link time, the removal listeners and the body's contacts.
#include "physics/dynamics/qSimulationWorld.h"

#include "kernel/qkMemory.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qContactBookkeeping.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qSimulationThread.h"

namespace
{
// A null allNext marks a body that is not on the all-bodies ring, so calling this again only
// re-clears the pointers.
void SbUnlinkAll(SimulationBody* b)
{
    if (b->allNext)
    {
        b->allNext->allPrev = b->allPrev;
        b->allPrev->allNext = b->allNext;
    }
    b->allNext = b->allPrev = nullptr;
}

// As with the all ring, a null activeNext means the body is off the active ring and nothing is
// spliced.
void SbUnlinkActive(SimulationBody* b)
{
    if (b->activeNext)
    {
        b->activeNext->activePrev = b->activePrev;
        b->activePrev->activeNext = b->activeNext;
    }
    b->activeNext = b->activePrev = nullptr;
}

// at must already be on a ring, because its activeNext is dereferenced.
void SbInsertActiveAfter(SimulationBody* at, SimulationBody* b)
{
    b->activePrev = at;
    b->activeNext = at->activeNext;
    at->activeNext->activePrev = b;
    at->activeNext = b;
}
} // namespace

CollisionNodeHandle qBodyNode(const SimulationBody* body)
{
    return {body->nodePage, body->nodeSlot, body->nodePageStorage};
}

void qBodySetNode(SimulationBody* body, const CollisionNodeHandle& node)
{
    body->nodePage = node.page;
    body->nodeSlot = node.slot;
    body->nodePageStorage = node.storage;
}

// Bodies with a nodeLink are inserted right after allHead and the others right before it, so
// linked bodies gather at the front of the ring. The body is unlinked first, so a body that is
// already listed can be sorted again.
void qSimulationSortBody(SimulationWorld* w, SimulationBody* b)
{
    if (b->nodeLink)
        b->flags |= BodyNodeLinked;
    else
        b->flags &= ~BodyNodeLinked;
    SbUnlinkAll(b);
    SimulationBody& all = w->allHead;
    if (b->flags & BodyNodeLinked)
    {
        b->allPrev = &all;
        b->allNext = all.allNext;
    }
    else
    {
        b->allNext = &all;
        b->allPrev = all.allPrev;
    }
    b->allNext->allPrev = b;
    b->allPrev->allNext = b;
    // A sleeping body keeps only its all-ring place. An awake one is taken off the active ring and
    // reinserted after the slot that qSimulationActiveListSlot picks.
    if (b->state & BodyAsleep)
        return;
    SbUnlinkActive(b);
    SimulationBody* slot = nullptr;
    // The slot must come back non-null, because the insert dereferences it.
    qSimulationActiveListSlot(w, b, &slot);
    SbInsertActiveAfter(slot, b);
}

void qSimulationBodySleep(SimulationWorld* w, SimulationBody* b)
{
    (void)w;
    // Besides the state bit, sleeping sets the asleep word on the node, which the contact pass's
    // refresh of awake nodes skips.
    b->state |= BodyAsleep;
    SbUnlinkActive(b);
    const CollisionNodeHandle node = qBodyNode(b);
    if (qCollisionNodeValid(node))
        qCollisionNodeSetFlags(node, NodeWordAsleep, NodeWordAsleep, NodeWordAsleep, NodeWordAsleep, true,
                               false);
}

void qSimulationLinkBody(SimulationWorld* w, SimulationBody* b, const CollisionNodeHandle& parent)
{
    w->bodyCount += 1;
    b->world = w;
    qSimulationSortBody(w, b);
    b->groupId = 0;
    const CollisionNodeHandle node = qBodyNode(b);
    if (qCollisionNodeValid(node))
    {
        // A body with no collision or no shape only gets its parent reference set. It is not added
        // to the collision world, so the pair search never meets it.
        if ((b->flags & BodyNoCollision) || b->shapeType == ShapeNone)
            qCollisionNodeRef(node, NodeParent) = parent;
        else
            qCollisionNodeAddToWorld(w->collisionWorld, node, parent, true);
    }
    // Non-dynamic bodies sleep as soon as they are linked, so they never stay on the active ring.
    if (!(b->flags & BodyDynamic))
        qSimulationBodySleep(w, b);
}

void qSimulationAddBody(SimulationWorld* w, SimulationBody* b, const CollisionNodeHandle& parent)
{
    qSimulationLinkBody(w, b, parent);
    // A thread record is created only when the world has one and the body carries no handOver.
    if (w->threadRecord && !b->handOver)
        qBodyCreateThreadRecord(b);
}

void qSimulationRemoveBody(SimulationWorld* w, SimulationBody* b)
{
    // Inside a contact stage of this world, the removal is queued once and run by
    // qContactStageEnd, so this call returns early.
    if (qContactStageDefersRemoval(w, b))
        return; // a contact callback asked; done when the stage ends
    for (SimulationListener* l = w->listeners.next; l && l != &w->listeners;)
    {
        SimulationListener* next = l->next; // a listener may unlink itself
        if (l->callback)
            l->callback(w, b, l->user);
        l = next;
    }
    // The body is woken before leaving, after every listener has seen it still linked.
    qBodyWakeBody(b, true);
    w->bodyCount -= 1;
    const CollisionNodeHandle node = qBodyNode(b);
    if (qCollisionNodeValid(node))
        if (CollisionWorld* cw = qCollisionNodeWorld(node))
            qCollisionNodeRemoveFromWorld(cw, node);
    // Contacts of the pairs the body still has; each removal clears the partner slot it used.
    for (int guard = 0; guard < 4; ++guard)
    {
        // At most four pairs are cleared. Each round searches the partners again because the
        // previous removal rewrote them, and it stops at the first round with no contact found.
        SimulationContact* found = nullptr;
        for (const BodyPartner& p : b->partners)
            if (p.body && (found = qSimulationFindPairContact(w, b, p.body)) != nullptr)
                break;
        if (!found)
            break;
        qSimulationRemovePairContacts(w, found, 1);
    }
    // Only after the listeners and the contacts are done is the body taken off both rings and cut
    // from its world and groups.
    SbUnlinkAll(b);
    SbUnlinkActive(b);
    b->secondNext = b->secondPrev = nullptr;
    b->world = nullptr;
    b->groupId = 0;
    b->jointGroup = 0;
    if (b->handOver)
    {
        // Clearing handOver means that adding the body again to a world with a thread record will
        // create a new record.
        qkFree(b->handOver);
        b->handOver = nullptr;
    }
}

// This fails without touching *word when there is no collision world or the node cannot be
// created. Otherwise the node goes under the world's reserved parent.
bool qSimulationCreateStaticNode(SimulationWorld* w, uint32_t* word)
{
    if (!w || !w->collisionWorld)
        return false;
    CollisionNodeHandle node = qCollisionNodeInvalid();
    if (!qCollisionNodeCreate(&node, 1089, nullptr, nullptr, "Sector", 0))
        return false;
    qCollisionNodeAddToWorld(w->collisionWorld, node, w->collisionWorld->reservedParent, true);
    *word = qCollisionNodeWord(node);
    return true;
}

void qSimulationDestroyStaticNode(uint32_t word)
{
    // A word of all ones is skipped.
    if (word == 0xFFFFFFFFu)
        return;
    CollisionNodeHandle node = qCollisionNodeFromWord(word);
    if (qCollisionNodeValid(node))
        qCollisionNodeDestroyNode(&node, "Sector", 0);
}
