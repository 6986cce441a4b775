// The game's leaderboards and its start of the PC online mode.
#pragma once

#include <cstdint>

struct OnlineBoardRecord;

// The three boards in index order.
const OnlineBoardRecord* GetGameBoardList(int32_t* count);
// Installs the online mode's identity and attach hook (leaderboards registered once attached).
void InstallGameOnline();
// The menus' board ids 3, 4, 5 with the framework's leaderboard table (again: nothing new); 1.
int RegisterLeaderboards();
// When multiplayer is enabled, hands the boards to the online layer; 1.
int PublishLeaderboards();
// With "onlineWorld" ("olw") given, starts the PC online mode over the game's online state record.
void StartGamePCOnline();
