// The SDL message pump: hooks first, then translation into message records.
#include "platform/plMessagePump.h"
#include "platform/plVirtualKey.h"
#include "platform/plWindow.h"
#include "platform/sdl/plSdlEvents.h"
#include "platform/sdl/plSdlWindow.h"
#include "support/DisplaySkip.h"

#include <SDL.h>
#include <csignal>

namespace
{
std::vector<plMessage> g_procSeen;

intptr_t RecordingProc(const plMessage& message)
{
    g_procSeen.push_back(message);
    return plDefWindowProc(message);
}

void CountHook(const SDL_Event* event, void* user)
{
    ++*static_cast<int*>(user);
}

class SdlPumpTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        plClearMessageQueue();
        g_procSeen.clear();
        if (!plWindowSystemInit())
            SKIP_WITHOUT_DISPLAY("no video driver: " << plGetLastErrorText());
        plWindowDesc desc;
        desc.title = "pump test";
        desc.proc = RecordingProc;
        window = plWindowCreate(desc);
        ASSERT_NE(window, 0u) << plGetLastErrorText();
        Drain();
    }
    void TearDown() override
    {
        plWindowSystemShutdown();
        plClearMessageQueue();
    }
    std::vector<plMessage> Drain()
    {
        std::vector<plMessage> out;
        plMessage message;
        while (plPeekMessage(&message))
            out.push_back(message);
        return out;
    }
    void PushKey(Uint32 type, SDL_Keycode key, Uint16 mod)
    {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = SDL_GetWindowID(plSdlGetWindow());
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
    plWindowHandle window = 0;
};
} // namespace

TEST_F(SdlPumpTest, WindowIsTheGlWindow)
{
    SDL_Window* sdl = plSdlGetWindow();
    ASSERT_NE(sdl, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL, 0u);
    plRect client;
    ASSERT_TRUE(plWindowGetClientRect(window, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

TEST_F(SdlPumpTest, HooksSeeEveryRawEventOnceEvenIfAddedTwice)
{
    int count = 0;
    plSdlAddEventHook(CountHook, &count);
    plSdlAddEventHook(CountHook, &count);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    SDL_PushEvent(&user);
    PushKey(SDL_KEYDOWN, SDLK_a, 0);
    Drain();
    plSdlRemoveEventHook(CountHook, &count);
    EXPECT_EQ(count, 2);
    SDL_PushEvent(&user);
    Drain();
    EXPECT_EQ(count, 2);
}

TEST_F(SdlPumpTest, KeysBecomeVirtualKeyMessages)
{
    struct Case
    {
        Uint32 type;
        SDL_Keycode key;
        Uint16 mod;
        uint32_t id;
        uint32_t vk;
    };
    const Case cases[] = {
        {SDL_KEYDOWN, SDLK_a, 0, PL_MSG_KEYDOWN, 'A'},
        {SDL_KEYUP, SDLK_z, 0, PL_MSG_KEYUP, 'Z'},
        {SDL_KEYDOWN, SDLK_7, 0, PL_MSG_KEYDOWN, '7'},
        {SDL_KEYDOWN, SDLK_F11, 0, PL_MSG_KEYDOWN, 0x7A},
        {SDL_KEYDOWN, SDLK_F10, 0, PL_MSG_SYSKEYDOWN, PL_VK_F10},
        {SDL_KEYDOWN, SDLK_x, KMOD_LALT, PL_MSG_SYSKEYDOWN, 'X'},
        {SDL_KEYUP, SDLK_ESCAPE, 0, PL_MSG_KEYUP, PL_VK_ESCAPE},
        {SDL_KEYDOWN, SDLK_RSHIFT, 0, PL_MSG_KEYDOWN, PL_VK_SHIFT},
    };
    for (const Case& c : cases)
    {
        PushKey(c.type, c.key, c.mod);
        std::vector<plMessage> got = Drain();
        ASSERT_EQ(got.size(), 1u) << c.key;
        EXPECT_EQ(got[0].id, c.id) << c.key;
        EXPECT_EQ(got[0].param, c.vk) << c.key;
        EXPECT_EQ(got[0].window, window);
    }
}

TEST_F(SdlPumpTest, CloseIsDispatchedAndDefaultDestroysTheWindow)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(plSdlGetWindow());
    SDL_PushEvent(&event);
    std::vector<plMessage> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, PL_MSG_CLOSE);
    plDispatchMessage(got[0]);
    ASSERT_EQ(g_procSeen.size(), 2u);
    EXPECT_EQ(g_procSeen[0].id, PL_MSG_CLOSE);
    EXPECT_EQ(g_procSeen[1].id, PL_MSG_DESTROY);
    EXPECT_FALSE(plWindowExists(window));
    EXPECT_EQ(plSdlGetWindow(), nullptr);
}

TEST_F(SdlPumpTest, SignalsPostTheRegisteredMessageOncePerSignal)
{
    uint32_t id = plRegisterWindowMessage("quilmautoquitmsg");
    ASSERT_GE(id, (uint32_t)PL_MSG_REGISTERED_FIRST);
    EXPECT_EQ(plRegisterWindowMessage("quilmautoquitmsg"), id);
    EXPECT_EQ(plRegisterWindowMessage(""), 0u);
    plInstallQuitSignals(id, window);
    EXPECT_FALSE(plQuitSignalPending());
    raise(SIGTERM);
    EXPECT_TRUE(plQuitSignalPending()); // long work between pumps sees it before the pump does
    std::vector<plMessage> got = Drain();
    EXPECT_FALSE(plQuitSignalPending());
    plRemoveQuitSignals();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, id);
    EXPECT_EQ(got[0].window, window);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(SdlPumpTest, PostedMessagesKeepTheirOrderAndTimersRestart)
{
    plPostMessage(plMessage{window, PL_MSG_APP, 7});
    plPostQuitMessage();
    std::vector<plMessage> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, (uint32_t)PL_MSG_APP);
    EXPECT_EQ(got[0].param, 7u);
    EXPECT_EQ(got[1].id, (uint32_t)PL_MSG_QUIT);

    // A zero period is due at every empty poll.
    EXPECT_EQ(plSetTimer(window, 5000, 0), 5000u);
    plMessage message;
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(plPeekMessage(&message));
        EXPECT_EQ(message.id, (uint32_t)PL_MSG_TIMER);
        EXPECT_EQ(message.param, 5000u);
    }
    EXPECT_TRUE(plKillTimer(window, 5000));
    EXPECT_FALSE(plKillTimer(window, 5000));
    EXPECT_TRUE(Drain().empty());
}
