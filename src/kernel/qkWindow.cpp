// The window procedure and the window's kernel state.
#include "kernel/qkWindow.h"

#include "kernel/qkDebugMenu.h"
#include "kernel/services/qkLog.h"
#include "platform/plHost.h"
#include "platform/plMessagePump.h"
#include "platform/plVirtualKey.h"
#include "platform/plWindow.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
// All window state lives in these file-level globals, reached from other layers through the
// getters below and reset together by qkResetWindowState.
qkWindowState g_state;
qkWindowSettings g_settings;
qkDisplaySuspendCallback g_suspendCallback = nullptr;
qkWindowPressCallback g_pressCallback = nullptr;
const volatile uint32_t* g_frameCounter = nullptr;

const char kTitleRunning[] = "TarskTech HAL (Running)";
const char kTitleSuspended[] = "TarskTech HAL (Suspended)";

uint32_t FrameCounter()
{
    // With no counter registered every stamp is 0, so a press and its release always match and
    // each release counts as a tap.
    return g_frameCounter ? *g_frameCounter : 0u;
}

void SleepMs(uint32_t ms)
{
    // Splits milliseconds into seconds and nanoseconds: 1200 becomes 1 s and 200000000 ns.
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void ShowTitle(const char* title)
{
    // The text is copied into g_state.title first, so the title is remembered even before the
    // window exists, and longer texts are cut to 255 characters.
    snprintf(g_state.title, sizeof(g_state.title), "%s", title ? title : "");
    if (g_state.windowExists)
        plWindowSetTitle(g_state.window, g_state.title);
}

void ReadClientRect(plWindowHandle window)
{
    plRect client;
    if (!plWindowGetClientRect(window, &client))
        return;
    g_settings.clientLeft = client.left;
    g_settings.clientTop = client.top;
    g_settings.clientRight = client.right;
    g_settings.clientBottom = client.bottom;
}

void HandleActivate(uint32_t active)
{
    if (active == 1)
    {
        // Pending marks a change of running state; the title calls below update running, so the
        // checks after them see the new state.
        if (!g_state.running)
            g_state.activationPending = true;
        qkSetWindowTitleRunning();
    }
    else
    {
        if (g_state.running)
            g_state.activationPending = true;
        qkSetWindowTitleSuspended();
    }
    // Full-screen only: on activation a pending change is just cleared; on deactivation while not
    // quitting the suspend callback runs once and pending is cleared. In windowed mode pending
    // stays set.
    if (g_state.running)
    {
        if (g_state.activationPending && !g_settings.windowed)
            g_state.activationPending = false;
    }
    else if (g_state.activationPending && !g_settings.windowed && !g_state.quit)
    {
        if (g_suspendCallback)
            g_suspendCallback();
        g_state.displaySuspendedByDeactivation = true;
        g_state.activationPending = false;
    }
}

void HandleLeftButton(const plMessage& message)
{
    // The debug menu sees every press first; the press callback then gets the same client
    // position.
    qkDebugMenuPress(message.x, message.y);
    // A borderless window is dragged by its top band; the host layer's hit test does the drag.
    if (g_pressCallback)
        g_pressCallback(message.x, message.y);
}

void HandleResizeEnd(const plMessage& message)
{
    plWindowHandle window = message.window;
    // The title before the first resize is kept (up to 125 characters) so size readouts can be
    // appended to it and the plain title restored later.
    if (g_state.savedTitle[0] == 0)
        snprintf(g_state.savedTitle, sizeof(g_state.savedTitle), "%.125s", g_state.title);
    ReadClientRect(window);

    bool fixedAspect = false;
    // Holding Shift, being a child window or having no reference width skips the aspect lock.
    // Otherwise width is kept and height follows the reference: 800 wide at 640x480 gives 600.
    if (!plIsShiftDown() && g_settings.parentWindow == 0 && g_settings.referenceWidth != 0)
    {
        int32_t width = g_settings.clientRight - g_settings.clientLeft;
        // The 64-bit product keeps width times reference height from overflowing int32.
        int64_t height = (int64_t)width * g_settings.referenceHeight / g_settings.referenceWidth;
        plWindowSetClientSize(window, width, (int32_t)height);
        ReadClientRect(window);
        fixedAspect = true;
    }
    if (g_settings.clientRight - g_settings.clientLeft < 64)
    {
        plWindowSetClientSize(window, 64, 48);
        ReadClientRect(window);
    }
    qkSendWindowRectToParent(window, QK_WINDOW_RECT_RESIZE_ENDED);

    // Restarting the 5000 ms restore timer means the readout is replaced by the saved title 5 s
    // after the last resize.
    if (g_state.titleTimer != 0)
        plKillTimer(window, QK_TIMER_RESTORE_TITLE);
    if (g_state.savedTitle[0] != 0)
        ShowTitle(g_state.savedTitle);
    g_state.titleTimer = plSetTimer(window, QK_TIMER_RESTORE_TITLE, 5000);

    const int32_t client[4] = {g_settings.clientLeft, g_settings.clientTop, g_settings.clientRight,
                               g_settings.clientBottom};
    const char* hint = "";
    // The Shift hint only follows fixed-aspect resizes that changed the rectangle; resizeCount
    // feeds qkResizeHint.
    if (fixedAspect && memcmp(client, g_state.lastClient, sizeof(client)) != 0)
        hint = qkResizeHint(++g_state.resizeCount);
    int32_t clientWidth = client[2] - client[0];
    int32_t clientHeight = client[3] - client[1];
    char title[256];
    snprintf(title, sizeof(title), "%s : %d x %d %s", g_state.savedTitle, clientWidth, clientHeight, hint);
    ShowTitle(title);
    memcpy(g_state.lastClient, client, sizeof(client));

    // Either dimension changing counts: the callback's rectangle must match the client area.
    bool sizeDiffers = (uint32_t)clientWidth != g_settings.displayWidth ||
                       (uint32_t)clientHeight != g_settings.displayHeight;
    // The busy flag keeps a nested call from running the callback again; origin right and bottom
    // are rebuilt from the stored top-left corner.
    if (sizeDiffers && g_state.resizeCallback && !g_state.resizeCallbackBusy)
    {
        g_state.originRight = g_state.originLeft + clientWidth;
        g_state.originBottom = g_state.originTop + clientHeight;
        g_state.resizeCallbackBusy = true;
        g_state.resizeCallback(PL_MSG_EXITSIZEMOVE, message.param, g_state.originLeft, g_state.originTop,
                               g_state.originRight, g_state.originBottom);
        g_state.resizeCallbackBusy = false;
    }
}

void HandleTimer(const plMessage& message)
{
    // Follow-parent ticks are ignored; every other timer restores the saved title and stops the
    // restore timer, clearing titleTimer so the next resize does not kill it again.
    if (message.param == QK_TIMER_FOLLOW_PARENT)
    {
        // Following a host window needs embedding, which this host refuses (qkSetHostWindows).
        return;
    }
    if (g_state.savedTitle[0] != 0)
        ShowTitle(g_state.savedTitle);
    plKillTimer(message.window, QK_TIMER_RESTORE_TITLE);
    g_state.titleTimer = 0;
}
} // namespace

qkWindowState* qkGetWindowState()
{
    return &g_state;
}

qkWindowSettings* qkGetWindowSettings()
{
    return &g_settings;
}

void qkResetWindowState()
{
    g_state = qkWindowState{};
    g_settings = qkWindowSettings{};
    g_suspendCallback = nullptr;
    g_pressCallback = nullptr;
    g_frameCounter = nullptr;
}

const char* qkResizeHint(int32_t resizeCount)
{
    // Hints the first three resizes and every fourth after: counts 1, 2, 3, 4, 8, 12 get the text,
    // 5, 6, 7 do not; 0 and negatives never.
    if (resizeCount > 0 && (resizeCount < 4 || resizeCount % 4 == 0))
        return "(Hold \"Shift\" to resize to any aspect ratio)";
    return "";
}

intptr_t qkWindowProc(const plMessage& message)
{
    // An autoQuitMessage of 0 is disabled; otherwise that message id sets quit and goes straight
    // to default handling.
    if (g_state.autoQuitMessage != 0 && message.id == g_state.autoQuitMessage)
    {
        g_state.quit = true;
        return plDefWindowProc(message);
    }
    switch (message.id)
    {
    case PL_MSG_DESTROY:
        plPostQuitMessage();
        break;
    case PL_MSG_SIZE:
        if (g_state.resizeCallback)
        {
            // Only the low 16 bits of each size are used, added to the origin saved by the last
            // position change.
            g_state.originRight = g_state.originLeft + (message.width & 0xFFFF);
            g_state.originBottom = g_state.originTop + (message.height & 0xFFFF);
            g_state.resizeCallback(PL_MSG_SIZE, message.param, g_state.originLeft, g_state.originTop,
                                   g_state.originRight, g_state.originBottom);
        }
        break;
    case PL_MSG_SETFOCUS:
        g_state.hasFocus = true;
        break;
    case PL_MSG_KILLFOCUS:
        g_state.hasFocus = false;
        break;
    case PL_MSG_CLOSE:
    {
        // With close disabled the message is answered 0 without default handling, so the window
        // stays.
        if (g_state.closeDisabled)
            return 0;
        g_state.quit = true;
        intptr_t result = plDefWindowProc(message);
        // Sleeping after the default handling keeps the main thread here for closeDelayMs, 1200 ms
        // by default.
        if (g_state.closeDelayMs != 0)
            SleepMs(g_state.closeDelayMs);
        return result;
    }
    case PL_MSG_ACTIVATEAPP:
        HandleActivate(message.param);
        break;
    case PL_MSG_WINDOWPOSCHANGED:
        // A move along one axis moves the origin too: the callback's users expect the top-left corner.
        g_state.originLeft = message.x;
        g_state.originTop = message.y;
        break;
    case PL_MSG_KEYDOWN:
    case PL_MSG_SYSKEYDOWN:
    {
        // The low byte of param indexes the 256-entry table, so any value stays in range.
        KeyStateRecord& key = g_state.keys[message.param & 0xFF];
        key.down = 1;
        key.pressFrame = FrameCounter();
        break;
    }
    case PL_MSG_KEYUP:
    case PL_MSG_SYSKEYUP:
    {
        KeyStateRecord& key = g_state.keys[message.param & 0xFF];
        key.releaseFrame = FrameCounter();
        // A release in the press frame leaves down set and raises the tap flag in keys[0].spare,
        // so the input step still sees the key once.
        if (key.releaseFrame == key.pressFrame)
            g_state.keys[0].spare = 1; // seen down for one frame; the input step clears it
        else
            key.down = 0;
        break;
    }
    case PL_MSG_SYSCOMMAND:
        // Returning here skips default handling: the key-menu command answers 0 and the
        // screen-saver command answers 1.
        if (message.param == PL_SC_KEYMENU)
            return 0;
        if (message.param == PL_SC_SCREENSAVE)
            return 1;
        break;
    case PL_MSG_TIMER:
        HandleTimer(message);
        break;
    case PL_MSG_MOUSEMOVE:
        if (message.param & PL_MK_LBUTTON)
            HandleLeftButton(message);
        break;
    case PL_MSG_LBUTTONDOWN:
        HandleLeftButton(message);
        break;
    case PL_MSG_LBUTTONUP:
        if (g_settings.windowed && !g_state.running)
            qkSetWindowTitleRunning();
        break;
    case PL_MSG_EXITSIZEMOVE:
        HandleResizeEnd(message);
        break;
    case PL_MSG_APP:
        qkSendWindowRectToParent(message.window, QK_WINDOW_RECT_CLOSE_ASKED);
        plPostQuitMessage();
        break;
    case PL_MSG_APP + 2:
        qkSetWindowTitleSuspended();
        break;
    default:
        break;
    }
    return plDefWindowProc(message);
}

int qkPumpMessages()
{
    plMessage message;
    while (plPeekMessage(&message))
    {
        // The loop ends when plPeekMessage finds nothing; a quit message only sets the flag and is
        // not dispatched.
        if (message.id == PL_MSG_QUIT)
            g_state.quit = true;
        else
            plDispatchMessage(message);
    }
    return 0;
}

int qkSetWindowTitle(const char* title, int force)
{
    // Once a forced title is set only force == 1 replaces it; passing null with force 1 clears it
    // and shows an empty title, letting the running and suspended titles appear again.
    if (g_state.forcedTitle && force != 1)
        return 0;
    g_state.forcedTitle = title;
    ShowTitle(title);
    return 1;
}

void qkSetWindowTitleRunning()
{
    if (!g_state.forcedTitle)
        ShowTitle(kTitleRunning);
    g_state.running = true;
}

void qkSetWindowTitleSuspended()
{
    if (!g_state.forcedTitle)
        ShowTitle(kTitleSuspended);
    g_state.running = false;
}

qkWindowResizeCallback qkSetWindowResizeCallback(qkWindowResizeCallback callback)
{
    // Answers the previous callback so a caller can chain to it or put it back.
    qkWindowResizeCallback previous = g_state.resizeCallback;
    g_state.resizeCallback = callback;
    return previous;
}

void qkSetDisplaySuspendCallback(qkDisplaySuspendCallback callback)
{
    g_suspendCallback = callback;
}

void qkSetWindowPressCallback(qkWindowPressCallback callback)
{
    g_pressCallback = callback;
}

void qkSetDisplayFrameCounter(const volatile uint32_t* counter)
{
    g_frameCounter = counter;
}

bool qkGetQuitFlag()
{
    return g_state.quit;
}

void qkSetQuitFlag()
{
    g_state.quit = true;
}

bool qkWindowHasFocus()
{
    return g_state.hasFocus;
}

KeyStateRecord* qkGetKeyStateTable()
{
    return g_state.keys;
}

static void PutU32(uint8_t* out, uint32_t value)
{
    out[0] = (uint8_t)value;
    out[1] = (uint8_t)(value >> 8);
    out[2] = (uint8_t)(value >> 16);
    out[3] = (uint8_t)(value >> 24);
}

static void PutRect(uint8_t* out, const plRect& rect)
{
    PutU32(out + 0, (uint32_t)rect.left);
    PutU32(out + 4, (uint32_t)rect.top);
    PutU32(out + 8, (uint32_t)rect.right);
    PutU32(out + 12, (uint32_t)rect.bottom);
}

void qkBuildWindowRectMessage(uint8_t out[QK_WINDOW_RECT_SIZE], uint32_t window, int32_t code,
                              const plRect& windowRect, const plRect& clientRect)
{
    // Layout: tag at 0, window at 4, code at 8, window rectangle at 12..27, client rectangle at
    // 28..43; zeroing first leaves the client bytes 0 for codes other than 0.
    memset(out, 0, QK_WINDOW_RECT_SIZE);
    memcpy(out, "QUIL", 4);
    PutU32(out + 4, window);
    PutU32(out + 8, (uint32_t)code);
    PutRect(out + 12, windowRect);
    if (code == QK_WINDOW_RECT_RESIZE_ENDED)
        PutRect(out + 28, clientRect);
}

int qkSendWindowRectToParent(plWindowHandle window, int32_t code)
{
    // No notify window means nothing is sent and 0 is answered; on this host qkSetHostWindows
    // keeps it 0.
    if (g_settings.notifyWindow == 0)
        return 0;
    plRect windowRect;
    plRect clientRect;
    plWindowGetRect(window, &windowRect);
    plWindowGetClientRect(window, &clientRect);
    uint8_t record[QK_WINDOW_RECT_SIZE];
    qkBuildWindowRectMessage(record, window, code, windowRect, clientRect);
    if (!plSendHostData(g_settings.notifyWindow, window, QK_WINDOW_RECT_TAG, record, QK_WINDOW_RECT_SIZE))
    {
        qkLog("qkSendWindowRectToParent: cannot send the window rectangle to a host window here\n");
        return 0;
    }
    return 1;
}

int qkSetHostWindows(uint64_t parentWindow, uint64_t notifyWindow)
{
    // Zero for both asks for nothing and succeeds without touching the settings.
    if (parentWindow == 0 && notifyWindow == 0)
        return 1;
    if (plHostCanEmbed())
    {
        g_settings.parentWindow = parentWindow;
        g_settings.notifyWindow = notifyWindow;
        return 1;
    }
    qkLog("qkSetHostWindows: cannot embed the window in another process's window here; "
          "\"parentwindow\" and \"notifywindow\" ignored\n");
    // Both are cleared on refusal, so the aspect lock and rectangle reports behave as for a
    // top-level window.
    g_settings.parentWindow = 0;
    g_settings.notifyWindow = 0;
    return 0;
}
