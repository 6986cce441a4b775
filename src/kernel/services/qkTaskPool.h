// Task pools: tasks in numbered slots run in parallel by the workers; qkParallelFor cuts ranges into chunks.
#pragma once

#include "kernel/services/qkLock.h"

#include <atomic>
#include <cstdint>

// The context handed to a task function: word N is words[N - 1]. Words hold values or
// addresses, so they are pointer-sized.
struct TaskContext
{
    uintptr_t words[13];
    float progress;
    uint8_t done;
};

struct Task;
struct TaskPool;

using TaskFunction = void (*)(TaskContext* context);
using TaskPrepare = void (*)(Task* task, uintptr_t value, uintptr_t w1, uintptr_t w2, uintptr_t w3,
                             uintptr_t w4, uintptr_t w5, uintptr_t w6, uintptr_t* out1, uintptr_t* out2);
using TaskFinish = void (*)(Task* task, uintptr_t value, uintptr_t w1, uintptr_t w2, uintptr_t w3,
                            uintptr_t w4, uintptr_t w7, uintptr_t w8, uintptr_t out1, uintptr_t out2);
// Called once per chunk: (chunk start, chunk count, stride, user 1, user 2).
using ParallelForFunction = void (*)(uint32_t start, uint32_t count, uint32_t stride, uintptr_t user1,
                                     uintptr_t user2);

// Task flags.
enum : uint32_t
{
    QK_TASK_IN_USE = 0x01,
    QK_TASK_LINKED = 0x02,
    QK_TASK_INHERIT_34 = 0x08,     // words 3, 4 from the parent's 3, 4
    QK_TASK_INHERIT_56 = 0x10,     // words 5, 6 from the parent's 5, 6
    QK_TASK_INHERIT_78TO56 = 0x20, // words 5, 6 from the parent's 7, 8 (wins over 0x10)
};

struct Task
{
    uint32_t flags;
    TaskContext context;
    uintptr_t value;
    TaskFunction function;
    TaskPool* pool;
    Task* parent;
    Task* prevSibling;
    Task* nextSibling;
    Task* firstChild;
    Task* runNext;
    uintptr_t prepared[2];
    uint16_t slot;
    uint16_t priority;
    TaskPrepare prepare;
    TaskFinish finish;
};

// Pool states.
enum : int
{
    QK_POOL_KICKED = 0,
    QK_POOL_PREPARING = 1,
    QK_POOL_FINISHING = 2,
    QK_POOL_RUNNING = 3,
    QK_POOL_LAST_RUNNING = 4,
    QK_POOL_IDLE = 5,
};

constexpr uint16_t QK_SLOT_NO_LIMIT = 0xFFFF;

struct TaskPool
{
    KernelLock lock;
    std::atomic<uint16_t>* limits;
    Task** heads;
    Task* runPos;
    uint16_t lastSlot;
    std::atomic<uint16_t> currentSlot;
    std::atomic<uint32_t> running;
    std::atomic<uint32_t> inUse;
    std::atomic<int> state;
};

constexpr uint32_t QK_MAX_PARALLEL_CHUNKS = 128;

struct ParallelForBatch
{
    std::atomic<int> inUse;
    uint32_t row;
    uint32_t taskCount;
    Task* tasks[QK_MAX_PARALLEL_CHUNKS];
};

// Task system: once; sizes come from "maxtasks", "maximmediatetasks", "maxtaskpools".
int qkInitTaskSystem(uint32_t tasks, uint32_t immediateTasks, uint32_t pools);
void qkShutdownTaskSystem();
int qkCreateTaskPool(uint32_t row, uint16_t lastSlot, const char* name);
void qkDestroyTaskPool(uint32_t row);
TaskPool* qkGetTaskPool(uint32_t row);
int qkTaskPoolExists(uint32_t row);
int qkIsTaskPoolIdle(uint32_t row);
uint32_t qkCountFreeTasks();
// A slot may not start another task while limit of its tasks run.
int qkSetSlotLimit(uint32_t row, uint16_t slot, uint16_t limit);

Task* qkAllocTask(uint32_t row, const char* name, int lockHeld);
// childMode 0 keeps the children, 1 moves them to the parent, 2 to the slot list, other frees them.
int qkFreeTask(Task* task, int childMode);
int qkUnlinkTask(Task* task, int childMode, int free, int lock);
int qkAddTaskToPool(Task* task, uint16_t slot, int lockHeld);
// Hangs task under parent; it runs after the parent in the parent's slot.
int qkAddChildTask(Task* parent, Task* task, int lockHeld);
int qkSetTaskPriority(Task* task, uint16_t priority, int lockHeld);
int qkRemoveTaskFromPool(Task* task, int lockHeld);

int qkKickTaskPool(uint32_t row, int wake, int runHere);
// One pass on a pool: 0 nothing to do here, 1 work in progress.
int qkRunTaskPool(uint32_t row);
// One pass over every pool in use, starting at a random row.
int qkRunTaskPools();
// How many tasks the calling thread has run so far (wraps).
uint32_t qkTasksRunHere();
// Runs the pool on the caller until it is idle.
void qkRunTaskPoolUntilIdle(uint32_t row);
void qkRunAndWaitTaskPool(uint32_t row, uint32_t start, uint32_t count, uint32_t stride,
                          ParallelForFunction function, uintptr_t user1, uintptr_t user2);

// Never drops part of the range: what gets no task runs on the caller.
void qkParallelFor(uint32_t row, const char* name, uint32_t start, uint32_t count, uint32_t stride,
                   ParallelForFunction function, uintptr_t user1, uintptr_t user2, uint32_t limitIndex,
                   int wait, ParallelForBatch** outBatch);
void qkWaitParallelFor(ParallelForBatch* batch);
// The chunk sizes qkParallelFor makes for count items over n runners, in the order made
// (small chunks first, then big ones); answers the chunk count.
uint32_t qkParallelForChunks(uint32_t count, uint32_t n, uint32_t sizes[QK_MAX_PARALLEL_CHUNKS]);
