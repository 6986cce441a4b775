// A headless driver for a mini-game: an 800 x 600 display, the pads and the game input made, the game
// state started with player 0 active, then the game stepped frame by frame at 1/60 s (input, update,
// draw) and answered through the player's input: the pointer on an item's box, then the select key.
// It records the states the round enters, when, and its results. Both seeds and the difficulty are put
// back after the test.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../SeededGameTest.h"
#include "app/managers/DisplayManager.h"
#include "display/qdDisplayState.h"
#include "game/core/GameState.h"
#include "game/play/ButtonState.h"
#include "game/play/GameInput.h"
#include "game/play/GamePadSet.h"
#include "game/play/GamePlayer.h"
#include "game/play/GameStateStart.h"
#include "game/play/MiniGame.h"
#include "game/play/RoundState.h"
#include "input/qiInputCodes.h"
#include "input/qiTestSupport.h"

class HeadlessDriverTest : public qitest::InputTest
{
  protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    // The frames RunUntil and RunToEnd step at most when not told.
    HeadlessDriverTest(int32_t untilFrames, int32_t endFrames) : m_untilFrames(untilFrames), m_endFrames(endFrames)
    {
    }

    void SetUp() override
    {
        InputTest::SetUp();
        std::memcpy(&m_savedDisplay, &qdDisplay, sizeof(DisplayState));
        qdDisplay.width = 800;
        qdDisplay.height = 600;
        m_savedFrame = FrameDeltaTime;
        FrameDeltaTime = kFrame;
        GamePadSet::Instance();
        PadButtons::Instance();
        GameInputService::Instance();
        GameState* state = GameState::Instance();
        StartGameState(*state, nullptr);
        state->SetActivePlayerIndex(0);
    }
    // After the driver's own game is gone.
    void TearDown() override
    {
        GameState::Instance()->SetPlayMode(6);
        GameState::Instance()->SetPlayerCount(0);
        DestroyGameInputService();
        DestroyPadButtons();
        DestroyGamePadSet();
        FrameDeltaTime = m_savedFrame;
        std::memcpy(&qdDisplay, &m_savedDisplay, sizeof(DisplayState));
        InputTest::TearDown();
    }

    // The game stepped, null when there is none.
    virtual MiniGame* DrivenGame() = 0;
    // Where the pointer picks item k, in pixels.
    virtual void ItemPoint(int32_t item, int32_t* x, int32_t* y) = 0;
    // Before each frame's input.
    virtual void BeforeFrame() {}

    static RoundState* Round() { return RoundState::View(RoundState::Instance()); }
    static GamePlayerBase* Player() { return GameState::Instance()->GetActivePlayer(); }

    // The level starts as the mini-game phase starts it: activate, then reset.
    void Start()
    {
        DrivenGame()->Activate();
        DrivenGame()->Reset();
        Record();
    }

    // One frame: the input chain, then the game's input, update and draw.
    void Step()
    {
        BeforeFrame();
        Frame();
        GamePadSet::Instance()->Update();
        PadButtons::Instance()->Update();
        GetGameInput()->Update();
        MiniGame* game = DrivenGame();
        game->HandleInput();
        finished = game->Update(kFrame);
        game->Draw();
        ++frames;
        if (finished && finishedFrame < 0)
            finishedFrame = frames;
        Record();
        if (m_releaseAfter > 0 && --m_releaseAfter == 0)
            plInputInjectKey(PL_VK_SPACE, false);
    }

    // Steps until the state is reached (true) or the frames run out.
    bool RunUntil(int32_t state) { return RunUntil(state, m_untilFrames); }
    bool RunUntil(int32_t state, int32_t maxFrames)
    {
        for (int32_t i = 0; i < maxFrames && Round()->state != state && !finished; ++i)
            Step();
        return Round()->state == state;
    }
    bool RunToEnd() { return RunToEnd(m_endFrames); }
    bool RunToEnd(int32_t maxFrames)
    {
        for (int32_t i = 0; i < maxFrames && !finished; ++i)
            Step();
        return finished != 0;
    }

    // The pointer on item k's box, then select.
    void Pick(int32_t item)
    {
        int32_t x = 0, y = 0;
        ItemPoint(item, &x, &y);
        plInputInjectCursor(x, y);
        PressSelect();
    }
    void PressSelect()
    {
        plInputInjectKey(PL_VK_SPACE, true);
        m_releaseAfter = 2;
    }
    // Steps until the answer is checked (state 3), up to maxFrames.
    bool PickAndWait(int32_t item, int32_t maxFrames = 30)
    {
        Pick(item);
        return RunUntil(kSceneResult, maxFrames);
    }

    std::string States() const
    {
        std::string out;
        for (int32_t s : states)
            out += (out.empty() ? "" : " ") + std::to_string(s);
        return out;
    }

    std::vector<int32_t> states;  // each state the round entered, in order
    std::vector<int32_t> results; // the result on entering state 3
    std::vector<float> answerTimes;
    std::vector<int32_t> entryFrames; // the frame each state of states was entered on
    int32_t frames = 0;
    int32_t finished = 0;
    int32_t finishedFrame = -1; // the frame the level's end rose on

  private:
    void Record()
    {
        RoundState* round = Round();
        if (states.empty() || states.back() != round->state)
        {
            states.push_back(round->state);
            entryFrames.push_back(frames);
            if (round->state == kSceneResult)
            {
                results.push_back(round->result);
                answerTimes.push_back(round->elapsed);
            }
        }
    }

    RandomStateGuard m_seeds;
    int32_t m_untilFrames, m_endFrames;
    DisplayState m_savedDisplay;
    float m_savedFrame = 0.0f;
    int32_t m_releaseAfter = 0;
};
