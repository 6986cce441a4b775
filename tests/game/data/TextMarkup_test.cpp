// Markup codes: the appenders' encodings and every range test.
#include <gtest/gtest.h>

#include "game/data/TextMarkup.h"

TEST(TextMarkup, PenMovesAreAWholePartAndAFraction)
{
    struct Case
    {
        float dx;
        char16_t whole, fraction;
    };
    // The whole part steps by 0.25 from 0x6000 and the fraction by 2/4096 from 0x8000; -2.75
    // becomes 0x67F8 (-2) and 0x8200 (-1 + 0x200 × 2/4096 = -0.75), while 1.5 becomes 0x6804 (+1)
    // and 0x8C00 (+0.5).
    const Case cases[] = {
        {0.0f, 0x6800, 0x8800},   {-2.75f, 0x67F8, 0x8200}, {1.5f, 0x6804, 0x8C00},
        {511.0f, 0x6FFC, 0x8800}, {512.0f, 0x6FFF, 0x8800}, // the top of the range is limited to 4095
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dx);
        std::u16string text;
        AppendTextXOffsetCode(text, c.dx);
        ASSERT_EQ(text.size(), 2u);
        EXPECT_EQ(text[0], c.whole);
        EXPECT_EQ(text[1], c.fraction);
        // At 512 the whole part is limited, so only the smaller moves round-trip exactly.
        if (c.dx < 512.0f)
            EXPECT_FLOAT_EQ(DecodeTextXWhole(text[0]) + DecodeTextXFraction(text[1]), c.dx);
    }
    // Below the range the step wraps through 16 bits and is limited as well.
    EXPECT_EQ(EncodeTextY(-129.0f), char16_t(0x7FFF));
    EXPECT_EQ(EncodeTextY(0.0f), char16_t(0x7800));
    EXPECT_FLOAT_EQ(DecodeTextY(0x7800), 0.0f);
}

TEST(TextMarkup, ScaleStyleAndParameterCodes)
{
    std::u16string text;
    AppendTextScaleCode(text, 4.0f);
    AppendTextScaleCode(text, 1.0f);
    AppendTextStyleCode(text, 0);
    AppendTextStyleCode(text, 127);
    AppendTextParamCode(text, 9);
    AppendTextParamCodeAndChar(text, 2, u'x');
    AppendTextYOffsetCode(text, 64.0f);
    AppendRepeatedChar(text, u'-', 3);
    AppendRepeatedChar(text, u'-', -1);
    // Scale 1 is 512 steps of 8/4096, giving 0x5200; style 127 is 0x480A + 127 = 0x4889; y 64 is
    // 0x7000 + (64 + 128) × 16 = 0x7C00; a repeat count of -1 appends nothing.
    const std::u16string want = {0x5800, 0x5200, 0x480A, 0x4889, 0x4809, 0x4802, u'x', 0x7C00, u'-', u'-', u'-'};
    EXPECT_EQ(text, want);
    EXPECT_FLOAT_EQ(DecodeTextScale(0x5800), 4.0f);
    EXPECT_EQ(TextStyleOfCode(0x4889), 127);
    EXPECT_EQ(TextStyleOfCode(0x480A), 0);
    EXPECT_EQ(TextParamOfCode(0x4809), 9);
    EXPECT_EQ(MakeTextParamCode(3), char16_t(0x4803));
    EXPECT_EQ(MakeTextStyleCode(3), char16_t(0x480D));
}

TEST(TextMarkup, EveryRangeTestHasItsEdges)
{
    struct Range
    {
        bool (*test)(char16_t);
        char16_t first, last;
    };
    const Range ranges[] = {
        {IsSymbolCode, 0x4000, 0x407A},        {IsTextParamCode, 0x4800, 0x4809},
        {IsTextStyleCode, 0x480A, 0x4889},     {IsTextScaleCode, 0x5000, 0x5FFF},
        {IsTextXWholeCode, 0x6000, 0x6FFF},    {IsTextYCode, 0x7000, 0x7FFF},
        {IsTextXFractionCode, 0x8000, 0x8FFF}, {IsTextControlCode, 0x4800, 0x8FFF},
    };
    for (size_t i = 0; i < std::size(ranges); ++i)
    {
        SCOPED_TRACE(i);
        const Range& r = ranges[i];
        EXPECT_FALSE(r.test(char16_t(r.first - 1)));
        EXPECT_TRUE(r.test(r.first));
        EXPECT_TRUE(r.test(r.last));
        EXPECT_FALSE(r.test(char16_t(r.last + 1)));
    }
}

TEST(TextMarkup, EachEncodingMapsItsRangeOntoFourThousandNinetySixSteps)
{
    struct Kind
    {
        char16_t (*encode)(float);
        float (*decode)(char16_t);
        float lo, hi;
        char16_t base;
    };
    const Kind kinds[] = {
        {EncodeTextScale, DecodeTextScale, 0.0f, 8.0f, 0x5000},
        {EncodeTextXWhole, DecodeTextXWhole, -512.0f, 512.0f, 0x6000},
        {EncodeTextY, DecodeTextY, -128.0f, 128.0f, 0x7000},
        {EncodeTextXFraction, DecodeTextXFraction, -1.0f, 1.0f, 0x8000},
    };
    for (const Kind& k : kinds)
    {
        SCOPED_TRACE(int(k.base));
        // The step is one 4096th of the range: 8/4096 for scale, 0.25 for the whole part, 1/16 for
        // y and 2/4096 for the fraction.
        const float step = (k.hi - k.lo) / 4096.0f;
        EXPECT_EQ(k.encode(k.lo), k.base);
        EXPECT_EQ(k.encode(k.lo + step), char16_t(k.base + 1));
        EXPECT_EQ(k.encode(k.hi - step), char16_t(k.base + 4095));
        EXPECT_EQ(k.encode(k.hi), char16_t(k.base + 4095)) << "the top is limited";
        // One step below the range gives -1, which wraps through 16 bits and is then limited to
        // the top code, just as a value above the range is.
        EXPECT_EQ(k.encode(k.lo - step), char16_t(k.base + 4095)) << "below wraps and is limited";
        EXPECT_EQ(k.decode(k.base), k.lo);
        EXPECT_EQ(k.decode(char16_t(k.base + 4095)), k.hi - step);
        // Code base + 2048 decodes to the middle of the range, for example 0x5800 to a scale of 4.
        EXPECT_EQ(k.decode(char16_t(k.base + 2048)), (k.lo + k.hi) / 2.0f);
    }
    EXPECT_EQ(DecodeTextScale(0x5800), 4.0f);
    EXPECT_EQ(EncodeTextScale(4.0f), char16_t(0x5800));
}
