// Input devices over the host input store: device records, the per-frame poll, and code readings.
#include "input/qiDevices.h"

#include "input/qiHost.h"
#include "input/qiInput.h"
#include "input/qiInputCodes.h"
#include "input/qiTouch.h"
#include "kernel/services/qkLog.h"

#include <cstring>

namespace
{
// Device flag bits: bit 0 marks a present device, and the bits from 0x10 upwards mark which pad
// axes the device reports.
enum : uint32_t
{
    DEV_PRESENT = 0x1,
    DEV_AXIS_FIRST = 0x10, // axis n: 0x10 << n
};

// A pad's description from the input layer, with the axis calibration worked out in FillPadRecord,
// and its state from the last poll.
struct PadRecord
{
    uint32_t flags;
    uint32_t product;
    int32_t buttons, axes, hats;
    int32_t axisMin[PL_PAD_AXES], axisMax[PL_PAD_AXES];
    int32_t axisCentre[PL_PAD_AXES], axisHalfRange[PL_PAD_AXES], axisDeadZone[PL_PAD_AXES];
    plPadState state;
};

// One stored pad effect; an identifier of 0 marks a free entry, and both times are kept in ticks
// of qiTicksPerSecond.
struct EffectEntry
{
    uint32_t identifier;
    uint64_t firstTicks, secondTicks;
    int32_t share1, share2;
    uint32_t callerValue;
};

struct EffectTable
{
    EffectEntry entries[8];
    int32_t count;
};

// All device state; qInitInput and qiReleaseDevices zero it as a whole, so open is false until the
// devices open again.
struct DeviceState
{
    bool open;
    uint32_t keyboardFlags, mouseFlags;
    plKeyboardState keys;
    plMouseState mouseRaw;
    plMouseState mouseLatched;
    // Kept apart from the raw reading so that short presses and wheel turns between two latches
    // still reach the latched state.
    plMouseState mousePending; // wheel turns and new presses seen since the last latch
    uint8_t mousePreviousButtons[4];
    uint64_t mouseLatchTicks;
    PadRecord pads[PL_INPUT_MAX_PADS];
    int32_t padCount;
    uint32_t padChangesSeen;
    EffectTable effects[PL_INPUT_MAX_PADS];
    int32_t effectHold;
};

DeviceState g_dev;
// The input layer opened by qInitInput; qiSetDeviceBackend changes it before start-up.
plInputBackend g_backend = PL_INPUT_SDL;

// Keyboard codes 73-181 to virtual keys; 0 never reads as pressed.
const uint8_t kKeyToVirtual[QI_KEY_LAST - QI_KEY_ESCAPE + 1] = {
    PL_VK_ESCAPE,
    '1',
    '2',
    '3',
    '4',
    '5',
    '6',
    '7',
    '8',
    '9',
    '0',
    PL_VK_OEM_MINUS,
    PL_VK_OEM_PLUS,
    PL_VK_BACK,
    PL_VK_TAB,
    'A',
    'B',
    'C',
    'D',
    'E',
    'F',
    'G',
    'H',
    'I',
    'J',
    'K',
    'L',
    'M',
    'N',
    'O',
    'P',
    'Q',
    'R',
    'S',
    'T',
    'U',
    'V',
    'W',
    'X',
    'Y',
    'Z',
    PL_VK_OEM_4,
    PL_VK_OEM_6,
    PL_VK_RETURN,
    PL_VK_OEM_1,
    PL_VK_OEM_7,
    PL_VK_OEM_5,
    PL_VK_OEM_3,
    PL_INPUT_VK_LCONTROL,
    PL_INPUT_VK_RCONTROL,
    PL_INPUT_VK_LSHIFT,
    PL_INPUT_VK_RSHIFT,
    PL_INPUT_VK_LMENU,
    PL_INPUT_VK_RMENU,
    PL_VK_OEM_COMMA,
    PL_VK_OEM_PERIOD,
    PL_VK_OEM_2,
    PL_VK_SPACE,
    PL_VK_F1 + 0,
    PL_VK_F1 + 1,
    PL_VK_F1 + 2,
    PL_VK_F1 + 3,
    PL_VK_F1 + 4,
    PL_VK_F1 + 5,
    PL_VK_F1 + 6,
    PL_VK_F1 + 7,
    PL_VK_F1 + 8,
    PL_VK_F1 + 9,
    PL_VK_F1 + 10,
    PL_VK_F1 + 11,
    PL_VK_F1 + 12,
    PL_VK_F1 + 13,
    PL_VK_F1 + 14,
    PL_VK_NUMLOCK,
    PL_VK_SCROLL,
    PL_VK_CAPITAL,
    PL_VK_NUMPAD0 + 0,
    PL_VK_NUMPAD0 + 1,
    PL_VK_NUMPAD0 + 2,
    PL_VK_NUMPAD0 + 3,
    PL_VK_NUMPAD0 + 4,
    PL_VK_NUMPAD0 + 5,
    PL_VK_NUMPAD0 + 6,
    PL_VK_NUMPAD0 + 7,
    PL_VK_NUMPAD0 + 8,
    PL_VK_NUMPAD0 + 9,
    PL_VK_DECIMAL,
    PL_VK_MULTIPLY,
    PL_VK_SUBTRACT,
    PL_VK_ADD,
    PL_VK_DIVIDE,
    PL_INPUT_VK_NUMPAD_ENTER,
    PL_VK_SNAPSHOT,
    PL_VK_PAUSE,
    PL_VK_HOME,
    PL_VK_END,
    PL_VK_PRIOR,
    PL_VK_NEXT,
    PL_VK_INSERT,
    PL_VK_DELETE,
    PL_VK_UP,
    PL_VK_DOWN,
    PL_VK_LEFT,
    PL_VK_RIGHT,
    PL_INPUT_VK_LWIN,
    PL_INPUT_VK_RWIN,
    PL_INPUT_VK_APPS,
    0,
    0,
};
// Fixes the table at one entry per keyboard code, so the index code - QI_KEY_ESCAPE used by
// qiReadRawInput stays inside it.
static_assert(sizeof(kKeyToVirtual) == 109);

// Each table gives the pad code for a layout code, indexed from that layout's first code;
// qiTranslateLayoutCode picks the B table by the pad's product.
const uint16_t kLayoutA[20] = {28, 26, 25, 27, 45, 46, 47, 50, 15, 13,
                               14, 16, 19, 17, 24, 20, 18, 23, 21, 22};
const uint16_t kLayoutB[20] = {45, 46, 47, 50, 55, 56, 57, 58, 23, 24,
                               19, 20, 16, 17, 13, 14, 18, 15, 21, 22};
const uint16_t kLayoutBAlt[20] = {45, 46, 48, 49, 55, 56, 57, 58, 19, 20,
                                  21, 22, 13, 14, 15, 16, 17, 18, 23, 24};
const uint16_t kLayoutC[26] = {240, 241, 242, 243, 45, 46, 47, 50, 16, 17, 16, 17, 21,
                               22,  254, 255, 13,  14, 15, 23, 0,  0,  0,  0,  0,  0};
const uint16_t kLayoutD[21] = {45, 46, 48, 49, 55, 60, 65, 70, 23, 24, 19,
                               20, 15, 16, 17, 18, 13, 14, 47, 50, 0};

// Raw hat values that count as each direction; a value listed in two tables, such as 4500 in up
// and right, reads as both.
const uint32_t kHatUp[] = {0, 4095, 4500, 28665, 31500};
const uint32_t kHatDown[] = {12285, 13500, 16380, 18000, 20475, 22500};
const uint32_t kHatLeft[] = {20475, 22500, 24570, 27000, 28665, 31500};
const uint32_t kHatRight[] = {4095, 4500, 8190, 9000, 12285, 13500};

template <size_t N> bool OneOf(const uint32_t (&values)[N], uint32_t v)
{
    for (uint32_t x : values)
    {
        if (x == v)
            return true;
    }
    return false;
}

int32_t ScaleDelta(int32_t delta, int32_t divisor)
{
    // The delta is scaled so that one divisor's worth of movement is full scale; with divisor 150,
    // a move of 75 gives half of QI_FULL_SCALE, and larger moves are clamped to ±32767.
    int64_t v = int64_t(delta) * QI_FULL_SCALE / divisor; // C++ division truncates towards 0
    if (v > 32767)
        v = 32767;
    if (v < -32767)
        v = -32767;
    return int32_t(v);
}

void FillPadRecord(int slot)
{
    PadRecord& pad = g_dev.pads[slot];
    // Zeroing first leaves an empty slot without the present flag, so RefreshPads counts only pads
    // the layer reports.
    std::memset(&pad, 0, sizeof(pad));
    plPadInfo info;
    if (!plInputGetPadInfo(slot, &info))
        return;
    pad.flags = DEV_PRESENT;
    pad.product = info.product;
    pad.buttons = info.buttons;
    pad.axes = info.axes;
    pad.hats = info.hats;
    for (int a = 0; a < PL_PAD_AXES; ++a)
    {
        if (info.axisMask & (1u << a))
            pad.flags |= DEV_AXIS_FIRST << a;
        int32_t lo = info.axisMin[a], hi = info.axisMax[a];
        // An axis the pad does not report, or one whose range is inverted, gets the range 0..65535
        // so the sums below stay meaningful.
        if (!(info.axisMask & (1u << a)) || hi < lo)
        {
            lo = 0;
            hi = 65535;
        }
        pad.axisMin[a] = lo;
        pad.axisMax[a] = hi;
        // With 0..65535 the centre is 32767, the half range 32768 and the dead zone 32768 * 35 /
        // 100 = 11468.
        pad.axisCentre[a] = int32_t((int64_t(lo) + hi) >> 1);
        pad.axisHalfRange[a] = int32_t(int64_t(hi) - pad.axisCentre[a]);
        pad.axisDeadZone[a] = int32_t(int64_t(pad.axisHalfRange[a]) * 35 / 100);
        // The stored state starts centred, so a pad that has not been polled yet reads as at rest.
        pad.state.axis[a] = pad.axisCentre[a];
    }
    for (uint32_t& hat : pad.state.hat)
        hat = PL_PAD_HAT_CENTRED;
}

void RefreshPads()
{
    g_dev.padCount = 0;
    for (int slot = 0; slot < PL_INPUT_MAX_PADS; ++slot)
    {
        FillPadRecord(slot);
        if (g_dev.pads[slot].flags & DEV_PRESENT)
            ++g_dev.padCount;
    }
    // The change count is taken after the refresh, so qiPollDevices sees a later change only when
    // the layer's count moves again.
    g_dev.padChangesSeen = plInputPadChangeCount();
}

void NeutralPad(PadRecord& pad)
{
    // A failed read leaves buttons released and axes at their centre, so no input stays held from
    // the last good read.
    std::memset(&pad.state, 0, sizeof(pad.state));
    for (int a = 0; a < PL_PAD_AXES; ++a)
        pad.state.axis[a] = pad.axisCentre[a];
}

void PollPad(int slot)
{
    PadRecord& pad = g_dev.pads[slot];
    if (!(pad.flags & DEV_PRESENT))
        return;
    if (!plInputReadPad(slot, &pad.state))
    {
        NeutralPad(pad);
        return;
    }
    for (int a = 0; a < PL_PAD_AXES; ++a)
    {
        const int64_t half = pad.axisHalfRange[a];
        const int64_t dead = pad.axisDeadZone[a];
        const int64_t centre = pad.axisCentre[a];
        // Skipped when the half range is 0 or all dead zone, where the rescaling below would
        // divide by zero.
        if (half == 0 || half == dead)
            continue;
        const int64_t v = pad.state.axis[a];
        int64_t result;
        // Inside the dead zone the axis snaps to centre; outside it the rest of the travel is
        // stretched back to the full half range. With centre 32767, half 32768 and dead 11468, a
        // raw 65535 stays 65535 and a raw centre + 11468 becomes the centre.
        if (v - centre < dead && centre - v < dead)
            result = centre;
        else if (v > centre)
            result = centre + (v - centre - dead) * half / (half - dead);
        else
            result = centre + (v - centre + dead) * half / (half - dead);
        pad.state.axis[a] = int32_t(result);
    }
}

int ReadPad(uint32_t code, uint32_t device, int32_t* out)
{
    if (device > 3)
        return 0; // outside the layer's tables
    const PadRecord& pad = g_dev.pads[device];
    // A slot without a pad is handled but reads 0, because qiReadRawInput cleared the output
    // before calling.
    if (!(pad.flags & DEV_PRESENT))
        return 1;
    // Codes are ordered buttons, axes, raw hats, then hat directions, so each range is found by
    // comparing with the first code of the next.
    if (code < QI_PAD_AXIS_X)
    {
        *out = (pad.state.button[code - QI_PAD_BUTTON_0] & 0x80) ? QI_FULL_SCALE : 0;
    }
    else if (code < QI_PAD_HAT_0)
    {
        const int a = int(code - QI_PAD_AXIS_X);
        const int64_t d = int64_t(pad.state.axis[a]) - pad.axisCentre[a];
        *out = pad.axisHalfRange[a] ? int32_t(d * QI_FULL_SCALE / pad.axisHalfRange[a]) : int32_t(d);
    }
    else if (code < QI_PAD_HAT_UP)
    {
        const uint32_t hat = pad.state.hat[code - QI_PAD_HAT_0];
        *out = (hat & 0xFFFF) == 0xFFFF ? QI_FULL_SCALE + 1 : int32_t(int64_t(hat) * QI_FULL_SCALE / 36000);
    }
    else
    {
        // Four direction codes per hat, in the order up, down, left, right: n / 4 picks the hat
        // and n % 4 the direction.
        const uint32_t n = code - QI_PAD_HAT_UP;
        const uint32_t hat = pad.state.hat[n / 4];
        bool on = false;
        switch (n % 4)
        {
        case 0:
            on = OneOf(kHatUp, hat);
            break;
        case 1:
            on = OneOf(kHatDown, hat);
            break;
        case 2:
            on = OneOf(kHatLeft, hat);
            break;
        default:
            on = OneOf(kHatRight, hat);
            break;
        }
        *out = on ? QI_FULL_SCALE : 0;
    }
    return 1;
}

int ReadMouse(uint32_t code, int32_t* out)
{
    // All mouse codes read the latched state that qiPollDevices builds, not the raw reading of
    // this frame.
    const plMouseState& m = g_dev.mouseLatched;
    switch (code)
    {
    case QI_MOUSE_LEFT:
    case QI_MOUSE_RIGHT:
    case QI_MOUSE_MIDDLE:
        *out = (m.buttons[code - QI_MOUSE_LEFT] & 0x80) ? QI_FULL_SCALE : 0;
        return 1;
    case QI_MOUSE_MOTION_X:
        *out = ScaleDelta(m.dx, 150);
        return 1;
    case QI_MOUSE_MOTION_Y:
        *out = ScaleDelta(m.dy, 150);
        return 1;
    case QI_MOUSE_WHEEL:
        *out = ScaleDelta(m.wheel, 400);
        return 1;
    case QI_CURSOR_X:
    case QI_CURSOR_Y:
    {
        int32_t x = 0, y = 0, w = 0, h = 0;
        plInputGetCursor(&x, &y);
        qiGetDisplaySize(&w, &h);
        int32_t v = code == QI_CURSOR_X ? x : y;
        // The cursor is kept inside the display; with a size of 0 the limit is -1, and the check
        // below then brings the value to 0.
        const int32_t limit = (code == QI_CURSOR_X ? w : h) - 1;
        if (v > limit)
            v = limit;
        if (v < 0)
            v = 0;
        *out = v;
        return 1;
    }
    default:
        return 0;
    }
}
} // namespace

void qiSetDeviceBackend(plInputBackend backend)
{
    g_backend = backend;
}

int qInitInput(uint32_t)
{
    // Touch is set up before the state is cleared, and shut down again if the devices do not open,
    // so a failed start leaves nothing running.
    qiTouchInit();
    std::memset(&g_dev, 0, sizeof(g_dev));
    if (!plInputOpen(g_backend))
    {
        qkLog("qInitInput: Could not open the input devices\n");
        qiTouchShutdown();
        return 0;
    }
    g_dev.open = true;
    // Keyboard and mouse are taken as present once the layer opens; only pads are found by
    // enumeration.
    g_dev.keyboardFlags = DEV_PRESENT;
    g_dev.mouseFlags = DEV_PRESENT;
    RefreshPads();
    return 1;
}

uint32_t qiTranslateLayoutCode(uint32_t code, int padSlot)
{
    // The checks run in order on the updated code, so a code that one layout maps is also tested
    // against the later layouts' ranges.
    if (code >= QI_LAYOUT_A_FIRST && code <= QI_LAYOUT_A_LAST)
        code = kLayoutA[code - QI_LAYOUT_A_FIRST];
    if (code >= QI_LAYOUT_B_FIRST && code <= QI_LAYOUT_B_LAST)
    {
        // The alternative B table applies only to a present pad in that slot with the matching
        // product; any other slot, including keyboard and mouse device numbers, uses the plain
        // table.
        const bool alt = padSlot >= 0 && padSlot < PL_INPUT_MAX_PADS &&
                         (g_dev.pads[padSlot].flags & DEV_PRESENT) &&
                         g_dev.pads[padSlot].product == QI_PRODUCT_LAYOUT_B_ALT;
        code = (alt ? kLayoutBAlt : kLayoutB)[code - QI_LAYOUT_B_FIRST];
    }
    if (code >= QI_LAYOUT_C_FIRST && code <= QI_LAYOUT_C_LAST)
        code = kLayoutC[code - QI_LAYOUT_C_FIRST];
    if (code >= QI_LAYOUT_D_FIRST && code <= QI_LAYOUT_D_LAST)
        code = kLayoutD[code - QI_LAYOUT_D_FIRST];
    return code;
}

int qiReadRawInput(uint32_t codeWord, int32_t* out)
{
    *out = 0;
    const uint32_t device = (codeWord & QI_CODE_DEVICE_MASK) >> QI_CODE_DEVICE_SHIFT;
    // A code word without a device is accepted and reads 0.
    if (device == QI_DEVICE_NONE)
        return 1;
    // The device number is passed as a pad slot, which only matters for layout B.
    const uint32_t code = qiTranslateLayoutCode(codeWord & QI_CODE_MASK, int(device));
    if (code >= QI_KEY_ESCAPE && code <= QI_KEY_LAST)
    {
        const uint8_t vk = kKeyToVirtual[code - QI_KEY_ESCAPE];
        *out = (vk && (g_dev.keys.down[vk] & 0x80)) ? QI_FULL_SCALE : 0;
        return 1;
    }
    if (code >= QI_TOUCH_DRAG_X && code <= QI_SWIPE_DOWN)
        return qiReadTouchCode(code, out);
    if (code >= QI_MOUSE_LEFT && code <= QI_CURSOR_Y)
        return ReadMouse(code, out);
    if (code >= QI_PAD_BUTTON_0 && code <= QI_PAD_LAST)
        return ReadPad(code, device, out);
    return 0;
}

int qiGetDeviceType(int slot)
{
    // Keyboard and mouse have fixed types; a missing pad gives 0, known products their own types,
    // and any other present pad 1.
    if (slot == QI_SLOT_KEYBOARD)
        return 7;
    if (slot == QI_SLOT_MOUSE)
        return 8;
    if (slot < 0 || slot >= PL_INPUT_MAX_PADS || !(g_dev.pads[slot].flags & DEV_PRESENT))
        return 0;
    switch (g_dev.pads[slot].product)
    {
    case 0x028E045E:
        return 18;
    case 0x262A05FD:
        return 26;
    case 0x45160738:
        return 6;
    default:
        return 1;
    }
}

void qiPollDevices()
{
    if (!g_dev.open)
        return;
    plInputPoll();
    // Pad arrivals and removals are checked before the focus test, so they are noticed and
    // announced even while the window has no focus.
    if (plInputPadChangeCount() != g_dev.padChangesSeen)
    {
        RefreshPads();
        qiHostGenerateEvent("_PadChange", nullptr);
    }
    // Without focus, keys, mouse and pads keep their last readings until focus returns.
    if (!plInputHasFocus())
        return;
    // A failed keyboard read clears the keys, so none stays pressed.
    if (!plInputReadKeyboard(&g_dev.keys))
        std::memset(&g_dev.keys, 0, sizeof(g_dev.keys));
    if (plInputReadMouse(&g_dev.mouseRaw))
    {
        // Latch: a standing mouse keeps its last reading for up to 40 ms.
        const uint64_t now = qiGetTicks();
        // 40 ms in ticks; at 1,000,000 ticks per second that is 40,000.
        const uint64_t latchTicks = qiTicksPerSecond() * 40 / 1000;
        // Wheel turns and presses are kept until the next latch so none is lost.
        plMouseState& pending = g_dev.mousePending;
        const int64_t wheel = int64_t(pending.wheel) + g_dev.mouseRaw.wheel;
        // The wheel total saturates at the int32 limits instead of wrapping.
        pending.wheel = wheel > INT32_MAX ? INT32_MAX : (wheel < INT32_MIN ? INT32_MIN : int32_t(wheel));
        for (int b = 0; b < 4; ++b)
        {
            // Only buttons that went down since the last reading are added, so a press released
            // before the next latch still shows once.
            pending.buttons[b] |= g_dev.mouseRaw.buttons[b] & ~g_dev.mousePreviousButtons[b];
            g_dev.mousePreviousButtons[b] = g_dev.mouseRaw.buttons[b];
        }
        // A moving mouse latches every poll; a still one only every 40 ms, which keeps its last
        // reading standing in between.
        if (g_dev.mouseRaw.dx || g_dev.mouseRaw.dy || now - g_dev.mouseLatchTicks >= latchTicks)
        {
            g_dev.mouseLatched = g_dev.mouseRaw;
            g_dev.mouseLatched.wheel = pending.wheel;
            for (int b = 0; b < 4; ++b)
                g_dev.mouseLatched.buttons[b] |= pending.buttons[b];
            // Pending presses and wheel turns are consumed by this latch, so each is reported
            // once.
            pending = plMouseState{};
            g_dev.mouseLatchTicks = now;
        }
    }
    for (int slot = 0; slot < PL_INPUT_MAX_PADS; ++slot)
        PollPad(slot);
    qiTouchRefresh();
}

void qiClearKeyEdges() {}

void qiReleaseDevices()
{
    if (g_dev.open)
        plInputClose();
    // Everything is zeroed, including pad effects, so qInitInput must run again before devices are
    // read.
    std::memset(&g_dev, 0, sizeof(g_dev));
    qiTouchShutdown();
}

int qiAddPadEffectOne(int slot, int32_t selector, uint32_t identifier, uint32_t firstMs, int32_t p1,
                      int32_t p2, uint32_t secondMs, uint32_t callerValue)
{
    // Only slots -1..3, a negative selector and a non-zero identifier are accepted; a zero
    // identifier would read as a free entry.
    if (slot < -1 || slot > 3 || selector >= 0 || identifier == 0)
        return 0;
    if (slot == -1)
    {
        for (int s = 0; s < PL_INPUT_MAX_PADS; ++s)
        {
            // Slot -1 adds the effect to each slot in turn and stops at the first failure; slots
            // already filled keep their entries.
            if (!qiAddPadEffectOne(s, selector, identifier, firstMs, p1, p2, secondMs, callerValue))
                return 0;
        }
        return 1;
    }
    EffectTable& table = g_dev.effects[slot];
    if (table.count >= 8)
        return 0;
    EffectEntry* entry = nullptr;
    for (EffectEntry& e : table.entries)
    {
        if (e.identifier == 0)
        {
            entry = &e;
            break;
        }
    }
    if (!entry)
        return 0;
    // Milliseconds are turned into ticks; with fewer than 1000 ticks per second the rate is 0 and
    // both times become 0.
    const uint64_t perMs = qiTicksPerSecond() / 1000;
    entry->identifier = identifier;
    entry->firstTicks = uint64_t(firstMs) * perMs;
    entry->secondTicks = uint64_t(secondMs) * perMs;
    if (p1 == -1)
        entry->share1 = entry->share2 = (100 - p2) * 5;
    else
    {
        // Otherwise p1 and the remainder are weighted separately: p1 = 30 and p2 = 20 give 300 and
        // 500.
        entry->share1 = p1 * 10;
        entry->share2 = (100 - p1 - p2) * 10;
    }
    entry->callerValue = callerValue;
    ++table.count;
    return 1;
}

void qiAddPadEffect(int slot, int count, const QiPadEffectRequest* requests)
{
    // Each request is added on its own and failures are not reported; a null request list adds
    // nothing.
    for (int i = 0; i < count && requests; ++i)
    {
        const QiPadEffectRequest& r = requests[i];
        qiAddPadEffectOne(slot, r.selector, r.identifier, r.firstMs, r.p1, r.p2, r.secondMs, r.callerValue);
    }
}

void qiResetPadState(int slot)
{
    // Slot -1 clears the effects of every slot; other out-of-range slots are ignored.
    if (slot == -1)
        std::memset(g_dev.effects, 0, sizeof(g_dev.effects));
    else if (slot >= 0 && slot < PL_INPUT_MAX_PADS)
        std::memset(&g_dev.effects[slot], 0, sizeof(EffectTable));
}

int qiHoldPadEffects()
{
    // A nesting count: each hold is matched by a release, and both return the new depth.
    return ++g_dev.effectHold;
}

int qiReleasePadEffects()
{
    return --g_dev.effectHold;
}

int qiGetPadEffectCount(int slot)
{
    return (slot >= 0 && slot < PL_INPUT_MAX_PADS) ? g_dev.effects[slot].count : -1;
}
