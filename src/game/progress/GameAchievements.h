// The game's achievement list and its hand-over to the online layer.
#pragma once

#include <cstdint>

struct OnlineAchievementRecord;

// The twelve achievements in id order.
const OnlineAchievementRecord* GetGameAchievementList(int32_t* count);
// When statistics are enabled, hands the list to the online layer; 1.
int RegisterAchievements();
// Posts AchievementEarned {id, user} on the enrolment channel for each local user.
void AwardAchievement(int32_t id);
// The checks on the game's profile; each awards whatever holds, again on every run.
void CheckStarAchievements();  // 0, 1, 2
void CheckMedalAchievements(); // 4, 5, 6, 7
void CheckIQAchievements();    // 8, 9, 10, 11
// Stars, the total-stars test (3), medals, IQ.
void CheckAchievements();
// When the game flow exists: CheckAchievements then SubmitAllLeaderboards.
void RunProfileChecks();
// Whether the game flow exists; until one is set it does not.
using GameFlowExistsFn = bool (*)();
void SetGameFlowExistsHook(GameFlowExistsFn hook);

// Starts the store client for the game (application id from the title id, stats in the save folder).
void StartGameOnline();
