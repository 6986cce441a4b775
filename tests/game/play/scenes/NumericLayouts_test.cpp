// The numeric question layouts, decoded back into (code, value) runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/GameState.h"
#include "game/data/TextMarkup.h"
#include "game/data/TextMeasure.h"
#include "game/play/scenes/NumericLayouts.h"

namespace
{
// 'x' pen move across (whole and fraction together), 'y' pen move down, 's' scale, 'p' glyph parameter,
// 'd' style, 'c' a character.
struct MarkupRun
{
    // One of the letters described above.
    char code;
    // The decoded amount, or a character's code unit as a float.
    float value;
};

// Walks the text one code unit at a time and turns each markup code into a run. An x whole code
// followed by an x fraction code is folded into a single 'x' run, so each pen move across gives
// exactly one run. Any unit that is not a code becomes a 'c' run.
std::vector<MarkupRun> DecodeMarkup(const std::u16string& text)
{
    std::vector<MarkupRun> runs;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        if (IsTextXWholeCode(c))
        {
            float v = DecodeTextXWhole(c);
            // The bounds check lets a whole code at the end of the text stand alone; ++i consumes
            // the fraction so it is not decoded a second time.
            if (i + 1 < text.size() && IsTextXFractionCode(text[i + 1]))
                v += DecodeTextXFraction(text[++i]);
            runs.push_back({'x', v});
        }
        else if (IsTextYCode(c))
            runs.push_back({'y', DecodeTextY(c)});
        else if (IsTextScaleCode(c))
            runs.push_back({'s', DecodeTextScale(c)});
        else if (IsTextParamCode(c))
            runs.push_back({'p', float(TextParamOfCode(c))});
        else if (IsTextStyleCode(c))
            runs.push_back({'d', float(TextStyleOfCode(c))});
        else
            runs.push_back({'c', float(c)});
    }
    return runs;
}

// Joins the run letters so that a test can compare a layout's shape, for example "xycxy", in one
// assertion.
std::string MarkupCodes(const std::vector<MarkupRun>& runs)
{
    std::string s;
    for (const MarkupRun& r : runs)
        s += r.code;
    return s;
}

// Counts only 'c' runs; the exact float comparison holds because every char16_t value fits exactly
// in a float.
int32_t CountMarkupChar(const std::vector<MarkupRun>& runs, char16_t c)
{
    int32_t n = 0;
    for (const MarkupRun& r : runs)
        n += r.code == 'c' && r.value == float(c);
    return n;
}

// Sums one kind of run; a 'y' sum near zero means the layout leaves the pen on the row where it
// started.
float SumMarkup(const std::vector<MarkupRun>& runs, char code)
{
    float s = 0.0f;
    for (const MarkupRun& r : runs)
        if (r.code == code)
            s += r.value;
    return s;
}

// Pen moves go through a 1/16-unit vertical encoding.
constexpr float kMarkupYTolerance = 0.07f;
// X moves are checked to 0.001, far tighter than the y tolerance of 0.07, which is just over one
// 1/16 step.
constexpr float kMarkupXTolerance = 0.001f;
} // namespace

TEST(NumericLayouts, ACentredQuestionMarkIsTheSingleGlyphCentredAsANumberIs)
{
    std::u16string text;
    // Passing -1 writes the question mark, centred on (5, 2).
    AppendCentredNumber(text, -1, 5.0f, 2.0f);
    const std::vector<MarkupRun> runs = DecodeMarkup(text);
    ASSERT_EQ(MarkupCodes(runs), "xycxy");
    const float half = MeasureTextWidth(std::u16string(1, kQuestionMarkGlyph)) / 2;
    EXPECT_GT(half, 0.0f);
    EXPECT_NEAR(runs[0].value, 5.0f - half, kMarkupXTolerance);
    EXPECT_NEAR(runs[1].value, 2.0f, kMarkupYTolerance);
    EXPECT_EQ(runs[2].value, float(kQuestionMarkGlyph));
    // The return move is -(5 + half); after the glyph's width of 2·half, 5 − half + 2·half − 5 −
    // half = 0, so the pen ends where it began.
    EXPECT_NEAR(runs[3].value, -5.0f - half, kMarkupXTolerance);
    EXPECT_NEAR(runs[4].value, -2.0f, kMarkupYTolerance);

    std::u16string number;
    AppendCentredNumber(number, 47, 0.0f, 0.0f);
    const std::vector<MarkupRun> digits = DecodeMarkup(number);
    ASSERT_EQ(MarkupCodes(digits), "xyccxy");
    // Centred on 0, "47" starts half its measured width to the left.
    EXPECT_NEAR(digits[0].value, -MeasureTextWidth(u"47") / 2, kMarkupXTolerance);
}

TEST(NumericLayouts, StackedAnswersWriteTheirColumnOrOnlyTheTwoMoves)
{
    std::u16string empty;
    // Passing -2 writes no glyphs, only two moves across of 12 each.
    AppendStackedAnswer(empty, -2);
    const std::vector<MarkupRun> moves = DecodeMarkup(empty);
    ASSERT_EQ(MarkupCodes(moves), "xx");
    EXPECT_EQ(moves[0].value, 12.0f);
    EXPECT_EQ(moves[1].value, 12.0f);

    std::u16string column;
    AppendStackedAnswer(column, -1);
    const std::vector<MarkupRun> runs = DecodeMarkup(column);
    // Runs 3 and 7 are the '=' and the question mark; the y moves around them cancel out.
    EXPECT_EQ(MarkupCodes(runs), "xyxcxyxcxyx");
    EXPECT_EQ(runs[3].value, float(u'='));
    EXPECT_EQ(runs[7].value, float(kQuestionMarkGlyph));
    EXPECT_NEAR(SumMarkup(runs, 'y'), 0.0f, kMarkupYTolerance) << "the pen ends on its row";
    // The first move down is 1.75 × 11.4 = 19.95.
    EXPECT_NEAR(runs[1].value, 1.75f * 11.4f, kMarkupYTolerance);
}

TEST(NumericLayouts, BalanceWeightsFollowTheirValues)
{
    // Each case gives the two weights a and b, with the number of weight circles and question
    // marks the test expects.
    const struct
    {
        int32_t a, b;
        int32_t weights, questionMarks;
    } cases[] = {
        {-2, 7, 2, 1}, // a question mark in the first weight
        {3, -1, 1, 0}, // the second weight left out
        {-1, 7, 0, 0}, // neither weight
        {3, -2, 2, 1},
        {3, 4, 2, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b);
        std::u16string text;
        // A -2 shows as a question mark in place of a weight; a -1 for b leaves the second weight
        // out, and a -1 for a leaves out both.
        AppendBalance(text, c.a, c.b, true, false);
        const std::vector<MarkupRun> runs = DecodeMarkup(text);
        EXPECT_EQ(CountMarkupChar(runs, kSymbolGlyphCircle), c.weights);
        EXPECT_EQ(CountMarkupChar(runs, kQuestionMarkGlyph), c.questionMarks);
        EXPECT_EQ(CountMarkupChar(runs, kSymbolGlyphBeam), 1);
        EXPECT_EQ(CountMarkupChar(runs, kSymbolGlyphPan), 2);
        // Three tolerances, since the sum takes in several y moves, each rounded to a 1/16 step.
        EXPECT_NEAR(SumMarkup(runs, 'y'), 0.0f, 3 * kMarkupYTolerance);
    }
    std::u16string bare;
    // With both weights -1 and the flags swapped, only the p, s, y, x and y runs are written, with
    // no glyphs at all.
    AppendBalance(bare, -1, -1, false, true);
    EXPECT_EQ(MarkupCodes(DecodeMarkup(bare)), "psyxy");
}

TEST(NumericLayouts, SymbolSumRowsStepHalfARowOfElevenPointFour)
{
    std::u16string text;
    // Three glyphs with their counts 2, 3 and 4, then 10, 12 and -1; the test expects four
    // circles, the first glyph three times, the others once each, one question mark and three '='.
    AppendSymbolSumRows2(text, 0x4048, 0x4049, 0x404A, 2, 3, 4, 10, 12, -1);
    const std::vector<MarkupRun> runs = DecodeMarkup(text);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].code, 'y');
    // The layout opens with a move of -11.4.
    EXPECT_NEAR(runs[0].value, -11.4f, kMarkupYTolerance);
    EXPECT_EQ(CountMarkupChar(runs, kSymbolGlyphCircle), 4);
    EXPECT_EQ(CountMarkupChar(runs, 0x4048), 3);
    EXPECT_EQ(CountMarkupChar(runs, 0x4049), 1);
    EXPECT_EQ(CountMarkupChar(runs, 0x404A), 1);
    EXPECT_EQ(CountMarkupChar(runs, kQuestionMarkGlyph), 1);
    EXPECT_EQ(CountMarkupChar(runs, u'='), 3);
}

TEST(NumericLayouts, TheThreeRowGridIsTwelveUnitsLowerInTheIqTest)
{
    const char16_t glyphs[9] = {0x4048, 0x4049, 0x404A, 0x4048, 0x4048, 0x4049, 0x404A, 0x404A, 0x4048};
    const int32_t params[9] = {2, 3, 4, 5, 6, 7, 2, 3, 4};
    GameState* state = GameState::Instance();
    // The game id is restored before any ASSERT runs, so a failing check cannot leave game 2 set
    // for later tests.
    const int32_t saved = state->GetCurrentGameId();
    std::u16string own, iq;
    state->SetCurrentGameId(15);
    // The same grid is laid out under game 15 and then under game 2, so any difference comes from
    // the game id alone.
    AppendSymbolSumGrid3(own, glyphs, params, 9, 8, 7, -1, 4, -2);
    state->SetCurrentGameId(2);
    AppendSymbolSumGrid3(iq, glyphs, params, 9, 8, 7, -1, 4, -2);
    state->SetCurrentGameId(saved);
    const std::vector<MarkupRun> a = DecodeMarkup(own), b = DecodeMarkup(iq);
    // Under game 2 the layout is the same apart from one leading y move of 12.
    ASSERT_EQ(b.size(), a.size() + 1);
    EXPECT_EQ(b[0].code, 'y');
    EXPECT_NEAR(b[0].value, 12.0f, kMarkupYTolerance);
    EXPECT_NEAR(SumMarkup(b, 'y') - SumMarkup(a, 'y'), 12.0f, kMarkupYTolerance);
    EXPECT_EQ(CountMarkupChar(a, kSymbolGlyphCircle), 9);
    EXPECT_EQ(CountMarkupChar(a, kQuestionMarkGlyph), 1);
    EXPECT_EQ(CountMarkupChar(a, u'='), 5) << "three row totals and two answered columns";
}

TEST(NumericLayouts, NumberPicturesHoldOneSymbolPerNumber)
{
    const struct
    {
        const char* name;
        std::u16string text;
        int32_t circles, triangles;
    } cases[] = {
        {"pair", [] { std::u16string t; AppendNumberPair(t, 3, -1); return t; }(), 2, 0},
        {"triangle", [] { std::u16string t; AppendNumberTriangle(t, 1, 2, 3); return t; }(), 0, 3},
        {"square", [] { std::u16string t; AppendNumberSquare(t, 1, 2, 3, -1); return t; }(), 4, 0},
        {"square with centre", [] { std::u16string t; AppendNumberSquareWithCentre(t, 1, 2, 3, 4, -1); return t; }(),
         4, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<MarkupRun> runs = DecodeMarkup(c.text);
        EXPECT_EQ(CountMarkupChar(runs, kSymbolGlyphCircle), c.circles);
        EXPECT_EQ(CountMarkupChar(runs, kSymbolGlyphTriangle), c.triangles);
        // Three tolerances, since the several y moves are each rounded to a 1/16 step.
        EXPECT_NEAR(SumMarkup(runs, 'y'), 0.0f, 3 * kMarkupYTolerance) << "the pen ends on its line";
    }
}
