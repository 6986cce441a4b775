// The five level phases against a queue that records what they raise: the intro's camera event, the
// waits for the start and for the level, the mini-game phase's forwarding and its running event, the
// game end for the first player, and the phase fixed on the fallback game.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/GameEventIds.h"
#include "game/flow/GameSession.h"
#include "game/flow/MiniGameFactories.h"
#include "game/core/GameState.h"
#include "game/play/GameEventQueue.h"
#include "game/flow/LevelPhases.h"
#include "../play/RecordingComponent.h"

namespace
{
// Every raised id is recorded in order and then passed to the base queue, so Current and Swap
// still work as usual.
class RecordingQueue : public GameEventQueue
{
  public:
    void Raise(const SequenceId& id) override
    {
        raised.push_back(id.GetValue());
        GameEventQueue::Raise(id);
    }
    // Counts raises of one id over the queue's whole life, including those already swapped away.
    int32_t Count(const SequenceId& id) const
    {
        int32_t n = 0;
        for (int32_t value : raised)
            n += value == id.GetValue() ? 1 : 0;
        return n;
    }
    std::vector<int32_t> raised;
};

class LevelPhaseTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ComponentLog().clear();
        GameState* state = GameState::Instance();
        // Question counter, current game id and active player index are saved because the phases
        // read them from the shared GameState.
        m_saved[0] = state->GetQuestionCounter();
        m_saved[1] = state->GetCurrentGameId();
        m_saved[2] = state->GetActivePlayerIndex();
        session = GameSession::Instance();
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override
    {
        // The singleton session is cleared so each test builds its own games.
        session->Clear();
        GameState* state = GameState::Instance();
        state->SetQuestionCounter(m_saved[0]);
        state->SetCurrentGameId(m_saved[1]);
        state->SetActivePlayerIndex(m_saved[2]);
    }
    // Music and view are null here; the log is cleared so only the phase's own calls remain.
    void BuildGames(const MiniGameFactories& factories)
    {
        session->Build(&queue, nullptr, nullptr, factories);
        ComponentLog().clear();
    }

    RecordingQueue queue;
    GameSession* session = nullptr;

  private:
    int32_t m_saved[3] = {};
};
} // namespace

TEST_F(LevelPhaseTest, IntroMovesTheCameraOnlyAfterTheFirstQuestionAndWaitsForTheStart)
{
    const struct
    {
        int32_t counter;
        int32_t raised;
    } cases[] = {{0, 0}, {3, 1}};
    for (const auto& c : cases)
    {
        RecordingQueue events;
        IntroPhase intro(&events);
        GameState::Instance()->SetQuestionCounter(c.counter);
        intro.Enter();
        EXPECT_EQ(events.Current().Contains(GameEvent_StageToManCamera) ? 1 : 0, c.raised) << c.counter;
        EXPECT_EQ(events.Current().Size(), uint32_t(c.raised)) << c.counter;
        // Update answers 0 while the phase waits and 1 once it is done.
        EXPECT_EQ(intro.Update(0.0f), 0);
        events.Raise(GameEvent_StartMiniGame);
        EXPECT_EQ(intro.Update(0.0f), 0) << "raised this frame, read in the next";
        // Only after the swap does the intro see the start event raised in the previous frame.
        events.Swap();
        EXPECT_EQ(intro.Update(0.0f), 1);
    }
}

TEST_F(LevelPhaseTest, LevelLoadFinishesOnLevelReady)
{
    LevelLoadPhase load(&queue);
    load.Enter(); // without a game-level mode there is no sector to load
    EXPECT_EQ(load.Update(0.0f), 0);
    // A start event does not finish the load; only level-ready does.
    queue.Raise(GameEvent_StartMiniGame);
    queue.Swap();
    EXPECT_EQ(load.Update(0.0f), 0);
    queue.Raise(GameEvent_LevelReady);
    queue.Swap();
    EXPECT_EQ(load.Update(0.0f), 1);
}

TEST_F(LevelPhaseTest, MiniGamePhaseRunsTheCurrentGameAndRaisesRunningOncePerFrame)
{
    BuildGames(AllRecordingFactories());
    GameState::Instance()->SetCurrentGameId(9);
    MiniGamePhase phase(&queue);
    phase.Enter();
    ASSERT_NE(phase.GetComponent(), nullptr);
    EXPECT_EQ(phase.GetComponent()->GetGameId(), 9);
    // Two resets in the same frame raise the running event only once.
    phase.Reset();
    phase.Reset();
    EXPECT_EQ(queue.Count(GameEvent_MiniGameRunning), 1);
    phase.HandleInput();
    EXPECT_EQ(phase.Update(0.016f), 0);
    // Marking the recording game finished makes the phase's Update answer 1.
    static_cast<RecordingComponent*>(phase.GetComponent())->finished = 1;
    EXPECT_EQ(phase.Update(0.016f), 1);
    phase.Draw();
    phase.Stop();
    phase.Exit();
    EXPECT_EQ(ComponentLog(), "activate 9 reset 9 reset 9 input 9 update 9 update 9 draw 9 stop 9 shutdown 9");
    EXPECT_EQ(phase.GetComponent(), nullptr);
    ComponentLog().clear();
    // Exit and Stop after the game is gone log nothing, and Update answers 1 at once.
    phase.Exit();
    phase.Stop();
    EXPECT_EQ(phase.Update(0.016f), 1) << "without a game the phase is over at once";
    EXPECT_EQ(ComponentLog(), "");
}

TEST_F(LevelPhaseTest, MiniGamePhaseWithoutGamesFinishesAtOnce)
{
    // With no factories there is no game 3 to fall back to, so the phase has no component, yet
    // Reset still raises the running event.
    BuildGames(MiniGameFactories{});
    GameState::Instance()->SetCurrentGameId(3);
    MiniGamePhase phase(&queue);
    phase.Enter();
    EXPECT_EQ(phase.GetComponent(), nullptr);
    phase.Reset();
    EXPECT_EQ(queue.Count(GameEvent_MiniGameRunning), 1);
    phase.HandleInput();
    phase.Draw();
    EXPECT_EQ(phase.Update(0.016f), 1);
    phase.Exit();
}

TEST_F(LevelPhaseTest, GameEndRaisesEndedForTheFirstPlayerOnlyAndFinishesAtOnce)
{
    const struct
    {
        int32_t active;
        int32_t raised;
    } cases[] = {{0, 1}, {1, 0}, {3, 0}};
    for (const auto& c : cases)
    {
        RecordingQueue events;
        GameEndPhase end(&events);
        GameState::Instance()->SetActivePlayerIndex(c.active);
        end.Enter();
        EXPECT_EQ(events.Count(GameEvent_GameEnded), c.raised) << c.active;
        EXPECT_EQ(end.Update(0.0f), 1) << c.active;
    }
}

TEST_F(LevelPhaseTest, FixedPhaseRunsTheFallbackGame)
{
    BuildGames(AllRecordingFactories());
    // The phase does not follow the current game id: its log shows game 3 throughout.
    FixedGamePhase phase(&queue);
    phase.Enter();
    phase.Reset();
    phase.HandleInput();
    EXPECT_EQ(phase.Update(0.016f), 0);
    phase.Draw();
    phase.Stop();
    phase.Exit();
    EXPECT_EQ(ComponentLog(), "activate 3 reset 3 input 3 update 3 draw 3 stop 3 shutdown 3");

    // An empty session does not make it call through null.
    session->Clear();
    ComponentLog().clear();
    phase.Enter();
    phase.Reset();
    phase.Update(0.016f);
    phase.Exit();
    EXPECT_EQ(ComponentLog(), "");
}
