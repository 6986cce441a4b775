// The mini-game scene base: answer time and bonus tables, theme tracks, the props it files in the answer
// object table and keeps between levels, the question text helpers, and whole levels run by the scene
// driver: right, wrong, timed out, three questions, play with lives and play without a clock.
#include <gtest/gtest.h>

#include "SceneDriver.h"
#include "game/core/GameNames.h"
#include "game/audio/MusicChooser.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/QuestionText.h"
#include "game/play/ResultMarker.h"
#include "game/data/TextMarkup.h"
#include "game/play/TimerDisplay.h"
#include "game/core/WStringList.h"

// AnswerTimeLimit runs linearly from the maximum at difficulty 0 down to the minimum at difficulty
// 4, a quarter of the range per step. With 5 to 15 that is 2.5 s a step, so difficulty 3 gives 15
// − 3 × 2.5 = 7.5. Difficulties past 4 and below 0 both give the minimum. With 4 to 20, difficulty
// 2 gives 20 − 2 × 4 = 12.
TEST(MiniGameTables, AnswerTimeFallsByQuarterStepsFromFifteenToFiveSeconds)
{
    const struct
    {
        int32_t difficulty;
        float seconds;
    } cases[] = {{0, 15.0f}, {1, 12.5f}, {2, 10.0f}, {3, 7.5f}, {4, 5.0f}, {7, 5.0f}, {-1, 5.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(AnswerTimeLimit(c.difficulty, 5.0f, 15.0f), c.seconds) << c.difficulty;
    EXPECT_FLOAT_EQ(AnswerTimeLimit(2, 4.0f, 20.0f), 12.0f) << "a game's own range";
}

// The bonus is 20 scaled by the share of the limit still left. At 3 of 10 seconds, 0.7 is left and
// 0.7 × 20 = 14. Half the limit gives 10 whatever the limit, as 7.5 of 15 and 2.5 of 5 show.
TEST(MiniGameTables, BonusIsTwentyForAnImmediateAnswerAndNothingAtTheLastMoment)
{
    const struct
    {
        float elapsed, limit;
        int32_t bonus;
    } cases[] = {{3.0f, 10.0f, 14}, {0.0f, 10.0f, 20}, {10.0f, 10.0f, 0}, {7.5f, 15.0f, 10}, {2.5f, 5.0f, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(AnswerTimeBonus(c.elapsed, c.limit), c.bonus) << c.elapsed << " of " << c.limit;
}

// Ids 0 to 2 and 30 have no track (-1). Games 6 and 26 share track 104, so the table is not one
// track per id.
TEST(MiniGameTables, ThemeTracksByGameId)
{
    const struct
    {
        int32_t id, track;
    } cases[] = {{0, -1}, {1, -1}, {2, -1}, {3, 113}, {5, 107}, {9, 110}, {12, 122}, {15, 101},
                 {23, 121}, {26, 104}, {6, 104}, {27, 127}, {29, 125}, {30, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(GameThemeTrack(c.id), c.track) << c.id;
}

// After Start the scene sits in its entering state with one question and a 10-second limit.
TEST_F(SceneDriverTest, SetUpFilesEveryPropInItsTableEntryAndHidesTheScenery)
{
    Start();
    EXPECT_EQ(Round()->state, kScenePropsEntering);
    EXPECT_EQ(Round()->questionCount, 1);
    EXPECT_FLOAT_EQ(Round()->timeLimit, 10.0f);
    EXPECT_EQ(game->GetSceneStep(), 0);
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    // Only these entries may hold a prop. Entries 48, 73 and 74 are the ones the next test holds
    // as question box, stick and marker.
    const int32_t filled[] = {0, 1, 12, 13, 24, 25, 36, 37, 48, 49, 50, 61, 62, 73, 74};
    // Every entry is checked both ways, so a prop filed under a wrong entry fails as surely as one
    // left out.
    for (int32_t entry = 0; entry < AnswerObjectTable::kEntryCount; ++entry)
    {
        bool expected = false;
        for (int32_t f : filled)
            expected = expected || f == entry;
        EXPECT_EQ(table->GetEntry(entry) != nullptr, expected) << entry;
    }
    EXPECT_EQ(table->GetQuestionBox(), game->GetQuestionBox());
    EXPECT_EQ(table->GetSingleStick(), game->GetSingleStick());
    EXPECT_EQ(table->GetSingleMarker(), game->GetSingleMarker());
    // Props 0 and 1 are the scenery, hidden on set-up. Slot 2 lies past the two prop slots, which
    // SetProp also refuses below.
    ASSERT_NE(game->GetProp(0), nullptr);
    EXPECT_TRUE(game->GetProp(0)->IsHidden());
    EXPECT_TRUE(game->GetProp(1)->IsHidden());
    EXPECT_EQ(game->GetProp(2), nullptr);
    EXPECT_EQ(game->GetExtraProp(0), nullptr);
    EXPECT_NE(game->GetAnswerClock(), nullptr);
    EXPECT_NE(game->GetQuestionCounter(), nullptr);
}

// Activating a second time must not rebuild the question box, stick or marker. The table entries
// must still hold the same pointers.
TEST_F(SceneDriverTest, ActivatingAgainKeepsTheQuestionBoxStickAndMarkerAndRebuildsThePositionProps)
{
    Start();
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    void* box = table->GetEntry(48);
    void* stick = table->GetEntry(73);
    void* marker = table->GetEntry(74);
    // The shared PropLife outlives the prop it belongs to. The test can therefore read alive after
    // the prop is deleted without touching the prop.
    const std::shared_ptr<PropLife> answerBox = table->GetAnswerBox(0)->GetProp()->GetLife();
    game->Activate();
    EXPECT_EQ(table->GetEntry(48), box);
    EXPECT_EQ(table->GetEntry(73), stick);
    EXPECT_EQ(table->GetEntry(74), marker);
    EXPECT_FALSE(answerBox->alive) << "the old answer box went with the new set-up";
    ASSERT_NE(table->GetAnswerBox(0), nullptr);
    EXPECT_TRUE(table->GetAnswerBox(0)->GetProp()->GetLife()->alive);
}

// After Shutdown every table entry is null, and the question box's life reads dead. The game's own
// getters also return null.
TEST_F(SceneDriverTest, ShutdownEmptiesTheTableBeforeDeletingTheProps)
{
    Start();
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    const std::shared_ptr<PropLife> box = table->GetQuestionBox()->GetProp()->GetLife();
    game->Shutdown();
    for (int32_t entry = 0; entry < AnswerObjectTable::kEntryCount; ++entry)
        EXPECT_EQ(table->GetEntry(entry), nullptr) << entry;
    EXPECT_FALSE(box->alive);
    EXPECT_EQ(game->GetProp(0), nullptr);
    EXPECT_EQ(game->GetQuestionBox(), nullptr);
}

// The table is reached through Instance and outlives the game. The game's destructor alone must
// clear the entries, or they would point at deleted props.
TEST_F(SceneDriverTest, AGameDeletedWithoutShutdownLeavesNoTableEntryOnItsProps)
{
    Start();
    game.reset();
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    for (int32_t entry = 0; entry < AnswerObjectTable::kEntryCount; ++entry)
        EXPECT_EQ(table->GetEntry(entry), nullptr) << entry;
}

// Setting an occupied slot deletes the first prop, which its life shows, and files the new one.
// Slot 2 and slot -1 both fall outside the two slots and get null back.
TEST_F(SceneDriverTest, ASlotSetTwiceDeletesItsFirstPropAndSlotsOutsideTheTableAreRefused)
{
    Start();
    const std::shared_ptr<PropLife> first = game->GetProp(0)->GetLife();
    PropInterface* second = game->SetProp(0, "DRIVER_SKY02");
    EXPECT_EQ(game->GetProp(0), second);
    EXPECT_FALSE(first->alive);
    EXPECT_EQ(game->SetProp(2, "NOWHERE"), nullptr);
    EXPECT_EQ(game->SetProp(-1, "NOWHERE"), nullptr);
}

// Asking for 13 item positions leaves 12.
TEST_F(SceneDriverTest, MoreThanTwelveItemPositionsAreRefused)
{
    game->Shutdown();
    game = std::make_unique<DriverGame>(13);
    game->SetPropFactory(&factory);
    EXPECT_EQ(game->GetItemPositionCount(), 12u);
    Start();
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    // Twelve position sticks: entry 12 is still the first pointer stick, not a thirteenth position stick.
    EXPECT_NE(table->GetPositionStick(11), nullptr);
    EXPECT_NE(table->GetPointerStick(0), table->GetPositionStick(11));
}

// \x01 takes the first substitution and \x02 the second, each time it appears, so "three" is
// written twice.
TEST_F(SceneDriverTest, QuestionTextFillsPlaceholdersAndOffsetsScaleInSinglePlayerPlay)
{
    Start();
    WStringList substitutions;
    substitutions.PushBack(u"2");
    substitutions.PushBack(u"three");
    game->SetQuestionText(std::u16string(u"\x01 plus \x02 is \x02"), &substitutions, 0.1f, 0.05f);
    EXPECT_EQ(QuestionText::Instance()->GetText(), u"2 plus three is three");
    game->ClearQuestionText(0.05f);
    EXPECT_EQ(QuestionText::Instance()->GetText(), u"");

    // In single-player play an offset of 2.0 comes out as 2.5. With two players it is written
    // unchanged.
    std::u16string single, expected;
    game->ScaleTextOffset(single, 2.0f);
    AppendTextXOffsetCode(expected, 2.5f);
    EXPECT_EQ(single, expected);
    GameState::Instance()->SetPlayerCount(2);
    std::u16string multi, unchanged;
    game->ScaleTextOffset(multi, 2.0f);
    AppendTextXOffsetCode(unchanged, 2.0f);
    EXPECT_EQ(multi, unchanged);
}

// Steps stop just under 3 s, half a 1/60 frame early, so the pick lands at about 3.0 s. The table
// above then gives a bonus of 14 on top of 100 points.
TEST_F(SceneDriverTest, ARightAnswerAfterThreeOfTenSecondsScoresAHundredAndFourteenBonus)
{
    Start();
    ASSERT_TRUE(RunUntil(kSceneAnswering));
    EXPECT_EQ(game->generated, 1);
    EXPECT_EQ(game->GetSceneStep(), 1);
    while (Round()->elapsed < 3.0f - 1.0f / 120.0f)
        Step();
    ASSERT_TRUE(PickAndWait(0));
    ASSERT_TRUE(RunToEnd());
    // A right answer skips state 4, which shows only after a wrong answer or a time-out.
    EXPECT_EQ(States(), "8 0 1 2 3 5 6 7");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], kRoundResultCorrect);
    EXPECT_NEAR(answerTimes[0], 3.0f, 0.05f);
    EXPECT_EQ(Player()->GetPoints(), 100);
    EXPECT_EQ(Player()->GetBonus(), 14);
    EXPECT_EQ(Player()->GetCorrectAnswers(), 1);
    EXPECT_EQ(GameState::Instance()->GetQuestionCounter(), 1);
    EXPECT_EQ(Round()->questionIndex, 0) << "back to the last question";
}

// 120 steps is two seconds at 60 frames a second, and the reveal must still hold until select is
// pressed.
TEST_F(SceneDriverTest, AWrongAnswerRevealsTheRightOneUntilSelectIsPressed)
{
    Start();
    ASSERT_TRUE(RunUntil(kSceneAnswering));
    ASSERT_TRUE(PickAndWait(1));
    ASSERT_TRUE(RunUntil(kSceneReveal));
    for (int32_t i = 0; i < 120; ++i)
        Step();
    EXPECT_EQ(Round()->state, kSceneReveal) << "the reveal waits for the player";
    PressSelect();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(States(), "8 0 1 2 3 4 5 6 7");
    EXPECT_EQ(results, std::vector<int32_t>{kRoundResultWrong});
    EXPECT_EQ(Player()->GetPoints(), 0);
    EXPECT_EQ(Player()->GetCorrectAnswers(), 0);
}

// Difficulty 4 gives the 5-second minimum. The frames from answering to result, divided by 60,
// must come to 5.
TEST_F(SceneDriverTest, NoAnswerTimesOutAtTheDifficultysLimit)
{
    GameState::Instance()->SetDifficulty(4); // 5 s
    Start();
    ASSERT_TRUE(RunUntil(kSceneAnswering));
    const int32_t answering = frames;
    ASSERT_TRUE(RunUntil(kSceneResult, 400));
    EXPECT_NEAR(float(frames - answering) / 60.0f, 5.0f, 0.05f);
    EXPECT_EQ(results, std::vector<int32_t>{kRoundResultTimedOut});
    ASSERT_TRUE(RunUntil(kSceneReveal));
    PressSelect();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(States(), "8 0 1 2 3 4 5 6 7");
    EXPECT_EQ(Player()->GetPoints(), 0);
}

// The question index is read on reaching answering and one step after next-question. After the
// third question it would reach 3 but reads 2.
TEST_F(SceneDriverTest, ALevelOfThreeQuestionsEndsAfterTheThird)
{
    GameState::Instance()->SetRunLength(3);
    Start();
    std::vector<int32_t> indexes;
    for (int32_t q = 0; q < 3; ++q)
    {
        ASSERT_TRUE(RunUntil(kSceneAnswering)) << q;
        indexes.push_back(Round()->questionIndex);
        ASSERT_TRUE(PickAndWait(0)) << q;
        ASSERT_TRUE(RunUntil(kSceneNextQuestion)) << q;
        Step();
        indexes.push_back(Round()->questionIndex);
    }
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 1, 2, 2, 2})) << "index 3 is set back to 2";
    EXPECT_EQ(Round()->state, kSceneLevelEnd);
    ASSERT_TRUE(RunToEnd());
    // States 0 to 6 repeat once per question, without 4 since each answer is right, then 7 ends
    // the level.
    EXPECT_EQ(States(), "8 0 1 2 3 5 6 0 1 2 3 5 6 0 1 2 3 5 6 7");
    EXPECT_EQ(game->generated, 3);
    EXPECT_EQ(Player()->GetCorrectAnswers(), 3);
    EXPECT_EQ(GameState::Instance()->GetQuestionCounter(), 3);
    // At least 300 because each right answer scores 100 and any time bonus adds to that.
    EXPECT_GE(Player()->GetPoints(), 300);
}

// With one life, a wrong answer in play mode 5 ends the level after the first of three questions.
// The index stays 0, and the counter counts the one question asked.
TEST_F(SceneDriverTest, PlayWithLivesEndsOnTheLastLifeWithQuestionsLeft)
{
    GameState::Instance()->SetPlayMode(5);
    GameState::Instance()->SetRunLength(3);
    Player()->SetLives(1);
    Start();
    ASSERT_TRUE(RunUntil(kSceneAnswering));
    ASSERT_TRUE(PickAndWait(1));
    ASSERT_TRUE(RunUntil(kSceneReveal));
    PressSelect();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(States(), "8 0 1 2 3 4 5 6 7");
    EXPECT_EQ(Player()->GetLives(), 0);
    EXPECT_EQ(Round()->questionIndex, 0);
    EXPECT_EQ(GameState::Instance()->GetQuestionCounter(), 1);
}

// Play mode 7 makes neither the answer clock nor the question counter.
TEST_F(SceneDriverTest, PlayWithoutAClockRepeatsAWrongAnswersQuestionAndNeverTimesOut)
{
    GameState::Instance()->SetPlayMode(7);
    Start();
    EXPECT_EQ(game->GetAnswerClock(), nullptr);
    EXPECT_EQ(game->GetQuestionCounter(), nullptr);
    ASSERT_TRUE(RunUntil(kSceneAnswering));
    // 20 seconds of steps, past the longest limit of 15 s, still leaves the scene answering.
    for (int32_t i = 0; i < 20 * 60; ++i)
        Step();
    EXPECT_EQ(Round()->state, kSceneAnswering) << "no clock, no time-out";
    ASSERT_TRUE(PickAndWait(1));
    ASSERT_TRUE(RunUntil(kSceneReveal));
    PressSelect();
    // After select, the wrong answer's question comes back through the intro with the same index
    // and an unchanged counter.
    ASSERT_TRUE(RunUntil(kSceneIntro));
    EXPECT_EQ(Round()->questionIndex, 0);
    EXPECT_EQ(GameState::Instance()->GetQuestionCounter(), 0);
    ASSERT_TRUE(RunUntil(kSceneAnswering));
    ASSERT_TRUE(PickAndWait(0));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(States(), "8 0 1 2 3 4 5 6 0 1 2 3 5 6 7");
    EXPECT_EQ(Player()->GetCorrectAnswers(), 1);
    // The clock never advanced, so elapsed stays 0 and the bonus is the full 20.
    EXPECT_EQ(Player()->GetBonus(), 20) << "the clock never ran";
    EXPECT_EQ(GameState::Instance()->GetQuestionCounter(), 1);
}

namespace
{
// Records each cue the scene asks for, in order, so a case can compare the whole list.
class RecordingChooser final : public MusicChooser
{
  public:
    void Request(int32_t cue) override { requested.push_back(cue); }
    std::vector<int32_t> requested;
};
} // namespace

TEST_F(SceneDriverTest, ActivatingRequestsTheScenesMusicInSinglePlayerPlayOnly)
{
    const struct
    {
        int32_t cue;
        int32_t players;
        std::vector<int32_t> requested;
    } cases[] = {{7, 1, {7}}, {7, 2, {}}, {-1, 1, {}}, {0, 0, {0}}};
    for (const auto& c : cases)
    {
        RecordingChooser music;
        DriverGame scene(2, &music, c.cue);
        scene.SetPropFactory(&factory);
        GameState::Instance()->SetPlayerCount(c.players);
        scene.Activate();
        EXPECT_EQ(music.requested, c.requested) << c.cue << " with " << c.players;
        scene.Shutdown();
    }
}

// Only motion 0 is driven to state 2 by the scenery entry. Motion 1 stays at 0 because the scene
// moves that prop itself.
TEST_F(SceneDriverTest, SceneryEntersExceptTheScenesOwnMotionsThenAQuestionBeginsAfterTheIntroFrames)
{
    game->introFrames = 30;
    Start();
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    ASSERT_EQ(board->GetPropMotionCount(), 2);
    ASSERT_TRUE(RunUntil(kSceneAppearing));
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(States(), "8 0 1");
    EXPECT_GT(entryFrames[1], 1) << "the scenery took its time to enter";
    EXPECT_EQ(board->GetPropMotion(0)->GetState(), 2);
    EXPECT_EQ(board->GetPropMotion(1)->GetState(), 0) << "the scene moves its own props";
    EXPECT_EQ(game->generated, 1);
    // Generated on the first frame of state 0; the question begins 30 frames later.
    EXPECT_EQ(entryFrames[2] - entryFrames[1], 31);
    ASSERT_TRUE(RunUntil(kSceneAnswering));
    ASSERT_TRUE(PickAndWait(0));
    ASSERT_TRUE(RunToEnd());
    // By the level's end every prop the board moved has gone away again.
    EXPECT_TRUE(board->AllPropsAway());
}

// With two players a wrong answer goes straight to the result, with no reveal state 4 and no wait
// for select.
TEST_F(SceneDriverTest, MultiPlayerPlayGoesStraightOnAfterAWrongAnswer)
{
    GameState::Instance()->SetPlayerCount(2);
    Start();
    ASSERT_TRUE(RunUntil(kSceneAnswering));
    ASSERT_TRUE(PickAndWait(1));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(States(), "8 0 1 2 3 5 6 7");
    EXPECT_EQ(results, std::vector<int32_t>{kRoundResultWrong});
}

// Extra prop 0 is left empty and must be skipped when the scenery is hidden, while prop 1 is
// hidden. Index 2 is past the count and gives null, and Shutdown leaves no extra props.
TEST_F(SceneDriverTest, AnEmptyExtraPropIsSkippedWhenTheSceneryIsHidden)
{
    game->extraProps = 2;
    Start();
    ASSERT_EQ(game->GetExtraPropCount(), 2u);
    EXPECT_EQ(game->GetExtraProp(0), nullptr);
    ASSERT_NE(game->GetExtraProp(1), nullptr);
    EXPECT_TRUE(game->GetExtraProp(1)->IsHidden());
    EXPECT_EQ(game->GetExtraProp(2), nullptr);
    game->Shutdown();
    EXPECT_EQ(game->GetExtraPropCount(), 0u);
}

// Each profile index has its own marker, and the same index gives the same marker again. Index 4
// gives none, and the index is set back to 0 so later reads use profile 0.
TEST_F(SceneDriverTest, TheResultMarkerIsOnePerProfile)
{
    ResultMarker* marker = ResultMarker::Instance();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(ResultMarker::Instance(), marker);
    GameState::Instance()->SetProfileIndex(1);
    ResultMarker* other = ResultMarker::Instance();
    GameState::Instance()->SetProfileIndex(0);
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, marker);
    GameState::Instance()->SetProfileIndex(4);
    EXPECT_EQ(ResultMarker::Instance(), nullptr);
    GameState::Instance()->SetProfileIndex(0);
}
