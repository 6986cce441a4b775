// What the play-mode controller offers the game loop, and the one controller of the run.
#pragma once

class GameEventQueue;
class GameInput;
class MusicChooser;

class PlayModeControllerInterface
{
  public:
    virtual ~PlayModeControllerInterface() = default;
    // queue: the sub-mode context; music: the game context.
    virtual void Init(GameEventQueue* queue, MusicChooser* music) = 0;
    virtual void HandleInput(GameInput* input) = 0;
    virtual void Update(float dt) = 0;
    virtual void Draw() = 0;
    virtual void Shutdown() = 0;
};

// The controller singleton; null until the controller installs itself. Not owned here.
PlayModeControllerInterface* GetPlayModeController();
void SetPlayModeController(PlayModeControllerInterface* controller);
