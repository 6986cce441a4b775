// Face Facts: the configuration drawn for each grade, the grid of alternatives over many seeded faces,
// the show time, the head kept back at the top grades, and a level played end to end by the round
// driver with the parts picked in any order.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../../SeededGameTest.h"
#include "../MemoryGamesDriver.h"
#include "game/core/GameState.h"
#include "game/minigames/facefacts/FaceFactsGame.h"
#include "game/minigames/facefacts/FacePart.h"
#include "game/play/AnswerItem.h"
#include "game/play/AnswerObjectTable.h"
#include "kernel/services/qkLibraryRandom.h"

TEST(FaceFactsConfigurations, EachGradeDrawsItsConfigurations)
{
    const RandomStateGuard saved;
    const std::vector<std::set<int32_t>> byGrade = {{0},       {1},       {0, 1, 2}, {0, 1, 2, 3},
                                                    {2, 3, 4}, {3, 4, 5}, {4, 5, 6}, {5, 6, 7},
                                                    {6, 7},    {6, 7},    {6, 7}};
    qkSeedLibraryRandom(5);
    for (int32_t g = -1; g <= 10; ++g)
    {
        std::set<int32_t> seen;
        for (int32_t i = 0; i < 400; ++i)
            seen.insert(DrawFaceFactsConfiguration(g));
        EXPECT_EQ(seen, byGrade[size_t(g < 0 ? 0 : g)]) << "grade " << g;
    }
    const int32_t table[8][4] = {{2, 2, 1, 7}, {2, 2, 0, 7}, {3, 2, 1, 8},  {3, 2, 0, 8},
                                 {3, 3, 1, 9}, {3, 3, 0, 9}, {4, 3, 1, 10}, {4, 3, 0, 10}};
    for (int32_t k = 0; k < 8; ++k)
    {
        const FaceFactsGrid grid = FaceFactsConfiguration(k);
        EXPECT_EQ(grid.rows, table[k][0]);
        EXPECT_EQ(grid.columns, table[k][1]);
        EXPECT_EQ(grid.keepRows, table[k][2]);
        EXPECT_EQ(grid.layout, table[k][3]);
    }
}

TEST(FaceFactsModels, PartAndPictureNames)
{
    EXPECT_EQ(FaceFactsPartModel(0, 0), "ROBOTHEAD01");
    EXPECT_EQ(FaceFactsPartModel(0, 7), "ROBOTEYES04");
    EXPECT_EQ(FaceFactsPartModel(1, 0), "HUMANHAIR01");
    EXPECT_EQ(FaceFactsPartModel(1, 9), "HUMANNOSE02");
    EXPECT_EQ(FaceFactsPartModel(0, 16), "ROBOT_BACKGROUND");
    EXPECT_EQ(FaceFactsPartModel(1, 16), "HUMAN_BACKGROUND");
    EXPECT_EQ(FaceFactsPartModel(0, 17), "");
    EXPECT_EQ(FaceFactsPictureModel(0, 15), "RobotAnswerMouth04");
    EXPECT_EQ(FaceFactsPictureModel(1, 0), "HumanAnswerHair01");
    EXPECT_EQ(FaceFactsPictureModel(1, 16), "");
}

namespace
{
class FaceFactsRound : public MemoryGamesDriverTest
{
  protected:
    FaceFactsGame* Game() { return static_cast<FaceFactsGame*>(game); }
    static std::string PropName(AnswerBox* box)
    {
        auto* prop = box ? dynamic_cast<FakeAnswerProp*>(box->GetProp()) : nullptr;
        return prop ? prop->GetName() : std::string();
    }
};
} // namespace

// Over seeded faces at every difficulty and both face kinds: the grid's cells hold the face's parts
// once each and decoys of the same kind that differ in their row (kinds mixed across rows only for a
// robot without keepRows), each cell shows its part's picture, the expected cells hold the asked parts,
// the smallest grids have no nose part, and the show time is the difficulty's (+1 s for a human).
TEST_F(FaceFactsRound, GridsHoldTheFacesPartsAndDistinctDecoys)
{
    ASSERT_TRUE(Build(FaceFactsGame::kGameId, 0, 6, 3, 3));
    Start();
    const float show[5] = {3.0f, 2.5f, 1.5f, 1.0f, 1.0f};
    std::set<int32_t> configurations;
    bool mixedRow = false;
    // The pictures are made with the level's face kind; the kind set below changes the rules only.
    const int32_t pictureKind = Game()->GetFaceKind();
    for (int32_t d = 0; d < 5; ++d)
        for (int32_t kind = 0; kind < 2; ++kind)
            for (uint32_t seed = 1; seed <= 40; ++seed)
            {
                GameState::Instance()->SetDifficulty(d);
                qkSeedLibraryRandom(seed * 31 + uint32_t(d * 2 + kind));
                Game()->SetFaceKind(kind);
                Game()->BuildFace();
                AnswerChoices::Instance()->Clear();
                game->GenerateQuestion();
                const int32_t rows = Game()->GetRows(), columns = Game()->GetColumns();
                const int32_t k = Game()->GetConfiguration();
                configurations.insert(k);
                EXPECT_FLOAT_EQ(Game()->GetShowTime(), show[d] + (kind == 1 ? 1.0f : 0.0f));
                const FaceFactsGrid grid = FaceFactsConfiguration(k);
                ASSERT_EQ(rows, grid.rows);
                ASSERT_EQ(columns, grid.columns);
                EXPECT_EQ(Game()->GetKeepRows(), kind == 1 ? 1 : grid.keepRows);
                EXPECT_EQ(AnswerChoices::Instance()->GetLayout(), grid.layout);
                ASSERT_EQ(AnswerChoices::Instance()->GetItemCount(), rows * columns);
                // Head, eyes, (nose,) mouth and background.
                EXPECT_EQ(Game()->GetPartCount(), rows == 2 ? 4 : 5);
                EXPECT_EQ(Game()->GetBackgroundIndex(), Game()->GetPartCount() - 1);

                const std::vector<int32_t> askedKinds = rows == 2   ? std::vector<int32_t>{1, 3}
                                                        : rows == 3 ? std::vector<int32_t>{1, 2, 3}
                                                                    : std::vector<int32_t>{0, 1, 2, 3};
                std::vector<std::vector<int32_t>> byKind(4);
                for (int32_t cell = 0; cell < rows * columns; ++cell)
                {
                    const int32_t part = Game()->GetCellPartNumber(cell);
                    ASSERT_GE(part, 0);
                    ASSERT_LT(part, 16);
                    byKind[size_t(part / 4)].push_back(part);
                    // The head's actor comes first whether it is asked or not.
                    int32_t row = 0;
                    while (row < rows && askedKinds[size_t(row)] != part / 4)
                        ++row;
                    ASSERT_LT(row, rows) << "a part of a kind not asked";
                    EXPECT_EQ(Game()->GetCellPart(cell), rows == 4 ? row : row + 1);
                    EXPECT_EQ(PropName(AnswerObjectTable::Instance()->GetAnswerBox(cell)),
                              FaceFactsPictureModel(pictureKind, part));
                    if (Game()->GetKeepRows())
                        EXPECT_EQ(part / 4, Game()->GetCellPartNumber(cell - cell % columns) / 4);
                    else
                        mixedRow =
                            mixedRow || part / 4 != Game()->GetCellPartNumber(cell - cell % columns) / 4;
                }
                for (size_t r = 0; r < askedKinds.size(); ++r)
                {
                    const std::vector<int32_t>& parts = byKind[size_t(askedKinds[r])];
                    ASSERT_EQ(int32_t(parts.size()), columns) << "kind " << askedKinds[r];
                    EXPECT_EQ(std::set<int32_t>(parts.begin(), parts.end()).size(), size_t(columns));
                    const int32_t chosen = Game()->GetChosenPart(askedKinds[r]);
                    EXPECT_EQ(Game()->GetCellPartNumber(Game()->GetExpectedCell(int32_t(r))), chosen);
                }
                EXPECT_EQ(Game()->GetExpectedCellCount(), askedKinds.size());
            }
    EXPECT_EQ(configurations.size(), 8u);
    EXPECT_TRUE(mixedRow);
}

// At the top difficulty the head is asked: it stays away when the question starts; below, the head and
// the background are back on the left.
TEST_F(FaceFactsRound, TheHeadIsBroughtBackUnlessItIsAsked)
{
    for (int32_t d : {0, 4})
    {
        ASSERT_TRUE(Build(FaceFactsGame::kGameId, d, 6, 2, 9));
        Start();
        ASSERT_TRUE(RunUntil(kSceneAppearing, 60 * 12)) << States();
        EXPECT_EQ(Game()->GetRows() == 4, d == 4);
        const int32_t head = Game()->GetPart(0)->GetState();
        if (d == 4)
            EXPECT_EQ(head, kFacePartGone);
        else
            EXPECT_TRUE(head == kFacePartDroppingLeft || head == kFacePartOnLeft) << head;
        const int32_t background = Game()->GetPart(Game()->GetBackgroundIndex())->GetState();
        EXPECT_TRUE(background == kFacePartDroppingLeft || background == kFacePartOnLeft) << background;
        game->Shutdown();
        delete game;
        game = nullptr;
        states.clear();
    }
}

// A right answer picked in reverse order (each right pick drops its part back on the left), a wrong one
// and a timed-out one: a face is shown before each (states 8 or 11, then 9, 10), and the level ends.
TEST_F(FaceFactsRound, PartsPickedInAnyOrderAWrongPartAndATimeOut)
{
    LogCapture log;
    ASSERT_TRUE(Build(FaceFactsGame::kGameId, 0, 6, 3, 12));
    Start();
    EXPECT_EQ(Game()->GetFaceKind(), 0) << "difficulty 0 shows robots";
    ASSERT_TRUE(RunUntil(9, 600));
    const int32_t shown = frames;
    ASSERT_TRUE(RunUntil(10, 60 * 10));
    EXPECT_GE(frames - shown, int32_t((3.0f + 1.5f) * 60.0f));
    std::string expected = "8 9 10";
    for (int32_t q = 0; q < 3; ++q)
    {
        ASSERT_TRUE(RunToAnswering()) << States();
        EXPECT_FLOAT_EQ(Round()->timeLimit, 15.0f);
        AnswerChoices* choices = AnswerChoices::Instance();
        EXPECT_EQ(choices->GetMode(), kAnswerModeAnyOrder);
        std::vector<int32_t> right = ExpectedItems();
        ASSERT_EQ(right.size(), size_t(Game()->GetRows()));
        if (q == 0)
        {
            const std::vector<int32_t> reversed(right.rbegin(), right.rend());
            Choose(reversed[0]);
            for (int32_t f = 0; f < 3; ++f)
                Step();
            FacePart* part = Game()->GetPart(Game()->GetCellPart(reversed[0]));
            EXPECT_TRUE(part->GetState() == kFacePartDroppingLeft || part->GetState() == kFacePartOnLeft);
            ASSERT_TRUE(ChooseAll(std::vector<int32_t>(reversed.begin() + 1, reversed.end())));
            EXPECT_EQ(results.back(), kRoundResultCorrect);
            expected += " 0 1 2 3 5 6 11 9 10";
        }
        else if (q == 1)
        {
            ASSERT_TRUE(ChooseAll({WrongItem()}));
            EXPECT_EQ(results.back(), kRoundResultWrong);
            ASSERT_TRUE(RunUntil(kSceneReveal, 600));
            PressSelect();
            expected += " 0 1 2 3 4 5 6 11 9 10";
        }
        else
        {
            ASSERT_TRUE(RunUntil(kSceneResult, 15 * 60 + 5));
            EXPECT_EQ(results.back(), kRoundResultTimedOut);
            EXPECT_NEAR(answerTimes.back(), 15.0f, 0.05f);
            ASSERT_TRUE(RunUntil(kSceneReveal, 600));
            PressSelect();
            expected += " 0 1 2 3 4 5 6";
        }
    }
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(States(), expected + " 7");
    EXPECT_EQ(Player()->GetCorrectAnswers(), 1);
    const std::string text = log.Text();
    size_t lines = 0;
    for (size_t at = text.find("question MEM_FACE_FACTS: #"); at != std::string::npos;
         at = text.find("question MEM_FACE_FACTS: #", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << text;
}
