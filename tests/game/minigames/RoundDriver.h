// The headless driver on the mini-games: a game built by id through the game's factory table on fake
// props, both generators seeded, difficulty, play mode and question count set, answered through the
// player's input on item k's answer box.
#pragma once

#include <vector>

#include "../play/FakeAnswerProps.h"
#include "../play/HeadlessDriver.h"
#include "game/flow/MiniGameFactories.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/MiniGame.h"
#include "game/play/RoundState.h"
#include "game/play/ScreenView.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"
#include "support/LogCapture.h"

// Normalised x a quarter of the world's, y as it is; pixels the world's x and y.
class RoundDriverView : public ScreenView
{
  public:
    RoundDriverView() : ScreenView(0, 0, 800, 600) {}
    void ProjectNormalised(Vec3* out, const Vec3& point) override { *out = {point.x * 0.25f, point.y, 0.0f}; }
    void ProjectToPixels(Vec3* out, const Vec3& point) override { *out = {point.x, point.y, 0.0f}; }
};

class RoundDriverTest : public HeadlessDriverTest
{
  protected:
    RoundDriverTest() : HeadlessDriverTest(3000, 20000) {}

    void TearDown() override
    {
        if (game)
        {
            game->Shutdown();
            delete game;
            game = nullptr;
        }
        if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
            board->DeleteAllPropMotions();
        if (AnswerChoices* choices = AnswerChoices::Instance())
        {
            choices->Clear();
            choices->ResetSettings();
            choices->SetScreenView(nullptr);
        }
        HeadlessDriverTest::TearDown();
    }

    MiniGame* DrivenGame() override { return game; }
    void ItemPoint(int32_t item, int32_t* x, int32_t* y) override
    {
        *x = int32_t(ItemPixelX(item));
        *y = 300;
    }
    // The boxes are fake props without a world: put them in a row where the pointer can find them.
    void BeforeFrame() override { PlaceBoxes(); }

    // The game of that id from the factory table, seeded and set up; false when the table has none.
    bool Build(int32_t gameId, int32_t difficulty, int32_t playMode, int32_t questions, uint32_t seed)
    {
        qkSeedLibraryRandom(seed);
        qkSeedSharedRandom(seed);
        GameState* state = GameState::Instance();
        state->SetDifficulty(difficulty);
        state->SetPlayMode(playMode);
        state->SetRunLength(questions);
        MiniGameFactory make = GetMiniGameFactories().games[gameId];
        if (!make)
            return false;
        game = dynamic_cast<MiniGame*>(make(nullptr, nullptr));
        if (!game)
            return false;
        game->SetPropFactory(&factory);
        AnswerChoices::Instance()->SetScreenView(&view);
        return true;
    }

    // Runs until the answers can be picked (state 2), then the given frames more.
    bool RunToAnswering(int32_t waitFrames = 0)
    {
        if (!RunUntil(kSceneAnswering))
            return false;
        for (int32_t i = 0; i < waitFrames; ++i)
            Step();
        return Round()->state == kSceneAnswering;
    }

    // The items of the expected answers in the order they were set up.
    static std::vector<int32_t> ExpectedItems()
    {
        std::vector<int32_t> items;
        AnswerChoices* choices = AnswerChoices::Instance();
        for (int32_t n = 0; n < choices->GetExpectedCount(); ++n)
            items.push_back(choices->FindItemListedFor(n));
        return items;
    }
    // An item no expected answer takes.
    static int32_t WrongItem()
    {
        const std::vector<int32_t> right = ExpectedItems();
        for (int32_t i = 0; i < AnswerChoices::Instance()->GetItemCount(); ++i)
        {
            bool taken = false;
            for (int32_t r : right)
                taken = taken || r == i;
            if (!taken)
                return i;
        }
        return -1;
    }
    // Picks each item in turn by `pick` (false: the item could not be picked), four frames apart; true
    // when the round reached its result after the last. With `keepAnswering`, false as soon as a pick
    // before the last ended the answers.
    template <class PickFn>
    bool PickEachInTurn(const std::vector<int32_t>& order, PickFn pick, bool keepAnswering = false)
    {
        for (size_t i = 0; i < order.size(); ++i)
        {
            if (!pick(order[i]))
                return false;
            if (i + 1 == order.size())
                return RunUntil(kSceneResult, 30);
            for (int32_t f = 0; f < 4; ++f)
                Step();
            if (keepAnswering && Round()->state != kSceneAnswering)
                return false;
        }
        return false;
    }
    // Picks each expected item in turn; true when the round reached its result.
    bool AnswerRight(const std::vector<int32_t>& order)
    {
        return PickEachInTurn(order,
                              [this](int32_t item)
                              {
                                  Pick(item);
                                  return true;
                              });
    }

    FakeAnswerPropFactory factory;
    RoundDriverView view;
    MiniGame* game = nullptr;

  private:
    // Item i's box spans normalised x -0.75 + 0.5 i +- 0.125 on the line y 0.
    static float ItemNormalisedX(int32_t item) { return -0.75f + 0.5f * float(item); }
    static float ItemPixelX(int32_t item) { return (ItemNormalisedX(item) + 1.0f) * 0.5f * 800.0f; }

    void PlaceBoxes()
    {
        AnswerObjectTable* objects = AnswerObjectTable::Instance();
        for (int32_t i = 0; objects && i < kMaxItemPositions; ++i)
        {
            AnswerBox* box = objects->GetAnswerBox(i);
            if (!box)
                continue;
            // The fake's corner nodes sit at the prop's x + 101 and x + 102.
            Matrix44 m;
            qmMatrix44Identity(m);
            m.m[3][0] = ItemNormalisedX(i) * 4.0f - 0.5f - 101.0f;
            box->SetTransform(m);
        }
    }
};
