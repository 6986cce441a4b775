// The kernel's own layers behind the start-up hooks, so qkInit itself names no layer.
#include "kernel/qkKernelLayers.h"

#include "kernel/qkDeferredCall.h"
#include "kernel/qkKernel.h"
#include "kernel/qkMemory.h"
#include "kernel/qkTimer.h"
#include "kernel/qkUserFolders.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkCrashReport.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkRingBuffer.h"
#include "kernel/services/qkTimedQueue.h"

#include <algorithm>
#include <cstdint>

namespace
{
int g_useWorkingDirectory = 0;

int MemoryInit(const KernelStartArgs* args)
{
    uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(args->heapSize, UINT32_MAX));
    uint32_t reserve = static_cast<uint32_t>(std::min<uint64_t>(args->reservedSize, UINT32_MAX));
    qkSetMemoryStartFlags(args->flags);
    return qkInitMemory(args->memoryBlock, size, reserve, args->extra);
}

int LogInit(const KernelStartArgs* args)
{
    // Without "debuglogpath" the logs go to the save folder.
    const char* folder = qkGetLogFolder();
    if ((!folder || !folder[0]) && args->identity)
    {
        char saveFolder[512];
        if (qkMakeSaveFolder(args->identity->studio, args->identity->title, saveFolder, sizeof(saveFolder)))
            qkSetLogFolder(saveFolder);
    }
    qkSetLogStartFlags(args->flags);
    qkInitLog();
    qkSetLogBufferSize(4096);
    qkOpenLogFiles();
    // The crash report goes to the end of the main log file.
    LogOutput* main = qkGetMainLogOutput();
    if (main && main->fileName[0])
        qkSetCrashReportFile(main->fileName);
    return 1;
}

void LogShutdown()
{
    qkSetCrashReportFile(nullptr);
    qkSetLogBufferSize(0); // back to the built-in buffer: the heap one goes before the heaps do
    qkShutdownLog();
}

int FileSystemInit(const KernelStartArgs* args)
{
    qkSetBasePath(g_useWorkingDirectory);
    if (!qkInitStreamWindows())
        return 0;
    if (qkInitFileSystem())
        return 1;
    qkShutdownStreamWindows();
    return 0;
}

void ServiceFiles()
{
    qkWakeBackgroundThread();
    qkProcessReleasedRingBuffers();
    qkFileCopyStep();
}

void StopFileThreads()
{
    // The background thread may still be inflating through a stream window: stop it first.
    qkStopBackgroundThread();
    qkShutdownStreamWindows();
    qkDestroyReleasedRingBuffers();
}

double TicksToMilliseconds(uint64_t ticks)
{
    return static_cast<double>(qkTicksToMilliseconds(ticks));
}
} // namespace

void qkInstallKernelLayerHooks(int useWorkingDirectory)
{
    g_useWorkingDirectory = useWorkingDirectory;
    qkSetLayerHooks(QK_LAYER_MEMORY, {MemoryInit, qkShutdownMemory});
    qkSetLayerHooks(QK_LAYER_LOG, {LogInit, LogShutdown});
    qkSetLayerHooks(QK_LAYER_FILESYSTEM, {FileSystemInit, qkShutdownFileSystem});
    KernelServiceHooks services{};
    services.pumpMessages = [] { qkPumpMessages(); };
    services.serviceFiles = ServiceFiles;
    services.measureTimers = qkMeasureTimerSources;
    services.allocScratchBuffer = [] { qkAllocScratchBuffer(); };
    services.freeScratchBuffer = qkFreeScratchBuffer;
    services.drainDeferredCalls = [] { qkProcessDeferredCalls(1); };
    services.stopFileThreads = StopFileThreads;
    services.ticksNow = qkGetTicks;
    services.ticksToMilliseconds = TicksToMilliseconds;
    qkSetServiceHooks(services);
    qkSetTaskClock(qkGetTicks);
    qkSetRingBufferServiceHook([] { qkServiceUpdate(QK_UPDATE_FILES); });
}
