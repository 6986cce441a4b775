// Host input devices: keyboard by virtual key, mouse, up to four pads, window focus; real or injected.
#pragma once

#include "platform/plVirtualKey.h"

#include <cstdint>

// Keys the window's virtual-key numbering leaves unnamed, numbered in the same scheme, so that
// both sides, keypad Enter and the Windows keys can be told apart.
enum : uint8_t
{
    PL_INPUT_VK_NUMPAD_ENTER = 0x0E,
    PL_INPUT_VK_LWIN = 0x5B,
    PL_INPUT_VK_RWIN = 0x5C,
    PL_INPUT_VK_APPS = 0x5D,
    PL_INPUT_VK_LSHIFT = 0xA0,
    PL_INPUT_VK_RSHIFT = 0xA1,
    PL_INPUT_VK_LCONTROL = 0xA2,
    PL_INPUT_VK_RCONTROL = 0xA3,
    PL_INPUT_VK_LMENU = 0xA4,
    PL_INPUT_VK_RMENU = 0xA5,
};

constexpr int PL_INPUT_MAX_PADS = 4;
constexpr int PL_PAD_AXES = 6; // X, Y, Z, Rx, Ry, Rz
constexpr int PL_PAD_HATS = 4;
constexpr int PL_PAD_BUTTONS = 32;
constexpr uint32_t PL_PAD_HAT_CENTRED = 0xFFFFFFFFu;

// Pad buttons as a game controller presents them.
enum : int
{
    PL_PAD_A = 0,
    PL_PAD_B,
    PL_PAD_X,
    PL_PAD_Y,
    PL_PAD_LEFT_SHOULDER,
    PL_PAD_RIGHT_SHOULDER,
    PL_PAD_BACK,
    PL_PAD_START,
    PL_PAD_LEFT_STICK,
    PL_PAD_RIGHT_STICK,
    PL_PAD_GUIDE,
    PL_PAD_DPAD_UP,
    PL_PAD_DPAD_DOWN,
    PL_PAD_DPAD_LEFT,
    PL_PAD_DPAD_RIGHT,
};

// Pad axes: left stick X/Y, right stick on Z/Rz, triggers on Rx/Ry (0 released .. max pressed).
enum : int
{
    PL_PAD_AXIS_X = 0,
    PL_PAD_AXIS_Y,
    PL_PAD_AXIS_Z,
    PL_PAD_AXIS_RX,
    PL_PAD_AXIS_RY,
    PL_PAD_AXIS_RZ,
};

struct plKeyboardState
{
    uint8_t down[256]; // by virtual key: 0x80 pressed
};

struct plMouseState
{
    int32_t dx, dy, wheel; // relative motion since the previous read
    uint8_t buttons[4];    // 0x80 pressed
};

struct plPadInfo
{
    uint32_t product;  // vendor id (low 16 bits), product id (high 16 bits)
    uint32_t axisMask; // bit n: axis n present
    int32_t buttons, axes, hats;
    int32_t axisMin[PL_PAD_AXES], axisMax[PL_PAD_AXES];
};

struct plPadState
{
    int32_t axis[PL_PAD_AXES];
    uint32_t hat[PL_PAD_HATS];      // hundredths of a degree clockwise from up; PL_PAD_HAT_CENTRED
    uint8_t button[PL_PAD_BUTTONS]; // 0x80 pressed
};

enum plInputBackend : int
{
    PL_INPUT_NULL = 0, // no device source: only injected events
    PL_INPUT_SDL = 1,  // SDL keyboard, mouse and game controllers through the message pump
};

// Opens the device store with a backend; opening again closes the previous one first.
// The SDL backend fails (returns false) only when its controller subsystem cannot start.
// Main thread only, as is every call here.
bool plInputOpen(plInputBackend backend);
void plInputClose();
bool plInputIsOpen();

// Per-frame refresh of sources that are polled rather than evented (game controllers).
void plInputPoll();

bool plInputHasFocus();
// A read returns false while the device is absent. Keyboard and mouse reads hand back presses
// that came and went since the previous read, so a short tap is never lost.
bool plInputReadKeyboard(plKeyboardState* out);
bool plInputReadMouse(plMouseState* out);
// Cursor position in the client area, in pixels (may lie outside it), and the client size.
void plInputGetCursor(int32_t* x, int32_t* y);
void plInputGetClientSize(int32_t* width, int32_t* height);
bool plInputGetPadInfo(int slot, plPadInfo* out);
bool plInputReadPad(int slot, plPadState* out);
// Counts every pad arrival and removal since the store opened.
uint32_t plInputPadChangeCount();

// Text entry (the host's stand-in for an on-screen keyboard): while it is on, typed characters queue as
// UTF-16 units, with Backspace, Return and Escape as the units 8, 13 and 27. Turning it off drops the queue.
void plInputTextBegin();
void plInputTextEnd();
bool plInputTextActive();
// Takes up to capacity queued units into out; the count taken.
int plInputTakeText(char16_t* out, int capacity);
constexpr int PL_INPUT_TEXT_QUEUE = 64; // units a frame may queue; more are dropped

// Injected events, the same path the real backends feed.
void plInputInjectKey(int virtualKey, bool down);
void plInputInjectMouseMotion(int32_t dx, int32_t dy);
void plInputInjectMouseWheel(int32_t delta);
void plInputInjectMouseButton(int button, bool down);
void plInputInjectCursor(int32_t x, int32_t y);
void plInputInjectClientSize(int32_t width, int32_t height);
void plInputInjectFocus(bool focused);
// Typed text in UTF-8 (control bytes 8, 13 and 27 pass as they are); malformed bytes are skipped. Only
// queued while text entry is on.
void plInputInjectText(const char* utf8);
// Attaches a pad with the given product word in the first free slot: slot, or -1 when all are taken.
int plInputInjectPadAttach(uint32_t product);
void plInputInjectPadDetach(int slot);
void plInputInjectPadAxis(int slot, int axis, int32_t value);
void plInputInjectPadButton(int slot, int button, bool down);
void plInputInjectPadHat(int slot, int hat, uint32_t angle);
