// Markup codes: range tests, the 4096-step encodings and the appenders that write them.
#include "game/data/TextMarkup.h"

#include <cmath>

namespace
{
char16_t EncodeMarkupValue(float v, float lo, float hi, char16_t base)
{
    // EncodeTextScale(2): (2 - 0) / 8 x 4096 = 1024, so the code is 0x5000 + 1024 = 0x5400.
    const float scaled = std::trunc((v - lo) / (hi - lo) * 4096.0f);
    // Out-of-range values wrap through 16 bits and then hit the limit, as stored texts expect.
    uint32_t k = 0xFFFFu;
    // The guard keeps the int32 conversion defined. NaN, infinities and huge values keep 0xFFFF
    // and are then limited to 4095.
    if (std::isfinite(scaled) && std::fabs(scaled) < 2147483648.0f)
        k = uint32_t(int32_t(scaled)) & 0xFFFFu;
    if (k > 4095)
        k = 4095;
    return char16_t(base + k);
}

float DecodeMarkupValue(char16_t c, char16_t base, float span, float lo)
{
    // Decode inverts the step without rounding: 0x5400 gives 1024 x 8 / 4096 + 0 = 2. No check is
    // made that c lies in the range of base.
    return float(int32_t(c) - int32_t(base)) * span / 4096.0f + lo;
}
} // namespace

bool IsSymbolCode(char16_t c)
{
    return c >= 0x4000 && c <= 0x407A;
}

bool IsTextParamCode(char16_t c)
{
    return c >= 0x4800 && c <= 0x4809;
}

bool IsTextStyleCode(char16_t c)
{
    return c >= 0x480A && c <= 0x4889;
}

bool IsTextScaleCode(char16_t c)
{
    return c >= 0x5000 && c <= 0x5FFF;
}

bool IsTextXWholeCode(char16_t c)
{
    return c >= 0x6000 && c <= 0x6FFF;
}

bool IsTextYCode(char16_t c)
{
    return c >= 0x7000 && c <= 0x7FFF;
}

bool IsTextXFractionCode(char16_t c)
{
    return c >= 0x8000 && c <= 0x8FFF;
}

bool IsTextControlCode(char16_t c)
{
    // One test covers parameter, style, scale, pen-move and fraction codes; the symbol codes
    // 0x4000..0x407A are outside it.
    return c >= 0x4800 && c <= 0x8FFF;
}

char16_t MakeTextParamCode(int32_t n)
{
    // There is no range check, so n outside 0..9 gives a code outside the parameter range.
    return char16_t(n + kTextParamCodeBase);
}

int32_t TextParamOfCode(char16_t c)
{
    return int32_t(c) - kTextParamCodeBase;
}

char16_t MakeTextStyleCode(int32_t n)
{
    return char16_t(n + kTextStyleCodeBase);
}

int32_t TextStyleOfCode(char16_t c)
{
    // 0x480C - 10 is 0x4802, whose low byte gives style 2.
    return (int32_t(c) - 10) & 0xFF;
}

char16_t EncodeTextScale(float s)
{
    return EncodeMarkupValue(s, 0.0f, 8.0f, kTextScaleCodeBase);
}

char16_t EncodeTextXWhole(float dx)
{
    // The span 1024 over 4096 steps makes one step 0.25 units.
    return EncodeMarkupValue(dx, -512.0f, 512.0f, kTextXWholeCodeBase);
}

char16_t EncodeTextXFraction(float dx)
{
    return EncodeMarkupValue(dx, -1.0f, 1.0f, kTextXFractionCodeBase);
}

char16_t EncodeTextY(float dy)
{
    return EncodeMarkupValue(dy, -128.0f, 128.0f, kTextYCodeBase);
}

float DecodeTextScale(char16_t c)
{
    return DecodeMarkupValue(c, kTextScaleCodeBase, 8.0f, 0.0f);
}

float DecodeTextXWhole(char16_t c)
{
    return DecodeMarkupValue(c, kTextXWholeCodeBase, 1024.0f, -512.0f);
}

float DecodeTextXFraction(char16_t c)
{
    return DecodeMarkupValue(c, kTextXFractionCodeBase, 2.0f, -1.0f);
}

float DecodeTextY(char16_t c)
{
    return DecodeMarkupValue(c, kTextYCodeBase, 256.0f, -128.0f);
}

void AppendTextScaleCode(std::u16string& text, float s)
{
    text.push_back(EncodeTextScale(s));
}

void AppendTextStyleCode(std::u16string& text, int32_t n)
{
    text.push_back(MakeTextStyleCode(n));
}

void AppendTextParamCode(std::u16string& text, int32_t n)
{
    text.push_back(MakeTextParamCode(n));
}

void AppendTextParamCodeAndChar(std::u16string& text, int32_t n, char16_t c)
{
    text.push_back(MakeTextParamCode(n));
    text.push_back(c);
}

void AppendTextXOffsetCode(std::u16string& text, float dx)
{
    // trunc goes toward zero, so both parts carry the sign of dx and the fraction stays within
    // (-1, 1).
    const float whole = std::trunc(dx);
    text.push_back(EncodeTextXWhole(whole));
    text.push_back(EncodeTextXFraction(dx - whole));
}

void AppendTextYOffsetCode(std::u16string& text, float dy)
{
    text.push_back(EncodeTextY(dy));
}

void AppendRepeatedChar(std::u16string& text, char16_t c, int32_t n)
{
    // A count of zero or below appends nothing.
    if (n > 0)
        text.append(size_t(n), c);
}
