// Sound cues fired at times: each update plays the cues passed since the last one. The times are in
// whatever unit the owner advances the list by (seconds, or animation phases 0..1 for a prop's request).
#pragma once

#include <cstdint>
#include <vector>

// Plays one cue; the game music player takes them once it exists. Null (the start): cues play nothing.
using TimedCuePlayer = void (*)(int32_t cue);
void SetTimedCuePlayer(TimedCuePlayer player);

class TimedCueList
{
  public:
    virtual ~TimedCueList() = default;

    void Add(int32_t cue, float time);
    // Plays, in list order, every cue whose time lies in (last, t]; then last := t. A cue at time 0 never
    // plays from the start, since the last time seen starts at 0.
    void Update(float t);

    uint32_t GetCount() const { return uint32_t(m_entries.size()); }
    float GetLastTime() const { return m_last; }

  private:
    struct Entry
    {
        int32_t cue;
        float time;
    };
    std::vector<Entry> m_entries;
    float m_last = 0.0f;
};
