// Virtual-key codes: the engine's own key numbering, one byte per key.
#pragma once

#include <cstdint>

// One byte per key, PL_VK_NONE meaning no key. Only the first key of each run below is named: the
// rest follow by offset, so 'C' is PL_VK_A + 2 = 0x43.
enum plVirtualKey : uint8_t
{
    PL_VK_NONE = 0x00,
    PL_VK_BACK = 0x08,
    PL_VK_TAB = 0x09,
    PL_VK_RETURN = 0x0D,
    PL_VK_SHIFT = 0x10,
    PL_VK_CONTROL = 0x11,
    PL_VK_MENU = 0x12, // Alt
    PL_VK_PAUSE = 0x13,
    PL_VK_CAPITAL = 0x14,
    PL_VK_ESCAPE = 0x1B,
    PL_VK_SPACE = 0x20,
    PL_VK_PRIOR = 0x21,
    PL_VK_NEXT = 0x22,
    PL_VK_END = 0x23,
    PL_VK_HOME = 0x24,
    PL_VK_LEFT = 0x25,
    PL_VK_UP = 0x26,
    PL_VK_RIGHT = 0x27,
    PL_VK_DOWN = 0x28,
    PL_VK_SNAPSHOT = 0x2C,
    PL_VK_INSERT = 0x2D,
    PL_VK_DELETE = 0x2E,
    // Digits fill 0x30..0x39, letters 0x41..0x5A.
    PL_VK_0 = 0x30,       // '0'..'9' follow
    PL_VK_A = 0x41,       // 'A'..'Z' follow
    // Numpad 0..9 fill 0x60..0x69, just under PL_VK_MULTIPLY.
    PL_VK_NUMPAD0 = 0x60, // numpad 0..9 follow
    PL_VK_MULTIPLY = 0x6A,
    PL_VK_ADD = 0x6B,
    PL_VK_SUBTRACT = 0x6D,
    PL_VK_DECIMAL = 0x6E,
    PL_VK_DIVIDE = 0x6F,
    // F1..F24 fill 0x70..0x87; PL_VK_F10 is F1 + 9, named on its own.
    PL_VK_F1 = 0x70, // F1..F24 follow
    PL_VK_F10 = 0x79,
    PL_VK_NUMLOCK = 0x90,
    PL_VK_SCROLL = 0x91,
    PL_VK_OEM_1 = 0xBA, // ;
    PL_VK_OEM_PLUS = 0xBB,
    PL_VK_OEM_COMMA = 0xBC,
    PL_VK_OEM_MINUS = 0xBD,
    PL_VK_OEM_PERIOD = 0xBE,
    PL_VK_OEM_2 = 0xBF, // /
    PL_VK_OEM_3 = 0xC0, // `
    PL_VK_OEM_4 = 0xDB, // [
    PL_VK_OEM_5 = 0xDC, // backslash
    PL_VK_OEM_6 = 0xDD, // ]
    PL_VK_OEM_7 = 0xDE, // '
};
