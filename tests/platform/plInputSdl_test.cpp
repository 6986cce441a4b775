// SDL events into the input device store: keys by virtual key, mouse, wheel, focus and client size.
#include "platform/input/plInput_local.h"
#include "platform/plMessagePump.h"
#include "platform/plWindow.h"
#include "platform/sdl/plSdlWindow.h"
#include "support/DisplaySkip.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
class InputSdlTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(plInputOpen(PL_INPUT_NULL)); }
    void TearDown() override { plInputClose(); }

    static void Send(const SDL_Event& e) { plInputSdlHandleEvent(&e); }

    static void KeyEvent(SDL_Scancode scancode, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = scancode;
        Send(e);
    }
};
} // namespace

TEST_F(InputSdlTest, ScancodesMapToVirtualKeys)
{
    struct Case
    {
        SDL_Scancode scancode;
        int vk;
    } cases[] = {
        {SDL_SCANCODE_A, 'A'},
        {SDL_SCANCODE_Z, 'Z'},
        {SDL_SCANCODE_1, '1'},
        {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_F1, PL_VK_F1},
        {SDL_SCANCODE_F12, PL_VK_F1 + 11},
        {SDL_SCANCODE_F15, PL_VK_F1 + 14},
        {SDL_SCANCODE_KP_0, PL_VK_NUMPAD0},
        {SDL_SCANCODE_KP_9, PL_VK_NUMPAD0 + 9},
        {SDL_SCANCODE_KP_ENTER, PL_INPUT_VK_NUMPAD_ENTER},
        {SDL_SCANCODE_RETURN, PL_VK_RETURN},
        {SDL_SCANCODE_LSHIFT, PL_INPUT_VK_LSHIFT},
        {SDL_SCANCODE_RALT, PL_INPUT_VK_RMENU},
        {SDL_SCANCODE_RCTRL, PL_INPUT_VK_RCONTROL},
        {SDL_SCANCODE_LGUI, PL_INPUT_VK_LWIN},
        {SDL_SCANCODE_GRAVE, PL_VK_OEM_3},
        {SDL_SCANCODE_APOSTROPHE, PL_VK_OEM_7},
        {SDL_SCANCODE_EQUALS, PL_VK_OEM_PLUS},
        {SDL_SCANCODE_PAGEUP, PL_VK_PRIOR},
        {SDL_SCANCODE_ESCAPE, PL_VK_ESCAPE},
        {SDL_SCANCODE_UNKNOWN, 0},
        {SDL_SCANCODE_F24, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(plInputSdlScancodeToVirtualKey(k.scancode), k.vk) << k.scancode;
}

TEST_F(InputSdlTest, KeyEventsReachKeyboardState)
{
    plKeyboardState keys{};
    KeyEvent(SDL_SCANCODE_SPACE, true);
    ASSERT_TRUE(plInputReadKeyboard(&keys));
    EXPECT_EQ(keys.down[PL_VK_SPACE], 0x80);
    EXPECT_EQ(keys.down['A'], 0);
    KeyEvent(SDL_SCANCODE_SPACE, false);
    plInputReadKeyboard(&keys);
    EXPECT_EQ(keys.down[PL_VK_SPACE], 0);

    // A tap between two reads shows once.
    KeyEvent(SDL_SCANCODE_Q, true);
    KeyEvent(SDL_SCANCODE_Q, false);
    plInputReadKeyboard(&keys);
    EXPECT_EQ(keys.down['Q'], 0x80);
    plInputReadKeyboard(&keys);
    EXPECT_EQ(keys.down['Q'], 0);
}

TEST_F(InputSdlTest, MouseMotionButtonsAndWheel)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 120;
    e.motion.y = 40;
    e.motion.xrel = 3;
    e.motion.yrel = -2;
    Send(e);
    Send(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    Send(e);
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    e.wheel.y = 3;
    Send(e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 121;
    e.button.y = 41;
    Send(e);

    plMouseState m{};
    ASSERT_TRUE(plInputReadMouse(&m));
    EXPECT_EQ(m.dx, 6);
    EXPECT_EQ(m.dy, -4);
    EXPECT_EQ(m.wheel, 120 - 360);
    EXPECT_EQ(m.buttons[0], 0);
    EXPECT_EQ(m.buttons[1], 0x80);
    int32_t x = 0, y = 0;
    plInputGetCursor(&x, &y);
    EXPECT_EQ(x, 121);
    EXPECT_EQ(y, 41);

    plInputReadMouse(&m);
    EXPECT_EQ(m.dx, 0) << "deltas are taken by a read";
    EXPECT_EQ(m.buttons[1], 0x80) << "still held";
}

TEST_F(InputSdlTest, FocusAndClientSize)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Send(e);
    EXPECT_FALSE(plInputHasFocus());
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    Send(e);
    EXPECT_TRUE(plInputHasFocus());
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 800;
    e.window.data2 = 600;
    Send(e);
    int32_t w = 0, h = 0;
    plInputGetClientSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST_F(InputSdlTest, SdlBackendOpensWithoutPads)
{
    plInputClose();
    if (!plInputOpen(PL_INPUT_SDL))
        SKIP_WITHOUT_DISPLAY("no game-controller subsystem here");
    plInputPoll();
    plPadInfo info{};
    for (int slot = 0; slot < PL_INPUT_MAX_PADS; ++slot)
    {
        if (plInputGetPadInfo(slot, &info))
        {
            EXPECT_NE(info.buttons, 0); // a real pad on this machine; nothing else to assert
        }
    }
    plInputClose();
    EXPECT_FALSE(plInputIsOpen());
}

TEST_F(InputSdlTest, InjectedPadsFillSlotsInOrder)
{
    EXPECT_EQ(plInputInjectPadAttach(0x11), 0);
    EXPECT_EQ(plInputInjectPadAttach(0x22), 1);
    plInputInjectPadDetach(0);
    EXPECT_EQ(plInputInjectPadAttach(0x33), 0);
    EXPECT_EQ(plInputPadChangeCount(), 4u);
    plPadInfo info{};
    ASSERT_TRUE(plInputGetPadInfo(0, &info));
    EXPECT_EQ(info.product, 0x33u);
    plPadState state{};
    ASSERT_TRUE(plInputReadPad(1, &state));
    EXPECT_EQ(state.axis[PL_PAD_AXIS_X], -1) << "centred";
    EXPECT_EQ(state.hat[0], PL_PAD_HAT_CENTRED);
    EXPECT_FALSE(plInputReadPad(2, &state));
    plInputInjectPadAxis(1, 99, 5); // out of range: ignored
    plInputInjectPadButton(7, 0, true);
}

TEST(InputSdlPump, EventsThroughTheMessagePumpReachTheStore)
{
    plClearMessageQueue();
    if (!plWindowSystemInit())
        SKIP_WITHOUT_DISPLAY("no video driver");
    plWindowDesc desc;
    desc.title = "input test";
    const plWindowHandle window = plWindowCreate(desc);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(plInputOpen(PL_INPUT_SDL));

    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = SDL_GetWindowID(plSdlGetWindow());
    event.key.keysym.scancode = SDL_SCANCODE_K;
    SDL_PushEvent(&event);
    event = SDL_Event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetWindowID(plSdlGetWindow());
    event.motion.x = 12;
    event.motion.y = 34;
    event.motion.xrel = 2;
    SDL_PushEvent(&event);
    plMessage message;
    while (plPeekMessage(&message))
    {
    }

    plKeyboardState keys{};
    ASSERT_TRUE(plInputReadKeyboard(&keys));
    EXPECT_EQ(keys.down['K'], 0x80);
    plMouseState mouse{};
    ASSERT_TRUE(plInputReadMouse(&mouse));
    EXPECT_EQ(mouse.dx, 2);
    int32_t x = 0, y = 0;
    plInputGetCursor(&x, &y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);

    plInputClose();
    event = SDL_Event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_J;
    SDL_PushEvent(&event);
    while (plPeekMessage(&message))
    {
    }
    EXPECT_FALSE(plInputReadKeyboard(&keys)) << "closed: the hook is gone";
    plWindowSystemShutdown();
    plClearMessageQueue();
}

// Typed text queues only while text entry is on, in order with the editing keys; bad UTF-8 is skipped.
TEST_F(InputSdlTest, TypedTextQueuesWithTheEditingKeysOnlyWhileEntryIsOn)
{
    auto typed = [](const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        plInputSdlHandleEvent(&e);
    };
    char16_t out[PL_INPUT_TEXT_QUEUE + 8];
    typed("ignored");
    KeyEvent(SDL_SCANCODE_BACKSPACE, true);
    EXPECT_EQ(plInputTakeText(out, 16), 0) << "entry is off";

    plInputTextBegin();
    EXPECT_TRUE(plInputTextActive());
    typed("Zo\xC3\xAB");            // Zoë
    KeyEvent(SDL_SCANCODE_BACKSPACE, true);
    KeyEvent(SDL_SCANCODE_BACKSPACE, false);
    typed("\xFF" "a\xE2\x82");      // a stray byte, then a cut sequence: only the a
    typed("\xF0\x9F\x98\x80");      // beyond 16 bits: a surrogate pair
    KeyEvent(SDL_SCANCODE_RETURN, true);
    KeyEvent(SDL_SCANCODE_ESCAPE, true);
    const std::u16string want = u"Zo\u00EB\ba\U0001F600\r\x1B";
    ASSERT_EQ(plInputTakeText(out, 3), 3) << "a short room takes what fits";
    const int rest = plInputTakeText(out + 3, 16);
    EXPECT_EQ(std::u16string(out, size_t(3 + rest)), want);
    EXPECT_EQ(plInputTakeText(out, 16), 0);

    // A flood is cut at the queue's size; ending the entry drops what is left.
    for (int i = 0; i < PL_INPUT_TEXT_QUEUE + 5; ++i)
        typed("x");
    EXPECT_EQ(plInputTakeText(out, PL_INPUT_TEXT_QUEUE + 8), PL_INPUT_TEXT_QUEUE);
    typed("y");
    plInputTextEnd();
    EXPECT_FALSE(plInputTextActive());
    EXPECT_EQ(plInputTakeText(out, 16), 0);
}
