// A countdown in seconds that reports, for one update only, that it reached 0; and the step of a
// countdown value that the prop motions share.
#pragma once

#include <cstdint>

constexpr float kCountdownUnset = 2147483648.0f;

class Countdown
{
  public:
    void Set(float seconds)
    {
        m_remaining = seconds;
        m_fired = 0;
    }
    void Clear()
    {
        m_remaining = 0.0f;
        m_fired = 0;
    }
    // The fired flag holds only for the update that brings the time to 0.
    void Update(float dt);
    bool IsRunning() const { return m_remaining > 0.0f; }
    bool HasFired() const { return m_fired != 0; }
    float Remaining() const { return m_remaining; }

  private:
    float m_remaining = 0.0f;
    int32_t m_fired = 0;
};

// A time above 0 and not unset moves towards 0 by step; true when it is now 0. Otherwise false and the
// time is left as it is.
bool CountdownStep(float* time, float step);
