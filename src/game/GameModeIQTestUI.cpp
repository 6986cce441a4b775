#include "game/GameModeIQTestUI.h"

GameModeIQTestUI::GameModeIQTestUI() : GameModeMenuHandler(kMenuId, "W_IQ_Test_UI", "Mode_IQ_Test_UI") {}

void GameModeIQTestUI::Update()
{
    // The test's component is updated here by the flow once it plays the IQ test.
    GameModeMenuHandler::Update();
}
