// The worker pool: up to 16 "Worker %d" threads that run task pools and timed queues.
#pragma once

#include "kernel/services/qkLock.h"

#include <atomic>
#include <cstdint>

struct ThreadRecord;
struct ThreadContext;

constexpr uint32_t QK_MAX_WORKERS = 16;
constexpr uint32_t QK_WORKER_STACK_SIZE = 0x40000;

struct WorkerPool
{
    KernelLock lock;
    ThreadRecord* slots[QK_MAX_WORKERS];
    uint16_t processors;
    uint16_t sleepingMask;
    uint16_t initialWanted;
    uint32_t stackSize;
    std::atomic<uint16_t> wanted;
};

// Wanted = processors - 1; starts the workers.
WorkerPool* qkCreateWorkerPool();
// Stops every worker (wanted 0) and frees the pool.
void qkDestroyWorkerPool(WorkerPool* pool);
WorkerPool* qkGetKernelWorkerPool();
void qkSetKernelWorkerPool(WorkerPool* pool);
// Stops every worker of the kernel's pool and destroys it; nothing when there is none. The
// kernel's shut-down calls it before the task system and the timed queues go. Main thread.
void qkStopKernelWorkerPool();

// Brings the live workers to the wanted count (at most 16); 1 when done.
int qkResizeWorkerPool(WorkerPool* pool);
void qkSetWantedWorkers(WorkerPool* pool, uint32_t wanted);
uint32_t qkGetWantedWorkers(const WorkerPool* pool);
// Wakes up to n sleeping workers; answers the number woken.
uint32_t qkWakeWorkers(WorkerPool* pool, uint32_t n);
// Marks worker sleeping unless a wake came since it read the work signal as seen; 1 when marked.
int qkWorkerMaySleep(WorkerPool* pool, ThreadRecord* worker, uint32_t seen);
// Moves with every wake call; read before looking for work.
uint32_t qkWorkSignal();

// The worker thread body (user data = the pool).
int32_t qkWorkerThread(ThreadContext* context, void* pool);
// One poll of the timed queues and the task pools: 2 ran something, 1 busy, 0 nothing.
int qkWorkOnce();
