// Roaming style 43: the prop rises, walks across a short stretch and sinks again, once for each time it
// is put in place, from alternate sides.
#pragma once

#include "game/play/scenes/RoamingMotion.h"

class WalkAcrossMotion : public RoamingMotion
{
  public:
    WalkAcrossMotion(int32_t propIndex, int32_t direction, int32_t style);

    void IdleCurve(float dt, float out[6]) override;

    // Phases: 0 rising, 1 walking, 2 sinking, 3 hidden.
    int32_t GetStage() const { return m_stage; }
    float GetSpeed() const { return m_speed; }

  private:
    void StartRun() override;

    float m_speed = 0.0f;
    int32_t m_stage = 3;
};
