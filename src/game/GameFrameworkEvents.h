// The framework events the game posts, filled from the game's values (users by local index).
#pragma once

#include <cstdint>

#include "framework/events/FrameworkEvents.h"

// The menu page the game's pause shows.
constexpr int32_t kGamePausePageId = 19;

// Pause (open) or resume: {open, no user, the pause page, no flags}, on the command channel.
PauseMenuRequest MakeGamePauseRequest(bool open);
// Whether the pause menu is blocked, on the command channel.
PauseMenuBlocked MakeGamePauseBlocked(int32_t blocked);
// A menu move: {page id, the user of that index, replace}.
MoveToPage MakeGameMoveToPage(int32_t pageId, int32_t userIndex, int32_t replace);
// An earned achievement, on the enrolment channel.
AchievementEarned MakeGameAchievementEarned(int32_t achievementId, int32_t userIndex);
