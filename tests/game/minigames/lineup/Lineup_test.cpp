// Lineup: the decoy table against the people it makes over seeds, the outfit meshes, the figures of a
// question, and a level of right, wrong and timed-out questions by the round driver.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../../SeededGameTest.h"
#include "../QuestionLines.h"
#include "../shared/ModelItemPicks.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/lineup/LineupGame.h"
#include "game/minigames/lineup/LineupPerson.h"
#include "game/core/GameRandom.h"
#include "game/play/GlyphProp.h"

namespace
{
int32_t LineupShapeChanges(const LineupPerson& a, const LineupPerson& b)
{
    int32_t n = 0;
    for (int32_t i = 0; i < 3; ++i)
        n += a.shape[i] != b.shape[i];
    return n;
}

int32_t LineupPatternChanges(const LineupPerson& a, const LineupPerson& b)
{
    int32_t n = 0;
    for (int32_t i = 0; i < 3; ++i)
        n += a.pattern[i] != b.pattern[i];
    return n;
}

using LineupSeeds = SeededGameTest;
} // namespace

TEST(LineupOutfit, PartGlyphsNameTheirMeshesAndShoesShareTheirAttribute)
{
    LineupPerson p;
    p.shape[0] = 0, p.shape[1] = 2, p.shape[2] = 1;
    p.pattern[0] = 1, p.pattern[1] = 0, p.pattern[2] = 2;
    struct Case
    {
        int32_t part;
        char16_t glyph;
        const char* mesh;
        float scale;
    } cases[] = {
        {0, char16_t(0x404B + 3), "Hat_01_02", 1.0f},
        {1, char16_t(0x404B + 9 + 2), "Waist_03_01", 1.0f},
        {2, char16_t(0x404B + 18 + 6 + 1), "Shoe_02_L_03", 0.8f},
        {3, char16_t(0x404B + 27 + 6 + 1), "Shoe_02_R_03", 0.8f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(LineupPartGlyph(p, c.part), c.glyph) << "part " << c.part;
        EXPECT_EQ(GlyphMeshName(LineupPartGlyph(p, c.part)), c.mesh);
        EXPECT_FLOAT_EQ(LineupPartScale(p, c.part), c.scale);
    }
    LineupPerson waist0;
    waist0.shape[1] = 0;
    EXPECT_FLOAT_EQ(LineupPartScale(waist0, 1), 0.9f);
    // Changing attribute 2 changes both shoes.
    LineupPerson q = p;
    q.pattern[2] = 0;
    EXPECT_NE(LineupPartGlyph(q, 2), LineupPartGlyph(p, 2));
    EXPECT_NE(LineupPartGlyph(q, 3), LineupPartGlyph(p, 3));
    EXPECT_EQ(LineupPartGlyph(q, 0), LineupPartGlyph(p, 0));
}

// Grade 0: every decoy changes all three shapes; grade 10: one pattern each; from grade 7 no shape
// changes; every grade: each decoy differs from the truth by its row's codes exactly.
TEST_F(LineupSeeds, DecoysFollowTheGradesTable)
{
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        qkSeedLibraryRandom(seed);
        LineupPerson truth;
        for (int32_t a = 0; a < 3; ++a)
            truth.shape[a] = int32_t(RandomBelow(3));
        for (int32_t g = 0; g <= 10; ++g)
            for (int32_t d = 1; d <= 3; ++d)
            {
                const LineupPerson decoy = MakeLineupDecoy(truth, g, d);
                EXPECT_NE(decoy, truth) << "grade " << g << " decoy " << d;
                for (int32_t a = 0; a < 3; ++a)
                {
                    const int32_t c = LineupDecoyCode(g, d, a);
                    EXPECT_EQ(decoy.shape[a] != truth.shape[a], c == 3) << g << " " << d << " " << a;
                    EXPECT_EQ(decoy.pattern[a], c == 1 || c == 2 ? c : 0);
                }
                if (g == 0)
                    EXPECT_EQ(LineupShapeChanges(decoy, truth), 3);
                if (g == 10)
                {
                    EXPECT_EQ(LineupShapeChanges(decoy, truth), 0);
                    EXPECT_EQ(LineupPatternChanges(decoy, truth), 1);
                }
                if (g >= 7)
                    EXPECT_EQ(LineupShapeChanges(decoy, truth), 0) << "grade " << g;
            }
    }
    EXPECT_EQ(LineupDecoyCode(-3, 1, 0), 3) << "grades clamp";
    EXPECT_EQ(LineupDecoyCode(14, 3, 2), 1);
}

// The game's draw: exactly one of the four is the truth, the grade of the difficulty's band.
TEST_F(LineupSeeds, ExactlyOnePersonMatchesTheQuestion)
{
    LineupGame game(nullptr, nullptr);
    for (int32_t level = 0; level < 5; ++level)
    {
        GameState::Instance()->SetDifficulty(level);
        for (uint32_t seed = 1; seed <= 20; ++seed)
        {
            qkSeedLibraryRandom(seed * 31u + uint32_t(level));
            game.PrepareQuestion();
            const std::vector<LineupPerson>& people = game.GetPeople();
            ASSERT_EQ(people.size(), 4u);
            const int32_t right = game.GetCorrectIndex();
            ASSERT_GE(right, 0);
            ASSERT_LT(right, 4);
            for (int32_t i = 0; i < 4; ++i)
                if (i != right)
                    EXPECT_NE(people[size_t(i)], people[size_t(right)]);
            if (level >= 3)
                for (const LineupPerson& p : people)
                    EXPECT_EQ(LineupShapeChanges(p, people[size_t(right)]), 0) << "grades 9 and up";
        }
    }
}

namespace
{
class LineupRound : public ModelRoundTest
{
  protected:
    void SetUp() override
    {
        ModelRoundTest::SetUp();
        ASSERT_TRUE(Build(LineupGame::kGameId, 0, 6, 3, 28));
        Start();
    }
    LineupGame* Lineup() { return static_cast<LineupGame*>(game); }

    // A silhouette coming in or in place.
    bool SilhouetteIn(int32_t i)
    {
        return Lineup()->GetSilhouetteMotion(i)->GetState() == 1 ||
               Lineup()->GetSilhouetteMotion(i)->GetState() == 2;
    }
};
} // namespace

// Right, wrong and timed out at 10 s; the outfit on the question box; four different figures each
// wearing four parts; the silhouettes' three-question cycle.
TEST_F(LineupRound, RightWrongAndTimedOutQuestions)
{
    LogCapture log;
    EXPECT_EQ(Round()->timeLimit, 10.0f);
    ASSERT_TRUE(RunUntil(kSceneIntro));
    Step();
    // The question: four parts and two plus signs on the box; the line-up of four.
    EXPECT_EQ(Lineup()->GetQuestionPartCount(), 6u);
    EXPECT_EQ(Lineup()->GetAnswerPartCount(), 16u);
    std::set<std::string> figures;
    for (int32_t i = 0; i < 4; ++i)
        figures.insert(Lineup()->GetFigureName(i));
    EXPECT_EQ(figures.size(), 4u);
    ASSERT_TRUE(RunToAnswering(60));
    const std::vector<int32_t> right = ExpectedItems();
    ASSERT_EQ(right, std::vector<int32_t>{Lineup()->GetCorrectIndex()});
    EXPECT_EQ(AnswerChoices::Instance()->GetLayout(), 12);
    EXPECT_EQ(AnswerChoices::Instance()->GetArrivalStyle(), 5);
    EXPECT_EQ(FormatGeneratedQuestion(game), "question VIS_LINEUP: #" + std::to_string(right[0]));
    // Question 1: "SHIL01" in, "SHIL03" out; question 2: both in; question 3: "SHIL03" in, "SHIL01" out.
    EXPECT_TRUE(SilhouetteIn(0));
    EXPECT_FALSE(SilhouetteIn(1));
    ASSERT_TRUE(AnswerModelsRight(right));
    EXPECT_EQ(results.back(), kRoundResultCorrect);

    ASSERT_TRUE(RunToAnswering());
    EXPECT_TRUE(SilhouetteIn(0));
    EXPECT_TRUE(SilhouetteIn(1));
    ASSERT_TRUE(PickModelAndWait(WrongItem()));
    EXPECT_EQ(results.back(), kRoundResultWrong);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();
    ASSERT_TRUE(RunUntil(kSceneClearing, 10));

    ASSERT_TRUE(RunToAnswering());
    EXPECT_FALSE(SilhouetteIn(0));
    EXPECT_TRUE(SilhouetteIn(1));
    ASSERT_TRUE(RunUntil(kSceneResult, 10 * 60 + 5));
    EXPECT_EQ(results.back(), kRoundResultTimedOut);
    EXPECT_NEAR(answerTimes.back(), 10.0f, 0.05f);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(States(), "8 0 1 2 3 5 6 0 1 2 3 4 5 6 0 1 2 3 4 5 6 7");
    EXPECT_EQ(Player()->GetPoints(), 100);
    EXPECT_EQ(QlCountOf(log.Text(), "question VIS_LINEUP: #"), 3u);
}
