// The game event controller over a recording play-mode controller and node finder: which events of last
// frame it acts on and in what order, resets, raises, holds and the frame's steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../SeededGameTest.h"
#include "app/CFMode.h"
#include "app/contexts/CFSoundContext.h"
#include "framework/mode/FrameworkModuleHooks.h"
#include "game/flow/GameEventController.h"
#include "game/core/GameEventIds.h"
#include "game/level/GameFlowOps.h"
#include "game/core/GameStageMode.h"
#include "game/core/GameState.h"
#include "game/play/GameStateStart.h"
#include "game/audio/MusicChooser.h"
#include "game/play/PlayModeControl.h"
#include "game/play/ButtonState.h"
#include "game/play/GameEventQueue.h"
#include "game/play/GameFrameListener.h"
#include "game/play/GameInput.h"
#include "game/play/GamePadSet.h"
#include "game/play/GamePlayer.h"
#include "game/core/GameRandom.h"
#include "game/play/GameScriptHelpers.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
using GecLog = std::vector<std::string>;

// Records each play-mode control call in the shared log, so a test can compare its order with the
// trigger and music calls logged by the other doubles.
class GecControl final : public PlayModeControl
{
  public:
    explicit GecControl(GecLog* log) : m_log(log) {}
    void Stop() override { m_log->push_back("stop"); }
    void ResetRound() override { m_log->push_back("reset round"); }
    void StopRound() override { m_log->push_back("stop round"); }
    void ProcessPending() override
    {
        // Logging the active player's level at the moment pending commands are processed lets a
        // test see whether a raise came before that step; -1 is logged when there is no active
        // player.
        const GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
        m_log->push_back("process at level " + std::to_string(player ? player->GetLevel() : -1));
    }
    void SetPending(int32_t command) override { m_log->push_back("pending " + std::to_string(command)); }
    void SetPlayInput(bool on) override { m_log->push_back(on ? "input on" : "input off"); }

  private:
    GecLog* m_log;
};

// Records each music cue the controller requests.
class GecMusic final : public MusicChooser
{
  public:
    explicit GecMusic(GecLog* log) : m_log(log) {}
    void Request(int32_t cue) override { m_log->push_back("music " + std::to_string(cue)); }

  private:
    GecLog* m_log;
};

// Logs the stage node names instead of triggering them, which lets a test read which camera or
// sequence each event led to.
class GecController final : public GameEventController
{
  public:
    GecController(GameEventQueue* queue, MusicChooser* music, GecLog* log)
        : GameEventController(queue, music), m_log(log)
    {
    }

  protected:
    void TriggerStageNode(const char* name) override { m_log->push_back(std::string("trigger ") + name); }

  private:
    GecLog* m_log;
};

// Marks where the input service ran in the frame.
class GecInputListener final : public GameFrameListener
{
  public:
    explicit GecInputListener(GecLog* log) : m_log(log) {}
    void Init(GameEventQueue*, MusicChooser*) override {}
    void HandleInput(GameInput*) override {}
    void Update(float) override {}
    // Draw is the only hook that logs, so the "input service" entry marks where the frame reached
    // the listener set on GameInputService.
    void Draw() override { m_log->push_back("input service"); }
    void Shutdown() override {}

  private:
    GecLog* m_log;
};

// Records pause and resume calls so the hold test can see the stage's sounds being reached.
class GecSounds final : public CFSoundContext
{
  public:
    explicit GecSounds(GecLog* log) : m_log(log) {}
    void PauseAll() override { m_log->push_back("pause"); }
    void ResumeAll() override { m_log->push_back("resume"); }

  private:
    GecLog* m_log;
};

// The log of a full reset with a level-0 player: the round and play are stopped, command 1 is set
// and processed, the round is reset and music cue 21 is requested.
const std::vector<std::string> kGecReset = {"stop round",         "stop",        "pending 1",
                                            "process at level 0", "reset round", "music 21"};

// Concatenates the logs in the order given, so an expected frame can be built from the reset
// sequence and single entries.
GecLog Join(std::initializer_list<GecLog> parts)
{
    GecLog all;
    for (const GecLog& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class GameEventControllerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GameState* state = GameState::Instance();
        // The game state is started with the fixture's queue before single player, so an active
        // player exists for ProcessPending and the raise tests.
        StartGameState(*state, &queue);
        state->StartSinglePlayer();
        state->SetPlayMode(0);
        controller.SetPlayModeControl(&control);
        // The input listener is installed here so that every frame logs where the input service
        // ran.
        GameInputService::Instance()->SetListener(&listener);
    }
    void TearDown() override
    {
        // TearDown clears the stage mode and return page the tests may set, destroys the input
        // services, and leaves the play mode at 6 before ending the game state.
        SetGameStageMode(nullptr);
        ClearFrontEndReturnPage();
        DestroyGameInputService();
        DestroyPadButtons();
        DestroyGamePadSet();
        GameState::Instance()->SetPlayMode(6);
        EndGameState(*GameState::Instance());
    }

    // One frame; answers what it logged.
    GecLog Frame()
    {
        log.clear();
        controller.FrameUpdate();
        return log;
    }

    GecLog log;
    GameEventQueue queue;
    GecControl control{&log};
    GecMusic music{&log};
    GecController controller{&queue, &music, &log};
    GecInputListener listener{&log};
};
} // namespace

TEST_F(GameEventControllerTest, LastFramesEventsAreActedOnInTheirOrderBeforeTheInputService)
{
    const std::string stage = "trigger 02_Stage_to_Man_cam";
    const std::string organ = "trigger 04_Organ_to_Man_cam";
    const std::string ended = "trigger trigger_game_ended_sequence";
    struct Case
    {
        const char* name;
        std::vector<const SequenceId*> posted;
        GecLog first, second;
    };
    // first is the log of the frame after posting and second the frame after that; each case then
    // needs a third frame that only runs the input service.
    const Case cases[] = {
        {"nothing", {}, {}, {}},
        {"not the controller's", {&GameEvent_StartMiniGame, &GameEvent_LevelReady}, {}, {}},
        {"stage camera", {&GameEvent_StageToManCamera}, {stage}, {}},
        {"game ended", {&GameEvent_GameEnded}, {ended}, {}},
        {"restart: the camera the frame after the reset", {&GameEvent_RestartMiniGame}, kGecReset, {stage}},
        {"return to stage", {&GameEvent_ReturnToStage}, {stage}, {}},
        {"replay", {&GameEvent_ReplayLevel}, Join({kGecReset, {organ}}), {}},
        {"every one at once, posted backwards",
         {&GameEvent_ReplayLevel, &GameEvent_ReturnToStage, &GameEvent_RestartMiniGame, &GameEvent_GameEnded,
          &GameEvent_StageToManCamera},
         Join({{stage, ended}, kGecReset, {stage}, kGecReset, {organ}}),
         {stage}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The events are posted before the frame, which then acts on them ahead of the input
        // service.
        for (const SequenceId* id : c.posted)
            controller.Post(*id);
        EXPECT_EQ(Frame(), Join({c.first, {"input service"}}));
        EXPECT_EQ(Frame(), Join({c.second, {"input service"}}));
        // A third frame with only the input service shows that every event was acted on exactly
        // once.
        EXPECT_EQ(Frame(), GecLog{"input service"}) << "acted on once";
    }
}

TEST_F(GameEventControllerTest, EventsPostedThisFrameWaitForTheNext)
{
    controller.Post(GameEvent_StageToManCamera);
    log.clear();
    // Update alone acts on nothing; the event waits until FrameUpdate.
    controller.Update();
    EXPECT_TRUE(log.empty());
    // The invalid id is ignored, leaving only the camera event in the current queue.
    controller.Post(kInvalidSequenceId);
    EXPECT_EQ(queue.Current().Size(), 1u) << "the invalid id is not posted";
    EXPECT_EQ(Frame(), (GecLog{"trigger 02_Stage_to_Man_cam", "input service"}));
}

TEST_F(GameEventControllerTest, GameEndedNotesTheLobbyPageOfThePlayMode)
{
    struct Case
    {
        int32_t playMode, lobby;
    };
    // Each play mode maps to its own lobby page, which the game-ended event records.
    const Case cases[] = {{0, 56}, {2, 55}, {4, 63}};
    for (const Case& c : cases)
    {
        GameState::Instance()->SetPlayMode(c.playMode);
        controller.Post(GameEvent_GameEnded);
        Frame();
        EXPECT_EQ(GetLobbyPageId(), c.lobby) << c.playMode;
    }
}

// Level 4 is set so the processed log shows level 5: a requested raise lands after the stops and
// before pending commands are processed.
TEST_F(GameEventControllerTest, ResetRaisesOnlyWhenAskedBetweenTheStopAndTheStart)
{
    GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    player->SetLevel(4);
    controller.RequestRaise();
    ASSERT_TRUE(controller.IsRaisePending());
    log.clear();
    controller.Reset();
    EXPECT_EQ(log,
              (GecLog{"stop round", "stop", "pending 1", "process at level 5", "reset round", "music 21"}));
    EXPECT_FALSE(controller.IsRaisePending());
    log.clear();
    // A second reset without a new request leaves the level at 5.
    controller.Reset();
    EXPECT_EQ(player->GetLevel(), 5) << "one raise per request";

    controller.RequestRaise();
    log.clear();
    // StartPlay runs only the middle of a reset: no stops and no music cue.
    controller.StartPlay();
    EXPECT_EQ(log, (GecLog{"pending 1", "process at level 5", "reset round"}));
    EXPECT_FALSE(controller.IsRaisePending()) << "a start forgets the raise";
    log.clear();
    // StopPlay gives the two stops of a reset, and DisablePlayInput turns play input off.
    controller.StopPlay();
    controller.DisablePlayInput();
    EXPECT_EQ(log, (GecLog{"stop round", "stop", "input off"}));
}

TEST_F(GameEventControllerTest, RaisingStopsAtSoloLevel19AndGold)
{
    struct Case
    {
        int32_t playMode, level, tier, wantLevel, wantTier;
    };
    // Play mode 0 raises the level up to 19 and keeps the tier; mode 2 raises the tier up to 3 and
    // keeps the level; modes 4 and 6 change neither.
    const Case cases[] = {
        {0, 0, 1, 1, 1}, {0, 18, 1, 19, 1}, {0, 19, 1, 19, 1}, {2, 5, 1, 5, 2},
        {2, 5, 2, 5, 3}, {2, 5, 3, 5, 3},   {4, 5, 1, 5, 1},   {6, 5, 2, 5, 2},
    };
    GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.playMode << " level " << c.level << " tier " << c.tier);
        GameState::Instance()->SetPlayMode(c.playMode);
        GameState::Instance()->SetCoachTier(c.tier);
        player->SetLevel(c.level);
        controller.RaiseLevelOrTier();
        EXPECT_EQ(player->GetLevel(), c.wantLevel);
        EXPECT_EQ(GameState::Instance()->GetCoachTier(), c.wantTier);
    }
}

TEST_F(GameEventControllerTest, HoldPausesAndReleaseResumesTheStageSounds)
{
    // Before a stage mode is set, a hold only sets the flag and reaches no sounds.
    controller.SetHold(true); // no stage yet: only the flag
    EXPECT_TRUE(controller.IsHeld());
    controller.SetHold(false);
    EXPECT_TRUE(log.empty());

    CFMode stage("stage");
    auto* sounds = new GecSounds(&log);
    stage.soundContext = sounds;
    // Once the stage mode is set, a hold pauses its sound context and a release resumes it.
    SetGameStageMode(&stage);
    controller.SetHold(true);
    EXPECT_TRUE(controller.IsHeld());
    controller.SetHold(false);
    EXPECT_FALSE(controller.IsHeld());
    EXPECT_EQ(log, (GecLog{"pause", "resume"}));
    SetGameStageMode(nullptr);
}

TEST_F(GameEventControllerTest, AFrameTakesOneRandomDraw)
{
    // The guard puts the random state back when the test ends, so the reseeding here does not
    // reach other tests.
    const RandomStateGuard saved;
    qkSeedLibraryRandom(77);
    RandomBelow(0);
    const uint32_t second = RandomBelow(0);
    // After reseeding, the frame's own draw takes the place of the first draw, so the next draw
    // matching the second value shows the frame took exactly one.
    qkSeedLibraryRandom(77);
    Frame();
    EXPECT_EQ(RandomBelow(0), second);
}

TEST_F(GameEventControllerTest, ACoachRunIsWonFromAThousandPoints)
{
    GamePlayerBase* player = GameState::Instance()->GetActivePlayer();
    const struct
    {
        int32_t points;
        bool won;
    } cases[] = {{0, false}, {999, false}, {1000, true}, {2500, true}};
    for (const auto& c : cases)
    {
        player->ResetScore();
        player->AddPoints(c.points);
        EXPECT_EQ(GameEventController::IsCoachRunWon(), c.won) << c.points;
    }
}

// No fixture here: the controller has no play-mode control and no music, so its reset must not
// reach either.
TEST(GameEventControllerHolder, TheFlowExistsWhileAControllerIsHeld)
{
    EXPECT_FALSE(GameFlowExists());
    GameEventQueue queue;
    GameEventController controller(&queue, nullptr);
    SetGameEventController(&controller);
    EXPECT_TRUE(GameFlowExists());
    EXPECT_EQ(GetGameEventController(), &controller);
    // Without a play-mode controller or music a reset changes only the raise.
    controller.RequestRaise();
    controller.Reset();
    EXPECT_FALSE(controller.IsRaisePending());
    SetGameEventController(nullptr);
    EXPECT_FALSE(GameFlowExists());
}

TEST_F(GameEventControllerTest, TheFlowOperationsReachTheHeldController)
{
    const GameFlowOps* ops = GetGameEventControllerFlowOps();
    ASSERT_NE(ops, nullptr);
    // Without a held controller every operation is a no-op.
    ops->startPlay();
    ops->stopPlay();
    ops->frameUpdate();
    ops->postLevelReady();
    ops->setPlayInput(true);
    ops->setHold(true);
    EXPECT_FALSE(ops->isHeld());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(queue.Current().Size(), 0u);

    SetGameEventController(&controller);
    ops->startPlay();
    ops->stopPlay();
    ops->setPlayInput(true);
    // startPlay, stopPlay and setPlayInput give the same logs as the controller's StartPlay,
    // StopPlay and input switch.
    EXPECT_EQ(log,
              (GecLog{"pending 1", "process at level 0", "reset round", "stop round", "stop", "input on"}));
    ops->postLevelReady();
    // postLevelReady raises the level-ready event on the controller's queue.
    EXPECT_TRUE(queue.IsRaised(GameEvent_LevelReady));
    ops->setHold(true);
    EXPECT_TRUE(ops->isHeld());
    ops->setHold(false);
    EXPECT_FALSE(ops->isHeld());
    log.clear();
    controller.Post(GameEvent_StageToManCamera);
    ops->frameUpdate();
    // frameUpdate runs a full frame, acting on the posted camera event before the input service.
    EXPECT_EQ(log, (GecLog{"trigger 02_Stage_to_Man_cam", "input service"}));
    // The holder is cleared so later tests start with no game flow.
    SetGameEventController(nullptr);
}
