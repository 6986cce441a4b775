// The framework events the game posts, filled from the game's values (users by local index).
#pragma once

#include <cstdint>

#include "framework/events/FrameworkEvents.h"

// The menu page the game's pause shows.
constexpr int32_t kGamePausePageId = 19;

// Pause (open) or resume: {open, no user, the pause page, no flags}, on the command channel.
PauseMenuRequest MakeGamePauseRequest(bool open);
// The page a level's introduction waits on: the solo level's target (23), the coach's target (61); 0 in
// the other play modes, whose levels start without one.
int32_t LevelIntroPageId(int32_t playMode);
// Opens a level's own page through the pause menu: {open, no user, the page, a press may not close it and
// it opens while the pause is blocked}; its "Go" resumes the game.
PauseMenuRequest MakeGameLevelPageRequest(int32_t pageId);
// Whether the pause menu is blocked, on the command channel.
PauseMenuBlocked MakeGamePauseBlocked(int32_t blocked);
// A menu move: {page id, the user of that index, replace}.
MoveToPage MakeGameMoveToPage(int32_t pageId, int32_t userIndex, int32_t replace);
// An earned achievement, on the enrolment channel.
AchievementEarned MakeGameAchievementEarned(int32_t achievementId, int32_t userIndex);
