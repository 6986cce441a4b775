/*
 * Drives the IQ-test mini-game from its UI mode: each frame it advances and polls the session's
 * IQ-test component unless the game event controller holds the flow, then runs the menu handler's
 * own update.
 */
#include "game/GameModeIQTestUI.h"

#include "game/GameEventController.h"
#include "game/GameNames.h"
#include "game/GameSession.h"
#include "game/play/GameComponent.h"
#include "game/play/GameFrameTime.h"

GameModeIQTestUI::GameModeIQTestUI() : GameModeMenuHandler(kMenuId, "W_IQ_Test_UI", "Mode_IQ_Test_UI") {}

void GameModeIQTestUI::Update()
{
    // The exam stands still while the flow is held (the pause menu).
    GameEventController* controller = GetGameEventController();
    GameSession* session = GameSession::Instance();
    GameComponent* test = session ? session->GetMiniGame(kGameIdIqTest) : nullptr;
    // The id is checked on the component itself as well, so a session entry of another game is not
    // updated here.
    if (test && test->GetGameId() == kGameIdIqTest && !(controller && controller->IsHeld()))
    {
        test->Update(GetGameFrameTime());
        test->HandleInput();
    }
    GameModeMenuHandler::Update();
}
