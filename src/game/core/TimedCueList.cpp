// Sound cues fired at times.
#include "game/core/TimedCueList.h"

namespace
{
// While null, Update still moves the last time on, so cues passed then are never played later.
TimedCuePlayer g_cuePlayer = nullptr;
}

void SetTimedCuePlayer(TimedCuePlayer player)
{
    g_cuePlayer = player;
}

void TimedCueList::Add(int32_t cue, float time)
{
    m_entries.push_back({cue, time});
}

void TimedCueList::Update(float t)
{
    for (const Entry& e : m_entries)
        if (m_last < e.time && e.time <= t && g_cuePlayer)
            g_cuePlayer(e.cue);
    // Moving t backwards re-arms cues. For example, last 0.5 then Update(0.2) plays nothing; a
    // later Update(0.6) plays the cues in (0.2, 0.6].
    m_last = t;
}
