// Immediate-task queues: due times, serials, exclusive items and periodic re-arming.
#include "kernel/services/qkTimedQueue.h"

#include "kernel/services/qkLock.h"
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkSharedRandom.h"
#include "kernel/services/qkWorkerPool.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sched.h>
#include <time.h>

namespace
{
// Each queue keeps two singly linked lists: items waiting to run (pending) and items handed to a
// worker (running). The counts are atomics, so callers may read them without the lock as a quick
// first check.
struct TimedQueue
{
    // Set only for queue 2, the repeating queue: its pending list is kept sorted by due time
    // instead of first in, first out.
    bool ordered;
    // Queue 1 runs one item at a time; queues 0 and 2 allow up to 255 at once.
    uint8_t maxRunning;
    TimedItem* pendingHead;
    TimedItem* pendingTail;
    TimedItem* runningHead;
    TimedItem* runningTail;
    std::atomic<uint32_t> runningCount;
    std::atomic<uint32_t> pendingCount;
    uint32_t lastSerial;
    // The smallest serial among running items, compared by wrapping difference so that serials
    // still order correctly after the counter wraps; 0 when nothing runs.
    uint32_t oldestSerial;
    // Never hands out 0, because a serial of 0 marks an item that is not running.
    uint32_t serialCounter;
};

// Items come from one fixed array. freeItems is a stack of pointers: entries from itemsInUse up to
// itemCount are free. Taking an item raises itemsInUse; returning one lowers it and writes the
// pointer back there, so items may come back in any order.
struct TimedSystem
{
    std::atomic<int> initialised{0};
    TimedItem* items = nullptr;
    uint32_t itemCount = 0;
    TimedItem** freeItems = nullptr;
    uint32_t itemsInUse = 0;
    KernelLock lock;
    TimedQueue queues[3];
};

TimedSystem g_timed;
// Calls inside the queues; the shut-down waits for them to leave before the lock and items go.
std::atomic<uint32_t> g_users{0};

// Entered while the queues are up; a call after the shut-down touches nothing.
class TimedUse
{
  public:
    // The count is raised before initialised is read. The shut-down clears initialised before it
    // waits for the count to reach zero, so a call either sees the queues down or holds the
    // shut-down back until it leaves.
    TimedUse()
    {
        g_users.fetch_add(1);
        m_live = g_timed.initialised.load() != 0;
    }
    ~TimedUse() { g_users.fetch_sub(1); }
    explicit operator bool() const { return m_live; }

  private:
    bool m_live;
};

uint64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// Holds a plain function pointer, so a test clock can be swapped in while workers read it.
std::atomic<TaskClock> g_clock{MonotonicNanoseconds};

// Repeat wins over queue 1: flags 0x180 go to queue 2.
uint32_t QueueOf(uint32_t flags)
{
    if (flags & QK_TIMED_REPEAT)
        return 2;
    return (flags & QK_TIMED_QUEUE1) ? 1 : 0;
}

bool OwnsItem(const TimedItem* item)
{
    // Fails for any pointer after the shut-down, because items is null then.
    return g_timed.items && item >= g_timed.items && item < g_timed.items + g_timed.itemCount;
}

// Takes item out of the singly linked list head..tail; false when it is not there.
bool Unlink(TimedItem*& head, TimedItem*& tail, TimedItem* item)
{
    TimedItem* prev = nullptr;
    for (TimedItem* at = head; at; prev = at, at = at->next)
    {
        if (at != item)
            continue;
        if (prev)
            prev->next = at->next;
        else
            head = at->next;
        // When the last item is removed, tail moves back to its predecessor, or to null when the
        // list is now empty.
        if (tail == at)
            tail = prev;
        at->next = nullptr;
        return true;
    }
    return false;
}

void RemovePending(TimedQueue& queue, TimedItem* item)
{
    // The count drops only when the item was found, so removing an item that is not pending leaves
    // the count as it was.
    if (Unlink(queue.pendingHead, queue.pendingTail, item))
        queue.pendingCount.fetch_sub(1, std::memory_order_relaxed);
}

void RemoveRunning(TimedQueue& queue, TimedItem* item)
{
    // runningCount is not touched here; FinishItem lowers it itself.
    Unlink(queue.runningHead, queue.runningTail, item);
}

void ReturnItem(TimedItem* item)
{
    // Clearing the flags drops QK_TIMED_IN_USE, so later arm and free calls on this pointer refuse
    // it. Callers hold the lock.
    item->flags.store(0, std::memory_order_release);
    g_timed.freeItems[--g_timed.itemsInUse] = item;
}

// Lock held.
TimedItem* TakeNext(TimedQueue& queue)
{
    // An exclusive item at the head waits until nothing runs in this queue, and it holds back
    // every item queued behind it.
    uint32_t running = queue.runningCount.load(std::memory_order_relaxed);
    if (queue.pendingHead && running > 0 && (queue.pendingHead->flags.load() & QK_TIMED_EXCLUSIVE))
        return nullptr;
    if (running >= queue.maxRunning)
        return nullptr;
    uint64_t now = qkTaskClockNow();
    while (TimedItem* item = queue.pendingHead)
    {
        uint32_t flags = item->flags.load(std::memory_order_relaxed);
        // A cancelled item is dropped here without being run. Clearing QK_TIMED_QUEUED lets
        // qkWaitTimedItem return, but QK_TIMED_DONE stays unset.
        if (flags & QK_TIMED_CANCELLED)
        {
            RemovePending(queue, item);
            item->flags.fetch_and(~QK_TIMED_QUEUED, std::memory_order_release);
            continue;
        }
        // Items with period 0 are always due. A periodic head that is not yet due stops the walk,
        // so items behind it wait as well.
        if (item->period != 0 && item->due > now)
            return nullptr;
        RemovePending(queue, item);
        // With serialCounter starting at 1, the first item taken gets serial 2.
        if (++queue.serialCounter == 0)
            queue.serialCounter = 1;
        item->serial = queue.serialCounter;
        queue.lastSerial = item->serial;
        // An item joining an empty running list becomes the oldest. Otherwise it is newer than
        // every running item, so oldestSerial stays as it is.
        if (!queue.runningHead)
        {
            queue.runningHead = queue.runningTail = item;
            queue.oldestSerial = item->serial;
        }
        else
        {
            queue.runningTail->next = item;
            queue.runningTail = item;
        }
        queue.runningCount.fetch_add(1, std::memory_order_relaxed);
        return item;
    }
    return nullptr;
}

// Lock held.
void FinishItem(TimedQueue& queue, TimedItem* item)
{
    RemoveRunning(queue, item);
    item->serial = 0;
    // Rescans the list for the oldest serial. With 1 and 0xFFFFFFFF running, 0xFFFFFFFF - 1 is -2
    // as int32, so 0xFFFFFFFF counts as the older one.
    queue.oldestSerial = 0;
    for (TimedItem* at = queue.runningHead; at; at = at->next)
    {
        if (queue.oldestSerial == 0 || static_cast<int32_t>(at->serial - queue.oldestSerial) < 0)
            queue.oldestSerial = at->serial;
    }
    queue.runningCount.fetch_sub(1, std::memory_order_relaxed);
    uint32_t flags = item->flags.load(std::memory_order_relaxed);
    // A repeating item that was not cancelled is re-armed with rearm 1, because the lock is
    // already held. Mode 3 keeps it exclusive and mode 2 does not; either way it stays
    // QK_TIMED_QUEUED.
    if ((flags & QK_TIMED_REPEAT) && !(flags & QK_TIMED_CANCELLED))
    {
        qkArmTimedItem(item, item->period, (flags & QK_TIMED_EXCLUSIVE) ? 3 : 2, 1);
        return;
    }
    // Sets done and clears queued in one store, so a waiter never sees the item neither queued nor
    // done.
    item->flags.store((flags | QK_TIMED_DONE) & ~QK_TIMED_QUEUED, std::memory_order_release);
    if (flags & QK_TIMED_FREE_WHEN_DONE)
        ReturnItem(item);
}

void RunItem(TimedItem* item)
{
    if (!item->function)
        return;
    // Unless the function sets done itself, progress is forced to 100 once it returns.
    item->context.progress = 0.0f;
    item->context.done = 0;
    item->function(&item->context);
    if (item->context.done == 0)
        item->context.progress = 100.0f;
}
} // namespace

int qkInitTimedQueues(uint32_t items)
{
    // A second call changes nothing and returns 1, even when it asks for a different item count.
    if (g_timed.initialised.load(std::memory_order_acquire))
        return 1;
    // The arrays are value-initialised, so every item starts with its flags at 0 (not in use).
    g_timed.items = new (std::nothrow) TimedItem[items]();
    g_timed.freeItems = new (std::nothrow) TimedItem*[items]();
    if (!g_timed.items || !g_timed.freeItems)
    {
        delete[] g_timed.items;
        delete[] g_timed.freeItems;
        g_timed.items = nullptr;
        g_timed.freeItems = nullptr;
        return 0;
    }
    g_timed.itemCount = items;
    g_timed.itemsInUse = 0;
    for (uint32_t i = 0; i < items; ++i)
        g_timed.freeItems[i] = &g_timed.items[i];
    for (uint32_t i = 0; i < 3; ++i)
    {
        TimedQueue& queue = g_timed.queues[i];
        queue.ordered = i == 2;
        queue.maxRunning = i == 1 ? 1 : 255;
        queue.pendingHead = queue.pendingTail = nullptr;
        queue.runningHead = queue.runningTail = nullptr;
        queue.runningCount.store(0, std::memory_order_relaxed);
        queue.pendingCount.store(0, std::memory_order_relaxed);
        queue.lastSerial = queue.oldestSerial = 0;
        queue.serialCounter = 1;
    }
    // The lock is built before initialised is published with release, so any call that sees the
    // queues up also finds the lock ready.
    qkConstructLock(&g_timed.lock, QK_LOCK_SPIN);
    g_timed.initialised.store(1, std::memory_order_release);
    return 1;
}

void qkShutdownTimedQueues()
{
    if (!g_timed.initialised.load(std::memory_order_acquire))
        return;
    // Cleared first, so that new calls back off; the wait for g_users then lets calls already
    // inside finish before the lock and items are freed.
    g_timed.initialised.store(0);
    while (g_users.load() != 0)
        sched_yield();
    qkEnterLock(&g_timed.lock);
    delete[] g_timed.items;
    delete[] g_timed.freeItems;
    g_timed.items = nullptr;
    g_timed.freeItems = nullptr;
    g_timed.itemCount = 0;
    g_timed.itemsInUse = 0;
    for (TimedQueue& queue : g_timed.queues)
    {
        queue.pendingHead = queue.pendingTail = queue.runningHead = queue.runningTail = nullptr;
        queue.pendingCount.store(0, std::memory_order_relaxed);
        queue.runningCount.store(0, std::memory_order_relaxed);
    }
    qkLeaveLock(&g_timed.lock);
    qkDeleteLock(&g_timed.lock);
}

void qkSetTaskClock(TaskClock clock)
{
    // Passing null restores the monotonic clock.
    g_clock.store(clock ? clock : MonotonicNanoseconds, std::memory_order_release);
}

uint64_t qkTaskClockNow()
{
    return g_clock.load(std::memory_order_acquire)();
}

int qkArmTimedItem(TimedItem* item, uint64_t period, uint32_t mode, int rearm)
{
    TimedUse use;
    if (!use || !item || !(item->flags.load(std::memory_order_acquire) & QK_TIMED_IN_USE))
        return 0;
    // A first arm takes the lock and refuses an item that is already queued. A re-arm comes from
    // FinishItem, which already holds the lock.
    if (!rearm)
    {
        qkEnterLock(&g_timed.lock);
        if (item->flags.load(std::memory_order_relaxed) & QK_TIMED_QUEUED)
        {
            qkLeaveLock(&g_timed.lock);
            return 0;
        }
    }
    item->context.progress = 0.0f;
    uint32_t flags = item->flags.load(std::memory_order_relaxed);
    flags &= ~(QK_TIMED_QUEUED | QK_TIMED_DONE | QK_TIMED_EXCLUSIVE | QK_TIMED_REPEAT | QK_TIMED_QUEUE1);
    // The mode moves up into the flag bits: mode 1 gives 0x40 (exclusive), 2 gives 0x80 (repeat)
    // and 4 gives 0x100 (queue 1). Adding QK_TIMED_QUEUED is safe because that bit was just
    // cleared.
    flags += (mode & 7) * 0x40 + QK_TIMED_QUEUED;
    item->flags.store(flags, std::memory_order_release);
    item->period = period;
    uint64_t now = qkTaskClockNow();
    if (period == 0)
        item->due = 0;
    else if (!rearm)
        item->due = now + period;
    else
    {
        // The next multiple of the period after now: never the same instant twice.
        uint64_t steps = now > item->due ? (now - item->due - 1) / period + 1 : 1;
        // Skips whole periods that were missed. With due 100, period 30 and now 165: steps = 64 /
        // 30 + 1 = 3, so due becomes 190. With now at 90 it takes one step, to 130.
        item->due += steps * period;
    }
    uint32_t queueIndex = QueueOf(flags);
    qkQueueTimedItem(queueIndex, item);
    // The busy count is read under the lock, but the workers are woken only after the lock is
    // left, so the pool lock is never taken while this one is held.
    if (!rearm)
    {
        TimedQueue& queue = g_timed.queues[queueIndex];
        uint32_t busy = queue.pendingCount.load(std::memory_order_relaxed) +
                        queue.runningCount.load(std::memory_order_relaxed);
        qkLeaveLock(&g_timed.lock);
        if (WorkerPool* workers = qkGetKernelWorkerPool())
            qkWakeWorkers(workers, busy);
    }
    return 1;
}

void qkQueueTimedItem(uint32_t queueIndex, TimedItem* item)
{
    // Callers hold the lock.
    TimedQueue& queue = g_timed.queues[queueIndex];
    item->next = nullptr;
    if (queue.ordered)
    {
        TimedItem* prev = nullptr;
        TimedItem* at = queue.pendingHead;
        // The walk goes past equal due times, so items due at the same tick keep their arrival
        // order: with dues 10, 20, 20, 30, a new 20 lands after the second 20.
        while (at && at->due <= item->due)
        {
            prev = at;
            at = at->next;
        }
        item->next = at;
        if (prev)
            prev->next = item;
        else
            queue.pendingHead = item;
        if (!at)
            queue.pendingTail = item;
    }
    else
    {
        if (queue.pendingTail)
            queue.pendingTail->next = item;
        else
            queue.pendingHead = item;
        queue.pendingTail = item;
    }
    queue.pendingCount.fetch_add(1, std::memory_order_relaxed);
}

int qkRunTimedQueue(uint32_t queueIndex)
{
    TimedUse use;
    if (!use || queueIndex > 2)
        return 0;
    TimedQueue& queue = g_timed.queues[queueIndex];
    // A lock-free check lets idle polls skip the lock.
    if (queue.pendingCount.load(std::memory_order_relaxed) == 0 &&
        queue.runningCount.load(std::memory_order_relaxed) == 0)
        return 0;
    qkEnterLock(&g_timed.lock);
    if (TimedItem* item = TakeNext(queue))
    {
        // The lock is dropped while the function runs, so other workers can take items in the
        // meantime.
        qkLeaveLock(&g_timed.lock);
        // An item cancelled between being taken and being run is skipped, but it is still finished
        // below so it leaves the running list.
        if (!(item->flags.load(std::memory_order_acquire) & QK_TIMED_CANCELLED))
            RunItem(item);
        qkEnterLock(&g_timed.lock);
        // Read before FinishItem, which may re-arm the item or return it with its flags cleared.
        const bool exclusive = item->flags.load(std::memory_order_relaxed) & QK_TIMED_EXCLUSIVE;
        FinishItem(queue, item);
        const uint32_t pending = queue.pendingCount.load(std::memory_order_relaxed);
        qkLeaveLock(&g_timed.lock);
        // The items an exclusive one held back may now run side by side: the sleeping workers are told.
        if (exclusive && pending > 1)
            if (WorkerPool* workers = qkGetKernelWorkerPool())
                qkWakeWorkers(workers, pending);
        return pending ? 2 : 0;
    }
    // Nothing could be taken, which happens when items are not yet due, held back by an exclusive
    // item or over the running cap. The answer is 1 if anything is still pending or running,
    // otherwise 0.
    int answer = queue.pendingCount.load(std::memory_order_relaxed) ||
                         queue.runningCount.load(std::memory_order_relaxed)
                     ? 1
                     : 0;
    qkLeaveLock(&g_timed.lock);
    return answer;
}

int qkRunTimedQueues()
{
    if (!g_timed.initialised.load(std::memory_order_acquire))
        return 0;
    // The two low bits pick the starting queue, with 3 folded into 0, so queue 0 comes first twice
    // as often as each of the others.
    uint32_t start = static_cast<uint32_t>(qkSharedRandom()) & 3;
    if (start == 3)
        start = 0;
    int answer = 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        // A 2 from any queue beats a 1, and a 1 beats a 0.
        int result = qkRunTimedQueue((start + i) % 3);
        if (result == 2)
            answer = 2;
        else if (result == 1 && answer == 0)
            answer = 1;
    }
    return answer;
}

uint64_t qkTimedQueuesDueIn()
{
    TimedUse use;
    if (!use)
        return UINT64_MAX;
    uint64_t soonest = UINT64_MAX;
    bool any = false;
    // A lock-free check for an empty system, which skips the lock and the clock read.
    for (const TimedQueue& queue : g_timed.queues)
        any |= queue.pendingCount.load(std::memory_order_relaxed) != 0;
    if (!any)
        return soonest;
    const uint64_t now = qkTaskClockNow();
    qkEnterLock(&g_timed.lock);
    for (const TimedQueue& queue : g_timed.queues)
    {
        // The walk that takes items stops at the first one not yet due, so only that one counts.
        for (const TimedItem* item = queue.pendingHead; item; item = item->next)
        {
            if (item->flags.load(std::memory_order_relaxed) & QK_TIMED_CANCELLED)
                continue;
            // A head that is already due, or has period 0, adds nothing: TakeNext will take it on
            // the next poll.
            if (item->period != 0 && item->due > now)
                soonest = std::min(soonest, item->due - now);
            break;
        }
    }
    qkLeaveLock(&g_timed.lock);
    return soonest;
}

void qkWaitTimedItem(TimedItem* item)
{
    if (!item)
        return;
    uint32_t queueIndex = QueueOf(item->flags.load(std::memory_order_acquire));
    // The caller helps by running the item's queue itself and yields only when a pass ran nothing
    // with more to follow. The queue is picked once, from the flags seen on entry.
    while (item->flags.load(std::memory_order_acquire) & QK_TIMED_QUEUED)
    {
        if (qkRunTimedQueue(queueIndex) != 2)
            qkSleep(0);
    }
}

int qkFreeTimedTask(TimedItem* item)
{
    TimedUse use;
    if (!use || !OwnsItem(item))
        return 0;
    qkEnterLock(&g_timed.lock);
    uint32_t flags = item->flags.load(std::memory_order_relaxed);
    // Refuses static items, items not in use, and one-shot items still queued or running.
    if ((flags & QK_TIMED_STATIC) || !(flags & QK_TIMED_IN_USE) ||
        ((flags & QK_TIMED_QUEUED) && !(flags & QK_TIMED_REPEAT)))
    {
        qkLeaveLock(&g_timed.lock);
        return 0;
    }
    if (flags & QK_TIMED_QUEUED)
    {
        // With the repeat bit cleared, FinishItem will not re-arm the item. The loop then drops
        // the lock while it waits, so the worker running the item can take the lock and finish it.
        item->flags.fetch_and(~QK_TIMED_REPEAT, std::memory_order_release);
        while (item->serial != 0)
        {
            qkLeaveLock(&g_timed.lock);
            qkSleep(0);
            qkEnterLock(&g_timed.lock);
        }
        // Still pending when it was not running; queue 2 holds it (it was repeating).
        RemovePending(g_timed.queues[2], item);
    }
    ReturnItem(item);
    qkLeaveLock(&g_timed.lock);
    return 1;
}

TimedItem* qkCreateTimedTask(TaskFunction function, uintptr_t value, uint64_t period, uint32_t mode,
                             int freeWhenDone)
{
    TimedUse use;
    if (!use)
        return nullptr;
    qkEnterLock(&g_timed.lock);
    TimedItem* item = nullptr;
    // Returns null when every item is taken.
    if (g_timed.itemsInUse < g_timed.itemCount)
    {
        item = g_timed.freeItems[g_timed.itemsInUse++];
        std::memset(&item->context, 0, sizeof(item->context));
        item->value = value;
        item->function = function;
        item->next = nullptr;
        item->serial = 0;
        item->period = 0;
        item->due = 0;
        item->flags.store(QK_TIMED_IN_USE | (freeWhenDone ? uint32_t(QK_TIMED_FREE_WHEN_DONE) : 0u),
                          std::memory_order_release);
    }
    qkLeaveLock(&g_timed.lock);
    // Arming happens outside this lock section because qkArmTimedItem takes the lock itself on a
    // first arm. If arming fails, the item goes straight back to the free stack.
    if (item && !qkArmTimedItem(item, period, mode, 0))
    {
        qkEnterLock(&g_timed.lock);
        ReturnItem(item);
        qkLeaveLock(&g_timed.lock);
        return nullptr;
    }
    return item;
}

void qkCancelTimedItem(TimedItem* item)
{
    // Only a flag: the item stays in its list until TakeNext drops it, or until FinishItem sees
    // the flag and does not re-arm it.
    if (item)
        item->flags.fetch_or(QK_TIMED_CANCELLED, std::memory_order_acq_rel);
}

TimedQueueInfo qkGetTimedQueueInfo(uint32_t queueIndex)
{
    if (queueIndex > 2)
        return {0, 0};
    const TimedQueue& queue = g_timed.queues[queueIndex];
    // Both counts are read without the lock, so together they may not match one single moment.
    return {queue.pendingCount.load(std::memory_order_relaxed),
            queue.runningCount.load(std::memory_order_relaxed)};
}
