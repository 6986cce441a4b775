// How menu pages and components reach the nodes they show: a node's overlay behaviour and a walk over a
// node's children.
#pragma once

#include "behaviours/overlay/BehaviourOverlay.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

// The node's first overlay behaviour; null for no node, a released node or one without an overlay.
inline tarsktech::overlay::BehaviourOverlay* MenuOverlayOf(CFWorldNode* node)
{
    return node && node->IsValid()
               ? static_cast<tarsktech::overlay::BehaviourOverlay*>(node->FirstBehaviourOfKind(BK_OVERLAY))
               : nullptr;
}

// Calls fn on each live child of `node`, in sibling order.
template <class Fn> void ForEachMenuChild(CFWorldNode* node, Fn fn)
{
    CFWorldNode* first = node && node->IsValid() ? CFWorldNode::FromLink(node->FirstChild()) : nullptr;
    for (CFWorldNode* child = first; child;)
    {
        if (child->IsValid())
            fn(child);
        child = CFWorldNode::FromLink(child->NextSibling());
        if (child == first)
            break;
    }
}

} // namespace tarsktech::framework::menu
