// A round of a logic game played by the round driver at a difficulty: a right pick, a wrong pick and a
// question left to time out, then the level's end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../QuestionLines.h"
#include "../RoundDriver.h"
#include "game/play/QuestionLog.h"

class LogicRoundTest : public RoundDriverTest, public ::testing::WithParamInterface<int32_t>
{
  protected:
    // seconds is the limit every question of the level has at this difficulty; 0 takes each question's own.
    void PlayRightWrongAndTimedOut(int32_t gameId, const std::string& logName, float seconds, uint32_t seed)
    {
        LogCapture log;
        const int32_t difficulty = GetParam();
        ASSERT_TRUE(Build(gameId, difficulty, 6, 3, seed));
        Start();
        ASSERT_TRUE(RunToAnswering(2 * 60 - 1));
        const float firstLimit = Round()->timeLimit;
        if (seconds > 0.0f)
            EXPECT_FLOAT_EQ(firstLimit, seconds);
        const std::vector<int32_t> right = ExpectedItems();
        ASSERT_EQ(right.size(), 1u);
        ASSERT_TRUE(AnswerRight(right));
        EXPECT_EQ(results.back(), kRoundResultCorrect);
        ASSERT_TRUE(RunToAnswering());
        EXPECT_EQ(Player()->GetPoints(), 100);
        EXPECT_EQ(Player()->GetBonus(), AnswerTimeBonus(answerTimes.back(), firstLimit));
        EXPECT_GT(Player()->GetBonus(), 0);

        ASSERT_TRUE(PickAndWait(WrongItem()));
        EXPECT_EQ(results.back(), kRoundResultWrong);
        ASSERT_TRUE(RunUntil(kSceneReveal, 600));
        PressSelect();

        ASSERT_TRUE(RunToAnswering());
        const float limit = Round()->timeLimit;
        if (seconds > 0.0f)
            EXPECT_FLOAT_EQ(limit, seconds);
        ASSERT_TRUE(RunUntil(kSceneResult, int32_t(limit * 60.0f) + 5));
        EXPECT_EQ(results.back(), kRoundResultTimedOut);
        EXPECT_NEAR(answerTimes.back(), limit, 0.05f);
        ASSERT_TRUE(RunUntil(kSceneReveal, 600));
        PressSelect();
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(Round()->state, kSceneLevelEnd);
        EXPECT_EQ(Player()->GetPoints(), 100);

        const std::string text = log.Text();
        EXPECT_EQ(QlCountOf(text, "question " + logName + ": "), 3u) << text;
    }
};
