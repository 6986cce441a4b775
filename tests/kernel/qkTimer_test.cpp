// Ticks: differences, comparisons and conversions at known frequencies.
#include "kernel/qkTimer.h"

#include <gtest/gtest.h>

namespace
{

// Tests change the global timer source and frequency, so SetUp saves them and TearDown puts them
// back.
class TimerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        savedSource = qkGetTimerSource();
        savedFrequency = qkGetTickFrequency();
    }
    void TearDown() override { qkSetTimerSource(savedSource, savedFrequency); }
    int savedSource = 0;
    uint64_t savedFrequency = 0;
};

TEST_F(TimerTest, DiffAndCompare)
{
    // The difference is b - a modulo 2^64: 3 to 5 is 2, and from ~0 to 0 it wraps to 1.
    EXPECT_EQ(qkTicksDiff(3, 5), 2u);
    EXPECT_EQ(qkTicksDiff(5, 3), ~0ull - 1); // exact modulo 2^64: 2^64 - 2
    EXPECT_EQ(qkTicksDiff(~0ull, 0), 1u);
    struct Case
    {
        uint64_t a, b;
        int expected;
    };
    // The comparison also wraps: 0 counts as one tick after ~0, so (0, ~0) gives 1 and (~0, 0)
    // gives -1.
    const Case cases[] = {{7, 7, 0}, {8, 7, 1}, {7, 8, -1}, {0, ~0ull, 1}, {~0ull, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(qkTicksCompare(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST_F(TimerTest, ConversionsAtOneKilohertz)
{
    qkSetTimerSource(QK_TIMER_TICK_COUNT, 1000);
    EXPECT_EQ(qkTicksToRate(0), 0.0f);
    // Rate is frequency over ticks: 1000 / 16 = 62.5, and 1000 / 3 gives the float nearest to
    // 333.3333.
    EXPECT_EQ(qkTicksToRate(16), 62.5f);
    EXPECT_EQ(qkTicksToRate(3), 333.3333f);
    // 2.9 ms at 1 kHz truncates to 2 ticks, and a negative time gives 0.
    EXPECT_EQ(qkMillisecondsToTicks(2.9f), 2u);
    EXPECT_EQ(qkMillisecondsToTicks(-5.0f), 0u);
    EXPECT_EQ(qkTicksToMilliseconds(1500), 1500.0f);
    EXPECT_EQ(qkTicksToNanoseconds(2), 2e6f);
    // 2^63 ticks at 1 kHz is about 9.22e15 ms; the float result keeps that size.
    float huge = qkTicksToMilliseconds(0x8000000000000000ull);
    EXPECT_GT(huge, 9.2e15f);
}

TEST_F(TimerTest, WholeMillisecondsGiveWholeTicks)
{
    struct Case
    {
        uint64_t frequency;
        float milliseconds;
        uint64_t ticks;
    };
    // Whole-millisecond inputs must map to exact tick counts at 1 kHz, 10 MHz and 1 GHz, including
    // 2^24 ms and 86400000 ms, the count of milliseconds in a day, at 1 GHz.
    const Case cases[] = {
        {1000, 1.0f, 1},
        {1000, 3.0f, 3},
        {1000, 7.0f, 7},
        {1000, 2.9f, 2}, // fractions still truncate
        {1000, 16777216.0f, 16777216},
        {10000000, 1.0f, 10000},
        {10000000, 3.0f, 30000},
        {10000000, 0.5f, 5000},
        {10000000, 123.0f, 1230000},
        {1000000000, 1.0f, 1000000},
        {1000000000, 7.0f, 7000000},
        {1000000000, 33.0f, 33000000},
        {1000000000, 86400000.0f, 86400000000000ull},
    };
    for (const Case& c : cases)
    {
        qkSetTimerSource(QK_TIMER_PERFORMANCE_COUNTER, c.frequency);
        EXPECT_EQ(qkMillisecondsToTicks(c.milliseconds), c.ticks) << c.frequency << " Hz, " << c.milliseconds << " ms";
    }
}

TEST_F(TimerTest, MonotonicSource)
{
    // After measuring, the test requires the performance counter at 1 GHz, the tick rate the
    // conversions below are checked against.
    qkMeasureTimerSources();
    EXPECT_EQ(qkGetTimerSource(), QK_TIMER_PERFORMANCE_COUNTER);
    EXPECT_EQ(qkGetTickFrequency(), 1000000000u);
    uint64_t a = qkGetTicks();
    uint64_t b = qkGetTicks();
    EXPECT_LE(qkTicksCompare(a, b), 0);
    EXPECT_EQ(qkTicksToMilliseconds(2000000), 2.0f);
    // 1.5 ms at 1 GHz is 1500000 ticks, allowed to be off by 1.
    EXPECT_NEAR(double(qkMillisecondsToTicks(1.5f)), 1500000.0, 1.0); // truncated toward zero
}

} // namespace
