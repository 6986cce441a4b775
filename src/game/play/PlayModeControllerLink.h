// The game input service's per-frame listener that drives the play-mode controller.
#pragma once

#include "game/play/GameFrameListener.h"

// No state: each call goes, with its arguments, to the controller singleton (nothing without one).
class PlayModeControllerLink final : public GameFrameListener
{
  public:
    void Init(GameEventQueue* queue, MusicChooser* music) override;
    void HandleInput(GameInput* input) override;
    void Update(float dt) override;
    void Draw() override;
    void Shutdown() override;
};
