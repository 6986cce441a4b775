/*
 * Builds and tears down the global mode's play flow. CreateGameFlow makes the event queue and the
 * game event controller only when they are missing, installs the controller's flow operations and
 * runs StartGame on it. StartGame links the play-mode controller and the input link to that
 * controller and puts the game state in its starting play mode. DestroyGameFlow uninstalls the
 * operations and stops play, then frees the input, the link, the play-mode controller and the
 * state. The controller is deleted only after it is uninstalled, and the queue last.
 */
#include "game/flow/GameFlow.h"

#include "game/core/PlayModes.h"
#include "game/flow/GameEventController.h"
#include "game/level/GameFlowOps.h"
#include "game/flow/GamePlayModeController.h"
#include "game/core/GameState.h"
#include "game/audio/MusicChooser.h"
#include "game/progress/ProfileBlock.h"
#include "game/flow/StartGameChoice.h"
#include "game/play/ButtonState.h"
#include "game/play/GameEventQueue.h"
#include "game/play/GameInput.h"
#include "game/play/GamePadSet.h"
#include "game/play/GamePlayer.h"
#include "game/play/GameStateStart.h"
#include "game/play/PlayModeControllerLink.h"

namespace
{
GameEventQueue* g_queue = nullptr;
// The game input service's per-frame listener while the flow lives; the service does not own it.
PlayModeControllerLink* g_link = nullptr;

constexpr int32_t kStartCategory = 3;
constexpr int32_t kStartGameId = 3;
} // namespace

void CreateGameFlow()
{
    // Repeated calls reuse the existing queue and controller, but StartGame runs again each time.
    if (!g_queue)
        g_queue = new GameEventQueue();
    SetGameFlowQueue(g_queue);
    if (!GetGameEventController())
        SetGameEventController(new GameEventController(g_queue, GetMusicChooser()));
    SetGameFlowOps(GetGameEventControllerFlowOps());
    StartGame(GetGameEventController());
}

void StartGame(GameEventController* controller)
{
    GamePlayModeController* play = GetGamePlayModeController();
    controller->SetPlayModeControl(play);
    if (!g_link)
        g_link = new PlayModeControllerLink();
    if (GameInputService* input = GameInputService::Instance())
        input->SetListener(g_link);
    // Init comes after the listener is set and uses the controller's own queue and chooser.
    g_link->Init(controller->GetEventQueue(), controller->GetMusicChooser());

    GameState* state = GameState::Instance();
    StartGameState(*state, controller->GetEventQueue());
    state->SetProfileSaveRecord(GetGameProfile());
    state->StartSinglePlayer();
    StartGameChoice choice = {kStartGameId, kPlayModeStartUp};
    GetStartGameChoice(&choice); // a test's run may start in another game
    state->SetPlayMode(choice.playMode);
    state->SetCategory(kStartCategory);
    if (GamePlayerBase* player = state->GetActivePlayer())
        player->SetLevel(0);
    state->SetCurrentGameId(choice.gameId);
}

void DestroyGameFlow()
{
    // The flow operations are uninstalled before anything is stopped or freed.
    SetGameFlowOps(nullptr);
    GameEventController* controller = GetGameEventController();
    if (controller)
        controller->StopPlay();
    // The game's input goes with the flow that reads it; the service's listener next.
    DestroyGameInputService();
    DestroyPadButtons();
    DestroyGamePadSet();
    delete g_link;
    g_link = nullptr;
    DestroyGamePlayModeController();
    EndGameState(*GameState::Instance());
    // Uninstalled before the delete, so GetGameEventController and GameFlowExists no longer see
    // the freed controller.
    SetGameEventController(nullptr);
    delete controller;
    SetGameFlowQueue(nullptr);
    delete g_queue;
    g_queue = nullptr;
}
