// Node placement and replication: putting a node at a position or another node's place, and copying a
// node (with its children and siblings) under a name made from a format and a shared counter.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "kernel/qkNameHash.h"
#include "world/AttachmentStore.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodePoolHooks.h"
#include "world/NodeWalk.h"
#include "world/Sector.h"
#include "world/Transform.h"
#include "world/WorldFile.h"

namespace
{

constexpr int32_t kNrpLastStage = 9;
// Before this stage is initialised, a node that is not yet active is activated. Every earlier
// stage therefore runs on a node that has not been activated.
constexpr int32_t kNrpActivationStage = 8;
// Most characters copied from a format into prefix or suffix. Both buffers hold one more byte and
// start zeroed, so strncpy always leaves a terminator even when it copies the full 31.
constexpr size_t kNrpFormatPart = 31;

// Guards sNrpCounter, so concurrent replications with addCounter each get a distinct value.
std::mutex sNrpCounterLock;
int32_t sNrpCounter = 0;

// A node counts as live only when it is non-null, has its data block and answers IsValid. Every
// entry point here checks this before touching slot-indexed data.
bool NrpLive(CFWorldNode* n)
{
    return n && n->data && n->IsValid();
}

// The sector's packageHash, carried in a pointer, serves as the context that activation receives.
// A null sector gives a null context.
void* NrpContextOf(Sector* sector)
{
    return reinterpret_cast<void*>(uintptr_t(sector ? sector->packageHash : 0));
}

// Runs each stage from the node's stored next stage up to the capped last stage. The stored byte
// advances after every stage, so a later call resumes where this one stopped. Without a world, or
// when next is already past last, nothing runs.
void NrpCatchUpStages(CFMode_World* w, CFWorldNode* node, Sector* sector)
{
    if (!w)
        return;
    uint8_t& next = node->data->stage[node->slot];
    const int32_t last = w->currentStage - 1 < kNrpLastStage ? w->currentStage - 1 : kNrpLastStage;
    for (int32_t s = next; s <= last; ++s)
    {
        if (s == kNrpActivationStage && !(node->LifeFlags() & NODE_LIFE_ACTIVE))
            node->Activate(w, NrpContextOf(w->mainSector), NrpContextOf(sector));
        node->InitialiseStage(w, s);
        next = uint8_t(s + 1);
    }
}

// The room and sector rule of Place: nothing when the target shares both, else under a room target or
// beside any other.
void NrpFollowTarget(CFWorldNode* node, CFWorldNode* target)
{
    // A dead target, or the node itself, leaves the node where it is.
    if (!NrpLive(target) || target == node)
        return;
    if (target->Region() == node->Region() && target->NodeSector() == node->NodeSector())
        return;
    if (target->FirstBehaviourOfKind(BK_ROOM))
    {
        node->Reparent(target);
        return;
    }
    // Beside the target, through Reparent so that the subtree follows into the target's sector.
    node->Reparent(nullptr, nullptr, target);
}

} // namespace

// Finds the first "%s" or "%S" in the format. With a mark, only the text after it (at most 31
// characters) is hashed, chained onto the source's name hash. Without one, the whole format is
// hashed on its own. For example, "%s_copy" with counter 3 gives qkNameHash("_r3",
// qkNameHash("_copy", sourceNameHash)). A negative counter adds no "_r" part.
uint32_t CFWorldNode::ReplicaNameHash(uint32_t sourceNameHash, const char* format, int32_t counter)
{
    char prefix[kNrpFormatPart + 1] = {};
    char suffix[kNrpFormatPart + 1] = {};
    bool hasName = false;
    if (format)
    {
        const char* mark = nullptr;
        // Stops one character early so that c[1] is always inside the string.
        for (const char* c = format; c[0] && c[1]; ++c)
            if (c[0] == '%' && (c[1] == 's' || c[1] == 'S'))
            {
                mark = c;
                break;
            }
        if (mark)
        {
            hasName = true;
            std::strncpy(suffix, mark + 2, kNrpFormatPart);
        }
        else
            std::strncpy(prefix, format, kNrpFormatPart);
    }
    uint32_t hash = hasName ? qkNameHash(suffix, sourceNameHash) : qkNameHash(prefix);
    if (counter >= 0)
    {
        char tail[16];
        // Sixteen bytes hold "_r", any int32_t value (at most 11 characters) and the terminator.
        std::snprintf(tail, sizeof tail, "_r%d", counter);
        hash = qkNameHash(tail, hash);
    }
    return hash;
}

// Returns the current value, then increments it under the lock. The first call after
// SetReplicaCounter(n) returns n.
int32_t CFWorldNode::NextReplicaCounter()
{
    std::lock_guard<std::mutex> hold(sNrpCounterLock);
    return sNrpCounter++;
}

void CFWorldNode::SetReplicaCounter(int32_t value)
{
    std::lock_guard<std::mutex> hold(sNrpCounterLock);
    sNrpCounter = value;
}

// Does nothing without a committed transform. The position is written with w forced to 1 and
// marked changed, and PropagateTransform then carries the change down when recursive. A target
// takes precedence over a sector. A sector is used only when it differs from the current one, and
// the node then goes beside that sector's root node.
void CFWorldNode::Place(const Vec4* position, const Quaternion* rotation, CFWorldNode* target, Sector* sector,
                        bool recursive)
{
    if (!NrpLive(this) || !CommittedTransform())
        return;
    Transform* t = TransformToWrite();
    if (position)
    {
        t->position = {position->x, position->y, position->z, 1.0f};
        t->flags |= TRANSFORM_CHANGED;
    }
    if (rotation)
        t->SetRotation(*rotation);
    PropagateTransform(recursive);
    if (target)
        NrpFollowTarget(this, target);
    else if (sector && sector != NodeSector())
        Reparent(nullptr, sector, sector->RootNode());
}

// Always copies the target's committed position. Rotation and scale are copied only on request.
// Both nodes need a committed transform, and the node then follows the target's room and sector as
// Place does.
void CFWorldNode::PlaceAtNode(CFWorldNode* target, bool copyRotation, bool copyScale, bool recursive)
{
    if (!NrpLive(this) || !NrpLive(target) || !CommittedTransform() || !target->CommittedTransform())
        return;
    Transform* from = target->CommittedTransform();
    Transform* t = TransformToWrite();
    t->position = from->position;
    t->flags |= TRANSFORM_CHANGED;
    if (copyRotation)
        t->SetRotation(from->rotation);
    if (copyScale)
        t->SetScaleVector(from->scale);
    PropagateTransform(recursive);
    NrpFollowTarget(this, target);
}

void CFWorldNode::ChangeRoom(void* crossing, CFBehaviour* room)
{
    if (!NrpLive(this))
        return;
    // Every behaviour is told of the crossing, even when no reparenting follows.
    for (CFBehaviour* b = Behaviours().GetAt(0); b; b = Behaviours().NextBehaviour(b))
        b->SpareNotification(crossing, room);
    CFWorldNode* roomNode = room ? room->node : nullptr;
    // The node goes under the room's node only when that node is live, is not this node, and
    // IsDescendantOf(roomNode, this) does not hold.
    if (NrpLive(roomNode) && roomNode != this && !IsDescendantOf(roomNode, this))
        Reparent(roomNode);
}

// Without a given node, ReleaseToPool picks one. It may answer this node, a node fetched from the
// pool, or null.
CFWorldNode* CFWorldNode::Spawn(bool recursive, const Vec4* position, const Quaternion* rotation,
                                CFWorldNode* target, Sector* sector, CFWorldNode* node)
{
    if (!NrpLive(this))
        return nullptr;
    if (!node)
        node = ReleaseToPool();
    if (!NrpLive(node))
    {
        // When no node could be had, a pool member's pool is recycled through the hook before the
        // null return.
        const NodePoolHooks& hooks = GetNodePoolHooks();
        if ((FeatureFlags() & NODE_HAS_POOL_INFO) && hooks.poolParts && hooks.recyclePool &&
            (hooks.poolParts(this) & NODE_POOL_MEMBER_RECORD))
            hooks.recyclePool(this);
        return nullptr;
    }
    // With no placement arguments, the node is not moved; only its effects are switched on.
    if (!position && !rotation && !target && !sector)
    {
        node->SwitchOnEffects(recursive);
        return node;
    }
    if (!sector)
        sector = node->NodeSector();
    // The default target is the node's own parent, and Place prefers a target over a sector. So
    // the sector is used only when the node has no parent.
    if (!target)
        target = FromLink(node->Parent());
    node->Place(position, rotation, target, sector, recursive);
    node->SwitchOnEffects(recursive);
    return node;
}

// Without an anchor, asSibling must be true or nothing is made. The sector defaults to the
// anchor's sector, then to the source's. The replica is created drawable when the source is, named
// through ReplicaNameHash, and given the source's state and its replicable behaviours. It is then
// linked, attached, entered in the world's name tree, given copies of its children and siblings on
// request, brought up to the world's stage, and given the source's pending dependants.
CFWorldNode* CFWorldNode::Replicate(CFWorldNode* source, CFWorldNode* anchor, Sector* sector, bool asSibling,
                                    const char* format, bool withChildren, bool withSiblings, bool addCounter,
                                    int32_t spare, void* context)
{
    // Without an anchor the copy goes to the end of the sector's root ring.
    if (!NrpLive(source) || (anchor ? !NrpLive(anchor) : !asSibling))
        return nullptr;
    if (!sector)
        sector = anchor ? anchor->NodeSector() : source->NodeSector();
    CFWorldNode* replica = Create((source->StateFlags() & NODE_STATE_DRAWABLE) != 0);
    if (!replica)
        return nullptr;
    replica->NameHash() = ReplicaNameHash(source->NameHash(), format, addCounter ? NextReplicaCounter() : -1);
    source->CopyStateTo(replica, context);

    if (replica->StateFlags() & NODE_STATE_SHARES_PARENT_TRANSFORM)
    {
        // The transform owner is the anchor's parent for a sibling copy and the anchor itself for
        // a child copy.
        CFWorldNode* parent = asSibling ? (anchor ? FromLink(anchor->Parent()) : nullptr) : anchor;
        if (NrpLive(parent))
        {
            Transform* shared = parent->CommittedTransform();
            // An enabled, moving owner shares its pending transform, when it has one, instead of
            // its committed one.
            if (shared && (parent->StateFlags() & NODE_STATE_ENABLED) && (shared->flags & TRANSFORM_MOVING) &&
                parent->PendingTransform())
                shared = parent->PendingTransform();
            if (shared && !replica->CommittedTransform())
            {
                // Two references are taken because the one transform fills both the committed and
                // the pending slot of the replica.
                shared->AddRef(0);
                shared->AddRef(0);
                replica->CommittedTransform() = shared;
                replica->PendingTransform() = shared;
            }
        }
    }

    // Behaviours that replication keeps, except the simulation object.
    CFBehaviour* simulation = source->data->simulationObject[source->slot];
    ForEachNodeBehaviour(source,
                         [&](CFBehaviour* b)
                         {
                             if ((b->phaseFlags & PHASE_NO_REPLICATE) || b == simulation)
                                 return;
                             // A behaviour whose Clone answers null is simply left off the
                             // replica.
                             if (CFBehaviour* copy = b->Clone(context, replica, 0, nullptr))
                                 replica->AddBehaviour(copy);
                         });

    if (asSibling)
        replica->LinkAsSibling(sector, anchor);
    else
        replica->LinkAsChild(sector, anchor);

    // The world comes from the sector when there is one, otherwise from the source.
    CFMode_World* world = sector ? sector->world : source->World();
    if (AttachmentRecord* own = source->data->attachment[source->slot])
    {
        // When the world's store gives no record, the replica gets no attachment and no
        // NODE_HAS_ATTACHMENT flag.
        AttachmentRecord* r = world ? TakeAttachmentRecord(world->fileState.attachmentStores) : nullptr;
        if (r)
        {
            r->world = world;
            r->node = replica;
            // ATTACH_TARGET_PENDING leaves the target to be found again by name for the copy.
            r->flags = own->flags | ATTACH_TARGET_PENDING;
            r->targetNameHash = own->targetNameHash;
            r->boneNameHash = own->boneNameHash;
            if (own->relative)
            {
                // The relative data is copied into the record's own embedded storage, so the
                // replica does not point at the source's record.
                r->embedded.CopyFrom(*own->relative);
                r->relative = &r->embedded;
            }
            replica->data->attachment[replica->slot] = r;
            replica->SetFlags(NODE_HAS_ATTACHMENT, NODE_HAS_ATTACHMENT, false, true);
        }
    }

    if (world)
    {
        if (!world->nodeTreeRoot)
            world->nodeTreeRoot = replica;
        else
            InsertIntoNameTree(world->nodeTreeRoot, replica);
    }
    replica->LifeFlags() |= NODE_LIFE_REPLICA;

    if (withChildren || withSiblings)
    {
        // Marked nodes are the copies made in this call: a sibling walk passes over them.
        replica->LifeFlags() |= NODE_LIFE_REPLICATION_MARK;
        // The first child is copied under the replica with withSiblings true, so that nested call
        // copies the child's whole ring.
        if (withChildren)
            if (CFWorldNode* child = FromLink(source->FirstChild());
                child && !(child->LifeFlags() & NODE_LIFE_REPLICATION_MARK))
                Replicate(child, replica, sector, false, format, true, true, addCounter, spare, context);
        if (withSiblings)
        {
            // The ring is gathered before any copy is made. When the anchor is in the source's
            // ring, new copies join that same ring, and this snapshot keeps them from being
            // walked.
            std::vector<CFWorldNode*> ring;
            ForEachInRing(FromLink(source->NextSibling()),
                          [&](CFWorldNode* n)
                          {
                              if (n != source)
                                  ring.push_back(n);
                          });
            std::vector<CFWorldNode*> made;
            CFWorldNode* previous = replica;
            for (CFWorldNode* n : ring)
            {
                if (!NrpLive(n) || n == source || (n->LifeFlags() & NODE_LIFE_REPLICATION_MARK))
                    continue;
                // Each copy is linked after the previous one, so the order is kept. A source ring
                // A, B, C gives A', then B' after A', then C' after B'. Nested calls pass
                // withSiblings false, so they do not walk the ring again.
                CFWorldNode* copy =
                    Replicate(n, previous, sector, true, format, withChildren, false, addCounter, spare, context);
                if (!copy)
                    continue;
                copy->LifeFlags() |= NODE_LIFE_REPLICATION_MARK;
                made.push_back(copy);
                previous = copy;
            }
            // The marks only matter during this call and are cleared once the ring is done.
            for (CFWorldNode* n : made)
                n->LifeFlags() &= uint8_t(~NODE_LIFE_REPLICATION_MARK);
        }
        replica->LifeFlags() &= uint8_t(~NODE_LIFE_REPLICATION_MARK);
    }

    // Runs after linking and name-tree entry, so each stage sees the replica in place. A null
    // world runs no stage.
    NrpCatchUpStages(world, replica, sector);

    // Dependants waiting for a new target move to the replica.
    if (AttachmentRecord* head = source->data->dependants[source->slot])
    {
        // Pending records are gathered first, because unlinking them during the circular walk
        // would break the loop's end test.
        std::vector<AttachmentRecord*> moving;
        AttachmentRecord* r = head;
        do
        {
            if (r->flags & ATTACH_TARGET_PENDING)
                moving.push_back(r);
            r = r->next;
        } while (r && r != head);
        for (AttachmentRecord* m : moving)
        {
            AttachmentRecord*& from = source->data->dependants[source->slot];
            // The only member of the ring leaves the source's list empty. Otherwise the record is
            // spliced out, and the head moves on when the record was the head.
            if (m->next == m)
                from = nullptr;
            else
            {
                m->prev->next = m->next;
                m->next->prev = m->prev;
                if (from == m)
                    from = m->next;
            }
            AttachmentRecord*& to = replica->data->dependants[replica->slot];
            if (!to)
            {
                to = m;
                m->next = m->prev = m;
            }
            else
            {
                // Appended at the tail of the replica's circular list, just before its head.
                m->next = to;
                m->prev = to->prev;
                to->prev->next = m;
                to->prev = m;
            }
            m->target = replica;
            m->targetNameHash = replica->NameHash();
            // The old target transform's reference is dropped before retargeting.
            if (m->targetTransform)
                m->targetTransform->Release(0);
            m->targetTransform = nullptr;
            // Only a record without a bone name hash holds the replica's committed transform
            // directly, with a reference taken for it.
            if (!m->boneNameHash)
                if (Transform* t = replica->CommittedTransform())
                {
                    t->AddRef(0);
                    m->targetTransform = t;
                }
            m->flags &= ~uint32_t(ATTACH_TARGET_PENDING);
        }
    }
    return replica;
}
