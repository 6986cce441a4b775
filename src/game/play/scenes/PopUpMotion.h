// Roaming style 42: the prop pops up at one of three places, turns round a few times and ducks away,
// again and again while it is in place.
#pragma once

#include "game/play/scenes/RoamingMotion.h"

class PopUpMotion : public RoamingMotion
{
  public:
    PopUpMotion(int32_t propIndex, int32_t direction, int32_t style);

    void IdleCurve(float dt, float out[6]) override;

    // Phases: 0 rising, 1 turning, 2 sinking, 3 hidden.
    int32_t GetStage() const { return m_stage; }
    int32_t GetTurnsLeft() const { return m_turnsLeft; }

  private:
    void StartRun() override;
    void EnterStage(int32_t stage);

    float m_turnTimer = 0.0f;
    int32_t m_turnsLeft = -1;
    int32_t m_stage = 3;
};
