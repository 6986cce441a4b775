// The symbol colour table: floats 0..1, each made a byte by x 255 truncated.
#include "game/core/SymbolColour.h"

namespace
{
struct ColourFloats
{
    float r, g, b, a;
};

// There are nine entries, in the order of the kSymbolColour constants from white to yellow.
const ColourFloats kSymbolColours[9] = {
    {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f},   {1.0f, 0.0f, 0.0f, 1.0f},
    {0.0f, 0.9f, 0.0f, 1.0f}, {0.33f, 0.33f, 1.0f, 1.0f}, {1.0f, 0.75f, 0.0f, 1.0f},
    {0.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f},   {1.0f, 1.0f, 0.0f, 1.0f},
};

uint8_t ColourByteOf(float v)
{
    // The value is truncated, not rounded: 0.9 gives 229 (229.5), 0.33 gives 84 and 0.75 gives
    // 191.
    return uint8_t(v * 255.0f);
}
} // namespace

SymbolColourBytes SymbolColour(int32_t index)
{
    // The unsigned cast turns a negative index into a huge one, so -1 (0xFFFFFFFF) also falls back
    // to entry 0.
    const ColourFloats& c = kSymbolColours[uint32_t(index) < 9 ? index : 0];
    return {ColourByteOf(c.r), ColourByteOf(c.g), ColourByteOf(c.b), ColourByteOf(c.a)};
}

void SymbolColourFloats(int32_t index, float out[4])
{
    // The floats come from the bytes, not from the table, so 0.9 returns as 229/255, about 0.898.
    const SymbolColourBytes c = SymbolColour(index);
    out[0] = float(c.r) / 255.0f;
    out[1] = float(c.g) / 255.0f;
    out[2] = float(c.b) / 255.0f;
    out[3] = float(c.a) / 255.0f;
}
