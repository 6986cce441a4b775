// Holds presents to the display rate when the swap does not wait for a vertical blank itself.
#pragma once

#include <cstdint>

// Deadlines in nanoseconds of any monotonic clock. A present that comes before its deadline waits
// for it; one that comes late goes at once, and one more than a period late starts a new schedule
// instead of hurrying to catch up.
class plGfxPresentPacer
{
  public:
    // hz 0 turns pacing off; the schedule starts again at the next present.
    void SetRate(uint32_t hz);
    uint32_t Rate() const { return m_hz; }
    // The nanoseconds to wait before a present at `nowNs`; the schedule moves on by one period.
    uint64_t WaitBefore(uint64_t nowNs);

  private:
    uint32_t m_hz = 0;
    uint64_t m_periodNs = 0;
    uint64_t m_nextNs = 0;
    bool m_started = false;
};

// The display rate to hold presents to: the refresh rate reported, 60 when unknown or implausible.
uint32_t plGfxPacingRate(int32_t reportedHz);

// Whether a present must copy the frame to the window and swap. A frame with nothing drawn since the last
// present is already on show: copying and swapping it again costs the software rasteriser a full-window
// pass a frame for the same picture. The window is still refreshed now and then, so a picture the window
// system lost (an uncovered window) comes back.
class plGfxPresentGate
{
  public:
    static constexpr uint32_t kRefreshEvery = 30; // at least one present in this many is made

    // Something was drawn, cleared or copied into the back buffer, or it was made again.
    void Drawn() { m_drawn = true; }
    // Called at each present with the window's drawable size; false when the present may be left out.
    bool Needed(int32_t width, int32_t height);

  private:
    bool m_drawn = true;
    int32_t m_width = -1, m_height = -1;
    uint32_t m_held = 0;
};
