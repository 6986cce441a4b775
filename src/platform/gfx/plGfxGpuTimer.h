// A GPU stopwatch over the device's elapsed-time query: Begin and End around the work to time, the
// result in nanoseconds once the GPU has finished it.
#pragma once

#include <cstdint>

#include "platform/gfx/plGfxDevice.h"

class plGfxGpuTimer
{
  public:
    // The device must outlive the timer and stay created. A device without elapsed-time queries (or not
    // created) gives a timer that is not Available: every call then answers false or -1.
    explicit plGfxGpuTimer(plGfxDevice* device);
    ~plGfxGpuTimer();
    plGfxGpuTimer(const plGfxGpuTimer&) = delete;
    plGfxGpuTimer& operator=(const plGfxGpuTimer&) = delete;

    bool Available() const { return m_query != 0; }
    // False when the timer is not available, already running, or another elapsed-time query runs.
    bool Begin();
    // False when the timer is not running.
    bool End();
    // 1 with the nanoseconds between Begin and End, 0 while the GPU has not finished (wait false), -1 when
    // nothing has been timed since the last Begin or the query failed. With wait the call polls until the
    // result is in.
    int Result(uint64_t* nanoseconds, bool wait);

  private:
    plGfxDevice* m_device;
    plGfxHandle m_query = 0;
    bool m_running = false, m_timed = false;
};
