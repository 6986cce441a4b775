// The game's clamped interpolations.
#include <gtest/gtest.h>

#include "game/core/GameLerp.h"

TEST(GameLerp, ClampsTAndTruncates)
{
    struct Case
    {
        float a, b, t, value;
        int32_t ia, ib, ivalue;
    };
    const Case cases[] = {
        {2, 4, 1.5f, 4, 2, 4, 4},        // t above 1
        {2, 4, -1, 2, 2, 4, 2},          // t below 0
        {2, 4, 0.5f, 3, 0, 3, 1},        // 1.5 truncates to 1
        {0, 10, 0.25f, 2.5f, -3, 0, -2}, // -2.25 truncates toward 0
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(LerpFloat(c.a, c.b, c.t), c.value) << c.t;
        EXPECT_EQ(LerpInt(c.ia, c.ib, c.t), c.ivalue) << c.t;
    }
}
