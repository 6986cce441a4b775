// Which light a question number shows, and the red background's flash colour over the last quarter.
#include <gtest/gtest.h>

#include "game/play/QuestionLights.h"
#include "game/play/TimerDisplay.h"

// The light index is (question - 1) mod 10 taken as unsigned. A question of 0 gives 4294967295,
// and mod 10 that is 5; a question of -1 gives 4294967294, which is 4.
TEST(QuestionLightsIndex, QuestionLessOneModTenUnsigned)
{
    struct Case
    {
        int32_t question;
        uint32_t light; // 0 is "01"
    } cases[] = {{1, 0}, {3, 2}, {10, 9}, {11, 0}, {20, 9}, {0, 5}, {-1, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(QuestionLightIndex(c.question), c.light) << c.question;
}

// From 0.75 the colour ramps from 0 to 255 over each 1/68 step of the fraction and back down over
// the next. For example, 0.75 + 0.5/68 sits halfway up at 127.5.
TEST(TimerDisplayFlash, TriangleWaveOfThirtyFourFlashes)
{
    struct Case
    {
        float fraction, colour;
    } cases[] = {
        {0.75f, 0.0f},
        {0.75f + 0.5f / 68.0f, 127.5f},
        {0.75f + 1.0f / 68.0f, 255.0f},
        {0.75f + 1.5f / 68.0f, 127.5f},
        {0.75f + 2.0f / 68.0f, 0.0f},
        {0.75f + 3.0f / 68.0f, 255.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TimerFlashColour(c.fraction), c.colour, 0.5f) << c.fraction;
}
