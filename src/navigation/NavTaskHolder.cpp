// Pool-4 tasks of the builder and the path finder.
#include "navigation/NavTaskHolder.h"

#include <thread>

#include "kernel/qkKernel.h"

namespace tarsktech::gameai
{

void NavWaitPathingIdle()
{
    // A pool that does not exist counts as idle; otherwise this thread runs pool work itself and
    // yields when that run reports false.
    while (qkTaskPoolExists(kPathingPool) && !qkIsTaskPoolIdle(kPathingPool))
    {
        if (!qkRunTaskPool(kPathingPool))
            std::this_thread::yield();
    }
}

void NavTaskStop(NavTaskHolder* holder)
{
    if (!holder->task)
        return;
    // Waiting first means no run still uses the task when it is freed.
    NavWaitPathingIdle();
    qkFreeTask(holder->task, 3);
    holder->task = nullptr;
}

bool NavTaskStart(NavTaskHolder* holder, void* target, double time, NavTimeBudget* budget, uint32_t runFlags,
                  const char* name, uint16_t priority, TaskFunction fn)
{
    // The old task is stopped before the fields change, and they are set before the new task is
    // queued; if allocation fails, task stays null.
    NavTaskStop(holder);
    holder->target = target;
    holder->budget = budget;
    holder->runFlags = runFlags;
    holder->time.store(time);
    Task* task = qkAllocTask(kPathingPool, name, 0);
    if (!task)
        return false;
    task->function = fn;
    task->context.words[0] = reinterpret_cast<uintptr_t>(holder);
    qkSetTaskPriority(task, priority, 0);
    qkAddTaskToPool(task, 0, 0);
    holder->task = task;
    return true;
}

double NavApplicationTime()
{
    return qkKernelTicksToMilliseconds(qkKernelTicksNow()) / 1000.0;
}

} // namespace tarsktech::gameai
