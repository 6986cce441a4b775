// Task pools: the slot state machine, task lists and the parallel-for cutter.
#include "kernel/services/qkTaskPool.h"

#include "kernel/services/qkLog.h"
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkSharedRandom.h"
#include "kernel/services/qkTimedQueue.h"
#include "kernel/services/qkWorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

// Lock order, everywhere both are held: the task lock first, then a pool lock.

namespace
{
// At most this many parallel-for batches can be in flight; a caller that finds none free runs its
// whole range on its own thread.
constexpr uint32_t BATCHES = 4;

// The free tasks are freeTasks[tasksInUse, taskCount): qkAllocTask pops the entry at tasksInUse
// and ReturnTask pushes one back just below it, so this array works as a stack guarded by
// taskLock.
struct TaskSystem
{
    std::atomic<int> initialised{0};
    TaskPool* pools = nullptr;
    uint32_t rows = 0;
    // Counts created pools, so qkRunTaskPools can return at once when there are none.
    std::atomic<uint32_t> livePools{0};
    Task* tasks = nullptr;
    uint32_t taskCount = 0;
    Task** freeTasks = nullptr;
    uint32_t tasksInUse = 0;
    // Guards the free-task stack and tasksInUse; when a pool lock is also needed, this one is
    // taken first.
    KernelLock taskLock;
    ParallelForBatch batches[BATCHES];
};

TaskSystem g_tasks;

// Per-run slot-0 limits selected by a parallel-for's limit index; none is set in this engine.
const uint16_t g_limitTable[15] = {};

// Answers null before initialisation, for a row past the table, and for a pool that was never
// created or has been destroyed.
TaskPool* PoolOf(uint32_t row)
{
    if (!g_tasks.initialised.load(std::memory_order_acquire) || row >= g_tasks.rows)
        return nullptr;
    TaskPool* pool = &g_tasks.pools[row];
    return pool->inUse.load(std::memory_order_acquire) ? pool : nullptr;
}

// In KICKED or IDLE no thread is walking the lists. In every other state the current slot's lists
// are walked without the pool lock, so changes to that slot must be refused.
bool SlotBeingRun(const TaskPool* pool, uint16_t slot)
{
    int state = pool->state.load(std::memory_order_acquire);
    // Acquire pairs with the finisher's release of the next slot: its unlocked walk of the
    // slot it finished happens before anyone changes that slot's list.
    return state != QK_POOL_KICKED && state != QK_POOL_IDLE &&
           pool->currentSlot.load(std::memory_order_acquire) == slot;
}

// A child lives in its parent's firstChild list; a top-level task lives in its pool's head list
// for its slot.
Task** ListHead(Task* task)
{
    return task->parent ? &task->parent->firstChild : &task->pool->heads[task->slot];
}

// Insert before the first entry whose priority is not greater (equal priorities: newest first).
void InsertIntoList(Task** head, Task* task, Task* parent, uint16_t slot)
{
    // Lists are kept in descending priority. For example, with priorities 5, 3, 3, 1, a new task
    // of priority 3 stops at the first 3 and goes between 5 and it.
    Task* prev = nullptr;
    Task* at = *head;
    while (at && at->priority > task->priority)
    {
        prev = at;
        at = at->nextSibling;
    }
    task->prevSibling = prev;
    task->nextSibling = at;
    if (at)
        at->prevSibling = task;
    if (prev)
        prev->nextSibling = task;
    else
        *head = task;
    // The parent and slot are recorded here because ListHead relies on them later to find the list
    // again.
    task->flags |= QK_TASK_LINKED;
    task->context.progress = 0.0f;
    task->parent = parent;
    task->slot = slot;
}

void RemoveFromList(Task* task)
{
    Task** head = ListHead(task);
    // The head is moved only when the task really is the head, so a task whose links are already
    // null leaves the list untouched.
    if (task->prevSibling)
        task->prevSibling->nextSibling = task->nextSibling;
    else if (*head == task)
        *head = task->nextSibling;
    if (task->nextSibling)
        task->nextSibling->prevSibling = task->prevSibling;
}

void ReturnTask(Task* task)
{
    // Pushes the task back onto the free stack; the caller must hold taskLock.
    task->flags &= ~QK_TASK_IN_USE;
    g_tasks.freeTasks[--g_tasks.tasksInUse] = task;
}

// Children are returned first, one by one. The next sibling is saved before recursing because
// FreeSubtree clears the child's links.
void FreeSubtree(Task* task)
{
    Task* child = task->firstChild;
    while (child)
    {
        Task* next = child->nextSibling;
        FreeSubtree(child);
        child = next;
    }
    task->firstChild = task->parent = task->prevSibling = task->nextSibling = nullptr;
    task->flags &= ~QK_TASK_LINKED;
    ReturnTask(task);
}

// Locks held by the caller.
void UnlinkLocked(Task* task, int childMode, int free)
{
    // childMode 0 keeps the children attached to the task. Mode 1 moves them up to the task's
    // parent, or to the pool's slot list when there is none. Mode 2 moves them to the slot list.
    // Any other mode frees the whole subtree. Moved children are re-sorted by InsertIntoList.
    if (task->flags & QK_TASK_LINKED)
    {
        RemoveFromList(task);
        Task* child = task->firstChild;
        if (childMode != 0)
            task->firstChild = nullptr;
        while (childMode != 0 && child)
        {
            Task* next = child->nextSibling;
            child->flags &= ~QK_TASK_LINKED;
            child->prevSibling = child->nextSibling = nullptr;
            // The task's parent is still set here; it is cleared only after the children have
            // moved, because mode 1 needs it.
            if (childMode == 1 && task->parent)
                InsertIntoList(&task->parent->firstChild, child, task->parent, task->slot);
            else if (childMode == 1 || childMode == 2)
                InsertIntoList(&task->pool->heads[task->slot], child, nullptr, task->slot);
            else
                FreeSubtree(child);
            child = next;
        }
    }
    // The links are cleared even for a task that was not linked, so every task leaving this
    // function is in the same unlinked state.
    task->flags &= ~QK_TASK_LINKED;
    task->prevSibling = task->nextSibling = nullptr;
    task->parent = nullptr;
    if (free)
        ReturnTask(task);
}

// Tasks this thread has run: a pool answers only busy or idle, the workers need to know they worked.
thread_local uint32_t t_tasksRun = 0;

void RunTask(Task* task)
{
    // A task with no function is skipped and not counted in t_tasksRun.
    if (!task->function)
        return;
    ++t_tasksRun;
    TaskContext& context = task->context;
    if (Task* parent = task->parent)
    {
        // INHERIT_78TO56 wins over INHERIT_56: the parent's words 6 and 7 become this task's words
        // 4 and 5.
        if (task->flags & QK_TASK_INHERIT_78TO56)
        {
            context.words[4] = parent->context.words[6];
            context.words[5] = parent->context.words[7];
        }
        else if (task->flags & QK_TASK_INHERIT_56)
        {
            context.words[4] = parent->context.words[4];
            context.words[5] = parent->context.words[5];
        }
        if (task->flags & QK_TASK_INHERIT_34)
        {
            context.words[2] = parent->context.words[2];
            context.words[3] = parent->context.words[3];
        }
    }
    // A function that leaves done at 0 is taken as complete and its progress set to 100; a nonzero
    // done keeps whatever progress the function set.
    context.progress = 0.0f;
    context.done = 0;
    task->function(&context);
    if (context.done == 0)
        context.progress = 100.0f;
}

// Depth first: a task, its children, then its next sibling.
template <typename Visit> void VisitSlot(Task* head, Visit visit)
{
    // The recursion goes as deep as the task tree.
    for (Task* task = head; task; task = task->nextSibling)
    {
        visit(task);
        if (task->firstChild)
            VisitSlot(task->firstChild, visit);
    }
}

// Context words 3 and 4 as the prepare and finish hooks see them: the parent's when the task inherits them.
void Words34(const Task* task, uintptr_t* w3, uintptr_t* w4)
{
    // The parent's words are used only when the flag is set and a parent exists; otherwise the
    // task's own words are used.
    const uintptr_t* w = (task->flags & QK_TASK_INHERIT_34) && task->parent ? task->parent->context.words
                                                                            : task->context.words;
    *w3 = w[2];
    *w4 = w[3];
}

// Snapshots words 8 and 9 into prepared, runs the prepare hook, and sets runNext to nextSibling
// for every task and child. This lets the run loop walk the slot without the lock. Answers the
// task count capped by the slot limit; for example, 12 tasks with a limit of 4 give 4, which the
// caller uses as the number of workers to wake.
uint32_t PrepareSlot(TaskPool* pool, uint16_t slot)
{
    uint32_t count = 0;
    VisitSlot(pool->heads[slot],
              [&count](Task* task)
              {
                  task->prepared[0] = task->context.words[8];
                  task->prepared[1] = task->context.words[9];
                  if (task->prepare)
                  {
                      const uintptr_t* w = task->context.words;
                      uintptr_t w3, w4;
                      Words34(task, &w3, &w4);
                      // Inherited words 4 and 5 are passed as 0 because RunTask copies the
                      // parent's values in only later, at run time.
                      bool inherit56 = task->flags & (QK_TASK_INHERIT_56 | QK_TASK_INHERIT_78TO56);
                      task->prepare(task, task->value, w[0], w[1], w3, w4, inherit56 ? 0 : w[4],
                                    inherit56 ? 0 : w[5], &task->prepared[0], &task->prepared[1]);
                  }
                  task->runNext = task->nextSibling;
                  ++count;
              });
    return std::min<uint32_t>(count, pool->limits[slot].load(std::memory_order_relaxed));
}

// 0 when the last slot has finished (the pool's work is done).
int FinishSlot(TaskPool* pool)
{
    // Runs the finish hooks in the same depth-first order as preparation. It then advances
    // currentSlot, wrapping to 0 after lastSlot so the next kick starts again at slot 0.
    uint16_t slot = pool->currentSlot.load(std::memory_order_relaxed);
    VisitSlot(pool->heads[slot],
              [](Task* task)
              {
                  if (task->finish)
                  {
                      const uintptr_t* w = task->context.words;
                      uintptr_t w3, w4;
                      Words34(task, &w3, &w4);
                      // Finish hooks always receive words 6 and 7 and the values the prepare hook
                      // left in prepared.
                      task->finish(task, task->value, w[0], w[1], w3, w4, w[6], w[7], task->prepared[0],
                                   task->prepared[1]);
                  }
              });
    if (slot >= pool->lastSlot)
    {
        pool->currentSlot.store(0, std::memory_order_release);
        return 0;
    }
    pool->currentSlot.store(static_cast<uint16_t>(slot + 1), std::memory_order_release);
    return 1;
}

// True when the current slot has a limit and at least that many of its tasks are running. For
// example, with a limit of 2 and 2 running, the caller backs off without taking a task.
bool LimitReached(const TaskPool* pool)
{
    uint16_t limit =
        pool->limits[pool->currentSlot.load(std::memory_order_relaxed)].load(std::memory_order_relaxed);
    return limit != QK_SLOT_NO_LIMIT && pool->running.load(std::memory_order_relaxed) >= limit;
}

// The last chunks of a slot usually end within microseconds: watch the state for a short
// spell before yielding, which costs a system call and may hand the core away.
void TpAwaitStateChange(const TaskPool* pool)
{
    // Any change from the state seen here ends the wait, whatever the new state is. The clock is
    // read once per batch of 32 pauses, not on every pause.
    int seen = pool->state.load(std::memory_order_acquire);
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    do
    {
        for (int i = 0; i < 32; ++i)
        {
            qkSpinPause();
            if (pool->state.load(std::memory_order_acquire) != seen)
                return;
        }
    } while (std::chrono::steady_clock::now() < until);
    qkSleep(0);
}

// Word 9 of a parallel-for chunk marks it as run: a chunk still linked when another caller
// kicks the same pool must not run twice.
constexpr int CHUNK_RAN_WORD = 8;

// The plain context word is read through atomic_ref because another thread may set it at the same
// moment; the acquire load pairs with the trampoline's exchange.
bool ChunkRan(Task* task)
{
    return std::atomic_ref<uintptr_t>(task->context.words[CHUNK_RAN_WORD]).load(std::memory_order_acquire) !=
           0;
}

void ParallelForTrampoline(TaskContext* context)
{
    std::atomic_ref<uintptr_t> ran(context->words[CHUNK_RAN_WORD]);
    // Only the first caller to swap in 1 sees 0 and runs the chunk; any later caller returns
    // without doing anything.
    if (ran.exchange(1, std::memory_order_acq_rel) != 0)
        return;
    const uintptr_t* w = context->words;
    // The layout matches what qkParallelFor writes: word 4 holds the function, 5 the chunk length,
    // 6 the first index and 7 the stride, while words 0 and 1 carry the user values.
    ParallelForFunction function = reinterpret_cast<ParallelForFunction>(w[4]);
    function(static_cast<uint32_t>(w[6]), static_cast<uint32_t>(w[5]), static_cast<uint32_t>(w[7]), w[0],
             w[1]);
}

// Runs the pool until every chunk of the batch has run: a pool that was busy on another
// slot when the chunks went in runs them only on a later kick.
void RunBatch(ParallelForBatch* batch)
{
    for (;;)
    {
        // The chunks are checked after each idle run; a pool destroyed meanwhile ends the wait.
        qkRunTaskPoolUntilIdle(batch->row);
        bool allRan = true;
        TaskPool* pool = PoolOf(batch->row);
        if (!pool)
            return;
        for (uint32_t i = 0; i < batch->taskCount && allRan; ++i)
            allRan = ChunkRan(batch->tasks[i]);
        if (allRan)
            return;
        // When the kick fails because the pool is already busy, the next pass runs it again until
        // it is idle.
        qkKickTaskPool(batch->row, 1, 1);
    }
}

// Unlinks and frees the batch's chunks once slot 0 is not being run (another caller may have
// kicked the pool meanwhile).
void FreeBatchTasks(ParallelForBatch* batch)
{
    // When slot 0 is being run, both locks are dropped and this thread helps the pool along before
    // retrying. Waiting while holding the pool lock would block the runner, which needs that lock.
    TaskPool* pool = PoolOf(batch->row);
    for (;;)
    {
        qkEnterLock(&g_tasks.taskLock);
        if (pool)
        {
            qkEnterLock(&pool->lock);
            if (SlotBeingRun(pool, 0))
            {
                qkLeaveLock(&pool->lock);
                qkLeaveLock(&g_tasks.taskLock);
                qkRunTaskPool(batch->row);
                qkSleep(0);
                continue;
            }
        }
        for (uint32_t i = 0; i < batch->taskCount; ++i)
        {
            Task* task = batch->tasks[i];
            // A chunk no longer in use, such as one freed when its pool was destroyed, is skipped.
            // Mode 3 also frees any children.
            if (task->flags & QK_TASK_IN_USE)
                UnlinkLocked(task, 3, 1);
        }
        batch->taskCount = 0;
        if (pool)
            qkLeaveLock(&pool->lock);
        qkLeaveLock(&g_tasks.taskLock);
        return;
    }
}

// delete[] on null does nothing, so this also undoes a partly failed initialisation.
void FreeTaskArrays()
{
    delete[] g_tasks.pools;
    delete[] g_tasks.tasks;
    delete[] g_tasks.freeTasks;
    g_tasks.pools = nullptr;
    g_tasks.tasks = nullptr;
    g_tasks.freeTasks = nullptr;
}
} // namespace

int qkInitTaskSystem(uint32_t tasks, uint32_t immediateTasks, uint32_t pools)
{
    // A second call while initialised answers 1 without reallocating, even if the sizes differ.
    if (g_tasks.initialised.load(std::memory_order_acquire))
        return 1;
    // The arrays are value-initialised, so every pool starts with inUse 0 and null lists.
    g_tasks.pools = new (std::nothrow) TaskPool[pools]();
    g_tasks.tasks = new (std::nothrow) Task[tasks]();
    g_tasks.freeTasks = new (std::nothrow) Task*[tasks]();
    // On any failure all three arrays are freed and initialised stays 0, so a later call can try
    // again.
    if (!g_tasks.pools || !g_tasks.tasks || !g_tasks.freeTasks || !qkInitTimedQueues(immediateTasks))
    {
        FreeTaskArrays();
        qkLog("qkInitTaskSystem: out of memory for %u tasks\n", tasks);
        return 0;
    }
    g_tasks.rows = pools;
    g_tasks.taskCount = tasks;
    // Every task starts on the free stack, and tasksInUse at 0 means all of them are free.
    for (uint32_t i = 0; i < tasks; ++i)
        g_tasks.freeTasks[i] = &g_tasks.tasks[i];
    g_tasks.tasksInUse = 0;
    for (uint32_t i = 0; i < pools; ++i)
        g_tasks.pools[i].state.store(QK_POOL_IDLE, std::memory_order_relaxed);
    qkConstructLock(&g_tasks.taskLock, QK_LOCK_SPIN);
    for (ParallelForBatch& batch : g_tasks.batches)
    {
        batch.inUse.store(0, std::memory_order_relaxed);
        batch.taskCount = 0;
    }
    g_tasks.livePools.store(0, std::memory_order_relaxed);
    // The release store publishes all the setup above to the acquire load in PoolOf.
    g_tasks.initialised.store(1, std::memory_order_release);
    return 1;
}

void qkShutdownTaskSystem()
{
    if (!g_tasks.initialised.load(std::memory_order_acquire))
        return;
    for (uint32_t row = 0; row < g_tasks.rows; ++row)
    {
        if (g_tasks.pools[row].inUse.load(std::memory_order_acquire))
            qkDestroyTaskPool(row);
    }
    // Once this flag is cleared, PoolOf answers null before the arrays are freed.
    g_tasks.initialised.store(0, std::memory_order_release);
    qkShutdownTimedQueues();
    FreeTaskArrays();
    g_tasks.rows = 0;
    g_tasks.taskCount = 0;
    g_tasks.tasksInUse = 0;
    qkDeleteLock(&g_tasks.taskLock);
}

int qkCreateTaskPool(uint32_t row, uint16_t lastSlot, const char* name)
{
    if (!g_tasks.initialised.load(std::memory_order_acquire) || row >= g_tasks.rows)
        return 0;
    TaskPool* pool = &g_tasks.pools[row];
    if (pool->inUse.load(std::memory_order_acquire))
        return 0;
    // There are lastSlot + 1 entries for slots 0 through lastSlot; for example, lastSlot 2 gives
    // three lists and three limits.
    pool->limits = new (std::nothrow) std::atomic<uint16_t>[lastSlot + 1];
    pool->heads = new (std::nothrow) Task*[lastSlot + 1]();
    if (!pool->limits || !pool->heads)
    {
        delete[] pool->limits;
        delete[] pool->heads;
        pool->limits = nullptr;
        pool->heads = nullptr;
        qkLog("qkCreateTaskPool: out of memory for '%s'\n", name ? name : "");
        return 0;
    }
    for (uint32_t i = 0; i <= lastSlot; ++i)
        pool->limits[i].store(QK_SLOT_NO_LIMIT, std::memory_order_relaxed);
    pool->lastSlot = lastSlot;
    pool->currentSlot.store(0, std::memory_order_relaxed);
    pool->running.store(0, std::memory_order_relaxed);
    pool->runPos = nullptr;
    pool->state.store(QK_POOL_IDLE, std::memory_order_relaxed);
    qkConstructLock(&pool->lock, QK_LOCK_SPIN);
    // inUse is stored last with release, so PoolOf never hands out a half-built pool.
    pool->inUse.store(1, std::memory_order_release);
    g_tasks.livePools.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

void qkDestroyTaskPool(uint32_t row)
{
    TaskPool* pool = PoolOf(row);
    if (!pool)
        return;
    // Tasks still linked return to the free array.
    qkEnterLock(&g_tasks.taskLock);
    qkEnterLock(&pool->lock);
    // inUse is cleared first, under both locks, so PoolOf and the add and remove calls refuse this
    // pool from now on.
    pool->inUse.store(0, std::memory_order_release);
    for (uint16_t slot = 0; slot <= pool->lastSlot; ++slot)
    {
        // Mode 3 removes the head and frees its subtree, so this loop drains the list until it is
        // empty.
        while (Task* task = pool->heads[slot])
            UnlinkLocked(task, 3, 1);
    }
    qkLeaveLock(&pool->lock);
    qkLeaveLock(&g_tasks.taskLock);
    // The arrays are freed only after both locks are released.
    delete[] pool->limits;
    delete[] pool->heads;
    pool->limits = nullptr;
    pool->heads = nullptr;
    qkDeleteLock(&pool->lock);
    g_tasks.livePools.fetch_sub(1, std::memory_order_relaxed);
}

TaskPool* qkGetTaskPool(uint32_t row)
{
    return PoolOf(row);
}

int qkTaskPoolExists(uint32_t row)
{
    return PoolOf(row) ? 1 : 0;
}

int qkIsTaskPoolIdle(uint32_t row)
{
    TaskPool* pool = PoolOf(row);
    return pool && pool->state.load(std::memory_order_acquire) == QK_POOL_IDLE ? 1 : 0;
}

uint32_t qkCountFreeTasks()
{
    if (!g_tasks.initialised.load(std::memory_order_acquire))
        return 0;
    qkEnterLock(&g_tasks.taskLock);
    uint32_t free = g_tasks.taskCount - g_tasks.tasksInUse;
    qkLeaveLock(&g_tasks.taskLock);
    return free;
}

int qkSetSlotLimit(uint32_t row, uint16_t slot, uint16_t limit)
{
    TaskPool* pool = PoolOf(row);
    if (!pool || slot > pool->lastSlot)
        return 0;
    qkEnterLock(&pool->lock);
    pool->limits[slot].store(limit, std::memory_order_relaxed);
    qkLeaveLock(&pool->lock);
    return 1;
}

Task* qkAllocTask(uint32_t row, const char* name, int lockHeld)
{
    // Pops a task from the free stack and zeroes it; answers null when the pool does not exist or
    // every task is in use. A lockHeld of 1 means the caller already holds taskLock.
    TaskPool* pool = PoolOf(row);
    if (!pool)
        return nullptr;
    if (!lockHeld)
        qkEnterLock(&g_tasks.taskLock);
    Task* task = nullptr;
    if (g_tasks.tasksInUse < g_tasks.taskCount)
    {
        task = g_tasks.freeTasks[g_tasks.tasksInUse++];
        // Every field is cleared, links and flags included, before IN_USE and the pool are set.
        std::memset(static_cast<void*>(task), 0, sizeof(Task));
        task->flags = QK_TASK_IN_USE;
        task->pool = pool;
    }
    if (!lockHeld)
        qkLeaveLock(&g_tasks.taskLock);
    return task;
}

int qkUnlinkTask(Task* task, int childMode, int free, int lock)
{
    if (!task)
        return 0;
    TaskPool* pool = task->pool;
    bool linked = task->flags & QK_TASK_LINKED;
    // The task lock is needed only to free a task (the stack), and the pool lock only when the
    // task sits in a list.
    bool takeTaskLock = free && lock;
    bool takePoolLock = linked && lock;
    // A linked task whose pool is gone cannot be unlinked and answers 0.
    if (linked && !(pool && pool->inUse.load(std::memory_order_acquire)))
        return 0;
    if (takeTaskLock)
        qkEnterLock(&g_tasks.taskLock);
    if (takePoolLock)
        qkEnterLock(&pool->lock);
    // Answers 0 while a runner walks the task's slot, leaving the task unchanged; the caller may
    // retry later.
    if (linked && SlotBeingRun(pool, task->slot))
    {
        if (takePoolLock)
            qkLeaveLock(&pool->lock);
        if (takeTaskLock)
            qkLeaveLock(&g_tasks.taskLock);
        return 0;
    }
    UnlinkLocked(task, childMode, free);
    if (takePoolLock)
        qkLeaveLock(&pool->lock);
    if (takeTaskLock)
        qkLeaveLock(&g_tasks.taskLock);
    return 1;
}

int qkFreeTask(Task* task, int childMode)
{
    // childMode 0 would leave the children hanging off a task returned to the free stack, so it is
    // refused.
    if (!task || !(task->flags & QK_TASK_IN_USE) || childMode == 0)
        return 0;
    return qkUnlinkTask(task, childMode, 1, 1);
}

int qkAddTaskToPool(Task* task, uint16_t slot, int lockHeld)
{
    TaskPool* pool = task ? task->pool : nullptr;
    if (!pool || !pool->inUse.load(std::memory_order_acquire) || slot > pool->lastSlot)
        return 0;
    if (!lockHeld)
        qkEnterLock(&pool->lock);
    int ok = 0;
    // Refused when either the target slot or the slot the task currently sits in is being run.
    if (!SlotBeingRun(pool, slot) && !((task->flags & QK_TASK_LINKED) && SlotBeingRun(pool, task->slot)))
    {
        if (task->flags & QK_TASK_LINKED)
            UnlinkLocked(task, 0, 0);
        InsertIntoList(&pool->heads[slot], task, nullptr, slot);
        ok = 1;
    }
    if (!lockHeld)
        qkLeaveLock(&pool->lock);
    return ok;
}

int qkAddChildTask(Task* parent, Task* task, int lockHeld)
{
    // The child must be unlinked and belong to the same pool, and the parent must already be
    // linked.
    if (!parent || !task || parent == task || parent->pool != task->pool || (task->flags & QK_TASK_LINKED) ||
        !(parent->flags & QK_TASK_LINKED))
        return 0;
    TaskPool* pool = parent->pool;
    if (!lockHeld)
        qkEnterLock(&pool->lock);
    int ok = 0;
    if (!SlotBeingRun(pool, parent->slot))
    {
        // The child takes its parent's slot.
        InsertIntoList(&parent->firstChild, task, parent, parent->slot);
        ok = 1;
    }
    if (!lockHeld)
        qkLeaveLock(&pool->lock);
    return ok;
}

int qkSetTaskPriority(Task* task, uint16_t priority, int lockHeld)
{
    if (!task)
        return 0;
    // An unchanged priority answers 1 at once, without taking the lock.
    if (task->priority == priority)
        return 1;
    TaskPool* pool = task->pool;
    if (!lockHeld)
        qkEnterLock(&pool->lock);
    int ok = 0;
    // An unlinked task just takes the new value; a linked one is removed and reinserted so its
    // list stays in priority order.
    if (!(task->flags & QK_TASK_LINKED))
    {
        task->priority = priority;
        ok = 1;
    }
    else if (!SlotBeingRun(pool, task->slot))
    {
        Task* parent = task->parent;
        uint16_t slot = task->slot;
        RemoveFromList(task);
        task->priority = priority;
        InsertIntoList(parent ? &parent->firstChild : &pool->heads[slot], task, parent, slot);
        ok = 1;
    }
    if (!lockHeld)
        qkLeaveLock(&pool->lock);
    return ok;
}

int qkRemoveTaskFromPool(Task* task, int lockHeld)
{
    if (!task || !task->pool || !task->pool->inUse.load(std::memory_order_acquire))
        return 0;
    TaskPool* pool = task->pool;
    if (!lockHeld)
        qkEnterLock(&pool->lock);
    int ok = 0;
    // An unlinked task is accepted as already removed; mode 0 leaves its children attached.
    if (!(task->flags & QK_TASK_LINKED) || !SlotBeingRun(pool, task->slot))
    {
        UnlinkLocked(task, 0, 0);
        ok = 1;
    }
    if (!lockHeld)
        qkLeaveLock(&pool->lock);
    return ok;
}

int qkKickTaskPool(uint32_t row, int wake, int runHere)
{
    // Only an IDLE pool moves to KICKED; a busy or absent pool answers 0. When workers are wanted,
    // one is woken if wake is set. With no workers, runHere makes the caller run the pool until it
    // is idle.
    TaskPool* pool = PoolOf(row);
    if (!pool)
        return 0;
    qkEnterLock(&pool->lock);
    if (pool->state.load(std::memory_order_relaxed) != QK_POOL_IDLE)
    {
        qkLeaveLock(&pool->lock);
        return 0;
    }
    pool->state.store(QK_POOL_KICKED, std::memory_order_release);
    qkLeaveLock(&pool->lock);
    WorkerPool* workers = qkGetKernelWorkerPool();
    if (qkGetWantedWorkers(workers) > 0)
    {
        if (wake)
            qkWakeWorkers(workers, 1);
    }
    else if (runHere)
        qkRunTaskPoolUntilIdle(row);
    return 1;
}

int qkRunTaskPool(uint32_t row)
{
    TaskPool* pool = PoolOf(row);
    if (!pool)
        return 0;
    // This fast path reads the state without the lock. PREPARING and FINISHING mean another thread
    // holds the single-threaded step, so the call answers 1, meaning busy.
    int state = pool->state.load(std::memory_order_acquire);
    switch (state)
    {
    case QK_POOL_PREPARING:
    case QK_POOL_FINISHING:
        return 1;
    case QK_POOL_LAST_RUNNING:
        // Another thread runs the slot's last tasks. The answer is 1 only when a slot beyond the
        // next remains; for example, with lastSlot 3, a currentSlot of 1 answers 1 and a
        // currentSlot of 2 answers 0.
        return pool->currentSlot.load(std::memory_order_relaxed) + 1 < pool->lastSlot ? 1 : 0;
    case QK_POOL_IDLE:
        return 0;
    default:
        // For KICKED or RUNNING, the lock is skipped when the slot limit is already reached.
        if (LimitReached(pool))
            return 1;
        break;
    }

    qkEnterLock(&pool->lock);
    for (;;)
    {
        state = pool->state.load(std::memory_order_relaxed);
        if (state == QK_POOL_KICKED)
        {
            // PREPARING shuts other threads out of this step, so the lock can be dropped while the
            // hooks run; SlotBeingRun keeps the lists from changing meanwhile.
            pool->state.store(QK_POOL_PREPARING, std::memory_order_release);
            qkLeaveLock(&pool->lock);
            uint32_t prepared = PrepareSlot(pool, pool->currentSlot.load(std::memory_order_relaxed));
            qkEnterLock(&pool->lock);
            pool->runPos = pool->heads[pool->currentSlot.load(std::memory_order_relaxed)];
            pool->state.store(QK_POOL_RUNNING, std::memory_order_release);
            WorkerPool* workers = qkGetKernelWorkerPool();
            // As many workers are woken as tasks were prepared, which already respects the slot
            // limit.
            if (workers && prepared > 0)
            {
                qkLeaveLock(&pool->lock);
                qkWakeWorkers(workers, prepared);
                qkEnterLock(&pool->lock);
            }
            continue;
        }
        if (state != QK_POOL_RUNNING)
        {
            qkLeaveLock(&pool->lock);
            return state == QK_POOL_IDLE ? 0 : 1;
        }
        if (Task* task = pool->runPos)
        {
            if (LimitReached(pool))
            {
                qkLeaveLock(&pool->lock);
                return 1;
            }
            // runPos advances under the lock, so each task is taken by exactly one thread; running
            // counts the tasks in flight.
            pool->runPos = task->runNext;
            pool->running.fetch_add(1, std::memory_order_relaxed);
            qkLeaveLock(&pool->lock);
            RunTask(task);
            qkEnterLock(&pool->lock);
            pool->running.fetch_sub(1, std::memory_order_relaxed);
            uint32_t children = 0;
            // Children are spliced in ahead of the rest. For example, if runPos was C and task A
            // has children A1 and A2, the order becomes A1, A2, C.
            if (task->firstChild)
            {
                Task* last = task->firstChild;
                for (children = 1; last->runNext; ++children)
                    last = last->runNext;
                last->runNext = pool->runPos;
                pool->runPos = task->firstChild;
            }
            // Whoever ran the last task of the slot must see it through to its finish.
            pool->state.store(QK_POOL_RUNNING, std::memory_order_release);
            // Sleeping workers are told of the children: they run only after their parent.
            WorkerPool* workers = children > 1 ? qkGetKernelWorkerPool() : nullptr;
            if (workers)
            {
                qkLeaveLock(&pool->lock);
                qkWakeWorkers(workers, children - 1);
                qkEnterLock(&pool->lock);
            }
            continue;
        }
        // No task is left, but others are still running. This thread stops; the thread that ends
        // the last task sets RUNNING again, comes back here with running at 0, and finishes the
        // slot.
        if (pool->running.load(std::memory_order_relaxed) > 0)
        {
            pool->state.store(QK_POOL_LAST_RUNNING, std::memory_order_release);
            qkLeaveLock(&pool->lock);
            return 1;
        }
        // FINISHING is set before unlocking, so only this thread runs FinishSlot, and it runs
        // without the lock.
        pool->state.store(QK_POOL_FINISHING, std::memory_order_release);
        qkLeaveLock(&pool->lock);
        if (!FinishSlot(pool))
        {
            // The last slot is done: the pool goes IDLE, and FinishSlot has already reset
            // currentSlot to 0.
            pool->state.store(QK_POOL_IDLE, std::memory_order_release);
            return 0;
        }
        qkEnterLock(&pool->lock);
        // More slots remain: the state returns to KICKED under the lock, and the loop prepares the
        // next slot.
        pool->state.store(QK_POOL_KICKED, std::memory_order_release);
    }
}

uint32_t qkTasksRunHere()
{
    return t_tasksRun;
}

int qkRunTaskPools()
{
    if (!g_tasks.initialised.load(std::memory_order_acquire) || g_tasks.livePools.load() == 0)
        return 0;
    uint32_t rows = g_tasks.rows;
    // A random start row spreads threads over the pools. start ranges over 0..rows and is wrapped
    // by the modulo below. The result is the largest answer, so it is 1 when any pool is busy.
    uint32_t start = static_cast<uint32_t>(qkSharedRandom()) % (rows + 1);
    int answer = 0;
    for (uint32_t i = 0; i < rows; ++i)
    {
        uint32_t row = (start + i) % rows;
        if (g_tasks.pools[row].inUse.load(std::memory_order_acquire))
            answer = std::max(answer, qkRunTaskPool(row));
    }
    return answer;
}

void qkRunTaskPoolUntilIdle(uint32_t row)
{
    TaskPool* pool = PoolOf(row);
    if (!pool)
        return;
    while (pool->state.load(std::memory_order_acquire) != QK_POOL_IDLE)
    {
        // While the pool is busy or another thread still holds it, this thread briefly watches the
        // state instead of calling in a tight loop.
        if (qkRunTaskPool(row) != 0 || pool->state.load(std::memory_order_acquire) != QK_POOL_IDLE)
            TpAwaitStateChange(pool);
    }
}

void qkRunAndWaitTaskPool(uint32_t row, uint32_t start, uint32_t count, uint32_t stride,
                          ParallelForFunction function, uintptr_t user1, uintptr_t user2)
{
    // A pool already busy with another caller is not kicked; either way the whole range runs here.
    if (qkIsTaskPoolIdle(row))
        qkKickTaskPool(row, 1, 1);
    function(start, count, stride, user1, user2);
    qkRunTaskPoolUntilIdle(row);
}

uint32_t qkParallelForChunks(uint32_t count, uint32_t n, uint32_t sizes[QK_MAX_PARALLEL_CHUNKS])
{
    // With caps that do not bind, count 100 and n 2 give per 50, so six big chunks of 5 and six
    // small ones splitting 70: 12, 12, 12, 12, 11, 11, then 5 six times. Count 12 and n 2 give 3,
    // 2, 2, 2, then 1, 1, 1. Count 5 and n 2 (per below 4) give no big chunks: 2, 1, 1, 1.
    if (count == 0)
        return 0;
    n = std::max<uint32_t>(n, 1);
    uint32_t per = count / n;
    uint32_t bigCount = 0;
    uint32_t bigSize = 0;
    uint32_t smallCount;
    if (per < 10)
    {
        if (per > 3)
        {
            bigCount = n + 1;
            bigSize = per / 4;
        }
        smallCount = 2 * n;
    }
    else
    {
        bigCount = 3 * n;
        bigSize = per / 10;
        smallCount = 3 * n;
    }
    // This leaves room for at least one small chunk.
    bigCount = std::min(bigCount, QK_MAX_PARALLEL_CHUNKS - 1);
    uint32_t rest = count - bigSize * bigCount;
    smallCount = std::min(smallCount, rest);
    // The total is capped at QK_MAX_PARALLEL_CHUNKS; below the cap, at least one small chunk is
    // kept.
    if (smallCount >= QK_MAX_PARALLEL_CHUNKS - bigCount)
        smallCount = QK_MAX_PARALLEL_CHUNKS - bigCount;
    else
        smallCount = std::max<uint32_t>(smallCount, 1);
    uint32_t smallSize = rest / smallCount;
    uint32_t extra = rest % smallCount;
    uint32_t made = 0;
    // Small chunks come first, and the remainder adds one to each of the first extra chunks.
    for (uint32_t i = 0; i < smallCount; ++i)
        sizes[made++] = smallSize + (i < extra ? 1 : 0);
    for (uint32_t i = 0; i < bigCount; ++i)
        sizes[made++] = bigSize;
    return made;
}

void qkParallelFor(uint32_t row, const char* name, uint32_t start, uint32_t count, uint32_t stride,
                   ParallelForFunction function, uintptr_t user1, uintptr_t user2, uint32_t limitIndex,
                   int wait, ParallelForBatch** outBatch)
{
    if (outBatch)
        *outBatch = nullptr;
    TaskPool* pool = PoolOf(row);
    if (!pool || !function)
        return;
    ParallelForBatch* batch = nullptr;
    qkEnterLock(&g_tasks.taskLock);
    // The batch is claimed under the task lock, so two callers cannot take the same one.
    for (ParallelForBatch& candidate : g_tasks.batches)
    {
        if (!candidate.inUse.load(std::memory_order_relaxed))
        {
            batch = &candidate;
            batch->inUse.store(1, std::memory_order_relaxed);
            break;
        }
    }
    qkLeaveLock(&g_tasks.taskLock);
    if (!batch)
    {
        qkRunAndWaitTaskPool(row, start, count, stride, function, user1, user2);
        return;
    }
    // n counts the caller when it waits, plus the wanted workers. A waiting caller with no workers
    // takes the serial path and makes no tasks.
    uint32_t n = (wait ? 1u : 0u) + qkGetWantedWorkers(qkGetKernelWorkerPool());
    n = std::max<uint32_t>(n, 1);
    if (wait && n == 1)
    {
        batch->inUse.store(0, std::memory_order_release);
        qkRunAndWaitTaskPool(row, start, count, stride, function, user1, user2);
        return;
    }

    batch->row = row;
    batch->taskCount = 0;
    uint32_t offset = 0;
    if (count > 0)
    {
        uint32_t sizes[QK_MAX_PARALLEL_CHUNKS];
        uint32_t chunks = qkParallelForChunks(count, n, sizes);
        qkEnterLock(&g_tasks.taskLock);
        qkEnterLock(&pool->lock);
        for (uint32_t i = 0; i < chunks; ++i)
        {
            Task* task = qkAllocTask(row, name, 1);
            if (!task)
                break;
            TaskContext& context = task->context;
            context.words[4] = reinterpret_cast<uintptr_t>(function);
            context.words[5] = sizes[i];
            // A chunk's first index is start + stride * offset; for example, start 10, stride 2
            // and offset 12 give 34.
            context.words[6] = start + stride * offset;
            context.words[7] = stride;
            context.words[0] = user1;
            context.words[1] = user2;
            task->function = ParallelForTrampoline;
            // The priority is the chunk size capped at 0xFFFF, so bigger chunks sort ahead and run
            // first.
            task->priority = static_cast<uint16_t>(std::min<uint32_t>(sizes[i], 0xFFFF));
            // Adding fails while slot 0 is being run. The task goes straight back to the stack,
            // which is allowed because the task lock is held, and the rest of the range runs
            // below.
            if (!qkAddTaskToPool(task, 0, 1))
            {
                ReturnTask(task);
                break;
            }
            batch->tasks[batch->taskCount++] = task;
            offset += sizes[i];
        }
        qkLeaveLock(&pool->lock);
        qkLeaveLock(&g_tasks.taskLock);
    }

    // A limitIndex of 15 or more means no limit. The limit is applied only when waiting and is
    // removed again after the batch.
    uint16_t limit = limitIndex < 15 ? g_limitTable[limitIndex] : 0;
    if (wait && limit > 0)
        qkSetSlotLimit(row, 0, limit);
    if (batch->taskCount > 0)
        qkKickTaskPool(row, 1, 1);
    // Out of tasks: the part of the range that got none runs here rather than being lost.
    if (offset < count)
        function(start + stride * offset, count - offset, stride, user1, user2);

    // Without waiting, the caller gets the batch and must pass it to qkWaitParallelFor; with no
    // outBatch, the wait happens now.
    if (!wait)
    {
        if (outBatch)
            *outBatch = batch;
        else
            qkWaitParallelFor(batch);
        return;
    }
    RunBatch(batch);
    if (limit > 0)
        qkSetSlotLimit(row, 0, QK_SLOT_NO_LIMIT);
    FreeBatchTasks(batch);
    // The batch is released last, after its tasks are back on the free stack.
    batch->inUse.store(0, std::memory_order_release);
}

void qkWaitParallelFor(ParallelForBatch* batch)
{
    // A null batch, or one already finished and released, is ignored.
    if (!batch || !batch->inUse.load(std::memory_order_acquire))
        return;
    RunBatch(batch);
    FreeBatchTasks(batch);
    batch->inUse.store(0, std::memory_order_release);
}
