// A test that leaves the transport started makes the next one, in a shuffled run, meet a network it did
// not start: every test here must end with the transport stopped. The guard notes each test that does not
// (and stops the transport, so that one leak is not blamed on the tests after it) and fails the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/qNetSession.h"

namespace
{
std::vector<std::string>& NlgLeaks()
{
    static std::vector<std::string> leaks;
    return leaks;
}

class NlgListener : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo& info) override
    {
        // The two-process test's driver runs alone in a child process, which ends with the run.
        if (!qNetIsStarted() || std::string(info.test_suite_name()) == "OnlineDriver")
            return;
        NlgLeaks().push_back(std::string(info.test_suite_name()) + "." + info.name());
        for (int guard = 0; qNetIsStarted() && guard < 64; ++guard)
            qNetStop();
    }
};

class NlgEnvironment : public testing::Environment
{
    void TearDown() override
    {
        for (const std::string& name : NlgLeaks())
            ADD_FAILURE() << name << " left the transport started";
    }
};

// Installed before main runs the tests; gtest owns both objects from here on.
[[maybe_unused]] const bool g_nlgInstalled = []
{
    testing::UnitTest::GetInstance()->listeners().Append(new NlgListener);
    testing::AddGlobalTestEnvironment(new NlgEnvironment);
    return true;
}();
} // namespace

TEST(NetLeakGuard, ATestStartsWithTheTransportStopped)
{
    EXPECT_FALSE(qNetIsStarted());
}
