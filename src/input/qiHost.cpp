// Neighbour services of the input layer: clock, named events and display size, with defaults.
#include "input/qiHost.h"

#include "display/qdViewport.h"
#include "kernel/qkTimer.h"
#include "kernel/services/qkEvent.h"
#include "platform/input/plInput.h"

namespace
{
QiTickSource g_tickSource = nullptr; // null: the kernel timer
uint64_t g_ticksPerSecond = 0;
QiEventHooks g_events{};
QiDisplaySizeSource g_displaySize = nullptr;
} // namespace

void qiSetTickSource(QiTickSource source, uint64_t ticksPerSecond)
{
    g_tickSource = source;
    // A source given with a rate of 0 is taken as one million ticks per second; removing the
    // source sets the rate back to 0 and returns to the kernel timer.
    g_ticksPerSecond = source ? (ticksPerSecond ? ticksPerSecond : 1000000) : 0;
}

uint64_t qiGetTicks()
{
    return g_tickSource ? g_tickSource() : qkGetTicks();
}

uint64_t qiTicksPerSecond()
{
    if (g_tickSource)
        return g_ticksPerSecond;
    const uint64_t frequency = qkGetTickFrequency();
    // A kernel frequency of 0 is reported as 1, so callers never get a zero rate.
    return frequency ? frequency : 1;
}

void qiSetEventHooks(const QiEventHooks* hooks)
{
    // Null hooks put every event back on the kernel; otherwise each hook left null falls back on
    // its own.
    g_events = hooks ? *hooks : QiEventHooks{};
}

int qiHostRegisterEvent(const char* name)
{
    return g_events.registerEvent ? g_events.registerEvent(name) : qkRegisterEvent(name);
}

void qiHostUnregisterEvent(const char* name)
{
    if (g_events.unregisterEvent)
        g_events.unregisterEvent(name);
    else
        qkUnregisterEvent(name);
}

void qiHostGenerateEvent(const char* name, const char* parameter)
{
    if (g_events.generateEvent)
        g_events.generateEvent(name, parameter);
    else
        qkGenerateEvent(name, parameter, nullptr, 1);
}

void qiSetDisplaySizeSource(QiDisplaySizeSource source)
{
    g_displaySize = source;
}

void qiGetDisplaySize(int32_t* width, int32_t* height)
{
    if (g_displaySize)
    {
        // A size source writes both values itself, with no fallback.
        g_displaySize(width, height);
        return;
    }
    // The display's size; before a display is open, the window's client area.
    uint16_t w = 0, h = 0;
    qdGetDisplayInfo(&w, &h, nullptr, nullptr);
    // The display's size is used only when both sides are non-zero.
    if (w && h)
    {
        *width = w;
        *height = h;
    }
    else
        plInputGetClientSize(width, height);
}
