// Colour words of the effects: half-range components expanded to bytes.
#include "effects/ColourWord.h"

static uint32_t ColourWordExpand(uint32_t c)
{
    // For example 127 gives 255, 64 gives 128 and 100 gives 200. Values over 127 keep only the low
    // byte of 2c, so 200 gives 144.
    return c == 127 ? 255u : (2u * c) & 0xFFu;
}

void ColourWord::SetHalfRange(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    value = ColourWordExpand(a) << 24 | ColourWordExpand(r) << 16 | ColourWordExpand(g) << 8 | ColourWordExpand(b);
}

void ColourWord::SetFromFullRange(uint32_t word)
{
    // Each shift is one more than the byte's position, which halves the byte: 0xFF in red becomes
    // 127 and then 255.
    SetHalfRange((word >> 17) & 0x7F, (word >> 9) & 0x7F, (word >> 1) & 0x7F, (word >> 25) & 0x7F);
}

uint32_t ColourByteOfFloat(float x)
{
    if (x >= 1.0f)
        return 255;
    if (x <= 0.0f)
        return 0;
    // For example 0.5 gives int(127.5) = 127.
    return uint32_t(int32_t(x * 255.0f));
}

void ColourWord::SetAlphaFloat(float x)
{
    value = (value & 0x00FFFFFFu) | ColourByteOfFloat(x) << 24;
}

void ColourWord::SetRedFloat(float x)
{
    value = (value & 0xFF00FFFFu) | ColourByteOfFloat(x) << 16;
}

void ColourWord::SetGreenFloat(float x)
{
    value = (value & 0xFFFF00FFu) | ColourByteOfFloat(x) << 8;
}

void ColourWord::SetBlueFloat(float x)
{
    value = (value & 0xFFFFFF00u) | ColourByteOfFloat(x);
}
