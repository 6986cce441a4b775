// Small steps the tree's edits and its evaluation share.
#pragma once

#include "actor/qActorInstance.h"
#include "actor/qAnimTree.h"

// Sends the event to the node's callback when its mask asks for it; the bits it answers mark the
// instance for another pass and are returned.
inline uint32_t qAnimTreeNotify(ActorInstance* instance, AnimTreeNode* node, int event)
{
    if (!node->callback || !(node->eventMask & (1u << event)))
        return 0;
    const uint32_t bits = node->callback(event, instance, node, node->user);
    instance->reevaluate |= bits;
    return bits;
}

inline void qAnimTreeResetMotion(AnimTreeNode* node)
{
    node->motionPosition = {0, 0, 0, 1};
    node->motionOrientation = {0, 0, 0, 1};
}
