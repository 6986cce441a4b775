// The kernel thread table over pthreads.
#include "kernel/services/qkThread.h"

#include "kernel/services/qkLog.h"
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkWorkerPool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Size of the fixed first block of records and the step in which capacity grows: qkSetMaxThreads
// rounds every request up to a multiple of it, so asking for 40 gives 64.
constexpr uint32_t FIRST_BLOCK = 32;

// One entry of the lookup map, which stays sorted ascending by thread id so that FindInMap can
// bisect it.
struct ThreadMapEntry
{
    uint32_t threadId;
    ThreadRecord* record;
};

// Handshake between qkCreateThread and the new thread. It lives on the creator's stack, so the
// creator may not return until the thread has set running, which is its last touch of the block.
struct StartBlock
{
    ThreadRecord* record;
    // Passed unchanged into the new thread's ThreadContext.
    uint32_t groupHash;
    // Set by the new thread once it has published its id and copied what it needs from the record.
    std::atomic<int> started;
    std::atomic<int> running;
    // Set to 1 by the creator until the map entry exists, so the thread's function never runs
    // before the thread can be found by id.
    std::atomic<int> hold;
};

// The single table of thread records. It is guarded by lock for map, count, capacity and block
// changes. Each record also has its own lock for its state bits, and ThreadStart takes the record
// lock before the table lock.
struct ThreadTable
{
    KernelLock lock;
    // FIRST_BLOCK records allocated by qkInitThreads. Entry 0 is always the main thread, so
    // qkAllocThreadRecord starts its search at 1.
    ThreadRecord* first = nullptr;
    // Growth block of extraCount records, replaced whole by qkSetMaxThreads.
    ThreadRecord* extra = nullptr;
    uint32_t extraCount = 0;
    // Holds capacity entries, but only the first count are live.
    ThreadMapEntry* map = nullptr;
    std::atomic<uint32_t> count{0};
    uint32_t capacity = 0;
    std::atomic<int> initialised{0};
    // Id of the thread that is rebuilding the table while holding its lock, 0 otherwise;
    // qkGetThreadRecord called from that thread skips taking the lock again.
    std::atomic<uint32_t> rebuilder{0};
    // Threads past their map removal that still touch their record.
    std::atomic<int> leaving{0};
};

ThreadTable g_table;

// True only on the thread that is inside qkInitThreads, qkSetMaxThreads or qkShutdownThreads while
// it holds the table lock.
bool CallerRebuilds()
{
    return g_table.rebuilder.load(std::memory_order_acquire) == qkCurrentThreadId();
}

void TableEnter()
{
    qkEnterLock(&g_table.lock);
}

void TableLeave()
{
    qkLeaveLock(&g_table.lock);
}

// Value-initialises count records and sets up each record's critical section. On allocation
// failure it answers null and nothing is left to free.
ThreadRecord* NewRecords(uint32_t count)
{
    ThreadRecord* records = new (std::nothrow) ThreadRecord[count]();
    if (!records)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        qkInitCriticalSection(&records[i].lock, QK_THREAD_LOCK_SPIN);
    return records;
}

// Tolerates null so the failure paths can call it on blocks that were never allocated.
void DeleteRecords(ThreadRecord* records, uint32_t count)
{
    if (!records)
        return;
    for (uint32_t i = 0; i < count; ++i)
        pthread_mutex_destroy(&records[i].lock.mutex);
    delete[] records;
}

// Caller holds the table lock, or accepts a racy read. The bisection narrows [lo, hi] until at
// most five entries remain, then scans them. For example, with 10 entries and the id above map[4],
// lo becomes 4 and hi stays 9; below it, hi becomes 5.
ThreadMapEntry* FindInMap(uint32_t threadId)
{
    uint32_t count = g_table.count.load(std::memory_order_relaxed);
    if (count == 0)
        return nullptr;
    uint32_t lo = 0;
    uint32_t hi = count - 1;
    while (hi - lo > 4)
    {
        uint32_t mid = (lo + hi) / 2;
        uint32_t id = g_table.map[mid].threadId;
        if (id == threadId)
            return &g_table.map[mid];
        if (id < threadId)
            lo = mid;
        else
            hi = mid + ((hi - lo) & 1);
    }
    for (uint32_t i = lo; i <= hi; ++i)
    {
        if (g_table.map[i].threadId == threadId)
            return &g_table.map[i];
    }
    return nullptr;
}

// Inserts after any equal ids, keeping the map sorted. The caller must hold the table lock and
// ensure count < capacity; qkCreateThread gets that from qkAllocThreadRecord's check made under
// the same lock hold.
void AddToMap(uint32_t threadId, ThreadRecord* record)
{
    uint32_t count = g_table.count.load(std::memory_order_relaxed);
    uint32_t at = 0;
    while (at < count && g_table.map[at].threadId <= threadId)
        ++at;
    std::memmove(&g_table.map[at + 1], &g_table.map[at], (count - at) * sizeof(ThreadMapEntry));
    g_table.map[at] = {threadId, record};
    g_table.count.store(count + 1, std::memory_order_relaxed);
}

void RecordEnter(ThreadRecord* record)
{
    qkEnterCriticalSection(&record->lock);
}

void RecordLeave(ThreadRecord* record)
{
    qkLeaveCriticalSection(&record->lock);
}

// Releases the record's semaphore once per wait.
void ReleaseOnce(ThreadRecord* record)
{
    uint32_t state = record->state.load(std::memory_order_relaxed);
    if (!(state & QK_THREAD_SEMA_RELEASED) && record->semaphore)
    {
        record->state.fetch_or(QK_THREAD_SEMA_RELEASED, std::memory_order_relaxed);
        qkSignalSemaphore(record->semaphore, QK_SEMA_FULL_EXPECTED);
    }
}

// A requested mask is kept within the cores the process was given (taskset, a container's cpuset): a
// worker pinned outside them would take cores another job was promised. None left: the inherited set stays.
void ApplyAffinity(pthread_t thread, int64_t affinity)
{
    // -1 keeps whatever set the thread inherited. Only bits 0 to 63 are looked at. For example, a
    // mask 0b1011 in a process allowed cores {0, 1} gives {0, 1}.
    if (affinity == -1)
        return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int bit = 0; bit < 64; ++bit)
    {
        if ((static_cast<uint64_t>(affinity) & (uint64_t(1) << bit)) && CPU_ISSET(bit, &allowed))
            CPU_SET(bit, &set);
    }
    if (CPU_COUNT(&set) > 0)
        pthread_setaffinity_np(thread, sizeof(set), &set);
}

// Calls the thread function repeatedly. A result other than QK_THREAD_AGAIN or QK_THREAD_IDLE ends
// the loop and is returned. AGAIN keeps spinning unless the thread sleeps or is stoppable. A stop
// request ends with QK_THREAD_LEAVE. A thread sleeps on its semaphore only when it has the sleep
// mode and either returned IDLE or had a suspend requested.
int32_t RunLoop(ThreadRecord* record, ThreadContext* context, ThreadFunction function, void* userData)
{
    int32_t result = QK_THREAD_AGAIN;
    for (;;)
    {
        result = function(context, userData);
        uint32_t state = record->state.load(std::memory_order_acquire);
        if (result == QK_THREAD_AGAIN && !(state & (QK_THREAD_SLEEPS | QK_THREAD_STOPPABLE)))
            continue;
        if (result != QK_THREAD_AGAIN && result != QK_THREAD_IDLE)
            return result;
        if (state & QK_THREAD_STOP_REQUESTED)
            return QK_THREAD_LEAVE;
        if (!(state & QK_THREAD_SUSPEND_REQUESTED) && result != QK_THREAD_IDLE)
            continue;
        // Stoppable threads without the sleep mode never block here; they poll the function until
        // stopped.
        if (!(state & QK_THREAD_SLEEPS))
            continue;
        // Checked under the record lock: a wake that arrived after the function returned but
        // before the thread suspended leaves WAKE_PENDING, and this pass is skipped instead of
        // sleeping through it.
        RecordEnter(record);
        if (record->state.load(std::memory_order_relaxed) & QK_THREAD_WAKE_PENDING)
        {
            record->state.fetch_and(~QK_THREAD_WAKE_PENDING, std::memory_order_relaxed);
            RecordLeave(record);
            continue;
        }
        record->state.fetch_and(~QK_THREAD_SUSPEND_REQUESTED, std::memory_order_relaxed);
        record->state.fetch_or(QK_THREAD_SUSPENDED, std::memory_order_release);
        RecordLeave(record);
        // The idle limit is used for one sleep only; zero means wait without a time-out.
        const uint64_t limit = record->idleLimit;
        record->idleLimit = 0;
        const int woken =
            limit ? qkWaitSemaphoreFor(record->semaphore, limit) : qkWaitSemaphore(record->semaphore);
        RecordEnter(record);
        // Released after the time-out (the release and its bit go together under the record lock): the
        // count is taken now, so the next sleep does not end at once.
        if (!woken && (record->state.load(std::memory_order_relaxed) & QK_THREAD_SEMA_RELEASED))
            qkWaitSemaphore(record->semaphore);
        record->state.fetch_and(~(QK_THREAD_SUSPENDED | QK_THREAD_SEMA_RELEASED), std::memory_order_release);
        state = record->state.load(std::memory_order_relaxed);
        RecordLeave(record);
        if (state & QK_THREAD_STOP_REQUESTED)
            return QK_THREAD_LEAVE;
    }
}

// Body of every created thread. It publishes its id, lets the creator map it, runs the start
// callback and RunLoop, then runs the end callback. After that it removes its own map entry and
// closes its semaphore, and finally frees the record by zeroing its state.
void* ThreadStart(void* argument)
{
    StartBlock* block = static_cast<StartBlock*>(argument);
    ThreadRecord* record = block->record;
    uint32_t id = qkCurrentThreadId();
    record->threadId.store(id, std::memory_order_release);
    ThreadContext context{record, id, block->groupHash};
    // Copied before started is set, so the thread does not depend on the record fields the creator
    // may touch afterwards.
    ThreadFunction function = record->function;
    void* userData = record->userData;
    ThreadCallback callback = record->callback;
    block->started.store(1, std::memory_order_release);
    while (block->hold.load(std::memory_order_acquire))
        sched_yield();
    // The start block lives on the creator's stack: this is the last touch.
    block->running.store(1, std::memory_order_release);

    if (callback)
        callback(&context, userData, 1);
    RunLoop(record, &context, function, userData);

    // Counted from here until the state store at the end, so qkShutdownThreads does not free the
    // blocks while this thread still uses its record.
    g_table.leaving.fetch_add(1, std::memory_order_acq_rel);
    RecordEnter(record);
    if (callback)
        callback(&context, userData, 0);
    TableEnter();
    // The entry may already be gone if qkReleaseThreadRecord removed it. In that case only the
    // semaphore and state are cleaned.
    ThreadMapEntry* entry = FindInMap(id);
    if (entry)
    {
        uint32_t count = g_table.count.load(std::memory_order_relaxed);
        size_t at = static_cast<size_t>(entry - g_table.map);
        std::memmove(entry, entry + 1, (count - at - 1) * sizeof(ThreadMapEntry));
        g_table.count.store(count - 1, std::memory_order_relaxed);
    }
    if (record->semaphore)
    {
        qkCloseSemaphore(record->semaphore);
        record->semaphore = nullptr;
    }
    TableLeave();
    RecordLeave(record);
    // Last touch of the record: after this it may be reused or freed.
    record->state.store(0, std::memory_order_release);
    g_table.leaving.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
}

// Starts a detached thread, so nothing ever joins it and the record is the only handle to it. A
// zero stack size keeps the pthread default; a smaller size is raised to PTHREAD_STACK_MIN.
// Answers 1 on success, 0 if pthread_create fails.
int StartThread(StartBlock* block)
{
    ThreadRecord* record = block->record;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (record->stackSize)
    {
        size_t size = std::max<size_t>(record->stackSize, PTHREAD_STACK_MIN);
#ifdef KORVO_SANITIZER
        size = std::max<size_t>(size, 1u << 20); // sanitizers need deeper stacks
#endif
        pthread_attr_setstacksize(&attr, size);
    }
    pthread_t thread;
    int error = pthread_create(&thread, &attr, ThreadStart, block);
    pthread_attr_destroy(&attr);
    if (error != 0)
        return 0;
    record->handle = static_cast<uint64_t>(thread);
    // Applied from the creator after the thread exists, so the first instructions of the thread
    // may run on any allowed core.
    ApplyAffinity(thread, record->affinity);
    return 1;
}
} // namespace

// The kernel thread id, cut to 32 bits. It is the key used by the map and by setpriority.
uint32_t qkCurrentThreadId()
{
    return static_cast<uint32_t>(gettid());
}

KernelLock* qkGetThreadTableLock()
{
    return &g_table.lock;
}

int qkThreadsInitialised()
{
    return g_table.initialised.load(std::memory_order_acquire);
}

uint32_t qkGetThreadCapacity()
{
    return g_table.capacity;
}

uint32_t qkGetMainThreadId()
{
    if (!qkThreadsInitialised())
        return 0;
    // Entry 0 of the first block is filled by qkInitThreads with the calling thread.
    return g_table.first[0].threadId.load(std::memory_order_acquire);
}

// Runs once; later calls answer 1 at once. The calling thread becomes the main record, and the
// kernel worker pool is created only after the table lock is released.
int qkInitThreads()
{
    if (qkThreadsInitialised())
        return 1;
    TableEnter();
    g_table.rebuilder.store(qkCurrentThreadId(), std::memory_order_release);
    g_table.map = new (std::nothrow) ThreadMapEntry[FIRST_BLOCK]();
    g_table.first = NewRecords(FIRST_BLOCK);
    if (!g_table.map || !g_table.first)
    {
        delete[] g_table.map;
        DeleteRecords(g_table.first, FIRST_BLOCK);
        g_table.map = nullptr;
        g_table.first = nullptr;
        g_table.rebuilder.store(0, std::memory_order_release);
        TableLeave();
        return 0;
    }
    ThreadRecord& main = g_table.first[0];
    main.threadId.store(qkCurrentThreadId(), std::memory_order_relaxed);
    main.state.store(QK_THREAD_IN_USE | QK_THREAD_MAIN, std::memory_order_relaxed);
    main.handle = static_cast<uint64_t>(pthread_self());
    // Stored only; unlike created threads, nothing here applies it to the main thread.
    main.affinity = 1;
    main.priority = 0;
    g_table.map[0] = {main.threadId.load(std::memory_order_relaxed), &main};
    g_table.count.store(1, std::memory_order_relaxed);
    g_table.capacity = FIRST_BLOCK;
    g_table.initialised.store(1, std::memory_order_release);
    g_table.rebuilder.store(0, std::memory_order_release);
    TableLeave();

    qkSetKernelWorkerPool(qkCreateWorkerPool());
    return 1;
}

// Initialises the table on demand, then grows capacity to count rounded up to FIRST_BLOCK. It
// never shrinks: with capacity 32, a request of 20 answers 1 and changes nothing. Growth is
// refused while any extra record is in use, because the extra block is replaced whole.
int qkSetMaxThreads(uint32_t count)
{
    if (!qkThreadsInitialised() && !qkInitThreads())
        return 0;
    uint32_t wanted = std::max(count, g_table.capacity);
    wanted = (wanted + FIRST_BLOCK - 1) / FIRST_BLOCK * FIRST_BLOCK;
    if (wanted <= g_table.capacity)
        return 1;
    TableEnter();
    g_table.rebuilder.store(qkCurrentThreadId(), std::memory_order_release);
    // The first block is kept, so the extra block holds only the records past it: growing to 64
    // allocates 32 extra.
    ThreadRecord* extra = NewRecords(wanted - FIRST_BLOCK);
    ThreadMapEntry* map = new (std::nothrow) ThreadMapEntry[wanted]();
    int ok = 0;
    if (extra && map)
    {
        // Live extra records keep their place; a second growth copies nothing live
        // because it happens only at start-up, but carry the state over anyway.
        for (uint32_t i = 0; i < g_table.extraCount; ++i)
        {
            if (g_table.extra[i].state.load(std::memory_order_relaxed) & QK_THREAD_IN_USE)
            {
                qkLog("qkSetMaxThreads: cannot grow while extra threads run\n");
                goto done;
            }
        }
        std::memcpy(map, g_table.map, g_table.count.load(std::memory_order_relaxed) * sizeof(ThreadMapEntry));
        delete[] g_table.map;
        g_table.map = map;
        map = nullptr;
        DeleteRecords(g_table.extra, g_table.extraCount);
        g_table.extra = extra;
        g_table.extraCount = wanted - FIRST_BLOCK;
        extra = nullptr;
        g_table.capacity = wanted;
        ok = 1;
    }
// Frees whichever new block was not handed to the table; on success both pointers are null by now.
done:
    delete[] map;
    DeleteRecords(extra, wanted - FIRST_BLOCK);
    g_table.rebuilder.store(0, std::memory_order_release);
    TableLeave();
    return ok;
}

// Stops the kernel worker pool before waiting on leaving, so its threads can leave and release
// their records first.
void qkShutdownThreads()
{
    if (!qkThreadsInitialised())
        return;
    qkStopKernelWorkerPool();
    // Threads that already left the map may still be releasing their records.
    while (g_table.leaving.load(std::memory_order_acquire) != 0)
        sched_yield();
    TableEnter();
    g_table.rebuilder.store(qkCurrentThreadId(), std::memory_order_release);
    g_table.initialised.store(0, std::memory_order_release);
    DeleteRecords(g_table.extra, g_table.extraCount);
    DeleteRecords(g_table.first, FIRST_BLOCK);
    delete[] g_table.map;
    g_table.extra = nullptr;
    g_table.first = nullptr;
    g_table.map = nullptr;
    g_table.extraCount = 0;
    g_table.count.store(0, std::memory_order_relaxed);
    g_table.capacity = 0;
    g_table.rebuilder.store(0, std::memory_order_release);
    TableLeave();
}

// Caller holds the table lock. It answers null when the map is full, when no record is free, or
// when the semaphore cannot be made; in that last case the state was never written and the record
// stays free.
ThreadRecord* qkAllocThreadRecord(uint32_t flags, ThreadFunction function, void* userData, int32_t priority,
                                  size_t stackSize, const char* name, int64_t affinity,
                                  ThreadCallback callback)
{
    if (g_table.count.load(std::memory_order_relaxed) >= g_table.capacity)
        return nullptr;
    ThreadRecord* record = nullptr;
    // Starts at 1: record 0 belongs to the main thread.
    for (uint32_t i = 1; i < FIRST_BLOCK && !record; ++i)
    {
        if (!(g_table.first[i].state.load(std::memory_order_acquire) & QK_THREAD_IN_USE))
            record = &g_table.first[i];
    }
    for (uint32_t i = 0; i < g_table.extraCount && !record; ++i)
    {
        if (!(g_table.extra[i].state.load(std::memory_order_acquire) & QK_THREAD_IN_USE))
            record = &g_table.extra[i];
    }
    if (!record)
        return nullptr;
    record->handle = 0;
    record->threadId.store(0, std::memory_order_relaxed);
    record->function = function;
    record->userData = userData;
    record->callback = callback;
    record->stackSize = stackSize;
    record->affinity = affinity;
    record->priority = priority;
    record->semaphore = nullptr;
    record->idleLimit = 0;
    uint32_t state = QK_THREAD_IN_USE;
    // Starting suspended forces the sleep mode. RunLoop calls the function once before it sees the
    // suspend request and sleeps.
    if (flags & QK_THREAD_START_SUSPENDED)
    {
        state |= QK_THREAD_SUSPEND_REQUESTED;
        flags |= QK_THREAD_MODE_SLEEP;
    }
    // The low two flag bits select sleep and stop modes; only threads with one of them get a
    // semaphore, which is what wakes or stops them.
    uint32_t mode = flags & 3;
    if (mode & QK_THREAD_MODE_SLEEP)
        state |= QK_THREAD_SLEEPS;
    if (mode & QK_THREAD_MODE_STOP)
        state |= QK_THREAD_STOPPABLE;
    if (mode != 0 && !qkCreateSemaphore(&record->semaphore, 256))
        return nullptr;
    record->state.store(state, std::memory_order_release);
    return record;
}

// Rejects a missing name or function. The table lock is held from allocation until the map entry
// exists, and it is released before the thread is let go. The priority is applied after the start
// because setpriority needs the new thread's id.
ThreadRecord* qkCreateThread(ThreadFunction function, void* userData, int32_t priority, size_t stackSize,
                             const char* name, uint32_t groupHash, uint32_t flags, int64_t affinity,
                             ThreadCallback callback)
{
    if (!qkThreadsInitialised() || g_table.capacity == 0 || !name || !name[0] || !function)
        return nullptr;
    TableEnter();
    ThreadRecord* record =
        qkAllocThreadRecord(flags, function, userData, 0, stackSize, name, affinity, callback);
    if (!record)
    {
        TableLeave();
        return nullptr;
    }
    StartBlock block;
    block.record = record;
    block.groupHash = groupHash;
    block.started.store(0);
    block.running.store(0);
    block.hold.store(1);
    if (!StartThread(&block))
    {
        if (record->semaphore)
        {
            qkCloseSemaphore(record->semaphore);
            record->semaphore = nullptr;
        }
        // Zeroing the state returns the record to the free pool.
        record->state.store(0, std::memory_order_release);
        TableLeave();
        qkLog("qkCreateThread: cannot start thread '%s'\n", name);
        return nullptr;
    }
    // The name shows in the system's thread lists (cut to the 15 characters it keeps).
    char shortName[16];
    std::snprintf(shortName, sizeof(shortName), "%s", name);
    pthread_setname_np(static_cast<pthread_t>(record->handle), shortName);
    // The thread id is read only after started, which the thread sets after storing the id.
    while (!block.started.load(std::memory_order_acquire))
        sched_yield();
    AddToMap(record->threadId.load(std::memory_order_acquire), record);
    TableLeave();
    block.hold.store(0, std::memory_order_release);
    // Waits until the thread has left the start block, since the block dies when this function
    // returns.
    while (!block.running.load(std::memory_order_acquire))
        sched_yield();
    if (priority != 0)
    {
        record->priority = priority;
        qkSetThreadPriority(record, priority);
    }
    return record;
}

// With lock 0, or on the rebuilding thread, the lookup runs without taking the table lock. Answers
// null before initialisation or for an unknown id.
ThreadRecord* qkGetThreadRecord(uint32_t threadId, int lock)
{
    bool take = lock && !CallerRebuilds();
    if (take)
        TableEnter();
    ThreadRecord* record = nullptr;
    if (qkThreadsInitialised())
    {
        ThreadMapEntry* entry = FindInMap(threadId);
        record = entry ? entry->record : nullptr;
    }
    if (take)
        TableLeave();
    return record;
}

// Drops the map entry, closes the semaphore and clears IN_USE, so qkAllocThreadRecord may hand the
// record out again. It does nothing to the running thread itself. Answers 0 for an unknown id.
int qkReleaseThreadRecord(uint32_t threadId)
{
    TableEnter();
    ThreadMapEntry* entry = FindInMap(threadId);
    if (!entry)
    {
        TableLeave();
        return 0;
    }
    ThreadRecord* record = entry->record;
    if (record->semaphore)
    {
        qkCloseSemaphore(record->semaphore);
        record->semaphore = nullptr;
    }
    uint32_t count = g_table.count.load(std::memory_order_relaxed);
    size_t at = static_cast<size_t>(entry - g_table.map);
    std::memmove(entry, entry + 1, (count - at - 1) * sizeof(ThreadMapEntry));
    g_table.count.store(count - 1, std::memory_order_relaxed);
    record->state.fetch_and(~QK_THREAD_IN_USE, std::memory_order_release);
    TableLeave();
    return 1;
}

// With neither filter given it answers the map count without locking. Otherwise it counts live
// entries that match every given filter.
uint32_t qkCountThreads(ThreadFunction function, const void* userData)
{
    if (!function && !userData)
        return g_table.count.load(std::memory_order_relaxed);
    TableEnter();
    uint32_t found = 0;
    uint32_t count = g_table.count.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i)
    {
        const ThreadRecord* record = g_table.map[i].record;
        if (function && record->function != function)
            continue;
        if (userData && record->userData != userData)
            continue;
        ++found;
    }
    TableLeave();
    return found;
}

// Answers 0 for a null record, for the calling thread, and for threads without the sleep mode. A
// thread not yet suspended, when force is 0, only gets WAKE_PENDING and loses its suspend request,
// and the answer is 0. Otherwise the semaphore is released and the answer is 1.
int qkWakeThread(ThreadRecord* record, int wait, int force, uint32_t pollMs)
{
    if (!record)
        return 0;
    uint32_t id = record->threadId.load(std::memory_order_acquire);
    if (id == qkCurrentThreadId() || !(record->state.load(std::memory_order_acquire) & QK_THREAD_SLEEPS))
        return 0;
    RecordEnter(record);
    uint32_t state = record->state.load(std::memory_order_relaxed);
    if (!(state & QK_THREAD_SUSPENDED) && !force)
    {
        record->state.fetch_and(~QK_THREAD_SUSPEND_REQUESTED, std::memory_order_relaxed);
        record->state.fetch_or(QK_THREAD_WAKE_PENDING, std::memory_order_release);
        RecordLeave(record);
        return 0;
    }
    ReleaseOnce(record);
    RecordLeave(record);
    if (!wait)
        return 1;
    // Wait for the thread to pass its wait (it clears the released bit as it wakes): a
    // thread that goes idle again at once may never be seen un-suspended.
    qkSleep(0);
    while ((record->state.load(std::memory_order_acquire) & QK_THREAD_SEMA_RELEASED) &&
           qkGetThreadRecord(id, 1) == record)
        qkSleep(pollMs);
    return 1;
}

// Only stoppable threads can be stopped; others answer 0. The caller's variable is cleared before
// anything else. The stop bit is set and the semaphore released, so a sleeping thread wakes and
// leaves.
int qkStopThread(ThreadRecord** variable, int wait, uint32_t pollMs)
{
    if (!variable || !*variable)
        return 0;
    ThreadRecord* record = *variable;
    if (!(record->state.load(std::memory_order_acquire) & QK_THREAD_STOPPABLE))
        return 0;
    *variable = nullptr;
    uint32_t id = record->threadId.load(std::memory_order_acquire);
    RecordEnter(record);
    record->state.fetch_and(~QK_THREAD_SUSPEND_REQUESTED, std::memory_order_relaxed);
    record->state.fetch_or(QK_THREAD_STOP_REQUESTED, std::memory_order_release);
    ReleaseOnce(record);
    RecordLeave(record);
    // Waiting on the calling thread would never end, since the thread leaves only after this
    // returns.
    if (!wait || id == qkCurrentThreadId())
        return 1;
    qkSleep(0);
    // Done once ThreadStart has removed the thread's map entry, or once the id maps to another
    // record.
    while (qkGetThreadRecord(id, 1) == record)
        qkSleep(pollMs);
    return 1;
}

int qkIsThreadSuspended(const ThreadRecord* record)
{
    return record && (record->state.load(std::memory_order_acquire) & QK_THREAD_SUSPENDED) ? 1 : 0;
}

void qkSetThreadIdleLimit(ThreadRecord* record, uint64_t nanoseconds)
{
    if (record)
        record->idleLimit = nanoseconds;
}

// Maps priority p to nice clamp(-2p, -20, 19): 5 gives -10 and -15 gives 19. The setpriority
// result is ignored and the answer is 1 for any non-null record.
int qkSetThreadPriority(ThreadRecord* record, int32_t priority)
{
    if (!record)
        return 0;
    // Higher engine priorities map to lower nice values; raising needs privileges the
    // process may lack, and then the thread simply keeps its priority.
    int nice = std::clamp(-priority * 2, -20, 19);
    setpriority(PRIO_PROCESS, static_cast<id_t>(record->threadId.load(std::memory_order_acquire)), nice);
    return 1;
}
