// Smoothed value: step sequences towards a target, landing, and the restart on reversal.
#include "animgraph/SmoothedValue.h"

#include <gtest/gtest.h>

namespace
{
TEST(SmoothedValue, StepsGrowByTheAccelerationAndLandExactly)
{
    SmoothedValue v;
    EXPECT_EQ(v.value, 0.0f);
    EXPECT_EQ(v.speed, 0.0f);
    EXPECT_EQ(v.direction, 0);
    v.Init(0.0f);
    EXPECT_EQ(v.direction, 2);
    EXPECT_FLOAT_EQ(v.speed, 0.005f);
    const float steps[] = {0.005f, 0.105f, 0.205f, 0.305f};
    float before = v.value;
    for (float step : steps)
    {
        v.Update(1.0f, 1.0f);
        EXPECT_NEAR(v.value - before, step, 1e-6f);
        before = v.value;
    }
    // 0.62 so far; the next step (0.405) would pass 1.0, so the value lands on it.
    v.Update(1.0f, 1.0f);
    EXPECT_EQ(v.value, 1.0f);
    v.Update(1.0f, 1.0f);
    EXPECT_EQ(v.value, 1.0f);
    EXPECT_EQ(v.direction, 0);
}

TEST(SmoothedValue, ReversingRestartsTheSpeed)
{
    struct Case
    {
        float dt;
        float firstBackStep;
    };
    const Case cases[] = {{1.0f, 0.005f}, {0.5f, 0.0025f}, {2.0f, 0.01f}};
    for (const Case& c : cases)
    {
        SmoothedValue v;
        v.Init(0.0f);
        for (int i = 0; i < 3; ++i)
            v.Update(c.dt, 10.0f);
        const float at = v.value;
        v.Update(c.dt, -10.0f);
        EXPECT_NEAR(at - v.value, c.firstBackStep, 1e-6f) << c.dt;
        EXPECT_EQ(v.direction, 1);
        EXPECT_NEAR(v.speed, c.firstBackStep + c.dt * 0.1f, 1e-6f) << c.dt;
    }
}
} // namespace
