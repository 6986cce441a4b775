// Kernel start-up: each step records its undo so that a failure unwinds exactly what started.
#include "kernel/qkKernel.h"

#include "kernel/qkModule.h"
#include "kernel/qkUserFolders.h"
#include "kernel/services/qkCrashReport.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"

#include <atomic>
#include <cstring>
#include <time.h>

namespace
{
constexpr int PATH_SIZE = 260;

// Single global record of one kernel start. `started` gates both qkInit and qkShutdown.
// `startedSteps` is a stack that mixes layer indices with the Step values below. At most 14
// entries are pushed per qkInit (the instance lock plus 13 Run calls), well within its 32 slots.
struct KernelState
{
    KernelLayerHooks layers[QK_LAYER_COUNT] = {};
    KernelServiceHooks services = {};
    KernelIdentity identity = {};
    KernelStartArgs args = {};
    int started = 0;
    int exitCode = 0;
    uint32_t flags = 0;
    // -1 means no single-instance lock is held.
    int instanceLock = -1;
    char savePath[PATH_SIZE] = {};
    // Steps started so far, in order, for the undo.
    int startedSteps[32] = {};
    int startedCount = 0;
    // `clockMs` is the running total of milliseconds. `clockTicks` is the last tick reading.
    // `clockStarted` stays false until the first clock update anchors `clockTicks`, so the first
    // frame adds 0.
    double clockMs = 0.0;
    uint64_t clockTicks = 0;
    bool clockStarted = false;
};

KernelState g_kernel;
// While this is null, qkIsUsingHardDiskSave answers 1.
int (*g_saveStorageQuery)() = nullptr;

// Fallback tick source when no ticksNow hook is set. For example, 2 s and 500 ns give 2000000500.
uint64_t MonotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// Start steps; layers keep their own numbers, the kernel's own steps follow.
enum Step : int
{
    // Starting at QK_LAYER_COUNT keeps kernel steps from colliding with layer indices, so Undo's
    // default case can treat any smaller number as a layer.
    STEP_INSTANCE = QK_LAYER_COUNT,
    STEP_THREADS,
    STEP_CRASH_REPORT,
    STEP_EVENTS,
    STEP_DISK_ERROR,
    STEP_MODULES,
};

// A layer with no init hook counts as started (1).
int StartLayer(int layer)
{
    const KernelLayerHooks& hooks = g_kernel.layers[layer];
    return hooks.init ? hooks.init(&g_kernel.args) : 1;
}

void StopLayer(int layer)
{
    if (g_kernel.layers[layer].shutdown)
        g_kernel.layers[layer].shutdown();
}

// Maps a recorded step number back to its teardown. Every number below STEP_INSTANCE falls to the
// default case and stops that layer.
void Undo(int step)
{
    switch (step)
    {
    case STEP_INSTANCE:
        qkUnlockSingleInstance(g_kernel.instanceLock);
        g_kernel.instanceLock = -1;
        break;
    case STEP_THREADS:
        qkShutdownThreads();
        break;
    case STEP_CRASH_REPORT:
        qkRemoveCrashHandlers();
        break;
    case STEP_EVENTS:
        qkShutdownEvents();
        break;
    case STEP_DISK_ERROR:
        qkUnregisterEvent(QK_EVENT_DISK_ERROR);
        break;
    case STEP_MODULES:
        qkShutdownModules();
        break;
    default:
        StopLayer(step);
        break;
    }
}

// Runs a step; on failure undoes every earlier step, newest first.
bool Run(int step, int (*start)())
{
    if (!start())
    {
        // Only the device layers (display through sound) write graphics info, and they do so
        // before the unwind runs.
        if (step >= QK_LAYER_DISPLAY && step <= QK_LAYER_SOUND && g_kernel.services.writeGraphicsInfo)
            g_kernel.services.writeGraphicsInfo();
        // Pops the stack newest first until `startedCount` is 0. The failing step was never
        // pushed, so its own undo is not run.
        while (g_kernel.startedCount > 0)
            Undo(g_kernel.startedSteps[--g_kernel.startedCount]);
        g_kernel.exitCode = QK_EXIT_START_FAILED;
        return false;
    }
    // A step is recorded only after it succeeds.
    g_kernel.startedSteps[g_kernel.startedCount++] = step;
    return true;
}

// Adapts StartLayer to the `int (*)()` form that Run takes, with one instantiation per layer.
template <int Layer> int LayerStep()
{
    return StartLayer(Layer);
}

int ThreadsStep()
{
    return qkInitThreads();
}

// Installing crash handlers cannot fail, so this step always succeeds.
int CrashReportStep()
{
    qkInstallCrashHandlers();
    return 1;
}

// Timers, events and the save folder: the platform services between the log and the files.
int EventsStep()
{
    // Timer sources are measured before events start.
    if (g_kernel.services.measureTimers)
        g_kernel.services.measureTimers();
    if (!qkInitEvents())
        return 0;
    // A missing save folder is not fatal: saving fails later with its own message.
    if (!qkMakeSaveFolder(g_kernel.identity.studio, g_kernel.identity.title, g_kernel.savePath, PATH_SIZE))
        qkLog("qkInitPlatform: no save folder for '%s'\n",
              g_kernel.identity.title ? g_kernel.identity.title : "");
    return 1;
}

int DiskErrorStep()
{
    return qkRegisterEvent(QK_EVENT_DISK_ERROR);
}

int ModulesStep()
{
    qkInitModules();
    return 1;
}
} // namespace

// Out-of-range layers, including QK_LAYER_COUNT itself, are ignored.
void qkSetLayerHooks(KernelLayer layer, const KernelLayerHooks& hooks)
{
    if (layer >= 0 && layer < QK_LAYER_COUNT)
        g_kernel.layers[layer] = hooks;
}

void qkSetServiceHooks(const KernelServiceHooks& hooks)
{
    g_kernel.services = hooks;
}

KernelServiceHooks qkGetServiceHooks()
{
    return g_kernel.services;
}

// After this, a qkInit starts no layer and runs no service hook, yet still succeeds.
void qkClearKernelHooks()
{
    for (KernelLayerHooks& hooks : g_kernel.layers)
        hooks = {};
    g_kernel.services = {};
}

uint64_t qkKernelTicksNow()
{
    // The default nanosecond ticks pair with the default conversion below, where 1,500,000 ns
    // gives 1.5 ms. A custom ticksNow without ticksToMilliseconds would have its ticks read as
    // nanoseconds.
    return g_kernel.services.ticksNow ? g_kernel.services.ticksNow() : MonotonicNanoseconds();
}

uint32_t qkNextUniqueId()
{
    // fetch_add answers the old value, so the first call answers 1.
    static std::atomic<uint32_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

double qkKernelTicksToMilliseconds(uint64_t ticks)
{
    if (g_kernel.services.ticksToMilliseconds)
        return g_kernel.services.ticksToMilliseconds(ticks);
    return static_cast<double>(ticks) / 1000000.0;
}

int qkInit(const KernelIdentity* identity, void* gameSettings, void* memoryBlock, uint64_t heapSize,
           uint64_t reservedSize, uint32_t flags, uint32_t extra)
{
    // A repeat call while started answers 1 and ignores its new arguments.
    if (g_kernel.started)
        return 1;
    g_kernel.identity = identity ? *identity : KernelIdentity{};
    g_kernel.flags = flags | QK_INIT_ALWAYS;
    g_kernel.args = {&g_kernel.identity, gameSettings,   memoryBlock, heapSize,
                     reservedSize,       g_kernel.flags, extra};
    // Resets per attempt, so a failed start leaves no stale steps, save path or exit code.
    g_kernel.startedCount = 0;
    g_kernel.savePath[0] = 0;
    g_kernel.exitCode = 0;

    if (!(g_kernel.flags & QK_INIT_ALLOW_MULTIPLE))
    {
        int descriptor = qkLockSingleInstance(g_kernel.identity.title, g_kernel.identity.subtitle);
        // -2 means another instance holds the lock. Any other result, including a failure to make
        // the lock file, is kept and the start carries on.
        if (descriptor == -2)
        {
            qkLog("Error: Application is already running\n");
            g_kernel.exitCode = QK_EXIT_ALREADY_RUNNING;
            return 0;
        }
        // A lock file that cannot be made (no runtime folder) does not stop the game.
        g_kernel.instanceLock = descriptor;
        // Pushed by hand because it is not a Run step, so a later failure unlocks it too.
        g_kernel.startedSteps[g_kernel.startedCount++] = STEP_INSTANCE;
    }
    // Floating-point exceptions stay masked: only the "floatexceptions" option unmasks them.
    bool ok = Run(QK_LAYER_MEMORY, LayerStep<QK_LAYER_MEMORY>) &&
              Run(QK_LAYER_COLLISION, LayerStep<QK_LAYER_COLLISION>) && Run(STEP_THREADS, ThreadsStep) &&
              Run(QK_LAYER_LOG, LayerStep<QK_LAYER_LOG>) && Run(STEP_CRASH_REPORT, CrashReportStep) &&
              Run(STEP_EVENTS, EventsStep) && Run(QK_LAYER_FILESYSTEM, LayerStep<QK_LAYER_FILESYSTEM>) &&
              Run(STEP_DISK_ERROR, DiskErrorStep) && Run(STEP_MODULES, ModulesStep) &&
              Run(QK_LAYER_DISPLAY, LayerStep<QK_LAYER_DISPLAY>) &&
              Run(QK_LAYER_INPUT, LayerStep<QK_LAYER_INPUT>) &&
              Run(QK_LAYER_ANIMATION, LayerStep<QK_LAYER_ANIMATION>) &&
              Run(QK_LAYER_SOUND, LayerStep<QK_LAYER_SOUND>);
    // Run has already unwound every started step and set QK_EXIT_START_FAILED. The `&&` chain
    // stops at the first failure.
    if (!ok)
        return 0;
    // Allocated outside the step stack, so only qkShutdown frees it.
    if (g_kernel.services.allocScratchBuffer)
        g_kernel.services.allocScratchBuffer();
    // Clearing `clockStarted` makes the next clock update re-anchor, so the clock restarts at 0
    // ms.
    g_kernel.clockStarted = false;
    g_kernel.clockMs = 0.0;
    g_kernel.started = 1;
    return 1;
}

void qkShutdown()
{
    if (!g_kernel.started)
        return;
    // Teardown follows this fixed list, not the `startedSteps` stack. It is not the reverse of
    // qkInit: collision stops early, the log stops before modules and threads, and memory and the
    // instance lock go last.
    const KernelServiceHooks& services = g_kernel.services;
    // The workers run tasks and timed items: they stop before anything they use is torn down.
    qkStopKernelWorkerPool();
    if (services.setConsoleWindow)
        services.setConsoleWindow(0);
    if (services.drainDeferredCalls)
        services.drainDeferredCalls();
    StopLayer(QK_LAYER_COLLISION);
    if (services.freeScratchBuffer)
        services.freeScratchBuffer();
    if (services.stopFileThreads)
        services.stopFileThreads();
    StopLayer(QK_LAYER_SOUND);
    StopLayer(QK_LAYER_ANIMATION);
    StopLayer(QK_LAYER_INPUT);
    StopLayer(QK_LAYER_DISPLAY);
    qkShutdownTaskSystem();
    StopLayer(QK_LAYER_FILESYSTEM);
    qkUnregisterEvent(QK_EVENT_DISK_ERROR);
    qkShutdownEvents();
    StopLayer(QK_LAYER_LOG);
    qkShutdownModules();
    qkShutdownThreads();
    qkRemoveCrashHandlers();
    StopLayer(QK_LAYER_MEMORY);
    qkUnlockSingleInstance(g_kernel.instanceLock);
    g_kernel.instanceLock = -1;
    // Empties the step stack for the next qkInit.
    g_kernel.startedCount = 0;
    g_kernel.started = 0;
}

int qkIsKernelStarted()
{
    return g_kernel.started;
}

int qkGetExitCode()
{
    return g_kernel.exitCode;
}

void qkSetExitCode(int code)
{
    g_kernel.exitCode = code;
}

uint32_t qkGetKernelFlags()
{
    return g_kernel.flags;
}

const KernelIdentity* qkGetIdentity()
{
    return &g_kernel.identity;
}

void* qkGetGameSettings()
{
    return g_kernel.args.gameSettings;
}

const char* qkGetSavePath()
{
    return g_kernel.savePath;
}

void qkSetSaveStorageQuery(int (*query)())
{
    g_saveStorageQuery = query;
}

int qkIsUsingHardDiskSave()
{
    return g_saveStorageQuery ? g_saveStorageQuery() : 1;
}

void qkUpdate(uint32_t flags)
{
    qkCallModuleCallbacks(flags, QK_MODULE_PRE_UPDATE);
    qkServiceUpdate(flags);
    qkCallModuleCallbacks(flags, QK_MODULE_POST_UPDATE);
}

void qkServiceUpdate(uint32_t flags)
{
    const KernelServiceHooks& services = g_kernel.services;
    // Key edges clear every frame, whatever the flags.
    if (services.clearKeyEdges)
        services.clearKeyEdges();
    // Either the clock or the audio bit advances the clock.
    if (flags & (QK_UPDATE_AUDIO | QK_UPDATE_CLOCK))
    {
        uint64_t now = qkKernelTicksNow();
        if (!g_kernel.clockStarted)
        {
            g_kernel.clockTicks = now;
            g_kernel.clockStarted = true;
        }
        // A counter that went backwards gives a step of 0, not a jump of the whole range.
        uint64_t delta = now < g_kernel.clockTicks ? 0 : now - g_kernel.clockTicks;
        // With default ticks, a delta of 16,666,667 adds about 16.67 ms.
        g_kernel.clockMs += qkKernelTicksToMilliseconds(delta);
        g_kernel.clockTicks = now;
    }
    if (flags & QK_UPDATE_FILES)
    {
        if (services.pumpMessages)
            services.pumpMessages();
        if (services.serviceFiles)
            services.serviceFiles();
    }
    if ((flags & QK_UPDATE_AUDIO) && services.serviceAudio)
        services.serviceAudio(static_cast<uint32_t>(g_kernel.clockMs));
}

double qkGetKernelClockMs()
{
    return g_kernel.clockMs;
}
