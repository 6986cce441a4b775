// The present pacer: a fixed-period schedule of present deadlines.
#include "platform/gfx/plGfxPresentPacer.h"

void plGfxPresentPacer::SetRate(uint32_t hz)
{
    m_hz = hz;
    m_periodNs = hz ? 1000000000ull / hz : 0;
    m_started = false;
}

uint64_t plGfxPresentPacer::WaitBefore(uint64_t nowNs)
{
    if (!m_periodNs)
        return 0;
    if (!m_started || nowNs >= m_nextNs + m_periodNs)
    {
        m_started = true;
        m_nextNs = nowNs + m_periodNs;
        return 0;
    }
    uint64_t wait = nowNs < m_nextNs ? m_nextNs - nowNs : 0;
    m_nextNs += m_periodNs;
    return wait;
}

uint32_t plGfxPacingRate(int32_t reportedHz)
{
    // Drivers without a real display report 0; a rate past any monitor's is taken as unknown too.
    return reportedHz >= 24 && reportedHz <= 500 ? static_cast<uint32_t>(reportedHz) : 60u;
}

bool plGfxPresentGate::Needed(int32_t width, int32_t height)
{
    if (m_drawn || width != m_width || height != m_height || m_held + 1 >= kRefreshEvery)
    {
        m_drawn = false;
        m_width = width;
        m_height = height;
        m_held = 0;
        return true;
    }
    ++m_held;
    return false;
}
