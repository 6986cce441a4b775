// The GPU stopwatch.
#include "platform/gfx/plGfxGpuTimer.h"

plGfxGpuTimer::plGfxGpuTimer(plGfxDevice* device) : m_device(device)
{
    // Without a device the query stays 0, so Available is false and the destructor releases
    // nothing.
    if (m_device)
        m_query = m_device->CreateQuery(plGfxQueryKind::TimeElapsed);
}

plGfxGpuTimer::~plGfxGpuTimer()
{
    if (m_query)
        m_device->ReleaseQuery(m_query);
}

bool plGfxGpuTimer::Begin()
{
    if (!m_query || m_running || !m_device->IssueQuery(m_query, true))
        return false;
    m_running = true;
    // Clearing m_timed makes Result answer -1 until End issues the end of the query.
    m_timed = false;
    return true;
}

bool plGfxGpuTimer::End()
{
    if (!m_running)
        return false;
    m_running = false;
    // If the end cannot be issued, Result answers -1.
    m_timed = m_device->IssueQuery(m_query, false);
    return m_timed;
}

int plGfxGpuTimer::Result(uint64_t* nanoseconds, bool wait)
{
    if (!m_timed)
        return -1;
    uint64_t value = 0;
    int r;
    // A return of 0 means not ready yet: with wait the poll repeats, otherwise 0 goes back at
    // once.
    while ((r = m_device->GetQueryData(m_query, &value, sizeof value, true)) == 0 && wait)
    {
    }
    // Only a result of 1 writes a value, and nanoseconds may be null.
    if (r == 1 && nanoseconds)
        *nanoseconds = value;
    return r;
}
