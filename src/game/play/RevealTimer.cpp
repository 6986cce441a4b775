// The reveal timer.
#include "game/play/RevealTimer.h"

void RevealTimer::Start(uint32_t ticks)
{
    m_pause.Clear();
    m_main.Set(float(ticks) / 60.0f);
}

void RevealTimer::Stop()
{
    m_main.Clear();
    m_pause.Clear();
}

void RevealTimer::Update(float dt)
{
    // The pause is tested before it advances, so the main countdown resumes on the update after
    // the pause runs out.
    if (!m_pause.IsRunning())
        m_main.Update(dt);
    m_pause.Update(dt);
}
