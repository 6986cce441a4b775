// Target practice: seeded questions at every difficulty against the tables and bounds, the top
// difficulty's lists, the answer times and rounds played end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../KeyPickRound.h"
#include "../../SeededGameTest.h"
#include "game/core/GameState.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/targetpractice/TargetPracticeGame.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
class TargetPracticeSeeded : public SeededGameTest
{
  protected:
    void TearDown() override
    {
        if (AnswerChoices* choices = AnswerChoices::Instance())
            choices->ResetSettings();
        SeededGameTest::TearDown();
    }
};

// Row 3's key numbers serve difficulty 4 too.
const std::set<int32_t> kTargetTopKeys = {16, 7, 22, 14, 18, 13, 8, 21, 9, 19, 12};
} // namespace

TEST_F(TargetPracticeSeeded, AnswerTimeGrowsWithDifficulty)
{
    TargetPracticeGame game(nullptr, nullptr);
    const float seconds[5] = {10.0f, 12.5f, 15.0f, 17.5f, 20.0f};
    for (int32_t d = 0; d < 5; ++d)
    {
        GameState::Instance()->SetDifficulty(d);
        EXPECT_FLOAT_EQ(game.GetAnswerTimeLimit(), seconds[d]) << d;
    }
}

// Many seeded questions per difficulty: the target count of the row, distinct targets, one to three
// right ones (half the count or one more), right targets exactly the multiples (below 150) or the
// divisors (of an N at most 200), at difficulty 0 only multiples, at 2 an even N's wrong targets even,
// never the previous mode with the previous N. Difficulty 4 draws from row 3's lists.
TEST_F(TargetPracticeSeeded, SeededQuestionsKeepToTheTablesAndBounds)
{
    const int32_t low[5] = {3, 4, 5, 6, 7};
    const int32_t high[5] = {3 + 1, 4 + 1, 5 + 1, 6 + 1, 7};
    for (int32_t d = 0; d < 5; ++d)
    {
        SCOPED_TRACE(d);
        GameState::Instance()->SetDifficulty(d);
        qkSeedLibraryRandom(uint32_t(500 + d));
        qkSeedSharedRandom(uint32_t(900 + d));
        TargetPracticeGame game(nullptr, nullptr);
        int32_t previousMode = -1, previousKey = -1, divisorQuestions = 0;
        const int32_t questions = 400;
        for (int32_t q = 0; q < questions; ++q)
        {
            game.PrepareQuestion();
            const int32_t count = game.GetTargetCount();
            const int32_t n = game.GetKeyNumber();
            const std::vector<int32_t>& targets = game.GetTargetNumbers();
            const std::vector<int32_t>& right = game.GetRightTargets();
            ASSERT_GE(count, low[d]);
            ASSERT_LE(count, high[d]);
            ASSERT_EQ(int32_t(targets.size()), count);
            ASSERT_EQ(std::set<int32_t>(targets.begin(), targets.end()).size(), targets.size());
            ASSERT_GE(int32_t(right.size()), std::min(count / 2, 3));
            ASSERT_LE(int32_t(right.size()), std::min(count / 2 + 1, 3));
            ASSERT_FALSE(game.GetMode() == previousMode && n == previousKey);
            previousMode = game.GetMode();
            previousKey = n;
            if (d == 0)
                ASSERT_EQ(game.GetMode(), kTargetModeMultiples);
            if (d == 4 && game.GetMode() == kTargetModeMultiples)
                ASSERT_EQ(kTargetTopKeys.count(n), 1u) << n;
            for (int32_t i = 0; i < count; ++i)
            {
                const int32_t x = targets[size_t(i)];
                ASSERT_GT(x, 0);
                const bool isRight = std::find(right.begin(), right.end(), i) != right.end();
                if (game.GetMode() == kTargetModeMultiples)
                {
                    ASSERT_EQ(isRight, x % n == 0) << x << " of " << n;
                    if (isRight)
                        ASSERT_LT(x, TargetPracticeGame::kMultipleLimit);
                    else if (d >= 2 && n % 2 == 0)
                        ASSERT_EQ(x % 2, 0) << "wrong target " << x << " of even " << n;
                }
                else
                {
                    ASSERT_EQ(isRight, n % x == 0) << x << " of " << n;
                }
            }
            if (game.GetMode() == kTargetModeDivisors)
            {
                ++divisorQuestions;
                ASSERT_LE(n, TargetPracticeGame::kDivisorKeyLimit);
            }
        }
        if (d > 0)
            EXPECT_GT(divisorQuestions, 0);
    }
}

namespace
{
class TargetPracticeRound : public KeyPickRound
{
};
class TargetPracticeRoundAt : public KeyPickRound, public ::testing::WithParamInterface<int32_t>
{
};
} // namespace

// Difficulty 0: the right targets hit in reverse order win; a wrong target loses; no hit times out at
// 10 s. Each target reads its number after the glyph parameter code.
TEST_F(TargetPracticeRound, AnyOrderWinsAWrongTargetLosesAndNoHitTimesOutAtTen)
{
    LogCapture log;
    ASSERT_TRUE(Build(TargetPracticeGame::kGameId, 0, 6, 4, 7));
    Start();
    ASSERT_TRUE(RunToAnswering());
    auto* targets = static_cast<TargetPracticeGame*>(game);
    AnswerChoices* choices = AnswerChoices::Instance();
    EXPECT_EQ(choices->GetMode(), kAnswerModeAnyOrder);
    EXPECT_EQ(choices->GetFoundStyle(), kFoundStyleDepart);
    EXPECT_EQ(choices->GetLayout(), 0);
    ASSERT_EQ(choices->GetItemCount(), targets->GetTargetCount());
    for (int32_t i = 0; i < choices->GetItemCount(); ++i)
        EXPECT_EQ(QuestionLogText(choices->GetItemText(i)),
                  "<0x4800>" + std::to_string(targets->GetTargetNumbers()[size_t(i)]));
    // Every position's stick is the target stick, style 2.
    for (int32_t i = 0; i < 7; ++i)
    {
        auto* stick = dynamic_cast<StickProp*>(AnswerObjectTable::Instance()->GetPositionStick(i));
        ASSERT_NE(stick, nullptr) << i;
        EXPECT_EQ(stick->GetStyle(), 2) << i;
    }
    std::vector<int32_t> right = ExpectedItems();
    EXPECT_EQ(right, targets->GetRightTargets());
    std::reverse(right.begin(), right.end());
    ASSERT_TRUE(KeyPickAll(right)) << States();
    EXPECT_EQ(results.back(), kRoundResultCorrect);
    PlayRightWrongAndAlone(10.0f, true);
    EXPECT_EQ(QlCountOf(log.Text(), "question NUM_TARGET_PRACTICE: "), 4u);
}

// Every difficulty: right then wrong, six targets in layout 3 and seven in layout 5.
TEST_P(TargetPracticeRoundAt, RightThenWrong)
{
    const int32_t d = GetParam();
    ASSERT_TRUE(Build(TargetPracticeGame::kGameId, d, 6, 2, uint32_t(60 + d)));
    Start();
    ASSERT_TRUE(RunToAnswering());
    const int32_t count = static_cast<TargetPracticeGame*>(game)->GetTargetCount();
    EXPECT_EQ(AnswerChoices::Instance()->GetLayout(), count <= 5 ? 0 : count == 6 ? 3 : 5);
    PlayRightWrongAndAlone(0.0f, false);
}

INSTANTIATE_TEST_SUITE_P(Difficulties, TargetPracticeRoundAt, ::testing::Values(1, 2, 3, 4));
