// The IQ test's UI: menu 59 over the world "W_IQ_Test_UI", beside the menus while the test's level runs.
#pragma once

#include "game/engine/GameModeMenuHandler.h"

class GameModeIQTestUI : public GameModeMenuHandler
{
  public:
    GameModeIQTestUI();
    // Unless the flow is held, the IQ test the flow gives first; then the menu's update.
    void Update() override;

    static constexpr int32_t kMenuId = 59;
};
