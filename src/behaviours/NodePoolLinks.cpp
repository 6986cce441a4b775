// Pool members handed out by look, replica links resolved by name at the pool stage, and the pool
// services the stock actions reach them through.
#include "behaviours/NodePoolLinks.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "behaviours/NodeServiceBehaviours.h"
#include "registry/stock/NodeReplicaPool.h"
#include "registry/stock/StockWorld.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodePoolHooks.h"
#include "world/NodeWalk.h"
#include "world/Transform.h"

namespace
{

// The node state bit that HookSetPooledState sets and clears together with the pool or link state.
constexpr uint32_t kNodeStatePooled = 0x800000;
constexpr uint32_t kPoolOwnerHandedOut = 0x2; // the owner takes no link of its own
constexpr uint32_t kLookFeatureMask = 0x13F;  // update, post-update, render 0-3, enter/leave scene

bool Live(CFWorldNode* node)
{
    return node && node->IsValid();
}

// Pools die with their owner's pool information while records and links elsewhere still name them. The
// set lives only while pools do, so no block of it outlasts the worlds.
std::unordered_set<NodeReplicaPool*>* g_livePools = nullptr;

// Every pool reached through a record or a link passes through this check. A pool already
// destroyed by DestroyNodePool therefore reads as null instead of being dereferenced.
NodeReplicaPool* LivePool(NodeReplicaPool* pool)
{
    return pool && g_livePools && g_livePools->count(pool) ? pool : nullptr;
}

// Linear search; -1 when the node is not an entry of the pool.
int32_t MemberIndex(NodeReplicaPool* pool, CFWorldNode* node)
{
    for (int32_t i = 0; i < int32_t(pool->Count()); ++i)
        if (pool->Entry(i) == node)
            return i;
    return -1;
}

// The entry of the list (0 free, 1 in use) that has been there longest; the passed-over entry gives
// way to the one that entered after it (none when it is alone).
int32_t PickFromList(NodeReplicaPool* pool, uint8_t list, int32_t passedOver)
{
    // Example: the list holds indices 0, 1 and 2 with Since values 5, 3 and 8, and passedOver is
    // 1. The oldest is index 1, which equals passedOver, so the second loop picks index 0 (Since
    // 5, the smallest above 3). With passedOver -1, index 1 is returned directly.
    int32_t chosen = -1;
    for (int32_t i = 0; i < int32_t(pool->Count()); ++i)
        if (pool->State(i) == list && (chosen < 0 || pool->Since(i) < pool->Since(chosen)))
            chosen = i;
    if (chosen < 0 || chosen != passedOver)
        return chosen;
    int32_t next = -1;
    for (int32_t i = 0; i < int32_t(pool->Count()); ++i)
        if (i != passedOver && pool->State(i) == list && pool->Since(i) > pool->Since(passedOver) &&
            (next < 0 || pool->Since(i) < pool->Since(next)))
            next = i;
    return next;
}

bool HasLink(CFWorldNode* node)
{
    BehaviourPoolInfo* info = PoolInfoOf(node);
    // Tells FindFreePoolMember which members carry their own replica link, so it can pass over
    // them.
    return info && info->link;
}

void CopyClass(CFEntityClass* target, CFEntityClass* source)
{
    // BeforeDelete runs on the target before CopyParamsFrom overwrites its parameters from the
    // source.
    target->BeforeDelete();
    target->CopyParamsFrom(source, nullptr, nullptr, nullptr, nullptr);
}

// The behaviours replication carries over, in chain order.
std::vector<CFBehaviour*> ReplicatedBehaviours(CFWorldNode* node)
{
    std::vector<CFBehaviour*> out;
    ForEachNodeBehaviour(node, [&](CFBehaviour* b) {
        // Behaviours flagged PHASE_NO_REPLICATE are left out, so Apply pairs the i-th replicated
        // behaviour of one node with the i-th of the other.
        if (!(b->phaseFlags & PHASE_NO_REPLICATE))
            out.push_back(b);
    });
    return out;
}

// ---- the node layer's hooks ----

void HookCreateNodePool(CFWorldNode* node, uint16_t size, uint16_t reserve)
{
    CreateNodePool(node, size, reserve);
}

void HookCreateReplicaLink(CFWorldNode* node, uint32_t templateHash, bool copyRotation, bool copyScale)
{
    // CreateReplicaLink returns a link the node already has. A repeated call then ignores
    // templateHash and only rewrites the rotation and scale bits.
    ReplicaLink* link = CreateReplicaLink(node, nullptr, templateHash);
    if (!link)
        return;
    link->flags = (link->flags & ~(ReplicaLink::kCopyRotation | ReplicaLink::kCopyScale)) |
                  (copyRotation ? ReplicaLink::kCopyRotation : 0u) | (copyScale ? ReplicaLink::kCopyScale : 0u);
}

void HookInitialisePool(CFWorldNode* node, CFMode_World*)
{
    BehaviourPoolInfo* info = PoolInfoOf(node);
    if (!info)
        return;
    // The pool is built before the link resolves, so a node carrying both has its pool ready
    // first.
    if (info->pool)
        info->pool->Build();
    if (info->link)
        info->link->Resolve();
}

CFWorldNode* HookFetchFromPool(CFWorldNode* node, bool take)
{
    BehaviourPoolInfo* info = PoolInfoOf(node);
    if (!info)
        return node;
    // A link takes precedence over a pool. A node with neither stands for itself.
    if (info->link)
        return info->link->Fetch(take);
    if (info->pool)
        return FetchPoolMember(info->pool, take, node);
    return node;
}

void HookSetPooledState(CFWorldNode* node, int32_t value)
{
    BehaviourPoolInfo* info = PoolInfoOf(node);
    if (!info || !info->member)
        return;
    PoolMemberRecord* record = info->member;
    BehaviourPoolInfo* memberInfo = PoolInfoOf(record->node);
    // A member node with a link and no pool records the pooled state on its link. Otherwise the
    // slot is locked in the record's pool, but only while that pool is live. The node's 0x800000
    // bit follows the value in both cases.
    if (memberInfo && memberInfo->link && !memberInfo->pool)
        memberInfo->link->flags =
            value ? (memberInfo->link->flags | ReplicaLink::kPooledState) : (memberInfo->link->flags & ~ReplicaLink::kPooledState);
    else if (LivePool(record->pool))
        record->pool->SetLocked(record->index, value != 0);
    node->StateFlags() = value ? (node->StateFlags() | kNodeStatePooled) : (node->StateFlags() & ~kNodeStatePooled);
}

void HookPoolVisibility(CFWorldNode* node, bool visible)
{
    BehaviourPoolInfo* info = PoolInfoOf(node);
    PoolMemberRecord* record = info ? info->member : nullptr;
    // Only records carrying flag 0x1 whose pool is live report visibility. Linked members without
    // a pool are skipped below. The callback runs only when SetActive reports true.
    if (!record || !(record->flags & 0x1) || !LivePool(record->pool))
        return;
    BehaviourPoolInfo* memberInfo = PoolInfoOf(record->node);
    if (memberInfo && memberInfo->link && !memberInfo->pool)
        return;
    if (record->pool->SetActive(record->index, visible) && record->callback)
        record->callback(visible ? 1 : 0, record);
}

uint32_t HookPoolParts(CFWorldNode* node)
{
    BehaviourPoolInfo* info = PoolInfoOf(node);
    if (!info)
        return 0;
    // Reports which pool parts the node has, as a bitmask of member record and link.
    return (info->member ? NODE_POOL_MEMBER_RECORD : 0u) | (info->link ? NODE_POOL_LINK : 0u);
}

void HookRecyclePool(CFWorldNode* node)
{
    BehaviourPoolInfo* info = PoolInfoOf(node);
    // Only a member of a live pool asks that pool to keep its reserve.
    if (NodeReplicaPool* pool = info && info->member ? LivePool(info->member->pool) : nullptr)
        pool->KeepReserve();
}

void HookSetLinkHidden(CFWorldNode* node, bool hidden)
{
    BehaviourPoolInfo* info = PoolInfoOf(node);
    if (info && info->link)
        info->link->flags = hidden ? (info->link->flags | ReplicaLink::kHidden) : (info->link->flags & ~ReplicaLink::kHidden);
}

// ---- the stock actions' pool services ----

BehaviourPoolInfo* AsPoolInfo(CFBehaviour* b)
{
    return b && b->IsA(BehaviourPoolInfo::ClassNameHash()) ? static_cast<BehaviourPoolInfo*>(b) : nullptr;
}

void CollectBelow(CFWorldNode* node, uint8_t kind, CFWorldNode** out, int32_t max, int32_t* count)
{
    // The walk is depth-first and pre-order over a circular sibling ring. It stops on returning to
    // the first child, on reaching max, or after 0x10000 siblings at one level.
    CFWorldNode* first = CFWorldNode::FromLink(node->FirstChild());
    CFWorldNode* c = first;
    for (uint32_t guard = 0; c && *count < max && guard < 0x10000; ++guard)
    {
        if (c->FirstBehaviourOfKind(kind))
            out[(*count)++] = c;
        CollectBelow(c, kind, out, max, count);
        c = CFWorldNode::FromLink(c->NextSibling());
        if (c == first)
            break;
    }
}

class BehaviourStockPools final : public StockPoolServices
{
  public:
    CFWorldNode* const* NodeList(CFBehaviour*, int32_t* count) override
    {
        // This service never lists nodes; the count is always 0.
        if (count)
            *count = 0;
        return nullptr;
    }
    NodeReplicaPool* ReplicaPool(CFBehaviour* info) override
    {
        BehaviourPoolInfo* p = AsPoolInfo(info);
        return p ? p->pool : nullptr;
    }
    void SetPoolRecord(CFWorldNode* node, int32_t index, NodeReplicaPool* pool, CFWorldNode* owner) override
    {
        // A previous record is deleted and replaced. The new record carries flag 0x1, which
        // HookPoolVisibility requires before it reports anything.
        BehaviourPoolInfo* info = Live(node) ? AsPoolInfo(node->GetPoolInfo()) : nullptr;
        if (!info)
            return;
        delete info->member;
        info->member = new PoolMemberRecord{node, index, pool, 0x1, owner, nullptr};
    }
    bool PoolRecord(CFBehaviour* info, uint16_t* capacity, uint16_t* reserve) override
    {
        BehaviourPoolInfo* p = AsPoolInfo(info);
        // The outputs are written only when true is returned. The capacity reported is the pool's
        // entry count.
        if (!p || !p->pool)
            return false;
        *capacity = p->pool->Count();
        *reserve = p->pool->m_reserve;
        return true;
    }
    void SetReserveSize(CFBehaviour* info, uint16_t size) override
    {
        if (BehaviourPoolInfo* p = AsPoolInfo(info); p && p->pool)
            p->pool->m_reserve = size;
    }
    CFWorldNode* PoolInstance(CFBehaviour* info, int32_t index) override
    {
        BehaviourPoolInfo* p = AsPoolInfo(info);
        return p && p->pool ? p->pool->Entry(index) : nullptr;
    }
    void SetSlotLocked(CFBehaviour* info, bool locked) override
    {
        BehaviourPoolInfo* p = AsPoolInfo(info);
        // Goes through the record's node, so the lock follows the same path as HookSetPooledState.
        if (p && p->member && p->member->node)
            HookSetPooledState(p->member->node, locked ? 1 : 0);
    }
    void SetPoolNodeLocked(CFWorldNode* node, bool locked) override
    {
        if (Live(node))
            node->SetPooledState(locked ? 1 : 0);
    }
    CFWorldNode* TakeFromPool(CFWorldNode* node) override
    {
        BehaviourPoolInfo* info = PoolInfoOf(node);
        // A node without a pool stands for itself when valid. A node with a pool fetches without
        // take and without an asker, so an in-use member is never taken and no link is applied.
        if (!info || !info->pool)
            return Live(node) ? node : nullptr;
        return FetchPoolMember(info->pool, false, nullptr);
    }
    void Place(CFWorldNode* node, const Vec4& position, CFWorldNode* parent, void* sector, int32_t option) override
    {
        if (Live(node))
            node->Place(&position, nullptr, Live(parent) ? parent : nullptr, static_cast<Sector*>(sector), option != 0);
    }
    int32_t CollectChildrenWithKind(CFWorldNode* node, uint8_t kind, CFWorldNode** out, int32_t max) override
    {
        int32_t count = 0;
        if (Live(node) && out && max > 0)
            CollectBelow(node, kind, out, max, &count);
        return count;
    }
};

} // namespace

ReplicaLink::ReplicaLink(CFWorldNode* owner, NodeReplicaPool* target, uint32_t hash)
    : node(owner), flags(target ? kMadeWithPool : (kMadeWithPool | kUnresolved)), pool(target), templateHash(target ? 0 : hash)
{
}

void ReplicaLink::Resolve()
{
    // Once resolved, or when the node is invalid, Resolve does nothing, so repeated pool-stage
    // calls are harmless.
    if (!(flags & kUnresolved) || !Live(node))
        return;
    CFMode_World* world = node->World();
    CFWorldNode* templ = world ? world->FindNode(templateHash, nullptr, nullptr, 0) : nullptr;
    BehaviourPoolInfo* templInfo = PoolInfoOf(templ);
    if (!templInfo || !templInfo->pool)
        return; // stays unresolved until the name finds a pool
    pool = templInfo->pool;
    // The node gets a member record with index -1, meaning it holds no slot of the pool, and it is
    // its own holder.
    if (BehaviourPoolInfo* own = PoolInfoOf(node))
    {
        delete own->member;
        own->member = new PoolMemberRecord{node, -1, pool, 0x1, node, nullptr};
    }
    flags &= ~kUnresolved;
    // The pool's owner also gets a link to its own pool, unless the template node already has a
    // link or the pool's 0x2 flag is set. When the owner already has a link, CreateReplicaLink
    // keeps it.
    if (!templInfo->link && !(pool->m_flags & kPoolOwnerHandedOut))
        CreateReplicaLink(pool->m_owner, pool, 0);
}

CFWorldNode* ReplicaLink::Fetch(bool take)
{
    // A hidden link answers with its own node unless it is in the pooled state.
    if ((flags & kHidden) && !(flags & kPooledState))
        return node;
    // An unresolved link yields null. A dead pool also yields null through LivePool.
    return (flags & kUnresolved) ? nullptr : FetchPoolMember(LivePool(pool), take, node);
}

void ReplicaLink::Apply(CFWorldNode* member)
{
    BehaviourPoolInfo* memberInfo = PoolInfoOf(member);
    if (!memberInfo || !Live(node))
        return;
    PoolMemberRecord* record = memberInfo->member;
    NodeReplicaPool* memberPool = record ? LivePool(record->pool) : nullptr;
    const int32_t index = memberPool ? record->index : -1;
    // The holder comes from the pool slot when the record names a slot of a live pool, and
    // otherwise from the record. A record made by Resolve has index -1, so its holder is read from
    // the record.
    CFWorldNode* holder = index >= 0 && memberPool ? memberPool->Holder(index) : (record ? record->holder : nullptr);
    // When this node already holds the member, nothing is copied again.
    if (holder == node)
        return;
    // The holder is recorded before any copying, in the record and in the pool slot alike.
    if (record)
        record->holder = node;
    if (index >= 0 && memberPool)
        memberPool->SetHolder(index, node);

    CFEntityClass* own = node->EntityClass();
    CFEntityClass* theirs = member->EntityClass();
    if ((flags & kCopyClass) && own && theirs)
        CopyClass(theirs, own);
    const DrawRecord* ownDraw = node->GetDrawRecord(false);
    const DrawRecord* theirDraw = member->GetDrawRecord(false);
    // The render-state class is copied whenever both draw records have one, regardless of the
    // link's flags.
    if (ownDraw && theirDraw && ownDraw->renderStateClass && theirDraw->renderStateClass)
        theirDraw->renderStateClass->CopyParamsFrom(ownDraw->renderStateClass, nullptr, nullptr, nullptr, nullptr);

    // Rotation and scale come from the owner's committed transform. The member's transform is then
    // propagated so that its children follow.
    if (flags & (kCopyRotation | kCopyScale))
    {
        Transform* to = member->TransformToWrite();
        Transform* from = node->CommittedTransform();
        if (to && from)
        {
            if (flags & kCopyRotation)
                to->SetRotation(from->rotation);
            if (flags & kCopyScale)
                to->SetScaleVector(from->scale);
            member->PropagateTransform(true);
        }
    }
    // Only the feature bits in 0x13F are taken from this node; the member's other feature bits
    // stay as they are.
    member->SetFlags(node->FeatureFlags(), kLookFeatureMask, false, true);

    const std::vector<CFBehaviour*> mine = ReplicatedBehaviours(node);
    const std::vector<CFBehaviour*> copies = ReplicatedBehaviours(member);
    // Pairs stop at the shorter list. A pair of different kinds is skipped rather than realigned,
    // so one extra behaviour on either side shifts every later pair.
    for (size_t i = 0; i < mine.size() && i < copies.size(); ++i)
    {
        CFBehaviour* from = mine[i];
        CFBehaviour* to = copies[i];
        if (from->kind != to->kind)
            continue;
        // Behaviour classes are copied only with kCopyBehaviourClasses, and never when either side
        // is its node's main class, which kCopyClass governs. Behaviour state is copied for every
        // matched pair.
        if ((flags & kCopyBehaviourClasses) && from->entityClass && to->entityClass &&
            from->entityClass != own && to->entityClass != theirs)
            CopyClass(to->entityClass, from->entityClass);
        to->CopyStateFrom(from);
    }
}

CFWorldNode* PoolLinkedNode(CFWorldNode* node)
{
    BehaviourPoolInfo* info = PoolInfoOf(node);
    ReplicaLink* link = info ? info->link : nullptr;
    // Gives the owner of the linked pool, but only when the link is resolved and the pool is live.
    // The result is null when the node is that owner itself.
    NodeReplicaPool* pool = link && !(link->flags & ReplicaLink::kUnresolved) ? LivePool(link->pool) : nullptr;
    CFWorldNode* owner = pool ? pool->m_owner : nullptr;
    return owner != node && Live(owner) ? owner : nullptr;
}

BehaviourPoolInfo* PoolInfoOf(CFWorldNode* node)
{
    // The feature flag is checked before the chain lookup.
    if (!Live(node) || !(node->FeatureFlags() & NODE_HAS_POOL_INFO))
        return nullptr;
    return AsPoolInfo(node->FirstBehaviourOfKind(BK_POOL_INFO));
}

NodeReplicaPool* CreateNodePool(CFWorldNode* node, uint16_t size, uint16_t reserve)
{
    BehaviourPoolInfo* info = Live(node) ? AsPoolInfo(node->GetPoolInfo()) : nullptr;
    if (!info)
        return nullptr;
    // Each info gets at most one pool, and only for a size above 1. For example, size 1 returns
    // the existing pool or null.
    if (!info->pool && size > 1)
    {
        // The live-pool set is made when the first pool is made.
        if (!g_livePools)
            g_livePools = new std::unordered_set<NodeReplicaPool*>();
        info->pool = new NodeReplicaPool(node, size, reserve);
        g_livePools->insert(info->pool);
    }
    return info->pool;
}

void DestroyNodePool(NodeReplicaPool* pool)
{
    if (!LivePool(pool))
        return;
    g_livePools->erase(pool);
    delete pool;
    // The set is freed with the last pool; the next CreateNodePool makes a new one.
    if (g_livePools->empty())
    {
        delete g_livePools;
        g_livePools = nullptr;
    }
}

ReplicaLink* CreateReplicaLink(CFWorldNode* node, NodeReplicaPool* pool, uint32_t templateHash)
{
    BehaviourPoolInfo* info = Live(node) ? AsPoolInfo(node->GetPoolInfo()) : nullptr;
    if (!info)
        return nullptr;
    // An existing link is kept, and the pool and hash arguments are then ignored.
    if (!info->link)
        info->link = new ReplicaLink(node, pool, templateHash);
    return info->link;
}

CFWorldNode* FindFreePoolMember(NodeReplicaPool* pool, CFWorldNode* asker)
{
    if (!LivePool(pool))
        return nullptr;
    // Free members are entries in state 0 that are not null.
    std::vector<int32_t> free;
    for (int32_t i = 0; i < int32_t(pool->Count()); ++i)
        if (pool->State(i) == 0 && pool->Entry(i))
            free.push_back(i);
    std::sort(free.begin(), free.end(), [&](int32_t a, int32_t b) { return pool->Since(a) < pool->Since(b); });
    // The member free longest, then from the one freed last backwards.
    if (free.size() > 1)
        std::reverse(free.begin() + 1, free.end());
    // Scan order matters. A member already held by the asker wins at once, and linked members are
    // skipped. last ends as the final unlinked candidate in order, while ofOwner, the final one
    // held by the pool's owner, is preferred. Example: with Since values A 2, B 5 and C 9, the
    // order is A, C, B. If C is held by the owner the result is C; otherwise it is B.
    int32_t ofOwner = -1, last = -1;
    for (int32_t i : free)
    {
        if (pool->Holder(i) == asker)
            return pool->Entry(i);
        if (HasLink(pool->Entry(i)))
            continue;
        last = i;
        if (pool->Holder(i) == pool->m_owner)
            ofOwner = i;
    }
    const int32_t chosen = ofOwner >= 0 ? ofOwner : last;
    return chosen >= 0 ? pool->Entry(chosen) : nullptr;
}

CFWorldNode* FetchPoolMember(NodeReplicaPool* pool, bool take, CFWorldNode* asker)
{
    if (!LivePool(pool) || !(pool->m_flags & NodeReplicaPool::kBuilt))
        return nullptr;
    CFWorldNode* member = asker ? FindFreePoolMember(pool, asker) : nullptr;
    if (!member)
    {
        // Entry 0 is passed over for an asker other than the owner, unless the pool has flag 0x2.
        // PickFromList then moves on to the next oldest entry.
        const int32_t passedOver =
            asker && asker != pool->m_owner && !(pool->m_flags & kPoolOwnerHandedOut) ? 0 : -1;
        int32_t index = PickFromList(pool, 0, passedOver);
        // In-use members are considered only when take is set.
        if (index < 0 && take)
            index = PickFromList(pool, 1, passedOver);
        member = index >= 0 ? pool->Entry(index) : nullptr;
        if (!member)
            return nullptr;
    }
    // Without take, a visible member is refused, even one found for the asker.
    if (!take && (member->StateFlags() & NODE_STATE_VISIBLE))
        return nullptr;
    // Without an asker, no link is applied.
    if (!asker)
        return member;
    const int32_t index = MemberIndex(pool, member);
    // A member the asker already holds is returned without applying the link again.
    if (pool->Holder(index) == asker)
        return member;
    // The asker's link copies its class, draw state, transform and behaviour state onto the member
    // and marks the asker as holder.
    if (BehaviourPoolInfo* info = PoolInfoOf(asker); info && info->link)
        info->link->Apply(member);
    return member;
}

void BehavioursInstallPoolHooks()
{
    NodePoolHooks hooks{};
    hooks.createNodePool = HookCreateNodePool;
    hooks.createReplicaLink = HookCreateReplicaLink;
    hooks.initialisePool = HookInitialisePool;
    hooks.fetchFromPool = HookFetchFromPool;
    hooks.setPooledState = HookSetPooledState;
    hooks.poolVisibility = HookPoolVisibility;
    hooks.poolParts = HookPoolParts;
    hooks.setLinkHidden = HookSetLinkHidden;
    hooks.recyclePool = HookRecyclePool;
    InstallNodePoolHooks(hooks);
    // The instance is static, so the pointer given to InstallStockWorld stays valid after this
    // function returns.
    static BehaviourStockPools pools;
    StockWorld w{};
    w.pools = &pools;
    InstallStockWorld(w);
}
