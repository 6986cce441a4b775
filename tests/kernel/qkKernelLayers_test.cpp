// The kernel started and stopped over its real heaps, log and timers.
#include "kernel/qkKernel.h"
#include "kernel/qkKernelLayers.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkTimedQueue.h"
#include "kernel/services/qkWorkerPool.h"

#include "support/ScopedEnv.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
TEST(KernelLayersTest, RealLayersStartAndStopTwice)
{
    std::string root = (std::filesystem::temp_directory_path() / "kernel_layers_XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    ScopedEnv dataHome("XDG_DATA_HOME", (root + "/data").c_str());
    qkSetLogFolder((root + "/").c_str());
    const KernelIdentity identity = {"Studio", "Layers", "Test"};
    for (int round = 0; round < 2; ++round)
    {
        qkInstallKernelLayerHooks(1);
        // The file system has its own tests; here it would leave a block in the heaps at shut-down.
        qkSetLayerHooks(QK_LAYER_FILESYSTEM, {nullptr, nullptr});
        KernelServiceHooks services = qkGetServiceHooks();
        services.pumpMessages = nullptr; // no window here
        services.serviceFiles = nullptr;
        services.stopFileThreads = nullptr;
        qkSetServiceHooks(services);
        ASSERT_EQ(qkInit(&identity, nullptr, nullptr, 8u << 20, 0, QK_INIT_ALLOW_MULTIPLE, 0), 1) << round;
        EXPECT_EQ(qkThreadsInitialised(), 1);
        EXPECT_EQ(qkEventExists("_DiskError"), 1);
        EXPECT_EQ(qkLogInitialised(), 1);
        qkUpdate(0xFFFFFF);
        qkShutdown();
        EXPECT_EQ(qkThreadsInitialised(), 0);
        EXPECT_EQ(qkEventExists("_DiskError"), 0);
        qkClearKernelHooks();
    }
    qkSetLogFolder("");
    std::filesystem::remove_all(root);
}
std::atomic<int> g_timedRuns{0};
void CountTimedRun(TaskContext*)
{
    g_timedRuns.fetch_add(1);
}

// Workers busy with repeating and pending timed items when the kernel shuts down: every worker
// stops before the queues and their lock go (run under ThreadSanitizer and AddressSanitizer).
TEST(KernelLayersTest, ShutdownWithPendingTimedItemsStopsTheWorkersFirst)
{
    std::string root = (std::filesystem::temp_directory_path() / "kernel_timed_XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    ScopedEnv dataHome("XDG_DATA_HOME", (root + "/data").c_str());
    qkSetLogFolder((root + "/").c_str());
    const KernelIdentity identity = {"Studio", "Timed", "Test"};
    qkInstallKernelLayerHooks(1);
    qkSetLayerHooks(QK_LAYER_FILESYSTEM, {nullptr, nullptr});
    KernelServiceHooks services = qkGetServiceHooks();
    services.pumpMessages = nullptr;
    services.serviceFiles = nullptr;
    services.stopFileThreads = nullptr;
    qkSetServiceHooks(services);
    ASSERT_EQ(qkInit(&identity, nullptr, nullptr, 8u << 20, 0, QK_INIT_ALLOW_MULTIPLE, 0), 1);
    ASSERT_EQ(qkInitTaskSystem(64, 64, 3), 1);
    WorkerPool* pool = qkGetKernelWorkerPool();
    ASSERT_NE(pool, nullptr);
    qkSetWantedWorkers(pool, 4);
    ASSERT_EQ(qkResizeWorkerPool(pool), 1);
    g_timedRuns.store(0);
    for (int i = 0; i < 16; ++i)
        ASSERT_NE(qkCreateTimedTask(CountTimedRun, 0, 1000, QK_TIMED_MODE_REPEAT, 0), nullptr);
    for (int i = 0; i < 16; ++i) // due far ahead: still pending at the shut-down
        ASSERT_NE(qkCreateTimedTask(CountTimedRun, 0, 1000000000000ull, QK_TIMED_MODE_REPEAT, 0), nullptr);
    EXPECT_TRUE(WaitUntil([] { return g_timedRuns.load() >= 64; })) << g_timedRuns.load() << " runs";
    qkShutdown();
    EXPECT_EQ(qkGetKernelWorkerPool(), nullptr);
    EXPECT_EQ(qkThreadsInitialised(), 0);
    // After the shut-down the queues answer nothing and take no lock.
    EXPECT_EQ(qkRunTimedQueue(2), 0);
    EXPECT_EQ(qkRunTimedQueues(), 0);
    EXPECT_EQ(qkCreateTimedTask(CountTimedRun, 0, 0, QK_TIMED_MODE_QUEUE0, 1), nullptr);
    qkClearKernelHooks();
    qkSetLogFolder("");
    std::filesystem::remove_all(root);
}
} // namespace
