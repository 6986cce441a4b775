// The walk of play mode 6.
#include "game/flow/DefaultRunFlow.h"

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/flow/SoloLevelFlow.h"
#include "game/play/SoloLevelPlan.h"

// The position moves only when the questions finish; the introduction and loading return without
// touching it.
int32_t AdvanceDefaultRun(int32_t* position, int32_t questionCount, int32_t finished, int32_t gameId,
                          ProfileSaveRecord* profile)
{
    switch (finished)
    {
    case kSubModeIntro:
        // A null profile skips both marks but still moves on to loading.
        if (profile)
        {
            profile->MarkGamePlayed(gameId);
            profile->MarkIntroSeen(gameId);
        }
        return kSubModeLevelLoad;
    case kSubModeLevelLoad:
        return kSubModeMiniGame;
    case kSubModeMiniGame:
        break;
    default:
        // Any other finished sub-mode requests nothing and leaves the position as it is.
        return -1;
    }
    *position += GetPlannedRunLength(*position);
    // The check comes after the move, so a run that reaches or passes the question count ends
    // here.
    if (*position < questionCount)
        return kSubModeLevelLoad;
    // The menus' leave request: the game module takes the game back to the front end.
    ExitGameRequest leave;
    leave.value = kLeaveForMenus;
    PostIfChannel(GameChannel, leave);
    return -1;
}
