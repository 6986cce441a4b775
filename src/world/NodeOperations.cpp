// Node operations that tie a node to its behaviours and to the node it is attached to, its staged life
// (initialisation and shut-down stages) and its service behaviours (timer, counter, observed node,
// pool info, action list).
#include <cmath>
#include <vector>

#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "registry/stock/StockEntry.h"
#include "registry/stock/StockWorld.h"
#include "world/AttachmentStore.h"
#include "world/BehaviourLayerSeam.h"
#include "world/CFBehaviour.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeLinks.h"
#include "world/NodeWalk.h"
#include "world/Sector.h"
#include "world/Transform.h"

namespace
{

// NoFileAndCatchUp activates a behaviour just before it replays this stage. RemoveBehaviour
// deactivates only for a node past this stage.
constexpr int32_t kNoActivationStage = 8;
// At this stage, InitialiseStage hands the pool-info behaviour to the poolReady hook.
constexpr int32_t kNoLastStage = 9;
// At stage 6, a node whose box passes ±200 on any axis is marked NODE_STATE_LARGE.
constexpr float kNoLargeExtent = 200.0f;

void* NoContextOf(Sector* sector)
{
    // The context passed on is the sector's packageHash carried in a pointer, or 0 when there is
    // no sector.
    return reinterpret_cast<void*>(uintptr_t(sector ? sector->packageHash : 0));
}

NodeBehaviourSnapshot NoBehavioursOf(CFWorldNode* node)
{
    return NodeBehaviourSnapshot(node);
}

// Recomputes a block's phase union after its entries were moved by hand.
void NoRecomputeUnion(BehaviourBlock* block)
{
    uint16_t u = 0;
    // A block has four places. The union is the OR of the phase bits of the occupied places only.
    for (int i = 0; i < 4; ++i)
        if (block->behaviours[i])
            u |= block->phase[i];
    block->phaseUnion = u;
}

// The sector's kind list, the catch-up with the node's stages and the node flags: the common end of
// AddBehaviour and AddBehaviourFirst.
void NoFileAndCatchUp(CFWorldNode* node, CFBehaviour* b)
{
    if (Sector* sector = node->NodeSector())
        sector->AddToKindList(b);
    CFMode_World* world = node->World();
    // stage[slot] counts the stages the node has passed, and a late behaviour replays each of them
    // in order. For example, a count of 9 runs stages 0 to 8 and activates just before stage 8.
    const int32_t passed = node->data->stage[node->slot];
    for (int32_t stage = 0; stage < passed; ++stage)
    {
        if (stage == kNoActivationStage)
            b->Activate(world, NoContextOf(world ? world->mainSector : nullptr), NoContextOf(node->NodeSector()));
        b->InitialiseStage(world, stage);
    }
    node->SetKindFlag(b);
    node->ApplyBehaviourPhaseFlags(b);
}

// The node's room node lies in another sector than the node.
bool NoRoomInOtherSector(CFWorldNode* node, CFBehaviour* room)
{
    // A missing or dead room node counts as being in the same sector.
    if (!room || !room->node || !NodeLive(room->node))
        return false;
    return room->node->NodeSector() != node->NodeSector();
}

} // namespace

// ---- behaviours ----

void CFWorldNode::SetKindFlag(CFBehaviour* b)
{
    if (!b || !NodeLive(this))
        return;
    // A kind that maps to no node bit leaves the flags as they are.
    if (const uint32_t bit = NodeFlagsOfKind(b->kind))
        SetFlags(bit, bit, false, true);
}

void CFWorldNode::ApplyBehaviourPhaseFlags(CFBehaviour* b)
{
    if (!b || !NodeLive(this))
        return;
    const uint32_t bits = NodeFlagsOfPhase(b->phaseFlags);
    if (bits)
        SetFlags(bits, bits, false, true);
}

void CFWorldNode::AddBehaviourFirst(CFBehaviour* b)
{
    if (!b || !NodeLive(this))
        return;
    int32_t index = 0;
    // A behaviour already on the node is not added again and raises no error.
    if (Behaviours().FindBehaviour(b, &index))
        return;
    // The owner is set before AddBehaviour, so the block sees a behaviour that already knows its
    // node.
    b->node = this;
    if (!Behaviours().AddBehaviour(b))
        return;
    // The behaviour went to the first free place: the previous first takes that place instead.
    BehaviourBlock* first = &Behaviours();
    BehaviourBlock* at = first->FindBehaviour(b, &index);
    // The three parallel arrays (behaviour, kind, phase) are swapped together. Both blocks' phase
    // unions are recomputed because phases moved between them.
    if (at && !(at == first && index == 0))
    {
        std::swap(first->behaviours[0], at->behaviours[index]);
        std::swap(first->kinds[0], at->kinds[index]);
        std::swap(first->phase[0], at->phase[index]);
        NoRecomputeUnion(first);
        NoRecomputeUnion(at);
    }
    NoFileAndCatchUp(this, b);
}

void CFWorldNode::MoveBehaviourFrom(CFWorldNode* other, CFBehaviour* b)
{
    if (!b || !NodeLive(this))
        return;
    // With no explicit source, the behaviour's current node is the source.
    CFWorldNode* from = other ? other : b->node;
    if (from == this)
        return;
    // The source gives up its list entry, its kind-list filing and its simulation-object pointer.
    // Unlike AddBehaviourFirst, the destination does no stage catch-up.
    if (from && NodeLive(from))
    {
        int32_t index = 0;
        if (from->Behaviours().FindBehaviour(b, &index))
        {
            from->Behaviours().RemoveBehaviour(b);
            if (Sector* s = from->NodeSector())
                s->RemoveFromKindList(b);
            if (from->data->simulationObject[from->slot] == b)
                from->data->simulationObject[from->slot] = nullptr;
        }
    }
    b->node = this;
    if (!Behaviours().AddBehaviour(b))
        return;
    SetKindFlag(b);
    if (Sector* s = NodeSector())
    {
        s->RemoveFromKindList(b); // the flag change may have filed it already
        s->AddToKindList(b);
    }
    ApplyBehaviourPhaseFlags(b);
}

void CFWorldNode::RemoveBehaviour(CFBehaviour* b, bool deactivate, bool destroy)
{
    if (!b || !NodeLive(this))
        return;
    int32_t index = 0;
    if (!Behaviours().FindBehaviour(b, &index))
        return;
    // Activation came just before stage 8, so only a node past it has anything to undo.
    if (deactivate && data->stage[slot] > kNoActivationStage)
        b->Deactivate();
    // The behaviour leaves the block, the sector's kind list and the simulation-object slot, in
    // that order.
    Behaviours().RemoveBehaviour(b);
    if (Sector* s = NodeSector())
        s->RemoveFromKindList(b);
    if (data->simulationObject[slot] == b)
        data->simulationObject[slot] = nullptr;
    if (destroy)
    {
        // OnDestroy runs before delete, and b must not be used after this call.
        b->OnDestroy();
        delete b;
    }
}

// ---- attachment ----

void CFWorldNode::Detach()
{
    if (!NodeLive(this))
        return;
    AttachmentRecord* r = data->attachment[slot];
    if (!r)
        return;
    CFWorldNode* target = r->target;
    if (target && NodeLive(target))
    {
        // When r heads the target's dependants ring, the head moves to the next record. A ring of
        // one becomes empty.
        AttachmentRecord*& head = target->data->dependants[target->slot];
        if (head == r)
            head = r->next != r ? r->next : nullptr;
    }
    if (r->next && r->prev)
    {
        r->prev->next = r->next;
        r->next->prev = r->prev;
    }
    // The record is left linked to itself, so a later unlink of it changes nothing.
    r->next = r->prev = r;
    // The embedded transform lives inside the record, so only an external offset is released.
    if (r->relative && r->relative != &r->embedded)
        r->relative->Release(0);
    r->relative = nullptr;
    if (r->targetTransform)
        r->targetTransform->Release(0);
    r->targetTransform = nullptr;
    r->target = nullptr;
    r->bone = nullptr;
    if (r->world)
        for (AttachmentStore* s = r->world->fileState.attachmentStores; s;)
        {
            s->Free(r);
            s = s->next;
            if (s == r->world->fileState.attachmentStores)
                break;
        }
    else
        r->inUse = false;
    data->attachment[slot] = nullptr;
    SetFlags(0, NODE_HAS_ATTACHMENT, false, true);
}

void CFWorldNode::DetachAll()
{
    if (!NodeLive(this))
        return;
    // Each pass removes the current head, either through Detach or by unlinking it by hand. The
    // loop is capped at 0x10000 passes.
    for (uint32_t guard = 0; guard < 0x10000; ++guard)
    {
        AttachmentRecord* head = data->dependants[slot];
        if (!head)
            return;
        CFWorldNode* attached = head->node;
        if (attached && NodeLive(attached) && attached->data->attachment[attached->slot] == head)
            attached->Detach();
        else
        {
            // A record whose node is gone: it leaves the ring on its own.
            data->dependants[slot] = head->next != head ? head->next : nullptr;
            head->prev->next = head->next;
            head->next->prev = head->prev;
            head->next = head->prev = head;
        }
    }
}

bool CFWorldNode::ResolveAttachment()
{
    if (!NodeLive(this))
        return false;
    AttachmentRecord* r = data->attachment[slot];
    if (!r)
        return false;
    // The target is looked up by name only when none is set. A target equal to this node is
    // refused.
    if (!r->target && r->targetNameHash && r->world)
    {
        CFWorldNode* target = r->world->FindNode(r->targetNameHash, nullptr, this, 0);
        if (!target || target == this || !NodeLive(target))
            return false;
        r->target = target;
        AttachmentRecord*& head = target->data->dependants[target->slot];
        if (!head)
        {
            head = r;
            r->next = r->prev = r;
        }
        else
        {
            // The new record joins at the tail of the ring, just before the head. For example,
            // ring {A} becomes A⇄r with r.prev = A.
            r->next = head;
            r->prev = head->prev;
            head->prev->next = r;
            head->prev = r;
        }
    }
    if (!r->target || !NodeLive(r->target))
        return false;
    // The AddRef here pairs with the Release in Detach. Bone attachments take no transform
    // reference.
    if (!r->boneNameHash && !r->targetTransform)
        if (Transform* t = r->target->CommittedTransform())
        {
            t->AddRef(0);
            r->targetTransform = t;
        }
    return true;
}

int32_t CFWorldNode::AttachToNode(CFWorldNode* target, uint32_t boneHash, uint32_t flags, Transform* offset,
                                  bool recursive)
{
    // Returns 1 on success and 0 on any refusal. A node needs its own committed transform to
    // attach.
    if (!NodeLive(this) || !CommittedTransform())
        return 0;
    if (!target || !NodeLive(target) || target == this)
        return 0;
    // Detaching first leaves the node with at most one record.
    Detach();
    CFMode_World* world = World();
    AttachmentRecord* r = world ? TakeAttachmentRecord(world->fileState.attachmentStores) : nullptr;
    if (!r)
        return 0;
    SetFlags(NODE_HAS_ATTACHMENT, NODE_HAS_ATTACHMENT, false, true);
    r->world = world;
    r->node = this;
    r->target = target;
    r->flags = flags;
    r->boneNameHash = boneHash;
    // The name hash is kept so ResolveAttachment can find the target again by name.
    r->targetNameHash = target->NameHash();
    if (offset)
        offset->AddRef(0);
    r->relative = offset;
    AttachmentRecord*& head = target->data->dependants[target->slot];
    if (!head)
    {
        head = r;
        r->next = r->prev = r;
    }
    else
    {
        r->next = head;
        r->prev = head->prev;
        head->prev->next = r;
        head->prev = r;
    }
    data->attachment[slot] = r;
    // A node past stage 0 is resolved at once. A node at stage 0 is resolved by InitialiseStage at
    // stage 0.
    if (data->stage[slot] > 0)
        ResolveAttachment();
    Matrix44 bone;
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    if ((flags & ATTACH_KEEP_RELATIVE) && boneHash && hooks.boneMatrix && hooks.boneMatrix(target, boneHash, &bone))
    {
        // The offset becomes the node's placement seen from the bone, so the node stays where it is.
        Matrix44 inverse, placement, relative;
        CommittedTransform()->GetMatrix(placement);
        if (qmMatInverse(inverse, bone))
        {
            // relative = inverse(bone) × placement, so that bone × relative reproduces the current
            // placement. A bone with no inverse leaves the offset as given.
            qmMatMultiply(relative, inverse, placement);
            if (!r->relative || r->relative == &r->embedded)
            {
                r->embedded.Init(0, nullptr, nullptr);
                r->relative = &r->embedded;
            }
            r->relative->SetMatrix(relative);
        }
    }
    // Each child attaches to the same target with the same arguments, visited backward.
    if (recursive)
        ForEachChildBackward(this, [&](CFWorldNode* c) { c->AttachToNode(target, boneHash, flags, offset, true); });
    return 1;
}

// ---- stages ----

// NodeStageIsEmpty answers for this function: a change to what a stage does goes there too.
void CFWorldNode::InitialiseStage(CFMode_World* world, int32_t stage)
{
    if (!NodeLive(this))
        return;
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    // The pool hook runs before the class and the behaviours see stage 9.
    if (stage == kNoLastStage && (FeatureFlags() & NODE_HAS_POOL_INFO) && hooks.poolReady)
        if (CFBehaviour* info = FirstBehaviourOfKind(BK_POOL_INFO))
            hooks.poolReady(this, info);
    // Class references resolve at every stage, before the node's own stage work and its
    // behaviours.
    if (CFEntityClass* cls = EntityClass())
        cls->ResolveReferences(world, this, stage);
    if (stage == 0)
    {
        if (data->attachment[slot])
            ResolveAttachment();
        if (DrawRecord* draw = data->drawRecord[slot]; draw && NoRoomInOtherSector(this, draw->farRoom))
            SetFlags(NODE_PORTAL_TO_SECTOR, NODE_PORTAL_TO_SECTOR, false, true);
    }
    else if (stage == 1)
    {
        // The path may be the world (pending) transform alone: a moving committed copy stands before it.
        const Transform* committed = CommittedTransform();
        const Transform* pending = PendingTransform();
        if (((committed && (committed->flags & kSplinePathTransform)) ||
             (pending && (pending->flags & kSplinePathTransform))) &&
            hooks.resolveSplinePath)
            hooks.resolveSplinePath(this, world);
    }
    else if (stage == 4)
    {
        uint32_t& state = StateFlags();
        // At stage 4, a node that is neither enabled nor dormant becomes dormant, and each
        // behaviour is told first.
        if (!(state & (NODE_STATE_ENABLED | NODE_STATE_DORMANT)))
        {
            for (CFBehaviour* b : NoBehavioursOf(this))
                b->SetDormant(1);
            StateFlags() |= NODE_STATE_DORMANT;
        }
    }
    else if (stage == 6)
    {
        DrawRecord* draw = data->drawRecord[slot];
        // With fixed bounds, the draw size is half the largest extent. Otherwise the bounds are
        // recomputed before the box test below.
        if (StateFlags() & NODE_STATE_FIXED_BOUNDS)
        {
            if (draw)
                draw->size = GetLargestExtent() * 0.5f;
        }
        else
            UpdateBounds();
        if (draw)
        {
            const NodeBox& box = data->box[slot];
            const bool large = box.max.x > kNoLargeExtent || box.max.y > kNoLargeExtent ||
                               box.max.z > kNoLargeExtent || box.min.x < -kNoLargeExtent ||
                               box.min.y < -kNoLargeExtent || box.min.z < -kNoLargeExtent;
            StateFlags() = large ? (StateFlags() | NODE_STATE_LARGE) : (StateFlags() & ~NODE_STATE_LARGE);
        }
    }
    // Behaviours run each stage after the node's own work for that stage.
    for (CFBehaviour* b : NoBehavioursOf(this))
        b->InitialiseStage(world, stage);
}

void CFWorldNode::ShutdownStage(int32_t stage)
{
    if (!NodeLive(this))
        return;
    if (stage == 0)
    {
        // Stage 0 undoes attachment in both directions, to this node's target and from its
        // dependants, and then leaves the world.
        Detach();
        DetachAll();
        if (Sector* s = NodeSector())
            RemoveFromWorld(s->world);
    }
    for (CFBehaviour* b : NoBehavioursOf(this))
        b->ShutdownStage(stage);
}

void CFWorldNode::ShutdownStageTree(int32_t stage)
{
    if (!NodeLive(this))
        return;
    // Each member of this node's ring shuts down its children first, depth first, and then itself.
    // A call on one child therefore covers all its siblings.
    ForEachInRing(this,
                  [&](CFWorldNode* m)
                  {
                      if (CFWorldNode* child = FromLink(m->FirstChild()))
                          child->ShutdownStageTree(stage);
                      m->ShutdownStage(stage);
                  });
}

// ---- replication ----

void CFWorldNode::CopyStateTo(CFWorldNode* replica, void* context)
{
    if (!NodeLive(this) || !replica || !NodeLive(replica) || replica == this)
        return;
    replica->FeatureFlags() = FeatureFlags();
    replica->StateFlags() = StateFlags();
    // The replica takes every feature and state flag but is marked not active.
    replica->LifeFlags() &= uint8_t(~NODE_LIFE_ACTIVE);
    Transform* source = CommittedTransform();
    // A transform is copied only when the source owns one and the replica has none. The replica
    // gets a fresh pooled transform.
    if (source && !(StateFlags() & NODE_STATE_SHARES_PARENT_TRANSFORM) && !replica->CommittedTransform())
        if (Transform* fresh = TakePooledTransform())
        {
            fresh->CopyFrom(*source);
            replica->CommittedTransform() = fresh;
        }
    replica->SetNodeTimer(GetTimerValue(this));
    replica->SetNodeCounter(GetCounterValue(this));
    replica->data->box[replica->slot] = data->box[slot];
    replica->data->radius[replica->slot] = data->radius[slot];
    if (CFEntityClass* cls = EntityClass(); cls && !replica->EntityClass())
    {
        CFEntityClass* copy = CFEntityClass::Instantiate(cls, replica->World(), replica, context);
        replica->EntityClass() = copy;
    }
    if (DrawRecord* draw = data->drawRecord[slot])
        if (DrawRecord* to = replica->GetOrCreateDrawRecord())
        {
            // The struct copy would overwrite the replica's render-state class, so it is saved and
            // put back. When the replica had none, one is instantiated from the source's.
            CFEntityClass* keep = to->renderStateClass;
            *to = *draw;
            to->renderStateClass = keep;
            if (draw->renderStateClass && !keep)
                to->renderStateClass =
                    CFEntityClass::Instantiate(draw->renderStateClass, replica->World(), replica, context);
        }
}

// ---- services ----

void CFWorldNode::SetNodeTimer(float seconds)
{
    ::SetNodeTimer(this, seconds);
}

void CFWorldNode::AddToNodeTimer(float seconds)
{
    AddToTimer(this, seconds);
}

void CFWorldNode::SetNodeCounter(int32_t value)
{
    ::SetNodeCounter(this, value);
}

void CFWorldNode::AddToNodeCounter(int32_t value)
{
    AddToCounter(this, value);
}

void CFWorldNode::SetNodeTimerRunning(bool run)
{
    if (!NodeLive(this))
        return;
    // Stopping only clears the state flag, while starting goes through the free function.
    if (!run)
    {
        StateFlags() &= ~NODE_STATE_TIMER_RUNNING;
        return;
    }
    ::SetNodeTimerRunning(this, true);
}

void CFWorldNode::SetObservedNode(CFWorldNode* observed)
{
    if (!NodeLive(this))
        return;
    // The class hash is computed once, on the first call.
    static const uint32_t observeClass = qkNameHash("tarsktech::engine::BehaviourObserveNode");
    CFBehaviour* observe = FirstBehaviourOfKind(BK_OBSERVE_NODE);
    // A behaviour is created only when there is something to observe. A null node with no
    // behaviour does nothing.
    if (!observe && observed)
    {
        observe = CreateBehaviour(observeClass, this, "Unknown", nullptr, nullptr);
        if (observe)
            AddBehaviour(observe);
    }
    if (observe && GetWorldNodeHooks().setObserved)
        GetWorldNodeHooks().setObserved(observe, observed, observed && NodeLive(observed) ? observed->NameHash() : 0);
}

void CFWorldNode::SetObservedNodeName(uint32_t nameHash)
{
    if (!NodeLive(this))
        return;
    static const uint32_t observeClass = qkNameHash("tarsktech::engine::BehaviourObserveNode");
    CFBehaviour* observe = FirstBehaviourOfKind(BK_OBSERVE_NODE);
    // A zero hash with no behaviour does nothing. Otherwise the name is handed on without a node.
    if (!observe && nameHash)
    {
        observe = CreateBehaviour(observeClass, this, "Unknown", nullptr, nullptr);
        if (observe)
            AddBehaviour(observe);
    }
    if (observe && GetWorldNodeHooks().setObserved)
        GetWorldNodeHooks().setObserved(observe, nullptr, nameHash);
}

CFBehaviour* CFWorldNode::GetPoolInfo()
{
    if (!NodeLive(this))
        return nullptr;
    // An existing pool-info behaviour is returned. Otherwise one is created and added, and null
    // comes back only when creation fails.
    if (FeatureFlags() & NODE_HAS_POOL_INFO)
        if (CFBehaviour* info = FirstBehaviourOfKind(BK_POOL_INFO))
            return info;
    static const uint32_t poolClass = qkNameHash("tarsktech::engine::BehaviourPoolInfo");
    CFBehaviour* made = CreateBehaviour(poolClass, this, "Unknown", nullptr, nullptr);
    if (!made)
        return nullptr;
    AddBehaviour(made);
    return made;
}

void CFWorldNode::AttachActionList(void* list)
{
    if (NodeLive(this) && GetWorldNodeHooks().attachActionList)
        GetWorldNodeHooks().attachActionList(this, list);
}

CFBehaviour* CFWorldNode::FindBehaviourThroughRef(uint8_t kind, uint32_t nameHash, CFMode_World* world)
{
    CFWorldNode* node = world && nameHash ? world->FindNode(nameHash, nullptr, nullptr, 0) : nullptr;
    if (!node || !NodeLive(node))
        return nullptr;
    // The named node's own behaviour of this kind wins. Otherwise one hop through its
    // node-reference behaviour is tried, and no further.
    if (CFBehaviour* b = node->FirstBehaviourOfKind(kind))
        return b;
    CFBehaviour* ref = node->FirstBehaviourOfKind(BK_NODE_REF);
    const WorldNodeHooks& hooks = GetWorldNodeHooks();
    CFWorldNode* linked = ref && hooks.nodeRefTarget ? hooks.nodeRefTarget(ref) : nullptr;
    return linked && NodeLive(linked) ? linked->FirstBehaviourOfKind(kind) : nullptr;
}
