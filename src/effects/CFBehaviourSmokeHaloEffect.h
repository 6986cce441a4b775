// The smoke halo: a halo whose texture coordinates scroll and stay anchored to the screen, for smoke.
#pragma once

#include <cstdint>

#include "effects/CFBehaviourHaloEffect.h"

class CFBehaviourSmokeHaloEffect : public CFBehaviourHaloEffect
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourHaloEffect, "CFBehaviourSmokeHaloEffect")

  public:
    explicit CFBehaviourSmokeHaloEffect(CFWorldNode* node);

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    bool IsSmoke() const override { return true; }
    void HaloApplyClass() override;
    void PostUpdate() override; // SmokeHaloAnimate

    uint8_t paritySeen = 0;
    uint8_t parityUsed = 0xFF;
    float scrollAccumulator = 0.0f;
    float scrollFraction = 0.0f;
};
