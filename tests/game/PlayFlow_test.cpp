// Play from start to results in process: the game's play-mode controller and the game event controller
// over a session of the scene driver's test games, stepped at 1/60 s. The test stands in for the script
// (the start of a game after its introduction) and the level mode (the level ready after loading), and
// answers each question by the pointer and the select key.
#include "PlayFlowHarness.h"

TEST_F(PlayFlowTest, InitMakesTheFourHandlersAndBuildsTheSessionOverTheTestGames)
{
    EXPECT_NE(dynamic_cast<SoloHandler*>(controller->GetHandler(0)), nullptr);
    EXPECT_NE(dynamic_cast<CoachHandler*>(controller->GetHandler(2)), nullptr);
    EXPECT_NE(dynamic_cast<IqTestPlayHandler*>(controller->GetHandler(4)), nullptr);
    EXPECT_NE(dynamic_cast<DefaultPlayHandler*>(controller->GetHandler(6)), nullptr);
    for (int32_t mode : {1, 3, 5, 7, 8, 9})
        EXPECT_EQ(controller->GetHandler(mode), nullptr) << mode;
    EXPECT_EQ(g_flowGamesMade, (std::vector<int32_t>{3, 4}));
    GameSession* session = GameSession::Instance();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(static_cast<FlowGame*>(session->GetMiniGame(4))->slot, 4);
    EXPECT_EQ(static_cast<FlowGame*>(session->GetMiniGame(19))->slot, 3) << "the fallback game";
    for (int32_t i = 0; i < GameSession::kSubModeCount; ++i)
        EXPECT_NE(session->GetSubMode(i), nullptr) << i;

    // Shutdown clears the session the controller built.
    controller->Shutdown();
    EXPECT_EQ(session->GetSubMode(0), nullptr);
    EXPECT_EQ(session->GetMiniGame(3), nullptr);
    EXPECT_EQ(controller->GetHandler(0), nullptr);
}

// Language level 0 at seed 1 plans games 4, 4, 4, 4, 3, 3, 3, 4, 4, 4.
TEST_F(PlayFlowTest, ASoloLevelWalksItsPlanToTheResultsAndAPassUnlocksTheNextLevel)
{
    profile.bytes[kProfileNewLevel + 0] = 1;
    SetUpGame(0, 0, 1);
    StartPlay();
    EXPECT_EQ(Player()->GetTarget(), 600);
    ASSERT_TRUE(RunToSubMode(3));
    const std::vector<FlowStep> expected = {
        {0, 4, 4}, {1, 4, 4}, {2, 4, 4}, // game 4's introduction, loading, four questions
        {0, 3, 3}, {1, 3, 3}, {2, 3, 3}, // game 3's introduction
        {1, 4, 3}, {2, 4, 3},            // game 4 again, straight to loading
        {3, 4, 3},                       // the third run's end: the results
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(asked, 10);
    EXPECT_EQ(Player()->GetCorrectAnswers(), 10);
    EXPECT_EQ(Player()->GetPoints(), 1000);
    EXPECT_EQ(profile.GetLevelScore(0, 0), Player()->GetTotal());
    EXPECT_GT(Player()->GetBonus(), 0);
    EXPECT_EQ(profile.GetLevelsPassed(0), 1);
    EXPECT_EQ(profile.bytes[kProfileNewLevel + 0], 0) << "the new level's mark is cleared";
    EXPECT_TRUE(profile.IsIntroSeen(4) && profile.IsIntroSeen(3));

    // The results raise the game ended event for the next frame's bookkeeping.
    EXPECT_TRUE(queue.IsRaised(GameEvent_GameEnded));
    for (int32_t i = 0; i < 30; ++i)
        StepFlow();
    EXPECT_EQ(GameState::Instance()->GetCurrentSubMode(), 3) << "the results wait for the script";
}

TEST_F(PlayFlowTest, AFailedSoloLevelRecordsItsScoreAndUnlocksNothing)
{
    profile.bytes[kProfileNewLevel + 0] = 1;
    rightAnswers = {true, true, true, false, false, false, false, false, false, false};
    SetUpGame(0, 0, 1);
    StartPlay();
    ASSERT_TRUE(RunToSubMode(3));
    EXPECT_EQ(asked, 10);
    EXPECT_EQ(Player()->GetPoints(), 300);
    EXPECT_LT(Player()->GetTotal(), 600);
    EXPECT_EQ(profile.GetLevelScore(0, 0), Player()->GetTotal());
    EXPECT_EQ(profile.GetLevelsPassed(0), 0);
    EXPECT_EQ(profile.bytes[kProfileNewLevel + 0], 1);
}

TEST_F(PlayFlowTest, ACoachRunAtSilverAwardsTheMedalOnlyFromAThousandPointsAndOnlyAsAnUpgrade)
{
    struct Case
    {
        const char* name;
        int32_t medalHeld, pointsOff; // points taken off after the last answer
        int32_t medalAfter, coachScore;
    };
    const Case cases[] = {
        {"1000 with bronze: silver", 1, 0, 2, 1000},
        {"999 with bronze: nothing", 1, 1, 1, 999},
        {"1000 with silver held: nothing new", 2, 0, 2, 1000},
        {"1000 with gold held: gold stays", 3, 0, 3, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        profile.Reset();
        if (c.medalHeld)
            profile.AwardMedal(4, c.medalHeld);
        events->StopPlay();
        GameState::Instance()->SetCurrentGameId(4);
        SetUpGame(2, 0, 1);
        GameState::Instance()->SetCoachTier(2);
        StartPlay();
        EXPECT_EQ(GameState::Instance()->GetDifficulty(), 2);
        EXPECT_EQ(GameState::Instance()->GetQuestionLimit(), 10);
        EXPECT_EQ(GameState::Instance()->GetRunLength(), 10);
        ASSERT_TRUE(RunToSubMode(2));
        // The tenth answer scored, before the level's end reaches the handler.
        while (Player()->GetCorrectAnswers() < 10 && GameState::Instance()->GetCurrentSubMode() == 2)
            StepFlow();
        Player()->RemovePoints(c.pointsOff);
        ASSERT_TRUE(RunToSubMode(3));
        EXPECT_EQ(trace, (std::vector<FlowStep>{{0, 4, 10}, {1, 4, 10}, {2, 4, 10}, {3, 4, 10}}));
        EXPECT_EQ(profile.GetMedal(4), c.medalAfter);
        EXPECT_EQ(profile.GetCoachScore(4, 2), c.coachScore);
    }
}

TEST_F(PlayFlowTest, TheIqTestHandlerStartsInLoadingAndNeverMovesOn)
{
    SetUpGame(4, 0, 1);
    StartPlay();
    EXPECT_EQ(GameState::Instance()->GetCurrentGameId(), 2);
    for (int32_t i = 0; i < 600; ++i)
        StepFlow();
    EXPECT_EQ(trace, (std::vector<FlowStep>{{1, 2, 10}})) << "the level ready finishes loading, unheeded";
}

// Play mode 6 plays the current game in runs of the plan's lengths; each run asks the state's ten.
class DefaultPlayFlowTest : public PlayFlowTest
{
  protected:
    void SetUp() override
    {
        PlayFlowTest::SetUp();
        CreateFrameworkEventChannels();
        m_listener = CreateEventListener(0, 4);
        m_listener->Subscribe<ExitGameRequest>(OnLeave, this);
        GameChannel->AddListener(m_listener, 0);
    }
    void TearDown() override
    {
        GameChannel->RemoveListener(m_listener);
        DestroyEventListener(m_listener);
        DestroyFrameworkEventChannels();
        PlayFlowTest::TearDown();
    }
    static void OnLeave(const FrameworkEvent* event, void* self)
    {
        auto* test = static_cast<DefaultPlayFlowTest*>(self);
        test->leaves.push_back(static_cast<const ExitGameRequest*>(event)->value);
        test->leftAfterQuestions = test->asked;
    }

    std::vector<int32_t> leaves;
    int32_t leftAfterQuestions = -1;

  private:
    EventListener* m_listener = nullptr;
};

TEST_F(DefaultPlayFlowTest, ThreeRunsEndInOneLeaveForTheMenusAndNoFurtherRequest)
{
    struct Case
    {
        const char* runs;
        uint32_t seed, category;
    };
    const Case cases[] = {{"3, 3, 4", 31, 1}, {"4, 4, 2", 15, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.runs);
        events->StopPlay();
        qkSeedLibraryRandom(c.seed);
        BuildSoloLevelPlan(c.category, 0);
        profile.Reset();
        leaves.clear();
        GameState::Instance()->SetCurrentGameId(3);
        SetUpGame(6, 3, c.seed);
        StartPlay();
        for (int32_t i = 0; i < 40000 && leaves.empty(); ++i)
            StepFlow();
        for (int32_t i = 0; i < 300; ++i)
            StepFlow();
        EXPECT_EQ(leaves, std::vector<int32_t>{1});
        EXPECT_EQ(leftAfterQuestions, 30) << "three runs of the state's ten questions";
        EXPECT_EQ(trace, (std::vector<FlowStep>{
                             {1, 3, 10}, {2, 3, 10}, {1, 3, 10}, {2, 3, 10}, {1, 3, 10}, {2, 3, 10}}))
            << "no introduction, and nothing requested after the third run";
        EXPECT_EQ(GameState::Instance()->GetRequestedSubMode(), -1);
        EXPECT_FALSE(profile.IsGamePlayed(3));
    }
}
