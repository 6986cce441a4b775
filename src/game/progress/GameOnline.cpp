// The game's leaderboards and the online state record it hands to the PC online mode.
#include "game/progress/GameOnline.h"

#include "app/ConfigStore.h"
#include "framework/online/CFMode_Online.h"
#include "framework/menu/MenuComponent_LeaderboardDisplay.h"
#include "framework/menu/MenuInputController.h"
#include "framework/online/OnlineManager.h"
#include "framework/online/OnlineTextSource.h"
#include "game/progress/GameIdentity.h"
#include "kernel/services/qkLog.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineServices.h"

namespace
{
const OnlineBoardRecord kGameBoards[] = {
    {0, "Leaderboard_total_stars"},
    {0, "Leaderboard_test_score"},
    {0, "Leaderboard_gold_medals"},
};

OnlineState g_gameOnlineState = {};

void GameOnlineNoGame(void*) {}

void GameRegisterBoards(OnlineState*)
{
    if (!qOnlineIsMultiplayerEnabled())
        return;
    if (!qOnlineCreateLeaderboards(int32_t(sizeof(kGameBoards) / sizeof(kGameBoards[0])), kGameBoards))
        qkLog("online: the game's leaderboards could not be registered\n");
}

// The online world is content the game does not ship yet: the mode starts only when one is named.
bool GameOnlineWorldNamed()
{
    int32_t position = 0;
    return ConfigStore::FindEntry("onlineWorld", &position) || ConfigStore::FindEntry("olw", &position);
}

void GameHandOnlineContext(OnlineState* context)
{
    if (context && GameOnlineWorldNamed())
        qOnlineStartPCOnline(context);
}
} // namespace

const OnlineBoardRecord* GetGameBoardList(int32_t* count)
{
    if (count)
        *count = int32_t(sizeof(kGameBoards) / sizeof(kGameBoards[0]));
    return kGameBoards;
}

void InstallGameOnline()
{
    CFMode_Online::SetGameIdentity(GetGameIdentity());
    CFMode_Online::SetAttachHook(GameRegisterBoards);
    CFMode_Online::SetTextSource(OnlineStringsTextSource);
    RegisterLeaderboards();
    SetMenuSessionStateSource(qOnlineSessionStateWord); // the menus' second gate reads the session's state
    SetOnlineContextHandover(GameHandOnlineContext); // the framework's online manager hands its context
}

int RegisterLeaderboards()
{
    // The menus' board ids, in the order of the boards above (their online board indices).
    for (int32_t id : {3, 4, 5})
        tarsktech::framework::menu::RegisterFrameworkLeaderboard(id);
    return 1;
}

// At start-up no online state is attached yet, so this fails quietly; the attach hook registers them.
int PublishLeaderboards()
{
    if (qOnlineIsMultiplayerEnabled())
        qOnlineCreateLeaderboards(int32_t(sizeof(kGameBoards) / sizeof(kGameBoards[0])), kGameBoards);
    return 1;
}

void StartGamePCOnline()
{
    if (!GameOnlineWorldNamed())
        return;
    g_gameOnlineState = OnlineState{};
    g_gameOnlineState.gameStartedCallback = GameOnlineNoGame;
    qOnlineStartPCOnline(&g_gameOnlineState);
}
