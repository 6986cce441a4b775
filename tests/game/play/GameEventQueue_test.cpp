// The game event queue stepped frame by frame at 1/60 s.
#include <gtest/gtest.h>

#include "app/managers/DisplayManager.h"
#include "game/play/GameEventQueue.h"
#include "game/play/GameScreen.h"

namespace
{
// Each test gets its own queue and runs with FrameDeltaTime pinned at 1/60 s, so RaiseAfter's
// seconds turn into whole ticks: 0.5 s is 30 swaps and 2.0 s is 120.
class GameEventQueues : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The global frame time is kept here and put back in TearDown, so the pinned 1/60 s does
        // not leak into later tests.
        saved = FrameDeltaTime;
        FrameDeltaTime = 1.0f / 60.0f;
    }
    void TearDown() override
    {
        DestroyGameScreen(); // the queue's frame time made it
        FrameDeltaTime = saved;
    }
    float saved = 0.0f;
    GameEventQueue queue;
    SequenceId a, b;
};
} // namespace

TEST_F(GameEventQueues, RaisedInFrameNIsReadInNPlusOneAndGoneInNPlusTwo)
{
    queue.Raise(a);
    queue.Raise(a);
    queue.RaiseOnce(a);
    EXPECT_TRUE(queue.IsRaised(a));
    // Two Raise calls and a RaiseOnce of the same id leave a single entry in the current set.
    EXPECT_EQ(queue.Current().Size(), 1u);
    queue.Swap(); // frame n + 1
    EXPECT_FALSE(queue.IsRaised(a));
    EXPECT_TRUE(queue.Previous().Contains(a));
    queue.RaiseOnce(b); // raised again in n + 1: seen in n + 2
    // ConsumePrevious removes the id from the previous set, so the second ask for it answers
    // false.
    EXPECT_TRUE(queue.ConsumePrevious(a));
    EXPECT_FALSE(queue.ConsumePrevious(a));
    queue.Raise(a);
    queue.Swap(); // frame n + 2
    EXPECT_TRUE(queue.Previous().Contains(b));
    queue.Swap(); // frame n + 3: nothing was raised in n + 2
    EXPECT_FALSE(queue.Previous().Contains(a));
    EXPECT_FALSE(queue.Previous().Contains(b));
    EXPECT_FALSE(queue.IsRaised(a));
}

TEST_F(GameEventQueues, AnEventOnlyInFrameNIsGoneInNPlusTwo)
{
    queue.Raise(a);
    queue.Swap();
    EXPECT_TRUE(queue.Previous().Contains(a));
    queue.Swap();
    EXPECT_FALSE(queue.Previous().Contains(a));
    EXPECT_FALSE(queue.IsRaised(a));
}

TEST_F(GameEventQueues, InvalidIdsAreNeverStored)
{
    // kInvalidSequenceId is dropped by both raise calls, so neither set ever holds it and erasing
    // it reports 0 removed.
    queue.Raise(kInvalidSequenceId);
    queue.RaiseOnce(kInvalidSequenceId);
    EXPECT_EQ(queue.Current().Size(), 0u);
    EXPECT_FALSE(queue.IsRaised(kInvalidSequenceId));
    queue.Swap();
    EXPECT_FALSE(queue.ConsumePrevious(kInvalidSequenceId));
    EXPECT_EQ(queue.Previous().Erase(kInvalidSequenceId), 0);
}

TEST_F(GameEventQueues, HalfASecondDelayFiresInTheThirtiethSwap)
{
    queue.RaiseAfter(a, 0.5f);
    EXPECT_TRUE(queue.IsPending(a));
    EXPECT_EQ(queue.PendingTicks(a), 30);
    // An id with nothing pending answers -1.
    EXPECT_EQ(queue.PendingTicks(b), -1);
    // Swaps 1 to 29 only count the 30-tick delay down, and the event shows in neither set.
    for (int frame = 1; frame < 30; ++frame)
    {
        queue.Swap();
        ASSERT_FALSE(queue.IsRaised(a)) << frame;
        ASSERT_FALSE(queue.Previous().Contains(a)) << frame;
    }
    EXPECT_TRUE(queue.IsPending(a));
    queue.Swap(); // 30 ticks: raised inside the swap, before the sets turn
    EXPECT_FALSE(queue.IsPending(a));
    EXPECT_TRUE(queue.Previous().Contains(a));
    EXPECT_EQ(queue.PendingTicks(a), -1);
}

TEST_F(GameEventQueues, AtMostAHundredPendingAndCancelTakesEveryMatch)
{
    for (int i = 0; i < 99; ++i)
        queue.RaiseAfter(a, 1.0f);
    queue.RaiseAfter(b, 2.0f); // the 100th
    queue.RaiseAfter(b, 3.0f); // the 101st is dropped
    EXPECT_EQ(queue.PendingCount(), 100u);
    // 120 is the 2.0 s entry at 60 ticks a second; the dropped 3.0 s entry would have given 180.
    EXPECT_EQ(queue.PendingTicks(b), 120);
    // CancelPending removes all 99 matching entries, not just the first.
    queue.CancelPending(a);
    EXPECT_FALSE(queue.IsPending(a));
    EXPECT_EQ(queue.PendingCount(), 1u);
    queue.RaiseAfter(a, 0.25f);
    queue.RaiseAfter(a, 0.75f);
    // 0.25 s gives 15 ticks and 0.75 s gives 45, and PendingTicks reports the larger.
    EXPECT_EQ(queue.PendingTicks(a), 45); // the largest
    queue.CancelPending(a);
    EXPECT_EQ(queue.PendingCount(), 1u);
}
