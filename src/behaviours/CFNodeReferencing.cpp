// Node referencing: placing pool nodes at reference points per view and taking them back.
#include "behaviours/CFNodeReferencing.h"

#include <cstring>
#include <new>

#include "behaviours/CFBehaviourNodeRef.h"
#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/NodePoolLinks.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "kernel/services/qkLog.h"
#include "registry/stock/NodeReplicaPool.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodePoolHooks.h"
#include "world/Sector.h"
#include "world/ViewCulling.h"
#include "world/WorldFile.h"
#include "world/WorldPreparation.h"

namespace
{

// A node state bit that makes AcquireForReferences leave a lone node unplaced.
constexpr uint32_t kNrgPooledState = 0x800000;
// A node state bit that makes AcquireNode refresh the node's bounds before testing it.
constexpr uint32_t kNrgBoundsChanging = 0x1000000;
// Sector flags: StockWantTest accepts a sector that has either bit set.
constexpr uint32_t kNrgSectorWanted = 0x80 | 0x400;
// Room flags: either bit marks the room as seen, for both the want test and the view test.
constexpr uint32_t kNrgRoomSeen = 0x8 | 0x10;
// Caps the sibling walk in ReleaseAll, so that a ring which never returns to its first child still
// ends.
constexpr uint32_t kNrgHistoryLimit = 0x10000;

bool NrgLive(CFWorldNode* node)
{
    return node && node->IsValid();
}

// The low byte and the next byte of a handle form the node link; a handle that fails IsValid
// yields null, so HeldNode answers null for an empty reference.
CFWorldNode* NrgNodeOfHandle(uint32_t handle)
{
    if (!CFWorldNode::IsValid(handle))
        return nullptr;
    return CFWorldNode::FromLink(NodeLink{uint8_t(handle & 0xFF), uint8_t((handle >> 8) & 0xFF)});
}

CFBehaviourRoom* NrgAsRoom(CFBehaviour* b)
{
    return b && b->IsA(CFBehaviourRoom::ClassNameHash()) ? static_cast<CFBehaviourRoom*>(b) : nullptr;
}

CFBehaviourNodeRef* NrgAsNodeRef(CFBehaviour* b)
{
    return b && b->IsA(CFBehaviourNodeRef::ClassNameHash()) ? static_cast<CFBehaviourNodeRef*>(b) : nullptr;
}

SimulationObjectBase* NrgSimulationObject(CFWorldNode* node)
{
    // The behaviour table is indexed by the node's slot, so node and node->data must be live;
    // every caller passes a node that has passed the liveness check.
    CFBehaviour* b = node->data->simulationObject[node->slot];
    return b && b->IsA(SimulationObjectBase::ClassNameHash()) ? static_cast<SimulationObjectBase*>(b)
                                                              : nullptr;
}

// The source node of a shared reference.
CFWorldNode* NrgSourceNode(const NodeReferencePoint* r)
{
    // Only a shared reference that has a linked source behaviour yields a node.
    return r && (r->flags & REFERENCE_SHARED) && r->source ? r->source->node : nullptr;
}

// The room and sector a reference is seen through: the source node's in shared mode.
void NrgRoomAndSector(const NodeReferencePoint* r, CFBehaviourRoom** room, Sector** sector)
{
    *room = nullptr;
    *sector = nullptr;
    if (!r)
        return;
    // A shared reference reads its room and sector live from the source node; a dead source leaves
    // both null, which StockWantTest treats as not wanted.
    if (r->flags & REFERENCE_SHARED)
    {
        CFWorldNode* source = NrgSourceNode(r);
        if (NrgLive(source))
        {
            *room = NrgAsRoom(source->GetRoom());
            *sector = source->NodeSector();
        }
        return;
    }
    *room = NrgAsRoom(r->room);
    *sector = r->sector;
}

void NrgResetMotion(Transform* t)
{
    // Only moving transforms carry velocity and acceleration; both are zeroed with w set to 1.
    if (!t || !(t->flags & TRANSFORM_MOVING))
        return;
    auto* moving = static_cast<MovingTransform*>(t);
    moving->velocity = {0.0f, 0.0f, 0.0f, 1.0f};
    moving->acceleration = {0.0f, 0.0f, 0.0f, 1.0f};
}

int32_t NrgPrepareVisit(CFWorldNode* node, void* user)
{
    // The user pointer is the Request, whose owner field leads back to the behaviour that started
    // the walk.
    auto* request = static_cast<CFNodeReferencing::Request*>(user);
    return request->owner->PrepareReferencedNode(node, request);
}

// ---- the world's hooks ----

void NrgResolve(CFBehaviour* b, CFMode_World* world)
{
    if (b && b->IsA(CFNodeReferencing::ClassNameHash()))
        static_cast<CFNodeReferencing*>(b)->ResolveLinks(world);
}

void NrgViewPass(CFBehaviour* b, const ViewTestContext* view)
{
    if (b && b->IsA(CFNodeReferencing::ClassNameHash()))
    {
        auto* referencing = static_cast<CFNodeReferencing*>(b);
        // Only behaviours with REFERENCING_VIEW_PASS set place nodes during the view pass.
        if (referencing->options & REFERENCING_VIEW_PASS)
            referencing->AcquireForReferences(view);
    }
}

void NrgSetPoolMember(CFWorldNode* node, void* record)
{
    // Keeps a node and the reference it serves pointing at each other. The old reference is
    // cleared only if it still names this node, then the new one (or none) is linked, so that
    // HeldNode sees the change.
    PoolOwnerRecord* owner = PoolOwnerOf(node, false);
    if (!owner)
        return;
    if (owner->reference && owner->reference->nodeHandle == node->Handle())
        owner->reference->nodeHandle = kNullNodeHandle;
    owner->reference = static_cast<NodeReferencePoint*>(record);
    if (owner->reference)
        owner->reference->nodeHandle = node->Handle();
}

} // namespace

void FreePoolOwnerRecord(PoolOwnerRecord* record)
{
    if (!record)
        return;
    // Drops the class reference that ReleaseNode took for the record, then frees the record.
    if (record->entityClass)
        record->entityClass->Release();
    delete record;
}

PoolOwnerRecord* PoolOwnerOf(CFWorldNode* node, bool create)
{
    if (!NrgLive(node))
        return nullptr;
    BehaviourPoolInfo* info = PoolInfoOf(node);
    // With create set, this may make the pool info through GetPoolInfo and a zeroed owner record;
    // with nothrow, a failed allocation answers null.
    if (!info && create)
    {
        CFBehaviour* made = node->GetPoolInfo();
        info = made && made->IsA(BehaviourPoolInfo::ClassNameHash()) ? static_cast<BehaviourPoolInfo*>(made)
                                                                     : nullptr;
    }
    if (!info)
        return nullptr;
    if (!info->owner && create)
        info->owner = new (std::nothrow) PoolOwnerRecord{};
    return info->owner;
}

CFNodeReferencing::CFNodeReferencing(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_NODE_REFERENCING)
{
    // request.owner must be set here, because the Visit callback reaches this behaviour only
    // through it.
    phaseFlags |= PHASE_NO_REPLICATE;
    request.owner = this;
    request.distance = 0.0f;
    request.view = nullptr;
    request.reference = nullptr;
    request.node = nullptr;
    request.flags = 0;
}

CFNodeReferencing::~CFNodeReferencing()
{
    // Held nodes are returned first, while their owner records still name the reference. Each
    // reference is then unlinked from its source NodeRef if that still points here, and only
    // non-shared classes are released, since shared ones are borrowed from the source.
    for (int32_t i = referenceCount - 1; i >= 0; --i)
    {
        NodeReferencePoint& r = references[i];
        if (CFWorldNode* held = HeldNode(r))
            ReleaseReference(held);
        if (r.source && r.source->reference == &r)
        {
            r.source->reference = nullptr;
            r.source->referencer = nullptr;
        }
        if (!(r.flags & REFERENCE_SHARED) && r.entityClass)
            r.entityClass->Release();
        r.entityClass = nullptr;
    }
    delete[] references;
    references = nullptr;
    referenceCount = 0;
    // The nodes released to this behaviour no longer name it.
    BehaviourPoolInfo* info = NrgLive(node) ? PoolInfoOf(node) : nullptr;
    // Clears back-pointers from pool members and from the node's own record, so that none of them
    // names the freed behaviour.
    for (int32_t i = 0; info && info->pool && i < int32_t(info->pool->Count()); ++i)
        if (PoolOwnerRecord* owner = PoolOwnerOf(info->pool->Entry(i), false);
            owner && owner->referencing == this)
            owner->referencing = nullptr;
    if (PoolOwnerRecord* own = PoolOwnerOf(node, false); own && own->referencing == this)
        own->referencing = nullptr;
}

CFWorldNode* CFNodeReferencing::HeldNode(const NodeReferencePoint& reference)
{
    return NrgNodeOfHandle(reference.nodeHandle);
}

CFWorldNode* CFNodeReferencing::PoolKeyNode(const NodeReferencePoint& reference)
{
    return NrgNodeOfHandle(reference.poolKeyHandle);
}

bool CFNodeReferencing::AllocateReferences(int32_t n)
{
    // Existing references are torn down as in the destructor, except that held nodes are only
    // unlinked through SetPoolMember, not returned.
    for (int32_t i = 0; i < referenceCount; ++i)
    {
        NodeReferencePoint& r = references[i];
        if (CFWorldNode* held = HeldNode(r))
            held->SetPoolMember(nullptr);
        if (r.source && r.source->reference == &r)
            r.source->reference = nullptr;
        if (!(r.flags & REFERENCE_SHARED) && r.entityClass)
            r.entityClass->Release();
    }
    delete[] references;
    references = nullptr;
    referenceCount = 0;
    // Zero answers true with no array; a negative count answers false.
    if (n <= 0)
        return n == 0;
    // Entries are value-initialised; handles are then set to null, rotation to identity, scale to
    // 1 and position w to 1.
    references = new (std::nothrow) NodeReferencePoint[size_t(n)]();
    if (!references)
        return false;
    for (int32_t i = 0; i < n; ++i)
    {
        references[i].nodeHandle = kNullNodeHandle;
        references[i].poolKeyHandle = kNullNodeHandle;
        references[i].rotation = {0.0f, 0.0f, 0.0f, 1.0f};
        references[i].scale = {1.0f, 1.0f, 1.0f, 1.0f};
        references[i].position.w = 1.0f;
    }
    referenceCount = n;
    return true;
}

void CFNodeReferencing::ResolveLinks(CFMode_World* world)
{
    if (!world)
        return;
    for (int32_t i = referenceCount - 1; i >= 0; --i)
    {
        NodeReferencePoint& r = references[i];
        // The pool key is looked up by hash only while it is unresolved; a node that is not found
        // is looked up again on a later call.
        if (r.poolKeyHash && r.poolKeyHandle == kNullNodeHandle)
            if (CFWorldNode* key = world->FindNode(r.poolKeyHash, nullptr, nullptr, 0))
                r.poolKeyHandle = key->Handle();
        if (r.flags & REFERENCE_SHARED)
        {
            // A shared reference links both ways with the source's NodeRef. Its class comes from
            // the NodeRef's class 0, or else from the source node, and is borrowed without AddRef.
            CFWorldNode* source = world->FindNode(r.sourceNameHash, nullptr, nullptr, 0);
            CFBehaviourNodeRef* ref =
                source ? NrgAsNodeRef(source->FirstBehaviourOfKind(BK_NODE_REF)) : nullptr;
            if (!ref)
                continue; // never wanted until the source is there
            r.source = ref;
            r.room = nullptr;
            ref->referencer = this;
            ref->reference = &r;
            CFEntityClass* own = ref->GetEntityClass(0);
            r.entityClass = own ? own : source->EntityClass();
            continue;
        }
        // A non-shared reference first tries roomHash as a sector, then as a node whose room
        // behaviour (or its room) and sector are used.
        if (r.sector)
            continue;
        if (Sector* sector = world->FindSectorByHash(r.roomHash))
        {
            r.sector = sector;
            r.room = nullptr;
            continue;
        }
        CFWorldNode* named = r.roomHash ? world->FindNode(r.roomHash, nullptr, nullptr, 0) : nullptr;
        if (!named)
            continue; // left unlinked: never wanted
        CFBehaviour* room = named->FirstBehaviourOfKind(BK_ROOM);
        r.room = room ? room : named->GetRoom();
        r.sector = named->NodeSector();
    }
}

void CFNodeReferencing::ForEachOwnedClass(void (*fn)(CFEntityClass*, CFMode_World*, int32_t),
                                          CFMode_World* world, int32_t stage)
{
    for (int32_t i = referenceCount - 1; i >= 0; --i)
        if (!(references[i].flags & REFERENCE_SHARED) && references[i].entityClass)
            fn(references[i].entityClass, world, stage);
}

void CFNodeReferencing::InitialiseStage(CFMode_World* world, int32_t stage)
{
    // At stage 9 unclaimed pool nodes go back first. Classes resolve against the world of the
    // node's sector when there is one, and against the given world otherwise.
    if (stage == 9)
        ReleaseIdlePoolNodes();
    CFWorldNode* own = NrgLive(node) ? node : nullptr;
    CFMode_World* sectorWorld = own && own->NodeSector() ? own->NodeSector()->world : world;
    ForEachOwnedClass([](CFEntityClass* c, CFMode_World* w, int32_t s)
                      { c->ResolveReferences(w, nullptr, s); },
                      sectorWorld, stage);
}

void CFNodeReferencing::Activate(CFMode_World* world, void* a, void* b)
{
    // Activation goes to the base first and then to the classes; Deactivate runs the other way
    // round.
    CFBehaviour::Activate(world, a, b);
    ForEachOwnedClass([](CFEntityClass* c, CFMode_World* w, int32_t) { c->Activate(w, nullptr, nullptr); },
                      world, 0);
}

void CFNodeReferencing::Deactivate()
{
    ForEachOwnedClass([](CFEntityClass* c, CFMode_World*, int32_t) { c->Deactivate(); }, nullptr, 0);
    CFBehaviour::Deactivate();
}

void CFNodeReferencing::OnAddedToWorld(CFMode_World* world)
{
    // Only marks the world, so that reference resolution happens later.
    if (world)
        world->worldFlags |= WORLD_RESOLVE_NODE_REFERENCES;
}

void CFNodeReferencing::ReleaseIdlePoolNodes()
{
    // PoolOwnerOf with create set also ensures the pool info exists, so info below is not null.
    if (!NrgLive(node) || !PoolOwnerOf(node, true))
        return;
    BehaviourPoolInfo* info = PoolInfoOf(node);
    if (info->pool)
    {
        // Releases each live pool member that no referencing behaviour has claimed; a node without
        // a pool, and which is not itself a member, releases itself if unclaimed.
        for (int32_t i = 0; i < int32_t(info->pool->Count()); ++i)
        {
            CFWorldNode* member = info->pool->Entry(i);
            BehaviourPoolInfo* memberInfo = PoolInfoOf(member);
            if (NrgLive(member) && (!memberInfo || !memberInfo->owner || !memberInfo->owner->referencing))
                ReleaseNode(member);
        }
    }
    else if (!info->member && !info->owner->referencing)
        ReleaseNode(node);
}

void CFNodeReferencing::ReleaseNode(CFWorldNode* released)
{
    if (!NrgLive(released))
        return;
    struct Walk
    {
        CFNodeReferencing* self;
    } walk{this};
    // Every drawable node in the subtree is hidden and claimed for this behaviour, unless another
    // behaviour has claimed it already.
    CFWorldNode::Visit(
        released,
        [](CFWorldNode* n, void* user)
        {
            if (!(n->StateFlags() & NODE_STATE_DRAWABLE))
                return int32_t(1);
            n->SetEnabled(false, false);
            n->SetVisible(false, false);
            PoolOwnerRecord* owner = PoolOwnerOf(n, true);
            if (owner && !owner->referencing)
                owner->referencing = static_cast<Walk*>(user)->self;
            return int32_t(1);
        },
        &walk, 1);
    PoolOwnerRecord* owner = PoolOwnerOf(released, true);
    if (!owner)
        return;
    CFEntityClass* cls = released->EntityClass();
    // The new class gets AddRef before the old one is released, so the record always holds a
    // reference to its current class.
    if (cls != owner->entityClass)
    {
        if (cls)
            cls->AddRef();
        if (owner->entityClass)
            owner->entityClass->Release();
        owner->entityClass = cls;
    }
    // Only a node with a class is handed back to its pool.
    if (cls)
        released->ReleaseToPool();
}

void CFNodeReferencing::AcquireForReferences(const ViewTestContext* view)
{
    if (!NrgLive(node))
        return;
    request.distance = 0.0f;
    request.view = view;
    request.flags = defaultRequestFlags;
    BehaviourPoolInfo* info = PoolInfoOf(node);
    // A node with no pool, and which is not a member of one, serves at most one reference: if it
    // still passes for the one it serves, nothing changes.
    if (!info || (!info->pool && !info->member))
    {
        // The node itself is the only node to place.
        if (node->StateFlags() & kNrgPooledState)
            return;
        PoolOwnerRecord* owner = info ? info->owner : nullptr;
        if (owner && owner->reference)
        {
            request.node = node;
            request.reference = owner->reference;
            if (AcquireNode(&request))
                return;
        }
        available = 1;
    }
    else
        available = CountAvailable();
    if (available <= 0)
        return;

    CFWorldNode* candidate = nullptr;
    // References are walked from the last one, and held ones are skipped. A candidate that failed
    // the want test carries over to the next reference, but only while it is live and its pool
    // membership fits that reference's pool key.
    for (int32_t i = referenceCount - 1; i >= 0; --i)
    {
        NodeReferencePoint& r = references[i];
        if (HeldNode(r))
            continue;
        request.reference = &r;
        if (NrgLive(candidate))
        {
            BehaviourPoolInfo* ci = PoolInfoOf(candidate);
            CFWorldNode* key = PoolKeyNode(r);
            if (ci && ci->member && ci->member->holder != key && ci->member->node != key)
                candidate = nullptr; // left as it is: the pool's fetch needs no give-back
        }
        else
            candidate = nullptr;
        if (!candidate)
        {
            info = PoolInfoOf(node);
            if (!info || !info->pool)
                candidate = node;
            else
            {
                // With REFERENCING_WANT_FIRST the reference is tested with no node first, so that
                // no pool member is fetched for a reference that is not wanted.
                if (options & REFERENCING_WANT_FIRST)
                {
                    request.node = nullptr;
                    if (wantTest(&request) <= 0.0f)
                        continue;
                }
                candidate = FetchPoolMember(info->pool, false, PoolKeyNode(r));
                if (!candidate)
                    continue;
            }
            // A fresh candidate clears the kept-transform bit, so that PlaceAtReference saves its
            // transform again.
            request.flags &= ~REQUEST_KEPT_TRANSFORM;
        }
        request.node = candidate;
        if (wantTest(&request) > 0.0f)
        {
            SetUpNode(&request);
            request.flags &= ~REQUEST_KEPT_TRANSFORM;
            candidate = nullptr;
            // Stops once as many nodes have been placed as CountAvailable allowed.
            if (--available <= 0)
                break;
        }
    }
}

int32_t CFNodeReferencing::CountAvailable()
{
    BehaviourPoolInfo* info = NrgLive(node) ? PoolInfoOf(node) : nullptr;
    NodeReplicaPool* pool = info ? info->pool : nullptr;
    if (!pool)
        return 0;
    int32_t count = 0;
    // Starts from the number of entries whose state is 0 or 1.
    for (int32_t i = 0; i < int32_t(pool->Count()); ++i)
        if (pool->Entry(i) && pool->State(i) <= 1)
            ++count;
    // Members in use, the one shown last first.
    bool seen[256] = {};
    // Members in state 1 or 2 are retested from the largest Since value down, at most 256 of them.
    // Each one that still passes keeps its node and lowers the count, and each one that fails is
    // returned by AcquireNode. For example, 4 countable entries with 1 member still wanted leave
    // 3.
    for (int32_t round = 0; round < int32_t(pool->Count()) && round < 256; ++round)
    {
        int32_t pick = -1;
        for (int32_t i = 0; i < int32_t(pool->Count()) && i < 256; ++i)
            if (!seen[i] && (pool->State(i) == 1 || pool->State(i) == 2) &&
                (pick < 0 || pool->Since(i) > pool->Since(pick)))
                pick = i;
        if (pick < 0)
            break;
        seen[pick] = true;
        CFWorldNode* member = pool->Entry(pick);
        PoolOwnerRecord* owner = PoolOwnerOf(member, false);
        if (!owner || !owner->reference)
            continue;
        request.node = member;
        request.reference = owner->reference;
        if (AcquireNode(&request) == 1)
            --count;
    }
    return count;
}

// Answers 1 when the node keeps its reference, and 0 when it is dead or has just been returned.
int32_t CFNodeReferencing::AcquireNode(Request* r)
{
    CFWorldNode* candidate = r->node;
    if (!NrgLive(candidate))
        return 0;
    if (candidate->StateFlags() & kNrgBoundsChanging)
        candidate->UpdateBounds();
    if (wantTest(r) <= 0.0f)
    {
        ReturnNode(r);
        return 0;
    }
    // With REQUEST_PREPARE, the whole subtree is shown and queued for drawing.
    if (r->flags & REQUEST_PREPARE)
        CFWorldNode::Visit(candidate, NrgPrepareVisit, r, 1);
    return 1;
}

int32_t CFNodeReferencing::PrepareReferencedNode(CFWorldNode* n, Request* r)
{
    DrawRecord* draw = n->GetDrawRecord(false);
    // Nodes that are not drawable, or that have no draw record, are passed over.
    if (!(n->StateFlags() & NODE_STATE_DRAWABLE) || !draw)
        return 1;
    if (!(n->StateFlags() & NODE_STATE_VISIBLE))
    {
        n->SetEnabled(true, false);
        n->SetVisible(true, false);
    }
    CFBehaviourRoom* room = nullptr;
    Sector* sector = nullptr;
    NrgRoomAndSector(r->reference, &room, &sector);
    CFMode_World* world = n->World();
    const int32_t viewIndex = room ? 0 : 255;
    // The view bit is recomputed for view-tested nodes below the request's node, and for that node
    // itself only under REFERENCING_VIEW_PASS; an unseen room forces it off.
    if ((n->FeatureFlags() & NODE_VIEW_TESTED) && (n != r->node || (options & REFERENCING_VIEW_PASS)))
    {
        const bool roomSeen = !room || (room->roomFlags & kNrgRoomSeen);
        const bool inView = roomSeen && r->view && world && NodeTestInView(world, n, *r->view);
        n->FeatureFlags() = inView ? (n->FeatureFlags() | NODE_IN_VIEW) : (n->FeatureFlags() & ~NODE_IN_VIEW);
    }
    if (!(n->FeatureFlags() & NODE_IN_VIEW) || !world)
        return 1;
    float depth;
    // reserved0 holds the squared camera distance stored by StockWantTest, so request.distance is
    // a squared distance.
    memcpy(&depth, &draw->reserved0, sizeof depth);
    request.distance = depth;
    world->AddNodeToDrawList(n, viewIndex == 255 ? 0 : viewIndex, -1);
    if (Sector* s = n->NodeSector())
    {
        const int32_t category = n->GetCategory();
        // Marks the node's category in its sector, and the world's sector flags as dirty, for
        // nodes actually queued.
        if (category >= 0 && category < kSectorCategoryCount)
            s->categoryFlags[category] |= 0x80;
    }
    world->sectorFlagsDirty = 1;
    return 1;
}

void CFNodeReferencing::SetUpNode(Request* r)
{
    CFWorldNode* n = r->node;
    if (!NrgLive(n))
        return;
    PoolOwnerRecord* owner = PoolOwnerOf(n, false);
    if (owner && owner->setUp)
        owner->setUp(n, r->reference, owner->argument);
    if (r->flags & REQUEST_PLACE)
        PlaceAtReference(r);
    if (r->reference && r->reference->entityClass)
        n->SetEntityClass(r->reference->entityClass);
    else if (owner && n->EntityClass() != owner->entityClass)
        n->EntityClass() = owner->entityClass; // the slot only: no reference, nobody told
    Transform* committed = n->CommittedTransform();
    // The pending transform takes the placed values from the committed one. With a kept transform,
    // the committed transform gets back what PlaceAtReference saved, so the placement arrives as a
    // pending change.
    if (r->flags & REQUEST_MOVE)
    {
        Transform* pending = n->PendingTransform();
        if (pending && committed && pending != committed)
        {
            pending->position = committed->position;
            pending->rotation = committed->rotation;
            pending->scale = committed->scale;
            pending->flags =
                uint16_t((committed->flags & (TRANSFORM_SCALED | TRANSFORM_ROTATED)) | TRANSFORM_CHANGED);
            if (r->flags & REQUEST_KEPT_TRANSFORM)
            {
                committed->position = r->transform.position;
                committed->rotation = r->transform.rotation;
                committed->scale = r->transform.scale;
                committed->flags = r->transform.flags;
            }
        }
        if (SimulationObjectBase* sim = NrgSimulationObject(n))
        {
            sim->SetOutOfSimulation(false, false, true);
            sim->SetDormant(0);
        }
    }
    // Links node and reference through the hook, which sets the reference's nodeHandle that
    // HeldNode reads.
    n->SetPoolMember(r->reference);
    if (r->flags & REQUEST_PREPARE)
    {
        if (r->flags & REQUEST_PREPARE_CHILDREN)
            CFWorldNode::Visit(n, NrgPrepareVisit, r, 1);
        else if (!(n->StateFlags() & NODE_STATE_VISIBLE))
            n->SetEnabledAndVisible(true, true, true, false);
    }
    if (r->flags & REQUEST_MOVE)
    {
        n->PropagateTransform(true);
        CFWorldNode* source = NrgSourceNode(r->reference);
        // The source is attached only when neither node is driven.
        if ((options & REFERENCING_ATTACH_SOURCE) && NrgLive(source) &&
            !((n->StateFlags() | source->StateFlags()) & NODE_STATE_DRIVEN))
            source->AttachToNode(n, 0, 7, nullptr, false);
    }
    if (owner && owner->setUpDone)
        owner->setUpDone(n, r->reference, owner->argument);
}

void CFNodeReferencing::PlaceAtReference(Request* r)
{
    CFWorldNode* n = r->node;
    NodeReferencePoint* ref = r->reference;
    Transform* t = NrgLive(n) ? n->CommittedTransform() : nullptr;
    if (!t || !ref)
        return;
    // The node's transform is saved once per request, and only if the node already serves a
    // reference or has children, so that SetUpNode can restore it.
    if (!(r->flags & REQUEST_KEPT_TRANSFORM))
    {
        PoolOwnerRecord* owner = PoolOwnerOf(n, false);
        if ((owner && owner->reference) || !n->FirstChild().IsNone())
        {
            r->transform.position = t->position;
            r->transform.rotation = t->rotation;
            r->transform.scale = t->scale;
            r->transform.flags = t->flags;
            r->flags |= REQUEST_KEPT_TRANSFORM;
        }
    }
    CFWorldNode* source = NrgSourceNode(ref);
    Transform* sourceTransform = NrgLive(source) ? source->CommittedTransform() : nullptr;
    // A shared reference with a live source follows the source's position; otherwise the stored
    // position is used.
    t->position =
        (ref->flags & REFERENCE_SHARED) && sourceTransform ? sourceTransform->position : ref->position;
    t->flags |= TRANSFORM_CHANGED;
    // Rotation and scale come from the reference when its placement flags ask for them; otherwise
    // rotation is reset to identity and scale to 1.
    if (ref->placementFlags & REFERENCE_APPLY_ROTATION)
        t->SetRotation(ref->rotation);
    else if (t->flags & TRANSFORM_ROTATED)
    {
        t->rotation = {0.0f, 0.0f, 0.0f, 1.0f};
        t->flags = uint16_t((t->flags & ~TRANSFORM_ROTATED) | TRANSFORM_CHANGED);
    }
    if (ref->placementFlags & REFERENCE_APPLY_SCALE)
        t->SetScaleVector(ref->scale);
    else if (t->flags & TRANSFORM_SCALED)
        t->scale = {1.0f, 1.0f, 1.0f, 1.0f};
}

void CFNodeReferencing::ReturnNode(Request* r)
{
    CFWorldNode* n = r->node;
    if (!NrgLive(n))
        return;
    PoolOwnerRecord* owner = PoolOwnerOf(n, false);
    if (owner && owner->release)
        owner->release(n, r->reference, owner->argument);
    // A shared source is detached and stopped along with the node being returned.
    NodeReferencePoint* served = owner ? owner->reference : nullptr;
    if (CFWorldNode* source = NrgSourceNode(served); NrgLive(source))
    {
        if (source->data->attachment[source->slot])
            source->Detach();
        NrgResetMotion(source->CommittedTransform());
    }
    NrgResetMotion(n->CommittedTransform());
    if (SimulationObjectBase* sim = NrgSimulationObject(n))
        sim->SetOutOfSimulation(true, false, true);
    n->SetPoolMember(nullptr);
    // Only a request with REQUEST_PREPARE hides the node.
    if (r->flags & REQUEST_PREPARE)
        n->SetEnabledAndVisible(false, false, true, false);
}

void CFNodeReferencing::ReleaseReference(CFWorldNode* n)
{
    if (!NrgLive(n))
        return;
    PoolOwnerRecord* owner = PoolOwnerOf(n, false);
    // A request with no flags, so the node is unlinked and stopped but stays shown.
    Request own{};
    own.owner = this;
    own.node = n;
    own.reference = owner ? owner->reference : nullptr;
    own.flags = 0;
    own.distance = 0.0f;
    ReturnNode(&own);
}

void CFNodeReferencing::ReleaseAll()
{
    for (int32_t i = referenceCount - 1; i >= 0; --i)
    {
        CFWorldNode* held = HeldNode(references[i]);
        if (!held)
            continue;
        held->SetEnabled(false, false);
        held->SetVisible(false, false);
        // Only the held node and its direct children are hidden. Siblings form a ring, so the walk
        // ends on returning to the first child, on a null link or at the cap.
        CFWorldNode* first = CFWorldNode::FromLink(held->FirstChild());
        CFWorldNode* child = first;
        for (uint32_t guard = 0; child && guard < kNrgHistoryLimit; ++guard)
        {
            child->SetEnabledAndVisible(false, false, true, false);
            child = CFWorldNode::FromLink(child->NextSibling());
            if (child == first)
                break;
        }
        held->SetPoolMember(nullptr);
    }
}

// Answers 1 for wanted and 0 for not. The checks are: a shared source that is visible, the
// reference's render mask against the view bit (1 with no view), a seen room with a wanted sector
// or else a wanted sector, and the draw distance.
float CFNodeReferencing::StockWantTest(Request* r)
{
    NodeReferencePoint* ref = r->reference;
    if (!ref)
        return 0.0f;
    if (ref->flags & REFERENCE_SHARED)
    {
        CFWorldNode* source = NrgSourceNode(ref);
        if (!NrgLive(source) || !(source->StateFlags() & NODE_STATE_VISIBLE))
            return 0.0f;
    }
    const uint32_t renderMask = r->view ? r->view->viewBit : 1u;
    if (!(ref->flags & REFERENCE_RENDER_MASK & renderMask))
        return 0.0f;
    CFBehaviourRoom* room = nullptr;
    Sector* sector = nullptr;
    NrgRoomAndSector(ref, &room, &sector);
    if (room)
    {
        if (!(room->roomFlags & kNrgRoomSeen))
            return 0.0f;
        Sector* roomSector = NrgLive(room->node) ? room->node->NodeSector() : nullptr;
        if (!roomSector || !(roomSector->flags & kNrgSectorWanted))
            return 0.0f;
    }
    else if (!sector || !(sector->flags & kNrgSectorWanted))
        return 0.0f;
    CFWorldNode* candidate = NrgLive(r->node) ? r->node : nullptr;
    DrawRecord* draw = candidate ? candidate->GetDrawRecord(false) : nullptr;
    CFMode_World* world = candidate ? candidate->World() : nullptr;
    if (draw && draw->drawDistanceSq != 0.0f && world)
    {
        // Camera at (0, 0, 0) and reference at (3, 4, 0) give d2 = 25, which drawDistanceSq 16
        // rejects; d2 is also stored for PrepareReferencedNode.
        const Vec4& c = world->lastCameraPosition;
        const float dx = c.x - ref->position.x, dy = c.y - ref->position.y, dz = c.z - ref->position.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        memcpy(&draw->reserved0, &d2, sizeof d2);
        if (d2 > draw->drawDistanceSq)
            return 0.0f;
    }
    // With no node, a reference that passes the checks so far counts as wanted, which is the case
    // REFERENCING_WANT_FIRST relies on.
    if (!candidate)
        return 1.0f;
    // An unheld reference places the node before the view test, so the test sees it where it will
    // stand.
    if (!HeldNode(*ref))
        r->owner->PlaceAtReference(r);
    if (!r->view || !world)
        return 0.0f;
    // Under noView only nodes that are not view-tested are wanted.
    if (r->view->noView)
        return (candidate->FeatureFlags() & NODE_VIEW_TESTED) ? 0.0f : 1.0f;
    return NodeTestInView(world, candidate, *r->view) ? 1.0f : 0.0f;
}

void TakeNodeReferenceGroups(CFMode_World* world)
{
    if (!world)
        return;
    WorldFileState& f = world->fileState;
    // Groups with no records, or whose owner node is missing, stay with the world for a later
    // call.
    for (int32_t g = 0; g < f.referenceGroupCount; ++g)
    {
        NodeReferenceGroup& group = f.referenceGroups[g];
        if (!group.records)
            continue;
        CFWorldNode* owner = world->FindNode(group.ownerHash, nullptr, nullptr, 0);
        if (!owner)
            continue; // stays with the world until its node is there
        CFBehaviour* existing = owner->FirstBehaviourOfKind(BK_NODE_REFERENCING);
        CFBehaviour* made =
            CreateBehaviour(CFNodeReferencing::ClassNameHash(), owner, nullptr, nullptr, nullptr);
        auto* referencing = made && made->IsA(CFNodeReferencing::ClassNameHash())
                                ? static_cast<CFNodeReferencing*>(made)
                                : nullptr;
        // On failure the records are kept, so the group is tried again on a later call.
        if (!referencing || !referencing->AllocateReferences(group.count))
        {
            delete made;
            qkLog("CFNodeReferencing: a referencing behaviour for %d references could not be made\n",
                  int(group.count));
            continue;
        }
        for (int32_t i = 0; i < group.count; ++i)
        {
            const NodeReferenceRecord& from = group.records[i];
            NodeReferencePoint& to = referencing->references[i];
            to.position = {from.position[0], from.position[1], from.position[2], 1.0f};
            to.sourceNameHash = from.sourceNameHash;
            to.rotation = {from.rotation[0], from.rotation[1], from.rotation[2], from.rotation[3]};
            to.scale = {from.scale[0], from.scale[1], from.scale[2], 1.0f};
            // Records are copied with rotation kept and w set to 1, and with both rotation and
            // scale applied on placement.
            to.entityClass = from.entityClass; // its reference moves over
            to.roomHash = from.room;
            to.poolKeyHash = from.poolKey;
            to.flags = from.flags;
            to.placementFlags = REFERENCE_APPLY_SCALE | REFERENCE_APPLY_ROTATION;
        }
        // A node that already places references lends the new one its settings.
        if (existing && existing->IsA(CFNodeReferencing::ClassNameHash()))
        {
            auto* other = static_cast<CFNodeReferencing*>(existing);
            referencing->defaultRequestFlags = other->defaultRequestFlags;
            referencing->options = other->options;
            referencing->wantTest = other->wantTest;
            referencing->spare = other->spare;
        }
        // Freeing the records ensures that the group is taken only once.
        delete[] group.records;
        group.records = nullptr;
        group.count = 0;
        owner->AddBehaviour(referencing);
        referencing->OnAddedToWorld(world);
    }
}

ClassFactoryEntry* RegisterNodeReferencingClass()
{
    return RegisterBehaviourClass("CFNodeReferencing", uint32_t(sizeof(CFNodeReferencing)),
                                  uint32_t(alignof(CFNodeReferencing)), 1,
                                  CreateBehaviourOf<CFNodeReferencing>);
}

void BehavioursInstallNodeReferencing()
{
    // Installs this file's hooks for resolution, group taking, the view pass and pool membership.
    SetNodeReferenceResolver(NrgResolve);
    SetNodeReferenceGroupTaker(TakeNodeReferenceGroups);
    SetNodeReferencingViewPass(NrgViewPass);
    NodePoolHooks hooks{};
    hooks.setPoolMember = NrgSetPoolMember;
    InstallNodePoolHooks(hooks);
}
