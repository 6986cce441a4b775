// The frame limiter's rate table, target choice and wait, on a fake clock.
#include "app/FrameLimiter.h"

#include <cmath>

TEST(FrameRateTable, BuiltFromFps)
{
    struct Case
    {
        float fps;
        float rates[FRAME_RATE_TABLE_SIZE];
    };
    // Each rate is 60 divided by a whole number. 60 fps starts at 60/1, 30 fps at 60/2, each
    // running on for the table size. Zero or negative fps falls back to 60.
    const Case cases[] = {
        {60.0f, {60.0f, 30.0f, 20.0f, 15.0f, 12.0f, 10.0f, 60.0f / 7.0f, 7.5f}},
        {30.0f, {30.0f, 20.0f, 15.0f, 12.0f, 10.0f, 60.0f / 7.0f, 7.5f, 60.0f / 9.0f}},
        {0.0f, {60.0f, 30.0f, 20.0f, 15.0f, 12.0f, 10.0f, 60.0f / 7.0f, 7.5f}},
        {-5.0f, {60.0f, 30.0f, 20.0f, 15.0f, 12.0f, 10.0f, 60.0f / 7.0f, 7.5f}},
    };
    for (const Case& c : cases)
    {
        FrameRateTable table;
        BuildFrameRateTable(c.fps, &table);
        ASSERT_EQ(table.count, FRAME_RATE_TABLE_SIZE);
        for (int i = 0; i < FRAME_RATE_TABLE_SIZE; ++i)
            EXPECT_FLOAT_EQ(table.rates[i], c.rates[i]) << c.fps << " entry " << i;
    }
}

TEST(FrameRateTarget, ChoiceFromTheTable)
{
    FrameRateTable table;
    BuildFrameRateTable(60.0f, &table);
    struct Case
    {
        float measured;
        float target;
    };
    const Case cases[] = {
        {120.0f, 60.0f}, {60.0f, 60.0f}, {59.0f, 30.0f}, {30.0f, 30.0f},
        {25.0f, 20.0f},  {11.0f, 10.0f}, {7.5f, 7.5f},   {3.0f, 7.5f}, // below every rate: the last
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ChooseFrameRateTarget(table, c.measured), c.target) << c.measured;

    // With bypass set, the measured rate comes back as is. A default-constructed table gives 0.
    table.bypass = true;
    EXPECT_FLOAT_EQ(ChooseFrameRateTarget(table, 42.0f), 42.0f);
    FrameRateTable empty;
    EXPECT_FLOAT_EQ(ChooseFrameRateTarget(empty, 42.0f), 0.0f);
}

TEST(FrameRateWait, SixtyAndAboveAreNotLimited)
{
    // At 59.5 and above, the wait is negative, meaning no limit. Below that, it is the period in
    // ms minus the elapsed ms, never below 0. At 0 fps the wait is 0.
    EXPECT_LT(FrameRateWaitMs(60.0f, 0.0), 0.0);
    EXPECT_LT(FrameRateWaitMs(59.5f, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(FrameRateWaitMs(59.0f, 0.0), 1000.0 / 59.0);
    EXPECT_DOUBLE_EQ(FrameRateWaitMs(30.0f, 3.0), 1000.0 / 30.0 - 3.0);
    EXPECT_DOUBLE_EQ(FrameRateWaitMs(30.0f, 50.0), 0.0);
    EXPECT_DOUBLE_EQ(FrameRateWaitMs(0.0f, 0.0), 0.0);
}

namespace
{
// A clock that moves only when the limiter sleeps or looks at it.
uint64_t g_now = 0;
std::vector<uint32_t> g_sleeps;

// Adds 100 ticks per read, and FakeToMs counts 1000 ticks per ms, so each read is 0.1 ms.
uint64_t FakeTicks()
{
    g_now += 100; // 0.1 ms per look
    return g_now;
}
double FakeToMs(uint64_t ticks)
{
    return (double)ticks / 1000.0;
}
void FakeSleep(uint32_t ms)
{
    g_sleeps.push_back(ms);
    // A 0 ms sleep, a yield, moves the clock 0.2 ms; other sleeps move exactly their ms.
    g_now += ms == 0 ? 200 : ms * 1000;
}
} // namespace

TEST(LimitFrameRate, SleepsThenYieldsThenSpinsUntilThePeriodEnds)
{
    FrameRateTable table;
    BuildFrameRateTable(60.0f, &table);
    const FrameClock clock = {FakeTicks, FakeToMs, FakeSleep};

    // 40 Hz measured: held to 30 Hz, 33.33 ms after the last present (which took 0 ms).
    g_now = 25000;
    // 25000 ticks is 25 ms, so the frame measures 40 Hz and is held to 30 Hz. The first sleep is 1
    // ms and the last a 0 ms yield, and the limiter finishes within 1.5 ms past 33.33 ms.
    g_sleeps.clear();
    LimitFrameRate(25000, 0, 0.0, table, clock);
    EXPECT_GE(FakeToMs(g_now), 1000.0 / 30.0);
    EXPECT_LT(FakeToMs(g_now), 1000.0 / 30.0 + 1.5);
    ASSERT_FALSE(g_sleeps.empty());
    EXPECT_EQ(g_sleeps.front(), 1u);
    EXPECT_EQ(g_sleeps.back(), 0u);

    // 100 Hz measured: not limited at all.
    g_now = 10000;
    // 10000 ticks is 10 ms, or 100 Hz, above 60. So there is no sleep, and the clock is never
    // read, leaving g_now unchanged.
    g_sleeps.clear();
    LimitFrameRate(10000, 0, 0.0, table, clock);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(g_now, 10000u);
}
