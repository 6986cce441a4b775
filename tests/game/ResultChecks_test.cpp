// The solo level and coach result checks on the active player: targets, last levels and whether the
// result advances, the coach's sums compared unsigned.
#include <gtest/gtest.h>

#include "game/flow/CoachResultCheck.h"
#include "game/core/GameState.h"
#include "game/play/GameStateStart.h"
#include "game/flow/LevelResultCheck.h"
#include "game/play/GamePlayer.h"

namespace
{
// Each test starts the game state with no event queue and one player, then ends the state
// afterwards, so the level, target and score set in one test are not left for the next.
class ResultCheckTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GameState* state = GameState::Instance();
        StartGameState(*state, nullptr);
        state->StartSinglePlayer();
        // The checks read everything from the game state's active player, so the tests steer them
        // only through this pointer; a null here would leave nothing for a check to read.
        player = state->GetActivePlayer();
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override { EndGameState(*GameState::Instance()); }

    // A fresh score of these parts.
    void Score(int32_t points, int32_t bonus)
    {
        // The reset comes first so cases do not add up: Score(500, 100) leaves exactly 500 points
        // and 100 bonus, whatever the case before it left.
        player->ResetScore();
        player->AddPoints(points);
        player->AddBonus(bonus);
    }

    GamePlayerBase* player = nullptr;
};
} // namespace

TEST_F(ResultCheckTest, SoloAdvancesWhenBonusAndPointsReachTheTargetBelowLevel19)
{
    struct Case
    {
        int32_t level, target, points, bonus;
        bool last, advance;
    };
    // Worked cases: at level 0, 500 + 100 = 600 reaches the target of 600, but 450 + 149 = 599
    // falls short. Level 19 is the last level and never advances, even at 2500 of 1000. Level 20
    // advances again, so only level 19 counts as last.
    const Case cases[] = {
        {0, 600, 600, 0, false, true},
        {0, 600, 599, 0, false, false},
        {0, 600, 500, 100, false, true},
        {0, 600, 450, 149, false, false},
        {18, 1000, 1000, 0, false, true},
        {19, 1000, 1000, 0, true, false},
        {19, 1000, 2000, 500, true, false},
        {20, 600, 900, 0, false, true},
        // Signed: a negative score never reaches a positive target.
        {5, 700, -5, 0, false, false},
    };
    // The reference is taken once and read after each case's settings. The expectations show that
    // each answer follows the player as set at the time of the call.
    const LevelResultCheck& check = GetLevelResultCheck();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "level " << c.level << " points " << c.points << " bonus " << c.bonus);
        player->SetLevel(c.level);
        player->SetTarget(c.target);
        Score(c.points, c.bonus);
        EXPECT_EQ(check.GetTarget(), c.target);
        EXPECT_EQ(check.GetPoints(), c.points);
        EXPECT_EQ(check.GetBonus(), c.bonus);
        EXPECT_EQ(check.IsLastLevel(), c.last);
        EXPECT_EQ(check.CanAdvance(), c.advance);
    }
}

TEST_F(ResultCheckTest, CoachTargetsAThousandPointsWithoutBonusAndStopsAtGold)
{
    struct Case
    {
        int32_t tier, points, bonus;
        bool last, advance;
    };
    // The target is always 1000 and the player's bonus is dropped: 600 points with 400 bonus stays
    // below it. Tier 3 is the last tier and never advances. The sum is compared unsigned, so -5
    // reads as 4294967291 and passes.
    const Case cases[] = {
        {1, 1000, 0, false, true},
        {1, 999, 0, false, false},
        {2, 1500, 0, false, true},
        {3, 1000, 0, true, false},
        {3, 5000, 0, true, false},
        // The player's bonus is not the check's: only the points count.
        {1, 600, 400, false, false},
        // Unsigned: a negative score reads as a huge one.
        {1, -5, 0, false, true},
    };
    const CoachResultCheck& check = GetCoachResultCheck();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "tier " << c.tier << " points " << c.points << " bonus " << c.bonus);
        GameState::Instance()->SetCoachTier(c.tier);
        // The player's target of 600 is set only to show that the coach check ignores it.
        player->SetTarget(600);
        Score(c.points, c.bonus);
        EXPECT_EQ(check.GetTarget(), 1000);
        EXPECT_EQ(check.GetBonus(), 0);
        EXPECT_EQ(check.GetPoints(), c.points);
        EXPECT_EQ(check.IsLastLevel(), c.last);
        EXPECT_EQ(check.CanAdvance(), c.advance);
    }
}

TEST_F(ResultCheckTest, BothChecksAnswerThroughTheirCommonInterface)
{
    GameState::Instance()->SetCoachTier(1);
    player->SetLevel(3);
    player->SetTarget(1200);
    Score(1100, 50);
    // Both checks are read through the common base: the level check sees 1100 + 50 = 1150 of 1200,
    // and the coach check sees 1100 of 1000 with the bonus ignored.
    const ResultCheck* checks[] = {&GetLevelResultCheck(), &GetCoachResultCheck()};
    EXPECT_FALSE(checks[0]->CanAdvance()) << "1150 of 1200";
    EXPECT_TRUE(checks[1]->CanAdvance()) << "1100 of 1000";
    EXPECT_EQ(checks[0]->GetTarget(), 1200);
    EXPECT_EQ(checks[1]->GetTarget(), 1000);
}

// Runs without the fixture. Index 9 names no player, and the index is saved and put back so later
// tests find their player again.
TEST(ResultCheckNoPlayer, NothingAdvancesWithoutAnActivePlayer)
{
    GameState* state = GameState::Instance();
    const int32_t saved = state->GetActivePlayerIndex();
    state->SetActivePlayerIndex(9);
    ASSERT_EQ(state->GetActivePlayer(), nullptr);
    const LevelResultCheck& level = GetLevelResultCheck();
    // With no player, the level check neither advances nor calls the level last, and both checks
    // report zero points.
    EXPECT_FALSE(level.CanAdvance());
    EXPECT_FALSE(level.IsLastLevel());
    EXPECT_EQ(level.GetPoints(), 0);
    EXPECT_EQ(GetCoachResultCheck().GetPoints(), 0);
    state->SetActivePlayerIndex(saved);
}
