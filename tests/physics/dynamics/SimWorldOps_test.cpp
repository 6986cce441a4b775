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
    testing::internal::CaptureStderr();
    EXPECT_EQ(qBodyCreate(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(qBodyCreate(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(qCollisionNodePairStep(nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr), 0);
    SimulationBody body = {};
    qBodyWake(&body);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, "qBodyCreate is not installed"), 1u) << log;
    EXPECT_EQ(Count(log, "qCollisionNodePairStep is not installed"), 1u) << log;

    SimWorldHooks.bodyWake = CountWake;
    qBodyWake(&body);
    qBodyWake(&body);
    EXPECT_EQ(gWakes, 2);
    SimWorldHooks = saved;
}
