// Window message records: what the host window reports to the kernel's window procedure.
#pragma once

#include <cstdint>

// Handle of a host window; 0 is no window.
using plWindowHandle = uint32_t;

// Message ids. The host layer translates its events into these; ids from
// PL_MSG_APP on are application-defined, from PL_MSG_REGISTERED_FIRST on registered by name.
enum plMessageId : uint32_t
{
    PL_MSG_NONE = 0,
    PL_MSG_QUIT,    // posted by plPostQuitMessage; ends the pump, never dispatched
    PL_MSG_CLOSE,   // the user asked to close the window
    PL_MSG_DESTROY, // the window is being destroyed
    PL_MSG_SIZE,    // width, height: the new client size
    PL_MSG_SETFOCUS,
    PL_MSG_KILLFOCUS,
    PL_MSG_ACTIVATEAPP,      // param: 1 activated, 0 deactivated
    PL_MSG_WINDOWPOSCHANGED, // x, y: the new window position
    PL_MSG_KEYDOWN,          // param: virtual-key code
    PL_MSG_KEYUP,
    PL_MSG_SYSKEYDOWN, // key with Alt held, or F10
    PL_MSG_SYSKEYUP,
    PL_MSG_MOUSEMOVE, // param: button mask, x, y: client position
    PL_MSG_LBUTTONDOWN,
    PL_MSG_LBUTTONUP,
    PL_MSG_EXITSIZEMOVE, // a user move or resize has ended
    PL_MSG_TIMER,        // param: timer id
    PL_MSG_SYSCOMMAND,   // param: system command
    PL_MSG_APP = 0x8000,
    PL_MSG_REGISTERED_FIRST = 0xC000,
    PL_MSG_REGISTERED_LAST = 0xC0FF,
};

// Button mask bits of mouse messages.
constexpr uint32_t PL_MK_LBUTTON = 0x1;
constexpr uint32_t PL_MK_RBUTTON = 0x2;
constexpr uint32_t PL_MK_MBUTTON = 0x10;

// System commands.
constexpr uint32_t PL_SC_KEYMENU = 0xF100;
constexpr uint32_t PL_SC_SCREENSAVE = 0xF140;

struct plMessage
{
    plWindowHandle window = 0;
    uint32_t id = PL_MSG_NONE;
    uint32_t param = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Answers of a window procedure; 0 unless a message says otherwise.
using plWindowProc = intptr_t (*)(const plMessage& message);
