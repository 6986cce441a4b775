// Overlay look-ups of the play indicators.
#include "game/play/PlayOverlays.h"

#include "behaviours/overlay/BehaviourOverlay.h"
#include "game/core/CurrentWorlds.h"
#include "world/CFWorldNode.h"

using tarsktech::overlay::BehaviourOverlay;

// The scene drives its indicators from the level's update and draw, outside any sector pass, so the
// world being processed is not the level's: the game's current world is.
CFWorldNode* FindPlayOverlayNode(const char* name)
{
    return FindCurrentWorldNode(name);
}

BehaviourOverlay* PlayOverlayOf(CFWorldNode* node)
{
    return tarsktech::overlay::GetNodeOverlayBehaviour(node, 0);
}

BehaviourOverlay* FirstChildOverlay(CFWorldNode* node)
{
    if (!node)
        return nullptr;
    const NodeLink first = node->FirstChild();
    CFWorldNode* child = CFWorldNode::FromLink(first);
    for (int32_t guard = 0; child && guard < 0x10000; ++guard)
    {
        if (BehaviourOverlay* overlay = PlayOverlayOf(child))
            return overlay;
        const NodeLink next = child->NextSibling();
        if (next == first)
            break; // the ring closes at the first child
        child = CFWorldNode::FromLink(next);
    }
    return nullptr;
}
