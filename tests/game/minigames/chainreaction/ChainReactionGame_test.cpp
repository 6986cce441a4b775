// Chain Reaction's questions: the lengths, cycles and gap by grade, the chain drawn back from its markup,
// the four runs (one right, three new ones), the sizes by chain length, and a round played end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

#include "../../SeededGameTest.h"
#include "../symbollogic/LogicRound.h"
#include "../symbollogic/SymbolRuns.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/chainreaction/ChainReactionGame.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
// The glyph the chain markup draws over each hidden symbol; the decoder questions below expect the
// same glyph as their open answer's mark.
constexpr char16_t kChainMark = 0x407B;

using ChainSeeds = SeededGameTest;

using ChainLengths = ChainSeeds;
using ChainQuestions = ChainSeeds;

// The glyph runs of one answer, without its centring move.
std::vector<SymbolRun> ChainAnswerRuns(const std::u16string& answer)
{
    // An answer decodes to one run per hidden symbol, each with its glyph, colour and style, so
    // the tests compare runs field by field with the chain.
    return DecodeSymbolRuns(answer);
}
} // namespace

// Over 64 seeds per grade, every length SetChainLength picks is collected. Grades 0..3 must only
// ever give 12. From grade 4, both the table value and the table value plus one must appear; grade
// 7, for example, must show both 22 and 23.
TEST_F(ChainLengths, GradesFourToTenGiveTheTableLengthOrOneMore)
{
    const int32_t base[11] = {12, 12, 12, 12, 12, 15, 18, 22, 25, 28, 32};
    ChainReactionGame game(nullptr, nullptr);
    for (int32_t g = 0; g <= 10; ++g)
    {
        std::set<int32_t> seen;
        for (uint32_t seed = 1; seed <= 64; ++seed)
        {
            // Reseeding before each pick makes every length reproducible, and the 64 seeds are
            // relied on to reach both allowed values.
            Seed(seed);
            game.SetChainLength(g);
            seen.insert(game.GetChainLength());
        }
        // Comparing whole sets fails a grade that never produces the longer length, not just one
        // that produces a length out of range.
        const std::set<int32_t> expected =
            g < 4 ? std::set<int32_t>{12} : std::set<int32_t>{base[g], base[g] + 1};
        EXPECT_EQ(seen, expected) << "grade " << g;
    }
}

TEST(ChainSizes, SpacingAndScaleFollowTheChainLength)
{
    struct Row
    {
        int32_t chain, window;
        float spacing, scale, answerScale;
    };
    // 12 symbols: 25 and 0.075; 33: 15 and 0.05; answers 1.2 x, shrunk by 5 / w once wider than 5.
    const Row rows[] = {
        {12, 1, 25.0f, 0.075f, 0.09f},                                           // 24 x 0.09 = 2.16
        {12, 3, 25.0f, 0.075f, 0.09f * 5.0f / ((25.0f * 2.0f + 24.0f) * 0.09f)}, // 6.66
        {33, 2, 15.0f, 0.05f, 0.06f},                                            // 39 x 0.06 = 2.34
        {33, 5, 15.0f, 0.05f, 0.06f * 5.0f / ((15.0f * 4.0f + 24.0f) * 0.06f)},  // 5.04
        {40, 1, 15.0f, 0.05f, 0.06f},
        {5, 1, 25.0f, 0.075f, 0.09f},
    };
    ChainReactionGame game(nullptr, nullptr);
    // The ForTest setters fix both lengths without a random pick. The rows for 40 and 5 show
    // lengths beyond 33 or below 12 keeping the sizes of those two ends.
    for (const Row& r : rows)
    {
        game.SetChainLengthForTest(r.chain);
        game.SetWindowLengthForTest(r.window);
        EXPECT_FLOAT_EQ(game.GetSymbolSpacing(), r.spacing) << r.chain;
        EXPECT_FLOAT_EQ(game.GetQuestionScale(), r.scale) << r.chain;
        // A window of 3 at chain 12 is (25 x 2 + 24) x 0.09 = 6.66 wide, over 5, so the answer
        // scale shrinks to 0.09 x 5 / 6.66, about 0.0676.
        EXPECT_NEAR(game.GetAnswerScale(), r.answerScale, 1e-6f) << r.chain << " " << r.window;
    }
}

// Before any question is built, every length and count reads -1 and the hidden start reads
// 0x7FFFFFFF. The factory's component is owned here by unique_ptr.
TEST(ChainGame, FieldsStartUnsetAndTheFactoryMakesGameTwenty)
{
    ChainReactionGame game(nullptr, nullptr);
    EXPECT_EQ(game.GetWindowLength(), -1);
    EXPECT_EQ(game.GetChainLength(), -1);
    EXPECT_EQ(game.GetColourCycleLength(), -1);
    EXPECT_EQ(game.GetShapeCycleLength(), -1);
    EXPECT_EQ(game.GetShapeCount(), -1);
    EXPECT_EQ(game.GetHiddenStart(), 0x7FFFFFFF);
    std::unique_ptr<GameComponent> made(CreateChainReactionGame(nullptr, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetGameId(), 20);
}

// Every grade over many seeds: the cycles, the chain built from them, its markup, and the four runs.
TEST_F(ChainQuestions, SeededQuestionsKeepEveryRuleOfTheirGrade)
{
    const int32_t base[11] = {12, 12, 12, 12, 12, 15, 18, 22, 25, 28, 32};
    ChainReactionGame game(nullptr, nullptr);
    for (int32_t g = 0; g <= 10; ++g)
    {
        bool gapAtStart = false, gapElsewhere = false;
        for (uint32_t seed = 1; seed <= 120; ++seed)
        {
            // Offsetting by 1000 per grade keeps the grades from replaying one another's random
            // sequences.
            Seed(seed + 1000u * uint32_t(g));
            ChainQuestion q;
            game.BuildQuestion(g, q);
            const std::string at = "grade " + std::to_string(g) + " seed " + std::to_string(seed);
            const int32_t w = game.GetWindowLength();
            const int32_t n = game.GetChainLength();
            const int32_t start = game.GetHiddenStart();
            // The base window by grade is 1 at grade 0, 2 for 1..3, 3 for 4..6, 4 for 7..9 and 5
            // at 10. From grade 1 it may be one more; grade 4 gives (4 + 2) / 3 + 1 = 3, so 3 or
            // 4.
            const int32_t window = (g + 2) / 3 + 1;
            EXPECT_TRUE(w == window || (g >= 1 && w == window + 1)) << at;
            if (g == 0)
                EXPECT_EQ(w, 1) << at;
            EXPECT_TRUE(n == base[g] || (g >= 4 && n == base[g] + 1)) << at;
            // Grades 0..2 must hide the tail of the chain. From grade 3, the two flags must show,
            // across the 120 seeds, a gap at index 0 and a gap strictly inside.
            if (g <= 2)
                EXPECT_EQ(start, n - w) << at << ": the gap ends the chain";
            ASSERT_GE(start, 0) << at;
            ASSERT_LE(start + w, n) << at;
            gapAtStart = gapAtStart || start == 0;
            gapElsewhere = gapElsewhere || (start > 0 && start + w < n);

            // The cycles.
            const int32_t colours = game.GetColourCycleLength();
            // The colour cycle has (g + 1) / 3 + 3 or that plus one entries: 3 or 4 at grade 0, 6
            // or 7 at grade 10. Each entry lies in 2..8, and the entries must not all be equal.
            EXPECT_TRUE(colours == (g + 1) / 3 + 3 || colours == (g + 1) / 3 + 4) << at;
            ASSERT_EQ(q.colourCycle.size(), size_t(colours));
            EXPECT_NE(std::count(q.colourCycle.begin(), q.colourCycle.end(), q.colourCycle[0]), colours)
                << at << ": one colour throughout";
            for (int32_t c : q.colourCycle)
                EXPECT_TRUE(c >= 2 && c <= 8) << at;
            const int32_t shapes = game.GetShapeCycleLength();
            // Up to grade 5 the shape cycle matches the colour cycle's length. Above that it
            // differs by 1 to 3, so shape and colour fall out of step along the chain.
            if (g <= 5)
                EXPECT_EQ(shapes, colours) << at;
            else
                EXPECT_TRUE(shapes != colours && std::abs(shapes - colours) <= 3) << at;
            const int32_t inPlay = game.GetShapeCount();
            // One shape is in play up to grade 5, two to grade 8, then three. Each of the first
            // inPlay shapes must appear in the cycle, and no other shape may.
            EXPECT_EQ(inPlay, g <= 5 ? 1 : g <= 8 ? 2 : 3) << at;
            ASSERT_EQ(q.shapeCycle.size(), size_t(shapes));
            for (int32_t s = 0; s < inPlay; ++s)
                EXPECT_NE(std::find(q.shapeCycle.begin(), q.shapeCycle.end(), ChainReactionGame::kShapes[s]),
                          q.shapeCycle.end())
                    << at << ": shape " << s << " never used";
            for (char16_t s : q.shapeCycle)
                EXPECT_NE(std::find(ChainReactionGame::kShapes, ChainReactionGame::kShapes + inPlay, s),
                          ChainReactionGame::kShapes + inPlay)
                    << at;

            // The markup draws the chain with the gap under question marks.
            const std::vector<SymbolRun> runs = DecodeSymbolRuns(q.text);
            size_t r = 0;
            // Element j takes shapeCycle[j % shapes] and colourCycle[j % colours]; with 3 shapes
            // and 4 colours, element 5 is shape 2 in colour 1. The run index r advances on its own
            // because a hidden element may take two runs.
            for (int32_t j = 0; j < n; ++j)
            {
                const ChainSymbol want = {q.shapeCycle[size_t(j % shapes)],
                                          q.colourCycle[size_t(j % colours)]};
                ASSERT_TRUE(q.chain[size_t(j)] == want) << at << " element " << j;
                ASSERT_LT(r, runs.size()) << at;
                if (j < start || j >= start + w)
                {
                    EXPECT_EQ(runs[r].glyph, want.glyph) << at << " element " << j;
                    EXPECT_EQ(runs[r].colour, want.colour) << at << " element " << j;
                    ++r;
                    continue;
                }
                // With a single shape, the hidden element's shape is drawn in colour 0 before its
                // mark, giving two runs. With more shapes, only the mark is drawn.
                if (inPlay == 1)
                {
                    EXPECT_EQ(runs[r].glyph, want.glyph) << at << ": the shape is given away";
                    EXPECT_EQ(runs[r].colour, 0) << at;
                    ++r;
                }
                ASSERT_LT(r, runs.size()) << at;
                EXPECT_EQ(runs[r].glyph, kChainMark) << at << " element " << j;
                EXPECT_EQ(runs[r].colour, 0) << at;
                ++r;
            }
            // Every decoded run must be consumed: nothing follows the last element.
            EXPECT_EQ(r, runs.size()) << at;

            // The four runs: the right one is the hidden symbols, the others differ from it and each other.
            ASSERT_EQ(q.answers.size(), 4u) << at;
            ASSERT_TRUE(q.correct >= 0 && q.correct < 4) << at;
            const std::set<std::u16string> distinct(q.answers.begin(), q.answers.end());
            EXPECT_EQ(distinct.size(), 4u) << at;
            // The right answer reproduces the hidden slice in order, and its style counts each
            // symbol's place in the run from 0.
            const std::vector<SymbolRun> right = ChainAnswerRuns(q.answers[size_t(q.correct)]);
            ASSERT_EQ(right.size(), size_t(w)) << at;
            for (int32_t l = 0; l < w; ++l)
            {
                EXPECT_EQ(right[size_t(l)].glyph, q.chain[size_t(start + l)].glyph) << at;
                EXPECT_EQ(right[size_t(l)].colour, q.chain[size_t(start + l)].colour) << at;
                EXPECT_EQ(right[size_t(l)].style, l) << at;
            }
            // Every answer has the window's width, only in-play shapes and colours 2..8. At grade
            // 10, wrong answers too may only use colours from the cycle.
            for (int32_t k = 0; k < 4; ++k)
            {
                const std::vector<SymbolRun> run = ChainAnswerRuns(q.answers[size_t(k)]);
                ASSERT_EQ(run.size(), size_t(w)) << at;
                for (const SymbolRun& s : run)
                {
                    EXPECT_NE(
                        std::find(ChainReactionGame::kShapes, ChainReactionGame::kShapes + inPlay, s.glyph),
                        ChainReactionGame::kShapes + inPlay)
                        << at;
                    EXPECT_TRUE(s.colour >= 2 && s.colour <= 8) << at;
                    if (g == 10)
                        EXPECT_NE(std::find(q.colourCycle.begin(), q.colourCycle.end(), s.colour),
                                  q.colourCycle.end())
                            << at << ": a grade-10 colour from outside the cycle";
                }
            }
        }
        if (g >= 3)
            EXPECT_TRUE(gapAtStart && gapElsewhere) << "grade " << g << ": the gap may lie anywhere";
    }
}

// One question decoded whole: grade 0 hides the last symbol of twelve, a single shape throughout.
TEST_F(ChainQuestions, AGradeZeroQuestionDecodesIntoElevenSymbolsAndTheMarkedLastOne)
{
    // Seed 77 at grade 0 gives a chain of 12 with a window of 1, so only the last symbol is
    // hidden.
    Seed(77);
    ChainReactionGame game(nullptr, nullptr);
    ChainQuestion q;
    game.BuildQuestion(0, q);
    ASSERT_EQ(game.GetChainLength(), 12);
    ASSERT_EQ(game.GetWindowLength(), 1);
    const std::vector<SymbolRun> runs = DecodeSymbolRuns(q.text);
    // The 13 runs are 11 visible symbols, the hidden twelfth shape in colour 0, and its mark.
    ASSERT_EQ(runs.size(), 13u) << "eleven symbols, the given shape and its question mark";
    for (size_t j = 0; j < 11; ++j)
    {
        EXPECT_EQ(runs[j].glyph, 0x4009) << j;
        EXPECT_EQ(runs[j].style, int32_t(j)) << j;
        EXPECT_EQ(runs[j].line, 0);
        if (j > 0)
            EXPECT_GT(runs[j].x, runs[j - 1].x) << "the chain runs left to right";
    }
    // The wave: a step of 5 sin(j pi / 5) after symbol j.
    EXPECT_NEAR(runs[1].y - runs[0].y, 0.0f, 0.05f);
    // Worked steps: after symbol 0 the step is 5 sin 0 = 0; after symbol 1 it is 5 sin(pi / 5),
    // about 2.94; after symbol 5 it is 5 sin(pi) = 0.
    EXPECT_NEAR(runs[2].y - runs[1].y, 5.0f * std::sin(3.14159265f / 5.0f), 0.1f);
    EXPECT_NEAR(runs[6].y - runs[5].y, 5.0f * std::sin(5.0f * 3.14159265f / 5.0f), 0.1f);
    EXPECT_EQ(runs[11].glyph, 0x4009);
    EXPECT_EQ(runs[11].colour, 0);
    EXPECT_EQ(runs[12].glyph, kChainMark);
    const float shapeWidth = MeasureTextWidth(std::u16string(1, char16_t(0x4009)));
    // The mark starts 5 short of the shape's right edge, so it overlaps the shape. Symbols sit 25
    // plus one shape width apart, the spacing a 12-long chain uses.
    EXPECT_NEAR(runs[12].x, runs[11].x + shapeWidth - 5.0f, 0.01f) << "the mark sits over the shape";
    EXPECT_NEAR(runs[11].x - runs[10].x, 25.0f + shapeWidth, 0.01f);
    // The right run is the twelfth symbol in its own colour; the wrong ones are the same shape in other
    // colours.
    const std::vector<SymbolRun> right = DecodeSymbolRuns(q.answers[size_t(q.correct)]);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].colour, q.chain[11].colour);
    // With one shape throughout, a wrong answer can only differ from the right one in colour.
    for (int32_t k = 0; k < 4; ++k)
        if (k != q.correct)
            EXPECT_NE(DecodeSymbolRuns(q.answers[size_t(k)])[0].colour, right[0].colour);
}

namespace
{
class ChainRound : public RoundDriverTest
{
};
} // namespace

// Difficulty 4 always plays grade 10: the longest chains and all three shapes.
TEST_F(ChainRound, DifficultyFourAlwaysPlaysGradeTen)
{
    // At difficulty 4, each GenerateQuestion must set grade-10 values: a chain of 32 or more,
    // three shapes, a 20 s limit and four answer items in layout 2. ClearQuestion runs before the
    // next question is generated.
    ASSERT_TRUE(Build(ChainReactionGame::kGameId, 4, 6, 3, 5));
    auto* chain = static_cast<ChainReactionGame*>(game);
    for (int32_t i = 0; i < 30; ++i)
    {
        chain->GenerateQuestion();
        EXPECT_GE(chain->GetChainLength(), 32);
        EXPECT_EQ(chain->GetShapeCount(), 3);
        EXPECT_EQ(Round()->timeLimit, 20.0f);
        EXPECT_EQ(AnswerChoices::Instance()->GetItemCount(), 4);
        EXPECT_EQ(AnswerChoices::Instance()->GetLayout(), 2);
        chain->ClearQuestion();
    }
}

using ChainRoundAt = LogicRoundTest;

// Right scores 100 and the bonus; a wrong pick is result 2; no pick times out at 20 s.
TEST_P(ChainRoundAt, RightWrongAndTimedOut)
{
    // Seeding with 40 plus the difficulty gives each instantiation its own questions; the limit is
    // 20 s at every difficulty.
    PlayRightWrongAndTimedOut(ChainReactionGame::kGameId, "LGC_CHAIN_REACTION", 20.0f,
                              40 + uint32_t(GetParam()));
}

// Instantiates the round once for each difficulty 0..4.
INSTANTIATE_TEST_SUITE_P(EveryDifficulty, ChainRoundAt, ::testing::Range(0, 5));
