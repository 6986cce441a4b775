// Inline node look-ups by link and handle for the world's hot walks (stage initialisation, hierarchy,
// category rings); CFWorldNode::FromLink and IsValid answer the same.
#pragma once

#include <cstdint>

#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

// The node object of a link, or null for none, a free slot or a page out of range.
inline CFWorldNode* NodeAtLink(NodeLink link)
{
    const NodePagePool& pool = GetNodePagePool();
    if (link.IsNone() || !pool.IsSlotUsed(link.page, link.slot))
        return nullptr;
    return pool.PageData(link.page)->object[link.slot];
}

// True when page, slot and serial name a live slot.
inline bool NodeHandleLive(uint32_t page, uint32_t slot, uint16_t serial)
{
    const NodePagePool& pool = GetNodePagePool();
    return page != 0xFF && pool.IsSlotUsed(page, slot) && pool.PageData(page)->serial[slot] == serial;
}

// node->IsValid() with the common live case inline (IsValid also clears a stale handle).
inline bool NodeLive(CFWorldNode* node)
{
    return NodeHandleLive(node->page, node->slot, node->serial) || node->IsValid();
}

// True when the node's behaviour chain holds none.
inline bool NodeHasNoBehaviours(CFWorldNode* node)
{
    const BehaviourBlock& b = node->Behaviours();
    return !(b.next || b.behaviours[0] || b.behaviours[1] || b.behaviours[2] || b.behaviours[3]);
}

// Transform flag: the transform moves along a spline path, whose spline stage 1 resolves.
constexpr uint16_t kSplinePathTransform = 0x400;

// True when node->InitialiseStage(stage) would do nothing: a node with no entity class and no
// behaviours, in a stage whose own node work does not apply to it (kept in step with InitialiseStage).
// Lets a stage walk over many bare nodes pass them by. Read from the node's page and slot: a walk
// over many nodes holds them once instead of going through the node object for each field.
inline bool NodeStageIsEmptyAt(const NodePage* d, uint32_t slot, int32_t stage)
{
    if (d->entityClass[slot])
        return false;
    const BehaviourBlock& b = d->behaviours[slot];
    if (b.next || b.behaviours[0] || b.behaviours[1] || b.behaviours[2] || b.behaviours[3])
        return false;
    switch (stage)
    {
    case 0:
        return !d->attachment[slot] && !d->drawRecord[slot];
    case 1:
    {
        // Only a spline path transform has a path to resolve.
        const Transform* committed = d->transform[slot];
        const Transform* pending = d->pendingTransform[slot];
        return !(committed && (committed->flags & kSplinePathTransform)) &&
               !(pending && (pending->flags & kSplinePathTransform));
    }
    case 6:
        // Bounds come from behaviours and sizes go to a draw record: without either nothing changes.
        return !d->drawRecord[slot];
    case 4:
        return (d->stateFlags[slot] & (NODE_STATE_ENABLED | NODE_STATE_DORMANT)) != 0;
    default:
        return true; // stage 9's pool-info call needs a behaviour
    }
}

// The same for a live node.
inline bool NodeStageIsEmpty(CFWorldNode* node, int32_t stage)
{
    return NodeStageIsEmptyAt(node->data, node->slot, stage);
}
