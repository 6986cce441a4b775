// Engine threads: the kernel thread table, thread records and their wake, suspend and stop requests.
#pragma once

#include "kernel/services/qkLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct KernelSemaphore;
struct ThreadRecord;

// Built by the new thread on its own stack.
struct ThreadContext
{
    ThreadRecord* record;
    uint32_t threadId;
    uint32_t groupHash;
};

// Results of a thread function.
enum : int32_t
{
    QK_THREAD_AGAIN = 0, // call again
    QK_THREAD_IDLE = 1,  // sleep on the record's semaphore until woken (or the idle limit passes)
    QK_THREAD_LEAVE = 2, // leave
};

using ThreadFunction = int32_t (*)(ThreadContext* context, void* userData);
// starting is 1 before the first call of the function and 0 when the thread leaves.
using ThreadCallback = void (*)(ThreadContext* context, void* userData, int starting);

// State-word bits.
enum : uint32_t
{
    QK_THREAD_IN_USE = 0x80000000,
    QK_THREAD_MAIN = 0x00000001,
    QK_THREAD_SLEEPS = 0x02,
    QK_THREAD_STOPPABLE = 0x04,
    QK_THREAD_SUSPEND_REQUESTED = 0x10,
    QK_THREAD_STOP_REQUESTED = 0x20,
    QK_THREAD_SUSPENDED = 0x40,
    QK_THREAD_SEMA_RELEASED = 0x80,
    QK_THREAD_WAKE_PENDING = 0x100,
};

// Creation flags: semaphore mode in bits 0-1 (1 sleeps, 2 stoppable, 3 both);
// 0x4 starts with a suspend request.
enum : uint32_t
{
    QK_THREAD_MODE_SLEEP = 1,
    QK_THREAD_MODE_STOP = 2,
    QK_THREAD_MODE_BOTH = 3,
    QK_THREAD_START_SUSPENDED = 0x4,
};

// Name hash of "Default", the group every creator in the engine passes.
constexpr uint32_t QK_THREAD_GROUP_DEFAULT = 0xF19E22DC;

struct ThreadRecord
{
    uint64_t handle;
    std::atomic<uint32_t> threadId;
    ThreadFunction function;
    void* userData;
    ThreadCallback callback;
    size_t stackSize;
    std::atomic<uint32_t> state;
    KernelSemaphore* semaphore;
    CriticalSection lock;
    int64_t affinity; // -1 leaves the system's choice
    int32_t priority; // 0 leaves it unchanged
    // Longest next idle sleep in nanoseconds, 0 none; used up by that sleep. Owned by the thread.
    uint64_t idleLimit;
};

int qkInitThreads();
int qkSetMaxThreads(uint32_t count);
void qkShutdownThreads();
uint32_t qkGetThreadCapacity();
int qkThreadsInitialised();

// The calling thread's id (the kernel's thread ids are the OS thread ids).
uint32_t qkCurrentThreadId();
uint32_t qkGetMainThreadId();

ThreadRecord* qkAllocThreadRecord(uint32_t flags, ThreadFunction function, void* userData, int32_t priority,
                                  size_t stackSize, const char* name, int64_t affinity,
                                  ThreadCallback callback);
// Returns the record of the started thread or null. name must not be empty and is not kept.
ThreadRecord* qkCreateThread(ThreadFunction function, void* userData, int32_t priority, size_t stackSize,
                             const char* name, uint32_t groupHash, uint32_t flags, int64_t affinity,
                             ThreadCallback callback);
ThreadRecord* qkGetThreadRecord(uint32_t threadId, int lock);
int qkReleaseThreadRecord(uint32_t threadId);
// With both null: the live count including the main thread.
uint32_t qkCountThreads(ThreadFunction function, const void* userData);

int qkWakeThread(ThreadRecord* record, int wait, int force, uint32_t pollMs);
// Clears *record; waits for the thread to leave when wait is set.
int qkStopThread(ThreadRecord** record, int wait, uint32_t pollMs);
int qkIsThreadSuspended(const ThreadRecord* record);
// For the calling thread's next QK_THREAD_IDLE: it wakes by itself after nanoseconds (0: only when woken).
void qkSetThreadIdleLimit(ThreadRecord* record, uint64_t nanoseconds);
int qkSetThreadPriority(ThreadRecord* record, int32_t priority);

// The table lock, for code that must see the table steady.
KernelLock* qkGetThreadTableLock();
