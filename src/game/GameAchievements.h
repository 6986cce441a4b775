// The game's achievement list and its hand-over to the online layer.
#pragma once

#include <cstdint>

struct OnlineAchievementRecord;

// The twelve achievements in id order.
const OnlineAchievementRecord* GetGameAchievementList(int32_t* count);
// When statistics are enabled, hands the list to the online layer; 1.
int RegisterAchievements();
// Starts the store client for the game (application id from the title id, stats in the save folder).
void StartGameOnline();
