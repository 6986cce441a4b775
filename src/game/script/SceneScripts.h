// The scene actions of level worlds and menu pages: camera travel along splines, a flashing material
// value, prop mesh swaps, overlay texture rectangles, the round counter and another mode's node list.
#pragma once

#include <cstdint>

class CFMode_World;
class ModeStack;

// Puts the scene actions' handlers on their records.
void RegisterSceneScriptHandlers();

// The host's prop mesh for a game id ("M_MalePropWindmill" for 3); "" for ids without one.
const char* MaleHostPropMesh(int32_t gameId);
// Of the counter nodes "01".."10" of the world, shows round + 1 fading in over the seconds and hides the
// others; a round outside 0..9 shows none.
void ShowRoundCounter(CFMode_World* world, int32_t round, float seconds);
// Runs the named node's list in the world of the mode the number names (0 and 1 the game level, 2 the
// IQ test's UI); false when the mode or the node is missing.
bool RunActionsOfModeNode(ModeStack* stack, int32_t world, const char* nodeName);
