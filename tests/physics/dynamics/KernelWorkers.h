// The kernel's task system with a simulation pool and a number of workers, for the tests and benchmarks
// that run physics jobs on real threads; shut down again when it goes.
#pragma once

#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"

struct KernelWorkers
{
    explicit KernelWorkers(int count)
    {
        if (qkInitThreads() != 1 || qkInitTaskSystem(256, 64, 2) != 1 || qkCreateTaskPool(0, 2, "Simulation") != 1)
            return;
        WorkerPool* workers = qkGetKernelWorkerPool();
        if (!workers)
            return;
        qkSetWantedWorkers(workers, count);
        started = qkResizeWorkerPool(workers) == 1;
    }
    ~KernelWorkers()
    {
        qkShutdownThreads();
        qkShutdownTaskSystem();
    }
    KernelWorkers(const KernelWorkers&) = delete;
    KernelWorkers& operator=(const KernelWorkers&) = delete;

    bool started = false;
};
