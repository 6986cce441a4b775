#include "game/level/GameModeIQTestUI.h"

#include "game/level/GameFlowOps.h"
#include "game/play/GameComponent.h"
#include "game/play/GameFrameTime.h"

GameModeIQTestUI::GameModeIQTestUI() : GameModeMenuHandler(kMenuId, "W_IQ_Test_UI", "Mode_IQ_Test_UI") {}

void GameModeIQTestUI::Update()
{
    // The exam stands still while the flow is held (the pause menu).
    GameComponent* test = GameFlowIqTest();
    if (test && !GameFlowIsHeld())
    {
        test->Update(GetGameFrameTime());
        test->HandleInput();
    }
    GameModeMenuHandler::Update();
}
