// The play flow harness: the game's play-mode controller and the game event controller over a session
// of the scene driver's test games, stepped at 1/60 s. The harness stands in for the script (the start
// of a game after its introduction) and the level mode (the level ready after loading), and answers
// each question by the pointer and the select key.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/flow/CoachHandler.h"
#include "game/flow/DefaultPlayHandler.h"
#include "game/flow/GameEventController.h"
#include "game/play/GameStateStart.h"
#include "game/core/GameEventIds.h"
#include "game/level/GameLevelMode.h"
#include "game/flow/GamePlayModeController.h"
#include "game/flow/GameSession.h"
#include "game/flow/IqTestPlayHandler.h"
#include "game/flow/MiniGameFactories.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/flow/SoloHandler.h"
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
        StartGameState(*GameState::Instance(), nullptr); // the queue goes with the test
        GameState::Instance()->SetProfileSaveRecord(nullptr);
        GameState::Instance()->SetCoachTier(1);
        SceneDriverTest::TearDown();
    }

    // The game start of one player in a play mode, seeded (the state's reset keeps the current game).
    void SetUpGame(int32_t playMode, int32_t category, uint32_t seed)
    {
        GameState* state = GameState::Instance();
        StartGameState(*state, &queue);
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
        if (subMode == 0 && harnessStarts)
            events->Post(GameEvent_StartMiniGame);
        else if (subMode == 0 && introScript)
            introScript();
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
    bool harnessStarts = true;      // false: the introduction's script starts the game
    void (*introScript)() = nullptr;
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
    int32_t m_lastRoundState = -1;
    int32_t m_releaseIn = 0;
};
} // namespace
