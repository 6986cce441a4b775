// The per-frame listener of the game input service: set up, input, update, draw and shut down.
#pragma once

class GameEventQueue;
class GameInput;
class MusicChooser;

class GameFrameListener
{
  public:
    virtual ~GameFrameListener() = default;
    virtual void Init(GameEventQueue* queue, MusicChooser* music) = 0;
    virtual void HandleInput(GameInput* input) = 0;
    virtual void Update(float dt) = 0;
    virtual void Draw() = 0;
    virtual void Shutdown() = 0;
};
