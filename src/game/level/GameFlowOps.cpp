/*
 * Forwards each play-flow request to the function table installed by SetGameFlowOps. When no table
 * is installed, or its entry is null, a fallback runs instead: starting play acquires the current
 * game's sector in the level mode, and level-ready is raised on the flow queue. The hold is kept
 * in a local flag, the other requests do nothing and the IQ test is null. The queue, the table and
 * the local hold are module globals that every call here reads.
 */
#include "game/level/GameFlowOps.h"

#include "game/core/GameState.h"
#include "game/level/GameLevelMode.h"
#include "game/play/GameEventQueue.h"

namespace
{
const GameFlowOps* g_ops = nullptr;
bool g_held = false;
GameEventQueue* g_queue = nullptr;
} // namespace

void SetGameFlowQueue(GameEventQueue* queue)
{
    g_queue = queue;
    // A new queue, or a null one, clears the local hold, so a hold from an earlier flow cannot
    // freeze the next level.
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
    // The installed startPlay replaces the fallback entirely. Without it the level mode, when one
    // exists, acquires the sector of the game GameState reports as current.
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
    // With neither the table's handler nor a queue, the level-ready request is dropped.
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
    // The table's setHold and isHeld are used independently, so a table with only one of them
    // mixes its answer with the local flag.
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

GameComponent* GameFlowIqTest()
{
    return g_ops && g_ops->iqTest ? g_ops->iqTest() : nullptr;
}
