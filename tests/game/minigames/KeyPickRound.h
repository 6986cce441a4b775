// The round driver picking by the keys: a direction key hands the selection to the keys (the pointer no
// longer moves it), then the item is selected as the arrows would leave it and picked. Works for model
// answers (cards) and for rows wider than the pointer's four boxes.
#pragma once

#include <string>
#include <vector>

#include "QuestionLines.h"
#include "RoundDriver.h"

class KeyPickRound : public RoundDriverTest
{
  protected:
    void KeyPick(int32_t item)
    {
        plInputInjectKey(PL_VK_RIGHT, true);
        Step();
        Step();
        plInputInjectKey(PL_VK_RIGHT, false);
        Step();
        Step();
        AnswerChoices::Instance()->SetSelection(item);
        PressSelect();
    }
    // Picks the items in turn; true when the round reached its result after the last.
    bool KeyPickAll(const std::vector<int32_t>& items)
    {
        return PickEachInTurn(items,
                              [this](int32_t item)
                              {
                                  KeyPick(item);
                                  return true;
                              });
    }
    // Right, wrong, then (at difficulty 0) left alone: the results 1, 2 and 3, the last at the limit.
    void PlayRightWrongAndAlone(float limitSeconds, bool leaveOne)
    {
        ASSERT_TRUE(RunToAnswering());
        ASSERT_TRUE(KeyPickAll(ExpectedItems())) << States();
        EXPECT_EQ(results.back(), kRoundResultCorrect);
        ASSERT_TRUE(RunToAnswering());
        const int32_t wrong = WrongItem();
        ASSERT_GE(wrong, 0);
        KeyPick(wrong);
        ASSERT_TRUE(RunUntil(kSceneResult, 30)) << States();
        EXPECT_EQ(results.back(), kRoundResultWrong);
        ASSERT_TRUE(RunUntil(kSceneReveal, 600));
        PressSelect();
        if (!leaveOne)
            return;
        ASSERT_TRUE(RunToAnswering());
        ASSERT_TRUE(RunUntil(kSceneResult, int32_t(limitSeconds * 60.0f) + 5));
        EXPECT_EQ(results.back(), kRoundResultTimedOut);
        EXPECT_NEAR(answerTimes.back(), limitSeconds, 0.05f);
    }
};
