// The round state record: one zeroed block per profile, the same object on every call.
#include <gtest/gtest.h>

#include "game/flow/GamePlayModeController.h"
#include "game/core/GameState.h"
#include "game/play/RoundState.h"

TEST(RoundStateRecord, OneZeroedBlockPerProfile)
{
    GameState* state = GameState::Instance();
    const int32_t saved = state->GetProfileIndex();
    state->SetProfileIndex(3);
    RoundState* three = RoundState::View(RoundState::Instance());
    ASSERT_NE(three, nullptr);
    // Nothing has written it: a scene reading it before its level start sees zeros, not heap garbage.
    EXPECT_EQ(three->state, 0);
    EXPECT_EQ(three->result, 0);
    EXPECT_EQ(three->elapsed, 0.0f);
    EXPECT_EQ(three->levelFinished, 0);
    EXPECT_EQ(RoundState::View(RoundState::Instance()), three);

    state->SetProfileIndex(2);
    RoundState* two = RoundState::View(RoundState::Instance());
    ASSERT_NE(two, nullptr);
    EXPECT_NE(two, three);
    two->state = 8;
    two->questionIndex = 4;
    state->SetProfileIndex(3);
    EXPECT_EQ(RoundState::View(RoundState::Instance())->state, 0) << "profile 2's level leaves 3's record";
    state->SetProfileIndex(2);
    EXPECT_EQ(RoundState::View(RoundState::Instance())->questionIndex, 4) << "found as it was left";
    two->state = 0;
    two->questionIndex = 0;
    state->SetProfileIndex(saved);
}

// The blocks go with the play-mode controller, as the other per-profile play objects do: a block kept
// past the run would outlive the heap it came from.
TEST(RoundStateRecord, TheBlocksGoWithThePlayModeController)
{
    RoundState* round = RoundState::View(RoundState::Instance());
    ASSERT_NE(round, nullptr);
    round->state = 5;
    GetGamePlayModeController();
    DestroyGamePlayModeController();
    RoundState* fresh = RoundState::View(RoundState::Instance());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->state, 0);
}
