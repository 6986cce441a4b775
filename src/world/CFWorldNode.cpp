// World nodes: creation into a pool slot, handle validation, reference counting, destruction of the
// slot, serial renewal and the ring and pending-delete operations node storage relies on.
#include "world/CFWorldNode.h"

#include <initializer_list>
#include <vector>

#include "app/CFMode.h"
#include "kernel/services/qkLog.h"
#include "registry/HookSlot.h"
#include "registry/WorldSystem.h"
#include "world/CFBehaviour.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/NodeLinks.h"
#include "world/NodePoolHooks.h"
#include "world/NodeWalk.h"
#include "world/Sector.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{

// The installed hooks, all null until InstallWorldNodeHooks fills them. Each use below checks its
// entry and, when it is null, either falls back to built-in code or skips the step.
WorldNodeHooks sHooks = {};

// Chooses the world a node belongs to. The worldOf hook is tried first, then the active world,
// then CurrentWorldMode. The dynamic_cast gives null when that mode is not a world mode, and
// callers treat null as having no world.
CFMode_World* WorldOf(CFWorldNode* node)
{
    if (sHooks.worldOf)
        return sHooks.worldOf(node);
    CFMode* mode = GetActiveWorld();
    if (!mode)
        mode = CurrentWorldMode;
    return dynamic_cast<CFMode_World*>(mode);
}

} // namespace

void InstallWorldNodeHooks(const WorldNodeHooks& h)
{
    // Every entry goes through TakeHook, so a partial table can be installed over an earlier one
    // without clearing the hooks it leaves null.
    TakeHook(sHooks.removeFromNameTree, h.removeFromNameTree);
    TakeHook(sHooks.removeFromSector, h.removeFromSector);
    TakeHook(sHooks.shutdownActionList, h.shutdownActionList);
    TakeHook(sHooks.destroyBehaviours, h.destroyBehaviours);
    TakeHook(sHooks.beforeDestroy, h.beforeDestroy);
    TakeHook(sHooks.serialRenewed, h.serialRenewed);
    TakeHook(sHooks.worldOf, h.worldOf);
    TakeHook(sHooks.activateActionList, h.activateActionList);
    TakeHook(sHooks.deactivateActionList, h.deactivateActionList);
    TakeHook(sHooks.applyRenderStates, h.applyRenderStates);
    TakeHook(sHooks.notifySimulationObject, h.notifySimulationObject);
    TakeHook(sHooks.setSimulationSuspended, h.setSimulationSuspended);
    TakeHook(sHooks.setSimulationExcluded, h.setSimulationExcluded);
    TakeHook(sHooks.simulationWorldChanged, h.simulationWorldChanged);
    TakeHook(sHooks.nodeRefTarget, h.nodeRefTarget);
    TakeHook(sHooks.observedTarget, h.observedTarget);
    TakeHook(sHooks.overlayAcceptsKey, h.overlayAcceptsKey);
    TakeHook(sHooks.roomMarked, h.roomMarked);
    TakeHook(sHooks.roomSectorsLoaded, h.roomSectorsLoaded);
    TakeHook(sHooks.roomListsSector, h.roomListsSector);
    TakeHook(sHooks.poolReady, h.poolReady);
    TakeHook(sHooks.boneMatrix, h.boneMatrix);
    TakeHook(sHooks.setObserved, h.setObserved);
    TakeHook(sHooks.attachActionList, h.attachActionList);
    TakeHook(sHooks.rebuildRoomBounds, h.rebuildRoomBounds);
    TakeHook(sHooks.roomCrossing, h.roomCrossing);
    TakeHook(sHooks.roomPortalAt, h.roomPortalAt);
    TakeHook(sHooks.resolveSplinePath, h.resolveSplinePath);
}

void ResetWorldNodeHooks()
{
    // Value-initialising the table nulls every hook. The node-pool hooks are reset at the same
    // time, so both layers return to their defaults together.
    sHooks = WorldNodeHooks{};
    ResetNodePoolHooks();
}

const WorldNodeHooks& GetWorldNodeHooks()
{
    return sHooks;
}

void DrawRecord::Init()
{
    // The constructor calls this, so every DrawRecord starts with no render-state class, full
    // fade, render mask 1 and every draw-list index at 0xFFFF.
    renderWord = kDrawRecordRenderWord;
    for (uint16_t& i : drawListIndex)
        i = 0xFFFF;
    farRoom = nullptr;
    worldValue = -1;
    size = 0.0f;
    cullResult = 0;
    viewMask = 0;
    lodCount = 0;
    renderStateClass = nullptr;
    reserved0 = 0;
    drawDistanceSq = 0.0f;
    colourValue = 0xFFFFFF;
    lightValue = 0xFFFF;
    renderMask = 1;
    lodIndex = savedLevel = reserved1 = 0;
    fade[0] = fade[1] = 1.0f;
    reserved2 = 0;
}

// ---- creation and handles ----

CFWorldNode* CFWorldNode::Create(bool drawable)
{
    // The node object is taken first and the slot second. When the slot allocation fails, the
    // object is returned, so neither pool loses an entry.
    CFWorldNode* node = NodeObjectPoolTake();
    if (!node)
    {
        qkLog("CFWorldNode::Create: ERROR - no node object left\n");
        return nullptr;
    }
    uint8_t p, s;
    // Allocate reports the page and slot indices through p and s. The returned table is the page
    // whose per-field arrays are indexed by s.
    auto* pg = static_cast<NodePage*>(GetNodePagePool().Allocate(&p, &s));
    if (!pg)
    {
        // A node object without a slot could not be released; give it back.
        qkLog("CFWorldNode::Create: ERROR - no node slot left\n");
        GetNodeObjectPool().Free(node);
        return nullptr;
    }
    node->page = p;
    node->slot = s;
    node->data = pg;
    // The node copies the slot's current serial. Handles made from it stay valid until RenewSerial
    // increments that serial.
    node->serial = pg->serial[s];

    const NodeLink self = node->Link();
    const NodeLink none = NodeLink::None();
    pg->radius[s] = 0.0f;
    pg->featureFlags[s] = NODE_IN_VIEW;
    pg->stateFlags[s] = drawable ? uint32_t(NODE_STATE_DRAWABLE) : 0u;
    pg->lifeFlags[s] = 0;
    pg->drawRecord[s] = nullptr;
    pg->transform[s] = nullptr;
    pg->pendingTransform[s] = nullptr;
    pg->region[s] = nullptr;
    pg->sector[s] = nullptr;
    pg->stage[s] = 0;
    pg->nameHash[s] = 0;
    pg->simulationObject[s] = nullptr;
    pg->entityClass[s] = nullptr;
    pg->dependants[s] = nullptr;
    pg->attachment[s] = nullptr;
    pg->categoryNext[s] = pg->categoryPrev[s] = none;
    pg->treeLower[s] = pg->treeHigher[s] = pg->treeParent[s] = none;
    pg->firstChild[s] = none;
    // A lone node's sibling ring is the node itself. Unlink and the ring walks recognise this as
    // being alone.
    pg->nextSibling[s] = pg->prevSibling[s] = self;
    pg->parent[s] = none;
    pg->nextPendingDelete[s] = none;
    pg->externalRef[s] = nullptr;
    // The creator holds the first reference. Release destroys the slot once the count reaches
    // zero.
    pg->refCount[s] = 1;
    pg->object[s] = node;
    return node;
}

CFWorldNode* CFWorldNode::FromLink(NodeLink link)
{
    return NodeAtLink(link);
}

bool CFWorldNode::IsValid(uint32_t& handle)
{
    // The handle packs the page into bits 0–7, the slot into 8–15 and the serial into 16–31, as
    // Handle() builds it. A page byte of 0xFF returns false at once; for example, kNullNodeHandle
    // 0xFFFF is left as it is.
    if ((handle & 0xFF) == 0xFF)
        return false;
    // Example: handle 0x00070302 gives page 2, slot 3 and serial 7. It is live only while slot 3
    // of page 2 still carries serial 7.
    if (NodeHandleLive(handle & 0xFF, (handle >> 8) & 0xFF, uint16_t(handle >> 16)))
        return true;
    // A stale handle is overwritten with the null handle, so later checks fail at the page test
    // without consulting the pool.
    handle = kNullNodeHandle;
    return false;
}

bool CFWorldNode::IsValid()
{
    // This works like the static form, but a stale node object is cleared entirely, including its
    // data pointer.
    if (page == 0xFF)
        return false;
    if (NodeHandleLive(page, slot, serial))
        return true;
    ClearHandle();
    return false;
}

bool CFWorldNode::Live()
{
    if (!NodeHandleLive(page, slot, serial))
        return false;
    // Storage may have been given back and taken again since this copy was made.
    data = GetNodePagePool().PageData(page);
    return true;
}

void CFWorldNode::ClearHandle()
{
    page = 0xFF;
    slot = 0xFF;
    serial = 0;
    data = nullptr;
}

// ---- references and destruction ----

uint16_t CFWorldNode::Release()
{
    // Releasing a node whose handle is no longer live answers 0 and changes nothing.
    if (!Live())
        return 0;
    uint16_t& count = RefCount();
    // While DestroySlot runs, the count is already zero. A nested Release reached from child
    // deletion or hooks stops here instead of destroying the slot a second time.
    if (count == 0) // already being destroyed
        return 0;
    if (--count)
        return count;
    // The owner is read before DestroySlot runs, because DestroySlot nulls object[slot] and frees
    // the slot.
    CFWorldNode* owner = data->object[slot];
    DestroySlot();
    // A node object made outside the pool belongs to whatever holds it: only its handle is cleared.
    if (owner && GetNodeObjectPool().Free(owner) == 1)
        owner->ClearHandle();
    return 0;
}

void CFWorldNode::DestroySlot()
{
    if (!Live())
        return;
    // Detach runs first, so the node leaves any attachment target while its links and slot are
    // still intact.
    Detach();
    // The registered external pointer is nulled, so its holder no longer points at the destroyed
    // node.
    if (CFWorldNode** ext = ExternalRef())
    {
        *ext = nullptr;
        ExternalRef() = nullptr;
    }
    if (!(LifeFlags() & NODE_LIFE_KEEP_CHILDREN))
    {
        // The last sibling goes first, the first child last; each Delete unlinks one.
        for (uint32_t guard = 0; guard < 0x10000; ++guard)
        {
            CFWorldNode* first = FromLink(FirstChild());
            if (!first)
                break;
            CFWorldNode* next = FromLink(first->NextSibling());
            (next && next != first ? next : first)->Delete();
        }
    }
    if (sHooks.shutdownActionList)
        sHooks.shutdownActionList(this);
    if (sHooks.removeFromNameTree)
        sHooks.removeFromNameTree(this);
    else
        RemoveFromNameTree(this, NodeSector() ? nullptr : WorldOf(this));
    // Unlink also hands on the sector's root and takes the node out of its sector. The sector
    // entry is nulled afterwards so no later step sees the old sector.
    Unlink();
    NodeSector() = nullptr;
    if (sHooks.destroyBehaviours)
        sHooks.destroyBehaviours(this);
    data->simulationObject[slot] = nullptr;
    // Each transform pointer is cleared before the transform is released, so nothing reading the
    // slot during the release finds a released transform.
    for (Transform** t : {&data->transform[slot], &data->pendingTransform[slot]})
        if (Transform* held = *t)
        {
            *t = nullptr;
            held->Release(0);
        }
    if (DrawRecord* draw = data->drawRecord[slot])
    {
        data->drawRecord[slot] = nullptr;
        // The draw record's render-state class is released first, and then the record goes back to
        // its pool.
        if (CFEntityClass* states = draw->renderStateClass)
        {
            draw->renderStateClass = nullptr;
            states->Release();
        }
        GetDrawRecordPool().Free(draw);
    }
    if (CFEntityClass* cls = EntityClass())
    {
        EntityClass() = nullptr;
        cls->Release();
    }
    // A node destroyed while it waits in the pending-delete list leaves it, so the list never names a
    // freed slot.
    if (CFMode_World* world = WorldOf(this))
        world->ForgetPendingDelete(data->object[slot]);
    // ForgetPendingDelete above needs the owner pointer, which is why object[slot] is cleared only
    // at this point.
    data->object[slot] = nullptr;
    // The page's storage may go with its last slot: nothing of it is touched after this.
    GetNodePagePool().FreeSlot(page, slot);
}

void CFWorldNode::ReleaseTree()
{
    if (!Live())
        return;
    CFWorldNode* self = data->object[slot];
    if (!self)
        return;
    // Walks this node's sibling ring and releases the subtree under each member before any member
    // itself is released.
    CFWorldNode* n = self;
    do
    {
        if (CFWorldNode* child = FromLink(n->FirstChild()))
            child->ReleaseTree();
        n = FromLink(n->NextSibling());
    } while (n && n != self);
    for (;;)
    {
        // Destroying a member unlinks it, so self's next link moves on to the following member
        // until self stands alone.
        CFWorldNode* other = FromLink(self->NextSibling());
        if (!other || other == self)
            break;
        other->Release();
    }
    self->Release();
}

void CFWorldNode::RenewSerial(bool recursive)
{
    if (!Live())
        return;
    // The slot serial is incremented, wrapping at 16 bits, and stored in this node and in the
    // owning object. For example, serial 7 becomes 8, and every handle still carrying 7 now fails
    // NodeHandleLive.
    serial = ++data->serial[slot];
    if (CFWorldNode* owner = data->object[slot])
        owner->serial = serial;
    if (sHooks.serialRenewed)
        sHooks.serialRenewed(this);
    if (!recursive)
        return;
    // The child ring walk ends when it returns to the first child or reaches a none link.
    CFWorldNode* first = FromLink(FirstChild());
    CFWorldNode* c = first;
    while (c)
    {
        c->RenewSerial(true);
        c = FromLink(c->NextSibling());
        if (c == first)
            break;
    }
}

// ---- rings and the pending-delete list ----

void CFWorldNode::Unlink()
{
    if (!Live())
        return;
    const NodeLink self = Link();
    const NodeLink next = NextSibling();
    const NodeLink prev = PrevSibling();
    CFWorldNode* parent = FromLink(Parent());
    // A node is alone when its next link is none or itself. In that case it has no neighbours to
    // patch.
    const bool alone = next.IsNone() || next == self;
    if (!alone)
    {
        if (CFWorldNode* n = FromLink(next))
            n->PrevSibling() = prev;
        if (CFWorldNode* p = FromLink(prev))
            p->NextSibling() = next;
    }
    // If the node was its parent's first child, the parent's first child becomes the node's next
    // sibling, or none when the node was alone.
    if (parent && parent->FirstChild() == self)
        parent->FirstChild() = alone ? NodeLink::None() : next;
    // A node of the sector's root ring hands the root on.
    if (Sector* sector = NodeSector(); sector && !parent && sector->rootNode == self)
        sector->rootNode = alone ? NodeLink::None() : next;
    if (NodeSector())
    {
        if (sHooks.removeFromSector)
            sHooks.removeFromSector(this);
        else
            RemoveFromSector();
    }
    // Both links become none rather than self. A later Unlink then treats the node as alone, and
    // FromLink on the links gives null.
    NextSibling() = NodeLink::None();
    PrevSibling() = NodeLink::None();
}

namespace
{
void LeaveSectors(CFWorldNode* node)
{
    // Depth first, every descendant leaves its sector but stays in its sibling ring. The subtree
    // remains intact while none of it is filed in a sector.
    CFWorldNode* first = CFWorldNode::FromLink(node->FirstChild());
    for (CFWorldNode* c = first; c;)
    {
        if (c->NodeSector())
        {
            if (GetWorldNodeHooks().removeFromSector)
                GetWorldNodeHooks().removeFromSector(c);
            else
                c->RemoveFromSector();
        }
        LeaveSectors(c);
        c = CFWorldNode::FromLink(c->NextSibling());
        if (c == first)
            break;
    }
}
} // namespace

void CFWorldNode::Delete()
{
    if (!Live())
        return;
    // The world of the node's sector takes precedence over WorldOf.
    DeleteFrom(NodeSector() && NodeSector()->world ? NodeSector()->world : WorldOf(this));
}

void CFWorldNode::DeleteFrom(CFMode_World* world)
{
    if (!Live())
        return;
    CFWorldNode* owner = data->object[slot];
    // A node that is already flagged, or already found in the world's list, is not queued a second
    // time.
    if ((LifeFlags() & NODE_LIFE_PENDING_DELETE) || (world && world->IsPendingDelete(owner)))
        return;
    // Leaving now, the node is no longer found by name and its behaviours hear it once.
    if (NodeSector() && world)
        RemoveFromWorld(world);
    Unlink();
    LeaveSectors(this);
    // With its parent link at none, the unlinked node is a root of its own subtree.
    Parent() = NodeLink::None();
    // Outside the world's update (phase 11 and beyond) nothing walks the nodes: destroyed at once.
    if (!world || world->currentPhase > kWorldPhaseUpdateLast)
    {
        Destroy();
        return;
    }
    // The node is pushed on the head of the list, which is chained through nextPendingDelete.
    // pendingDestruction always names the newest entry.
    NextPendingDelete() = world->pendingDestruction ? world->pendingDestruction->Link() : NodeLink::None();
    world->pendingDestruction = owner;
    LifeFlags() |= NODE_LIFE_PENDING_DELETE;
    if (LifeFlags() & NODE_LIFE_KEEP_CHILDREN)
        return;
    // The children queue after the node, so the list (newest first) destroys them before it.
    std::vector<CFWorldNode*> children;
    // The children are collected first because each DeleteFrom unlinks its child from this ring,
    // which would disturb a live walk. The collection is capped at 0x10000 entries.
    CFWorldNode* first = FromLink(FirstChild());
    for (CFWorldNode* c = first; c && children.size() < 0x10000;)
    {
        children.push_back(c);
        c = FromLink(c->NextSibling());
        if (c == first)
            break;
    }
    for (CFWorldNode* c : children)
        c->DeleteFrom(world);
}

void CFWorldNode::Destroy()
{
    if (!Live())
        return;
    if (sHooks.beforeDestroy)
        sHooks.beforeDestroy(this);
    else
    {
        // Without the hook, the node is deactivated if it is active. Stages −2, −1 and 0 are then
        // shut down in that order, each behaviour gets OnDestroy, and the region is cleared.
        if (LifeFlags() & NODE_LIFE_ACTIVE)
            Deactivate();
        for (int32_t stage = -2; stage <= 0; ++stage)
            ShutdownStage(stage);
        // OnDestroy runs on a copy of the behaviour list, since a behaviour may change the chain
        // while it is told.
        std::vector<CFBehaviour*> list;
        for (BehaviourBlock* b = &Behaviours(); b; b = b->next)
            for (CFBehaviour* behaviour : b->behaviours)
                if (behaviour)
                    list.push_back(behaviour);
        for (CFBehaviour* behaviour : list)
            behaviour->OnDestroy();
        SetRegion(nullptr);
    }
    // Drops one reference. The slot is destroyed only if that was the last reference.
    Release();
}

void CFWorldNode::SetRegion(CFBehaviour* room)
{
    bool live = Live();
    if (live)
    {
        // A copy of the chain (held inline for the usual few): a behaviour told may leave the node. Most
        // nodes a world file makes have none to tell.
        const BehaviourBlock& chain = Behaviours();
        if (chain.next || chain.behaviours[0] || chain.behaviours[1] || chain.behaviours[2] ||
            chain.behaviours[3])
        {
            for (CFBehaviour* behaviour : NodeBehaviourSnapshot(this))
                behaviour->OnRegionChanged(room);
            // Liveness is re-read after the behaviours are told, so the transform-changed flag
            // below is set only for a node that is still live.
            live = Live();
        }
    }
    Region() = room;
    // A flag already set would be set again to no effect.
    if (room && live && CommittedTransform() && !(FeatureFlags() & NODE_TRANSFORM_CHANGED))
        SetFlags(NODE_TRANSFORM_CHANGED, NODE_TRANSFORM_CHANGED, false, true);
}

DrawRecord* CFWorldNode::GetDrawRecord(bool create)
{
    // No liveness test is made here, so data must be current. With create false, no record is ever
    // taken from the pool.
    DrawRecord*& draw = data->drawRecord[slot];
    if (!draw && create)
        draw = DrawRecordPoolTake();
    return draw;
}
