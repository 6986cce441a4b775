// The headless driver on mini-game scenes: a two-item test game on fake props whose boxes lie in a row.
#pragma once

#include <memory>

#include "FakeAnswerProps.h"
#include "HeadlessDriver.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/GamePadSet.h"
#include "game/play/MiniGame.h"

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

class SceneDriverTest : public HeadlessDriverTest
{
  protected:
    SceneDriverTest() : HeadlessDriverTest(1200, 1200) {}

    void SetUp() override
    {
        HeadlessDriverTest::SetUp();
        GameState* state = GameState::Instance();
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
        HeadlessDriverTest::TearDown();
    }

    MiniGame* DrivenGame() override { return game.get(); }
    void ItemPoint(int32_t item, int32_t* x, int32_t* y) override { ScriptedItem::BoxCentre(item, x, y); }

    FakeAnswerPropFactory factory;
    std::unique_ptr<DriverGame> game;
};
