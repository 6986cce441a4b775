// The answer-slot board without a model: unset slots, the motion list and its requests.
#include <gtest/gtest.h>

#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameMaths.h"
#include "game/play/PropMotion.h"
#include "kernel/services/qkLibraryRandom.h"

namespace
{
// An unbuilt board reports -1 slots and answers kUnsetFloat for rows below zero, at zero and far
// past any slot alike; GetPlacement writes kUnsetFloat over the 1, 2, 3 already in `at` rather
// than leaving them.
TEST(AnswerSlotBoardUnbuilt, AnswersUnsetSlotsAndPlacements)
{
    AnswerSlotBoard board;
    EXPECT_EQ(board.GetSlotCount(), -1);
    for (int32_t row : {-3, 0, 28, 40})
    {
        EXPECT_EQ(board.GetSlotPosition(row).x, kUnsetFloat) << row;
        EXPECT_EQ(board.GetSlotPosition(row).z, kUnsetFloat) << row;
    }
    Vec3 at{1, 2, 3};
    board.GetPlacement(&at, 5, 0.5f, 0.5f, 0.0f);
    EXPECT_EQ(at.x, kUnsetFloat);
    EXPECT_EQ(at.y, kUnsetFloat);
}

TEST(AnswerSlotBoardMotions, RequestsReachEveryMotionButTheExcepted)
{
    // Fixes the library random seed so each run of this test starts from the same sequence.
    qkSeedLibraryRandom(11);
    AnswerSlotBoard board;
    // With no motions both checks hold at once, since there is no prop that is out of place or
    // still present.
    EXPECT_TRUE(board.AllPropsInPlace());
    EXPECT_TRUE(board.AllPropsAway());

    PropMotion* a = board.AddPropMotion(0, 0, 7);
    PropMotion* b = board.AddPropMotion(1, 3, 42);
    PropMotion* c = board.AddPropMotion(2, 1, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->GetStyle(), 7);
    EXPECT_EQ(b->GetStyle(), 42);
    EXPECT_EQ(board.GetPropMotionCount(), 3);

    PropMotion* const except[] = {b};
    // Excepting b, the request reaches a and c, which go to state 1, while b stays at 0.
    board.EnterPropsExcept(except, 1);
    EXPECT_EQ(a->GetState(), 1);
    EXPECT_EQ(b->GetState(), 0);
    EXPECT_EQ(c->GetState(), 1);
    EXPECT_TRUE(board.AnyPropEntering());

    int32_t highest = 0;
    // Steps at 60 frames a second for at most 300 frames (five seconds); the count of props in
    // place must never drop, and it ends at two because b was never asked to enter.
    for (int i = 0; i < 300 && board.AnyPropEntering(); ++i)
    {
        board.Update(1.0f / 60.0f);
        const int32_t count = board.CountPropsInPlace();
        EXPECT_GE(count, highest);
        highest = count;
    }
    EXPECT_EQ(board.CountPropsInPlace(), 2);
    EXPECT_FALSE(board.AllPropsInPlace());

    board.LeaveAllProps();
    // Leaving sends a to state 3, but b, which never entered, stays at 0.
    EXPECT_EQ(board.GetPropMotionState(a), 3);
    EXPECT_EQ(board.GetPropMotionState(b), 0);
    board.EnterAllProps();
    EXPECT_EQ(board.GetPropMotionState(b), 2); // a roaming kind is in place at once

    b->SetDelay(0.2f);
    b->SetGate(0.1f);
    b->SetPhase(3.0f);
    b->SetPosition(1.5f);
    // Syncing copies b's delay, gate, phase and position onto c.
    board.SyncPropMotion(c, b);
    EXPECT_EQ(c->GetDelay(), 0.2f);
    EXPECT_EQ(c->GetGate(), 0.1f);
    EXPECT_EQ(c->GetPhase(), 3.0f);
    EXPECT_EQ(c->GetPosition(), 1.5f);

    board.DeleteAllPropMotions();
    EXPECT_EQ(board.GetPropMotionCount(), 0);
    EXPECT_TRUE(board.AllPropsAway());
}

// A motion handed over with AppendPropMotion survives the board's destruction; the test still owns
// it and deletes it itself.
TEST(AnswerSlotBoardMotions, TheBoardLeavesMotionsItDoesNotDeleteAlive)
{
    PropMotion* kept = new PropMotion(0, 0, 0);
    {
        AnswerSlotBoard board;
        board.AppendPropMotion(kept);
        EXPECT_EQ(board.GetPropMotion(0), kept);
    }
    kept->SetState(1); // still a live motion under AddressSanitizer
    EXPECT_EQ(kept->GetState(), 1);
    delete kept;
}
} // namespace
