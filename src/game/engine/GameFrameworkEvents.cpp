// The framework events the game posts.
#include "game/core/PlayModes.h"
#include "game/engine/GameFrameworkEvents.h"

#include "game/engine/GameEventChannels.h"

PauseMenuRequest MakeGamePauseRequest(bool open)
{
    PauseMenuRequest e;
    // A false value resumes the game.
    e.open = open ? 1 : 0;
    e.user = nullptr;
    e.pageId = kGamePausePageId;
    e.flags = 0;
    return e;
}

int32_t LevelIntroPageId(int32_t playMode)
{
    // Only the solo and coach play modes have an introduction page.
    switch (playMode)
    {
    case kPlayModeSolo:
        return 23;
    case kPlayModeCoach:
        return 61;
    default:
        return 0;
    }
}

PauseMenuRequest MakeGameLevelPageRequest(int32_t pageId)
{
    PauseMenuRequest e;
    e.open = 1;
    e.user = nullptr;
    e.pageId = pageId;
    // Same fields as the pause request, but it always opens, names the given page and sets flags
    // 0x1 | 0x4.
    e.flags = 0x1 | 0x4;
    return e;
}

PauseMenuBlocked MakeGamePauseBlocked(int32_t blocked)
{
    PauseMenuBlocked e;
    e.blocked = blocked;
    return e;
}

MoveToPage MakeGameMoveToPage(int32_t pageId, int32_t userIndex, int32_t replace)
{
    MoveToPage e;
    e.pageId = pageId;
    // The index is turned into the framework's user through GameEventUser.
    e.user = GameEventUser(userIndex);
    e.replace = replace;
    return e;
}

AchievementEarned MakeGameAchievementEarned(int32_t achievementId, int32_t userIndex)
{
    AchievementEarned e;
    e.achievementId = achievementId;
    e.user = GameEventUser(userIndex);
    return e;
}
