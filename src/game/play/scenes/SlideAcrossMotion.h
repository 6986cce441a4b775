// Roaming style 41: the prop slides across the scene, rising as it goes, then pauses and slides back
// the other way, for as long as it is in place.
#pragma once

#include "game/play/scenes/RoamingMotion.h"

class SlideAcrossMotion : public RoamingMotion
{
  public:
    SlideAcrossMotion(int32_t propIndex, int32_t direction, int32_t style);

    void IdleCurve(float dt, float out[6]) override;

    float GetSpeed() const { return m_speed; }

  private:
    void StartRun() override;

    float m_speed = 0.0f;
};
