// Where node storage reaches the node pools kept by the behaviour layer's pool information: the reader's
// pool values, the pool stage, fetching, the pooled state and members shown or hidden. Each hook may be
// null; the step is then skipped (and a fetch answers the node itself).
#pragma once

#include <cstdint>

class CFMode_World;
class CFWorldNode;

struct NodePoolHooks
{
    // From the node's stored draw values: a pool of `size` (above 1) with its reserve, and a replica link
    // to the pool of the node named by the hash with its rotation and scale switches.
    void (*createNodePool)(CFWorldNode* node, uint16_t size, uint16_t reserve);
    void (*createReplicaLink)(CFWorldNode* node, uint32_t templateHash, bool copyRotation, bool copyScale);
    // The pool stage of a node with pool info: its pool is built, then its replica link resolved.
    void (*initialisePool)(CFWorldNode* node, CFMode_World* world);
    // A node from the node's link, else its pool (take: a member in use may be handed out).
    CFWorldNode* (*fetchFromPool)(CFWorldNode* node, bool take);
    // The pooled state (the lock) of a pool member or link holder.
    void (*setPooledState)(CFWorldNode* node, int32_t value);
    // A pool member was shown or hidden: its pool takes it into use or out of it.
    void (*poolVisibility)(CFWorldNode* node, bool visible);
    // Which parts the node's pool information holds: NODE_POOL_MEMBER_RECORD, NODE_POOL_LINK.
    uint32_t (*poolParts)(CFWorldNode* node);
    // The link's hidden bit (bit 0 of its flag word).
    void (*setLinkHidden)(CFWorldNode* node, bool hidden);
    // The node's effect (kind 13) runs for ever (its flag 0x1): a pooled node keeps its place while unseen.
    bool (*effectForEver)(CFWorldNode* node);
    // The node now serves the reference record (null: none); the record it served lets it go.
    void (*setPoolMember)(CFWorldNode* node, void* record);
    // The pool of the node's member record hands its member in use longest back when its reserve asks.
    void (*recyclePool)(CFWorldNode* node);
};

constexpr uint32_t NODE_POOL_MEMBER_RECORD = 0x1;
constexpr uint32_t NODE_POOL_LINK = 0x2;

void InstallNodePoolHooks(const NodePoolHooks& hooks); // non-null entries replace
void ResetNodePoolHooks();                              // also done by ResetWorldNodeHooks
const NodePoolHooks& GetNodePoolHooks();
