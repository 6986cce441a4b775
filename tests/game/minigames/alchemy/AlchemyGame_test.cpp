// Alchemy's questions: the modes by difficulty, the recipes covering the three pairs, the task read back
// from its markup and mixed again by the recipes shown, the three colour answers, and a round played end
// to end.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "../../SeededGameTest.h"
#include "../symbollogic/LogicRound.h"
#include "../symbollogic/SymbolRuns.h"
#include "game/core/GameState.h"
#include "game/minigames/alchemy/AlchemyGame.h"
#include "game/play/AnswerChoices.h"
#include "game/play/QuestionText.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
// Fixture that clears the shared answer choices, resets their settings and clears the question
// text after each test, so one test's question does not carry into the next.
class AlchemySeeds : public SeededGameTest
{
  protected:
    void TearDown() override
    {
        if (AnswerChoices* choices = AnswerChoices::Instance())
        {
            choices->Clear();
            choices->ResetSettings();
        }
        if (QuestionText* text = QuestionText::Instance())
            text->ClearText();
        SeededGameTest::TearDown();
    }
};

using AlchemyQuestions = AlchemySeeds;

// What the question shows, read back from its runs: three recipe rows, then the mixes and the result.
struct AlchemyShown
{
    AlchemyRecipe recipes[3];
    std::vector<std::pair<int32_t, int32_t>> mixes; // mix colour, blob colour (0 for the hidden one)
    int32_t result = -1;                            // 0 when asked
};

// Expects three recipe rows of five runs each (blob, '+', blob, '=', blob), then the task. A row
// is read only while more runs follow it. On too few runs, it returns with the remaining rows
// unread, so later checks fail instead of indexing past the end.
AlchemyShown AlchemyRead(const std::u16string& text)
{
    AlchemyShown shown;
    const std::vector<SymbolRun> runs = DecodeSymbolRuns(text);
    size_t r = 0;
    for (int32_t row = 0; row < 3; ++row)
    {
        // blob + blob = blob
        EXPECT_LE(r + 5, runs.size());
        if (r + 5 >= runs.size())
            return shown;
        EXPECT_EQ(runs[r].glyph, AlchemyGame::kRecipeBlob);
        EXPECT_EQ(runs[r + 1].glyph, u'+');
        EXPECT_EQ(runs[r + 1].colour, 1);
        EXPECT_EQ(runs[r + 2].glyph, AlchemyGame::kRecipeBlob);
        EXPECT_EQ(runs[r + 3].glyph, u'=');
        EXPECT_EQ(runs[r + 4].glyph, AlchemyGame::kRecipeBlob);
        EXPECT_NEAR(runs[r].x, 16.0f, 0.01f) << "each row starts at the left edge";
        // Rows stack downward in steps of 32: row 0 at -32, row 1 at 0, row 2 at 32.
        EXPECT_NEAR(runs[r].y, -32.0f + 32.0f * float(row), 0.1f);
        shown.recipes[row] = {runs[r].colour, runs[r + 2].colour, runs[r + 4].colour};
        r += 5;
    }
    // After the rows, each mix glyph is followed by a result blob, and its pair is recorded. A
    // blob of colour 0 is the hidden ingredient, followed by a question mark that is skipped. '='
    // ends the task, and the run after it gives the result colour. Any other run must be '+'.
    for (; r < runs.size(); ++r)
    {
        const SymbolRun& run = runs[r];
        if (run.glyph == AlchemyGame::kMixGlyph)
        {
            EXPECT_LT(r + 1, runs.size());
            if (r + 1 >= runs.size())
                break;
            EXPECT_EQ(runs[r + 1].glyph, AlchemyGame::kResultBlob);
            shown.mixes.push_back({run.colour, runs[r + 1].colour});
            ++r;
            if (runs[r].colour == 0)
            {
                EXPECT_EQ(runs[r + 1].glyph, AlchemyGame::kQuestionMark);
                ++r;
            }
        }
        else if (run.glyph == u'=')
        {
            EXPECT_LT(r + 1, runs.size());
            if (r + 1 < runs.size())
                shown.result = runs[r + 1].colour;
            break;
        }
        else
            EXPECT_EQ(run.glyph, u'+');
    }
    return shown;
}

// The recipes as a player reads them.
int32_t AlchemyShownMix(const AlchemyRecipe (&recipes)[3], int32_t x, int32_t y)
{
    // A colour mixed with itself gives itself, with no recipe needed. Otherwise the recipe for the
    // pair is used in either order. A missing recipe fails the test and returns -1.
    if (x == y)
        return x;
    for (const AlchemyRecipe& r : recipes)
        if ((r.first == x && r.second == y) || (r.first == y && r.second == x))
            return r.result;
    ADD_FAILURE() << "no recipe for " << x << " and " << y;
    return -1;
}
} // namespace

TEST(AlchemyRules, MixingAColourWithItselfGivesThatColourAndPairsFollowTheRecipes)
{
    AlchemyGame game(nullptr, nullptr);
    // Recipes 3+2→3, 4+2→4 and 4+3→2. The rows check both orders: 2+3 and 3+2 give 3, and 3+4
    // gives 2 through the reversed recipe {4, 3, 2}.
    const AlchemyRecipe odd[3] = {{3, 2, 3}, {4, 2, 4}, {4, 3, 2}};
    game.SetRecipesForTest(odd);
    struct Row
    {
        int32_t x, y, result;
    };
    const Row rows[] = {{2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {2, 3, 3},
                        {3, 2, 3}, {2, 4, 4}, {4, 3, 2}, {3, 4, 2}};
    for (const Row& r : rows)
        EXPECT_EQ(game.Mix(r.x, r.y), r.result) << r.x << " + " << r.y;
    // The factory must return a game that reports id 21.
    std::unique_ptr<GameComponent> made(CreateAlchemyGame(nullptr, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetGameId(), 21);
}

TEST_F(AlchemyQuestions, ModesAndTimesByDifficulty)
{
    // Difficulty 0 allows only mode 0, difficulty 1 allows modes 0 and 1, and 2 to 4 allow modes 2
    // and 3. Sixty seeded draws must hit every allowed mode. The time limit is 15 s, dropping to
    // 10 s at difficulties 3 and 4.
    const std::set<int32_t> modes[5] = {{0}, {0, 1}, {2, 3}, {2, 3}, {2, 3}};
    const float seconds[5] = {15.0f, 15.0f, 15.0f, 10.0f, 10.0f};
    AlchemyGame game(nullptr, nullptr);
    for (int32_t d = 0; d < 5; ++d)
    {
        Seed(uint32_t(d) + 1);
        std::set<int32_t> seen;
        for (int32_t i = 0; i < 60; ++i)
            seen.insert(AlchemyGame::ChooseMode(d));
        EXPECT_EQ(seen, modes[d]) << d;
        GameState::Instance()->SetDifficulty(d);
        EXPECT_EQ(game.GetAnswerTimeLimit(), seconds[d]) << d;
    }
}

// Every difficulty over many seeds: the shown recipes cover the three pairs, the task mixed by them gives
// the expected colour (or, in mode 3, the one hidden ingredient does), and the answers are red, green,
// blue blobs.
TEST_F(AlchemyQuestions, SeededQuestionsAnswerWhatTheShownRecipesMake)
{
    AlchemyGame game(nullptr, nullptr);
    for (int32_t d = 0; d < 5; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        bool sameColoursSwapped = false;
        for (uint32_t seed = 1; seed <= 150; ++seed)
        {
            // The stride of 211 keeps the seed ranges apart: difficulty 0 uses 1 to 150,
            // difficulty 1 uses 212 to 361.
            Seed(seed + 211u * uint32_t(d));
            AnswerChoices::Instance()->Clear();
            game.GenerateQuestion();
            const std::string at = "difficulty " + std::to_string(d) + " seed " + std::to_string(seed);
            const int32_t mode = game.GetMode();
            const AlchemyShown shown = AlchemyRead(QuestionText::Instance()->GetText());

            // Three distinct unordered pairs from colours 2 to 4 means every pair of different
            // colours has a recipe. In mode 3, each recipe must make the third colour.
            std::set<std::set<int32_t>> pairs;
            for (const AlchemyRecipe& r : shown.recipes)
            {
                EXPECT_NE(r.first, r.second) << at;
                pairs.insert({r.first, r.second});
                EXPECT_TRUE(r.result >= 2 && r.result <= 4) << at;
                if (mode == 3)
                    EXPECT_TRUE(r.result != r.first && r.result != r.second) << at << ": two make the third";
            }
            EXPECT_EQ(pairs.size(), 3u) << at;

            // Operands 0 and 1 are the first pair, 2 and 3 the second. The second must not repeat
            // the first in the same order, but over the seeds it must at least once be the first
            // pair swapped.
            const int32_t d1 = game.GetOperand(0), e1 = game.GetOperand(1);
            const int32_t l = game.GetOperand(2), h = game.GetOperand(3);
            EXPECT_FALSE(l == d1 && h == e1) << at << ": the second pair repeats the first";
            sameColoursSwapped = sameColoursSwapped || (l == e1 && h == d1);
            // Mode 0 shows one mix, mode 2 shows three, and modes 1 and 3 show two.
            const size_t mixes = mode == 0 ? 1 : mode == 2 ? 3 : 2;
            ASSERT_EQ(shown.mixes.size(), mixes) << at;
            int32_t answer = -1;
            // Mode 3: the first mix is fully shown, and the second has its blob hidden. Each
            // colour 2 to 4 is tried as the hidden one, by mixing the first mix's result with the
            // completed second mix. Exactly one colour must give the shown result, and it must
            // differ from the second mix's shown colour.
            if (mode == 3)
            {
                EXPECT_EQ(shown.mixes[1].second, 0) << at << ": the second ingredient is hidden";
                ASSERT_TRUE(shown.result >= 2 && shown.result <= 4) << at;
                const int32_t r1 =
                    AlchemyShownMix(shown.recipes, shown.mixes[0].first, shown.mixes[0].second);
                std::vector<int32_t> fits;
                for (int32_t x = 2; x <= 4; ++x)
                    if (AlchemyShownMix(shown.recipes, r1,
                                        AlchemyShownMix(shown.recipes, shown.mixes[1].first, x)) ==
                        shown.result)
                        fits.push_back(x);
                ASSERT_EQ(fits.size(), 1u) << at << ": exactly one ingredient completes the task";
                answer = fits[0];
                EXPECT_NE(answer, shown.mixes[1].first) << at;
            }
            else
            {
                // Otherwise the answer folds left: the first mix's colour, then mixed with each
                // later mix's colour in order. In mode 2 that is Mix(Mix(m0, m1), m2).
                EXPECT_EQ(shown.result, 0) << at << ": the result is asked";
                answer = AlchemyShownMix(shown.recipes, shown.mixes[0].first, shown.mixes[0].second);
                for (size_t m = 1; m < shown.mixes.size(); ++m)
                    answer = AlchemyShownMix(
                        shown.recipes, answer,
                        AlchemyShownMix(shown.recipes, shown.mixes[m].first, shown.mixes[m].second));
            }
            // Answer indices count colours from 2, so colour 2 is index 0 and colour 4 is index 2.
            EXPECT_EQ(game.GetCorrectIndex(), answer - 2) << at;

            AnswerChoices* choices = AnswerChoices::Instance();
            ASSERT_EQ(choices->GetItemCount(), 3) << at;
            for (int32_t i = 0; i < 3; ++i)
            {
                // Each of the three answers is a single result blob of colour 2 + i, drawn at
                // scale 3.
                const std::vector<SymbolRun> blob = DecodeSymbolRuns(choices->GetItemText(i));
                ASSERT_EQ(blob.size(), 1u);
                EXPECT_EQ(blob[0].glyph, AlchemyGame::kResultBlob);
                EXPECT_EQ(blob[0].colour, 2 + i) << "red, green, blue";
                EXPECT_FLOAT_EQ(blob[0].scale, 3.0f);
            }
            EXPECT_EQ(choices->FindItemForAnswer(0), game.GetCorrectIndex()) << at;
        }
        // Over 150 seeds per difficulty, at least one question must show the second pair as the
        // first pair swapped.
        EXPECT_TRUE(sameColoursSwapped)
            << "difficulty " << d << ": the two colours never came the other way round";
    }
}

using AlchemyRoundAt = LogicRoundTest;

TEST_P(AlchemyRoundAt, RightWrongAndTimedOut)
{
    // The same per-difficulty limits as ModesAndTimesByDifficulty. The round is seeded with 90
    // plus the difficulty.
    const float seconds[5] = {15.0f, 15.0f, 15.0f, 10.0f, 10.0f};
    PlayRightWrongAndTimedOut(AlchemyGame::kGameId, "LGC_ALCHEMY", seconds[GetParam()],
                              90 + uint32_t(GetParam()));
    EXPECT_EQ(AnswerChoices::Instance()->GetItemCount(), 0) << "the level's end clears its answers";
}

// Range(0, 5) runs difficulties 0 to 4.
INSTANTIATE_TEST_SUITE_P(EveryDifficulty, AlchemyRoundAt, ::testing::Range(0, 5));
