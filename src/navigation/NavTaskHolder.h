// A behaviour's background task in pool 4 "Pathing": started with its target, stopped only once the
// pool is idle so that no run sees its holder or target change.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/services/qkTaskPool.h"

namespace tarsktech::gameai
{

class NavTimeBudget;

constexpr uint32_t kPathingPool = 4;

struct NavTaskHolder
{
    void* target = nullptr;
    NavTimeBudget* budget = nullptr;
    uint32_t runFlags = 0;
    std::atomic<double> time{0.0};
    Task* task = nullptr;
};

// Stops a task it still has, stores the run's values and adds a pool-4 task running fn with the
// holder as its first context word. False when no task could be had.
bool NavTaskStart(NavTaskHolder* holder, void* target, double time, NavTimeBudget* budget, uint32_t runFlags,
                  const char* name, uint16_t priority, TaskFunction fn);
// Waits until pool 4 is idle, then frees the task.
void NavTaskStop(NavTaskHolder* holder);
// Waits until pool 4 is idle (running it here when no worker runs it).
void NavWaitPathingIdle();

// The time navigation stamps builds and requests with, in seconds.
double NavApplicationTime();

} // namespace tarsktech::gameai
