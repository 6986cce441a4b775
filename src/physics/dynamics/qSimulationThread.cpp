// The stop of a world's simulation thread and the body hand-over record.
#include "physics/dynamics/qSimulationThread.h"

#include "kernel/qkKernel.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkThread.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimulationStep.h"

#include <atomic>
#include <cstring>

namespace
{
// Filled by qBodyCreateThreadRecord. The 16-byte alignment matches the alignment asked of the
// allocator.
struct alignas(16) BodyHandOver
{
    Vec4 position;
    Vec4 a;
    Vec4 b;
    uint32_t words[2];
};
} // namespace

int qSimulationStopThread(SimulationWorld* w)
{
    SimThreadRecord& t = w->thread;
    std::atomic_ref<int32_t> running(t.running);
    std::atomic_ref<int32_t> stop(t.stopRequest);
    if (running.load())
    {
        const auto* kt = static_cast<const ThreadRecord*>(t.kernelThread);
        // The caller is compared by both the standard thread id and the kernel's thread id.
        if (t.thread == std::this_thread::get_id() || (kt && kt->threadId.load() == qkCurrentThreadId()))
        {
            qkLog("qSimulationStopThread: called on the simulation thread itself; refused\n");
            return 1;
        }
        // The stop is set before the release so that the woken thread sees it at its re-check and
        // runs no step.
        stop.store(1);
        if (t.semaphore)
            qkSignalSemaphore(static_cast<KernelSemaphore*>(t.semaphore), QK_SEMA_FULL_EXPECTED);
        // The thread main clears stopRequest on its way out; that store is what ends this wait.
        while (stop.load() != 0)
        {
            qkUpdate(8);
            qkSleep(10);
        }
        // running is cleared here, by the stopper, not by the thread.
        running.store(0);
        t.kernelThread = nullptr;
    }
    // Only a semaphore this record created is closed.
    if (t.semaphoreCreated && t.semaphore)
    {
        qkCloseSemaphore(static_cast<KernelSemaphore*>(t.semaphore));
        t.semaphore = nullptr;
        t.semaphoreCreated = 0;
    }
    if (t.memoryBlock)
    {
        qkFree(t.memoryBlock);
        t.memoryBlock = nullptr;
    }
    // 1 also when no thread was running.
    return 1;
}

void* qBodyCreateThreadRecord(SimulationBody* body)
{
    AllocDesc desc = {};
    desc.category = "Unknown";
    desc.flags = QK_ALLOC_LOCK; // other threads allocate from the default heap too
    auto* r = static_cast<BodyHandOver*>(
        qkAllocate(sizeof(BodyHandOver), &desc, QK_KIND_RAW, alignof(BodyHandOver)));
    if (!r)
        return nullptr;
    // Zeroed first, so the two words stay 0.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->position = body->position;
    r->a = r->b = {0.0f, 0.0f, 0.0f, 1.0f};
    body->handOver = r;
    return r;
}

int qSimulationStartThread(SimulationWorld* w)
{
    SimThreadRecord& t = w->thread;
    t.memoryBlock = nullptr;
    std::atomic_ref<int32_t>(t.running).store(0);
    KernelSemaphore* sema = nullptr;
    // Set before the create call and cleared again on failure.
    t.semaphoreCreated = 1;
    if (!qkCreateSemaphore(&sema, 1) || !sema)
    {
        t.semaphoreCreated = 0;
        qkLog("qSimulationStartThread: no semaphore \"PhysicsSema\"\n");
        return 0;
    }
    t.semaphore = sema;
    AllocDesc desc = *qkAllocDesc(QK_AD_DEFAULT);
    if (const char* category = qkGetAllocCategory())
        desc.category = category;
    t.memoryBlock = qkAllocate(0, &desc, QK_KIND_RAW, 16);
    std::atomic_ref<int32_t>(t.busy).store(0);
    std::atomic_ref<int32_t>(t.stopRequest).store(0);
    std::atomic_ref<float>(t.requestTime).store(0.0f);
    std::atomic_ref<int32_t>(t.requestFlags).store(0);
    std::atomic_ref<uint32_t>(t.requestMode).store(0);
    std::atomic_ref<int32_t>(t.requestPending).store(0);
    // Marked started before the thread runs so that a stop made at once waits for it.
    std::atomic_ref<int32_t>(t.running).store(1);
    ThreadRecord* record = qkCreateThread(qSimulationThreadMain, w, 0, 0, "SimulationThread",
                                          QK_THREAD_GROUP_DEFAULT, 0, -1, nullptr);
    // A failed create undoes the start: not running, no semaphore, no block.
    if (!record)
    {
        std::atomic_ref<int32_t>(t.running).store(0);
        qkCloseSemaphore(sema);
        t.semaphore = nullptr;
        t.semaphoreCreated = 0;
        qkFree(t.memoryBlock);
        t.memoryBlock = nullptr;
        qkLog("qSimulationStartThread: the thread \"SimulationThread\" did not start\n");
        return 0;
    }
    t.kernelThread = record;
    return 1;
}

int32_t qSimulationThreadMain(ThreadContext* context, void* user)
{
    (void)context;
    auto* w = static_cast<SimulationWorld*>(user);
    SimThreadRecord& t = w->thread;
    std::atomic_ref<int32_t> quit(t.stopRequest);
    std::atomic_ref<int32_t> busy(t.busy);
    std::atomic_ref<int32_t> pending(t.requestPending);
    while (quit.load() == 0)
    {
        qkWaitSemaphore(static_cast<KernelSemaphore*>(t.semaphore));
        // A release made by the stop finds quit set here and runs no step.
        if (quit.load() != 0)
            break;
        // The request's values are read only after the release, so a request written before its
        // signal is the one stepped.
        const float time = std::atomic_ref<float>(t.requestTime).load();
        const int32_t flags = std::atomic_ref<int32_t>(t.requestFlags).load();
        const uint32_t mode = std::atomic_ref<uint32_t>(t.requestMode).load();
        busy.store(1);
        qSimulationStep(w, time, flags, mode);
        // busy falls before pending, so qSimulationThreadIdle never sees both at 0 while the step
        // still runs.
        busy.store(0);
        pending.store(0);
    }
    busy.store(0);
    pending.store(0);
    // Clearing the stop request is the answer qSimulationStopThread polls for.
    quit.store(0);
    return QK_THREAD_LEAVE;
}

int qSimulationRequestStep(SimulationWorld* w, float dt, int32_t flags, uint32_t solverMode)
{
    SimThreadRecord* t = w ? w->threadRecord : nullptr;
    if (!t || !std::atomic_ref<int32_t>(t->running).load())
        return 0;
    std::atomic_ref<float>(t->requestTime).store(dt);
    std::atomic_ref<int32_t>(t->requestFlags).store(flags);
    std::atomic_ref<uint32_t>(t->requestMode).store(solverMode);
    // Pending is set before the release, so the thread never reads as idle between request and
    // wake.
    std::atomic_ref<int32_t>(t->requestPending).store(1);
    qkSignalSemaphore(static_cast<KernelSemaphore*>(t->semaphore), QK_SEMA_FULL_EXPECTED);
    return 1;
}

int qSimulationThreadIdle(const SimulationWorld* w)
{
    SimThreadRecord* t = w ? w->threadRecord : nullptr;
    // A world without a thread record counts as idle.
    if (!t)
        return 1;
    return std::atomic_ref<int32_t>(t->busy).load() == 0 &&
           std::atomic_ref<int32_t>(t->requestPending).load() == 0;
}
