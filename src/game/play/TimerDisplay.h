// The countdown clock of the level overlay: the needle of "02_Timer_Needle000" turned by the fraction
// of time used, and the red background "01_Red_BG" flashing over the last quarter, full at the end.
#pragma once

#include <cstdint>

#include "game/play/TimeLeftIndicator.h"

class TimerDisplay final : public TimeLeftIndicator
{
  public:
    void Refresh() override;
    // Red background hidden, needle at 0, not flashing.
    void Reset() override;

    bool IsFlashing() const { return m_flashing != 0; }

  private:
    int32_t m_flashing = 0;
};

// The red background's colour byte at a fraction in 0.75..1: a triangle wave of 34 flashes.
float TimerFlashColour(float fraction);
