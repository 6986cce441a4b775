/*
 * Keeps the play flow's process-wide state (the operations table, the event queue, the hold flag
 * and the input link) and sends each GameFlow call either to the installed operations or to a
 * fallback here. CreateGameFlow builds the queue and controller once, installs the controller's
 * operations and runs StartGame. DestroyGameFlow clears the operations first, so any call after
 * that takes a fallback, then frees input, the link, the play-mode controller, the state, the
 * controller and the queue in that order. Each wrapper checks both the table and the one entry, so
 * a table may leave entries null.
 */
#include "game/GameFlowSeam.h"

#include "game/GameEventController.h"
#include "game/GameLevelMode.h"
#include "game/GamePlayModeController.h"
#include "game/GameState.h"
#include "game/MusicChooser.h"
#include "game/ProfileBlock.h"
#include "game/StartGameChoice.h"
#include "game/play/ButtonState.h"
#include "game/play/GameEventQueue.h"
#include "game/play/GameInput.h"
#include "game/play/GamePadSet.h"
#include "game/play/GamePlayer.h"
#include "game/play/PlayModeControllerLink.h"

namespace
{
const GameFlowOps* g_ops = nullptr;
// The hold is read and written here only while the installed operations give no isHeld or setHold.
bool g_held = false;
GameEventQueue* g_queue = nullptr;
// The game input service's per-frame listener while the flow lives; the service does not own it.
PlayModeControllerLink* g_link = nullptr;

constexpr int32_t kStartPlayMode = 6;
constexpr int32_t kStartCategory = 3;
constexpr int32_t kStartGameId = 3;
} // namespace

void CreateGameFlow()
{
    // An existing queue or controller is reused, so a second CreateGameFlow makes no new ones; the
    // hold is cleared every time.
    if (!g_queue)
        g_queue = new GameEventQueue();
    g_held = false;
    if (!GetGameEventController())
        SetGameEventController(new GameEventController(g_queue, GetMusicChooser()));
    SetGameFlowOps(GetGameEventControllerFlowOps());
    StartGame(GetGameEventController());
}

void StartGame(GameEventController* controller)
{
    GamePlayModeController* play = GetGamePlayModeController();
    controller->SetPlayModeControl(play);
    // The link is created once and survives further StartGame calls; it becomes the input listener
    // before its Init.
    if (!g_link)
        g_link = new PlayModeControllerLink();
    if (GameInputService* input = GameInputService::Instance())
        input->SetListener(g_link);
    g_link->Init(controller->GetEventQueue(), controller->GetMusicChooser());

    GameState* state = GameState::Instance();
    state->Reset(controller->GetEventQueue());
    state->SetProfileSaveRecord(GetGameProfile());
    state->StartSinglePlayer();
    StartGameChoice choice = {kStartGameId, kStartPlayMode};
    // The defaults (game 3, mode 6) are filled in before the call, so a choice that changes
    // nothing keeps them.
    GetStartGameChoice(&choice); // a test's run may start in another game
    state->SetPlayMode(choice.playMode);
    state->SetCategory(kStartCategory);
    if (GamePlayer* player = state->GetActivePlayer())
        player->SetLevel(0);
    state->SetCurrentGameId(choice.gameId);
}

void DestroyGameFlow()
{
    SetGameFlowOps(nullptr);
    GameEventController* controller = GetGameEventController();
    // A null controller is allowed; stopping is skipped but the rest is still torn down.
    if (controller)
        controller->StopPlay();
    // The game's input goes with the flow that reads it; the service's listener next.
    DestroyGameInputService();
    DestroyPadButtons();
    DestroyGamePadSet();
    // The link is deleted only after the input service is gone, because the service does not own
    // it and would otherwise still hold it.
    delete g_link;
    g_link = nullptr;
    DestroyGamePlayModeController();
    GameState::Instance()->Teardown();
    // The controller is unpublished before it is deleted, so the getter never hands out a freed
    // object.
    SetGameEventController(nullptr);
    delete controller;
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
    // Fallback: acquire the sector of the state's current game id, when a level mode exists.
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
    // Fallback raises LevelReady directly on the queue; with no queue the call does nothing.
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
    // isHeld is checked on its own, so whenever the table has it, the answer comes from there
    // whatever setHold is.
    if (g_ops && g_ops->isHeld)
        return g_ops->isHeld();
    return g_held;
}
