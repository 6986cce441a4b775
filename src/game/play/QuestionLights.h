// The row of ten question lights of the level overlay, "01" .. "10": the current question's light
// shown and restarted, the others hidden.
#pragma once

#include <cstdint>

#include "game/play/IndicatorBase.h"

class QuestionLights final : public IndicatorBase
{
  public:
    void Refresh() override {}
    void SetValue(float value) override { SetQuestion(int32_t(value)); }
    // Lights "01" .. "10" by (n - 1) mod 10 in unsigned arithmetic, so 0 lights "06".
    void SetQuestion(int32_t n);
};

// The light index SetQuestion shows, 0..9.
uint32_t QuestionLightIndex(int32_t n);

// The scene's indicators; null when they could not be allocated.
QuestionLights* CreateQuestionLights();
class TimerDisplay;
TimerDisplay* CreateTimerDisplay();
