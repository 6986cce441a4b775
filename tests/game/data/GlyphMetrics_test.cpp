// Glyph metrics, text width and word wrapping.
#include <gtest/gtest.h>

#include <string>

#include "game/data/GlyphMetrics.h"
#include "game/data/TextMarkup.h"
#include "game/data/TextMeasure.h"

TEST(GlyphMetrics, AdvanceAndBearingFollowTheCharactersClass)
{
    struct Case
    {
        char16_t c;
        float advance, bearing;
    };
    // Each row is a character with its expected advance and bearing; characters that share a class
    // share both values.
    const Case cases[] = {
        {u'|', 3, 2},
        {u' ', 4, 0},
        {u'i', 4, 3},
        {0xEC, 4, 3},
        {u'!', 5, 3},
        {u'j', 5, 2},
        {0x00B7, 5, 0},
        {0x2190, 5, 0},
        {0x2193, 5, 0},
        {u'I', 6, 3},
        {u'f', 6, 4},
        {u'\\', 6, 4},
        {u'(', 7, 4},
        {0x2022, 7, 4},
        {u'+', 8, 4},
        {u'r', 8, 5},
        {u'0', 10, 5},
        {u'a', 10, 6},
        {0xDF, 10, 6},
        {u'#', 11, 6},
        {u'4', 11, 6},
        {u'A', 12, 6},
        {u'B', 12, 7},
        {u'Q', 12, 7},
        {u'@', 13, 7},
        {u'N', 13, 7},
        {u'$', 14, 7},
        {u'M', 14, 8},
        {u'W', 15, 9},
        {u'm', 15, 9},
        {0x2026, 16, 8},
        {u'%', 17, 9},
        {0xC6, 18, 6},
        {u'1', 9, 4},
        {u'y', 9, 5},
        {0x4000, 0, 0},
        {0x407A, 0, 0},
        {0x407B, 9, 5},
        {0x3FFF, 9, 5},
        {0xDD, 9, 6},
        {0x9000, 9, 5},
        // Markup codes: no advance but the horizontal moves' own dx, no bearing.
        {0x4800, 0, 0},
        {0x4889, 0, 0},
        {0x488A, 0, 0},
        {0x4FFF, 0, 0},
        {0x5800, 0, 0},
        {0x7FFF, 0, 0},
        {0x67F8, -2, 0},
        {0x8200, -0.75f, 0},
        {0x6800, 0, 0},
    };
    const GlyphMetrics metrics;
    // The default metrics have a line height of 18 and no extra spacing.
    EXPECT_EQ(metrics.GetLineHeight(), 18.0f);
    EXPECT_EQ(metrics.GetSpacing(), 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.c));
        EXPECT_EQ(metrics.GetAdvance(c.c), c.advance);
        EXPECT_EQ(metrics.GetBearing(c.c), c.bearing);
    }
}

TEST(TextMeasure, TheFirstLinesWidthWithScalesAndPenMoves)
{
    std::u16string moved = u"A";
    // 'A' is 12 wide and the move adds -2.75, so the width is 9.25.
    AppendTextXOffsetCode(moved, -2.75f);
    std::u16string scaledMove;
    AppendTextScaleCode(scaledMove, 4.0f);
    // Scale 4 applies to the move that follows, so a move of 2 counts as 8.
    AppendTextXOffsetCode(scaledMove, 2.0f);
    struct Case
    {
        std::u16string text;
        size_t from;
        float width;
    };
    const Case cases[] = {
        {u"", 0, 0},
        {u"AB", 0, 24},
        {u"AB\nCCC", 0, 24}, // stops at the first line end
        {u"AB\rCCC", 0, 24},
        {std::u16string(u"AB\0CC", 5), 0, 24},
        {u"AB\nii", 3, 8},       // from a later line
        {{0x5800, u'i'}, 0, 16}, // scale 4
        {moved, 0, 9.25f},
        {scaledMove, 0, 8}, // a move is scaled too
        {{u'i', 0x4802, 0x7C00, 0x480D, 0x4000, 0x4FFF}, 0, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)));
        EXPECT_EQ(MeasureTextWidth(c.text, c.from), c.width);
    }
}

TEST(TextMeasure, WrappingBreaksAtTheSpaceBeforeTheWordThatDoesNotFit)
{
    // "one two" is 64 units wide, "one two three" 111, "one" 29, "two" 31.
    struct Case
    {
        const char16_t* text;
        float maxWidth;
        const char16_t* want;
    };
    const Case cases[] = {
        {u"one two three", 64, u"one two\nthree"},
        {u"one two three", 110, u"one two\nthree"},
        {u"one two three", 111, u"one two three"},
        {u"one two three", 30, u"one\ntwo\nthree"},
        {u"extraordinary a", 20, u"extraordinary\na"}, // a word wider than the box stays whole
        {u"a extraordinary b", 20, u"a\nextraordinary\nb"},
        {u"extraordinary", 20, u"extraordinary"},
        {u"ab\ncd ef", 25, u"ab\ncd\nef"}, // a break already there starts a line
        {u"", 10, u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.text)) + " in " + std::to_string(c.maxWidth));
        EXPECT_EQ(WrapText(c.text, c.maxWidth), std::u16string(c.want));
    }
}
