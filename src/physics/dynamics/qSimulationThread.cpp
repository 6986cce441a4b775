// The stop of a world's simulation thread and the body hand-over record.
#include "physics/dynamics/qSimulationThread.h"

#include "kernel/qkKernel.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkSemaphore.h"
#include "physics/dynamics/SimulationWorld.h"

#include <atomic>
#include <cstring>

namespace
{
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
        if (t.thread == std::this_thread::get_id())
        {
            qkLog("qSimulationStopThread: called on the simulation thread itself; refused\n");
            return 1;
        }
        stop.store(1);
        if (t.semaphore)
            qkSignalSemaphore(static_cast<KernelSemaphore*>(t.semaphore), QK_SEMA_FULL_EXPECTED);
        while (stop.load() != 0)
        {
            qkUpdate(8);
            qkSleep(10);
        }
        running.store(0);
    }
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
    return 1;
}

void* qBodyCreateThreadRecord(SimulationBody* body)
{
    AllocDesc desc = {};
    desc.category = "Unknown";
    auto* r = static_cast<BodyHandOver*>(
        qkAllocate(sizeof(BodyHandOver), &desc, QK_KIND_RAW, alignof(BodyHandOver)));
    if (!r)
        return nullptr;
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->position = body->position;
    r->a = r->b = {0.0f, 0.0f, 0.0f, 1.0f};
    body->handOver = r;
    return r;
}
