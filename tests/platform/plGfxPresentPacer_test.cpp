// The present pacer: waits up to each deadline, lets late presents go, restarts after a stall.
#include "platform/gfx/plGfxPresentPacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr uint64_t kMs = 1000000;
}

TEST(GfxPresentPacer, WaitsFollowTheSchedule)
{
    struct Step
    {
        uint64_t now;  // when the present comes
        uint64_t wait; // what the pacer answers
    };
    struct Case
    {
        const char* name;
        uint32_t hz;
        std::vector<Step> steps;
    };
    // 50 Hz: a 20 ms period.
    const Case cases[] = {
        {"off never waits", 0, {{0, 0}, {1 * kMs, 0}, {2 * kMs, 0}}},
        {"back-to-back presents are held to the period",
         50,
         {{100 * kMs, 0}, {100 * kMs, 20 * kMs}, {120 * kMs, 20 * kMs}, {140 * kMs, 20 * kMs}}},
        {"a present part-way through waits for the rest", 50, {{0, 0}, {5 * kMs, 15 * kMs}}},
        {"a late present goes at once and keeps the beat",
         50,
         {{0, 0}, {25 * kMs, 0}, {45 * kMs, 0}, {50 * kMs, 10 * kMs}}},
        {"a stall starts a new schedule", 50, {{0, 0}, {200 * kMs, 0}, {200 * kMs, 20 * kMs}}},
    };
    for (const Case& c : cases)
    {
        plGfxPresentPacer pacer;
        pacer.SetRate(c.hz);
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(pacer.WaitBefore(c.steps[i].now), c.steps[i].wait) << c.name << ", present " << i;
    }
}

TEST(GfxPresentPacer, NewRateRestartsTheSchedule)
{
    plGfxPresentPacer pacer;
    pacer.SetRate(50);
    EXPECT_EQ(pacer.WaitBefore(0), 0u);
    pacer.SetRate(100);
    EXPECT_EQ(pacer.Rate(), 100u);
    EXPECT_EQ(pacer.WaitBefore(1 * kMs), 0u);
    EXPECT_EQ(pacer.WaitBefore(1 * kMs), 10 * kMs);
}

TEST(GfxPresentPacer, RateFallsBackToSixtyWhenUnknown)
{
    const int32_t reported[][2] = {{0, 60},  {-1, 60},   {1, 60},    {23, 60}, {24, 24},
                                   {75, 75}, {144, 144}, {500, 500}, {501, 60}};
    for (const auto& r : reported)
        EXPECT_EQ(plGfxPacingRate(r[0]), static_cast<uint32_t>(r[1])) << r[0];
}

// A present with nothing drawn since the last is left out, except when the window changed size or the
// window has gone a while without a refresh.
TEST(GfxPresentGate, PresentsOnlyWhatChangedAndRefreshesNowAndThen)
{
    struct Step
    {
        bool drawn;    // something drawn before this present
        int32_t width; // the window's drawable width (height 10)
        bool needed;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the first present is made", {{false, 20, true}}},
        {"a present with nothing drawn is left out", {{true, 20, true}, {false, 20, false}, {false, 20, false}}},
        {"a drawn frame after held ones is presented",
         {{true, 20, true}, {false, 20, false}, {true, 20, true}, {false, 20, false}}},
        {"a resized window is presented", {{true, 20, true}, {false, 20, false}, {false, 30, true}}},
    };
    for (const Case& c : cases)
    {
        plGfxPresentGate gate;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            if (c.steps[i].drawn)
                gate.Drawn();
            EXPECT_EQ(gate.Needed(c.steps[i].width, 10), c.steps[i].needed) << c.name << ", present " << i;
        }
    }

    // Held for long: one present in kRefreshEvery is made anyway, and the count starts again after it.
    plGfxPresentGate gate;
    ASSERT_TRUE(gate.Needed(20, 10));
    std::vector<int> made;
    for (int i = 1; i <= 3 * int(plGfxPresentGate::kRefreshEvery); ++i)
        if (gate.Needed(20, 10))
            made.push_back(i);
    const int every = int(plGfxPresentGate::kRefreshEvery);
    EXPECT_EQ(made, (std::vector<int>{every, 2 * every, 3 * every}));
}
