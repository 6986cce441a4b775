// Easing curves, the tween pool, the input filters and the fade stepper.
#include "app/support/AlterValue.h"
#include "app/support/Ease.h"
#include "app/support/FadeStep.h"
#include "app/support/ValueFilter.h"

#include <cmath>

TEST(Ease, CurvesAndLimits)
{
    struct Case
    {
        int32_t curve;
        float t;
        float expected;
    };
    // EASE_IN and EASE_OUT are 1 - cos and sin of t × π/2. EASE_NONE, EASE_AT_ONCE and the unknown
    // 9 all give 1 at any t.
    const Case cases[] = {
        {EASE_LINEAR, 0.25f, 0.25f},
        {EASE_IN, 0.5f, 1.0f - std::cos(0.5f * 1.5707964f)},
        {EASE_OUT, 0.5f, std::sin(0.5f * 1.5707964f)},
        {EASE_IN_OUT, 0.5f, 0.5f},
        {EASE_IN_OUT, 0.0f, 0.0f},
        {EASE_NONE, 0.3f, 1.0f},
        {EASE_AT_ONCE, 0.3f, 1.0f},
        {9, 0.3f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Ease(c.curve, c.t), c.expected, 1e-6f) << c.curve << " " << c.t;
    // A t past 1 clamps to 1 for each curve from 0 to 6.
    for (int32_t curve = 0; curve <= 6; ++curve)
        EXPECT_EQ(Ease(curve, 1.5f), 1.0f) << curve;
}

class AlterPoolTest : public ::testing::Test
{
  protected:
    // Eight slots per test; FullPoolChangesNothing fills exactly these.
    void SetUp() override { AlterPoolInit(8); }
    void TearDown() override { AlterPoolShutdown(); }
};

TEST_F(AlterPoolTest, FirstUpdateGivesFromThenRunsToTheEnd)
{
    AlterValue v;
    AlterValueInit(&v, 3.0f, 0);
    AlterValueFromTo(&v, 0.0f, 10.0f, 1.0f, 0.0f, ALTER_CURVE_LINEAR, ALTER_LOOP_ONCE, false);
    uint32_t active = 1;
    // The first update returns the mask bit and gives the from value 0 even though 0.25 s passed.
    // Time counts from the second update, which gives 10 × 0.25 = 2.5.
    EXPECT_EQ(AlterValuesUpdate(&v, 1, 0.25f, &active), 1u);
    EXPECT_EQ(v.value, 0.0f);
    EXPECT_EQ(active, 1u);
    AlterValuesUpdate(&v, 1, 0.25f, &active);
    EXPECT_FLOAT_EQ(v.value, 2.5f);
    // Four more steps reach the end; the finished tween frees its slot and clears its bit in the
    // active mask.
    for (int i = 0; i < 4; ++i)
        AlterValuesUpdate(&v, 1, 0.25f, &active);
    EXPECT_EQ(v.value, 10.0f);
    EXPECT_EQ(v.slot, ALTER_NO_SLOT);
    EXPECT_EQ(active, 0u);
    EXPECT_EQ(AlterPoolUsed(), 0);
}

TEST_F(AlterPoolTest, RelativeTweenAddsTheCurrentTarget)
{
    AlterValue v;
    AlterValueInit(&v, 50.0f, 0);
    // A relative tween adds the current target, 50, to both ends: at 1 s of 2 s the curve gives
    // 50, plus 50 is 100, and the end is 150.
    AlterValueFromTo(&v, 0.0f, 100.0f, 2.0f, 0.0f, ALTER_CURVE_LINEAR, ALTER_LOOP_ONCE, true);
    AlterValuesUpdate(&v, 1, 1.0f, nullptr);
    EXPECT_EQ(v.value, 50.0f);
    AlterValuesUpdate(&v, 1, 1.0f, nullptr);
    EXPECT_EQ(v.value, 100.0f);
    AlterValuesUpdate(&v, 1, 1.0f, nullptr);
    AlterValuesUpdate(&v, 1, 1.0f, nullptr);
    EXPECT_EQ(v.value, 150.0f);
}

TEST_F(AlterPoolTest, PingPongSwapsEverySecondAndRepeatWraps)
{
    AlterValue v[2];
    AlterValuesInit(v, 2);
    AlterValueFromTo(&v[0], 0.0f, 1.0f, 2.0f, 0.0f, ALTER_CURVE_LINEAR, ALTER_LOOP_PING_PONG, false);
    AlterValueFromTo(&v[1], 0.0f, 1.0f, 1.0f, 0.0f, ALTER_CURVE_LINEAR, ALTER_LOOP_REPEAT, false);
    // The 2 s ping-pong rises for one second and falls for the next. The 1 s repeat shows 1 at
    // each cycle end and 0.5 half a second later, and never returns to 0 after the first update.
    const float pingPong[] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f, 1.0f, 0.5f};
    const float repeat[] = {0.0f, 0.5f, 1.0f, 0.5f, 1.0f, 0.5f, 1.0f, 0.5f};
    for (int i = 0; i < 8; ++i)
    {
        AlterValuesUpdate(v, 2, 0.5f, nullptr);
        EXPECT_FLOAT_EQ(v[0].value, pingPong[i]) << i;
        EXPECT_FLOAT_EQ(v[1].value, repeat[i]) << i;
    }
    // A looping tween keeps its slot.
    EXPECT_NE(v[0].slot, ALTER_NO_SLOT);
}

TEST_F(AlterPoolTest, StartersWithoutDuration)
{
    AlterValue v;
    AlterValueInit(&v, 4.0f, 0);
    v.changed = 0;
    // With no duration, From changes nothing and leaves changed at 0, while To sets the value at
    // once, marks it changed and takes no slot.
    AlterValueFrom(&v, 9.0f, 0.0f, ALTER_CURVE_LINEAR, false);
    EXPECT_EQ(v.value, 4.0f);
    EXPECT_EQ(v.changed, 0);
    AlterValueTo(&v, 7.0f, 0.0f, ALTER_CURVE_LINEAR, false);
    EXPECT_EQ(v.value, 7.0f);
    EXPECT_EQ(v.changed, 1);
    EXPECT_EQ(v.slot, ALTER_NO_SLOT);
    // A negative duration with relative set also applies at once: 7 + 1 = 8.
    AlterValueTo(&v, 1.0f, -1.0f, ALTER_CURVE_LINEAR, true);
    EXPECT_EQ(v.value, 8.0f);
}

TEST_F(AlterPoolTest, FullPoolChangesNothing)
{
    AlterValue held[8];
    AlterValuesInit(held, 8);
    for (AlterValue& h : held)
        AlterValueTo(&h, 2.0f, 1.0f, ALTER_CURVE_LINEAR, false);
    EXPECT_EQ(AlterPoolUsed(), 8);
    AlterValue v;
    AlterValueInit(&v, 5.0f, 0);
    v.changed = 0;
    // With all eight slots held, each starter leaves a value without a slot untouched, not even
    // setting changed.
    AlterValueTo(&v, 9.0f, 1.0f, ALTER_CURVE_LINEAR, false);
    AlterValueFrom(&v, 9.0f, 1.0f, ALTER_CURVE_LINEAR, false);
    AlterValueFromTo(&v, 1.0f, 9.0f, 1.0f, 0.0f, ALTER_CURVE_LINEAR, 0, false);
    EXPECT_EQ(v.value, 5.0f);
    EXPECT_EQ(v.slot, ALTER_NO_SLOT);
    EXPECT_EQ(v.changed, 0);
    // A value that owns a slot reuses it even with the pool full.
    AlterValueTo(&held[3], 6.0f, 1.0f, ALTER_CURVE_LINEAR, false);
    EXPECT_EQ(AlterValueTarget(&held[3]), 6.0f);
}

TEST_F(AlterPoolTest, AtOnceCurveKeepsItsSlotLive)
{
    AlterValue a, b;
    AlterValueInit(&a, 0.0f, 0);
    AlterValueInit(&b, 0.0f, 0);
    // With curve 4 and ping-pong, the first update jumps to the end value 3 and the slot's loop
    // mode ends up once. b was given a different slot, so a's was still allocated.
    AlterValueFromTo(&a, 1.0f, 3.0f, 4.0f, 0.0f, 4, ALTER_LOOP_PING_PONG, false);
    uint16_t slot = a.slot;
    ASSERT_NE(slot, ALTER_NO_SLOT);
    EXPECT_EQ(AlterPoolUsed(), 1);
    AlterValueTo(&b, 1.0f, 1.0f, ALTER_CURVE_LINEAR, false);
    EXPECT_NE(b.slot, slot);
    AlterValuesUpdate(&a, 1, 0.1f, nullptr);
    EXPECT_EQ(a.value, 3.0f);
    EXPECT_EQ(GetAlterPool()->slots[slot].loopMode, ALTER_LOOP_ONCE);
}

TEST_F(AlterPoolTest, ActiveMaskAndModifiers)
{
    AlterValue v[3];
    AlterValuesInit(v, 3);
    for (AlterValue& x : v)
        x.changed = 0;
    AlterValueTo(&v[0], 2.0f, 1.0f, ALTER_CURVE_LINEAR, false);
    AlterValueTo(&v[2], 2.0f, 1.0f, ALTER_CURVE_LINEAR, false);
    // Only bit 0 is set, so v[2] is skipped and its bit stays clear in the returned mask, though
    // it has a running tween.
    uint32_t mask = 0x1; // only the first value is looked at
    EXPECT_EQ(AlterValuesUpdate(v, 3, 0.5f, &mask), 0x1u);
    EXPECT_EQ(mask, 0x1u);
    // changed was set by AlterValueTo itself, not by the update.
    EXPECT_EQ(v[2].changed, 1);
    AlterValuesStop(v, 3);
    EXPECT_EQ(AlterPoolUsed(), 0);

    AlterValue m;
    AlterValueInit(&m, 2.0f, ALTER_MODIFIES_BASE);
    // ALTER_MODIFIES_BASE scales the base (5 × 2). Adding ALTER_ADDITIVE adds instead (5 + 2).
    // ALTER_ADDITIVE alone returns the value 2 and ignores the base.
    EXPECT_EQ(AlterValueGet(&m, 5.0f), 10.0f);
    AlterValueInit(&m, 2.0f, ALTER_MODIFIES_BASE | ALTER_ADDITIVE);
    EXPECT_EQ(AlterValueGet(&m, 5.0f), 7.0f);
    AlterValueInit(&m, 2.0f, ALTER_ADDITIVE);
    EXPECT_EQ(AlterValueGet(&m, 5.0f), 2.0f);
}

TEST(ValueFilters, AlphaBetaFollowsAStep)
{
    AlphaBetaFilter f;
    f.SetParameters(0.5f, 0, 0, 0, 0);
    // The first sample passes straight through.
    EXPECT_EQ(f.Filter(2.0f, true), 2.0f);
    // predicted 2, a 0.5, diff 2 -> 3; trend 2 * 0.25 / 1.5
    EXPECT_FLOAT_EQ(f.Filter(4.0f, true), 3.0f);
    EXPECT_FLOAT_EQ(f.trend, 1.0f / 3.0f);
    // false returns a prediction without storing it: value stays 3, and the positive trend puts
    // the preview above it.
    float preview = f.Filter(4.0f, false);
    EXPECT_FLOAT_EQ(f.value, 3.0f);
    EXPECT_GT(preview, 3.0f);
}

TEST(ValueFilters, DoubleExponentialStaysWithinMaximumDeviation)
{
    DoubleExponentialFilter f;
    f.SetParameters(0.5f, 0.5f, 2.0f, 0.3f, 0.25f);
    uint32_t state = 1;
    for (int i = 0; i < 200; ++i)
    {
        // A fixed-seed linear congruential step, so the noise is the same on every run; bits 16 to
        // 30 are scaled to 0..1.
        state = state * 214013u + 2531011u;
        // A square wave near ±10 steps every 20 samples, far more than 0.25, so the check tests
        // the deviation bound, matching the last parameter.
        float x = (i % 40 < 20 ? 10.0f : -10.0f) + (float)((state >> 16) & 0x7FFF) / 32767.0f;
        float out = f.Filter(x, true);
        EXPECT_LE(std::fabs(out - x), 0.25f + 1e-4f) << i;
    }
}

TEST(ValueFilters, MovingAverageAndJitter)
{
    MovingAverageFilter avg;
    // Before SetWindow there is no ring, and the input comes back as it is.
    EXPECT_EQ(avg.Filter(5.0f, true), 5.0f); // no ring yet
    avg.SetWindow(2);
    // The results fit an average over three zero-started entries: 3/3 = 1, 6/3 = 2, 12/3 = 4, and
    // a non-storing 0 in place of the oldest 3 gives 9/3 = 3.
    EXPECT_FLOAT_EQ(avg.Filter(3.0f, true), 1.0f);
    EXPECT_FLOAT_EQ(avg.Filter(3.0f, true), 2.0f);
    EXPECT_FLOAT_EQ(avg.Filter(6.0f, true), 4.0f);
    EXPECT_FLOAT_EQ(avg.Filter(0.0f, false), 3.0f);

    JitterPredictFilter j;
    j.SetParameters(0.0f, 1.0f, 0, 0, 0);
    EXPECT_EQ(j.Filter(10.0f, true), 10.0f);
    // Within the jitter radius the sample is pulled toward the value: d 0.5 -> 10.25.
    EXPECT_FLOAT_EQ(j.Filter(10.5f, true), 10.25f);
}

TEST(FadeStep, Table)
{
    struct Case
    {
        int32_t state, level, newState, result;
    };
    // State 1 is left as it is. In states 3, 5, 6 and 7 a level of 9, away from 0 and 127, keeps
    // both state and level. State 2 at 40 moves to 3 returning 41; state 4 at 40 moves to 5
    // returning 39; state 6 at 0 moves to 3 returning 1.
    const Case cases[] = {
        {2, 127, 1, 0}, {2, 40, 3, 41}, {3, 0, 0, 0},     {3, 9, 3, 9}, {4, 0, 1, 0},
        {4, 40, 5, 39}, {5, 127, 0, 0}, {5, 9, 5, 9},     {6, 0, 3, 1}, {6, 127, 5, 126},
        {6, 9, 6, 9},   {7, 0, 5, 0},   {7, 127, 3, 127}, {7, 9, 7, 9}, {1, 50, 1, 50},
    };
    for (const Case& c : cases)
    {
        int32_t state = c.state;
        EXPECT_EQ(FadeStep(&state, c.level), c.result) << c.state << "/" << c.level;
        EXPECT_EQ(state, c.newState) << c.state << "/" << c.level;
    }
}

TEST(FadeStep, ColourOverWhite)
{
    struct Case
    {
        uint8_t in[4];
        uint8_t out[4];
    };
    // Here alpha 0 and opaque white give all zeros. Otherwise the colour channels are kept and the
    // output alpha is the input's halved, rounded down: 255 to 127, 128 to 64.
    const Case cases[] = {
        {{10, 20, 30, 0}, {0, 0, 0, 0}},
        {{255, 255, 255, 255}, {0, 0, 0, 0}},
        {{0, 0, 0, 255}, {0, 0, 0, 127}},
        {{255, 0, 0, 255}, {255, 0, 0, 127}},
        // over white: (255, 127, 127); g 127, h 128
        {{255, 0, 0, 128}, {255, 0, 0, 64}},
    };
    for (const Case& c : cases)
    {
        uint8_t out[4];
        ColourOverWhiteToAlpha(out, c.in);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.out[i]) << i;
    }
}
