// The script actions and conditions with which menu and level data choose a category, a game and a
// level, start, restart or replay a game, score and raise the level, go back to the lobby and pause.
#pragma once

#include <cstdint>

// The result code the results pages branch on: the solo level's stars (0..3) in play mode 0; in coach
// play (2) 5, 6 or 7 for a run of 1000 points or more at tier 1, 2 or 3, else 4; 0 in other modes.
int32_t GetGameResultCode();

// Puts the handlers on their records of the game's script table.
void RegisterGameFlowScripts();
