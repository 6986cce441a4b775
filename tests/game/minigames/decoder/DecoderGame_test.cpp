// Decoder's questions: the colour wrap, the symbol glyphs, the puzzle type and time by difficulty, the
// graded wrong answers, the four answers drawn back from their markup, and a round played end to end.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "../../SeededGameTest.h"
#include "../symbollogic/LogicRound.h"
#include "../symbollogic/SymbolRuns.h"
#include "game/core/GameState.h"
#include "game/minigames/decoder/DecoderGame.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
using DecoderSeeds = SeededGameTest;

using DecoderQuestions = DecoderSeeds;

// A decoder symbol's glyph and colour from its markup: scale, margin, colour, glyph, margin.
struct DecoderSymbol
{
    char16_t glyph;
    int32_t colour;
};

// One run is expected. On an empty decode, glyph 0 and colour -1 are returned, so later checks
// fail instead of reading past an empty vector.
DecoderSymbol DecoderRead(const std::u16string& text)
{
    const std::vector<SymbolRun> runs = DecodeSymbolRuns(text);
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? DecoderSymbol{0, -1} : DecoderSymbol{runs[0].glyph, runs[0].colour};
}

// Symbol glyphs run from 0x4017 in rows of five variants; 0x4024 gives (0x4024 - 0x4017) / 5 = 13
// / 5 = row 2.
int32_t DecoderRowOf(char16_t glyph)
{
    return (int32_t(glyph) - 0x4017) / 5;
}
} // namespace

TEST(DecoderRules, ColourShiftsWrapWithinTwoToEight)
{
    struct Row
    {
        int32_t colour, shift, result;
    };
    // Colours cycle through the seven values 2..8 as (c - 2 + shift) % 7 + 2. For example, 5 + 4
    // gives 7 % 7 + 2 = 2, and 3 + 13 gives 14 % 7 + 2 = 2.
    const Row rows[] = {{8, 1, 2}, {2, 6, 8}, {2, 0, 2}, {5, 3, 8}, {5, 4, 2}, {8, 6, 7}, {3, 13, 2}};
    for (const Row& r : rows)
    {
        DecoderTransformer t;
        t.shift = r.shift;
        EXPECT_EQ(t.ApplyColour(r.colour), r.result) << r.colour << " + " << r.shift;
    }
}

TEST(DecoderRules, SymbolGlyphsAreFiveRowsOfFiveVariants)
{
    struct Row
    {
        int32_t row, variant;
        char16_t glyph;
    };
    // Each glyph is 0x4017 + 5 x row + variant; row 2, variant 3 gives 0x4017 + 13 = 0x4024.
    const Row rows[] = {{0, 0, 0x4017}, {0, 4, 0x401B}, {1, 0, 0x401C}, {2, 3, 0x4024}, {4, 4, 0x402F}};
    for (const Row& r : rows)
        EXPECT_EQ(DecoderSymbolGlyph(r.row, r.variant), r.glyph) << r.row << " " << r.variant;
    // Operators add up; the symbol wraps its row and variant into 0..4.
    DecoderTransformer a, b;
    a.variant = 3;
    b.variant = 4;
    b.shift = 2;
    // Adding operators sums their fields: variant 3 + 4 = 7, shift 0 + 2 = 2.
    const DecoderTransformer ab = a + b;
    EXPECT_EQ(ab.variant, 7);
    EXPECT_EQ(ab.shift, 2);
    // Row 6 wraps to row 1, the variant 7 wraps to 2, and colour 7 shifted by 2 wraps to (5 + 2) %
    // 7 + 2 = 2.
    const DecoderSymbol s = DecoderRead(ab.ApplyToSymbol(6, 7));
    EXPECT_EQ(s.glyph, DecoderSymbolGlyph(1, 2));
    EXPECT_EQ(s.colour, 2);
}

TEST(DecoderRules, SymbolTextScalesOperatorsByOneAndPuzzleSymbolsByOneAndAHalf)
{
    // Glyphs up to 0x400A are operators drawn at scale 1; decoder symbols are drawn at 1.5. Half
    // the margin of 30 puts the glyph at x 15 or 22.5.
    for (char16_t glyph : {char16_t(0x4008), char16_t(0x400A), char16_t(0x4017), char16_t(0x402F)})
    {
        const std::vector<SymbolRun> runs = DecodeSymbolRuns(DecoderSymbolText(glyph, 5));
        ASSERT_EQ(runs.size(), 1u);
        const float scale = glyph <= 0x400A ? 1.0f : 1.5f;
        EXPECT_FLOAT_EQ(runs[0].scale, scale);
        EXPECT_NEAR(runs[0].x, 15.0f * scale, 0.01f) << "half the margin of 30 before the glyph";
        EXPECT_EQ(runs[0].colour, 5);
    }
}

TEST(DecoderRules, TimesAndGradedModesByIndex)
{
    DecoderGame game(nullptr, nullptr);
    const int32_t saved = GameState::Instance()->GetDifficulty();
    // The limits by difficulty are 15, 13, 7, 10 and 10 s. They do not fall steadily, so each
    // difficulty is checked on its own.
    const float seconds[5] = {15.0f, 13.0f, 7.0f, 10.0f, 10.0f};
    for (int32_t d = 0; d < 5; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        EXPECT_EQ(game.GetAnswerTimeLimit(), seconds[d]) << d;
    }
    GameState::Instance()->SetDifficulty(saved);
    // GradedModes maps indexes of 0 or less to 0 and 0, 1 to 2 and 3, 2 to 3 and 3, 3 to 1 and 3,
    // and 4 or more to 1 and 1.
    const int32_t modes[7][3] = {{-3, 0, 0}, {0, 0, 0}, {1, 2, 3}, {2, 3, 3},
                                 {3, 1, 3},  {4, 1, 1}, {9, 1, 1}};
    for (const auto& m : modes)
    {
        int32_t row = -1, colour = -1;
        DecoderGame::GradedModes(m[0], row, colour);
        EXPECT_EQ(row, m[1]) << m[0];
        EXPECT_EQ(colour, m[2]) << m[0];
    }
    // Until a question is built, the correct index reads -1. The factory's game reports id 22.
    EXPECT_EQ(game.GetCorrectIndex(), -1);
    std::unique_ptr<GameComponent> made(CreateDecoderGame(nullptr, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetGameId(), 22);
}

// Every difficulty over many seeds: the types, four distinct answers of decoder symbols, the right one
// the asked operator's output, distinct operator glyphs, and type 3's excluded answers.
TEST_F(DecoderQuestions, SeededQuestionsKeepEveryRuleOfTheirType)
{
    DecoderGame game(nullptr, nullptr);
    // Difficulty 2 must produce both type 2 and type 3 across its 150 seeds, since the set of
    // types seen must match exactly.
    const std::set<int32_t> types[5] = {{0}, {1}, {2, 3}, {4}, {4}};
    for (int32_t d = 0; d < 5; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        std::set<int32_t> seen;
        for (uint32_t seed = 1; seed <= 150; ++seed)
        {
            Seed(seed + 997u * uint32_t(d));
            DecoderQuestion q;
            game.BuildQuestion(q);
            const std::string at = "difficulty " + std::to_string(d) + " seed " + std::to_string(seed);
            seen.insert(q.type);
            ASSERT_EQ(types[d].count(q.type), 1u) << at;
            ASSERT_EQ(q.answers.size(), 4u) << at;
            ASSERT_TRUE(q.correct >= 0 && q.correct < 4) << at;
            EXPECT_EQ(std::set<std::u16string>(q.answers.begin(), q.answers.end()).size(), 4u) << at;

            // Answers: glyph style 2, then one decoder symbol in a stock colour.
            std::vector<DecoderSymbol> symbols;
            for (const std::u16string& a : q.answers)
            {
                ASSERT_FALSE(a.empty());
                // Each answer opens with style code 2. Dropping that first character with
                // substr(1) leaves the symbol markup that ApplyToSymbol returns.
                EXPECT_EQ(a[0], MakeTextStyleCode(2)) << at;
                const DecoderSymbol s = DecoderRead(a);
                EXPECT_TRUE(s.glyph >= 0x4017 && s.glyph <= 0x402F) << at;
                EXPECT_TRUE(s.colour >= 2 && s.colour <= 8) << at;
                symbols.push_back(s);
            }
            EXPECT_EQ(q.answers[size_t(q.correct)].substr(1), q.asked.ApplyToSymbol(q.questionRow, q.colour))
                << at;
            // From type 2 upward, every answer stays in the question's row, so the wrong answers
            // differ only in variant or colour.
            if (q.type >= 2)
                for (const DecoderSymbol& s : symbols)
                    EXPECT_EQ(DecoderRowOf(s.glyph), q.questionRow)
                        << at << ": only the variant or colour differs";

            // The operators' glyphs are pairwise different texts.
            for (size_t i = 0; i < q.operators.size(); ++i)
                for (size_t j = i + 1; j < q.operators.size(); ++j)
                    EXPECT_NE(q.operators[i].text, q.operators[j].text) << at;
            EXPECT_EQ(q.operators.size(), q.type == 4 ? 3u : 2u) << at;
            EXPECT_NE(q.exampleRow, q.questionRow) << at;
            if (q.type == 4)
                EXPECT_TRUE(q.thirdRow != q.questionRow && q.thirdRow != q.exampleRow && q.thirdRow >= 0)
                    << at;

            if (q.type == 3)
            {
                // Type 3 wrong answers must differ from the other operator's output on the
                // question, and from the example's output through both operators.
                const DecoderTransformer both = q.operators[0] + q.operators[1];
                for (const std::u16string& a : q.answers)
                {
                    EXPECT_NE(a.substr(1), q.other.ApplyToSymbol(q.questionRow, q.colour))
                        << at << ": the other operator's result";
                    EXPECT_NE(a.substr(1), both.ApplyToSymbol(q.exampleRow, q.colour))
                        << at << ": the example's output";
                }
            }

            // The question: operator glyphs and inputs, "=" and the outputs, the open one a question mark.
            const std::vector<SymbolRun> runs = DecodeSymbolRuns(q.text);
            int32_t marks = 0, equals = 0, operators = 0;
            for (const SymbolRun& r : runs)
            {
                marks += r.glyph == 0x407B;
                equals += r.glyph == u'=';
                operators += r.glyph >= 0x4008 && r.glyph <= 0x400A;
            }
            EXPECT_EQ(marks, 1) << at;
            EXPECT_EQ(runs.back().glyph, 0x407B) << at;
            const int32_t examples = q.type == 4 ? 2 : 1;
            EXPECT_EQ(equals, examples + 1) << at;
            // Operator glyphs drawn per question: 2 for type 0, 3 for type 3, 5 for type 4, and 4
            // for types 1 and 2.
            const int32_t perEquation = q.type == 0 ? 2 : q.type == 3 ? 3 : q.type == 4 ? 5 : 4;
            EXPECT_EQ(operators, perEquation) << at;
            EXPECT_EQ(runs.back().line, q.type == 4 ? 3 : 0) << at;
        }
        EXPECT_EQ(seen, types[d]) << "difficulty " << d;
    }
}

// One question decoded whole: difficulty 0 shows one operator on the example and on the open equation.
TEST_F(DecoderQuestions, ADifficultyZeroQuestionDecodesIntoTwoEquations)
{
    // Difficulty 0 with seed 31 gives a type 0 question, and the runs below are read from it.
    GameState::Instance()->SetDifficulty(0);
    Seed(31);
    DecoderGame game(nullptr, nullptr);
    DecoderQuestion q;
    game.BuildQuestion(q);
    ASSERT_EQ(q.type, 0);
    const std::vector<SymbolRun> runs = DecodeSymbolRuns(q.text);
    // operator, input, "=", output; operator, input, "=", mark.
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_TRUE(runs[0].glyph >= 0x4008 && runs[0].glyph <= 0x400A);
    EXPECT_EQ(runs[4].glyph, runs[0].glyph);
    EXPECT_EQ(runs[4].colour, runs[0].colour) << "the same operator twice";
    EXPECT_EQ(runs[1].glyph, DecoderSymbolGlyph(q.exampleRow, 0));
    EXPECT_EQ(runs[5].glyph, DecoderSymbolGlyph(q.questionRow, 0));
    EXPECT_EQ(runs[1].colour, q.colour);
    EXPECT_EQ(runs[5].colour, q.colour);
    EXPECT_EQ(runs[2].glyph, u'=');
    EXPECT_EQ(runs[2].colour, 0);
    // The example's output run must match the asked operator applied to the example row in the
    // question's colour.
    const DecoderSymbol out = DecoderRead(q.asked.ApplyToSymbol(q.exampleRow, q.colour));
    EXPECT_EQ(runs[3].glyph, out.glyph);
    EXPECT_EQ(runs[3].colour, out.colour);
    EXPECT_EQ(runs[6].glyph, u'=');
    EXPECT_EQ(runs[7].glyph, 0x407B);
    // The strictly rising x shows all eight runs laid out left to right.
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_GT(runs[i].x, runs[i - 1].x) << i;
    EXPECT_FLOAT_EQ(runs[1].scale, 1.5f);
    EXPECT_FLOAT_EQ(runs[0].scale, 1.0f);
}

using DecoderRoundAt = LogicRoundTest;

TEST_P(DecoderRoundAt, RightWrongAndTimedOut)
{
    // Seeding with 60 plus the difficulty keeps each instantiation's questions distinct; the limit
    // follows that difficulty.
    const float seconds[5] = {15.0f, 13.0f, 7.0f, 10.0f, 10.0f};
    PlayRightWrongAndTimedOut(DecoderGame::kGameId, "LGC_DECODER", seconds[GetParam()],
                              60 + uint32_t(GetParam()));
    // After the round has been played, a correct index of 0 or more must remain set.
    EXPECT_EQ(static_cast<DecoderGame*>(game)->GetCorrectIndex() >= 0, true);
}

// Instantiates the round once for each difficulty 0..4.
INSTANTIATE_TEST_SUITE_P(EveryDifficulty, DecoderRoundAt, ::testing::Range(0, 5));
