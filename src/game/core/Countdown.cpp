// Countdowns.
#include "game/core/Countdown.h"

void Countdown::Update(float dt)
{
    m_fired = 0;
    if (m_remaining > 0.0f)
    {
        m_remaining -= dt;
        // A small tolerance, so a float remainder such as 0.000001 still counts as reached and
        // fires.
        if (m_remaining <= 0.00001f)
        {
            m_remaining = 0.0f;
            m_fired = 1;
        }
    }
}

bool CountdownStep(float* time, float step)
{
    // Null, zero, negative, NaN and the unset marker all leave the time untouched and report
    // false.
    if (!time || !(*time > 0.0f) || *time == kCountdownUnset)
        return false;
    *time = *time > step ? *time - step : 0.0f;
    return *time == 0.0f;
}
