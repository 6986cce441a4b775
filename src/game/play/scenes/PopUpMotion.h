// Roaming style 42: the prop pops up at one of three places, turns round a few times and ducks away,
// again and again while it is in place.
#pragma once

#include "game/play/PropMotion.h"

class PopUpMotion : public PropMotion
{
  public:
    PopUpMotion(int32_t propIndex, int32_t direction, int32_t style);

    void SetState(int32_t request) override;
    void Move(float dt) override;
    void IdleCurve(float dt, float out[6]) override;

    // Phases: 0 rising, 1 turning, 2 sinking, 3 hidden.
    int32_t GetStage() const { return m_stage; }
    int32_t GetTurnsLeft() const { return m_turnsLeft; }
    float GetWait() const { return m_wait; }
    float GetX() const { return m_x; }
    float GetHeight() const { return m_height; }

  private:
    void EnterStage(int32_t stage);

    float m_wait = 0.0f;
    float m_turnTimer = 0.0f;
    int32_t m_turnsLeft = -1;
    float m_x = -100.0f;
    float m_height = -0.6f;
    int32_t m_stage = 3;
};
