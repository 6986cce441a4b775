// The reveal timer: a countdown in 60ths of a second with a pause that holds it.
#pragma once

#include <cstdint>

#include "game/core/Countdown.h"

class TimerInterface
{
  public:
    virtual ~TimerInterface() = default;
    virtual void Start(uint32_t ticks) = 0;
    virtual void Stop() = 0;
    virtual void Update(float dt) = 0;
    virtual bool IsRunning() const = 0;
    virtual bool HasExpired() const = 0;
    virtual int32_t GetRemainingTicks() const = 0;
    virtual void Pause(uint32_t ticks) = 0;
    virtual void ClearPause() = 0;
};

class RevealTimer final : public TimerInterface
{
  public:
    // Clears the pause; runs ticks / 60 seconds.
    void Start(uint32_t ticks) override;
    void Stop() override;
    // The main countdown holds while the pause runs; then the pause advances.
    void Update(float dt) override;
    bool IsRunning() const override { return m_main.IsRunning(); }
    // True only for the update in which the main countdown reached 0.
    bool HasExpired() const override { return m_main.HasFired(); }
    int32_t GetRemainingTicks() const override { return int32_t(m_main.Remaining() * 60.0f); }
    void Pause(uint32_t ticks) override { m_pause.Set(float(ticks) / 60.0f); }
    void ClearPause() override { m_pause.Clear(); }

  private:
    Countdown m_main;
    Countdown m_pause;
};
