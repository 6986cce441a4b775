// Equilibrium, Symbol sums and Number relationships played end to end by the round driver: a right, a
// wrong and a timed-out question at the first grade, the points, and a question line per question whose
// answer is plain digits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../QuestionLines.h"
#include "../RoundDriver.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/equilibrium/EquilibriumGame.h"
#include "game/minigames/numberrelationships/NumberRelationshipsGame.h"
#include "game/minigames/symbolsums/SymbolSumsGame.h"
#include "game/play/QuestionText.h"

namespace
{
// One parameter set: the game to build, the name it is logged under in question lines, and the
// seed its round starts from.
struct NumberPictureCase
{
    int32_t gameId;
    const char* line;
    uint32_t seed;
};

// Lets gtest show each parameter by its logged game name.
void PrintTo(const NumberPictureCase& c, std::ostream* out)
{
    *out << c.line;
}

class NumberPictureRound : public RoundDriverTest, public ::testing::WithParamInterface<NumberPictureCase>
{
  protected:
    // Clears the shared question text before the round driver tears down, so a later test does not
    // start with this one's picture.
    void TearDown() override
    {
        if (QuestionText* text = QuestionText::Instance())
            text->ClearText();
        RoundDriverTest::TearDown();
    }
};
} // namespace

TEST_P(NumberPictureRound, RightWrongAndTimedOutQuestionsAtTheFirstGrade)
{
    const NumberPictureCase& c = GetParam();
    LogCapture log;
    // Difficulty 0 is the first grade; its 15 s answer limit is what the bonus and timeout checks
    // below reckon with.
    ASSERT_TRUE(Build(c.gameId, 0, 6, 3, c.seed));
    Start();
    ASSERT_EQ(Round()->state, kScenePropsEntering);
    // The frame budget is about 3 s, the same wait the right answer's recorded time is expected to
    // match.
    ASSERT_TRUE(RunToAnswering(3 * 60 - 1));
    EXPECT_FALSE(QuestionText::Instance()->GetText().empty());
    AnswerChoices* choices = AnswerChoices::Instance();
    ASSERT_EQ(choices->GetItemCount(), 4);
    const std::vector<int32_t> right = ExpectedItems();
    ASSERT_EQ(right.size(), 1u);
    ASSERT_TRUE(AnswerRight(right));
    EXPECT_EQ(results.back(), kRoundResultCorrect);
    const float rightTime = answerTimes.back();
    EXPECT_NEAR(rightTime, 3.0f, 0.05f);

    ASSERT_TRUE(RunToAnswering());
    // One right answer gives 100 points plus a bonus from its 3 s time against the 15 s limit.
    EXPECT_EQ(Player()->GetPoints(), 100);
    EXPECT_EQ(Player()->GetBonus(), AnswerTimeBonus(rightTime, 15.0f));
    EXPECT_EQ(Player()->GetCorrectAnswers(), 1);
    // A wrong pick goes to the reveal, which waits for a select press before the scene clears.
    ASSERT_TRUE(PickAndWait(WrongItem()));
    EXPECT_EQ(results.back(), kRoundResultWrong);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();
    ASSERT_TRUE(RunUntil(kSceneClearing, 10));

    ASSERT_TRUE(RunToAnswering());
    // 15 s of frames plus 5 to spare; the recorded time is the full limit.
    ASSERT_TRUE(RunUntil(kSceneResult, 15 * 60 + 5));
    EXPECT_EQ(results.back(), kRoundResultTimedOut);
    EXPECT_NEAR(answerTimes.back(), 15.0f, 0.05f);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Round()->state, kSceneLevelEnd);
    // Still 100: the wrong and timed-out questions add no points.
    EXPECT_EQ(Player()->GetPoints(), 100);

    // One line per question, each the right answer in plain digits.
    const std::string text = log.Text();
    const std::string prefix = std::string("question ") + c.line + ": ";
    EXPECT_EQ(QlCountOf(text, prefix), 3u) << text;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
    {
        const size_t start = at + prefix.size();
        // With no newline after the last line, find gives npos and substr takes the rest of the
        // text.
        const std::string answer = text.substr(start, text.find('\n', start) - start);
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer.find_first_not_of("0123456789"), std::string::npos) << answer;
        EXPECT_GE(std::atoi(answer.c_str()), 1) << answer;
    }
}

// Each game gets its own seed.
INSTANTIATE_TEST_SUITE_P(Games, NumberPictureRound,
                         ::testing::Values(NumberPictureCase{EquilibriumGame::kGameId, "NUM_EQUILIBRIUM", 21},
                                           NumberPictureCase{SymbolSumsGame::kGameId, "NUM_SYMSUMS", 22},
                                           NumberPictureCase{NumberRelationshipsGame::kGameId,
                                                             "NUM_NUMBERRELATIONSHIPS", 23}));
