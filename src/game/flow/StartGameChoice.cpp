// The chosen start game.
#include "game/core/PlayModes.h"
#include "game/flow/StartGameChoice.h"

#include "game/core/GameNames.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kFirstMiniGameId = 3;

bool g_chosen = false;
StartGameChoice g_choice = {0, 0};
} // namespace

bool ChooseStartGame(int32_t gameId)
{
    if (gameId == kGameIdIqTest)
        g_choice = {gameId, kPlayModeIqTest};
    else if (gameId >= kFirstMiniGameId && gameId < kGameIdCount)
        g_choice = {gameId, kPlayModeStartUp};
    else
    {
        qkLog("StartGameChoice: game %d refused\n", gameId);
        return false;
    }
    g_chosen = true;
    return true;
}

void ClearStartGameChoice()
{
    g_chosen = false;
    g_choice = {0, 0};
}

bool GetStartGameChoice(StartGameChoice* choice)
{
    if (g_chosen && choice)
        *choice = g_choice;
    return g_chosen;
}
