// Colour words and the two-component length helper.
#include <gtest/gtest.h>

#include "effects/ColourWord.h"
#include "effects/qmVec2SetLength.h"

// The expected words hold alpha in the top byte, then red, green and blue, each input doubled: 63
// gives 0x7E, 1 gives 0x02, 126 gives 0xFC and 64 gives 0x80, while 127 gives 0xFF rather than
// 0xFE.
TEST(ColourWord, HalfRangeExpandsEachChannel)
{
    struct Case
    {
        uint32_t r, g, b, a, word;
    };
    const Case cases[] = {{127, 127, 127, 127, 0xFFFFFFFFu},
                          {0, 0, 0, 0, 0u},
                          {63, 1, 126, 64, 0x807E02FCu},
                          {200, 0, 0, 127, 0xFF900000u}}; // 2 x 200 keeps its low byte
    for (const Case& c : cases)
    {
        ColourWord w;
        w.SetHalfRange(c.r, c.g, c.b, c.a);
        EXPECT_EQ(w.value, c.word) << c.r << " " << c.g << " " << c.b << " " << c.a;
    }
}

TEST(ColourWord, FullRangeHalvesAndTopBytesComeBackFull)
{
    ColourWord w;
    // The expected word is each byte halved and then expanded again: 0xFE and 0xFF both halve to
    // 127 and come back as 0xFF, while 0x80 and 0x02 return unchanged.
    w.SetFromFullRange(0xFEFF8002u);
    EXPECT_EQ(w.value, 0xFFFF8002u);
}

TEST(ColourWord, AlphaFloatClampsAndTruncates)
{
    struct Case
    {
        float x;
        uint32_t alpha;
    };
    // Inputs above 1 clamp to 255 and those below 0 clamp to 0; the rest scale by 255 and
    // truncate, so 0.5 gives 127 and 0.999 gives 254.
    const Case cases[] = {{1.0f, 255}, {2.0f, 255}, {0.0f, 0}, {-1.0f, 0}, {0.5f, 127}, {0.999f, 254}};
    for (const Case& c : cases)
    {
        ColourWord w{0x00123456u};
        w.SetAlphaFloat(c.x);
        // Only the top byte may change, so the low 24 bits of the starting word must survive.
        EXPECT_EQ(w.value, c.alpha << 24 | 0x123456u) << c.x;
    }
}

TEST(Vec2SetLength, ScalesOrCopiesATinyVector)
{
    float out[2];
    const float in[2] = {3.0f, 4.0f};
    // The input (3, 4) has length 5, so setting its length to 10 doubles it to (6, 8).
    qmVec2SetLength(out, in, 10.0f);
    EXPECT_FLOAT_EQ(out[0], 6.0f);
    EXPECT_FLOAT_EQ(out[1], 8.0f);
    // A vector this small is copied as it stands instead of being scaled.
    const float tiny[2] = {1e-39f, 0.0f};
    qmVec2SetLength(out, tiny, 10.0f);
    EXPECT_EQ(out[0], 1e-39f);
    EXPECT_EQ(out[1], 0.0f);
}
