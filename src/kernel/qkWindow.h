// The application window's kernel state and its window procedure: quit, focus, title, key table.
#pragma once

#include "platform/plMessage.h"

#include <cstdint>

struct plRect;

// One per virtual-key code. The spare word of record 0 is the table's tap-pending flag.
struct KeyStateRecord
{
    uint8_t down;
    uint32_t pressFrame;
    uint32_t releaseFrame;
    uint32_t spare;
};

constexpr int QK_KEY_STATE_COUNT = 256;

// Rectangle report codes.
enum : int32_t
{
    QK_WINDOW_RECT_RESIZE_ENDED = 0,
    QK_WINDOW_RECT_NOTIFY_SET = 1,
    QK_WINDOW_RECT_KERNEL_SHUTDOWN = 2,
    QK_WINDOW_RECT_CLOSE_ASKED = 3,
};

constexpr uint32_t QK_WINDOW_RECT_TAG = 0x4C495551; // "QUIL" as stored bytes
constexpr uint32_t QK_WINDOW_RECT_SIZE = 44;
constexpr uint32_t QK_TIMER_FOLLOW_PARENT = 1000;
constexpr uint32_t QK_TIMER_RESTORE_TITLE = 5000;

// Window settings that the display layer owns and the window procedure reads.
struct qkWindowSettings
{
    uint64_t parentWindow = 0; // host window; stays 0 on this host
    uint64_t notifyWindow = 0; // host tool receiving rectangle reports; stays 0 on this host
    int32_t x = 0;
    int32_t y = 0;
    int32_t clientLeft = 0;
    int32_t clientTop = 0;
    int32_t clientRight = 0;
    int32_t clientBottom = 0;
    bool borderless = false;
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
    uint32_t referenceWidth = 640;
    uint32_t referenceHeight = 480;
    bool windowed = true;
};

using qkWindowResizeCallback = void (*)(uint32_t message, uint32_t wParam, int32_t left, int32_t top,
                                        int32_t right, int32_t bottom);
// Suspends the display's resources when a full-screen window is deactivated.
using qkDisplaySuspendCallback = void (*)();
// A left-button press at a client position (the debug-variables menu).
using qkWindowPressCallback = void (*)(int32_t x, int32_t y);

struct qkWindowState
{
    plWindowHandle window = 0;
    bool windowExists = false;
    bool quit = false;
    uint32_t autoQuitMessage = 0;
    const char* forcedTitle = nullptr;
    bool running = true;
    bool hasFocus = false;
    bool closeDisabled = false;
    bool activationPending = false;
    bool displaySuspendedByDeactivation = false;
    qkWindowResizeCallback resizeCallback = nullptr;
    bool resizeCallbackBusy = false;
    int32_t originLeft = 0;
    int32_t originTop = 0;
    int32_t originRight = 0;
    int32_t originBottom = 0;
    char savedTitle[126] = {};
    uint32_t titleTimer = 0;
    int32_t resizeCount = 0;
    int32_t lastClient[4] = {}; // left, top, right, bottom
    KeyStateRecord keys[QK_KEY_STATE_COUNT] = {};
    uint32_t closeDelayMs = 1200; // pause after a close, so the window is gone before shut-down runs
    char title[256] = {};         // the last title shown
};

// The one window state (main thread only).
qkWindowState* qkGetWindowState();
qkWindowSettings* qkGetWindowSettings();
// Back to the state at load (tests; the window handle and settings are cleared too).
void qkResetWindowState();

// The window procedure: every message of the application window passes here.
intptr_t qkWindowProc(const plMessage& message);
// Empties the host queue: a quit message sets the quit flag, everything else is dispatched. Returns 0.
int qkPumpMessages();

// With a forced title set and force != 1, does nothing and answers 0. The caller keeps the text alive.
int qkSetWindowTitle(const char* title, int force);
void qkSetWindowTitleRunning();
void qkSetWindowTitleSuspended();
qkWindowResizeCallback qkSetWindowResizeCallback(qkWindowResizeCallback callback);
void qkSetDisplaySuspendCallback(qkDisplaySuspendCallback callback);
void qkSetWindowPressCallback(qkWindowPressCallback callback);
// The display frame counter that stamps key presses (the display layer's; none reads as 0).
void qkSetDisplayFrameCounter(const volatile uint32_t* counter);

bool qkGetQuitFlag();
void qkSetQuitFlag();
bool qkWindowHasFocus();
// The input layer clears tapped keys through it once per service step.
KeyStateRecord* qkGetKeyStateTable();

// Fills the 44-byte little-endian rectangle report. The client rectangle is written for code 0 only.
void qkBuildWindowRectMessage(uint8_t out[QK_WINDOW_RECT_SIZE], uint32_t window, int32_t code,
                              const plRect& windowRect, const plRect& clientRect);
// Sends the report to the notify window when one is set; answers 1 when it was delivered.
int qkSendWindowRectToParent(plWindowHandle window, int32_t code);
// Host and notify windows from the options. This host cannot put the window inside another
// process's window: non-zero values are logged and ignored. Answers 1 when nothing was asked.
int qkSetHostWindows(uint64_t parentWindow, uint64_t notifyWindow);

// The resize hint after a fixed-aspect resize that changed the client rectangle (count after the increment).
const char* qkResizeHint(int32_t resizeCount);
