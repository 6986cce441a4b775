// The input device store: the state every backend and injected event feeds, read once per frame.
#include "platform/input/plInput_local.h"

#include <cstring>

namespace
{
// A free slot has present false. Detaching zeroes the whole slot, so stale info or state never
// survives into the next attach.
struct PadSlot
{
    bool present;
    plPadInfo info;
    plPadState state;
};

// A key or button reads as pressed when it is held now or latched since the previous read. Motion
// and wheel build up as deltas until they are read.
struct Store
{
    bool open;
    plInputBackend backend;
    bool focus;
    uint8_t keyDown[256];
    uint8_t keyLatched[256]; // pressed since the last read
    int32_t mouseDx, mouseDy, mouseWheel;
    uint8_t mouseDown[4];
    uint8_t mouseLatched[4];
    int32_t cursorX, cursorY;
    int32_t clientWidth, clientHeight;
    PadSlot pads[PL_INPUT_MAX_PADS];
    uint32_t padChanges;
    bool textOn;
    int textCount;
    char16_t text[PL_INPUT_TEXT_QUEUE];
};

// One store serves the whole process. Every call touches it without locking, which is why the
// header restricts all calls to the main thread.
Store g_store;

// Zeroing also closes the store, empties the text queue and frees every pad slot. Focus and the
// 640x480 client size are then set, as those defaults are not zero.
void ClearStore()
{
    std::memset(&g_store, 0, sizeof(g_store));
    g_store.focus = true;
    g_store.clientWidth = 640;
    g_store.clientHeight = 480;
}

bool ValidPad(int slot)
{
    return slot >= 0 && slot < PL_INPUT_MAX_PADS && g_store.pads[slot].present;
}

// The sum is taken in 64 bits and clamped, so motion that builds up over many events before a read
// sticks at the limit instead of wrapping around to the opposite sign.
int32_t SaturatingAdd(int32_t a, int32_t b)
{
    const int64_t s = int64_t(a) + b;
    return s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : int32_t(s));
}
// Records a key or button going down or up; a press stays latched until the next read. Out-of-range
// indices are ignored.
template <size_t N> void SetHeld(uint8_t (&held)[N], uint8_t (&latched)[N], int index, bool down)
{
    if (index < 0 || static_cast<size_t>(index) >= N)
        return;
    held[index] = down ? 1 : 0;
    // A release clears only the held flag. A press and release between two reads therefore still
    // shows as one pressed read.
    if (down)
        latched[index] = 1;
}
} // namespace

bool plInputOpen(plInputBackend backend)
{
    // Closing first lets the previous SDL backend detach before its state is wiped.
    if (g_store.open)
        plInputClose();
    ClearStore();
    g_store.open = true;
    g_store.backend = backend;
    // If the SDL attach fails, the store is cleared again, so plInputIsOpen reports false and the
    // failed backend is not recorded.
    if (backend == PL_INPUT_SDL && !plInputSdlAttach())
    {
        ClearStore();
        return false;
    }
    return true;
}

void plInputClose()
{
    // Text entry is ended while the backend is still recorded, so SDL text input is switched off
    // before ClearStore forgets which backend was open.
    plInputTextEnd();
    if (g_store.open && g_store.backend == PL_INPUT_SDL)
        plInputSdlDetach();
    ClearStore();
}

bool plInputIsOpen()
{
    return g_store.open;
}

void plInputPoll()
{
    if (g_store.open && g_store.backend == PL_INPUT_SDL)
        plInputSdlPoll();
}

bool plInputHasFocus()
{
    return g_store.focus;
}

bool plInputReadKeyboard(plKeyboardState* out)
{
    if (!g_store.open)
        return false;
    for (int i = 0; i < 256; ++i)
        out->down[i] = (g_store.keyDown[i] | g_store.keyLatched[i]) ? 0x80 : 0;
    // The latches are cleared after the copy, so the next read shows only the keys still held or
    // pressed again.
    std::memset(g_store.keyLatched, 0, sizeof(g_store.keyLatched));
    return true;
}

bool plInputReadMouse(plMouseState* out)
{
    if (!g_store.open)
        return false;
    out->dx = g_store.mouseDx;
    out->dy = g_store.mouseDy;
    out->wheel = g_store.mouseWheel;
    for (int i = 0; i < 4; ++i)
        out->buttons[i] = (g_store.mouseDown[i] | g_store.mouseLatched[i]) ? 0x80 : 0;
    // Motion and wheel are zeroed after each read, so every read returns the change since the one
    // before.
    g_store.mouseDx = g_store.mouseDy = g_store.mouseWheel = 0;
    std::memset(g_store.mouseLatched, 0, sizeof(g_store.mouseLatched));
    return true;
}

// The cursor and client size are answered even while the store is closed, giving the cleared
// values.
void plInputGetCursor(int32_t* x, int32_t* y)
{
    *x = g_store.cursorX;
    *y = g_store.cursorY;
}

void plInputGetClientSize(int32_t* width, int32_t* height)
{
    *width = g_store.clientWidth;
    *height = g_store.clientHeight;
}

bool plInputGetPadInfo(int slot, plPadInfo* out)
{
    if (!ValidPad(slot))
        return false;
    *out = g_store.pads[slot].info;
    return true;
}

bool plInputReadPad(int slot, plPadState* out)
{
    if (!ValidPad(slot))
        return false;
    *out = g_store.pads[slot].state;
    return true;
}

uint32_t plInputPadChangeCount()
{
    return g_store.padChanges;
}

void plInputInjectKey(int virtualKey, bool down)
{
    SetHeld(g_store.keyDown, g_store.keyLatched, virtualKey, down);
}

void plInputInjectMouseMotion(int32_t dx, int32_t dy)
{
    g_store.mouseDx = SaturatingAdd(g_store.mouseDx, dx);
    g_store.mouseDy = SaturatingAdd(g_store.mouseDy, dy);
}

void plInputInjectMouseWheel(int32_t delta)
{
    g_store.mouseWheel = SaturatingAdd(g_store.mouseWheel, delta);
}

void plInputInjectMouseButton(int button, bool down)
{
    SetHeld(g_store.mouseDown, g_store.mouseLatched, button, down);
}

void plInputInjectCursor(int32_t x, int32_t y)
{
    g_store.cursorX = x;
    g_store.cursorY = y;
}

void plInputInjectClientSize(int32_t width, int32_t height)
{
    if (width > 0 && height > 0)
    {
        g_store.clientWidth = width;
        g_store.clientHeight = height;
    }
}

void plInputInjectFocus(bool focused)
{
    g_store.focus = focused;
}

// Takes the first free slot and describes it as a game controller: six axes with a shared range,
// 15 buttons (PL_PAD_A through PL_PAD_DPAD_RIGHT) and one hat. Each axis starts at the midpoint of
// the range, summed in 64 bits; -32768 to 32767 gives -1. All hats start centred.
int plInputStorePadAttach(uint32_t product, int32_t axisMin, int32_t axisMax)
{
    for (int slot = 0; slot < PL_INPUT_MAX_PADS; ++slot)
    {
        PadSlot& pad = g_store.pads[slot];
        if (pad.present)
            continue;
        std::memset(&pad, 0, sizeof(pad));
        pad.present = true;
        pad.info.product = product;
        pad.info.axisMask = (1u << PL_PAD_AXES) - 1;
        pad.info.buttons = 15;
        pad.info.axes = PL_PAD_AXES;
        pad.info.hats = 1;
        for (int a = 0; a < PL_PAD_AXES; ++a)
        {
            pad.info.axisMin[a] = axisMin;
            pad.info.axisMax[a] = axisMax;
            pad.state.axis[a] = int32_t((int64_t(axisMin) + axisMax) >> 1);
        }
        for (uint32_t& hat : pad.state.hat)
            hat = PL_PAD_HAT_CENTRED;
        // Attaches and detaches both bump the counter, so a caller can spot any change by
        // comparing it with the value it saw before.
        ++g_store.padChanges;
        return slot;
    }
    return -1;
}

int plInputInjectPadAttach(uint32_t product)
{
    return plInputStorePadAttach(product, -32768, 32767);
}

void plInputInjectPadDetach(int slot)
{
    if (!ValidPad(slot))
        return;
    std::memset(&g_store.pads[slot], 0, sizeof(PadSlot));
    ++g_store.padChanges;
}

void plInputInjectPadAxis(int slot, int axis, int32_t value)
{
    // Axis values are stored exactly as given and are not clamped to the pad's axisMin and
    // axisMax.
    if (ValidPad(slot) && axis >= 0 && axis < PL_PAD_AXES)
        g_store.pads[slot].state.axis[axis] = value;
}

void plInputInjectPadButton(int slot, int button, bool down)
{
    if (ValidPad(slot) && button >= 0 && button < PL_PAD_BUTTONS)
        g_store.pads[slot].state.button[button] = down ? 0x80 : 0;
}

void plInputInjectPadHat(int slot, int hat, uint32_t angle)
{
    if (ValidPad(slot) && hat >= 0 && hat < PL_PAD_HATS)
        g_store.pads[slot].state.hat[hat] = angle;
}

void plInputTextBegin()
{
    // Calling begin again while entry is on keeps the queue; only a real off-to-on change empties
    // it.
    if (g_store.textOn)
        return;
    g_store.textOn = true;
    g_store.textCount = 0;
    if (g_store.open && g_store.backend == PL_INPUT_SDL)
        plInputSdlTextInput(true);
}

void plInputTextEnd()
{
    if (!g_store.textOn)
        return;
    g_store.textOn = false;
    g_store.textCount = 0;
    if (g_store.open && g_store.backend == PL_INPUT_SDL)
        plInputSdlTextInput(false);
}

bool plInputTextActive()
{
    return g_store.textOn;
}

int plInputTakeText(char16_t* out, int capacity)
{
    if (!out || capacity <= 0)
        return 0;
    // Takes the oldest units and shifts the rest to the front. For example, with 10 queued and a
    // capacity of 4, it copies 4, moves 6 down and leaves a count of 6.
    const int n = g_store.textCount < capacity ? g_store.textCount : capacity;
    std::memcpy(out, g_store.text, size_t(n) * sizeof(char16_t));
    std::memmove(g_store.text, g_store.text + n, size_t(g_store.textCount - n) * sizeof(char16_t));
    g_store.textCount -= n;
    return n;
}

namespace
{
void QueueTextUnit(char16_t unit)
{
    // When the queue is full, further units are silently dropped.
    if (g_store.textCount < PL_INPUT_TEXT_QUEUE)
        g_store.text[g_store.textCount++] = unit;
}

// The code point of the UTF-8 sequence at *at, moving past it; 0xFFFFFFFF for a malformed one (one byte skipped).
uint32_t NextCodePoint(const unsigned char** at)
{
    const unsigned char* p = *at;
    const unsigned char lead = p[0];
    // The lead byte decides how many continuation bytes follow. A stray continuation byte
    // (0x80-0xBF) or a byte of 0xF8 or above gives -1.
    const int extra = lead < 0x80               ? 0
                      : (lead & 0xE0) == 0xC0 ? 1
                      : (lead & 0xF0) == 0xE0 ? 2
                      : (lead & 0xF8) == 0xF0 ? 3
                                              : -1;
    *at = p + 1;
    if (extra < 0)
        return 0xFFFFFFFFu;
    // Keeps only the payload bits of the lead byte. For 2 extra bytes, 0x3F >> 2 = 0x0F, the low
    // four bits of 1110xxxx.
    uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (int i = 1; i <= extra; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFFFFFFu;
        code = (code << 6) | (p[i] & 0x3Fu);
    }
    static const uint32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values beyond U+10FFFF and UTF-16
    // surrogate values.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0xFFFFFFFFu;
    *at = p + 1 + extra;
    return code;
}
} // namespace

void plInputInjectText(const char* utf8)
{
    if (!utf8 || !g_store.textOn)
        return;
    const auto* at = reinterpret_cast<const unsigned char*>(utf8);
    while (*at)
    {
        const uint32_t code = NextCodePoint(&at);
        if (code == 0xFFFFFFFFu)
            continue;
        if (code < 0x10000)
            QueueTextUnit(char16_t(code));
        else if (g_store.textCount + 2 <= PL_INPUT_TEXT_QUEUE)
        {
            QueueTextUnit(char16_t(0xD800 + ((code - 0x10000) >> 10)));
            QueueTextUnit(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
    }
}
