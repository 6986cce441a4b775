// The base of the play-mode controller's per-mode handlers: it forwards the handler's operations to
// the session's current level phase, applies a requested phase change, and moves a finished phase on
// through phases 0 to 3.
#pragma once

#include <cstdint>

#include "game/flow/PlayModeHandlerInterface.h"

class PlayModeHandler : public PlayModeHandlerInterface
{
  public:
    void Init() override {}
    void Shutdown() override {}
    // The current phase's Exit, Reset, Stop, HandleInput and Draw; the phase is fetched anew for every
    // call and nothing happens without one.
    void Stop() override;
    void ResetRound() override;
    void StopRound() override;
    void HandleInput() override;
    // The requested switch first; then a finished phase 0, 1 or 2 requests the next one, which takes
    // over at the next update.
    void Update(float dt) override;
    void Draw() override;
    // Without a requested sub-mode, -1 and nothing else. Otherwise the old phase's Stop and Exit, the
    // game state's advance, the new phase's Enter and Reset; answers the sub-mode switched to.
    virtual int32_t SwitchSubMode();

    int32_t GetPlayModeId() const { return m_playModeId; }

  protected:
    int32_t m_playModeId = -1;
};
