// The game state: what Reset restores, the player look-ups and the two-phase sub-mode switch.
#include <gtest/gtest.h>

#include <vector>

#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/core/GameState.h"
#include "game/play/GamePlayer.h"

TEST(GameState, ResetRestoresEveryFlowRecordButTheGameId)
{
    GameState state;
    GameEventQueue* queue = reinterpret_cast<GameEventQueue*>(&state); // only held, never used
    state.SetPlayMode(4);
    state.SetCategory(2);
    state.SetSelectedCertificate(3);
    for (int32_t profile = 0; profile < GameState::kProfileCount; ++profile)
    {
        state.SetProfileIndex(profile);
        state.SetCurrentGameId(20 + profile);
        state.SetQuestionLimit(3);
        state.SetRunLength(4);
        state.SetCoachTier(3);
        state.SetDifficulty(7);
        state.SetQuestionCounter(5);
        state.RequestSubMode(2, true);
        state.RequestSubMode(3, false);
    }
    state.SetPlayerCount(3);

    state.Reset(queue);

    EXPECT_EQ(state.GetEventQueue(), queue);
    EXPECT_EQ(state.GetPlayerCount(), 0);
    EXPECT_EQ(state.GetProfileIndex(), 0);
    for (int32_t profile = 0; profile < GameState::kProfileCount; ++profile)
    {
        const GameFlowRecord& r = state.GetFlowRecord(profile);
        EXPECT_EQ(r.questionLimit, 10) << profile;
        EXPECT_EQ(r.runLength, 10) << profile;
        EXPECT_EQ(r.coachTier, 1) << profile;
        EXPECT_EQ(r.questionCounter, 0) << profile;
        EXPECT_EQ(r.difficulty, 0) << profile;
        EXPECT_EQ(r.previousSubMode, 0) << profile;
        EXPECT_EQ(r.currentSubMode, 0) << profile;
        EXPECT_EQ(r.requestedSubMode, 0) << profile;
        EXPECT_EQ(r.currentGameId, 20 + profile) << profile;
    }
    for (int32_t i = 0; i < GameState::kPlayerCount; ++i)
        EXPECT_EQ(state.GetPlayer(i), nullptr) << "the flow's start makes the players, not the reset";
    // Neither is part of the flow.
    EXPECT_EQ(state.GetPlayMode(), 4);
    EXPECT_EQ(state.GetSelectedCertificate(), 3);
}

TEST(GameState, PlayerLookUps)
{
    GameState state;
    EXPECT_EQ(state.GetSelectedCertificate(), GameState::kNoCertificate);
    EXPECT_EQ(state.GetActivePlayer(), nullptr); // no players before they are made
    state.Reset(nullptr);
    MakeGamePlayers(state);
    for (int32_t i = 0; i < GameState::kPlayerCount; ++i)
        ASSERT_NE(state.GetPlayer(i), nullptr) << i;
    EXPECT_EQ(state.GetPlayer(0)->GetInputIndex(), 0);
    state.SetPlayerCount(2);
    EXPECT_TRUE(state.IsMultiplayer());
    EXPECT_EQ(state.GetPlayer(1)->GetInputIndex(), 1);

    struct Case
    {
        int32_t active;
        int32_t asked;
        int32_t expected; // index of the player answered, -1 null
    };
    const Case cases[] = {
        {0, 0, 0},  {0, 3, 3},   {2, GameState::kActivePlayer, 2},  {3, GameState::kActivePlayer, 3},
        {0, 4, -1}, {0, -1, -1}, {4, GameState::kActivePlayer, -1}, {-1, GameState::kActivePlayer, -1},
    };
    for (const Case& c : cases)
    {
        state.SetActivePlayerIndex(c.active);
        GamePlayerBase* expected = c.expected < 0 ? nullptr : state.GetPlayer(c.expected);
        EXPECT_EQ(state.GetPlayer(c.asked), expected) << c.active << " " << c.asked;
        const bool activeValid = c.active >= 0 && c.active < GameState::kPlayerCount;
        EXPECT_EQ(state.GetActivePlayer(), activeValid ? state.GetPlayer(c.active) : nullptr) << c.active;
    }

    state.StartSinglePlayer();
    EXPECT_EQ(state.GetPlayerCount(), 1);
    EXPECT_FALSE(state.IsMultiplayer());
    EXPECT_EQ(state.GetActivePlayerIndex(), 0);
    state.Teardown();
    EXPECT_EQ(state.GetPlayer(0), nullptr);
    EXPECT_EQ(state.GetProfileSaveRecord(), nullptr);
}

TEST(GameState, AdvanceSubModeSaysWhetherPlayLeftTheQuestions)
{
    CreateFrameworkEventChannels();
    std::vector<int32_t> posted;
    EventListener* listener = CreateEventListener(0, 4);
    ASSERT_NE(listener, nullptr);
    listener->Subscribe<PauseMenuBlocked>(
        [](const FrameworkEvent* e, void* self) {
            static_cast<std::vector<int32_t>*>(self)->push_back(
                static_cast<const PauseMenuBlocked*>(e)->blocked);
        },
        &posted);
    GameChannel->AddListener(listener, 0);

    GameState state;
    state.Reset(nullptr);
    const int32_t requests[] = {1, 2, 3};
    int32_t previous = 0;
    for (int32_t next : requests)
    {
        state.RequestSubMode(next, false);
        EXPECT_EQ(state.GetRequestedSubMode(), next);
        EXPECT_EQ(state.GetCurrentSubMode(), previous);
        state.AdvanceSubMode();
        EXPECT_EQ(state.GetPreviousSubMode(), previous);
        EXPECT_EQ(state.GetCurrentSubMode(), next);
        EXPECT_EQ(state.GetRequestedSubMode(), -1);
        previous = next;
    }
    state.RequestSubMode(2, true);
    EXPECT_EQ(state.GetCurrentSubMode(), 2);
    EXPECT_EQ(posted, (std::vector<int32_t>{1, 0, 1, 0}));

    GameChannel->RemoveListener(listener);
    DestroyEventListener(listener);
    DestroyFrameworkEventChannels();
}
