// Worker threads: poll the timed queues and task pools; sleep on their semaphores when nothing is left.
#include "kernel/services/qkWorkerPool.h"

#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkSharedRandom.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkTimedQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <sched.h>
#include <unistd.h>

namespace
{
std::atomic<WorkerPool*> g_kernelPool{nullptr};
// Raised by every wake call, whether or not anyone sleeps. A worker reads it before it looks for work and
// again under the pool lock as it marks itself sleeping: a wake between the two keeps it awake, so no wake
// is lost to a worker that was just going to sleep.
std::atomic<uint32_t> g_workSignal{0};
// For this long after its last work, a worker that finds nothing watches the signal before it sleeps:
// batches come back to back, and a sleep and its wake cost system calls. Never longer: a worker does not
// spin while it waits for work.
constexpr std::chrono::microseconds WORKER_SPIN{50};
// A sleep for a timed item's due time is cut short after this (a test clock may jump).
constexpr uint64_t WORKER_DUE_SLEEP_MAX = 100'000'000;
thread_local std::chrono::steady_clock::time_point t_wpSpinUntil{};
thread_local bool t_wpSlept = false;

// Waits with pause hints until the signal moves from seen (true) or the spell is over (false).
bool WpSpinForSignal(uint32_t seen)
{
    if (std::chrono::steady_clock::now() >= t_wpSpinUntil)
        return false;
    for (;;)
    {
        for (int i = 0; i < 32; ++i)
        {
            qkSpinPause();
            if (g_workSignal.load(std::memory_order_seq_cst) != seen)
                return true;
        }
        if (std::chrono::steady_clock::now() >= t_wpSpinUntil)
            return false;
    }
}

int SlotOf(WorkerPool* pool, ThreadRecord* worker)
{
    for (uint32_t i = 0; i < QK_MAX_WORKERS; ++i)
    {
        if (pool->slots[i] == worker)
            return static_cast<int>(i);
    }
    return -1;
}
} // namespace

WorkerPool* qkGetKernelWorkerPool()
{
    return g_kernelPool.load(std::memory_order_acquire);
}

void qkSetKernelWorkerPool(WorkerPool* pool)
{
    g_kernelPool.store(pool, std::memory_order_release);
}

WorkerPool* qkCreateWorkerPool()
{
    WorkerPool* pool = new (std::nothrow) WorkerPool;
    if (!pool)
        return nullptr;
    qkConstructLock(&pool->lock, QK_LOCK_SPIN);
    for (ThreadRecord*& slot : pool->slots)
        slot = nullptr;
    // The processors this process may run on (taskset, a container's cpuset), not all the machine has:
    // more workers than those only take turns with the frame.
    long processors = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
        processors = CPU_COUNT(&allowed);
    if (processors < 1)
        processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 1)
        processors = 1;
    pool->processors = processors >= 65536 ? 0xFFFF : static_cast<uint16_t>(processors);
    pool->sleepingMask = 0;
    pool->initialWanted = static_cast<uint16_t>(processors - 1);
    pool->wanted.store(pool->initialWanted, std::memory_order_relaxed);
    pool->stackSize = QK_WORKER_STACK_SIZE;
    qkResizeWorkerPool(pool);
    return pool;
}

void qkDestroyWorkerPool(WorkerPool* pool)
{
    if (!pool)
        return;
    pool->wanted.store(0, std::memory_order_release);
    while (!qkResizeWorkerPool(pool))
        qkSleep(1);
    qkDeleteLock(&pool->lock);
    delete pool;
}

void qkStopKernelWorkerPool()
{
    WorkerPool* pool = qkGetKernelWorkerPool();
    if (!pool)
        return;
    qkSetKernelWorkerPool(nullptr);
    qkDestroyWorkerPool(pool);
}

void qkSetWantedWorkers(WorkerPool* pool, uint32_t wanted)
{
    pool->wanted.store(static_cast<uint16_t>(std::min<uint32_t>(wanted, 0xFFFF)), std::memory_order_release);
}

uint32_t qkGetWantedWorkers(const WorkerPool* pool)
{
    return pool ? pool->wanted.load(std::memory_order_acquire) : 0;
}

int qkResizeWorkerPool(WorkerPool* pool)
{
    if (!pool)
        return 0;
    uint32_t live = qkCountThreads(qkWorkerThread, pool);
    uint32_t wanted = std::min<uint32_t>(pool->wanted.load(std::memory_order_acquire), QK_MAX_WORKERS);
    while (live != wanted)
    {
        if (live < wanted)
        {
            qkEnterLock(&pool->lock);
            int slot = SlotOf(pool, nullptr);
            qkLeaveLock(&pool->lock);
            if (slot < 0)
                return 0;
            char name[32];
            snprintf(name, sizeof(name), "Worker %d", slot);
            int64_t affinity = int64_t(1) << ((slot + 1) % std::max<int>(pool->processors, 1) % 64);
            ThreadRecord* record =
                qkCreateThread(qkWorkerThread, pool, 0, pool->stackSize, name, QK_THREAD_GROUP_DEFAULT,
                               QK_THREAD_MODE_BOTH, affinity, nullptr);
            qkEnterLock(&pool->lock);
            pool->slots[slot] = record;
            qkLeaveLock(&pool->lock);
            ++live; // also when the creation failed: the next resize tries again
            if (!record)
                return 0;
        }
        else
        {
            qkEnterLock(&pool->lock);
            int pick = -1;
            for (int i = QK_MAX_WORKERS - 1; i >= 0 && pick < 0; --i)
            {
                if (pool->slots[i] && (pool->sleepingMask & (1u << i)))
                    pick = i;
            }
            if (pick >= 0)
                pool->sleepingMask = static_cast<uint16_t>(pool->sleepingMask & ~(1u << pick));
            for (int i = QK_MAX_WORKERS - 1; i >= 0 && pick < 0; --i)
            {
                if (pool->slots[i])
                    pick = i;
            }
            if (pick < 0)
            {
                qkLeaveLock(&pool->lock);
                return 0;
            }
            ThreadRecord* record = pool->slots[pick];
            pool->slots[pick] = nullptr;
            --live;
            qkLeaveLock(&pool->lock);
            qkStopThread(&record, 1, 1);
        }
    }
    return 1;
}

uint32_t qkWakeWorkers(WorkerPool* pool, uint32_t n)
{
    if (!pool || n == 0)
        return 0;
    g_workSignal.fetch_add(1, std::memory_order_seq_cst);
    qkEnterLock(&pool->lock);
    if (pool->sleepingMask == 0)
    {
        qkLeaveLock(&pool->lock);
        return 0;
    }
    uint32_t left = std::min<uint32_t>(n, QK_MAX_WORKERS);
    for (uint32_t i = 0; i < QK_MAX_WORKERS && left > 0; ++i)
    {
        if (pool->slots[i] && !(pool->sleepingMask & (1u << i)))
            --left; // an awake worker will pick the work up too
    }
    uint32_t woken = 0;
    uint32_t self = qkCurrentThreadId();
    for (uint32_t i = 0; i < QK_MAX_WORKERS && left > 0; ++i)
    {
        ThreadRecord* record = pool->slots[i];
        if (!record || !(pool->sleepingMask & (1u << i)))
            continue;
        pool->sleepingMask = static_cast<uint16_t>(pool->sleepingMask & ~(1u << i));
        --left;
        ++woken;
        if (record->threadId.load(std::memory_order_acquire) == self)
            continue;
        if (!(record->state.load(std::memory_order_acquire) & QK_THREAD_SLEEPS))
            continue;
        qkEnterCriticalSection(&record->lock);
        if (!(record->state.load(std::memory_order_relaxed) & QK_THREAD_SEMA_RELEASED))
        {
            record->state.fetch_or(QK_THREAD_SEMA_RELEASED, std::memory_order_relaxed);
            qkSignalSemaphore(record->semaphore, QK_SEMA_FULL_EXPECTED);
        }
        qkLeaveCriticalSection(&record->lock);
    }
    qkLeaveLock(&pool->lock);
    return woken;
}

int qkWorkerMaySleep(WorkerPool* pool, ThreadRecord* worker, uint32_t seen)
{
    qkEnterLock(&pool->lock);
    int slot = SlotOf(pool, worker);
    const bool quiet = g_workSignal.load(std::memory_order_seq_cst) == seen;
    if (slot >= 0 && quiet)
        pool->sleepingMask = static_cast<uint16_t>(pool->sleepingMask | (1u << slot));
    qkLeaveLock(&pool->lock);
    return slot >= 0 && quiet ? 1 : 0;
}

uint32_t qkWorkSignal()
{
    return g_workSignal.load(std::memory_order_seq_cst);
}

int qkWorkOnce()
{
    int first;
    int second;
    if (qkSharedRandom() & 1)
    {
        first = qkRunTimedQueues();
        second = qkRunTaskPools();
    }
    else
    {
        first = qkRunTaskPools();
        second = qkRunTimedQueues();
    }
    return std::max(first, second);
}

int32_t qkWorkerThread(ThreadContext* context, void* user)
{
    WorkerPool* pool = static_cast<WorkerPool*>(user);
    if (t_wpSlept)
    {
        // Back from a sleep, woken or at its limit: marked awake either way, so wakes count this worker.
        t_wpSlept = false;
        qkEnterLock(&pool->lock);
        int slot = SlotOf(pool, context->record);
        if (slot >= 0)
            pool->sleepingMask = static_cast<uint16_t>(pool->sleepingMask & ~(1u << slot));
        qkLeaveLock(&pool->lock);
    }
    const uint32_t seen = qkWorkSignal();
    const uint32_t tasksBefore = qkTasksRunHere();
    const int answer = qkWorkOnce();
    // A pool answers busy even when this pass ran its tasks: that is work too.
    if (answer == 2 || qkTasksRunHere() != tasksBefore)
    {
        t_wpSpinUntil = std::chrono::steady_clock::now() + WORKER_SPIN;
        return QK_THREAD_AGAIN;
    }
    // Nothing this worker can take: nothing queued, or a pool being prepared or finished, or its last tasks
    // running elsewhere. Whoever makes new work wakes the workers, so after the short watch this one sleeps.
    if (WpSpinForSignal(seen))
        return QK_THREAD_AGAIN;
    const uint64_t due = qkTimedQueuesDueIn();
    if (!qkWorkerMaySleep(pool, context->record, seen))
        return QK_THREAD_AGAIN; // woken since the poll
    if (due != UINT64_MAX)
        qkSetThreadIdleLimit(context->record, std::clamp<uint64_t>(due, 1, WORKER_DUE_SLEEP_MAX));
    t_wpSlept = true;
    return QK_THREAD_IDLE;
}
