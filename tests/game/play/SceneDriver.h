// A headless driver for mini-game scenes: a two-item test game on fake props, the pointer and the select
// key injected through the input layer into the active player, stepped at 1/60 s, recording the round
// states, results, points, bonus and frames.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeAnswerProps.h"
#include "app/managers/DisplayManager.h"
#include "display/qdDisplayState.h"
#include "game/core/GameState.h"
#include "game/play/GameStateStart.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/ButtonState.h"
#include "game/play/GameInput.h"
#include "game/play/GamePadSet.h"
#include "game/play/GamePlayer.h"
#include "game/play/MiniGame.h"
#include "game/play/RoundState.h"
#include "input/qiInputCodes.h"
#include "input/qiTestSupport.h"

// An item whose box is a 100-pixel square in a row (item k at x 100 + 200k, y 100); it arrives and
// leaves in 0.1 s.
class ScriptedItem : public AnswerItem
{
  public:
    explicit ScriptedItem(int32_t index) : AnswerItem(u"item", 0.1f), m_index(index) {}

    bool HitTest(int32_t, bool) override
    {
        GamePadSet* pads = GamePadSet::Instance();
        const int32_t x = pads->GetRawPointerX(), y = pads->GetRawPointerY();
        const int32_t left = 100 + 200 * m_index;
        return GetState() == kAnswerItemReady && x >= left && x < left + 100 && y >= 100 && y < 200;
    }
    void Update(float dt) override
    {
        if (GetState() != m_lastState)
        {
            m_lastState = GetState();
            m_time = 0.0f;
        }
        m_time += dt;
        if (m_time < 0.1f)
            return;
        if (GetState() == kAnswerItemArriving)
            SetState(kAnswerItemReady);
        else if (GetState() == kAnswerItemDeparting || GetState() == kAnswerItemSpin ||
                 GetState() == kAnswerItemShake)
            SetState(kAnswerItemRest);
    }
    void Draw() override {}

    static void BoxCentre(int32_t index, int32_t* x, int32_t* y)
    {
        *x = 150 + 200 * index;
        *y = 150;
    }

  private:
    int32_t m_index;
    int32_t m_lastState = -1;
    float m_time = 0.0f;
};

// Two items, item 0 the right one; two scenery props, of which the second is moved by the scene.
class DriverGame : public MiniGame
{
  public:
    static constexpr int32_t kCue = 7;

    explicit DriverGame(int32_t itemPositions = 2, MusicChooser* music = nullptr, const int32_t& cue = kCue)
        : MiniGame(9, -1, music, nullptr, 10, cue, cue, 2, itemPositions)
    {
    }

    void CreateSceneProps() override
    {
        SetProp(0, "DRIVER_SKY01");
        SetProp(1, "DRIVER_TREE01");
        AnswerSlotBoard* board = AnswerSlotBoard::Instance();
        board->AddPropMotion(0, 0, 0);
        SceneMotions().PushBack(board->AddPropMotion(1, 0, 0));
        for (int32_t i = 0; i < extraProps; ++i)
            ExtraProps().PushBack(i == 0 ? nullptr : CreateModelProp("DRIVER_EXTRA01"));
    }
    void GenerateQuestion() override
    {
        ++generated;
        AnswerChoices* choices = AnswerChoices::Instance();
        choices->AddItem(new ScriptedItem(0));
        choices->AddItem(new ScriptedItem(1));
        choices->SetUpSingle(false, 0);
        SetQuestionText(u"Which?", 0.1f, 0.05f);
    }

    int32_t GetIntroFrames() const override { return introFrames; }

    using MiniGame::ClearQuestionText;
    using MiniGame::ScaleTextOffset;
    using MiniGame::SetProp;
    using MiniGame::SetQuestionText;

    int32_t generated = 0;
    int32_t introFrames = 1;
    int32_t extraProps = 0; // the first one left empty, as a failed allocation leaves it
};

class SceneDriverTest : public qitest::InputTest
{
  protected:
    void SetUp() override
    {
        InputTest::SetUp();
        std::memcpy(&m_savedDisplay, &qdDisplay, sizeof(DisplayState));
        qdDisplay.width = 800;
        qdDisplay.height = 600;
        m_savedFrame = FrameDeltaTime;
        FrameDeltaTime = 1.0f / 60.0f;
        GamePadSet::Instance();
        PadButtons::Instance();
        GameInputService::Instance();

        GameState* state = GameState::Instance();
        StartGameState(*state, nullptr);
        state->SetActivePlayerIndex(0);
        state->SetDifficulty(2); // 10 s to answer
        state->SetRunLength(1);
        state->SetPlayMode(6);
        game = std::make_unique<DriverGame>();
        game->SetPropFactory(&factory);
    }
    void TearDown() override
    {
        if (game)
        {
            game->Shutdown();
            game.reset();
        }
        GameState::Instance()->SetPlayMode(6);
        GameState::Instance()->SetPlayerCount(0);
        DestroyGameInputService();
        DestroyPadButtons();
        DestroyGamePadSet();
        FrameDeltaTime = m_savedFrame;
        std::memcpy(&qdDisplay, &m_savedDisplay, sizeof(DisplayState));
        InputTest::TearDown();
    }

    static RoundState* Round() { return RoundState::View(RoundState::Instance()); }
    static GamePlayerBase* Player() { return GameState::Instance()->GetActivePlayer(); }

    // The level starts as the mini-game phase starts it: activate, then reset.
    void Start()
    {
        game->Activate();
        game->Reset();
        Record();
    }

    // One frame: the input chain, then the game's input, update and draw.
    void Step()
    {
        Frame();
        GamePadSet::Instance()->Update();
        PadButtons::Instance()->Update();
        GetGameInput()->Update();
        game->HandleInput();
        finished = game->Update(1.0f / 60.0f);
        game->Draw();
        ++frames;
        Record();
        if (m_releaseAfter > 0 && --m_releaseAfter == 0)
            plInputInjectKey(PL_VK_SPACE, false);
    }

    // Steps until the state is reached (true) or the frames run out.
    bool RunUntil(int32_t state, int32_t maxFrames = 1200)
    {
        for (int32_t i = 0; i < maxFrames && Round()->state != state && !finished; ++i)
            Step();
        return Round()->state == state;
    }
    bool RunToEnd(int32_t maxFrames = 1200)
    {
        for (int32_t i = 0; i < maxFrames && !finished; ++i)
            Step();
        return finished != 0;
    }

    // The pointer on item k's box, then select.
    void Pick(int32_t item)
    {
        int32_t x, y;
        ScriptedItem::BoxCentre(item, &x, &y);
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

    FakeAnswerPropFactory factory;
    std::unique_ptr<DriverGame> game;
    std::vector<int32_t> states;  // each state the round entered, in order
    std::vector<int32_t> results; // the result on entering state 3
    std::vector<float> answerTimes;
    std::vector<int32_t> entryFrames; // the frame each state of states was entered on
    int32_t frames = 0;
    int32_t finished = 0;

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

    DisplayState m_savedDisplay;
    float m_savedFrame = 0.0f;
    int32_t m_releaseAfter = 0;
};
