// The pad monitor.
#include "framework/controller/PadMonitor.h"

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/DebugSettings.h"
#include "input/qiDevices.h"

namespace
{
// Test hooks; when they are null, the watcher is not made, the input layer gives device types, and
// the stopwatch takes its default ticks.
PadWatcherCreateFn g_watcherCreate = nullptr;
int (*g_deviceSource)(int) = nullptr;
uint64_t (*g_ticks)() = nullptr;

int pmDeviceType(int pad)
{
    return g_deviceSource ? g_deviceSource(pad) : qiGetDeviceType(pad);
}

void pmPostStates(const int32_t* states)
{
    // The event carries a pointer to the monitor's own array, not a snapshot of it.
    PadStatesChanged changed;
    changed.padStates = states;
    PostIfChannel(ControllerChannel, changed);
}
} // namespace

void SetPadWatcherCreator(PadWatcherCreateFn create)
{
    g_watcherCreate = create;
}
void SetPadDeviceTypeSource(int (*source)(int))
{
    g_deviceSource = source;
}
void SetPadMonitorTicks(uint64_t (*ticks)())
{
    g_ticks = ticks;
}

void ClassifyPadDevice(int32_t deviceType, int32_t* kind, int32_t* state)
{
    *kind = deviceType == 28 ? 2 : deviceType == 9 ? 1 : 0;
    *state = *kind ? 0 : deviceType;
}

PadMonitor::PadMonitor()
{
    for (int32_t pad = 0; pad < kPadMonitorPads; ++pad)
    {
        // Every debounce timer uses the installed tick source.
        debounce[pad].timer.getTicks = g_ticks;
        // Each pad starts cleared and is announced with state 0, which matches the zeroed states
        // array.
        qiResetPadState(pad);
        PadConnectionChanged changed;
        changed.pad = pad;
        changed.state = 0;
        PostIfChannel(ControllerChannel, changed);
    }
    // The watcher is made only when neither debug flag is set and a creator is installed.
    if (!IsDebugFlagSet(kDebugDisableControllerDisconnectWarnings) &&
        !IsDebugFlagSet(kDebugControlAllUsersFromOnePad) && g_watcherCreate)
        watcher = g_watcherCreate();
    pmPostStates(states);
}

PadMonitor::~PadMonitor()
{
    delete watcher;
}

void PadMonitor::Update()
{
    // Snapshot taken before the loop overwrites states and deviceTypes, because the device
    // comparison and the watcher need the previous frame's values.
    int32_t oldStates[kPadMonitorPads];
    int32_t oldTypes[kPadMonitorPads];
    for (int32_t pad = 0; pad < kPadMonitorPads; ++pad)
    {
        oldStates[pad] = states[pad];
        oldTypes[pad] = deviceTypes[pad];
    }
    uint32_t changes = 0;
    for (int32_t pad = 0; pad < kPadMonitorPads; ++pad)
    {
        const int32_t type = pmDeviceType(pad);
        int32_t kind = 0, state = 0;
        ClassifyPadDevice(type, &kind, &state);
        PadDebounce& d = debounce[pad];
        bool take = true;
        // Only a change to state 1 is debounced; every other state is taken at once and cancels a
        // pending wait. For example, if a pad reports state 1 from frame 0, the timer starts, and
        // the state is taken on the first frame where 1.0 second has elapsed.
        if (state != 1)
            d.pending = 0;
        else if (state != states[pad])
        {
            if (!d.pending)
            {
                d.pending = 1;
                d.timer.Start(true);
            }
            take = d.timer.ElapsedSeconds() >= 1.0f;
            if (take)
                d.pending = 0;
        }
        // A pad still waiting keeps its old state and device type, so it raises no events this
        // frame.
        if (!take)
            continue;
        states[pad] = state;
        deviceTypes[pad] = type;
        if (state != oldStates[pad])
        {
            if (state == 0)
                qiResetPadState(pad);
            PadConnectionChanged changed;
            changed.pad = pad;
            changed.state = state;
            PostIfChannel(ControllerChannel, changed);
            changes |= PAD_STATES_CHANGED;
        }
        int32_t oldKind = 0, oldState = 0;
        ClassifyPadDevice(oldTypes[pad], &oldKind, &oldState);
        // A device event needs a type change with kind 2 on either side. For example, old type 28
        // and new type 0 posts type 28 with removed 1, because the new state is 0.
        if (type != oldTypes[pad] && (kind == 2 || oldKind == 2))
        {
            PadDeviceChanged device;
            device.deviceType = type != 0 ? type : oldTypes[pad];
            device.removed = state == 0 ? 1 : 0;
            PostIfChannel(ControllerChannel, device);
            changes |= PAD_DEVICES_CHANGED;
        }
    }
    // The hook is called every frame, even when changes is 0.
    OnChanges(changes);
    if (watcher && (changes || watcher->WantsUpdate()))
        watcher->Update(oldStates, states, changes);
    // The states are broadcast only when a connection state changed; a change of device alone does
    // not rebroadcast them.
    if (changes & PAD_STATES_CHANGED)
        pmPostStates(states);
}
