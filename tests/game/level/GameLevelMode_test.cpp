// The game-level mode over real framework channels: its world by play mode, what each level state and
// the hold do, and its subscriptions gone with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/flow/GameEventController.h"
#include "game/flow/GameFlow.h"
#include "game/level/GameFlowOps.h"
#include "game/flow/GamePlayModeController.h"
#include "game/flow/GameSession.h"
#include "game/level/GameLevelMode.h"
#include "game/core/GameStageMode.h"
#include "game/core/GameState.h"
#include "game/progress/ProfileBlock.h"
#include "game/level/SectorSet.h"
#include "game/play/GameInput.h"
#include "game/play/PlayModeControllerLink.h"

namespace
{
// A function-local static, so the captureless lambdas in the constant table below can append to
// it. SetUp clears it for each test.
std::vector<std::string>& LevelFlowCalls()
{
    static std::vector<std::string> calls;
    return calls;
}
// Backs the table's hold query, so the recording flow answers with the last hold it was given.
bool g_recordedHold = false;

// Each entry records one word: start, stop, frame, ready, input on or off, and hold or release. A
// query returns the recorded hold, and the last entry is left null. Having no captures lets the
// lambdas sit in a constant table.
const GameFlowOps kRecordingFlow = {
    [] { LevelFlowCalls().push_back("start"); },
    [] { LevelFlowCalls().push_back("stop"); },
    [] { LevelFlowCalls().push_back("frame"); },
    [] { LevelFlowCalls().push_back("ready"); },
    [](bool on) { LevelFlowCalls().push_back(on ? "input on" : "input off"); },
    [](bool held)
    {
        // Stored before logging, so a query made afterwards already sees this hold.
        g_recordedHold = held;
        LevelFlowCalls().push_back(held ? "hold" : "release");
    },
    [] { return g_recordedHold; },
    nullptr,
};

// Posts a level-state change on the game channel. In these tests 1 enters a level and 0 leaves it,
// as IsGameInLevel shows.
void PostTestLevelState(int32_t state)
{
    GameStateChanged e;
    e.state = state;
    GameChannel->Post(&e, 0);
}

// Posts a pause request: 1 asks for the hold and 0 releases it.
void PostTestHold(int32_t paused)
{
    GamePauseRequest e;
    e.paused = paused;
    GameChannel->Post(&e, 0);
}

class GameLevelModeTest : public ::testing::Test
{
  protected:
    // The channels are created before any mode subscribes to them. Play mode 6 and game 3 make a
    // level use sector 2, the sector the SectorSet tests map game 3 to.
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        LevelFlowCalls().clear();
        g_recordedHold = false;
        GameState::Instance()->SetPlayMode(6);
        GameState::Instance()->SetCurrentGameId(3);
    }
    // The table is removed and the hold released before the channels go, so the next test starts
    // unheld with no flow installed.
    void TearDown() override
    {
        SetGameFlowOps(nullptr);
        GameFlowSetHold(false);
        DestroyFrameworkEventChannels();
    }
};
} // namespace

// Outside the IQ test the world is the theatre and there is no IQ UI mode. The mode is registered
// as both the level mode and the stage mode while it lives, and Release clears both.
TEST_F(GameLevelModeTest, TheTheatreOutsideTheIQTest)
{
    auto* mode = new GameLevelMode();
    EXPECT_STREQ(mode->name, "Mode_GameLevel");
    EXPECT_STREQ(mode->worldName, "w_theatre");
    EXPECT_EQ(mode->GetIQTestUIMode(), nullptr);
    EXPECT_EQ(GetGameLevelMode(), mode);
    EXPECT_EQ(GetGameStageMode(), mode);
    ASSERT_NE(mode->Sectors(), nullptr);
    EXPECT_EQ(mode->Sectors()->Owner(), mode);
    mode->Release();
    EXPECT_EQ(GetGameLevelMode(), nullptr);
    EXPECT_EQ(GetGameStageMode(), nullptr);
}

// State 1 records start and input on, and state 0 records stop; state 2 records nothing. Leaving
// the level drops sector 2's count to 0 and clears the level-ready flag.
TEST_F(GameLevelModeTest, LevelStatesDriveTheFlowAndTheSectors)
{
    SetGameFlowOps(&kRecordingFlow);
    auto* mode = new GameLevelMode();
    PostTestLevelState(1);
    EXPECT_TRUE(IsGameInLevel());
    mode->AcquireGameSector(3);
    EXPECT_EQ(mode->Sectors()->Count(2), 1);
    PostTestLevelState(2);
    PostTestLevelState(0);
    EXPECT_FALSE(IsGameInLevel());
    EXPECT_EQ(mode->Sectors()->Count(2), 0);
    EXPECT_FALSE(mode->LevelReadyPosted());
    EXPECT_EQ(LevelFlowCalls(), (std::vector<std::string>{"start", "input on", "stop"}));

    // The IQ test's play mode neither starts nor stops play.
    LevelFlowCalls().clear();
    // In the IQ test's play mode, entering and leaving a level reach none of the flow's calls.
    GameState::Instance()->SetPlayMode(kPlayModeIqTest);
    PostTestLevelState(1);
    PostTestLevelState(0);
    EXPECT_TRUE(LevelFlowCalls().empty());
    GameState::Instance()->SetPlayMode(6);
    // After Release the mode's subscriptions are gone, so the posts below reach no listener and
    // the level state stays out.
    mode->Release();

    // Gone with the mode: nothing more is heard.
    LevelFlowCalls().clear();
    PostTestLevelState(1);
    PostTestHold(1);
    EXPECT_TRUE(LevelFlowCalls().empty());
    EXPECT_FALSE(IsGameInLevel());
}

// A level taken away while its play runs (a quit from inside a game) stops the play as it goes, once; one
// whose play already stopped, and the IQ test's, stop nothing more.
TEST_F(GameLevelModeTest, ALevelRemovedWhilePlayingStopsThePlayFirst)
{
    SetGameFlowOps(&kRecordingFlow);
    struct Case
    {
        int32_t playMode;
        bool stoppedFirst;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {6, false, {"start", "stop"}},
        {6, true, {"start", "stop"}},
        {kPlayModeIqTest, false, {}},
    };
    // Each case leaves exactly one stop, even when state 0 already stopped play before Exit. The
    // IQ test case records no start and no stop.
    for (const Case& c : cases)
    {
        LevelFlowCalls().clear();
        // Made in play mode 6: the IQ test's own menu mode needs the mode stack this test has not.
        auto* mode = new GameLevelMode();
        // The play mode is changed only after construction, so every mode is built in play mode 6.
        GameState::Instance()->SetPlayMode(c.playMode);
        PostTestLevelState(1);
        if (c.stoppedFirst)
            PostTestLevelState(0);
        // Exit leaves the level whether or not state 0 came first.
        mode->Exit(0);
        EXPECT_FALSE(IsGameInLevel());
        mode->Release();
        EXPECT_EQ(LevelFlowCalls(), c.calls) << "play mode " << c.playMode << (c.stoppedFirst ? ", stopped" : "");
    }
    GameState::Instance()->SetPlayMode(6);
}

// Once the table is installed, hold and release reach it, and GameFlowIsHeld answers through the
// table's query.
TEST_F(GameLevelModeTest, TheHoldFollowsThePauseRequest)
{
    auto* mode = new GameLevelMode();
    // Without the flow installed the hold is kept by the stand-in.
    PostTestHold(1);
    EXPECT_TRUE(GameFlowIsHeld());
    PostTestHold(0);
    EXPECT_FALSE(GameFlowIsHeld());
    SetGameFlowOps(&kRecordingFlow);
    PostTestHold(1);
    EXPECT_TRUE(GameFlowIsHeld());
    PostTestHold(0);
    EXPECT_EQ(LevelFlowCalls(), (std::vector<std::string>{"hold", "release"}));
    mode->Release();
}

// With the real flow, entering a level in play mode 6 starts sub-mode 1 and acquires game 3's
// sector 2. The hold reaches the event controller, and leaving the level releases the sector.
TEST_F(GameLevelModeTest, TheFlowsStartLoadsTheCurrentGamesSectorAndItsStopLetsItGo)
{
    CreateGameFlow();
    auto* mode = new GameLevelMode();
    PostTestLevelState(1);
    EXPECT_EQ(GameState::Instance()->GetCurrentSubMode(), 1) << "play mode 6 starts in loading";
    EXPECT_EQ(mode->Sectors()->Count(2), 1);
    PostTestHold(1);
    EXPECT_TRUE(GameFlowIsHeld());
    EXPECT_TRUE(GetGameEventController()->IsHeld());
    PostTestHold(0);
    EXPECT_FALSE(GameFlowIsHeld());
    PostTestLevelState(0);
    EXPECT_EQ(mode->Sectors()->Count(2), 0);
    mode->Release();
    DestroyGameFlow();
}

// CreateGameFlow sets up one active player in play mode 6, category 3 and game 3, and gives the
// state the flow's queue and profile. DestroyGameFlow undoes each of these.
TEST(GameFlowStandIn, StartsTheGameAsTheGlobalModeDoes)
{
    CreateGameFlow();
    GameState* state = GameState::Instance();
    EXPECT_NE(GetGameFlowQueue(), nullptr);
    EXPECT_EQ(state->GetPlayerCount(), 1);
    EXPECT_EQ(state->GetActivePlayerIndex(), 0);
    EXPECT_EQ(state->GetPlayMode(), 6);
    EXPECT_EQ(state->GetCategory(), 3);
    EXPECT_EQ(state->GetCurrentGameId(), 3);
    EXPECT_EQ(state->GetEventQueue(), GetGameFlowQueue());
    EXPECT_EQ(state->GetProfileSaveRecord(), GetGameProfile());

    // The controllers: the event controller over the queue, playing through the play-mode controller,
    // which the input service's listener drives and which built the session.
    GameEventController* events = GetGameEventController();
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(GameFlowExists());
    EXPECT_EQ(events->GetEventQueue(), GetGameFlowQueue());
    ASSERT_NE(GetPlayModeController(), nullptr);
    EXPECT_EQ(events->GetPlayModeControl(), GetGamePlayModeController());
    EXPECT_EQ(GetGamePlayModeController()->GetSubModeContext(), GetGameFlowQueue());
    // The input service's listener is a PlayModeControllerLink, the path by which input drives the
    // play-mode controller.
    EXPECT_NE(dynamic_cast<PlayModeControllerLink*>(GameInputService::Instance()->GetListener()), nullptr);
    EXPECT_NE(GameSession::Instance()->GetSubMode(1), nullptr);
    EXPECT_NE(GetGamePlayModeController()->GetHandler(6), nullptr);

    DestroyGameFlow();
    EXPECT_EQ(GetGameFlowQueue(), nullptr);
    EXPECT_EQ(GetGameEventController(), nullptr);
    EXPECT_EQ(GetPlayModeController(), nullptr);
    EXPECT_EQ(GameInputService::Instance()->GetListener(), nullptr);
    EXPECT_EQ(GameSession::Instance()->GetSubMode(1), nullptr);
    EXPECT_EQ(state->GetProfileSaveRecord(), nullptr);
    // The input service still exists after DestroyGameFlow has cleared its listener, so the test
    // removes it itself.
    DestroyGameInputService();
}
