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

// The play screen's standing parts in the level's world: the panel with the lights' sockets and the score,
// and, for a timed game, the clock. Shown while a game's questions run, hidden with every light and the
// clock's red warning once they stop, so the target page and the host's scenes stand clear of them.
void ShowPlayScreen(bool timed);
void HidePlayScreen();
