// The plain anim-graph driver: with no graph to run it keeps what graph operations it is handed, in order,
// and ignores events (its graph is never running).
#include <gtest/gtest.h>

#include "actor/qAnimPlayers.h"

TEST(AnimGraphDriverTest, PlainDriverRecordsGraphOperationsInOrder)
{
    AnimGraphDriver driver;
    driver.QueueEvent("Jump");
    driver.AttachGraph(0x11, 0, "upperBody");
    driver.CreateInstance(0x22, "extra");
    driver.DetachGraph(0x11, 0, nullptr);
    driver.DestroyInstance(0x22, "extra");
    const auto& calls = driver.RecordedCalls();
    ASSERT_EQ(calls.size(), 4u);
    using C = AnimGraphDriver::GraphCall;
    const C::Kind kinds[] = {C::ATTACH, C::CREATE, C::DETACH, C::DESTROY};
    const uint32_t graphs[] = {0x11, 0x22, 0x11, 0x22};
    const char* const names[] = {"upperBody", "extra", "", "extra"};
    for (size_t i = 0; i < calls.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].kind, kinds[i]);
        EXPECT_EQ(calls[i].graph, graphs[i]);
        EXPECT_EQ(calls[i].value, 0u);
        EXPECT_EQ(calls[i].name, names[i]);
    }
}
