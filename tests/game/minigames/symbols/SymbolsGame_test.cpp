// Symbols: which equations may be asked, seeded questions at every difficulty against the game's facts,
// the answers' texts and a round played end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "../KeyPickRound.h"
#include "../../SeededGameTest.h"
#include "game/core/GameState.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/symbols/SymbolsEquation.h"
#include "game/minigames/symbols/SymbolsGame.h"
#include "game/core/GameRandom.h"
#include "game/play/QuestionText.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
// Builds a one-sign equation and takes its result from SymbolsApply on uint32_t operands. The test
// for 3 minus 5 depends on that unsigned result cast back to int32_t.
Equation SymOne(int32_t left, int32_t op, int32_t middle)
{
    Equation e;
    e.left = left;
    e.firstOperator = op;
    e.middle = middle;
    uint32_t v = 0;
    SymbolsApply(uint32_t(left), op, uint32_t(middle), &v);
    e.result = int32_t(v);
    return e;
}

using SymbolsSeeded = SeededGameTest;
} // namespace

TEST(SymbolsEquation, OnlyEquationsOneSignAnswersMayBeAsked)
{
    struct Case
    {
        int32_t left, op, middle;
        bool asked;
    };
    // An equation may be asked only when no other sign gives the same result. So 2 + 2 and 2 times
    // 2 are refused because both give 4, and inexact divisions and any 0 operand are refused too.
    const Case cases[] = {
        {2, kOpPlus, 2, false},   // 2 ? 2 = 4: times gives 4 too
        {2, kOpTimes, 2, false},  //
        {4, kOpMinus, 2, false},  // 4 ? 2 = 2: divide gives 2 too
        {4, kOpDivide, 2, false}, //
        {10, kOpMinus, 5, true},  // 10 ? 5 = 5: only minus
        {10, kOpDivide, 5, true}, // 10 ? 5 = 2
        {7, kOpDivide, 2, false}, // not exact
        {0, kOpPlus, 3, false},   // a 0
        {3, kOpPlus, 0, false},   //
        {6, kOpTimes, 3, true},   //
        {3, kOpMinus, 5, true},   // wraps below 0 in unsigned arithmetic: nothing else gives it
    };
    for (const Case& c : cases)
        EXPECT_EQ(SymOne(c.left, c.op, c.middle).IsUnambiguous(), c.asked)
            << c.left << " op " << c.op << " " << c.middle;
}

TEST(SymbolsEquation, PairsKeepToOneToThirtyWithExactDivisionsAndTextsShowQuestionMarks)
{
    // Gives 6 times 4 = 24 before the second sign is added. The result is then set by hand, so
    // IsValidPair judges the whole pair: 24 / 5 is refused and 24 / 6 = 4 is accepted.
    Equation e = SymOne(6, kOpTimes, 4); // 24
    e.secondOperator = kOpDivide;
    e.right = 5;
    e.result = 4;
    EXPECT_FALSE(e.IsValidPair()) << "24 / 5 leaves a remainder";
    e.right = 6;
    EXPECT_TRUE(e.IsValidPair());
    // ToText writes both signs as question marks.
    EXPECT_EQ(e.ToText(), u"6 ? 4 ? 6 = 4");
    e.secondOperator = kOpPlus;
    e.right = 7;
    // 24 + 7 = 31 is above the range of 1 to 30, so the pair is refused.
    e.result = 31;
    EXPECT_FALSE(e.IsValidPair());
    e.right = 0;
    e.result = 24;
    EXPECT_FALSE(e.IsValidPair()) << "a 0 on the right";
    uint32_t v = 0;
    // Evaluate with times then divide would divide 24 by the right-hand 0, so it returns false.
    EXPECT_FALSE(e.Evaluate(kOpTimes, kOpDivide, &v)) << "dividing by 0 is no value";
    EXPECT_EQ(SymOne(12, kOpDivide, 3).ToText(), u"12 ? 3 = 4");
}

// Many seeded questions per difficulty: one sign at difficulty 0 with the signs in order; two signs
// always at 3 and 4, with the result 1..30, exact divisions, the right pair first and three wrong
// pairs that give another result; never one of the last ten equations again.
TEST_F(SymbolsSeeded, SeededEquationsKeepEveryRule)
{
    // Bounds on the share of two-sign questions out of 300 at each difficulty, around the chances
    // drawn below. For example, difficulty 1 draws with 0.33 and must land between 0.2 and 0.46.
    const float twoShare[5][2] = {{0.0f, 0.0f}, {0.2f, 0.46f}, {0.54f, 0.8f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    for (int32_t d = 0; d < 5; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        // Both tables are indexed by d, so the difficulty index must equal d.
        ASSERT_EQ(GameState::Instance()->GetDifficultyIndex(), d);
        qkSeedLibraryRandom(uint32_t(31 + d));
        qkSeedSharedRandom(uint32_t(77 + d));
        // A new game for each difficulty, so its list of recent equations starts empty.
        SymbolsGame game(nullptr, nullptr);
        const float chances[5] = {0.0f, 0.33f, 0.67f, 1.0f, 1.0f};
        int32_t twos = 0;
        const int32_t questions = 300;
        for (int32_t q = 0; q < questions; ++q)
        {
            const size_t before = game.GetRecentEquations().size();
            // Copied before MakeEquation so the new equation can be checked against the previous
            // ten.
            std::vector<Equation> recent = game.GetRecentEquations();
            // The test draws one sign or two itself and passes that choice to MakeEquation.
            const bool two = RandomChance(chances[d]);
            twos += two;
            game.MakeEquation(two);
            const Equation& e = game.GetEquation();
            ASSERT_TRUE(e.IsUnambiguous());
            ASSERT_EQ(std::find(recent.begin(), recent.end(), e), recent.end()) << "asked within ten";
            // The recent list grows by one each question and stays capped at 10.
            ASSERT_EQ(game.GetRecentEquations().size(), std::min<size_t>(before + 1, 10));
            uint32_t v = 0;
            if (!two)
            {
                // With one sign, answer i is operator i, so the correct index is the first
                // operator.
                ASSERT_EQ(game.GetCorrectIndex(), e.firstOperator);
                for (int32_t i = 0; i < 4; ++i)
                    ASSERT_EQ(game.GetAnswerPair(i).first, i);
                continue;
            }
            ASSERT_TRUE(e.IsValidPair());
            ASSERT_GE(e.result, 1);
            ASSERT_LE(e.result, 30);
            if (e.secondOperator == kOpDivide)
            {
                // The left-and-middle value must divide exactly by the right operand.
                SymbolsApply(uint32_t(e.left), e.firstOperator, uint32_t(e.middle), &v);
                ASSERT_EQ(v % uint32_t(e.right), 0u);
            }
            // The right pair is always at index 0 and must reproduce the result.
            ASSERT_EQ(game.GetCorrectIndex(), 0);
            ASSERT_TRUE(e.Evaluate(game.GetAnswerPair(0).first, game.GetAnswerPair(0).second, &v));
            ASSERT_EQ(v, uint32_t(e.result));
            std::set<std::pair<int32_t, int32_t>> pairs;
            for (int32_t i = 0; i < 4; ++i)
                pairs.insert({game.GetAnswerPair(i).first, game.GetAnswerPair(i).second});
            // Four distinct pairs means no wrong answer repeats another.
            ASSERT_EQ(pairs.size(), 4u);
            for (int32_t i = 1; i < 4; ++i)
            {
                const OperatorPair& p = game.GetAnswerPair(i);
                // A wrong pair either fails to evaluate or gives a different result.
                ASSERT_TRUE(!e.Evaluate(p.first, p.second, &v) || v != uint32_t(e.result));
            }
        }
        const float share = float(twos) / float(questions);
        EXPECT_GE(share, twoShare[d][0]) << d;
        EXPECT_LE(share, twoShare[d][1]) << d;
    }
}

namespace
{
class SymbolsRound : public KeyPickRound
{
};
} // namespace

// Difficulty 0: one sign, the answers in operator order (+, -, times, divide), the signs hidden; right,
// wrong and no pick after 15 s.
TEST_F(SymbolsRound, DifficultyZeroAsksOneSignInOrderRightWrongAndAlone)
{
    LogCapture log;
    ASSERT_TRUE(Build(SymbolsGame::kGameId, 0, 6, 3, 21));
    Start();
    ASSERT_TRUE(RunToAnswering());
    AnswerChoices* choices = AnswerChoices::Instance();
    ASSERT_EQ(choices->GetItemCount(), 4);
    // The game built from SymbolsGame::kGameId, viewed as its own type to read the equation and
    // the answer pairs.
    auto* symbols = static_cast<SymbolsGame*>(game);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(symbols->GetAnswerPair(i).first, i);
    EXPECT_FALSE(symbols->HasTwoOperators());
    // The expected item is the index of the first operator, which is also its answer slot.
    EXPECT_EQ(ExpectedItems(), std::vector<int32_t>{symbols->GetEquation().firstOperator});
    const std::u16string question = QuestionText::Instance()->GetText();
    // Unlike ToText, the question shown has one glyph 0x407B in place of the sign and no question
    // mark.
    EXPECT_EQ(std::count(question.begin(), question.end(), char16_t(0x407B)), 1);
    EXPECT_EQ(question.find(u'?'), std::u16string::npos);
    // Three questions are played (right, wrong and unanswered after 15 s), and each is logged
    // once.
    PlayRightWrongAndAlone(15.0f, true);
    EXPECT_EQ(QlCountOf(log.Text(), "question NUM_SYMBOLS: "), 3u);
}

namespace
{
class SymbolsRoundAt : public KeyPickRound, public ::testing::WithParamInterface<int32_t>
{
};
} // namespace

// Every difficulty: right then wrong; two signs always at 3 and 4, the pairs shuffled.
TEST_P(SymbolsRoundAt, RightThenWrong)
{
    const int32_t d = GetParam();
    ASSERT_TRUE(Build(SymbolsGame::kGameId, d, 6, 2, uint32_t(40 + d)));
    Start();
    ASSERT_TRUE(RunToAnswering());
    auto* symbols = static_cast<SymbolsGame*>(game);
    // At difficulties 1 and 2 the number of signs depends on the draws, so only difficulties 3 and
    // 4 are checked.
    if (d >= 3)
        EXPECT_TRUE(symbols->HasTwoOperators());
    PlayRightWrongAndAlone(0.0f, false);
}

// Difficulty 0 is covered by SymbolsRound above.
INSTANTIATE_TEST_SUITE_P(Difficulties, SymbolsRoundAt, ::testing::Values(1, 2, 3, 4));
