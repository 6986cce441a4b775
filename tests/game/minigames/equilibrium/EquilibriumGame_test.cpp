// The balance puzzles: moments and the missing weight's distance, each type's placement over many
// seeds, the questions of every grade and their answer time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../../SeededGameTest.h"
#include "game/core/GameState.h"
#include "game/minigames/equilibrium/EquilibriumGame.h"
#include "game/play/AnswerChoices.h"
#include "game/data/NumberText.h"
#include "game/play/QuestionText.h"
#include "game/play/scenes/NumericLayouts.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
// Cells of one side by distance: index 4 - d on the left, 3 + d on the right.
constexpr int32_t EqLeft(int32_t d)
{
    return 4 - d;
}
constexpr int32_t EqRight(int32_t d)
{
    return 3 + d;
}

class EquilibriumTest : public SeededGameTest
{
  protected:
    void TearDown() override
    {
        if (AnswerChoices* choices = AnswerChoices::Instance())
            choices->Clear();
        if (QuestionText* text = QuestionText::Instance())
            text->ClearText();
    }
};

// The total a side carries at a distance, the missing weight counted as the answer.
int32_t EqTotal(const EquilibriumGame& g, int32_t cell)
{
    int32_t sum = 0;
    for (int32_t v : {g.GetFirstRow(cell), g.GetSecondRow(cell)})
        sum += v == kBalanceMissing ? g.GetAnswer() : std::max(v, 0);
    return sum;
}
} // namespace

TEST(EquilibriumMoments, WorkedExamplesAndTheMissingWeightsDistance)
{
    struct Case
    {
        const char* name;
        int32_t first[8];
        int32_t second[8];
        int32_t left, right, answer;
    };
    const Case cases[] = {
        // Type 0, k = 2: L2 = 20, R2 = 14 with the missing weight on top of it.
        {"type 0", {-1, -1, 20, -1, -1, 14, -1, -1}, {-1, -1, -1, -1, -1, -2, -1, -1}, 40, 28, 6},
        // Type 3, k = 3: R3 = 4, R2 = 5, the missing weight at L1.
        {"type 3", {-1, -1, -1, -2, -1, 5, 4, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}, 0, 22, 22},
        // A missing weight in the second row at distance 3; cells below 1 weigh nothing.
        {"second row", {-1, 7, -1, -1, 0, -1, 9, -1}, {-1, -2, -1, -1, -1, -1, -1, -1}, 21, 27, 2},
        // Distance 4 outranks a nearer one; a difference that does not divide is truncated.
        {"distance 4 first", {5, -1, -1, -1, -2, -1, -1, -2}, {-1, -1, -1, -1, -1, -1, -1, -1}, 20, 0, 5},
        {"truncated", {-1, -1, -1, 3, -1, -1, -1, -2}, {-1, -1, -1, -1, -1, -1, -1, -1}, 3, 0, 0},
        {"no missing weight", {-1, -1, -1, 2, 6, -1, -1, -1}, {-1, -1, -1, 1, -1, -1, -1, -1}, 3, 6, 3},
    };
    for (const Case& c : cases)
    {
        int32_t left = -1, right = -1, answer = -1;
        EquilibriumGame::ComputeMoments(c.first, c.second, &left, &right, &answer);
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(right, c.right) << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
    }
}

// Every type over many seeds: one missing weight, second weights only on set cells, nothing beyond the
// span, the answer at least 1 and the beam level with it.
TEST_F(EquilibriumTest, EachTypePlacesItsWeightsWithinTheSpanAndTheAnswerLevelsTheBeam)
{
    struct Row
    {
        int32_t type;
        int32_t spanLow, spanHigh;
        int32_t missingCell; // where the missing weight always is; -1 when it varies
        bool missingSecond;  // in the second row
    };
    const Row rows[] = {
        {0, 1, 4, -1, true},         {1, 1, 4, -1, true},          {2, 2, 4, EqRight(1), false},
        {3, 2, 4, EqLeft(1), false}, {4, 2, 4, EqRight(1), false}, {5, 2, 4, EqLeft(1), false},
        {6, 2, 4, -1, false},        {7, 4, 4, -1, false},         {8, 4, 4, -1, false},
    };
    EquilibriumGame game(nullptr, nullptr);
    for (const Row& row : rows)
    {
        qkSeedLibraryRandom(uint32_t(700 + row.type));
        bool spans[5] = {};
        for (int32_t i = 0; i < 300; ++i)
        {
            game.PlaceWeights(row.type);
            const int32_t k = game.GetSpan();
            ASSERT_GE(k, row.spanLow) << row.type;
            ASSERT_LE(k, row.spanHigh) << row.type;
            spans[k] = true;
            int32_t missing = 0;
            int32_t missingCell = -1;
            bool missingInSecond = false;
            for (int32_t c = 0; c < kBalancePositions; ++c)
            {
                const int32_t a = game.GetFirstRow(c);
                const int32_t b = game.GetSecondRow(c);
                // A weight drawn as another less a step may come to 0 (types 0 and 2): it weighs nothing.
                ASSERT_TRUE(a == kBalanceEmpty || a == kBalanceMissing || a >= 0)
                    << row.type << " cell " << c;
                ASSERT_TRUE(b == kBalanceEmpty || b == kBalanceMissing || b >= 1)
                    << row.type << " cell " << c;
                if (b != kBalanceEmpty)
                    ASSERT_NE(a, kBalanceEmpty) << "a second weight on an empty cell, type " << row.type;
                if (c < 4 - k || c > 3 + k)
                    ASSERT_TRUE(a == kBalanceEmpty && b == kBalanceEmpty) << row.type << " beyond span " << k;
                if (a == kBalanceMissing || b == kBalanceMissing)
                    missingCell = c, missingInSecond = b == kBalanceMissing;
                missing += (a == kBalanceMissing) + (b == kBalanceMissing);
            }
            ASSERT_EQ(missing, 1) << row.type;
            ASSERT_EQ(missingInSecond, row.missingSecond) << row.type;
            if (row.missingCell >= 0)
                ASSERT_EQ(missingCell, row.missingCell) << row.type;
            if (row.type <= 1)
                ASSERT_EQ(missingCell, row.type == 0 ? EqRight(k) : EqLeft(k));
            ASSERT_GE(game.GetAnswer(), 1) << row.type;
            int32_t left = 0, right = 0;
            for (int32_t d = 1; d <= 4; ++d)
            {
                left += d * EqTotal(game, EqLeft(d));
                right += d * EqTotal(game, EqRight(d));
            }
            ASSERT_EQ(left, right) << "type " << row.type << " does not balance with answer "
                                   << game.GetAnswer();
        }
        for (int32_t k = row.spanLow; k <= row.spanHigh; ++k)
            EXPECT_TRUE(spans[k]) << "type " << row.type << " never spans " << k;
    }
}

TEST(EquilibriumOptions, FourDistinctValuesAtLeastOneAscendingEvenForTheLowestAnswers)
{
    const RandomStateGuard saved;
    for (int32_t answer : {1, 2, 3, 4, 9, 40})
        for (uint32_t seed = 1; seed <= 200; ++seed)
        {
            qkSeedLibraryRandom(seed);
            int32_t options[4] = {};
            int32_t index = -1;
            EquilibriumGame::PickAnswerOptions(answer, options, &index);
            ASSERT_GE(index, 0);
            ASSERT_LT(index, 4);
            ASSERT_EQ(options[index], answer);
            ASSERT_GE(options[0], 1) << answer;
            for (int32_t i = 1; i < 4; ++i)
                ASSERT_LT(options[i - 1], options[i]) << answer << " seed " << seed;
            ASSERT_LE(options[3] - options[0], 11) << "wrong values stay near the answer";
        }
}

// Seeded questions at every grade: the type within the grade's row, the answers on show, the picture's
// span, and no mirror image above the first grade (where the first two types always are one).
TEST_F(EquilibriumTest, SeededQuestionsPerGrade)
{
    const int32_t low[] = {0, 1, 2, 5, 7};
    const int32_t high[] = {1, 2, 4, 6, 8};
    const float seconds[] = {15.0f, 16.25f, 17.5f, 18.75f, 20.0f};
    EquilibriumGame game(nullptr, nullptr);
    AnswerChoices* choices = AnswerChoices::Instance();
    for (int32_t d = 0; d < 5; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        ASSERT_EQ(GameState::Instance()->GetDifficultyIndex(), d);
        EXPECT_FLOAT_EQ(game.GetAnswerTimeLimit(), seconds[d]) << d;
        qkSeedLibraryRandom(uint32_t(40 + d));
        int32_t mirrors = 0;
        for (int32_t i = 0; i < 150; ++i)
        {
            choices->Clear();
            game.GenerateQuestion();
            const int32_t type = game.GetQuestionType();
            ASSERT_GE(type, low[d]);
            ASSERT_LE(type, high[d]);
            mirrors += game.IsMirrorPuzzle();
            if (d > 0)
                ASSERT_FALSE(game.IsMirrorPuzzle()) << "grade " << d << " type " << type;
            ASSERT_EQ(choices->GetItemCount(), 4);
            int32_t previous = 0;
            for (int32_t n = 0; n < 4; ++n)
            {
                const int32_t v = ParseDigits(choices->GetItemText(n).c_str());
                ASSERT_EQ(v, game.GetAnswerOption(n));
                ASSERT_GT(v, previous) << "at least 1, distinct and ascending";
                previous = v;
            }
            ASSERT_EQ(choices->FindItemListedFor(0), game.GetCorrectIndex());
            ASSERT_EQ(game.GetAnswerOption(game.GetCorrectIndex()), game.GetAnswer());
            // The picture: an offset, then a pan for each of the 2k positions (the last one's is left
            // out, the pivot brings one), one question mark.
            const std::u16string text = QuestionText::Instance()->GetText();
            ASSERT_FALSE(text.empty());
            const int32_t k = game.GetSpan();
            if (type >= 7)
                ASSERT_EQ(k, 4);
            EXPECT_EQ(std::count(text.begin(), text.end(), kSymbolGlyphPan), 2 * k) << type;
            EXPECT_EQ(std::count(text.begin(), text.end(), kSymbolGlyphBeam), 1);
            EXPECT_EQ(std::count(text.begin(), text.end(), kQuestionMarkGlyph), 1);
            EXPECT_TRUE(game.GetQuestionPicture().empty()) << "released once shown";
        }
        if (d == 0)
            EXPECT_GT(mirrors, 0) << "the first grade keeps its mirror images";
    }
}
