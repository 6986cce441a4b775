// Sequences: the rule kinds each difficulty asks, consecutive puzzles over many seeds (never the same
// numbers, never a kind after one it may not follow, never two readings), the four answers, and the
// pirate scene's ship, flames and barrels.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../../SeededGameTest.h"
#include "../../play/scenes/SceneProbe.h"
#include "game/core/GameState.h"
#include "game/minigames/sequences/SequencesGame.h"
#include "game/play/AnswerChoices.h"
#include "game/data/NumberText.h"
#include "game/play/scenes/SequenceRuleKinds.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
struct SqPuzzle
{
    int32_t type = -1;
    std::vector<int32_t> values;
};

SqPuzzle SqCopy(SequenceQuestion* q)
{
    SqPuzzle p;
    p.type = q->GetRule()->GetType();
    for (int32_t i = 0; i < q->GetCount(); ++i)
        p.values.push_back(q->GetValue(i));
    return p;
}

class SequencesRules : public SeededGameTest
{
  protected:
    void TearDown() override
    {
        if (AnswerChoices* choices = AnswerChoices::Instance())
        {
            choices->Clear();
            choices->ResetSettings();
        }
    }
};
} // namespace

TEST(SequencesKinds, TheKindRangeOfEachDifficulty)
{
    const int32_t low[] = {0, 0, 1, 2, 2, 2};
    const int32_t high[] = {0, 1, 3, 5, 5, 5};
    for (int32_t d = 0; d < 6; ++d)
    {
        EXPECT_EQ(SequencesGame::LowestKind(d), low[d]) << d;
        EXPECT_EQ(SequencesGame::HighestKind(d), high[d]) << d;
    }
}

// Over many seeds and questions at each difficulty: the kind within its range (every kind of the range
// asked), the numbers never those of the question before, squares and primes never after their own kind,
// a sums-of-two never after one whose first number is its third or whose third is its first, and no
// second reading. The answers are four distinct numbers, ascending, at least 1, the right one among
// them, the wrong ones an answer step apart, stepping over the right one only.
TEST_F(SequencesRules, ConsecutivePuzzlesFollowTheRulesAndOfferFourSpacedAnswers)
{
    for (int32_t d = 0; d <= 4; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        const int32_t index = GameState::Instance()->GetDifficultyIndex();
        std::set<int32_t> kinds;
        for (uint32_t seed = 1; seed <= 12; ++seed)
        {
            qkSeedLibraryRandom(seed * 7919u + uint32_t(d));
            SequencesGame game(nullptr, nullptr);
            SqPuzzle before;
            for (int32_t q = 0; q < 25; ++q)
            {
                game.GenerateQuestion();
                SequenceQuestion* asked = game.GetPrevious();
                ASSERT_NE(asked, nullptr);
                ASSERT_EQ(game.GetCurrent(), nullptr);
                const SqPuzzle now = SqCopy(asked);
                ASSERT_GE(now.type, SequencesGame::LowestKind(index)) << d;
                ASSERT_LE(now.type, SequencesGame::HighestKind(index)) << d;
                kinds.insert(now.type);
                ASSERT_EQ(now.values.size(), 7u);
                EXPECT_FALSE(asked->HasSecondAnswer());
                if (before.type >= 0)
                {
                    EXPECT_NE(now.values, before.values);
                    if (now.type == before.type)
                    {
                        EXPECT_NE(now.type, 2);
                        EXPECT_NE(now.type, 5);
                        if (now.type == 4)
                        {
                            EXPECT_NE(before.values[0], now.values[2]);
                            EXPECT_NE(before.values[2], now.values[0]);
                        }
                    }
                }
                before = now;

                const int32_t hidden = now.values[size_t(asked->GetMissingIndex())];
                const int32_t step = asked->GetRule()->OptionSpacing();
                ASSERT_EQ(game.GetAnswerCount(), 4u);
                const int32_t right = game.GetCorrectAnswer();
                ASSERT_EQ(game.GetAnswerNumber(uint32_t(right)), hidden);
                std::vector<int32_t> wrong;
                for (uint32_t i = 0; i < 4; ++i)
                {
                    EXPECT_GE(game.GetAnswerNumber(i), 1);
                    if (i > 0)
                        EXPECT_LT(game.GetAnswerNumber(i - 1), game.GetAnswerNumber(i));
                    if (int32_t(i) != right)
                        wrong.push_back(game.GetAnswerNumber(i));
                }
                for (size_t i = 1; i < wrong.size(); ++i)
                {
                    const int32_t gap = wrong[i] - wrong[i - 1];
                    if (gap != step)
                    {
                        EXPECT_EQ(gap, 2 * step);
                        EXPECT_EQ(wrong[i - 1] + step, hidden) << "a double step only over the right one";
                    }
                }
                // The choices show the numbers in plain digits; the right one is expected.
                AnswerChoices* choices = AnswerChoices::Instance();
                ASSERT_EQ(choices->GetItemCount(), 4);
                EXPECT_EQ(choices->FindItemListedFor(0), right);
                EXPECT_EQ(ParseDigits(choices->GetItemText(right).c_str()), hidden);
                game.ClearQuestion();
            }
        }
        std::set<int32_t> all;
        for (int32_t k = SequencesGame::LowestKind(index); k <= SequencesGame::HighestKind(index); ++k)
            all.insert(k);
        EXPECT_EQ(kinds, all) << "difficulty " << d;
    }
}

// At difficulty 0 only arithmetic sequences: start 1..3, step 1..5 or 10, so the hidden number is 1..63.
TEST_F(SequencesRules, DifficultyZeroAsksSmallArithmeticSequences)
{
    GameState::Instance()->SetDifficulty(0);
    qkSeedLibraryRandom(99);
    SequencesGame game(nullptr, nullptr);
    for (int32_t q = 0; q < 200; ++q)
    {
        game.GenerateQuestion();
        SequenceQuestion* asked = game.GetPrevious();
        ASSERT_EQ(asked->GetRule()->GetType(), 0);
        const auto* rule = static_cast<const ArithmeticRule*>(asked->GetRule());
        EXPECT_GE(rule->start, 1);
        EXPECT_LE(rule->start, 3);
        EXPECT_TRUE((rule->step >= 1 && rule->step <= 5) || rule->step == 10) << rule->step;
        const int32_t hidden = asked->GetValue(asked->GetMissingIndex());
        EXPECT_GE(hidden, 1);
        EXPECT_LE(hidden, 63);
        game.ClearQuestion();
    }
}

TEST(SequencesTime, FifteenThenTwelveElevenAndTen)
{
    GameState* state = GameState::Instance();
    const int32_t saved = state->GetDifficulty();
    SequencesGame game(nullptr, nullptr);
    const float seconds[] = {15.0f, 12.0f, 11.0f, 10.0f, 10.0f, 10.0f};
    for (int32_t d = 0; d < 6; ++d)
    {
        state->SetDifficulty(d);
        EXPECT_FLOAT_EQ(game.GetAnswerTimeLimit(), seconds[d]) << d;
    }
    state->SetDifficulty(saved);
}

using SequencesScene = SceneProbeTest;

// The sea's six entries, the pirates' eight it leaves alone, then the ship, flames and barrels it keeps.
TEST_F(SequencesScene, TheBoardHoldsTheSeaThePiratesAndSixSceneEntries)
{
    Open(new SequencesGame(nullptr, nullptr));
    const std::vector<MotionRow> kept = {{30, 0, 23}, {29, 0, 23}, {12, 0, 6},
                                         {13, 0, 8},  {14, 0, 6},  {15, 0, 8}};
    EXPECT_EQ(KeptRows(), kept);
    const std::vector<MotionRow> notKept = {{23, 0, 0}, {33, 0, 12}, {34, 0, 13}, {35, 0, 12}, {36, 0, 13},
                                            {27, 0, 3}, {24, 1, 18}, {18, 0, 0},  {19, 0, 0},  {20, 0, 0},
                                            {21, 0, 0}, {16, 0, 0},  {17, 0, 0},  {22, 0, 4}};
    EXPECT_EQ(Rows(0, 14), notKept);
    EXPECT_EQ(AnswerSlotBoard::Instance()->GetPropMotionCount(), 20);
    EXPECT_EQ(AnswerChoices::Instance()->GetArrivalStyle(), 2);
    AnswerChoices::Instance()->ResetSettings();
}

// The ship comes in at question 2, the flames with its timing at 3, both go at 5, the barrels come at 6.
TEST_F(SequencesScene, TheShipSinksInFlamesAndTheBarrelsFloatIn)
{
    auto* s = new Probe<SequencesGame>(nullptr, nullptr);
    Open(s);
    AllAway();
    std::vector<std::string> states;
    for (int32_t step = 0; step <= 6; ++step)
    {
        s->SetStep(step);
        s->Intro(2, false);
        states.push_back(States());
        if (step == 3)
        {
            EXPECT_EQ(s->GetSceneMotion(1)->GetPhase(), s->GetSceneMotion(0)->GetPhase());
            EXPECT_EQ(s->GetSceneMotion(1)->GetDelay(), s->GetSceneMotion(0)->GetDelay());
        }
    }
    EXPECT_EQ(states, (std::vector<std::string>{"000000", "000000", "100000", "110000", "110000", "330000",
                                                "331111"}));
    AnswerChoices::Instance()->ResetSettings();
}
