// The hook table: installed entries are called, unset ones log once and answer nothing.
#include "physics/dynamics/SimWorldOps.h"

#include "physics/dynamics/SimulationBody.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
int gWakes = 0;
void CountWake(SimulationBody*)
{
    ++gWakes;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

TEST(SimWorldOps, UnsetEntriesLogOnceAndDoNothing)
{
    const SimWorldOps saved = SimWorldHooks;
    SimWorldHooks = {};
    // The first call in the process logs (an earlier test may have made it); later calls never do.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qBodyCreate(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(qCollisionNodePairStep(nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr), 0);
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_LE(Count(first, "qBodyCreate is not installed"), 1u) << first;
    EXPECT_GE(qSimWorldOpsMissingCount(), 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qBodyCreate(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(qCollisionNodePairStep(nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr), 0);
    SimulationBody body = {};
    qBodyWake(&body);
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(again, "qBodyCreate"), 0u) << again;
    EXPECT_EQ(Count(again, "qCollisionNodePairStep"), 0u) << again;

    SimWorldHooks.bodyWake = CountWake;
    gWakes = 0;
    qBodyWake(&body);
    qBodyWake(&body);
    EXPECT_EQ(gWakes, 2);
    SimWorldHooks = saved;
}
