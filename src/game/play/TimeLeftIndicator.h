// The base of the time-left indicator: the fraction of the answer time used, and the warning cue
// (cue 57, "clock") it starts from three quarters and stops at the end.
#pragma once

#include "game/play/IndicatorBase.h"
#include "game/audio/SoundHandle.h"

constexpr int32_t kWarningCue = 57;
constexpr float kWarningFraction = 0.75f;

class TimeLeftIndicator : public IndicatorBase
{
  public:
    // Stops the warning sound.
    ~TimeLeftIndicator() override;
    // Shown, fraction 0.
    void Show() override;
    // Hidden, warning sound stopped.
    void Hide() override;
    void SetValue(float value) override { SetFraction(value); }
    // Clamped to 0..1 and stored; 1 stops the warning; from 0.75 the warning starts unless it plays.
    // Falling below 0.75 again does not stop it.
    virtual void SetFraction(float fraction);
    virtual void Reset() {}
    void StopWarning();

    float GetFraction() const { return m_fraction; }
    const SoundHandle& GetWarningHandle() const { return m_warning; }

  protected:
    float m_fraction = 0.0f;
    SoundHandle m_warning;
};
