// Countdowns, the reveal timer with its pause, and the countdown step.
#include <gtest/gtest.h>

#include "game/core/Countdown.h"
#include "game/play/RevealTimer.h"

TEST(RevealTimerCountdown, FiresInTheUpdateThatReachesZeroOnly)
{
    Countdown c;
    c.Set(0.5f);
    // Set to 0.5 and stepped by 0.25, the countdown holds 0.25 after the first update and reaches
    // zero in the second, so only that update fires. The third update finds it already stopped and
    // reports no fire.
    const bool fired[] = {false, true, false};
    for (bool expected : fired)
    {
        c.Update(0.25f);
        EXPECT_EQ(c.HasFired(), expected);
    }
    EXPECT_EQ(c.Remaining(), 0.0f);
    EXPECT_FALSE(c.IsRunning());
}

TEST(RevealTimerCountdown, ThirtyTicksRunHalfASecondAndExpireOnce)
{
    RevealTimer timer;
    timer.Start(30);
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_EQ(timer.GetRemainingTicks(), 30);
    int expiries = 0, expiredAt = 0;
    for (int update = 1; update <= 60; ++update)
    {
        // At 60 updates a second, 30 ticks last half a second, so the countdown expires on update
        // 30 and the remaining 30 updates do not expire it again.
        timer.Update(1.0f / 60.0f);
        if (timer.HasExpired())
        {
            ++expiries;
            expiredAt = update;
        }
    }
    EXPECT_EQ(expiries, 1);
    EXPECT_EQ(expiredAt, 30);
    EXPECT_FALSE(timer.IsRunning());
}

TEST(RevealTimerCountdown, PauseHoldsTheMainCountdown)
{
    RevealTimer timer;
    timer.Start(60);
    timer.Pause(30);
    for (int i = 0; i < 30; ++i)
        timer.Update(1.0f / 60.0f);
    EXPECT_EQ(timer.GetRemainingTicks(), 60) << "held for the pause";
    for (int i = 0; i < 30; ++i)
        timer.Update(1.0f / 60.0f);
    // After the pause, 30 updates running at one tick each leave at most 30 of the 60 ticks.
    EXPECT_LT(timer.GetRemainingTicks(), 31);
    timer.Pause(10);
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    timer.Start(6);
    // At 60 ticks a second, 0.1 s is 6 ticks, which uses up the whole count in one update. It
    // could not expire here if the 10-tick pause from before Stop were still holding it.
    timer.Update(0.1f);
    EXPECT_TRUE(timer.HasExpired()) << "start cleared the old pause";
}

TEST(RevealTimerCountdown, StepMovesTowardsZero)
{
    struct Case
    {
        float time, step, after;
        bool reachedZero;
    } cases[] = {
        {0.0f, 0.1f, 0.0f, false},   {kCountdownUnset, 0.1f, kCountdownUnset, false},
        {-1.0f, 0.1f, -1.0f, false}, {0.5f, 0.25f, 0.25f, false},
        {0.25f, 0.25f, 0.0f, true},  {0.1f, 0.25f, 0.0f, true},
    };
    // A time of zero, the unset marker or a negative value is left as it is and reports false. A
    // positive time drops by the step and clamps at zero: for example 0.1 less 0.25 gives 0, which
    // reports true.
    for (const Case& c : cases)
    {
        float t = c.time;
        EXPECT_EQ(CountdownStep(&t, c.step), c.reachedZero) << c.time;
        EXPECT_EQ(t, c.after) << c.time;
    }
}
