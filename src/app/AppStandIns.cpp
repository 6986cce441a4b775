// Stand-ins: each body does the least the application needs until the real call lands.
#include "app/AppStandIns.h"

#include "app/StartupOptions.h"
#include "kernel/qkWindow.h"

#include <ctime>
#include <sched.h>

namespace
{
StandInDisplayManager g_display;
uint64_t g_lastPresentTicks = 0;
double g_lastPresentMs = 0.0;
volatile uint32_t g_presentCounter = 0;

uint64_t NowTicks()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

void SleepTicks(uint64_t ticks)
{
    timespec ts{(time_t)(ticks / 1000000000ull), (long)(ticks % 1000000000ull)};
    nanosleep(&ts, nullptr);
}

void SleepMs(uint32_t ms)
{
    if (ms == 0)
        sched_yield();
    else
        SleepTicks((uint64_t)ms * 1000000ull);
}

// The window's 640 by 480 client area stands for the display.
int OpenNullDisplay()
{
    g_display.width = 640;
    g_display.height = 480;
    return 1;
}

// The present runs the kernel service step (which pumps the window) before presenting.
// A null display has no vertical blank: hold presents to 60 Hz so a headless run does not spin.
void NullPresent()
{
    qkPumpMessages();
    uint64_t start = NowTicks();
    const uint64_t period = 1000000000ull / 60;
    if (g_lastPresentTicks != 0 && start - g_lastPresentTicks < period)
        SleepTicks(period - (start - g_lastPresentTicks));
    uint64_t end = NowTicks();
    g_lastPresentMs = (double)(end - start) / 1.0e6;
    g_lastPresentTicks = end;
    g_presentCounter = g_presentCounter + 1;
}

void UpdateFrameTime()
{
    uint64_t now = NowTicks();
    if (g_display.lastFrameTicks != 0)
    {
        float seconds = (float)((double)(now - g_display.lastFrameTicks) / 1.0e9);
        g_display.realFrameTime = seconds;
        g_display.frameSteps = (seconds > 0.1f ? 0.1f : seconds) * 60.0f;
    }
    g_display.lastFrameTicks = now;
    ++g_display.frameCounter;
    // The full-screen toggle mode turns the window's quit request into the display manager's.
    if (qkGetQuitFlag())
        g_display.quit = 1;
}
} // namespace

// qkInit: the kernel start.
int StandIn_KernelInit(GameIdentityRecord*, void*, void*, int64_t, int32_t, uint32_t, int32_t)
{
    return 1;
}
// qkShutdown.
void StandIn_KernelShutdown() {}
// The kernel's process exit code.
int StandIn_KernelExitCode()
{
    return 0;
}
// qkCallModules(slot).
void StandIn_ModuleCallbacks(int) {}
// qkUpdate: the kernel service step, which pumps the window.
void StandIn_KernelUpdate(uint32_t)
{
    qkPumpMessages();
}
// qkTickModules.
void StandIn_TickModules(float) {}
// qkSetVerboseLevel.
void StandIn_SetVerboseLevel(int32_t, int32_t, int32_t) {}
// qkEnableRegions on the default heap.
void StandIn_EnableRegions(bool) {}
// qkGetTicks (nanosecond ticks here).
uint64_t StandIn_GetTicks()
{
    return NowTicks();
}
// qkTicksDiff.
uint64_t StandIn_TicksDiff(uint64_t from, uint64_t to)
{
    return to - from;
}
// qkTicksToMilliseconds.
double StandIn_TicksToMilliseconds(uint64_t ticks)
{
    return (double)ticks / 1.0e6;
}
// qkSleep (0 yields).
void StandIn_Sleep(uint32_t ms)
{
    SleepMs(ms);
}
// qkInitTaskSystem.
void StandIn_InitTaskSystem(int32_t, int32_t, int32_t) {}
// qkCreateTaskPool.
void StandIn_CreateTaskPool(int32_t, const char*, int32_t) {}
// qkDestroyTaskPool.
void StandIn_DestroyTaskPool(int32_t) {}
// qkSetMaxThreads.
void StandIn_SetMaxThreads(int32_t) {}
// qkResizeWorkerPool.
void StandIn_ResizeWorkerPool() {}
// qSetMicDftMinFrequency.
void StandIn_SetMicDftMinFrequency(int32_t) {}
// qSetDftHighestFrequency.
void StandIn_SetDftHighestFrequency(int32_t) {}
// The video player's instance limit.
void StandIn_SetMaxVideoInstances(int32_t) {}
// qSetMaxSequences.
void StandIn_SetMaxSequences(int32_t) {}
// qSetMaxParts.
void StandIn_SetMaxParts(int32_t) {}
// The audio layer's legacy flag.
void StandIn_SetLegacyAudio(int32_t) {}
// qSoundUpdate.
void StandIn_SoundLayerUpdate() {}
// qiUpdate.
int StandIn_InputUpdate(float)
{
    return 0;
}
// Closes all video streams.
void StandIn_CloseAllVideo() {}
// Whether a video is still active.
bool StandIn_VideosActive()
{
    return false;
}
// The application globals table and the resource warehouse.
void* StandIn_CreateAppGlobals(int32_t, int32_t, int32_t)
{
    return &g_display;
}
// The application globals table's capacity.
void StandIn_SetAppGlobalsCapacity(void*, int32_t) {}
// Destroys the application globals table.
void StandIn_DestroyAppGlobals(void*) {}
// The three class-factory tables.
void StandIn_CreateFactoryTables(int32_t, int32_t, int32_t) {}
// SoundManager, VideoStreamManager, DisplayManager, ResourceManager, ModeStack, default CFDisplayContext.
void StandIn_CreateManagers()
{
    g_display = StandInDisplayManager{};
}
// Deletes the managers of StandIn_CreateManagers.
void StandIn_DestroyManagers() {}
// NamedTimerRegistry with its read-only "timedelta" variable.
void StandIn_CreateNamedTimerRegistry() {}
// RegisterFrameworkClasses.
void StandIn_RegisterFrameworkClasses() {}
// InitWorldSystem.
void StandIn_InitWorldSystem() {}
// The world system's shut-down.
void StandIn_ShutdownWorldSystem() {}
// RegisterStockActions.
void StandIn_RegisterStockActions() {}
// The package handler through the "CFPackageHandler" factory entry.
void StandIn_CreatePackageHandler() {}
// SoundManager::Init, VideoStreamManager::Init, CFPackageHandler::Init.
void StandIn_InitManagers() {}
// CFPackageHandler::Update.
void StandIn_PackageHandlerUpdate() {}
// The package handler's unload of all packages.
void StandIn_UnloadAllPackages() {}
// SoundManager::Update.
void StandIn_SoundManagerUpdate() {}
// VideoStreamManager::Update.
void StandIn_VideoStreamManagerUpdate() {}
// The value-interpolation pool size.
void StandIn_SetPropertyTasks(int32_t) {}
// ModeStack::ProcessActions.
void StandIn_ModeStackProcessActions() {}
// ModeStack::Update.
void StandIn_ModeStackUpdate(int) {}
// ModeStack::PopAll(1).
void StandIn_ModeStackPopAll() {}
// StartFromOptions.
void StandIn_StartFromOptions() {}
// CFDisplayContext::Update of the default display context.
void StandIn_DefaultDisplayContextUpdate(float) {}
// The first rendering mode's display context, else the default one: its clear colour.
void StandIn_ChooseClearColour(int32_t colour[4])
{
    colour[0] = colour[1] = colour[2] = colour[3] = 0;
}
// The display manager singleton.
StandInDisplayManager* StandIn_DisplayManager()
{
    return &g_display;
}
// DisplayManager::Init (the rate table from "fps").
void StandIn_DisplayManagerInit()
{
    BuildFrameRateTable(StartupOptionFloat("fps"), &g_display.rates);
}
// DisplayManager::OpenDisplay.
int StandIn_DisplayManagerOpenDisplay()
{
    return OpenNullDisplay();
}
// DisplayManager::UpdateFrameTime.
void StandIn_DisplayManagerUpdateFrameTime()
{
    UpdateFrameTime();
}
// DisplayManager::Shutdown.
void StandIn_DisplayManagerShutdown() {}
// qdSetHostWindow.
void StandIn_DisplaySetHostWindow(uint64_t) {}
// qdSetNotifyWindow.
void StandIn_DisplaySetNotifyWindow(uint64_t) {}
// qdSetWindowOptions.
void StandIn_DisplaySetWindowOptions(int32_t, int32_t, float, int32_t, int32_t, int32_t, int32_t) {}
// The display layer's low-spec allowance.
void StandIn_DisplaySetAllowLowSpec(int32_t) {}
// VertexPool::Init for 2D and 3D and the "_quadRendering" index buffer.
void StandIn_DisplayCreateRenderPools(int32_t, int32_t, int32_t) {}
// DisplayManager::SetupStereoscopy.
void StandIn_DisplaySetupStereoscopy() {}
// qdSetNearFar.
void StandIn_DisplaySetNearFar(float, float) {}
// qdBeginFrame.
void StandIn_DisplayBeginFrame()
{
    qkSetDisplayFrameCounter(&g_presentCounter);
}
// qdSetViewport.
void StandIn_DisplaySetViewport(int32_t, int32_t, int32_t, int32_t) {}
// qdPresentFrame: module slot 4, the kernel service step, the present, module slot 5.
void StandIn_DisplayPresent(int32_t, int32_t, int32_t, int32_t, int)
{
    NullPresent();
}
// The display's ticks at the end of the last present.
uint64_t StandIn_DisplayLastPresentTicks()
{
    return g_lastPresentTicks;
}
// How long the last present took.
double StandIn_DisplayLastPresentMs()
{
    return g_lastPresentMs;
}
// The kernel's search-path table.
void StandIn_SetSearchPaths(const char* const*, int) {}
