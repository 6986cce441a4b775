// Task pools: parallel-for chunk tables, exactly-once runs over all workers, slot order, worker pool size.
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct ChunkCase
{
    uint32_t count;
    uint32_t n;
    std::vector<uint32_t> sizes; // expected, in the order made
};

std::vector<uint32_t> Repeat(std::initializer_list<std::pair<uint32_t, uint32_t>> runs)
{
    std::vector<uint32_t> out;
    for (auto [times, size] : runs)
        out.insert(out.end(), times, size);
    return out;
}

TEST(ParallelForChunksTest, CutsRangesAsTheTableGives)
{
    const ChunkCase cases[] = {
        {1000, 4, Repeat({{4, 59}, {8, 58}, {12, 25}})}, // per 250: 12 big of 25, 12 small over 700
        {8, 4, Repeat({{8, 1}})},                        // per 2: no big chunks
        {20, 4, Repeat({{7, 2}, {1, 1}, {5, 1}})},       // per 5: 5 big of 1, 8 small over 15
        {1, 4, Repeat({{1, 1}})},
        {3, 1, Repeat({{1, 2}, {1, 1}})},
        {100, 1, Repeat({{1, 24}, {2, 23}, {3, 10}})}, // per 100: 3 big of 10, 3 small over 70
    };
    for (const ChunkCase& c : cases)
    {
        uint32_t sizes[QK_MAX_PARALLEL_CHUNKS];
        uint32_t made = qkParallelForChunks(c.count, c.n, sizes);
        EXPECT_EQ(std::vector<uint32_t>(sizes, sizes + made), c.sizes) << c.count << " over " << c.n;
    }
}

TEST(ParallelForChunksTest, CoversEveryItemInAtMost128Chunks)
{
    for (uint32_t n = 1; n <= 17; ++n)
    {
        for (uint32_t count : {1u, 2u, 9u, 39u, 40u, 41u, 127u, 128u, 129u, 999u, 4096u, 100000u})
        {
            uint32_t sizes[QK_MAX_PARALLEL_CHUNKS];
            uint32_t made = qkParallelForChunks(count, n, sizes);
            ASSERT_GE(made, 1u);
            ASSERT_LE(made, QK_MAX_PARALLEL_CHUNKS);
            EXPECT_EQ(std::accumulate(sizes, sizes + made, 0u), count) << count << " over " << n;
        }
    }
}

class TaskPoolTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qkInitThreads(), 1);
        ASSERT_EQ(qkInitTaskSystem(256, 64, 7), 1);
        ASSERT_EQ(qkCreateTaskPool(0, 3, "Main Engine Task Pool"), 1);
        ASSERT_EQ(qkCreateTaskPool(1, 2, "Animation Task Pool"), 1);
        ASSERT_EQ(qkCreateTaskPool(2, 2, "Visibility Task Pool"), 1);
    }
    void TearDown() override
    {
        qkShutdownThreads();
        qkShutdownTaskSystem();
    }
    void SetWorkers(uint32_t count)
    {
        WorkerPool* pool = qkGetKernelWorkerPool();
        qkSetWantedWorkers(pool, count);
        ASSERT_EQ(qkResizeWorkerPool(pool), 1);
    }
};

struct Items
{
    std::vector<std::atomic<int>> hits;
    std::atomic<int> calls{0};
    explicit Items(size_t count) : hits(count) {}
};

void CountItems(uint32_t start, uint32_t count, uint32_t stride, uintptr_t user1, uintptr_t user2)
{
    Items* items = reinterpret_cast<Items*>(user1);
    items->calls.fetch_add(1);
    for (uint32_t i = 0; i < count; ++i)
        items->hits[start + i * stride].fetch_add(1);
}

void ExpectEachOnce(const Items& items, const std::string& what)
{
    for (size_t i = 0; i < items.hits.size(); ++i)
        ASSERT_EQ(items.hits[i].load(), 1) << what << " item " << i;
}

TEST_F(TaskPoolTest, ParallelForRunsEveryItemExactlyOnceOverAllWorkers)
{
    SetWorkers(QK_MAX_WORKERS);
    for (int round = 0; round < 20; ++round)
    {
        Items items(5000);
        qkParallelFor(round % 3, "stress", 0, 5000, 1, CountItems, reinterpret_cast<uintptr_t>(&items), 0, 0,
                      1, nullptr);
        ExpectEachOnce(items, "wait round " + std::to_string(round));
        EXPECT_TRUE(qkIsTaskPoolIdle(round % 3));
    }
    // Batches outstanding together, then waited for.
    std::vector<std::unique_ptr<Items>> sets;
    ParallelForBatch* batches[3];
    for (uint32_t row = 0; row < 3; ++row)
    {
        sets.push_back(std::make_unique<Items>(3000));
        qkParallelFor(row, "batch", 0, 1500, 2, CountItems, reinterpret_cast<uintptr_t>(sets[row].get()), 0,
                      0, 0, &batches[row]);
        qkParallelFor(row, "batch odd", 1, 1500, 2, CountItems, reinterpret_cast<uintptr_t>(sets[row].get()),
                      0, 0, 1, nullptr);
    }
    for (uint32_t row = 0; row < 3; ++row)
    {
        qkWaitParallelFor(batches[row]);
        ExpectEachOnce(*sets[row], "batch " + std::to_string(row));
    }
    EXPECT_EQ(qkCountFreeTasks(), 256u);
}

TEST_F(TaskPoolTest, CallersSharingAPoolEachGetTheirItemsOnce)
{
    SetWorkers(3);
    auto caller = [](int seed)
    {
        for (int round = 0; round < 15; ++round)
        {
            Items items(700 + seed * 10 + round);
            qkParallelFor(0, "shared", 0, static_cast<uint32_t>(items.hits.size()), 1, CountItems,
                          reinterpret_cast<uintptr_t>(&items), 0, 0, round % 2, nullptr);
            for (size_t i = 0; i < items.hits.size(); ++i)
                ASSERT_EQ(items.hits[i].load(), 1)
                    << "caller " << seed << " round " << round << " item " << i;
        }
    };
    std::thread other(caller, 1);
    caller(2);
    other.join();
    EXPECT_EQ(qkCountFreeTasks(), 256u);
}

TEST_F(TaskPoolTest, SmallBatchesBackToBackEachRunOnce)
{
    // A frame's exchange stages: three waits of a few chunks each, over and over, kicked while the
    // workers that ran the last batch are still watching for the next one.
    SetWorkers(2);
    const uint32_t sizes[] = {128, 128, 44};
    for (int round = 0; round < 100; ++round)
    {
        for (uint32_t size : sizes)
        {
            Items items(size);
            qkParallelFor(0, "exchange", 0, size, 1, CountItems, reinterpret_cast<uintptr_t>(&items), 0, 0, 1,
                          nullptr);
            ASSERT_NO_FATAL_FAILURE(ExpectEachOnce(items, "round " + std::to_string(round)));
        }
    }
    EXPECT_TRUE(qkIsTaskPoolIdle(0));
    EXPECT_EQ(qkCountFreeTasks(), 256u);
}

TEST_F(TaskPoolTest, ParallelForOutOfTasksRunsTheRestOnTheCaller)
{
    SetWorkers(3);
    std::vector<Task*> held;
    while (qkCountFreeTasks() > 5)
        held.push_back(qkAllocTask(0, "hold", 0));
    Items items(1000);
    qkParallelFor(0, "short", 0, 1000, 1, CountItems, reinterpret_cast<uintptr_t>(&items), 0, 0, 1, nullptr);
    ExpectEachOnce(items, "short of tasks");
    EXPECT_EQ(items.calls.load(), 6); // five chunks and the caller's rest
    for (Task* task : held)
        qkFreeTask(task, 3);
    EXPECT_EQ(qkCountFreeTasks(), 256u);
}

TEST_F(TaskPoolTest, WithoutWorkersWaitingCallsOnceWithWholeRange)
{
    SetWorkers(0);
    Items items(77);
    qkParallelFor(0, "alone", 0, 77, 1, CountItems, reinterpret_cast<uintptr_t>(&items), 0, 0, 1, nullptr);
    ExpectEachOnce(items, "alone");
    EXPECT_EQ(items.calls.load(), 1);
}

struct SlotLog
{
    std::mutex mutex;
    std::vector<std::string> lines;
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(mutex);
        lines.push_back(line);
    }
};

SlotLog* g_log = nullptr;

void LogTask(TaskContext* context)
{
    g_log->Add("run " + std::to_string(context->words[0]));
}

void LogFinish(Task* task, uintptr_t value, uintptr_t w1, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
               uintptr_t, uintptr_t, uintptr_t)
{
    g_log->Add("finish " + std::to_string(w1));
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i] == line)
            return i;
    }
    return lines.size();
}

TEST_F(TaskPoolTest, SlotsRunInOrderAndChildrenAfterParents)
{
    SetWorkers(3);
    SlotLog log;
    g_log = &log;
    // Slot 0: tasks 1, 2 (2 has child 21); slot 1: task 10.
    auto make = [](uint16_t slot, uintptr_t id)
    {
        Task* task = qkAllocTask(0, "log", 0);
        task->function = LogTask;
        task->finish = LogFinish;
        task->context.words[0] = id;
        EXPECT_EQ(qkAddTaskToPool(task, slot, 0), 1);
        return task;
    };
    Task* one = make(0, 1);
    Task* two = make(0, 2);
    Task* ten = make(1, 10);
    Task* child = qkAllocTask(0, "child", 0);
    child->function = LogTask;
    child->finish = LogFinish;
    child->context.words[0] = 21;
    ASSERT_EQ(qkAddChildTask(two, child, 0), 1);
    Task* beyond = qkAllocTask(0, "beyond", 0);
    EXPECT_EQ(qkAddTaskToPool(beyond, 4, 0), 0); // above the last slot
    EXPECT_EQ(qkFreeTask(beyond, 3), 1);

    // The pool lock (recursive) keeps a woken worker from running the pool through before the second kick.
    qkEnterLock(&qkGetTaskPool(0)->lock);
    EXPECT_EQ(qkKickTaskPool(0, 1, 1), 1);
    EXPECT_EQ(qkKickTaskPool(0, 1, 1), 0) << "a pool that is not idle refuses a kick";
    qkLeaveLock(&qkGetTaskPool(0)->lock);
    qkRunTaskPoolUntilIdle(0);

    const std::vector<std::string>& lines = log.lines;
    ASSERT_EQ(lines.size(), 8u);
    size_t tenRuns = IndexOf(lines, "run 10");
    for (const char* before : {"run 1", "run 2", "run 21", "finish 1", "finish 2", "finish 21"})
        EXPECT_LT(IndexOf(lines, before), tenRuns) << before;
    EXPECT_LT(IndexOf(lines, "run 2"), IndexOf(lines, "run 21"));
    EXPECT_EQ(one->context.progress, 100.0f);
    EXPECT_EQ(ten->context.progress, 100.0f);
    // Tasks stay in their slots: another kick runs them again.
    log.lines.clear();
    qkKickTaskPool(0, 1, 1);
    qkRunTaskPoolUntilIdle(0);
    EXPECT_EQ(log.lines.size(), 8u);
    EXPECT_EQ(qkFreeTask(two, 3), 1); // frees its child too
    EXPECT_EQ(qkFreeTask(one, 3), 1);
    EXPECT_EQ(qkFreeTask(ten, 0), 0); // child mode 0 refuses
    EXPECT_EQ(qkFreeTask(ten, 3), 1);
    g_log = nullptr;
}

void NoTask(TaskContext*) {}

// The workers' count of their own work: every task and child run on this thread, none of another's.
TEST_F(TaskPoolTest, TasksRunHereCountsTheTasksThisThreadRan)
{
    SetWorkers(0);
    Task* tasks[3];
    for (Task*& task : tasks)
    {
        task = qkAllocTask(0, "count", 0);
        task->function = NoTask;
        ASSERT_EQ(qkAddTaskToPool(task, 0, 0), 1);
    }
    Task* child = qkAllocTask(0, "child", 0);
    child->function = NoTask;
    ASSERT_EQ(qkAddChildTask(tasks[1], child, 0), 1);
    const uint32_t before = qkTasksRunHere();
    ASSERT_EQ(qkKickTaskPool(0, 1, 1), 1); // no workers: runs here
    EXPECT_EQ(qkTasksRunHere() - before, 4u);
    uint32_t onOther = 0;
    std::thread other([&onOther] { onOther = qkTasksRunHere(); });
    other.join();
    EXPECT_EQ(onOther, 0u);
    for (Task* task : tasks)
        EXPECT_EQ(qkFreeTask(task, 3), 1);
}

TEST_F(TaskPoolTest, ListsKeepDescendingPriorityNewestFirstOnTies)
{
    SetWorkers(0);
    std::vector<Task*> tasks;
    for (uint16_t priority : {5, 9, 5, 1})
    {
        Task* task = qkAllocTask(1, "p", 0);
        task->priority = priority;
        ASSERT_EQ(qkAddTaskToPool(task, 0, 0), 1);
        tasks.push_back(task);
    }
    std::vector<Task*> order;
    for (Task* at = qkGetTaskPool(1)->heads[0]; at; at = at->nextSibling)
        order.push_back(at);
    EXPECT_EQ(order, (std::vector<Task*>{tasks[1], tasks[2], tasks[0], tasks[3]}));
    EXPECT_EQ(qkSetTaskPriority(tasks[3], 10, 0), 1);
    EXPECT_EQ(qkGetTaskPool(1)->heads[0], tasks[3]);
    for (Task* task : tasks)
        EXPECT_EQ(qkFreeTask(task, 3), 1);
}

uint16_t SleepingMask(WorkerPool* pool)
{
    qkEnterLock(&pool->lock);
    uint16_t mask = pool->sleepingMask;
    qkLeaveLock(&pool->lock);
    return mask;
}

TEST_F(TaskPoolTest, IdleWorkersSleepAndWakeOnDemand)
{
    SetWorkers(2);
    WorkerPool* pool = qkGetKernelWorkerPool();
    // With nothing to do both workers run out of polls and go to sleep. A shrink keeps
    // whichever slots were awake, so the occupied slots are looked up.
    uint16_t occupied = 0;
    std::vector<ThreadRecord*> workers;
    qkEnterLock(&pool->lock);
    for (uint32_t i = 0; i < QK_MAX_WORKERS; ++i)
    {
        if (pool->slots[i])
        {
            occupied = static_cast<uint16_t>(occupied | (1u << i));
            workers.push_back(pool->slots[i]);
        }
    }
    qkLeaveLock(&pool->lock);
    ASSERT_EQ(workers.size(), 2u);
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            return SleepingMask(pool) == occupied && qkIsThreadSuspended(workers[0]) &&
                   qkIsThreadSuspended(workers[1]);
        }))
        << "idle workers never went to sleep";
    // A woken worker with nothing to do sleeps again at once; holding the pool lock (it is recursive) keeps
    // the woken ones from marking themselves sleeping until the wakes are checked.
    qkEnterLock(&pool->lock);
    EXPECT_EQ(qkWakeWorkers(pool, 0), 0u);
    EXPECT_EQ(qkWakeWorkers(pool, 5), 2u);
    EXPECT_EQ(SleepingMask(pool), 0);
    EXPECT_EQ(qkWakeWorkers(pool, 1), 0u) << "nobody is marked sleeping";
    qkLeaveLock(&pool->lock);
    // Work still gets done after the wake.
    Items items(300);
    qkParallelFor(1, "after wake", 0, 300, 1, CountItems, reinterpret_cast<uintptr_t>(&items), 0, 0, 1,
                  nullptr);
    ExpectEachOnce(items, "after wake");
    // Workers that have just had work watch for more only briefly: they still go back to sleep.
    EXPECT_TRUE(WaitUntil([&] { return SleepingMask(pool) == occupied; })) << "workers stayed awake after work";
}

std::atomic<int> g_longTaskState{0}; // 1 running, 2 may end

void LongTask(TaskContext*)
{
    g_longTaskState.store(1);
    while (g_longTaskState.load() != 2)
        qkSleep(1);
}

// Workers that can take nothing while another runs a pool's last task sleep instead of polling the busy
// pool until it is done.
TEST_F(TaskPoolTest, WorkersSleepWhileAnotherRunsThePoolsLastTask)
{
    SetWorkers(3);
    WorkerPool* pool = qkGetKernelWorkerPool();
    std::vector<ThreadRecord*> workers;
    qkEnterLock(&pool->lock);
    for (ThreadRecord* slot : pool->slots)
        if (slot)
            workers.push_back(slot);
    qkLeaveLock(&pool->lock);
    ASSERT_EQ(workers.size(), 3u);
    g_longTaskState.store(0);
    Task* task = qkAllocTask(1, "long", 0);
    ASSERT_NE(task, nullptr);
    task->function = LongTask;
    ASSERT_EQ(qkAddTaskToPool(task, 0, 0), 1);
    ASSERT_EQ(qkKickTaskPool(1, 1, 0), 1);
    ASSERT_TRUE(WaitUntil([] { return g_longTaskState.load() == 1; }));
    // Every worker is told there is work; those that find only the busy pool go back to sleep.
    qkWakeWorkers(pool, QK_MAX_WORKERS);
    auto sleepers = [&]
    {
        int count = 0;
        for (ThreadRecord* worker : workers)
            count += qkIsThreadSuspended(worker);
        return count;
    };
    EXPECT_TRUE(WaitUntil([&] { return sleepers() == 2; })) << sleepers() << " of 2 idle workers asleep";
    g_longTaskState.store(2);
    EXPECT_TRUE(WaitUntil([] { return qkIsTaskPoolIdle(1) == 1; }));
    EXPECT_EQ(qkFreeTask(task, 3), 1);
}

TEST_F(TaskPoolTest, WorkerPoolCapsAtSixteenAndPinsWorkers)
{
    SetWorkers(20);
    WorkerPool* pool = qkGetKernelWorkerPool();
    EXPECT_EQ(qkCountThreads(qkWorkerThread, pool), QK_MAX_WORKERS);
    for (uint32_t i = 0; i < QK_MAX_WORKERS; ++i)
    {
        ASSERT_NE(pool->slots[i], nullptr);
        EXPECT_EQ(pool->slots[i]->affinity, int64_t(1) << ((i + 1) % pool->processors)) << i;
    }
    SetWorkers(2);
    EXPECT_EQ(qkCountThreads(qkWorkerThread, pool), 2u);
}
} // namespace
