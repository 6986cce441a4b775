// What the play-mode controller asks of the handler of a play mode: the calls it forwards.
#pragma once

class PlayModeHandlerInterface
{
  public:
    virtual ~PlayModeHandlerInterface() = default;
    virtual void Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void ResetRound() = 0;
    virtual void StopRound() = 0;
    virtual void HandleInput() = 0;
    virtual void Update(float dt) = 0;
    virtual void Draw() = 0;
};
