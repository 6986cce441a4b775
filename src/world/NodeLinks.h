// Inline node look-ups by link and handle for the world's hot walks (stage initialisation, hierarchy,
// category rings); CFWorldNode::FromLink and IsValid answer the same.
#pragma once

#include <cstdint>

#include "world/CFWorldNode.h"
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
