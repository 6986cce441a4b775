// Four-byte colours.
#include "game/core/ColourRGBA8.h"

#include "game/core/GameRandom.h"

namespace
{
// In-range values truncate: 0.5 gives 127.5, stored as 127.
uint8_t ColourUnitToByte(float unit)
{
    // NaN and out-of-range values would make the conversion undefined.
    if (!(unit > 0.0f))
        return 0;
    // 1.0 and above give 255 directly, without multiplying.
    if (unit >= 1.0f)
        return 255;
    return uint8_t(unit * 255.0f);
}
} // namespace

ColourRGBA8::ColourRGBA8(float red, float green, float blue, float alpha)
    : r(ColourUnitToByte(red)), g(ColourUnitToByte(green)), b(ColourUnitToByte(blue)), a(ColourUnitToByte(alpha))
{
}

ColourRGBA8 ColourRGBA8::FromBytes(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    ColourRGBA8 c;
    c.r = red, c.g = green, c.b = blue, c.a = alpha;
    return c;
}

float ColourRGBA8::Red() const
{
    return ByteToUnit(r);
}

float ColourRGBA8::Green() const
{
    return ByteToUnit(g);
}

float ColourRGBA8::Blue() const
{
    return ByteToUnit(b);
}

float ColourRGBA8::Alpha() const
{
    return ByteToUnit(a);
}

// The inverse of the byte conversion up to truncation: 128 gives about 0.502, and 255 gives
// exactly 1.0.
float ByteToUnit(uint8_t b)
{
    return float(b) / 255.0f;
}

// RandomInRange includes both ends, so four indices are possible here and seven in
// RandomTwoToEight.
int32_t RandomFiveToEight()
{
    return RandomInRange(5, 8);
}

int32_t RandomTwoToEight()
{
    return RandomInRange(2, 8);
}
