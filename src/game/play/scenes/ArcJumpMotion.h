// Roaming style 40: the prop jumps across in an arc, once for each time it is put in place.
#pragma once

#include "game/play/PropMotion.h"

class ArcJumpMotion : public PropMotion
{
  public:
    ArcJumpMotion(int32_t propIndex, int32_t direction, int32_t style);

    void SetState(int32_t request) override;
    void Move(float dt) override;
    void IdleCurve(float dt, float out[6]) override;

    float GetSpeed() const { return m_speed; }
    float GetWait() const { return m_wait; }
    float GetStartX() const { return m_startX; }
    float GetAngle() const { return m_angle; }

  private:
    float m_speed = 0.0f;
    float m_wait = 0.0f;
    float m_startX = -100.0f;
    float m_angle = 0.0f;
};
