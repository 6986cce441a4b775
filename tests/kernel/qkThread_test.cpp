// Thread table: start, idle, wake, suspend and stop handshakes; capacity; locks and semaphores.
#include "kernel/services/qkLock.h"
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <cstdlib>
#include <source_location>
#include <thread>
#include <vector>

namespace
{
// Waits until the condition holds. A handshake that never completes leaves threads that still point at
// the test's probes, so the run ends here with the failure instead of hanging or going on.
template <typename Condition>
void WaitFor(Condition condition, std::source_location where = std::source_location::current())
{
    if (WaitUntil(condition))
        return;
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "a thread handshake never completed";
    std::abort();
}

// Shared by the test thread and the thread it starts, so every field is atomic.
struct Probe
{
    std::atomic<int> calls{0};
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    std::atomic<int> result{QK_THREAD_IDLE};
    std::atomic<int> block{0};          // the function spins while set
    std::atomic<uint64_t> idleLimit{0}; // set before each idle result
};

// Counts each call, then spins while block is set so that the test can act while the thread is
// running. It sets an idle limit when one is given, and only reads result at the end, so the test
// can change it while the thread is blocked.
int32_t ProbeFunction(ThreadContext* context, void* user)
{
    Probe* probe = static_cast<Probe*>(user);
    probe->calls.fetch_add(1);
    while (probe->block.load())
        qkSleep(0);
    if (uint64_t limit = probe->idleLimit.load())
        qkSetThreadIdleLimit(context->record, limit);
    return probe->result.load();
}

// Called with starting nonzero when the thread starts and zero when it stops, so started and
// stopped each count one event.
void ProbeCallback(ThreadContext* context, void* user, int starting)
{
    Probe* probe = static_cast<Probe*>(user);
    (starting ? probe->started : probe->stopped).fetch_add(1);
}

class ThreadTableTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qkInitThreads(), 1);
        // Keep the table to the threads of the test.
        WorkerPool* pool = qkGetKernelWorkerPool();
        // Asking for zero workers and resizing leaves only the main thread in the table, so the
        // counts of 1 and 32 in these tests hold.
        qkSetWantedWorkers(pool, 0);
        ASSERT_EQ(qkResizeWorkerPool(pool), 1);
    }
    void TearDown() override { qkShutdownThreads(); }

    ThreadRecord* Start(Probe& probe, uint32_t flags = QK_THREAD_MODE_BOTH)
    {
        // Affinity -1 and the default group. Returns null when no record is given.
        return qkCreateThread(ProbeFunction, &probe, 0, 0, "Probe", QK_THREAD_GROUP_DEFAULT, flags, -1,
                              ProbeCallback);
    }
};

TEST_F(ThreadTableTest, MainThreadIsRecordZero)
{
    EXPECT_EQ(qkGetMainThreadId(), qkCurrentThreadId());
    EXPECT_EQ(qkCountThreads(nullptr, nullptr), 1u);
    ThreadRecord* main = qkGetThreadRecord(qkCurrentThreadId(), 1);
    ASSERT_NE(main, nullptr);
    // Only these two bits are checked, and any others in the state may be set.
    EXPECT_EQ(main->state.load() & (QK_THREAD_IN_USE | QK_THREAD_MAIN), QK_THREAD_IN_USE | QK_THREAD_MAIN);
}

TEST_F(ThreadTableTest, EmptyOrMissingNameTakesNoRecord)
{
    Probe probe;
    for (const char* name : {static_cast<const char*>(nullptr), ""})
    {
        // Both a null name and an empty name are refused before a thread exists, so the probe is
        // never called.
        EXPECT_EQ(qkCreateThread(ProbeFunction, &probe, 0, 0, name, QK_THREAD_GROUP_DEFAULT, 3, -1, nullptr),
                  nullptr);
    }
    EXPECT_EQ(qkCountThreads(nullptr, nullptr), 1u);
    EXPECT_EQ(probe.calls.load(), 0);
}

TEST_F(ThreadTableTest, IdleThreadSleepsUntilWokenThenStops)
{
    Probe probe;
    ThreadRecord* record = Start(probe);
    ASSERT_NE(record, nullptr);
    uint32_t id = record->threadId.load();
    EXPECT_EQ(qkGetThreadRecord(id, 1), record);
    EXPECT_EQ(qkCountThreads(ProbeFunction, &probe), 1u);
    // The first call returns idle, so the thread suspends after exactly one call.
    WaitFor([&] { return qkIsThreadSuspended(record) == 1; });
    EXPECT_EQ(probe.started.load(), 1);
    EXPECT_EQ(probe.calls.load(), 1);

    // A result of 1 means a suspended thread was released; it runs the probe a second time and
    // then suspends again.
    EXPECT_EQ(qkWakeThread(record, 1, 0, 1), 1);
    WaitFor([&] { return probe.calls.load() == 2 && qkIsThreadSuspended(record); });

    ThreadRecord* variable = record;
    // Stopping clears the caller's pointer, runs the stop callback once and frees the record, so
    // the id no longer resolves.
    EXPECT_EQ(qkStopThread(&variable, 1, 1), 1);
    EXPECT_EQ(variable, nullptr);
    EXPECT_EQ(probe.stopped.load(), 1);
    EXPECT_EQ(qkGetThreadRecord(id, 1), nullptr);
    EXPECT_EQ(qkCountThreads(nullptr, nullptr), 1u);
    // A second stop through the cleared variable does nothing.
    EXPECT_EQ(qkStopThread(&variable, 1, 1), 0);
}

TEST_F(ThreadTableTest, WakeWhileRunningMakesNextIdleReturnAtOnce)
{
    Probe probe;
    probe.block.store(1);
    ThreadRecord* record = Start(probe);
    ASSERT_NE(record, nullptr);
    WaitFor([&] { return probe.calls.load() == 1; });
    // Not suspended: the wake is remembered instead of releasing the semaphore.
    EXPECT_EQ(qkWakeThread(record, 0, 0, 1), 0);
    EXPECT_TRUE(record->state.load() & QK_THREAD_WAKE_PENDING);
    probe.block.store(0);
    // The pending wake makes the first idle return at once, which gives exactly one more call
    // before a real sleep, and it clears the flag.
    WaitFor([&] { return probe.calls.load() >= 2 && qkIsThreadSuspended(record); });
    EXPECT_EQ(probe.calls.load(), 2);
    EXPECT_FALSE(record->state.load() & QK_THREAD_WAKE_PENDING);
    qkStopThread(&record, 1, 1);
}

TEST_F(ThreadTableTest, IdleLimitEndsTheSleepWithoutAWake)
{
    Probe probe;
    probe.idleLimit.store(1'000'000);
    ThreadRecord* record = Start(probe);
    ASSERT_NE(record, nullptr);
    // Each sleep ends by itself, and the thread is suspended while it lasts.
    WaitFor([&] { return probe.calls.load() >= 3; });
    // Without a limit the next sleep lasts until a wake; a wake racing a sleep's end leaves no count
    // behind that would end the following sleep at once.
    probe.idleLimit.store(0);
    const int calls = probe.calls.load() + 1; // the first call to start after the store sets no limit
    WaitFor([&] { return probe.calls.load() == calls && qkIsThreadSuspended(record); });
    EXPECT_EQ(qkWakeThread(record, 1, 0, 1), 1);
    WaitFor([&] { return probe.calls.load() == calls + 1 && qkIsThreadSuspended(record); });
    // After the wake cycle no count is left on the thread's semaphore that could end the next
    // sleep early.
    EXPECT_EQ(qkSemaphoreCount(record->semaphore), 0);
    qkStopThread(&record, 1, 1);
    EXPECT_EQ(probe.stopped.load(), 1);
}

TEST_F(ThreadTableTest, LeaveResultEndsThreadAndFreesRecord)
{
    Probe probe;
    probe.result.store(QK_THREAD_LEAVE);
    // With flags 0 and a LEAVE result, the thread ends by itself after one call and its record is
    // freed.
    ThreadRecord* record = Start(probe, 0);
    ASSERT_NE(record, nullptr);
    WaitFor([&] { return probe.stopped.load() == 1; });
    WaitFor([&] { return qkCountThreads(nullptr, nullptr) == 1; });
    EXPECT_EQ(probe.calls.load(), 1);
    // Records without the stoppable bit refuse a stop request.
    Probe other;
    ThreadRecord* sleeper = Start(other, QK_THREAD_MODE_SLEEP);
    ASSERT_NE(sleeper, nullptr);
    ThreadRecord* copy = sleeper;
    // The refused stop returns 0 and leaves the caller's pointer as it was.
    EXPECT_EQ(qkStopThread(&copy, 0, 1), 0);
    EXPECT_EQ(copy, sleeper);
    other.result.store(QK_THREAD_LEAVE);
    // The woken thread calls the probe again, sees LEAVE and frees its record.
    qkWakeThread(sleeper, 0, 1, 1);
    WaitFor([&] { return qkCountThreads(nullptr, nullptr) == 1; });
}

// A thread asked onto cores stays within the cores the process was given (as under taskset): only the
// asked cores inside them are kept, and a mask naming none of them leaves the inherited set.
TEST_F(ThreadTableTest, AskedAffinityStaysWithinTheProcessCores)
{
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    int given[2] = {-1, -1};
    // Takes the first two cores the process may use, looking at no more than 64.
    for (int cpu = 0, found = 0; cpu < 64 && found < 2; ++cpu)
        if (CPU_ISSET(cpu, &original))
            given[found++] = cpu;
    if (given[1] < 0)
        GTEST_SKIP() << "needs two cores";
    int outside = 0;
    // The lowest core outside the two; it need not exist, since it only has to appear in the asked
    // mask.
    while (outside == given[0] || outside == given[1])
        ++outside;
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(given[0], &two);
    CPU_SET(given[1], &two);
    // Narrows the process to the two cores so that each row's expected mask is known. The original
    // set is restored at the end.
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);

    const uint64_t a = uint64_t(1) << given[0], b = uint64_t(1) << given[1], c = uint64_t(1) << outside;
    struct Case
    {
        uint64_t asked;
        // An asked mask is cut down to the given cores. When it names none of them (c alone), the
        // thread keeps both inherited cores.
        uint64_t expected;
    } cases[] = {{a, a}, {a | c, a}, {c, a | b}, {a | b | c, a | b}};
    // A probe per row, all outliving the loop: a thread may still be leaving when the count drops.
    Probe probes[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& row = cases[i];
        Probe& probe = probes[i];
        // The thread is held inside the probe so that it is alive while its affinity is read.
        probe.block.store(1);
        ThreadRecord* record = qkCreateThread(ProbeFunction, &probe, 0, 0, "Pinned", QK_THREAD_GROUP_DEFAULT,
                                              QK_THREAD_MODE_BOTH, static_cast<int64_t>(row.asked), nullptr);
        ASSERT_NE(record, nullptr);
        cpu_set_t seen;
        CPU_ZERO(&seen);
        EXPECT_EQ(pthread_getaffinity_np(static_cast<pthread_t>(record->handle), sizeof(seen), &seen), 0);
        uint64_t mask = 0;
        for (int cpu = 0; cpu < 64; ++cpu)
            if (CPU_ISSET(cpu, &seen))
                mask |= uint64_t(1) << cpu;
        EXPECT_EQ(mask, row.expected) << "asked " << row.asked;
        probe.result.store(QK_THREAD_LEAVE);
        probe.block.store(0);
        // Each row waits until its thread has left before the next one starts, so at most one
        // pinned thread exists at a time.
        WaitFor([&] { return qkCountThreads(nullptr, nullptr) == 1; });
    }
    sched_setaffinity(0, sizeof(original), &original);
}

TEST_F(ThreadTableTest, StartSuspendedWaitsForFirstWake)
{
    Probe probe;
    probe.result.store(QK_THREAD_AGAIN);
    ThreadRecord* record = Start(probe, QK_THREAD_MODE_STOP | QK_THREAD_START_SUSPENDED);
    ASSERT_NE(record, nullptr);
    // The sleep bit is set by the time qkCreateThread returns, and the thread is seen suspended
    // after a single call.
    EXPECT_TRUE(record->state.load() & QK_THREAD_SLEEPS);
    WaitFor([&] { return qkIsThreadSuspended(record) == 1; });
    EXPECT_EQ(probe.calls.load(), 1);
    qkStopThread(&record, 1, 1);
    EXPECT_EQ(probe.stopped.load(), 1);
}

TEST_F(ThreadTableTest, FullTableRefusesUntilAThreadLeaves)
{
    // 40 probes are more than the 32 records of the default table, so the loop stops at the first
    // refusal.
    std::vector<Probe> probes(40);
    std::vector<ThreadRecord*> records;
    for (Probe& probe : probes)
    {
        ThreadRecord* record = Start(probe);
        if (!record)
            break;
        records.push_back(record);
    }
    EXPECT_EQ(records.size(), 31u); // record 0 is the main thread
    EXPECT_EQ(qkCountThreads(nullptr, nullptr), 32u);
    Probe extra;
    EXPECT_EQ(Start(extra), nullptr);
    // Stopping one thread frees its record, and the next start reuses it.
    qkStopThread(&records.back(), 1, 1);
    records.pop_back();
    ThreadRecord* again = Start(extra);
    ASSERT_NE(again, nullptr);
    records.push_back(again);
    for (ThreadRecord*& record : records)
        qkStopThread(&record, 1, 1);
    EXPECT_EQ(qkCountThreads(nullptr, nullptr), 1u);
}

TEST_F(ThreadTableTest, MaxThreadsRoundsUpAndNeverShrinks)
{
    struct Case
    {
        uint32_t ask;
        uint32_t capacity;
    };
    // Capacity grows in steps of 32 and never shrinks: 40 gives 64, and 33 and 64 keep 64 after
    // that, while 65 gives 96, enough for the 40 probes below.
    for (Case c : {Case{10, 32}, Case{40, 64}, Case{33, 64}, Case{64, 64}, Case{65, 96}})
    {
        EXPECT_EQ(qkSetMaxThreads(c.ask), 1);
        EXPECT_EQ(qkGetThreadCapacity(), c.capacity) << c.ask;
    }
    std::vector<Probe> probes(40);
    std::vector<ThreadRecord*> records;
    for (Probe& probe : probes)
    {
        ThreadRecord* record = Start(probe);
        ASSERT_NE(record, nullptr);
        records.push_back(record);
    }
    // A null user counts every thread running ProbeFunction, whatever its probe.
    EXPECT_EQ(qkCountThreads(ProbeFunction, nullptr), 40u);
    for (ThreadRecord*& record : records)
        qkStopThread(&record, 1, 1);
}

TEST(KernelLockTest, SectionIsRecursiveAndExcludesOtherThreads)
{
    KernelLock lock;
    qkConstructLock(&lock);
    qkEnterLock(&lock);
    // Entered twice by one thread, the lock must be left twice before another thread can take it.
    qkEnterLock(&lock);
    int other = -1;
    std::thread([&] { other = qkTryEnterLock(&lock); }).join();
    EXPECT_EQ(other, 0);
    qkLeaveLock(&lock);
    qkLeaveLock(&lock);
    std::thread(
        [&]
        {
            other = qkTryEnterLock(&lock);
            if (other)
                qkLeaveLock(&lock);
        })
        .join();
    EXPECT_EQ(other, 1);

    ScopedLockHolder holder;
    qkEnterScopedLock(&holder, &lock);
    EXPECT_EQ(holder.held, &lock);
    qkReleaseScopedLock(&holder);
    // The holder remembers the lock, so the first release leaves it and clears held, and the
    // second finds nothing to release.
    qkReleaseScopedLock(&holder); // a second release leaves nothing
    EXPECT_EQ(holder.held, nullptr);
    qkDeleteLock(&lock);
}

TEST(KernelLockTest, SwitchEntersTheNewLockBeforeLeavingTheOld)
{
    KernelLock a, b;
    qkConstructLock(&a);
    // Built with a spin count of 10, which the switch below resets.
    qkConstructLock(&b, 10);
    ScopedLockHolder holder;
    auto heldElsewhere = [](KernelLock* l)
    {
        int got = 0;
        std::thread(
            [&]
            {
                got = qkTryEnterLock(l);
                if (got)
                    qkLeaveLock(l);
            })
            .join();
        return got == 0;
    };
    // Switching from no lock simply enters a.
    qkSwitchLock(&holder, &a);
    EXPECT_EQ(holder.held, &a);
    EXPECT_TRUE(heldElsewhere(&a));
    qkSwitchLock(&holder, &a); // the lock already held: entered no second time
    // b is entered before a is left, so the holder is never without a lock between the two.
    qkSwitchLock(&holder, &b);
    EXPECT_EQ(holder.held, &b);
    EXPECT_EQ(b.spinCount, QK_LOCK_SPIN) << "a lock of another spin count is set to 4000";
    EXPECT_FALSE(heldElsewhere(&a)) << "a was left exactly once";
    EXPECT_TRUE(heldElsewhere(&b));
    // Switching to null leaves the current lock and holds nothing.
    qkSwitchLock(&holder, nullptr);
    EXPECT_EQ(holder.held, nullptr);
    EXPECT_FALSE(heldElsewhere(&b));
    qkDeleteLock(&a);
    qkDeleteLock(&b);
}

TEST(KernelSemaphoreTest, CountsUpToItsMaximum)
{
    KernelSemaphore* semaphore = nullptr;
    ASSERT_EQ(qkCreateSemaphore(&semaphore, 2), 1);
    EXPECT_EQ(qkSignalSemaphore(semaphore, 0), 1);
    EXPECT_EQ(qkSignalSemaphore(semaphore, 0), 1);
    // At the maximum of 2 a further signal fails and the count stays at 2.
    EXPECT_EQ(qkSignalSemaphore(semaphore, QK_SEMA_FULL_EXPECTED), 0);
    EXPECT_EQ(qkSemaphoreCount(semaphore), 2);
    EXPECT_EQ(qkWaitSemaphore(semaphore), 1);
    EXPECT_EQ(qkSemaphoreCount(semaphore), 1);
    std::atomic<int> passed{0};
    // The waiter takes the remaining count and then blocks on its second wait until the signal
    // below.
    std::thread waiter(
        [&]
        {
            qkWaitSemaphore(semaphore);
            qkWaitSemaphore(semaphore);
            passed.store(1);
        });
    qkSignalSemaphore(semaphore, 0);
    waiter.join();
    EXPECT_EQ(passed.load(), 1);
    qkCloseSemaphore(semaphore);
}

TEST(KernelSemaphoreTest, TimedWaitTakesACountOrEndsEmptyHanded)
{
    KernelSemaphore* semaphore = nullptr;
    ASSERT_EQ(qkCreateSemaphore(&semaphore, 4), 1);
    // A timed wait on an empty semaphore ends with 0 and takes no count.
    EXPECT_EQ(qkWaitSemaphoreFor(semaphore, 1'000'000), 0);
    EXPECT_EQ(qkSemaphoreCount(semaphore), 0);
    qkSignalSemaphore(semaphore, 0);
    qkSignalSemaphore(semaphore, 0);
    EXPECT_EQ(qkWaitSemaphoreFor(semaphore, 1'000'000), 1);
    EXPECT_EQ(qkSemaphoreCount(semaphore), 1);
    // A waiter with a long limit is released by a signal, well before its limit.
    std::atomic<int> taken{-1};
    EXPECT_EQ(qkWaitSemaphore(semaphore), 1);
    // The limit is far longer than the test, so returning 1 shows that the signal, not the limit,
    // ended the wait.
    std::thread waiter([&] { taken.store(qkWaitSemaphoreFor(semaphore, 3'600'000'000'000ull)); });
    qkSignalSemaphore(semaphore, 0);
    waiter.join();
    EXPECT_EQ(taken.load(), 1);
    EXPECT_EQ(qkSemaphoreCount(semaphore), 0);
    qkCloseSemaphore(semaphore);
}
} // namespace
