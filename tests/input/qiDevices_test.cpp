// Input devices: code readings for keyboard, mouse and pads, layouts, pad arrival, focus and effects.
#include "qiTestSupport.h"

#include "input/qiInputCodes.h"

using qitest::InputTest;

namespace
{
// Returns the reading that qiReadRawInput writes into out, which stays -1 if nothing is written;
// the handled flag it returns is passed back only when the caller gives a place for it.
int32_t Read(uint32_t codeWord, int* handled = nullptr)
{
    int32_t out = -1;
    const int h = qiReadRawInput(codeWord, &out);
    if (handled)
        *handled = h;
    return out;
}

// Builds the code word from a pad code and a slot, slot 0 by default, and reads it through Read.
int32_t ReadPad(uint32_t code, uint32_t slot = 0)
{
    return Read(qiCodeWord(code, slot));
}

// Adds nothing to InputTest; the device tests share its setup and its Key, Frame and event log
// helpers.
class DevicesTest : public InputTest
{
};
} // namespace

// With no pad attached, every pad code from QI_PAD_BUTTON_0 to QI_PAD_LAST in slot 2 reads 0 and
// still counts as handled, so a missing pad is not an unknown code.
TEST_F(DevicesTest, NoPadReadsZeroAndHandled)
{
    for (uint32_t code = QI_PAD_BUTTON_0; code <= QI_PAD_LAST; ++code)
    {
        int handled = 0;
        EXPECT_EQ(Read(qiCodeWord(code, 2), &handled), 0) << code;
        EXPECT_EQ(handled, 1) << code;
    }
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(qiGetDeviceType(slot), 0);
    EXPECT_EQ(qiGetDeviceType(QI_SLOT_KEYBOARD), 7);
    EXPECT_EQ(qiGetDeviceType(QI_SLOT_MOUSE), 8);
    EXPECT_EQ(qiGetDeviceType(4), 0);
}

// Every case reads 0, and only the handled flag tells them apart: a pad code in slot 5 is
// unhandled while the same code with QI_DEVICE_NONE is handled.
TEST_F(DevicesTest, UnhandledCodesAndDeviceFields)
{
    struct Case
    {
        uint32_t codeWord;
        int handled;
    } cases[] = {
        {qiCodeWord(0), 0},
        {qiCodeWord(8), 0},
        {qiCodeWord(11), 0},
        {qiCodeWord(71), 0},
        {qiCodeWord(182), 0},
        {qiCodeWord(194), 0},
        {qiCodeWord(260), 0},
        {qiCodeWord(374), 0},
        {qiCodeWord(4095), 0},
        {qiCodeWord(QI_PAD_BUTTON_0, 5), 0},
        {qiCodeWord(QI_PAD_BUTTON_0, QI_DEVICE_NONE), 1},
        {qiCodeWord(9999 & 0xFFF, QI_DEVICE_NONE), 1},
        {qiCodeWord(180), 1},
        {qiCodeWord(QI_CURSOR_X), 1},
    };
    // The code word is printed in hex on failure, since the slot sits in its upper bits.
    for (const Case& k : cases)
    {
        int handled = -1;
        EXPECT_EQ(Read(k.codeWord, &handled), 0) << std::hex << k.codeWord;
        EXPECT_EQ(handled, k.handled) << std::hex << k.codeWord;
    }
}

// Each key is pressed by its platform virtual key, and its code must read full scale after one
// frame and 0 after release.
TEST_F(DevicesTest, KeyboardCodesFollowVirtualKeys)
{
    struct Case
    {
        uint32_t code;
        int vk;
    } cases[] = {
        {QI_KEY_ESCAPE, PL_VK_ESCAPE},
        {QI_KEY_1, '1'},
        {QI_KEY_1 + 9, '0'},
        {QI_KEY_A, 'A'},
        {QI_KEY_A + 25, 'Z'},
        {QI_KEY_EQUALS, PL_VK_OEM_PLUS},
        {QI_KEY_LBRACKET, PL_VK_OEM_4},
        {QI_KEY_ENTER, PL_VK_RETURN},
        {QI_KEY_GRAVE, PL_VK_OEM_3},
        {QI_KEY_RALT, PL_INPUT_VK_RMENU},
        {QI_KEY_SLASH, PL_VK_OEM_2},
        {QI_KEY_F1, PL_VK_F1},
        {QI_KEY_F1 + 14, PL_VK_F1 + 14},
        {QI_KEY_NUMPAD0 + 7, PL_VK_NUMPAD0 + 7},
        {QI_KEY_NUMPAD_ENTER, PL_INPUT_VK_NUMPAD_ENTER},
        {QI_KEY_SYSRQ, PL_VK_SNAPSHOT},
        {QI_KEY_PAGEDOWN, PL_VK_NEXT},
        {QI_KEY_RIGHT, PL_VK_RIGHT},
        {QI_KEY_APPS, PL_INPUT_VK_APPS},
    };
    for (const Case& k : cases)
    {
        Key(k.vk, true);
        Frame();
        EXPECT_EQ(Read(k.code), QI_FULL_SCALE) << k.code;
        // The neighbour code is code + 1, or code - 1 for the last key code, so the check never
        // leaves the key range; for QI_KEY_A it checks QI_KEY_A + 1. It may read anything but full
        // scale.
        EXPECT_EQ(Read(k.code + 1 == QI_KEY_LAST + 1 ? k.code - 1 : k.code + 1) == QI_FULL_SCALE, false)
            << k.code;
        Key(k.vk, false);
        Frame();
        EXPECT_EQ(Read(k.code), 0) << k.code;
    }
    // Keypad Enter and Return are told apart.
    Key(PL_VK_RETURN, true);
    Frame();
    // Return held down leaves the keypad Enter code at 0.
    EXPECT_EQ(Read(QI_KEY_NUMPAD_ENTER), 0);
}

// A press and release between two frames still reads full scale for one frame, then 0 on the next.
TEST_F(DevicesTest, ShortTapBetweenFramesIsSeen)
{
    Key(PL_VK_SPACE, true);
    Key(PL_VK_SPACE, false);
    Frame();
    EXPECT_EQ(Read(QI_KEY_SPACE), QI_FULL_SCALE);
    Frame();
    EXPECT_EQ(Read(QI_KEY_SPACE), 0);
}

// A release that arrives while focus is lost is not seen: the key keeps reading full scale until
// focus comes back and a frame passes.
TEST_F(DevicesTest, KeyHeldThroughFocusLossKeepsReading)
{
    Key(PL_VK_SPACE, true);
    Frame();
    plInputInjectFocus(false);
    Key(PL_VK_SPACE, false);
    Frame();
    EXPECT_EQ(Read(QI_KEY_SPACE), QI_FULL_SCALE);
    plInputInjectFocus(true);
    Frame();
    EXPECT_EQ(Read(QI_KEY_SPACE), 0);
}

// Each case injects motion and wheel, runs a frame of the given milliseconds, then reads the three
// axes. Motion clamps to 32767, and the wheel scales by 32760 / 400, so 120 gives 9828.
TEST_F(DevicesTest, MouseMotionWheelAndLatch)
{
    struct Case
    {
        int32_t dx, dy, wheel;
        uint64_t ms;
        int32_t x, y, w;
    } cases[] = {
        {15, -30, 0, 16, 3276, -6552, 0},
        {0, 0, 0, 16, 3276, -6552, 0},               // still latched (under 40 ms)
        {0, 0, 0, 30, 0, 0, 0},                      // 46 ms since the latch
        {1000, -1000, 120, 16, 32767, -32767, 9828}, // clamped
        {0, 0, -1, 50, 0, 0, -81},                   // -1 * 32760 / 400 truncates towards 0
    };
    for (const Case& k : cases)
    {
        plInputInjectMouseMotion(k.dx, k.dy);
        plInputInjectMouseWheel(k.wheel);
        Frame(k.ms);
        EXPECT_EQ(Read(QI_MOUSE_MOTION_X), k.x);
        EXPECT_EQ(Read(QI_MOUSE_MOTION_Y), k.y);
        EXPECT_EQ(Read(QI_MOUSE_WHEEL), k.w);
    }
}

// The click comes 16 ms after the motion latch, so that frame still shows the latched state. At 46
// ms the latch has expired and the click shows, and the frame after clears it.
TEST_F(DevicesTest, MouseButtonWhileStillShowsWithin40ms)
{
    plInputInjectMouseMotion(5, 0);
    Frame(16);
    plInputInjectMouseButton(1, true);
    plInputInjectMouseButton(1, false); // a click between frames
    Frame(16);
    EXPECT_EQ(Read(QI_MOUSE_RIGHT), 0) << "latched state still from before";
    Frame(30);
    EXPECT_EQ(Read(QI_MOUSE_RIGHT), QI_FULL_SCALE);
    Frame(50);
    EXPECT_EQ(Read(QI_MOUSE_RIGHT), 0);
}

// With a 640 by 480 client area, negative positions clamp to 0, and positions past the edge clamp
// to 639 and 479, one less than the size.
TEST_F(DevicesTest, CursorClampedToDisplay)
{
    plInputInjectClientSize(640, 480);
    struct Case
    {
        int32_t x, y, rx, ry;
    } cases[] = {
        {10, 20, 10, 20},
        {-5, -7, 0, 0},
        {700, 480, 639, 479},
        {639, 479, 639, 479},
    };
    for (const Case& k : cases)
    {
        plInputInjectCursor(k.x, k.y);
        EXPECT_EQ(Read(QI_CURSOR_X), k.rx);
        EXPECT_EQ(Read(QI_CURSOR_Y), k.ry);
    }
}

// Pads take slots 0 to 3 in order of attachment, and attach returns -1 once all four are taken.
TEST_F(DevicesTest, PadArrivalRemovalTypesAndFifthPad)
{
    const uint32_t products[] = {0x028E045E, 0x262A05FD, 0x45160738, 0x12345678};
    const int types[] = {18, 26, 6, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(plInputInjectPadAttach(products[i]), i);
    EXPECT_EQ(plInputInjectPadAttach(0x1), -1) << "a fifth pad is ignored";
    Frame();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(qiGetDeviceType(i), types[i]);
    // Four attaches before one frame post a single pad change event, and a frame with no change
    // posts none.
    EXPECT_EQ(std::count(qitest::g_events.begin(), qitest::g_events.end(), "!_PadChange"), 1);
    Frame();
    EXPECT_EQ(std::count(qitest::g_events.begin(), qitest::g_events.end(), "!_PadChange"), 1);

    // Detaching slot 1 clears its type, posts one more event and lets the next attach take slot 1
    // again.
    plInputInjectPadDetach(1);
    Frame();
    EXPECT_EQ(qiGetDeviceType(1), 0);
    EXPECT_EQ(std::count(qitest::g_events.begin(), qitest::g_events.end(), "!_PadChange"), 2);
    EXPECT_EQ(plInputInjectPadAttach(0x028E045E), 1) << "the freed slot is taken again";
}

// The expected readings match scaling the distance past the dead zone over the remaining 21300 to
// 32760. For example, raw 32767 is 32768 from the centre, 21300 past the zone, and reads full
// 32760. Raw 11468 + 10649 is 10650 past the zone and reads half, 16380. Raw -32768 gives
// -32758.46, truncated to -32758.
TEST_F(DevicesTest, PadAxesDeadZoneAndButtons)
{
    ASSERT_EQ(plInputInjectPadAttach(0x12345678), 0);
    Frame();
    // Range -32768..32767: centre -1, half range 32768, dead zone 11468.
    struct Case
    {
        int32_t raw;
        int32_t reading;
    } cases[] = {
        {-1, 0}, {11000, 0}, {-11000, 0}, {32767, 32760}, {-32768, -32758}, {11468 + 10649, 16380},
    };
    for (const Case& k : cases)
    {
        plInputInjectPadAxis(0, PL_PAD_AXIS_RX, k.raw);
        Frame();
        EXPECT_EQ(ReadPad(QI_PAD_AXIS_RX), k.reading) << k.raw;
    }
    // Button 3 on slot 0 reads full scale only on slot 0 and only for button 3.
    plInputInjectPadButton(0, 3, true);
    Frame();
    EXPECT_EQ(ReadPad(QI_PAD_BUTTON_0 + 3), QI_FULL_SCALE);
    EXPECT_EQ(ReadPad(QI_PAD_BUTTON_0 + 3, 1), 0) << "another slot";
    EXPECT_EQ(ReadPad(QI_PAD_BUTTON_0 + 2), 0);
}

// A centred hat reads QI_FULL_SCALE + 1 with no direction set. After that, the hat reading is the
// angle in hundredths of a degree scaled by 32760 / 36000.
TEST_F(DevicesTest, PadHats)
{
    ASSERT_EQ(plInputInjectPadAttach(0x12345678), 0);
    Frame();
    EXPECT_EQ(ReadPad(QI_PAD_HAT_0), QI_FULL_SCALE + 1) << "centred";
    for (uint32_t d = 0; d < 4; ++d)
        EXPECT_EQ(ReadPad(QI_PAD_HAT_UP + d), 0);

    // Diagonals at 4500, 13500, 22500 and 31500 set two directions. 4095 and 8190 set the same
    // directions as 4500 and 9000, while 1000 sets none.
    struct Case
    {
        uint32_t angle;
        bool up, down, left, right;
    } cases[] = {
        {0, true, false, false, false},     {4500, true, false, false, true},
        {9000, false, false, false, true},  {13500, false, true, false, true},
        {18000, false, true, false, false}, {22500, false, true, true, false},
        {27000, false, false, true, false}, {31500, true, false, true, false},
        {4095, true, false, false, true},   {8190, false, false, false, true},
        {1000, false, false, false, false},
    };
    for (const Case& k : cases)
    {
        plInputInjectPadHat(0, 0, k.angle);
        Frame();
        EXPECT_EQ(ReadPad(QI_PAD_HAT_0), int32_t(int64_t(k.angle) * 32760 / 36000));
        EXPECT_EQ(ReadPad(QI_PAD_HAT_UP) != 0, k.up) << k.angle;
        EXPECT_EQ(ReadPad(QI_PAD_HAT_UP + 1) != 0, k.down) << k.angle;
        EXPECT_EQ(ReadPad(QI_PAD_HAT_UP + 2) != 0, k.left) << k.angle;
        EXPECT_EQ(ReadPad(QI_PAD_HAT_UP + 3) != 0, k.right) << k.angle;
    }
}

// With layout 0, most codes map to pad codes. Some, such as 13, 100, 216, 240 and 254, pass
// through unchanged, and 260, 265 and 308 map to 0.
TEST_F(DevicesTest, LayoutTranslations)
{
    struct Case
    {
        uint32_t code;
        uint32_t padCode;
    } cases[] = {
        {196, 28},  {200, 45},  {203, 50},  {205, 13}, {215, 22},            // A
        {218, 45},  {221, 50},  {222, 55},  {225, 58}, {232, 13}, {237, 22}, // B
        {240, 240}, {243, 243}, {244, 45},  {248, 16}, {250, 16}, {254, 254}, {256, 13},
        {259, 23},  {260, 0},   {265, 0},                                               // C
        {288, 45},  {290, 48},  {293, 60},  {295, 70}, {306, 47}, {307, 50},  {308, 0}, // D
        {13, 13},   {100, 100}, {216, 216},
    };
    for (const Case& k : cases)
        EXPECT_EQ(qiTranslateLayoutCode(k.code, 0), k.padCode) << k.code;

    // With the alternate product attached in slot 1, layout 1 translates some codes differently
    // from layout 0.
    ASSERT_EQ(plInputInjectPadAttach(0x12345678), 0);
    ASSERT_EQ(plInputInjectPadAttach(QI_PRODUCT_LAYOUT_B_ALT), 1);
    Frame();
    struct Alt
    {
        uint32_t code;
        uint32_t normal, alt;
    } alts[] = {{220, 47, 48}, {221, 50, 49}, {226, 23, 19}, {237, 22, 24}};
    for (const Alt& a : alts)
    {
        EXPECT_EQ(qiTranslateLayoutCode(a.code, 0), a.normal) << a.code;
        EXPECT_EQ(qiTranslateLayoutCode(a.code, 1), a.alt) << a.code;
    }

    // Reading through a layout: 203 reads Rz, 222 reads hat 0 up, 260 reads nothing.
    plInputInjectPadAxis(0, PL_PAD_AXIS_RZ, 32767);
    plInputInjectPadHat(0, 0, 0);
    Frame();
    EXPECT_EQ(ReadPad(203), 32760);
    EXPECT_EQ(ReadPad(222), QI_FULL_SCALE);
    int handled = -1;
    // Code 260 translates to 0, so reading it through slot 0 is unhandled.
    EXPECT_EQ(Read(qiCodeWord(260, 0), &handled), 0);
    EXPECT_EQ(handled, 0);
}

// The channel is bound to any pad, and the lock decides which pad may drive it; 0x10000 admits
// slot 1 and is what lastDevice reports for it.
TEST_F(DevicesTest, DeviceLockPicksOnePad)
{
    ASSERT_EQ(plInputInjectPadAttach(0x12345678), 0);
    ASSERT_EQ(plInputInjectPadAttach(0x12345678), 1);
    InputMap* map = qiCreateMap(1);
    InputChannel* c = qiCreateChannel(map, "A", QI_CHANNEL_BUTTON, 0, 0, 0, 0, 4);
    ASSERT_EQ(qiBindInput(c, qiCodeWord(QI_PAD_BUTTON_0, QI_DEVICE_ANY_PAD), 0), 1);
    c->deviceLock = 0x10000;
    plInputInjectPadButton(0, 0, true);
    Frame();
    EXPECT_EQ(c->value, 0) << "pad 0 is locked out";
    plInputInjectPadButton(1, 0, true);
    Frame();
    EXPECT_EQ(c->value, QI_FULL_SCALE);
    EXPECT_EQ(c->lastDevice, 0x10000u);
    // With the lock opened to any device, releasing pad 1 leaves the value at full scale, because
    // pad 0's button from earlier is still held; lastDevice then reports slot 0.
    c->deviceLock = QI_DEVICE_LOCK_ANY;
    plInputInjectPadButton(1, 0, false);
    Frame();
    EXPECT_EQ(c->value, QI_FULL_SCALE);
    EXPECT_EQ(c->lastDevice, 0u);
}

// A request is stored only for slots 0 to 3 with a nonzero id, and on slot 0 selectors 0 and 1 are
// refused. Slot 0 holds eight effects, and a ninth is dropped.
TEST_F(DevicesTest, PadEffectTables)
{
    struct Case
    {
        int slot;
        int32_t selector;
        uint32_t id;
        int stored;
    } cases[] = {
        {0, -1, 0, 0},  {0, 0, 5, 0},  {0, 1, 5, 0},  {4, -1, 5, 0},
        {-2, -1, 5, 0}, {0, -1, 5, 1}, {3, -2, 9, 1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(qiAddPadEffectOne(k.slot, k.selector, k.id, 100, 50, 20, 200, 7), k.stored) << k.slot;
    EXPECT_EQ(qiGetPadEffectCount(0), 1);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(qiAddPadEffectOne(0, -1, 10 + i, 0, -1, 0, 0, 0), 1);
    EXPECT_EQ(qiAddPadEffectOne(0, -1, 99, 0, 0, 0, 0, 0), 0) << "a ninth request is dropped";

    qiResetPadState(0);
    EXPECT_EQ(qiGetPadEffectCount(0), 0);
    // Slot -1 reaches all four slots: each gains one effect from the two requests, so slot 3,
    // which kept its earlier effect, counts 2.
    const QiPadEffectRequest requests[2] = {{-1, 1, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0, 0}};
    qiAddPadEffect(-1, 2, requests);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(qiGetPadEffectCount(slot), slot == 3 ? 2 : 1);
    qiResetPadState(-1);
    EXPECT_EQ(qiGetPadEffectCount(3), 0);
    // Holding nests, returning the new depth, and each release returns the depth left.
    EXPECT_EQ(qiHoldPadEffects(), 1);
    EXPECT_EQ(qiHoldPadEffects(), 2);
    EXPECT_EQ(qiReleasePadEffects(), 1);
}
