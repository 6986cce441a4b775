// Play from start to results in process: the game's play-mode controller and the game event controller
// over a session of the scene driver's test games, stepped at 1/60 s. The test stands in for the script
// (the start of a game after its introduction) and the level mode (the level ready after loading), and
// answers each question by the pointer and the select key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/CoachHandler.h"
#include "game/DefaultPlayHandler.h"
#include "game/GameEventController.h"
#include "game/GameEventIds.h"
#include "game/GameLevelMode.h"
#include "game/GamePlayModeController.h"
#include "game/GameSession.h"
#include "game/IqTestPlayHandler.h"
#include "game/MiniGameFactories.h"
#include "game/ProfileSaveRecord.h"
#include "game/SoloHandler.h"
#include "game/play/GameEventQueue.h"
#include "game/play/PlayModeControllerLink.h"
#include "game/play/SoloLevelPlan.h"
#include "kernel/services/qkLibraryRandom.h"
#include "play/SceneDriver.h"

namespace
{
FakeAnswerPropFactory* g_flowProps = nullptr;
std::vector<int32_t> g_flowGamesMade; // the session slot of each game made

// The driver's two-item game in a session slot.
class FlowGame : public DriverGame
{
  public:
    explicit FlowGame(int32_t slot) : slot(slot) { SetPropFactory(g_flowProps); }
    const int32_t slot;
};

template <int32_t Slot> GameComponent* MakeFlowGame(MusicChooser*, ScreenViewInterface*)
{
    g_flowGamesMade.push_back(Slot);
    return new FlowGame(Slot);
}

// Games 3 and 4 (Language level 0 plans both); every other slot falls back to game 3.
MiniGameFactories FlowFactories()
{
    MiniGameFactories factories = {};
    factories.games[3] = MakeFlowGame<3>;
    factories.games[4] = MakeFlowGame<4>;
    return factories;
}

// A sub-mode as it was entered: with the state's game and run length then.
struct FlowStep
{
    int32_t subMode, gameId, runLength;
    bool operator==(const FlowStep& o) const
    {
        return subMode == o.subMode && gameId == o.gameId && runLength == o.runLength;
    }
};

void PrintTo(const FlowStep& s, std::ostream* os)
{
    *os << "{" << s.subMode << ", game " << s.gameId << ", run " << s.runLength << "}";
}

class PlayFlowTest : public SceneDriverTest
{
  protected:
    void SetUp() override
    {
        SceneDriverTest::SetUp();
        m_savedRandom = qkLibraryRandomState();
        g_flowProps = &factory;
        g_flowGamesMade.clear();
        m_factories = FlowFactories();
        controller = new GamePlayModeController(m_factories);
        events = new GameEventController(&queue, nullptr);
        events->SetPlayModeControl(controller);
        SetPlayModeController(controller);
        GameInputService::Instance()->SetListener(&link);
        link.Init(&queue, nullptr);
    }
    void TearDown() override
    {
        events->StopPlay();
        link.Shutdown();
        GameInputService::Instance()->SetListener(nullptr);
        SetPlayModeController(nullptr);
        delete events;
        delete controller;
        g_flowProps = nullptr;
        GameState::Instance()->Reset(nullptr); // the queue goes with the test
        GameState::Instance()->SetProfileSaveRecord(nullptr);
        GameState::Instance()->SetCoachTier(1);
        qkSeedLibraryRandom(m_savedRandom);
        SceneDriverTest::TearDown();
    }

    // The game start of one player in a play mode, seeded (the state's reset keeps the current game).
    void SetUpGame(int32_t playMode, int32_t category, uint32_t seed)
    {
        GameState* state = GameState::Instance();
        state->Reset(&queue);
        qkSeedLibraryRandom(seed); // after the reset, whose word lists draw from the generator
        state->SetProfileSaveRecord(&profile);
        state->StartSinglePlayer();
        state->SetPlayMode(playMode);
        state->SetCategory(category);
        asked = 0;
    }
    // Play starts as the level's start starts it.
    void StartPlay()
    {
        trace.clear();
        events->StartPlay();
        Note();
    }

    // One frame: the input chain, the script's and the level's posts, then the controller's frame.
    void StepFlow()
    {
        Frame();
        GamePadSet::Instance()->Update();
        PadButtons::Instance()->Update();
        const int32_t subMode = GameState::Instance()->GetCurrentSubMode();
        if (subMode == 0)
            events->Post(GameEvent_StartMiniGame);
        else if (subMode == 1)
            events->Post(GameEvent_LevelReady);
        events->FrameUpdate();
        Answer();
        Note();
    }

    // Steps until the sub-mode is entered or the frames run out.
    bool RunToSubMode(int32_t subMode, int32_t maxFrames = 40000)
    {
        for (int32_t i = 0; i < maxFrames && GameState::Instance()->GetCurrentSubMode() != subMode; ++i)
            StepFlow();
        return GameState::Instance()->GetCurrentSubMode() == subMode;
    }

    FakeAnswerPropFactory& Props() { return factory; }

    GameEventQueue queue;
    PlayModeControllerLink link;
    GamePlayModeController* controller = nullptr;
    GameEventController* events = nullptr;
    ProfileSaveRecord profile;
    std::vector<FlowStep> trace;
    std::vector<bool> rightAnswers; // by question of the whole play; right when past the end
    int32_t asked = 0;

  private:
    void Note()
    {
        GameState* state = GameState::Instance();
        const FlowStep now{state->GetCurrentSubMode(), state->GetCurrentGameId(), state->GetRunLength()};
        if (trace.empty() || trace.back().subMode != now.subMode)
            trace.push_back(now);
    }

    // A question open for answers gets the scheduled item; a wrong one's reveal is closed by select.
    void Answer()
    {
        if (m_releaseIn > 0 && --m_releaseIn == 0)
            plInputInjectKey(PL_VK_SPACE, false);
        const int32_t roundState = Round()->state;
        if (roundState != m_lastRoundState && GameState::Instance()->GetCurrentSubMode() == 2)
        {
            if (roundState == kSceneAnswering)
            {
                const bool right = asked >= int32_t(rightAnswers.size()) || rightAnswers[size_t(asked)];
                ++asked;
                int32_t x, y;
                ScriptedItem::BoxCentre(right ? 0 : 1, &x, &y);
                plInputInjectCursor(x, y);
                Press();
            }
            else if (roundState == kSceneReveal)
                Press();
        }
        m_lastRoundState = roundState;
    }
    void Press()
    {
        plInputInjectKey(PL_VK_SPACE, true);
        m_releaseIn = 2;
    }

    MiniGameFactories m_factories = {};
    uint32_t m_savedRandom = 1;
    int32_t m_lastRoundState = -1;
    int32_t m_releaseIn = 0;
};
} // namespace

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
