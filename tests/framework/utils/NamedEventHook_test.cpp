// Named event hooks: delivery while the hook lives, inactive hooks, empty names, and the event's
// registration given back when the hook goes.
#include <gtest/gtest.h>

#include "framework/utils/NamedEventHook.h"

namespace
{
int g_hookCalls = 0;
void CountHook(const char*, const char*, const void*, void* user)
{
    ++*static_cast<int*>(user);
}

class NamedEventHooks : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qkInitEvents(), 1);
        g_hookCalls = 0;
    }
    void TearDown() override { qkShutdownEvents(); }
};
} // namespace

TEST_F(NamedEventHooks, DeliveryActivityAndRelease)
{
    {
        NamedEventHook hook("_Resume", CountHook, &g_hookCalls, true);
        ASSERT_NE(hook.client, nullptr);
        EXPECT_EQ(qkGenerateEvent("_Resume", "", nullptr, 1), 1);
        EXPECT_EQ(g_hookCalls, 1);
        NamedEventHook quiet("_Resume", CountHook, &g_hookCalls, false);
        qkGenerateEvent("_Resume", "", nullptr, 1);
        EXPECT_EQ(g_hookCalls, 2); // the inactive one hears nothing
    }
    EXPECT_EQ(qkEventExists("_Resume"), 0);
    NamedEventHook empty("", CountHook, &g_hookCalls, true);
    EXPECT_EQ(empty.client, nullptr);
    // A name longer than the hook holds is cut, not overrun.
    const std::string longName(100, 'x');
    NamedEventHook cut(longName.c_str(), CountHook, &g_hookCalls, true);
    EXPECT_EQ(std::string(cut.name), std::string(63, 'x'));
}
