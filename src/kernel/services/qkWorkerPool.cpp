// Worker threads: poll the timed queues and task pools, sleep after long idle spells.
#include "kernel/services/qkWorkerPool.h"

#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkSharedRandom.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkTimedQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <unistd.h>

namespace
{
std::atomic<WorkerPool*> g_kernelPool{nullptr};
// Empty polls left before a worker may sleep, shared by all workers.
std::atomic<int32_t> g_pollCounter{1000};
constexpr int32_t POLLS_BEFORE_SLEEP = 1000;
// Raised by every wake call, whether or not anyone sleeps: spinning workers watch it.
std::atomic<uint32_t> g_workSignal{0};
// For this long after its last work (or wake signal), a worker whose poll finds nothing watches the
// signal instead of yielding: batches come back to back, and a yield is a system call that may hand
// the core to another process.
constexpr std::chrono::microseconds WORKER_SPIN{50};
thread_local std::chrono::steady_clock::time_point t_wpSpinUntil{};

// Waits with pause hints until the signal moves (1) or the spell is over (0).
bool WpSpinForSignal()
{
    if (std::chrono::steady_clock::now() >= t_wpSpinUntil)
        return false;
    const uint32_t seen = g_workSignal.load(std::memory_order_acquire);
    for (;;)
    {
        for (int i = 0; i < 32; ++i)
        {
            qkSpinPause();
            if (g_workSignal.load(std::memory_order_acquire) != seen)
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
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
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
    g_workSignal.fetch_add(1, std::memory_order_release);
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

int qkWorkerMaySleep(WorkerPool* pool, ThreadRecord* worker)
{
    if (!qkTryEnterLock(&pool->lock))
        return 0;
    int slot = SlotOf(pool, worker);
    if (slot >= 0)
        pool->sleepingMask = static_cast<uint16_t>(pool->sleepingMask | (1u << slot));
    qkLeaveLock(&pool->lock);
    return slot >= 0 ? 1 : 0;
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
    const uint32_t tasksBefore = qkTasksRunHere();
    int answer = qkWorkOnce();
    // A pool answers busy even when this pass ran its tasks: that is work too.
    if (qkTasksRunHere() != tasksBefore)
        t_wpSpinUntil = std::chrono::steady_clock::now() + WORKER_SPIN;
    if (answer == 1)
    {
        // A pool being prepared or finishing its last chunks: inside the spell after this worker's last
        // work, poll again after a few pauses rather than yield (a system call that costs more than the
        // wait). Busy is not work and does not renew the spell: a long task elsewhere is waited for yielding.
        g_pollCounter.store(POLLS_BEFORE_SLEEP, std::memory_order_relaxed);
        if (std::chrono::steady_clock::now() < t_wpSpinUntil)
        {
            for (int i = 0; i < 32; ++i)
                qkSpinPause();
            return QK_THREAD_AGAIN;
        }
        qkSleep(0);
        return QK_THREAD_AGAIN;
    }
    if (answer == 2)
    {
        g_pollCounter.store(POLLS_BEFORE_SLEEP, std::memory_order_relaxed);
        t_wpSpinUntil = std::chrono::steady_clock::now() + WORKER_SPIN;
        return QK_THREAD_AGAIN;
    }
    if (WpSpinForSignal())
    {
        t_wpSpinUntil = std::chrono::steady_clock::now() + WORKER_SPIN; // more work is on its way
        return QK_THREAD_AGAIN;
    }
    int32_t left = g_pollCounter.load(std::memory_order_relaxed);
    while (left > 0)
    {
        if (g_pollCounter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
        {
            qkSleep(0);
            return QK_THREAD_AGAIN;
        }
    }
    g_pollCounter.store(POLLS_BEFORE_SLEEP, std::memory_order_relaxed);
    if (qkWorkerMaySleep(pool, context->record))
        return QK_THREAD_IDLE;
    qkSleep(0);
    return QK_THREAD_AGAIN;
}
