#include "game/GameFlowSeam.h"

#include "game/GameLevelMode.h"
#include "game/GameState.h"
#include "game/play/GameEventQueue.h"
#include "game/play/GamePlayer.h"

namespace
{
const GameFlowOps* g_ops = nullptr;
bool g_held = false;
GameEventQueue* g_queue = nullptr;

constexpr int32_t kStartPlayMode = 6;
constexpr int32_t kStartCategory = 3;
constexpr int32_t kStartGameId = 3;
} // namespace

void CreateGameFlow()
{
    if (!g_queue)
        g_queue = new GameEventQueue();
    g_held = false;
    GameState* state = GameState::Instance();
    state->Reset(g_queue);
    state->StartSinglePlayer();
    state->SetPlayMode(kStartPlayMode);
    state->SetCategory(kStartCategory);
    if (GamePlayer* player = state->GetActivePlayer())
        player->SetLevel(0);
    state->SetCurrentGameId(kStartGameId);
}

void DestroyGameFlow()
{
    GameState::Instance()->Teardown();
    delete g_queue;
    g_queue = nullptr;
    g_held = false;
}

GameEventQueue* GetGameFlowQueue()
{
    return g_queue;
}

void SetGameFlowOps(const GameFlowOps* ops)
{
    g_ops = ops;
}

void GameFlowStartPlay()
{
    if (g_ops && g_ops->startPlay)
    {
        g_ops->startPlay();
        return;
    }
    if (GameLevelMode* level = GetGameLevelMode())
        level->AcquireGameSector(GameState::Instance()->GetCurrentGameId());
}

void GameFlowStopPlay()
{
    if (g_ops && g_ops->stopPlay)
        g_ops->stopPlay();
}

void GameFlowFrameUpdate()
{
    if (g_ops && g_ops->frameUpdate)
        g_ops->frameUpdate();
}

void GameFlowPostLevelReady()
{
    if (g_ops && g_ops->postLevelReady)
        g_ops->postLevelReady();
    else if (g_queue)
        g_queue->Raise(GameEvent_LevelReady);
}

void GameFlowSetPlayInput(bool on)
{
    if (g_ops && g_ops->setPlayInput)
        g_ops->setPlayInput(on);
}

void GameFlowSetHold(bool held)
{
    if (g_ops && g_ops->setHold)
        g_ops->setHold(held);
    else
        g_held = held;
}

bool GameFlowIsHeld()
{
    if (g_ops && g_ops->isHeld)
        return g_ops->isHeld();
    return g_held;
}
