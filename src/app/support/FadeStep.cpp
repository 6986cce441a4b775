// The fade stepper and the colour-over-white conversion.
#include "app/support/FadeStep.h"

#include <algorithm>

int32_t FadeStep(int32_t* state, int32_t level)
{
    switch (*state)
    {
    // State 2 steps the level up by one and moves to 3; if the level is already 127 it moves to 1
    // and answers 0.
    case 2:
        if (level == 127)
        {
            *state = 1;
            return 0;
        }
        *state = 3;
        return level + 1;
    case 3:
        if (level == 0)
            *state = 0;
        return level;
    case 4:
        if (level == 0)
        {
            *state = 1;
            return 0;
        }
        *state = 5;
        return level - 1;
    case 5:
        if (level == 127)
        {
            *state = 0;
            return 0;
        }
        return level;
    // State 6 leaves a bound by one step: at 0 it answers 1 in state 3, at 127 it answers 126 in
    // state 5; between them the level holds.
    case 6:
        if (level == 0)
        {
            *state = 3;
            return 1;
        }
        if (level == 127)
        {
            *state = 5;
            return 126;
        }
        return level;
    case 7:
        if (level == 0)
            *state = 5;
        else if (level == 127)
            *state = 3;
        return level;
    default:
        return level;
    }
}

void ColourOverWhiteToAlpha(uint8_t out[4], const uint8_t colour[4])
{
    // Example: (255, 0, 0, 128) over white is (255, 127, 127); taking out grey 127 leaves (255, 0,
    // 0) with alpha 128 / 2 = 64.
    int a = colour[3];
    out[0] = out[1] = out[2] = out[3] = 0;
    if (a == 0)
        return;
    int c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = colour[i] + (255 - colour[i]) * (255 - a) / 255;
    int g = std::min(c[0], std::min(c[1], c[2]));
    if (g == 255)
        return;
    int h = 255 - g;
    for (int i = 0; i < 3; ++i)
        out[i] = (uint8_t)((c[i] - g) * 255 / h);
    out[3] = (uint8_t)(h / 2);
}
