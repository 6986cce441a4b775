// A node's pool objects, held by its pool information (kind 25): the pool it owns (its members are the
// node and its replicas), the replica link to another node's pool whose members take this node's look,
// and its member record.
#pragma once

#include <cstdint>

class CFMode_World;
class CFWorldNode;
class NodeReplicaPool;
class BehaviourPoolInfo;

struct PoolMemberRecord
{
    CFWorldNode* node;
    int32_t index; // -1 in a link holder's record
    NodeReplicaPool* pool;
    uint32_t flags; // 0x1 from creation
    CFWorldNode* holder;
    void (*callback)(int32_t value, PoolMemberRecord* record);
};

class ReplicaLink
{
  public:
    enum : uint32_t
    {
        kHidden = 0x1,
        kUnresolved = 0x2, // templateHash names the pool's owner; pool is null
        kCopyRotation = 0x4,
        kCopyScale = 0x8,
        kPooledState = 0x10,
        kCopyClass = 0x20,
        kCopyBehaviourClasses = 0x40,
        kMadeWithPool = kCopyScale | kCopyClass | kCopyBehaviourClasses, // 0x68
    };

    // With a pool: resolved (0x68); without: unresolved, to the pool of the node named by the hash (0x6a).
    ReplicaLink(CFWorldNode* node, NodeReplicaPool* pool, uint32_t templateHash);
    virtual ~ReplicaLink() = default;
    ReplicaLink(const ReplicaLink&) = delete;
    ReplicaLink& operator=(const ReplicaLink&) = delete;

    // Only while unresolved: the named node's pool becomes the target, this node gets its member record,
    // and the pool's owner a link of its own when it has none. Stays unresolved while the name finds no
    // pool.
    virtual void Resolve();
    // Hidden and not in pooled state: this node; otherwise a member of the pool with this node's look.
    virtual CFWorldNode* Fetch(bool take);
    // Gives the member this node's look: holder, classes, rotation and scale, feature bits, behaviours.
    virtual void Apply(CFWorldNode* member);

    CFWorldNode* node;
    uint32_t flags;
    NodeReplicaPool* pool;
    uint32_t templateHash;
};

// The node's pool information when it has one (feature flag 0x20000 and a kind-25 behaviour), else null.
BehaviourPoolInfo* PoolInfoOf(CFWorldNode* node);
// CFWorldNode::CreateNodePool and CreateReplicaLink: the pool information is made when missing; an
// existing object is kept. Null when no pool information can be made.
NodeReplicaPool* CreateNodePool(CFWorldNode* node, uint16_t size, uint16_t reserve);
// Destroys a pool made by CreateNodePool; records and links that still name it then find none.
void DestroyNodePool(NodeReplicaPool* pool);
ReplicaLink* CreateReplicaLink(CFWorldNode* node, NodeReplicaPool* pool, uint32_t templateHash);

// NodePool::Fetch: a member for the asker (null: any), taking one in use when `take`; null when none.
CFWorldNode* FetchPoolMember(NodeReplicaPool* pool, bool take, CFWorldNode* asker);
// NodePool::FindFree: the free member that had the asker's look, else one fit to take it; null when none.
CFWorldNode* FindFreePoolMember(NodeReplicaPool* pool, CFWorldNode* asker);

// The node layer's pool hooks and the stock actions' pool services.
// The node a node is linked to through its resolved replica link: the owner of the pool it links to;
// null without a link, unresolved, or linked to its own pool.
CFWorldNode* PoolLinkedNode(CFWorldNode* node);
void BehavioursInstallPoolHooks();
