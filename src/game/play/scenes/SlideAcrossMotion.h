// Roaming style 41: the prop slides across the scene, rising as it goes, then pauses and slides back
// the other way, for as long as it is in place.
#pragma once

#include "game/play/PropMotion.h"

class SlideAcrossMotion : public PropMotion
{
  public:
    SlideAcrossMotion(int32_t propIndex, int32_t direction, int32_t style);

    void SetState(int32_t request) override;
    void Move(float dt) override;
    void IdleCurve(float dt, float out[6]) override;

    float GetSpeed() const { return m_speed; }
    float GetWait() const { return m_wait; }
    float GetX() const { return m_x; }

  private:
    float m_speed = 0.0f;
    float m_wait = 0.0f;
    float m_x = -100.0f;
    float m_height = -0.6f;
    bool m_side = false;
};
