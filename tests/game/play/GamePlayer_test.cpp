// A game player's score: points, bonus and lives stop at 0, every add or remove answers its argument,
// the target test, and the cells of a split screen.
#include <gtest/gtest.h>

#include "game/play/GamePlayer.h"

namespace
{
// Each operation maps to one GamePlayer adder or remover in GpApply.
enum GpOp
{
    kGpAddPoints,
    kGpRemovePoints,
    kGpAddBonus,
    kGpRemoveBonus,
    kGpAddLives,
    kGpRemoveLives,
    kGpAddCorrect,
};

// One step of the score table; the expected values are cumulative, since every step runs on the
// same player.
struct GpStep
{
    GpOp op;
    int32_t n;
    int32_t points, bonus, lives, correct; // after the step
};

// Calls the method for op and passes back what it returned, so the test can check that each one
// answers its argument.
int32_t GpApply(GamePlayer& p, GpOp op, int32_t n)
{
    switch (op)
    {
    case kGpAddPoints:
        return p.AddPoints(n);
    case kGpRemovePoints:
        return p.RemovePoints(n);
    case kGpAddBonus:
        return p.AddBonus(n);
    case kGpRemoveBonus:
        return p.RemoveBonus(n);
    case kGpAddLives:
        return p.AddLives(n);
    case kGpRemoveLives:
        return p.RemoveLives(n);
    case kGpAddCorrect:
        return p.AddCorrectAnswers(n);
    }
    return 0;
}
} // namespace

TEST(GamePlayerScore, StepsAnswerTheirArgumentAndStopAtZero)
{
    // Removals stop at 0 and still answer their argument: 100 points less 150 leaves 0, 17 bonus
    // less 20 leaves 0, and 2 lives less 5 leaves 0.
    const GpStep steps[] = {
        {kGpAddPoints, 100, 100, 0, 0, 0},  {kGpRemovePoints, 150, 0, 0, 0, 0},
        {kGpAddPoints, 120, 120, 0, 0, 0},  {kGpAddBonus, 17, 120, 17, 0, 0},
        {kGpRemoveBonus, 20, 120, 0, 0, 0}, {kGpAddLives, 3, 120, 0, 3, 0},
        {kGpRemoveLives, 1, 120, 0, 2, 0},  {kGpRemoveLives, 5, 120, 0, 0, 0},
        {kGpAddCorrect, 1, 120, 0, 0, 1},   {kGpAddCorrect, 2, 120, 0, 0, 3},
    };
    GamePlayer p;
    EXPECT_EQ(p.GetInputIndex(), kNoInputIndex);
    EXPECT_EQ(p.GetLives(), 0);
    EXPECT_EQ(p.GetTally(), 0);
    for (const GpStep& s : steps)
    {
        EXPECT_EQ(GpApply(p, s.op, s.n), s.n) << int(s.op);
        EXPECT_EQ(p.GetPoints(), s.points) << int(s.op);
        EXPECT_EQ(p.GetBonus(), s.bonus) << int(s.op);
        EXPECT_EQ(p.GetLives(), s.lives) << int(s.op);
        EXPECT_EQ(p.GetCorrectAnswers(), s.correct) << int(s.op);
    }
    // Points are 120 and bonus 0 after the table, so adding 30 bonus makes a total of 150.
    p.AddBonus(30);
    EXPECT_EQ(p.GetTotal(), 150);
    p.ResetScore();
    EXPECT_EQ(p.GetTotal(), 0);
    EXPECT_EQ(p.GetCorrectAnswers(), 3) << "the score reset leaves the answers";
}

// The target counts points plus bonus: 400 + 99 = 499 misses 500, 400 + 100 reaches it, and a
// target of 0 is met by a player with nothing.
TEST(GamePlayerScore, TargetIsReachedAtOrAbove)
{
    struct Case
    {
        int32_t target, points, bonus;
        bool reached;
    } cases[] = {{0, 0, 0, true}, {500, 400, 99, false}, {500, 400, 100, true}, {500, 600, 0, true}};
    for (const Case& c : cases)
    {
        GamePlayer p;
        p.SetTarget(c.target);
        p.AddPoints(c.points);
        p.AddBonus(c.bonus);
        EXPECT_EQ(p.HasReachedTarget(), c.reached) << c.target << " " << c.points << "+" << c.bonus;
    }
}

// Two players sit side by side at y 0.25, three put the third at x 0.25 below the first two, and
// four fill a two by two grid.
TEST(GamePlayerScreenCell, CornersOfTheSplit)
{
    struct Case
    {
        int32_t player, count;
        float x, y;
    } cases[] = {
        {0, 2, 0.0f, 0.25f}, {1, 2, 0.5f, 0.25f}, {0, 3, 0.0f, 0.0f}, {1, 3, 0.5f, 0.0f}, {2, 3, 0.25f, 0.5f},
        {0, 4, 0.0f, 0.0f},  {1, 4, 0.5f, 0.0f},  {2, 4, 0.0f, 0.5f}, {3, 4, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        // Starting at -1 makes a call that writes nothing fail.
        float corner[2] = {-1.0f, -1.0f};
        GetPlayerScreenCell(corner, c.player, c.count);
        // Exact float comparison holds because every expected corner is a multiple of 0.25.
        EXPECT_EQ(corner[0], c.x) << c.player << " of " << c.count;
        EXPECT_EQ(corner[1], c.y) << c.player << " of " << c.count;
    }
}
