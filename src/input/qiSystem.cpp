// Input layer start-up and shut-down: devices, save storage, pad effects and the system events.
#include "input/qiSystem.h"

#include "input/qiDevices.h"
#include "input/qiHost.h"
#include "input/qiInput.h"
#include "input/qiStorage.h"

const char* const qiSystemEventNames[QI_SYSTEM_EVENT_COUNT] = {
    "_Reset",           "_PadChange", "_MemCardChange", "_MicrophoneChange",
    "_HeadphoneChange", "_Shutdown",  "_HomeButton",    "_MotionControl",
};

namespace
{
// Lets qiInit restart by shutting down first.
bool g_started = false;

// The same names as qiSystemEventNames in another order; qiShutdown unregisters in this order.
const char* const kUnregisterOrder[QI_SYSTEM_EVENT_COUNT] = {
    "_HeadphoneChange", "_MicrophoneChange", "_MemCardChange", "_PadChange",
    "_Reset",           "_Shutdown",         "_HomeButton",    "_MotionControl",
};
} // namespace

int qiInit(uint32_t flags)
{
    if (g_started)
        qiShutdown();
    // qInitInput failing leaves nothing to undo here.
    if (!qInitInput(flags))
        return 0;
    if (!qiStorageInit())
    {
        // A storage failure undoes maps and devices, leaving nothing started.
        qiDestroyAllMaps();
        qiReleaseDevices();
        return 0;
    }
    // -1 resets the state of every pad.
    qiResetPadState(-1);
    for (const char* name : qiSystemEventNames)
        qiHostRegisterEvent(name);
    g_started = true;
    return 1;
}

void qiShutdown()
{
    for (const char* name : kUnregisterOrder)
        qiHostUnregisterEvent(name);
    qiDestroyAllMaps();
    qiStorageFree();
    qiStorageSetFolder(nullptr); // the start sets it again
    qiReleaseDevices();
    g_started = false;
}

int qiIsStarted()
{
    return g_started ? 1 : 0;
}
