// The platform runner over the host window layer.
#include "kernel/qkPlatformRunner.h"

#include "kernel/qkCommandLine.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/plHost.h"
#include "platform/plMessagePump.h"
#include "platform/plWindow.h"

#include <cstdio>

namespace
{
// Holds main's return value from the last qkRunHal call; it stays 0 when qkRunHal returns before
// main runs.
int g_result = 0;

// Formats the message with the code into a 100-byte buffer, which snprintf cuts if too long. It
// logs the message with the host's last error text, then shows it in a message box titled "Error".
void ShowError(const char* format, unsigned code)
{
    char text[100];
    snprintf(text, sizeof(text), format, code);
    qkLog("qkRunHal: %s (%s)\n", text, plGetLastErrorText());
    plMessageBox(text, "Error");
}
} // namespace

int qkGetRunnerResult()
{
    return g_result;
}

// The steps keep an order: the window system comes before any window, and the auto-quit message id
// comes before the window and the quit signals that use it. The window and one message pump come
// before windowExists is set, the command line is parsed and main is called. Teardown after main
// undoes these steps in reverse.
int qkRunHal(qkMainFunction main, void* argument)
{
    qkWindowState* state = qkGetWindowState();
    qkWindowSettings* settings = qkGetWindowSettings();
    // A 640 by 480 client area at (100, 100).
    const int left = 100, top = 100, right = 740, bottom = 580;

    // The host's video layer stands where the window class was registered.
    if (!plWindowSystemInit())
    {
        ShowError("Could not register window class, error %x", 1u);
        return 0;
    }
    if (plWindowSystemIsHeadless())
        qkLog("qkRunHal: no display; the window is offscreen\n");
    state->autoQuitMessage = plRegisterWindowMessage("quilmautoquitmsg");

    if (settings->parentWindow != 0)
        qkSetHostWindows(settings->parentWindow, settings->notifyWindow);

    plWindowDesc desc;
    desc.title = state->forcedTitle ? state->forcedTitle : "TarskTech HAL (Running)";
    // Zero in the settings counts as unset, so a requested x or y of 0 still places the window at
    // 100.
    desc.x = settings->x != 0 ? settings->x : left;
    desc.y = settings->y != 0 ? settings->y : top;
    // 740 - 100 = 640 wide and 580 - 100 = 480 high, the client area rather than the outer frame.
    desc.clientWidth = right - left;
    desc.clientHeight = bottom - top;
    desc.proc = qkWindowProc;
    plWindowHandle window = plWindowCreate(desc);
    if (window == 0)
    {
        ShowError("Could not create window, error %x", 1u);
        // Stops the window system started above, so the failed path leaves no host layer running.
        plWindowSystemShutdown();
        return 0;
    }
    state->window = window;
    snprintf(state->title, sizeof(state->title), "%s", desc.title);
    state->originLeft = desc.x;
    state->originTop = desc.y;
    plWindowShow(window);
    plInstallQuitSignals(state->autoQuitMessage, window);
    qkSetFixupInterrupt(plQuitSignalPending); // a long package load must not hold a quit back

    qkPumpMessages();
    state->windowExists = true;
    qkParseCommandLine();

    // Faults inside main are reported by the crash-report signal handlers, then take their course.
    g_result = main(argument);

    qkFreeCommandLine();
    qkSetFixupInterrupt(nullptr);
    plRemoveQuitSignals();
    // The window may already be gone by the time main returns, so only one that still exists is
    // destroyed.
    if (plWindowExists(window))
        plWindowDestroy(window);
    state->windowExists = false;
    state->window = 0;
    // Drops messages still queued for the destroyed window before the window system shuts down.
    plClearMessageQueue();
    plWindowSystemShutdown();
    return 1;
}

int qkStartupMutexCreate(const char* name)
{
    return plInstanceLockAcquire(name);
}

void qkStartupMutexRelease(int handle)
{
    plInstanceLockRelease(handle);
}

bool qkGetDesktopSize(int32_t* width, int32_t* height)
{
    // Both start at 0, so each output the host leaves untouched reads 0. Either output pointer may
    // be null.
    int32_t w = 0, h = 0;
    bool known = plGetDesktopSize(&w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return known;
}
