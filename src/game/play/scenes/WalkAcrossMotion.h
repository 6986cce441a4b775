// Roaming style 43: the prop rises, walks across a short stretch and sinks again, once for each time it
// is put in place, from alternate sides.
#pragma once

#include "game/play/PropMotion.h"

class WalkAcrossMotion : public PropMotion
{
  public:
    WalkAcrossMotion(int32_t propIndex, int32_t direction, int32_t style);

    void SetState(int32_t request) override;
    void Move(float dt) override;
    void IdleCurve(float dt, float out[6]) override;

    // Phases: 0 rising, 1 walking, 2 sinking, 3 hidden.
    int32_t GetStage() const { return m_stage; }
    float GetSpeed() const { return m_speed; }
    float GetWait() const { return m_wait; }
    float GetX() const { return m_x; }
    float GetHeight() const { return m_height; }

  private:
    float m_speed = 0.0f;
    float m_wait = 0.0f;
    float m_x = -100.0f;
    float m_height = -0.6f;
    bool m_side = false;
    int32_t m_stage = 3;
};
