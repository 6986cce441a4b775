// Sums and Opposites played end to end by the round driver: right, wrong and timed-out questions, the
// points and bonus, the states the round goes through and the question line of each question.
#include <gtest/gtest.h>

#include <set>

#include "QuestionLines.h"
#include "RoundDriver.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/sums/SumsGame.h"
#include "game/data/WordDatabases.h"
#include "writers/WordDatabaseImage.h"

namespace
{

class SumsRound : public RoundDriverTest
{
  protected:
    void SetUp() override
    {
        RoundDriverTest::SetUp();
        ASSERT_TRUE(Build(SumsGame::kGameId, 0, 6, 3, 11));
        Start();
    }
};

class OppositesRound : public RoundDriverTest
{
  protected:
    void SetUp() override
    {
        RoundDriverTest::SetUp();
        OppositesData data;
        const char* pairs[][2] = {{"hot", "cold"}, {"up", "down"},   {"big", "small"},
                                  {"wet", "dry"},  {"fast", "slow"}, {"old", "new"}};
        for (auto& pair : pairs)
            data.sections[0].push_back({pair[0], pair[1]});
        const std::vector<uint8_t> image = OppositesImage(data);
        LoadWordDatabaseBytes(kOppositesFileId, image.data(), uint32_t(image.size()));
        for (auto& pair : pairs)
            known.insert(std::string(pair[0]) + ", " + pair[1]);
        ASSERT_TRUE(Build(OppositesGame::kGameId, 0, 6, 4, 5));
        Start();
    }
    void TearDown() override
    {
        RoundDriverTest::TearDown();
        UnloadWordDatabases();
    }
    std::set<std::string> known;
};
} // namespace

// A right pick at 3 s of 15 scores 100 and 16 bonus; a wrong one waits in state 4 for the continue
// button; no pick times out at 15 s; the level then ends.
TEST_F(SumsRound, RightWrongAndTimedOutQuestionsRunTheRoundToItsEnd)
{
    LogCapture log;
    ASSERT_EQ(Round()->state, kScenePropsEntering);
    ASSERT_TRUE(RunToAnswering(3 * 60 - 1));
    const std::string firstLine = FormatGeneratedQuestion(game);
    const std::vector<int32_t> right = ExpectedItems();
    ASSERT_EQ(right.size(), 1u);
    // Four consecutive whole numbers in plain digits, the right one among them.
    AnswerChoices* choices = AnswerChoices::Instance();
    ASSERT_EQ(choices->GetItemCount(), 4);
    const int32_t low = std::atoi(QuestionLogText(choices->GetItemText(0)).c_str());
    EXPECT_GE(low, 1);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(QuestionLogText(choices->GetItemText(i)), std::to_string(low + i));
    EXPECT_EQ(right[0], static_cast<SumsGame*>(game)->GetCorrectIndex());
    ASSERT_TRUE(AnswerRight(right));
    EXPECT_EQ(results.back(), kRoundResultCorrect);
    EXPECT_NEAR(answerTimes.back(), 3.0f, 0.05f);

    ASSERT_TRUE(RunToAnswering());
    EXPECT_EQ(Player()->GetPoints(), 100);
    EXPECT_EQ(Player()->GetBonus(), 16);
    EXPECT_EQ(Player()->GetCorrectAnswers(), 1);
    ASSERT_TRUE(PickAndWait(WrongItem()));
    EXPECT_EQ(results.back(), kRoundResultWrong);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    for (int32_t i = 0; i < 120; ++i)
        Step();
    EXPECT_EQ(Round()->state, kSceneReveal) << "the reveal waits for the continue button";
    PressSelect();
    ASSERT_TRUE(RunUntil(kSceneClearing, 10));

    ASSERT_TRUE(RunToAnswering());
    ASSERT_TRUE(RunUntil(kSceneResult, 15 * 60 + 5));
    EXPECT_EQ(results.back(), kRoundResultTimedOut);
    EXPECT_NEAR(answerTimes.back(), 15.0f, 0.05f);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Round()->state, kSceneLevelEnd);
    EXPECT_EQ(States(), "8 0 1 2 3 5 6 0 1 2 3 4 5 6 0 1 2 3 4 5 6 7");
    EXPECT_GT(finishedFrame, 0);
    EXPECT_EQ(Player()->GetPoints(), 100);

    // One question line per question, the right answer's digits.
    const std::string text = log.Text();
    EXPECT_EQ(QlCountOf(text, "question NUM_SUMS: "), 3u) << text;
    EXPECT_NE(text.find(firstLine + "\n"), std::string::npos) << text;
    const size_t at = text.find("question NUM_SUMS: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(std::atoi(text.c_str() + at + 19), 1);
}

// The pair in either order is right; a word of the pair and a wrong word is wrong; no pick times out
// at 12 s. Every question line names a pair of the database.
TEST_F(OppositesRound, EitherOrderIsRightAStrayWordIsWrongAndNoPickTimesOut)
{
    LogCapture log;
    EXPECT_FLOAT_EQ(static_cast<OppositesGame*>(game)->GetAnswerTimeLimit(), 12.0f);
    ASSERT_TRUE(RunToAnswering());
    AnswerChoices* choices = AnswerChoices::Instance();
    EXPECT_EQ(choices->GetMode(), kAnswerModeAnyOrder);
    EXPECT_EQ(choices->GetFoundStyle(), kFoundStyleDepart);
    EXPECT_EQ(choices->GetLayout(), 2);
    EXPECT_EQ(choices->GetRowOffset(0), 1);
    EXPECT_EQ(choices->GetRowOffset(1), 0);
    EXPECT_EQ(choices->GetRowOffset(2), -1);
    EXPECT_EQ(choices->GetItemCount(), 4);
    std::vector<int32_t> pair = ExpectedItems();
    ASSERT_EQ(pair.size(), 2u);
    ASSERT_NE(pair[0], pair[1]);
    ASSERT_TRUE(AnswerRight(pair)) << States();
    EXPECT_EQ(results.back(), kRoundResultCorrect);

    ASSERT_TRUE(RunToAnswering());
    pair = ExpectedItems();
    ASSERT_TRUE(AnswerRight({pair[1], pair[0]}));
    EXPECT_EQ(results.back(), kRoundResultCorrect);

    ASSERT_TRUE(RunToAnswering());
    EXPECT_EQ(Player()->GetCorrectAnswers(), 2);
    pair = ExpectedItems();
    Pick(pair[0]);
    for (int32_t f = 0; f < 4; ++f)
        Step();
    ASSERT_TRUE(PickAndWait(WrongItem()));
    EXPECT_EQ(results.back(), kRoundResultWrong);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();

    ASSERT_TRUE(RunToAnswering());
    ASSERT_TRUE(RunUntil(kSceneResult, 12 * 60 + 5));
    EXPECT_EQ(results.back(), kRoundResultTimedOut);
    EXPECT_NEAR(answerTimes.back(), 12.0f, 0.05f);

    const std::string text = log.Text();
    EXPECT_EQ(QlCountOf(text, "question LNG_OPPOSITES: "), 4u) << text;
    for (size_t at = text.find("question LNG_OPPOSITES: "); at != std::string::npos;
         at = text.find("question LNG_OPPOSITES: ", at + 1))
    {
        const size_t from = at + 24;
        const std::string line = text.substr(from, text.find('\n', from) - from);
        EXPECT_EQ(known.count(line), 1u) << line;
    }
}
