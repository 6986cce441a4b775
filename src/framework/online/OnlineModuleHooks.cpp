// The online layer's answers to the front-end and game modules.
#include "framework/online/OnlineModuleHooks.h"

#include "framework/mode/GlobalManagers.h"
#include "framework/online/OnlineManager.h"
#include "framework/online/OnlinePageFollower.h"
#include "online/qOnlineServices.h"
#include "online/qOnlineSession.h"

void OnlineHookStartGame(CUser*)
{
    // The user argument is ignored.
    qOnlineStartGame();
}

void OnlineHookSessionOver()
{
    qOnlineEndSession();
}

int32_t OnlineHookReturnPage()
{
    return GetCurrentOnlinePage();
}

void OnlineHookClearLobbyFlag()
{
    // Assumes the Global manager under the online key is an OnlineManager; with no manager nothing
    // changes.
    if (auto* manager = static_cast<OnlineManager*>(GetGlobalManager(kManagerOnline)))
        manager->flags &= ~ONLINE_MANAGER_TOLD_GAME_ENDED;
}
