// The word games played through the round driver at a difficulty: one question answered right, one
// answered wrong at its first pick, one left alone until it times out; the results and each question's
// log line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuestionLines.h"
#include "RoundDriver.h"
#include "game/play/QuestionLog.h"
#include "game/play/AnswerItem.h"

class WordGameRoundTest : public RoundDriverTest
{
  protected:
    // The first item that is not the first one expected; for an ordered answer, the second expected
    // item if there is one, which is wrong as a first pick.
    static int32_t WrongFirstPick()
    {
        const std::vector<int32_t> right = ExpectedItems();
        if (right.size() > 1 && right[1] != right[0])
            return right[1];
        return WrongItem();
    }

    // A shuffled set keeps each item on the box of the place it was added at: the pointer goes to that
    // box, which the driver lines up by its table place.
    void PickShown(int32_t item)
    {
        AnswerItem* shown = AnswerChoices::Instance()->GetItem(item);
        Pick(shown ? shown->GetAnswerIndex() : item);
    }
    bool AnswerShownRight(const std::vector<int32_t>& order)
    {
        return PickEachInTurn(order,
                              [this](int32_t item)
                              {
                                  PickShown(item);
                                  return true;
                              });
    }

    // Right, wrong, then alone until the limit; the question lines are gathered in `lines`.
    void PlayRightWrongAlone(float limit)
    {
        ASSERT_TRUE(RunToAnswering()) << States();
        lines.push_back(FormatGeneratedQuestion(game));
        ASSERT_TRUE(AnswerShownRight(ExpectedItems())) << States();
        EXPECT_EQ(results.back(), kRoundResultCorrect);

        ASSERT_TRUE(RunToAnswering()) << States();
        lines.push_back(FormatGeneratedQuestion(game));
        const int32_t wrong = WrongFirstPick();
        ASSERT_GE(wrong, 0);
        PickShown(wrong);
        ASSERT_TRUE(RunUntil(kSceneResult, 30)) << States();
        EXPECT_EQ(results.back(), kRoundResultWrong);
        ASSERT_TRUE(RunUntil(kSceneReveal, 600));
        PressSelect();

        ASSERT_TRUE(RunToAnswering()) << States();
        lines.push_back(FormatGeneratedQuestion(game));
        ASSERT_TRUE(RunUntil(kSceneResult, int32_t(limit * 60.0f) + 5)) << States();
        EXPECT_EQ(results.back(), kRoundResultTimedOut);
        EXPECT_NEAR(answerTimes.back(), limit, 0.05f);
        EXPECT_EQ(Player()->GetCorrectAnswers(), 1);
    }

    // The text after "question <name>: ".
    static std::string LineAnswers(const std::string& line)
    {
        const size_t at = line.find(": ");
        return at == std::string::npos ? std::string() : line.substr(at + 2);
    }

    std::vector<std::string> lines;
};
