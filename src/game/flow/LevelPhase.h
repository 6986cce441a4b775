// The base of the session's level phases, which take turns controlling play; the game state's current
// sub-mode says which one is current. The play-mode handlers drive the current one.
#pragma once

#include <cstdint>

class LevelPhase
{
  public:
    virtual ~LevelPhase() = default;
    // Once after the session has made its phases; before it deletes them.
    virtual void OnSessionStart() {}
    virtual void OnSessionEnd() {}
    // The phase takes control, gives it up.
    virtual void Enter() {}
    virtual void Exit() {}
    virtual void Reset() {}
    virtual void Stop() {}
    virtual void HandleInput() {}
    // Non-zero when the phase has finished.
    virtual int32_t Update(float) { return 0; }
    virtual void Draw() {}
};
