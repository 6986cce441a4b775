// The input code space: mouse, pad, keyboard, touch and pad-layout codes (12 bits).
#pragma once

#include <cstdint>

// Every name here is only the code part of a code word, within the 12 bits of QI_CODE_MASK;
// qiCodeWord adds the device, invert and scale bits around it.
enum : uint32_t
{
    QI_MOUSE_LEFT = 2,
    QI_MOUSE_RIGHT = 3,
    QI_MOUSE_MIDDLE = 4,
    QI_MOUSE_MOTION_X = 5,
    QI_MOUSE_MOTION_Y = 6,
    QI_MOUSE_WHEEL = 7,
    QI_CURSOR_X = 9,
    QI_CURSOR_Y = 10,

    // Button n is 13 + n, so button 31 is 44 and the axes start right after it at 45.
    QI_PAD_BUTTON_0 = 13, // buttons 0-31: 13-44
    QI_PAD_AXIS_X = 45,   // X, Y, Z, Rx, Ry, Rz: 45-50
    QI_PAD_AXIS_Y = 46,
    QI_PAD_AXIS_Z = 47,
    QI_PAD_AXIS_RX = 48,
    QI_PAD_AXIS_RY = 49,
    QI_PAD_AXIS_RZ = 50,
    QI_PAD_HAT_0 = 51,  // hat angles 51-54
    // Hat 3 right is 55 + 4 * 3 + 3 = 70, which is QI_PAD_LAST, the top of the pad codes.
    QI_PAD_HAT_UP = 55, // hat n: up 55 + 4n, down 56 + 4n, left 57 + 4n, right 58 + 4n
    QI_PAD_LAST = 70,

    QI_KEY_ESCAPE = 73,
    // The digits run 1 to 9 and then 0, so QI_KEY_1 + 9 = 83 is the 0 key.
    QI_KEY_1 = 74, // 74-83: 1..9, 0
    QI_KEY_MINUS = 84,
    QI_KEY_EQUALS = 85,
    QI_KEY_BACKSPACE = 86,
    QI_KEY_TAB = 87,
    // Letter n counted from A is 88 + n, so Z is 88 + 25 = 113.
    QI_KEY_A = 88, // 88-113: A..Z
    QI_KEY_LBRACKET = 114,
    QI_KEY_RBRACKET = 115,
    QI_KEY_ENTER = 116,
    QI_KEY_SEMICOLON = 117,
    QI_KEY_APOSTROPHE = 118,
    QI_KEY_BACKSLASH = 119,
    QI_KEY_GRAVE = 120,
    QI_KEY_LCTRL = 121,
    QI_KEY_RCTRL = 122,
    QI_KEY_LSHIFT = 123,
    QI_KEY_RSHIFT = 124,
    QI_KEY_LALT = 125,
    QI_KEY_RALT = 126,
    QI_KEY_COMMA = 127,
    QI_KEY_PERIOD = 128,
    QI_KEY_SLASH = 129,
    QI_KEY_SPACE = 130,
    // F15 is 131 + 14 = 145, and in the same way numpad 9 is 149 + 9 = 158.
    QI_KEY_F1 = 131, // 131-145: F1..F15
    QI_KEY_NUMLOCK = 146,
    QI_KEY_SCROLLLOCK = 147,
    QI_KEY_CAPSLOCK = 148,
    QI_KEY_NUMPAD0 = 149, // 149-158
    QI_KEY_NUMPAD_PERIOD = 159,
    QI_KEY_NUMPAD_MULTIPLY = 160,
    QI_KEY_NUMPAD_MINUS = 161,
    QI_KEY_NUMPAD_PLUS = 162,
    QI_KEY_NUMPAD_DIVIDE = 163,
    QI_KEY_NUMPAD_ENTER = 164,
    QI_KEY_SYSRQ = 165,
    QI_KEY_PAUSE = 166,
    QI_KEY_HOME = 167,
    QI_KEY_END = 168,
    QI_KEY_PAGEUP = 169,
    QI_KEY_PAGEDOWN = 170,
    QI_KEY_INSERT = 171,
    QI_KEY_DELETE = 172,
    QI_KEY_UP = 173,
    QI_KEY_DOWN = 174,
    QI_KEY_LEFT = 175,
    QI_KEY_RIGHT = 176,
    QI_KEY_LWIN = 177,
    QI_KEY_RWIN = 178,
    QI_KEY_APPS = 179,
    QI_KEY_LAST = 181,

    QI_TOUCH_DRAG_X = 184,
    QI_TOUCH_DRAG_Y = 185,
    QI_TOUCH_X = 186,
    QI_TOUCH_Y = 187,
    QI_TOUCH_TAP = 188,
    QI_TOUCH_RELEASE = 189,
    QI_SWIPE_LEFT = 190,
    QI_SWIPE_RIGHT = 191,
    QI_SWIPE_UP = 192,
    QI_SWIPE_DOWN = 193,

    // The four layout ranges have inclusive bounds: A and B hold 20 codes each, C holds 26 and D
    // holds 21. qiPause passes codes together with their device through qiTranslateLayoutCode to
    // compare them with keyboard codes.
    QI_LAYOUT_A_FIRST = 196,
    QI_LAYOUT_A_LAST = 215,
    QI_LAYOUT_B_FIRST = 218,
    QI_LAYOUT_B_LAST = 237,
    QI_LAYOUT_C_FIRST = 240,
    QI_LAYOUT_C_LAST = 265,
    QI_LAYOUT_D_FIRST = 288,
    QI_LAYOUT_D_LAST = 308,
};

// Pad product word whose layout-B table differs.
constexpr uint32_t QI_PRODUCT_LAYOUT_B_ALT = 0x45160738;
