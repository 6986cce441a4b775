// The overlays of the current mode world that the play indicators drive, found by node name.
#pragma once

#include <cstdint>

class CFWorldNode;

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

// The node of that name in the game's current world (the level's); null when there is none.
CFWorldNode* FindPlayOverlayNode(const char* name);
// The node's overlay behaviour; null for a null node or one without.
tarsktech::overlay::BehaviourOverlay* PlayOverlayOf(CFWorldNode* node);
// The overlay of the first child of node that has one; null when none does.
tarsktech::overlay::BehaviourOverlay* FirstChildOverlay(CFWorldNode* node);
