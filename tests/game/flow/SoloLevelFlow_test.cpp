// The solo walk through a level plan at a fixed seed: Language level 0 plans games 4, 4, 4, 4, 3, 3, 3,
// 4, 4, 4, so its runs are 4, 3 and 3, game 3 gets its introduction and game 4 comes back without one.
#include <gtest/gtest.h>

#include <vector>

#include "../SeededGameTest.h"
#include "game/core/GameState.h"
#include "game/play/GameStateStart.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/flow/SoloLevelFlow.h"
#include "game/play/GamePlayer.h"
#include "game/play/SoloLevelPlan.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
class SoloLevelFlowTest : public SeededGameTest
{
  protected:
    void SetUp() override
    {
        state = GameState::Instance();
        StartGameState(*state, nullptr);
        qkSeedLibraryRandom(1); // after the reset, whose word lists draw from the generator
        state->StartSinglePlayer();
        state->SetCategory(0);
        player = state->GetActivePlayer();
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override
    {
        EndGameState(*state);
    }

    GameState* state = nullptr;
    GamePlayerBase* player = nullptr;
    ProfileSaveRecord profile;
    SoloLevelProgress progress;
};

struct SlfStep
{
    int32_t subMode, gameId, runLength;
    bool operator==(const SlfStep& o) const
    {
        return subMode == o.subMode && gameId == o.gameId && runLength == o.runLength;
    }
};

void PrintTo(const SlfStep& s, std::ostream* os)
{
    *os << "{" << s.subMode << ", game " << s.gameId << ", run " << s.runLength << "}";
}
} // namespace

TEST_F(SoloLevelFlowTest, BeginningALevelResetsThePlayerAndSetsTheFirstRun)
{
    player->AddPoints(300);
    player->AddBonus(20);
    player->AddCorrectAnswers(4);
    profile.MarkIntroSeen(4);
    profile.MarkIntroSeen(3);
    state->SetQuestionCounter(6);

    BeginSoloLevel(&progress, state, player, &profile);

    EXPECT_EQ(player->GetTotal(), 0);
    EXPECT_EQ(player->GetCorrectAnswers(), 0);
    EXPECT_EQ(player->GetTarget(), 600);
    EXPECT_EQ(progress.position, 0);
    EXPECT_EQ(progress.plannedGame, 4);
    EXPECT_EQ(progress.plannedCount, 10);
    EXPECT_EQ(state->GetCurrentGameId(), 4);
    EXPECT_EQ(state->GetDifficulty(), GetPlannedGrade(0, 0, 0));
    EXPECT_EQ(state->GetQuestionLimit(), 10);
    EXPECT_EQ(state->GetQuestionCounter(), 0);
    EXPECT_EQ(state->GetRunLength(), 4);
    EXPECT_FALSE(profile.IsIntroSeen(4)) << "every game of the level is introduced again";
    EXPECT_FALSE(profile.IsIntroSeen(3));

    // A later level's target is its pass mark.
    player->SetLevel(15);
    BeginSoloLevel(&progress, state, player, &profile);
    EXPECT_EQ(player->GetTarget(), 900);
    EXPECT_EQ(progress.level, 15);
}

TEST_F(SoloLevelFlowTest, TheLevelWalksIntroductionsLoadsAndRunsToTheResults)
{
    BeginSoloLevel(&progress, state, player, &profile);
    std::vector<SlfStep> trace{{kSubModeIntro, state->GetCurrentGameId(), state->GetRunLength()}};
    int32_t current = kSubModeIntro;
    for (int32_t guard = 0; guard < 20 && current != kSubModeGameEnd; ++guard)
    {
        current = AdvanceSoloLevel(&progress, current, state, &profile);
        trace.push_back({current, state->GetCurrentGameId(), state->GetRunLength()});
    }
    const std::vector<SlfStep> expected = {
        {0, 4, 4}, {1, 4, 4}, {2, 4, 4}, // game 4's introduction, load, four questions
        {0, 3, 3}, {1, 3, 3}, {2, 3, 3}, // game 3's introduction
        {1, 4, 3}, {2, 4, 3},            // game 4 again: straight to loading
        {3, 4, 3},                       // the third run ends the level
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(progress.position, 10);
    EXPECT_TRUE(profile.IsIntroSeen(4) && profile.IsGamePlayed(4));
    EXPECT_TRUE(profile.IsIntroSeen(3) && profile.IsGamePlayed(3));
    EXPECT_EQ(state->GetDifficulty(), GetPlannedGrade(0, 0, 7));

    // The results and the script decide what follows sub-modes 3 and 4.
    EXPECT_EQ(AdvanceSoloLevel(&progress, kSubModeGameEnd, state, &profile), -1);
    EXPECT_EQ(AdvanceSoloLevel(&progress, 4, state, &profile), -1);
}
