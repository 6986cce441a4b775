// Jungle Japes: masks in play by grade, the asked sequence, the swap option from grade 5, the creatures'
// turns, and a level of right, wrong and timed-out questions by the round driver.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../shared/ModelItemPicks.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/junglejapes/JungleJapesGame.h"
#include "game/play/PropMotion.h"

namespace
{
class JapesRound : public ModelRoundTest
{
  protected:
    void SetUp() override
    {
        ModelRoundTest::SetUp();
        ASSERT_TRUE(Build(JungleJapesGame::kGameId, 0, 6, 5, 29));
        Start();
    }
    JungleJapesGame* Japes() { return static_cast<JungleJapesGame*>(game); }
    // The creature coming in or in place; -1 when none or several.
    int32_t CreatureIn()
    {
        int32_t in = -1;
        for (int32_t i = 0; i < 4; ++i)
        {
            const int32_t s = Japes()->GetCreatureMotion(i)->GetState();
            if (s == 1 || s == 2)
                in = in == -1 ? i : -2;
        }
        return in;
    }
};

const int32_t kJapesBands[5][2] = {{0, 2}, {3, 5}, {6, 8}, {9, 10}, {10, 10}};
} // namespace

TEST(JungleJapesTables, MasksInPlayByGrade)
{
    const int32_t counts[11] = {4, 4, 4, 4, 6, 6, 6, 8, 8, 8, 8};
    for (int32_t g = 0; g <= 10; ++g)
        EXPECT_EQ(JungleJapesGame::MaskCountForGrade(g), counts[g]) << "grade " << g;
}

// Over seeds and difficulties: as many items as masks for the grade, four different masks asked in
// order, all four at grades up to 3, the swap option exactly from grade 5, the question masks on the box.
TEST_F(JapesRound, EveryQuestionAsksFourDifferentMasksOfThoseInPlay)
{
    AnswerChoices* choices = AnswerChoices::Instance();
    const int32_t difficulty = GameState::Instance()->GetDifficulty();
    std::set<int32_t> grades;
    for (int32_t level = 0; level < 5; ++level)
    {
        GameState::Instance()->SetDifficulty(level);
        for (uint32_t seed = 1; seed <= 12; ++seed)
        {
            qkSeedLibraryRandom(seed * 13u + uint32_t(level));
            qkSeedSharedRandom(seed * 17u);
            game->ClearQuestion();
            const size_t attachedBefore = factory.attachments.size();
            game->GenerateQuestion();
            const int32_t g = Japes()->GetGrade();
            const int32_t n = Japes()->GetMaskCount();
            SCOPED_TRACE("level " + std::to_string(level) + " grade " + std::to_string(g));
            grades.insert(g);
            EXPECT_GE(g, kJapesBands[level][0]);
            EXPECT_LE(g, kJapesBands[level][1]);
            EXPECT_EQ(n, JungleJapesGame::MaskCountForGrade(g));
            ASSERT_EQ(choices->GetItemCount(), n);
            const std::vector<int32_t>& sequence = Japes()->GetSequence();
            ASSERT_EQ(sequence.size(), 4u);
            EXPECT_EQ(std::set<int32_t>(sequence.begin(), sequence.end()).size(), 4u) << "no mask twice";
            for (int32_t k = 0; k < 4; ++k)
            {
                EXPECT_GE(sequence[size_t(k)], 0);
                EXPECT_LT(sequence[size_t(k)], n);
                const int32_t item = choices->FindItemListedFor(k);
                ASSERT_NE(item, kNoAnswerForNumber);
                EXPECT_EQ(choices->GetItem(item)->GetAnswerIndex(), sequence[size_t(k)]);
            }
            EXPECT_EQ(choices->IsSwapEnabled(), g >= 5);
            EXPECT_EQ(choices->GetMode(), kAnswerModePopUp);
            EXPECT_EQ(choices->GetFoundStyle(), kFoundStyleShake);
            EXPECT_EQ(choices->GetLayout(), 11);
            EXPECT_EQ(choices->GetSlotPositionCount(), 8u);
            // The four asked masks hang on the question box.
            int32_t onBox = 0;
            for (size_t a = attachedBefore; a < factory.attachments.size(); ++a)
                onBox += factory.attachments[a].parent == game->GetQuestionBox()->GetProp();
            EXPECT_EQ(onBox, 4);
        }
    }
    GameState::Instance()->SetDifficulty(difficulty);
    EXPECT_TRUE(grades.count(2) || grades.count(1) || grades.count(0));
    EXPECT_TRUE(grades.count(10));
}

// Right (the four in order while they pop), wrong (an asked mask out of turn) and timed out at 15 s;
// the creatures take turns and the fifth question brings the frog back.
TEST_F(JapesRound, RightWrongAndTimedOutQuestionsAndTheCreaturesTurns)
{
    LogCapture log;
    EXPECT_EQ(Round()->timeLimit, 15.0f);
    std::vector<int32_t> creatures;
    ASSERT_TRUE(RunToAnswering());
    creatures.push_back(CreatureIn());
    const std::vector<int32_t> right = ExpectedItems();
    ASSERT_EQ(right.size(), 4u);
    std::string line = "question VIS_JUNGLE_JAPES: ";
    for (size_t k = 0; k < right.size(); ++k)
        line += (k ? ", #" : "#") + std::to_string(right[k]);
    EXPECT_EQ(FormatGeneratedQuestion(game), line);
    ASSERT_TRUE(AnswerModelsRight(right));
    EXPECT_EQ(results.back(), kRoundResultCorrect);

    ASSERT_TRUE(RunToAnswering());
    creatures.push_back(CreatureIn());
    const std::vector<int32_t> second = ExpectedItems();
    ASSERT_TRUE(PickModelAndWait(second[1]));
    EXPECT_EQ(results.back(), kRoundResultWrong);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();
    ASSERT_TRUE(RunUntil(kSceneClearing, 10));

    ASSERT_TRUE(RunToAnswering());
    creatures.push_back(CreatureIn());
    ASSERT_TRUE(RunUntil(kSceneResult, 15 * 60 + 5));
    EXPECT_EQ(results.back(), kRoundResultTimedOut);
    EXPECT_NEAR(answerTimes.back(), 15.0f, 0.05f);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();

    for (int32_t q = 3; q < 5; ++q)
    {
        ASSERT_TRUE(RunToAnswering());
        creatures.push_back(CreatureIn());
        ASSERT_TRUE(AnswerModelsRight(ExpectedItems()));
    }
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(creatures, (std::vector<int32_t>{0, 1, 2, 3, 0})) << "frog, parrot, explorer, tiger, frog";
    EXPECT_EQ(Player()->GetCorrectAnswers(), 3);
    const std::string states = States();
    EXPECT_EQ(states.substr(0, 40), "8 0 1 2 3 5 6 0 1 2 3 4 5 6 0 1 2 3 4 5 ");
    EXPECT_EQ(states.substr(states.size() - 2), " 7");
}
