// The pad monitor: polls the four pads every frame, debounces a newly seen pad for a second and
// announces connection changes on the controller channel.
#pragma once

#include <cstdint>

#include "framework/utils/FrameworkUtilities.h"

constexpr int32_t kPadMonitorPads = 4;

enum : uint32_t
{
    PAD_STATES_CHANGED = 0x1,
    PAD_DEVICES_CHANGED = 0x2,
};

// Told of every change (the pad-loss watcher); the users' layer supplies it.
class PadWatcher
{
  public:
    virtual ~PadWatcher() = default;
    // Asked when nothing changed this frame.
    virtual bool WantsUpdate() { return false; }
    virtual void Update(const int32_t* oldStates, const int32_t* newStates, uint32_t changes) = 0;
};
using PadWatcherCreateFn = PadWatcher* (*)();
// The users' layer installs the watcher's creator; null makes no watcher.
void SetPadWatcherCreator(PadWatcherCreateFn create);

struct PadDebounce
{
    uint8_t pending = 0;
    Stopwatch timer;
};

class PadMonitor
{
  public:
    // Clears the pads and announces them as gone; makes the watcher unless the debug options say not.
    PadMonitor();
    virtual ~PadMonitor();
    PadMonitor(const PadMonitor&) = delete;
    PadMonitor& operator=(const PadMonitor&) = delete;

    void Update();
    virtual void OnChanges(uint32_t) {}

    PadWatcher* watcher = nullptr;
    int32_t states[kPadMonitorPads] = {};
    int32_t deviceTypes[kPadMonitorPads] = {};
    PadDebounce debounce[kPadMonitorPads];
};

// Device type d as {kind, state}: 28 is {2, 0}, 9 is {1, 0}, anything else {0, d}.
void ClassifyPadDevice(int32_t deviceType, int32_t* kind, int32_t* state);
// Pad device source and tick source (tests); null: the input layer's and the kernel's.
void SetPadDeviceTypeSource(int (*source)(int pad));
void SetPadMonitorTicks(uint64_t (*ticks)());
