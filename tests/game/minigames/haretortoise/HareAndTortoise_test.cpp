// Hare and Tortoise: the race paths, races whose designated winner arrives first by the grade's margin,
// the head-start odds, the answer time's floor, the sprint's limit and whole levels by the round driver.
#include <gtest/gtest.h>

#include <cmath>

#include "../../SeededGameTest.h"
#include "../shared/ModelItemPicks.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/haretortoise/HareAndTortoiseGame.h"
#include "game/minigames/haretortoise/RacePath.h"
#include "game/minigames/haretortoise/Racer.h"

namespace
{
// A game on fake props with the round record, seeds and difficulty put back afterwards.
class HareRace : public SeededGameTest
{
  protected:
    void SetUp() override
    {
        SeededGameTest::SetUp();
        m_round = *Round();
        game.SetPropFactory(&factory);
    }
    void TearDown() override
    {
        game.ClearExtraProps();
        *Round() = m_round;
        SeededGameTest::TearDown();
    }
    static RoundState* Round() { return RoundState::View(RoundState::Instance()); }

    // Steps both racers at 1/60 s from the start until both are home; the frames each took.
    static void RunHome(Racer* a, Racer* b, int32_t* aFrames, int32_t* bFrames)
    {
        *aFrames = *bFrames = -1;
        for (int32_t f = 1; f < 60 * 120 && (*aFrames < 0 || *bFrames < 0); ++f)
        {
            a->Update(1.0f / 60.0f);
            b->Update(1.0f / 60.0f);
            if (*aFrames < 0 && a->GetState() == kRacerFinished)
                *aFrames = f;
            if (*bFrames < 0 && b->GetState() == kRacerFinished)
                *bFrames = f;
        }
    }

    FakeAnswerPropFactory factory;
    HareAndTortoiseGame game{nullptr, nullptr};

  private:
    RoundState m_round = {};
};

const int32_t kHareGradeBands[5][2] = {{0, 2}, {3, 5}, {6, 8}, {9, 10}, {10, 10}};
const float kHareLoserSpeeds[5] = {1.8f, 2.8f, 3.5f, 4.8f, 4.8f};
} // namespace

TEST(RacePaths, LengthsAreTheSumsOfTheirSegments)
{
    const float lengths[4] = {1124.06f, 1165.43f, 1124.96f, 1156.79f};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(GetRacePath(i).Length(), lengths[i], 0.01f) << "path " << i;
}

TEST(RacePaths, PointAtDistanceWalksTheSegmentsAndExtendsTheEnds)
{
    const RacePath& path = GetRacePath(0); // first segment (0,134)-(128,196), last (896,154)-(1000,122)
    const float first = std::sqrt(128.0f * 128.0f + 62.0f * 62.0f);
    const float last = std::sqrt(104.0f * 104.0f + 32.0f * 32.0f);
    const float length = path.Length();
    struct Case
    {
        float d, x, y;
    } cases[] = {
        {0.0f, 0.0f, 134.0f},      {first / 2.0f, 64.0f, 165.0f},   {first, 128.0f, 196.0f},
        {length, 1000.0f, 122.0f}, {length + last, 1104.0f, 90.0f}, // past the finish the last segment goes
                                                                    // on
        {-first, -128.0f, 72.0f}, // before the start the first one goes back
    };
    for (const Case& c : cases)
    {
        float x = 0.0f, y = 0.0f;
        path.PointAtDistance(c.d, &x, &y);
        EXPECT_NEAR(x, c.x, 0.02f) << "d " << c.d;
        EXPECT_NEAR(y, c.y, 0.02f) << "d " << c.d;
    }
}

// Over seeds and difficulties: one tortoise and one hare pathway, a head start of 100..600 for one
// racer, the winner home first by (11 - g) / 5 s for a grade of the difficulty's band, and the answer
// time max(0.8 tL, 2.75) - 1 s.
TEST_F(HareRace, TheDesignatedWinnerArrivesFirstByTheGradesMargin)
{
    for (int32_t difficulty = 0; difficulty < 5; ++difficulty)
    {
        GameState::Instance()->SetDifficulty(difficulty);
        for (uint32_t seed = 1; seed <= 12; ++seed)
        {
            qkSeedLibraryRandom(seed * 7919u);
            qkSeedSharedRandom(seed * 104729u);
            game.SetUpNewRace();
            SCOPED_TRACE("difficulty " + std::to_string(difficulty) + " seed " + std::to_string(seed));
            EXPECT_EQ(Round()->state, kScenePropsEntering);
            EXPECT_EQ(game.IsPathwayChosen(0) + game.IsPathwayChosen(2), 1) << "one tortoise pathway";
            EXPECT_EQ(game.IsPathwayChosen(1) + game.IsPathwayChosen(3), 1) << "one hare pathway";
            Racer* tortoise = game.GetRacer(Racer::kTortoise);
            Racer* hare = game.GetRacer(Racer::kHare);
            ASSERT_TRUE(tortoise && hare);
            EXPECT_EQ(game.GetExtraPropCount() + game.GetOverlayCount(), 2u);
            const float ahead = tortoise->GetDistance() + hare->GetDistance();
            EXPECT_TRUE(tortoise->GetDistance() == 0.0f || hare->GetDistance() == 0.0f);
            EXPECT_GE(ahead, 100.0f);
            EXPECT_LE(ahead, 600.0f);

            Racer* winner = game.GetWinnerIndex() == Racer::kHare ? hare : tortoise;
            Racer* loser = winner == hare ? tortoise : hare;
            EXPECT_GE(loser->GetTopSpeed(), kHareLoserSpeeds[difficulty]);
            EXPECT_LE(loser->GetTopSpeed(), kHareLoserSpeeds[difficulty] + 1.0f);
            const float tL =
                (loser->GetPath()->Length() - loser->GetDistance()) / loser->GetTopSpeed() / 60.0f;
            const float tW =
                (winner->GetPath()->Length() - winner->GetDistance()) / winner->GetTopSpeed() / 60.0f;
            const float margin = tL - tW;
            bool inBand = false;
            for (int32_t g = kHareGradeBands[difficulty][0]; g <= kHareGradeBands[difficulty][1]; ++g)
                inBand = inBand || std::fabs(margin - float(11 - g) / 5.0f) < 1e-3f;
            EXPECT_TRUE(inBand) << "margin " << margin;
            EXPECT_NEAR(Round()->timeLimit, std::max(0.8f * tL, 2.75f) - 1.0f, 1e-4f);

            int32_t winnerFrames = 0, loserFrames = 0;
            RunHome(winner, loser, &winnerFrames, &loserFrames);
            ASSERT_GT(winnerFrames, 0);
            ASSERT_GT(loserFrames, winnerFrames);
            EXPECT_NEAR(float(loserFrames - winnerFrames) / 60.0f, margin, 2.5f / 60.0f);
        }
    }
}

TEST_F(HareRace, TheHareHasTheHeadStartInAboutOneRaceOfSix)
{
    GameState::Instance()->SetDifficulty(1);
    qkSeedLibraryRandom(3);
    qkSeedSharedRandom(5);
    int32_t hareAhead = 0;
    const int32_t races = 1200;
    for (int32_t i = 0; i < races; ++i)
    {
        game.SetUpNewRace();
        hareAhead += game.GetRacer(Racer::kHare)->GetDistance() > 0.0f;
    }
    EXPECT_NEAR(float(hareAhead) / float(races), 0.166f, 0.035f);
}

// A loser home in under 3.4375 s still leaves 2.75 s (1.75 s once the race lowers it); a winner that
// could not beat such a loser by the margin keeps a finite speed.
TEST_F(HareRace, AShortRaceKeepsTheAnswerTimesFloorAndAFiniteWinner)
{
    GameState::Instance()->SetDifficulty(0);
    qkSeedLibraryRandom(9);
    game.CreateRacers();
    Racer* tortoise = game.GetRacer(Racer::kTortoise);
    Racer* hare = game.GetRacer(Racer::kHare);
    tortoise->SetPath(&GetRacePath(0));
    hare->SetPath(&GetRacePath(2));
    tortoise->SetDistance(GetRacePath(0).Length() - 120.0f); // home in about a second
    {
        LogCapture log;
        game.SetUpRace(*hare, *tortoise);
    }
    EXPECT_FLOAT_EQ(Round()->timeLimit, HareAndTortoiseGame::kMinAnswerLimit);
    EXPECT_TRUE(std::isfinite(hare->GetTopSpeed()));
    EXPECT_GT(hare->GetTopSpeed(), 0.0f);
}

// On a path that never reaches the finish line, so only the sprint's own limit stops it.
TEST(HareRacer, SprintStepsStopAddingDistanceAtThreeThousand)
{
    FakeAnswerPropFactory factory;
    static const RacePoint upward[] = {{0, 0}, {0, 5000}};
    const RacePath path = {2, upward};
    struct Case
    {
        float from, to;
    } cases[] = {{2990.0f, 3000.0f}, {2999.0f, 3004.0f}, {3000.0f, 3000.0f}, {100.0f, 150.0f}};
    for (const Case& c : cases)
    {
        Racer racer(Racer::kHare, nullptr, nullptr, &factory);
        racer.SetPath(&path);
        racer.SetTopSpeed(5.0f);
        racer.SetState(kRacerRunning);
        racer.Update(1.0f / 60.0f); // running: the speed is the top speed
        racer.SetDistance(c.from);
        racer.SetState(kRacerSprinting);
        racer.Update(1.0f / 60.0f);
        EXPECT_NEAR(racer.GetDistance(), c.to, 1e-3f) << "from " << c.from;
        EXPECT_EQ(racer.GetState(), kRacerSprinting);
    }
}

namespace
{
class HareRound : public ModelRoundTest
{
  protected:
    void SetUp() override
    {
        ModelRoundTest::SetUp();
        ASSERT_TRUE(Build(HareAndTortoiseGame::kGameId, 0, 6, 3, 27));
        Start();
    }
    HareAndTortoiseGame* Hare() { return static_cast<HareAndTortoiseGame*>(game); }
};
} // namespace

// Right, wrong and timed out at the race's own limit; every question builds its race in state 12 and the
// racers are gone after each score step.
TEST_F(HareRound, RightWrongAndTimedOutRacesRunThroughTheRaceStates)
{
    LogCapture log;
    EXPECT_EQ(Round()->state, kRaceSetUp);
    ASSERT_TRUE(RunToAnswering(30));
    EXPECT_EQ(Hare()->GetRacer(0)->GetState(), kRacerRunning);
    EXPECT_EQ(Hare()->GetRacer(1)->GetState(), kRacerRunning);
    const std::vector<int32_t> right = ExpectedItems();
    ASSERT_EQ(right, std::vector<int32_t>{Hare()->GetWinnerIndex()});
    EXPECT_EQ(FormatGeneratedQuestion(game), "question VIS_HAREANDTORTOISE: #" + std::to_string(right[0]));
    ASSERT_TRUE(AnswerModelsRight(right));
    EXPECT_EQ(results.back(), kRoundResultCorrect);
    // The race fast-forwards: the winner is home and the loser stops; then both sink away.
    ASSERT_TRUE(RunUntil(kSceneClearing, 600));
    EXPECT_EQ(Hare()->GetRacer(Hare()->GetWinnerIndex())->GetState(), kRacerFinished);
    EXPECT_EQ(Hare()->GetRacer(1 - Hare()->GetWinnerIndex())->GetState(), kRacerStopped);
    Step();
    EXPECT_EQ(Hare()->GetRacer(Hare()->GetWinnerIndex())->GetState(), kRacerSinking);
    EXPECT_EQ(Hare()->GetRacer(1 - Hare()->GetWinnerIndex())->GetState(), kRacerSinking);

    ASSERT_TRUE(RunUntil(kRaceSetUp, 600));
    ASSERT_TRUE(RunToAnswering());
    EXPECT_EQ(Player()->GetPoints(), 100);
    ASSERT_TRUE(PickModelAndWait(WrongItem()));
    EXPECT_EQ(results.back(), kRoundResultWrong);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();
    ASSERT_TRUE(RunUntil(kSceneClearing, 10));

    ASSERT_TRUE(RunUntil(kRaceSetUp, 600));
    Step(); // the race is set up
    const float limit = Round()->timeLimit;
    EXPECT_GE(limit, 1.75f);
    ASSERT_TRUE(RunToAnswering());
    ASSERT_TRUE(RunUntil(kSceneResult, int32_t(limit * 60.0f) + 5));
    EXPECT_EQ(results.back(), kRoundResultTimedOut);
    EXPECT_NEAR(answerTimes.back(), limit, 0.05f);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(States(), "12 8 0 1 9 2 3 5 6 12 8 0 1 9 2 3 4 5 6 12 8 0 1 9 2 3 4 5 6 7");
    EXPECT_EQ(Player()->GetPoints(), 100);
    EXPECT_EQ(Player()->GetCorrectAnswers(), 1);
}

// With several players a runner home before anyone answered is a wrong guess.
TEST_F(HareRound, SeveralPlayersLoseTheQuestionWhenARunnerFinishesFirst)
{
    GameState::Instance()->SetPlayerCount(2);
    ASSERT_TRUE(RunToAnswering());
    Round()->timeLimit = 1000.0f; // nobody answers and the clock never runs out
    ASSERT_TRUE(RunUntil(kSceneResult, 60 * 60));
    EXPECT_EQ(results.back(), kRoundResultWrong);
    EXPECT_EQ(Hare()->GetRacer(Hare()->GetWinnerIndex())->GetState(), kRacerFinished);
}
