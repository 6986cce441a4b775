// The game's system-event hooks: the eight events in order, made and removed with the game, and the
// memory-card change asking the users to sign in again.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/menu/MenuEvents.h"
#include "framework/utils/NamedEventHook.h"
#include "game/app/SystemEventHooks.h"

namespace
{
// Counts the SignInPromptEvents that reach the fixture's listener; SetUp sets it to zero for each
// test.
int g_hookSignInPrompts = 0;
void CountHookSignInPrompt(const FrameworkEvent*, void*)
{
    ++g_hookSignInPrompts;
}

// SetUp starts the event system and the framework channels, then subscribes a listener to
// SignInChannel. TearDown undoes this in the reverse order: hooks, listener, channels, events.
class SystemEventHooks : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qkInitEvents(), 1);
        CreateFrameworkEventChannels();
        g_hookSignInPrompts = 0;
        listener = CreateEventListener(0, 4);
        ASSERT_NE(listener, nullptr);
        listener->Subscribe<SignInPromptEvent>(CountHookSignInPrompt, nullptr);
        SignInChannel->AddListener(listener, 0);
    }
    void TearDown() override
    {
        // The hooks go first, while the event system that holds their events is still up.
        DestroySystemEventHooks();
        EventChannel** const channels[] = {&SignInChannel};
        WithdrawEventListener(listener, channels, 1);
        DestroyFrameworkEventChannels();
        qkShutdownEvents();
    }
    EventListener* listener = nullptr;
};
} // namespace

TEST_F(SystemEventHooks, EightHooksInOrderMadeAndRemoved)
{
    // The table's order is the index order of GetSystemEventHook, 0 to 7.
    const struct
    {
        const char* name;
        bool active;
    } expected[kSystemEventHookCount] = {
        {"_PadChange", false},    {"_MemCardChange", false}, {"_Resume", true}, {"_Power", false},
        {"_NetworkError", false}, {"_MotionControl", false}, {"_Reset", false}, {"_DiskError", true}};
    CreateSystemEventHooks();
    for (int32_t i = 0; i < kSystemEventHookCount; ++i)
    {
        NamedEventHook* hook = GetSystemEventHook(i);
        ASSERT_NE(hook, nullptr) << i;
        EXPECT_STREQ(hook->name, expected[i].name);
        ASSERT_NE(hook->client, nullptr) << expected[i].name;
        // Creating a hook also registers an event of the same name, so qkEventExists finds each of
        // the eight.
        EXPECT_EQ(qkEventExists(expected[i].name), 1);
    }
    // Made again, each hook is replaced, not doubled.
    CreateSystemEventHooks();
    // After the destroy, every slot reads null and none of the eight events exists. This also
    // shows that the second create left no stray hook behind.
    DestroySystemEventHooks();
    for (int32_t i = 0; i < kSystemEventHookCount; ++i)
    {
        EXPECT_EQ(GetSystemEventHook(i), nullptr);
        EXPECT_EQ(qkEventExists(expected[i].name), 0) << expected[i].name;
    }
}

// Fires every other event, including three kinds of disk error, and checks that none of them
// prompts a sign-in, while one memory-card change prompts exactly one.
TEST_F(SystemEventHooks, OnlyTheMemoryCardChangePromptsTheSignIn)
{
    CreateSystemEventHooks();
    // The change is heard once its client is switched on.
    qkSetEventClientActive(GetSystemEventHook(1)->client, 1);
    // Each kind is written into the first four bytes of the event block that _DiskError receives.
    int32_t kinds[] = {0, 5, 7};
    // The six remaining events are sent with no block at all.
    for (const char* name : {"_PadChange", "_Resume", "_Power", "_NetworkError", "_MotionControl", "_Reset"})
        qkGenerateEvent(name, "", nullptr, 1);
    for (int32_t& kind : kinds)
    {
        uint8_t block[QK_EVENT_BLOCK_SIZE] = {};
        std::memcpy(block, &kind, sizeof kind);
        // A return of 1 shows that each disk error was delivered, even though none of them
        // prompts.
        EXPECT_EQ(qkGenerateEvent("_DiskError", "", block, 1), 1);
    }
    EXPECT_EQ(g_hookSignInPrompts, 0);
    EXPECT_EQ(qkGenerateEvent("_MemCardChange", "", nullptr, 1), 1);
    EXPECT_EQ(g_hookSignInPrompts, 1);
}
