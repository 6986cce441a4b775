// Overlay look-ups of the play indicators.
#include "game/play/PlayOverlays.h"

#include "behaviours/overlay/BehaviourOverlay.h"
#include "registry/WorldSystem.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

using tarsktech::overlay::BehaviourOverlay;

CFWorldNode* FindPlayOverlayNode(const char* name)
{
    auto* world = dynamic_cast<CFMode_World*>(GetActiveWorld());
    CFWorldNode* node = world ? world->FindNodeByName(name, 0) : nullptr;
    return node && node->IsValid() ? node : nullptr;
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
