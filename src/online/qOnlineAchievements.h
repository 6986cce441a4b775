// Achievements: the game's ids mapped to the store's names, unlock requests and their results.
// Main thread only; the store's callbacks run inside qOnlineUpdate.
#pragma once

#include <cstdint>

// The game's table record; the kept copy's value word holds the id again.
struct OnlineAchievementRecord
{
    int32_t id;
    int32_t value;
    const char* name;
};

// Result callback: (0, achievement id, code, user). Codes: 1 stats not available (logged on), 2 not
// available (not logged on), 3 the stats request failed (id 0), 4 unlocked and stored, 5 failed,
// 0 with id -1: an unlock asked for while the object did not exist.
using OnlineStatsCallback = void (*)(int32_t zero, int32_t achievementId, int32_t code, void* user);

constexpr uint32_t ONLINE_ACHIEVEMENTS_MODULE_KEY = 0x40000;
constexpr int32_t ONLINE_ACHIEVEMENT_REQUESTS = 8;
constexpr int32_t ONLINE_ACHIEVEMENT_MAX = 12;
constexpr double ONLINE_STATS_RETRY_MS = 5000.0;

// Creates the object once (1 at once when it exists) and its kernel module; 0 when it cannot be made.
int qOnlineCreateAchievements(const OnlineAchievementRecord* table, int32_t count);
// The game's hand-over of its list: the same call.
int qOnlineSetAchievementList(const OnlineAchievementRecord* table, int32_t count);
// 1 when queued for sending or already pending; 0 otherwise (user above 0, no object, eight pending).
int qOnlineUnlockAchievement(int32_t user, int32_t achievementId);
// 4 no object; 2 stats not yet received; 3 unknown id or empty table; 1 unlocked; 0 locked.
int qOnlineGetAchievementState(int32_t user, int32_t achievementId);
const OnlineAchievementRecord* qOnlineGetAchievementRecord(int32_t achievementId);
// 1 when the overlay is active already or opens; 0 for a user other than 0 or no friends interface.
int qOnlineShowAchievements(int32_t user);
// The older name of the same call.
int qOnlineShowAchievementsOverlay(int32_t user);
void qOnlineSetStatsCallback(OnlineStatsCallback callback, void* user);
int qOnlineAchievementsTick(void* unused = nullptr);
int qOnlineDestroyAchievements(void* unused = nullptr);
bool qOnlineAchievementsExist();
