// Timed queues: due times and re-arming on a test clock, ordering, cancelling, freeing, and worker runs.
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkTimedQueue.h"
#include "kernel/services/qkWorkerPool.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
// Fake time returned by TestClock; SetUp starts it at 1000 and tests move it forward to make items
// fall due.
uint64_t g_now = 0;
// Ids of the items that ran, in run order, appended by RecordRun and compared with expected
// vectors.
std::vector<uintptr_t> g_runs;

// Installed with qkSetTaskClock in SetUp, so due times in the fixture follow g_now and not real
// time.
uint64_t TestClock()
{
    return g_now;
}

// Task body for fixture items: words[0] holds the id that Make stores, so g_runs shows which item
// ran and in what order.
void RecordRun(TaskContext* context)
{
    g_runs.push_back(context->words[0]);
}

class TimedQueueTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Starting at 1000 makes a period-10 item first due at 1010, as the repeat test checks.
        g_now = 1000;
        g_runs.clear();
        // TearDown clears the clock again with nullptr after shutting the task system down, in
        // reverse order to this setup.
        qkSetTaskClock(TestClock);
        // No thread table: nothing runs unless the test runs a queue.
        ASSERT_EQ(qkInitTaskSystem(16, 8, 3), 1);
    }
    void TearDown() override
    {
        qkShutdownTaskSystem();
        qkSetTaskClock(nullptr);
    }
    // Uses EXPECT_NE rather than ASSERT because gtest ASSERT macros need a void function; a null
    // item would still crash on the next line.
    static TimedItem* Make(uintptr_t id, uint64_t period, uint32_t mode, int freeWhenDone = 0)
    {
        TimedItem* item = qkCreateTimedTask(RecordRun, 0, period, mode, freeWhenDone);
        EXPECT_NE(item, nullptr);
        // The context is set after arming: safe here because no worker runs the queue.
        item->context.words[0] = id;
        return item;
    }
};

TEST_F(TimedQueueTest, OneShotRunsOnceAndIsDone)
{
    // Period 0 in QUEUE0 gives a one-shot item that is due at once.
    TimedItem* item = Make(1, 0, QK_TIMED_MODE_QUEUE0);
    EXPECT_EQ(qkGetTimedQueueInfo(0).pending, 1u);
    // From the step table below: 1 means the head item was not yet due, 2 means an item ran and
    // more remain, and 0 here follows the run of the only pending item.
    EXPECT_EQ(qkRunTimedQueue(0), 0); // ran the last pending item
    EXPECT_EQ(g_runs, std::vector<uintptr_t>{1});
    // A finished one-shot item is marked done, leaves the queue and has its progress set to 100.
    EXPECT_TRUE(item->flags.load() & QK_TIMED_DONE);
    EXPECT_FALSE(item->flags.load() & QK_TIMED_QUEUED);
    EXPECT_EQ(item->context.progress, 100.0f);
    // A second run finds nothing, so the run count stays at 1.
    EXPECT_EQ(qkRunTimedQueue(0), 0);
    EXPECT_EQ(g_runs.size(), 1u);
    // Free succeeds because the item is done and no longer queued; compare the refused free of a
    // queued item below.
    EXPECT_EQ(qkFreeTimedTask(item), 1);
}

TEST_F(TimedQueueTest, RepeatingItemIsDueAtNextMultipleAfterEachRun)
{
    // REPEAT items are run from queue 2; a period of 10 at time 1000 puts the first due time at
    // 1010.
    TimedItem* item = Make(7, 10, QK_TIMED_MODE_REPEAT);
    EXPECT_EQ(item->due, 1010u);
    struct Step
    {
        uint64_t now;
        int answer;
        size_t runs;
        uint64_t due;
    };
    // At 1005 the item is not due (answer 1). At 1035 it runs once and not once for each missed
    // period, and its due becomes 1040, the next multiple of 10 after 1035. At 1039 it is not due
    // again, and at 1040 it runs and moves to 1050.
    for (Step step : {Step{1005, 1, 0, 1010}, Step{1010, 2, 1, 1020}, Step{1035, 2, 2, 1040},
                      Step{1039, 1, 2, 1040}, Step{1040, 2, 3, 1050}})
    {
        g_now = step.now;
        EXPECT_EQ(qkRunTimedQueue(2), step.answer) << step.now;
        EXPECT_EQ(g_runs.size(), step.runs) << step.now;
        EXPECT_EQ(item->due, step.due) << step.now;
    }
    // Freeing a repeating item also takes it out of queue 2, so a run at 2000 finds nothing.
    EXPECT_EQ(qkFreeTimedTask(item), 1);
    EXPECT_EQ(qkGetTimedQueueInfo(2).pending, 0u);
    g_now = 2000;
    EXPECT_EQ(qkRunTimedQueue(2), 0);
}

TEST_F(TimedQueueTest, OrderedQueueRunsEarliestDueFirst)
{
    // Created in the order 30, 10, 20 with due times 1030, 1010 and 1020; at 1030 all are due, and
    // three single runs give 10, 20, 30, so order follows due time and not insertion.
    Make(30, 30, QK_TIMED_MODE_REPEAT);
    Make(10, 10, QK_TIMED_MODE_REPEAT);
    Make(20, 20, QK_TIMED_MODE_REPEAT);
    g_now = 1030;
    for (int i = 0; i < 3; ++i)
        qkRunTimedQueue(2);
    EXPECT_EQ(g_runs, (std::vector<uintptr_t>{10, 20, 30}));
}

TEST_F(TimedQueueTest, CancelledItemsAreDroppedAndQueuedOneShotsNotFreed)
{
    // Two one-shot items in QUEUE1 with no delay.
    TimedItem* first = Make(1, 0, QK_TIMED_MODE_QUEUE1);
    TimedItem* second = Make(2, 0, QK_TIMED_MODE_QUEUE1);
    // A one-shot item that is still queued cannot be freed.
    EXPECT_EQ(qkFreeTimedTask(first), 0) << "a queued one-shot item stays";
    // Arming an item that is already queued is refused with 0.
    EXPECT_EQ(qkArmTimedItem(first, 0, QK_TIMED_MODE_QUEUE1, 0), 0) << "already queued";
    // No worker runs here, so the run of item 2 alone shows that the wait drove the queue and that
    // the cancelled item was dropped without running.
    qkCancelTimedItem(first);
    qkWaitTimedItem(second);
    EXPECT_EQ(g_runs, std::vector<uintptr_t>{2});
    EXPECT_FALSE(first->flags.load() & QK_TIMED_QUEUED);
    EXPECT_EQ(qkFreeTimedTask(first), 1);
    EXPECT_EQ(qkFreeTimedTask(second), 1);
    // A second free of the same record returns 0.
    EXPECT_EQ(qkFreeTimedTask(second), 0) << "not in use any more";
    // A record that did not come from the task system's pool is refused.
    TimedItem outside{};
    EXPECT_EQ(qkFreeTimedTask(&outside), 0);
}

TEST_F(TimedQueueTest, ItemsRunOutOfFreeRecords)
{
    std::vector<TimedItem*> items;
    // Free-when-done one-shot items are created until creation fails; the 8 passed to
    // qkInitTaskSystem in SetUp bounds the count.
    while (TimedItem* item = qkCreateTimedTask(RecordRun, 0, 0, QK_TIMED_MODE_QUEUE0, 1))
        items.push_back(item);
    EXPECT_EQ(items.size(), 8u);
    // Runs while each call reports "ran, more remain"; the last item gives 0 and ends the loop,
    // and 100 passes only bound a loop that never ends.
    for (int pass = 0; pass < 100 && qkRunTimedQueue(0) == 2; ++pass)
    {
    }
    // Because each item was created to be freed when done, its record is returned after the run
    // and creation succeeds again.
    EXPECT_EQ(g_runs.size(), 8u);
    // Freed when done: the records are free again.
    EXPECT_NE(qkCreateTimedTask(RecordRun, 0, 0, QK_TIMED_MODE_QUEUE0, 1), nullptr);
}

// Atomic because several worker threads increment it at once.
std::atomic<int> g_counted{0};

void Count(TaskContext*)
{
    g_counted.fetch_add(1);
}

TEST(TimedQueueWorkersTest, WorkersRunEveryItemOnce)
{
    // Threads come up first; 64 records leave room for the 60 items.
    ASSERT_EQ(qkInitThreads(), 1);
    ASSERT_EQ(qkInitTaskSystem(16, 64, 3), 1);
    WorkerPool* pool = qkGetKernelWorkerPool();
    qkSetWantedWorkers(pool, 4);
    ASSERT_EQ(qkResizeWorkerPool(pool), 1);
    g_counted.store(0);
    int made = 0;
    // Items alternate between QUEUE0 and QUEUE1 so both queues are served by the workers, and each
    // frees itself when done.
    for (int i = 0; i < 60; ++i)
        made +=
            qkCreateTimedTask(Count, 0, 0, i % 2 ? QK_TIMED_MODE_QUEUE1 : QK_TIMED_MODE_QUEUE0, 1) ? 1 : 0;
    EXPECT_EQ(made, 60);
    // WaitUntil polls; >= lets the later exact check catch an item that ran twice.
    EXPECT_TRUE(WaitUntil([&] { return g_counted.load() >= made; })) << g_counted.load() << " of " << made;
    // Workers stop before the final count so no late run can change it.
    qkShutdownThreads();
    EXPECT_EQ(g_counted.load(), made);
    qkShutdownTaskSystem();
}
// Sleeping workers wake by themselves when a delayed item falls due: nothing else wakes them then.
TEST(TimedQueueWorkersTest, DelayedItemRunsWhenDueWithoutAnotherWake)
{
    ASSERT_EQ(qkInitThreads(), 1);
    ASSERT_EQ(qkInitTaskSystem(16, 8, 3), 1);
    WorkerPool* pool = qkGetKernelWorkerPool();
    qkSetWantedWorkers(pool, 2);
    ASSERT_EQ(qkResizeWorkerPool(pool), 1);
    g_counted.store(0);
    // Due 20 ms from now: the workers woken by the arming find it not yet due and sleep.
    TimedItem* item = qkCreateTimedTask(Count, 0, 20'000'000, QK_TIMED_MODE_QUEUE0, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(WaitUntil([] { return g_counted.load() == 1; })) << "the delayed item never ran";
    // DONE may be set after Count returns, so it is waited for separately.
    EXPECT_TRUE(WaitUntil([&] { return (item->flags.load() & QK_TIMED_DONE) != 0; }));
    qkShutdownThreads();
    // Freed only after the workers have stopped.
    EXPECT_EQ(qkFreeTimedTask(item), 1);
    qkShutdownTaskSystem();
}
} // namespace
