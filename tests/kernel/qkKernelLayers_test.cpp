// The kernel started and stopped over its real heaps, log and timers.
#include "kernel/qkKernel.h"
#include "kernel/qkKernelLayers.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkThread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
TEST(KernelLayersTest, RealLayersStartAndStopTwice)
{
    char pattern[] = "/tmp/kernel_layers_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern;
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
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
    unsetenv("XDG_DATA_HOME");
    std::string command = "rm -rf '" + root + "'";
    ASSERT_EQ(system(command.c_str()), 0);
}
} // namespace
