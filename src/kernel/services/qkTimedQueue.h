// Immediate tasks: one-shot or periodic work items in three queues with due times, run by the workers.
#pragma once

#include "kernel/services/qkTaskPool.h"

#include <atomic>
#include <cstdint>

// Item flags.
enum : uint32_t
{
    QK_TIMED_IN_USE = 0x01,
    QK_TIMED_QUEUED = 0x02, // queued or running
    QK_TIMED_DONE = 0x04,
    QK_TIMED_EXCLUSIVE = 0x40,
    QK_TIMED_REPEAT = 0x80, // queue 2, repeating
    QK_TIMED_QUEUE1 = 0x100,
    QK_TIMED_STATIC = 0x200,
    QK_TIMED_CANCELLED = 0x400,
    QK_TIMED_FREE_WHEN_DONE = 0x800,
};

// Modes for qkArmTimedItem: (mode & 7) x 0x40 lands in the flags.
enum : uint32_t
{
    QK_TIMED_MODE_QUEUE0 = 0,
    QK_TIMED_MODE_EXCLUSIVE = 1,
    QK_TIMED_MODE_REPEAT = 2,
    QK_TIMED_MODE_QUEUE1 = 4,
};

struct TimedItem
{
    std::atomic<uint32_t> flags;
    TaskContext context;
    uintptr_t value;
    TaskFunction function;
    TimedItem* next;
    uint32_t serial; // 0 when not running
    uint64_t period; // ticks of the task clock
    uint64_t due;
};

struct TimedQueueInfo
{
    uint32_t pending;
    uint32_t running;
};

int qkInitTimedQueues(uint32_t items);
void qkShutdownTimedQueues();

// The clock the due times count in (default: monotonic nanoseconds). Tests install their own.
using TaskClock = uint64_t (*)();
void qkSetTaskClock(TaskClock clock);
uint64_t qkTaskClockNow();

int qkArmTimedItem(TimedItem* item, uint64_t period, uint32_t mode, int rearm);
void qkQueueTimedItem(uint32_t queue, TimedItem* item);
// 0 nothing to do, 1 busy, 2 ran an item and more are pending.
int qkRunTimedQueue(uint32_t queue);
int qkRunTimedQueues();
void qkWaitTimedItem(TimedItem* item);
// Task-clock ticks until the first pending item that waits for its due time is due; UINT64_MAX when none
// waits for one (nothing pending, or only items that wait for a running one, whose finisher goes on).
uint64_t qkTimedQueuesDueIn();
int qkFreeTimedTask(TimedItem* item);
// Takes a free item, marks it in use and arms it; null when none is free.
TimedItem* qkCreateTimedTask(TaskFunction function, uintptr_t value, uint64_t period, uint32_t mode,
                             int freeWhenDone);
// Marks an item cancelled: it is dropped from its queue and not run or repeated again.
void qkCancelTimedItem(TimedItem* item);
TimedQueueInfo qkGetTimedQueueInfo(uint32_t queue);
