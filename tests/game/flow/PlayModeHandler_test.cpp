// The play-mode handler base: forwarding to the current phase, the two-step phase switch, and the walk
// through phases 0 to 3 when a phase finishes.
#include <gtest/gtest.h>

#include "game/flow/GameSession.h"
#include "game/core/GameState.h"
#include "game/flow/PlayModeHandler.h"
#include "../play/RecordingComponent.h"

namespace
{
// Gives Start an empty body, so the base class's forwarding and phase switching are what the tests
// exercise.
class PlainHandler final : public PlayModeHandler
{
  public:
    void Start() override {}
};

class PlayModeHandlerTest : public ::testing::Test
{
  protected:
    // The log is shared, so it is cleared first. Each index gets a RecordingPhase numbered by that
    // index, so an entry such as "2:Enter" names the phase that recorded it.
    void SetUp() override
    {
        ComponentLog().clear();
        session = GameSession::Instance();
        ASSERT_NE(session, nullptr);
        for (int32_t i = 0; i < GameSession::kSubModeCount; ++i)
        {
            phases[i] = new RecordingPhase(i);
            session->SetSubMode(i, phases[i]);
        }
    }
    // Passing true makes phase 0 current at once, and the second call clears any pending request,
    // so the next test starts with phase 0 current and nothing requested.
    void TearDown() override
    {
        session->Clear();
        GameState::Instance()->RequestSubMode(0, true);
        GameState::Instance()->RequestSubMode(-1, false);
    }
    static void SetCurrent(int32_t index)
    {
        GameState::Instance()->RequestSubMode(index, true);
        ComponentLog().clear();
    }

    GameSession* session = nullptr;
    RecordingPhase* phases[GameSession::kSubModeCount] = {};
    PlainHandler handler;
};
} // namespace

// With no pending request, SwitchSubMode returns -1 and calls no phase. PlainHandler also reports
// play mode id -1.
TEST_F(PlayModeHandlerTest, WithoutARequestTheSwitchAnswersMinusOneAndCallsNothing)
{
    SetCurrent(1);
    EXPECT_EQ(GameState::Instance()->GetRequestedSubMode(), -1);
    EXPECT_EQ(handler.SwitchSubMode(), -1);
    EXPECT_EQ(ComponentLog(), "");
    EXPECT_EQ(GameState::Instance()->GetCurrentSubMode(), 1);
    EXPECT_EQ(handler.GetPlayModeId(), -1);
}

// The switch runs in this order: the old phase gets Stop then Exit, and the new phase gets Enter
// then Reset. The old index becomes the previous one and the request is cleared back to -1.
TEST_F(PlayModeHandlerTest, ARequestStopsAndExitsTheOldPhaseThenEntersAndResetsTheNew)
{
    SetCurrent(1);
    GameState::Instance()->RequestSubMode(2, false);
    EXPECT_EQ(handler.SwitchSubMode(), 2);
    EXPECT_EQ(ComponentLog(), "1:Stop 1:Exit 2:Enter 2:Reset");
    EXPECT_EQ(GameState::Instance()->GetCurrentSubMode(), 2);
    EXPECT_EQ(GameState::Instance()->GetPreviousSubMode(), 1);
    EXPECT_EQ(GameState::Instance()->GetRequestedSubMode(), -1);
}

// The handler's names differ from the phase calls they reach: Stop arrives as Exit, ResetRound as
// Reset and StopRound as Stop. The immediate switch to 0 sends the next Draw to phase 0.
TEST_F(PlayModeHandlerTest, OperationsGoToThePhaseCurrentAtTheCall)
{
    SetCurrent(3);
    handler.Stop();
    handler.ResetRound();
    handler.StopRound();
    handler.HandleInput();
    handler.Draw();
    GameState::Instance()->RequestSubMode(0, true);
    handler.Draw();
    EXPECT_EQ(ComponentLog(), "3:Exit 3:Reset 3:Stop 3:Input 3:Draw 0:Draw");
}

TEST_F(PlayModeHandlerTest, AFinishedPhaseRequestsTheNextForTheFollowingUpdate)
{
    const struct
    {
        int32_t current;
        int32_t requested; // after the update in which the phase finished
        // The whole log of the second update, including any switch that happens before the new
        // phase's Update.
        const char* nextUpdate;
    } cases[] = {
        {0, 1, "0:Stop 0:Exit 1:Enter 1:Reset 1:Update"},
        {1, 2, "1:Stop 1:Exit 2:Enter 2:Reset 2:Update"},
        {2, 3, "2:Stop 2:Exit 3:Enter 3:Reset 3:Update"},
        {3, -1, "3:Update"},
        {4, -1, "4:Update"},
    };
    // Phase 2 finishing in one update asks for 3. The next update then logs "2:Stop 2:Exit 3:Enter
    // 3:Reset 3:Update". Phases 3 and 4 ask for nothing, and the case with current 4 needs
    // kSubModeCount above 4.
    for (const auto& c : cases)
    {
        // Every flag is reset so that no earlier case leaves a finished phase behind.
        for (RecordingPhase* phase : phases)
            phase->finished = 0;
        SetCurrent(c.current);
        phases[c.current]->finished = 1;
        handler.Update(0.016f);
        EXPECT_EQ(ComponentLog(), std::to_string(c.current) + ":Update") << c.current;
        EXPECT_EQ(GameState::Instance()->GetRequestedSubMode(), c.requested) << c.current;
        EXPECT_EQ(GameState::Instance()->GetCurrentSubMode(), c.current) << "the switch waits for the next update";
        ComponentLog().clear();
        // Cleared before the second update, so that in the cases without a switch the
        // still-current phase is not seen as finished again.
        phases[c.current]->finished = 0;
        handler.Update(0.016f);
        EXPECT_EQ(ComponentLog(), c.nextUpdate) << c.current;
    }
}
