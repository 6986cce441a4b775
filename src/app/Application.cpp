// The application object's start-up, run loop, frame step and shut-down.
#include "app/Application.h"

#include "app/AppStandIns.h"
#include "app/ConfigStore.h"
#include "app/FrameLimiter.h"
#include "app/GameIdentity.h"
#include "app/StartupOptions.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkLog.h"

#include <cstdio>
#include <cstdlib>
#include <xmmintrin.h>

namespace
{
const GameHooks* g_hooks = nullptr;
GameIdentityRecord* g_identity = nullptr;
bool g_kernelStarted = false;

const GameHooks& Hooks()
{
    static const GameHooks none = {};
    return g_hooks ? *g_hooks : none;
}

int32_t Opt(const char* name)
{
    return StartupOptionInt(name);
}

const FrameClock kClock = {StandIn_GetTicks, StandIn_TicksToMilliseconds, StandIn_Sleep};
} // namespace

void SetGameHooks(const GameHooks* hooks)
{
    g_hooks = hooks;
}

const GameHooks* GetGameHooks()
{
    return g_hooks;
}

float ReadDisplayScale(const char* text)
{
    float scale = ConfigTextToFloat(text);
    if (!(scale >= 0.1f && scale <= 10.0f))
        return 1.0f;
    return scale;
}

void EnableFloatExceptions()
{
    // Mask bits: invalid 0x80, denormal 0x100, zero-divide 0x200, overflow 0x400.
    _mm_setcsr(_mm_getcsr() & ~0x780u);
}

int ApplicationCreate(void** globals)
{
    // 1. Start-up options into the kernel settings.
    ParseStartupOptions();
    KernelStartupSettings* settings = GetKernelStartupSettings();

    // 2. The game fills its identity and settings.
    void* gameSettings = nullptr;
    void* memoryBlock = nullptr;
    int32_t heapSizeKB = settings->heapSizeKB;
    uint32_t initFlags = settings->initFlags;
    if (Hooks().setUp)
        Hooks().setUp(&g_identity, &gameSettings, &heapSizeKB, &initFlags, &memoryBlock);

    // 3. Audio and video limits before the kernel starts.
    StandIn_SetMicDftMinFrequency(settings->minMicDftFrequency);
    StandIn_SetDftHighestFrequency(settings->dftHighestFrequency);
    if (settings->maxVidInstances != 0)
        StandIn_SetMaxVideoInstances(settings->maxVidInstances);
    if (settings->maxSeqs != 0 || settings->legacyAudio == 0)
        StandIn_SetMaxSequences(settings->maxSeqs);
    if (settings->maxParts != 0 || settings->legacyAudio == 0)
        StandIn_SetMaxParts(settings->maxParts);
    StandIn_SetLegacyAudio(settings->legacyAudio);

    // 4. The kernel.
    if (!StandIn_KernelInit(g_identity, gameSettings, memoryBlock, (int64_t)heapSizeKB * 1024,
                            settings->heapSizeReserved, initFlags, 0))
        return 0;
    g_kernelStarted = true;

    // 5. Application globals table.
    void* table =
        StandIn_CreateAppGlobals(Opt("resourceResourcesNumEntriesPerPage"), Opt("resourceResourcesNumPages"),
                                 Opt("resourceResourcesPreallocPageContents"));
    *globals = table;
    StandIn_SetAppGlobalsCapacity(table, Opt("applicationglobals"));

    // 6, 7. Configuration store from the command line, then the game's own items.
    ConfigStore* store = ConfigStore::Create();
    ConfigStore::ReadCommandLine();
    if (Hooks().configure)
        Hooks().configure(store);

    // 8 to 13. Factory tables, managers, mode stack, default display context, named variables.
    StandIn_CreateFactoryTables(Opt("refcountedfactories"), Opt("entitydatafactories"), Opt("modefactories"));
    StandIn_CreateManagers();
    StandIn_CreateNamedTimerRegistry();

    // 14, 15. Verbose level and heap regions.
    StandIn_SetVerboseLevel(Opt("verboselevel"), -1, 1);
    StandIn_EnableRegions(Opt("pooling") > 0);

    // 16. Task system and pools, then the thread limit.
    StandIn_InitTaskSystem(Opt("maxtasks"), Opt("maximmediatetasks"), Opt("maxtaskpools"));
    StandIn_CreateTaskPool(0, "Main Engine Task Pool", 3);
    StandIn_CreateTaskPool(1, "Animation Task Pool", 2);
    StandIn_CreateTaskPool(2, "Visibility Task Pool", 2);
    StandIn_SetMaxThreads(Opt("maxthreads"));

    // 17. Class registration.
    StandIn_RegisterFrameworkClasses();
    StandIn_InitWorldSystem();
    StandIn_RegisterStockActions();
    if (Hooks().registerClasses)
        Hooks().registerClasses();

    // 18 to 21. Package handler, display manager, property tasks, manager start.
    StandIn_CreatePackageHandler();
    StandIn_DisplayManagerInit();
    StandIn_SetPropertyTasks(Opt("propertytasks"));
    StandIn_InitManagers();

    // 22. Window title: the option, else the identity's title.
    static char title[256];
    const char* option = StartupOptionString("windowtitle");
    if (option && option[0])
        snprintf(title, sizeof(title), "%s", option);
    else if (g_identity)
        snprintf(title, sizeof(title), "%.*s", (int)sizeof(g_identity->title), g_identity->title);
    else
        title[0] = 0;
    qkSetWindowTitle(title, 0);

    // 23. Floating-point exceptions stay masked unless asked for.
    if (Opt("floatexceptions"))
        EnableFloatExceptions();

    // 24, 25. Display scale and window options.
    float scale = ReadDisplayScale(StartupOptionString("dispscale"));
    uint64_t parent = (uint64_t)(uint32_t)Opt("parentwindow");
    uint64_t notify = (uint64_t)(uint32_t)Opt("notifywindow");
    qkSetHostWindows(parent, notify);
    StandIn_DisplaySetHostWindow(qkGetWindowSettings()->parentWindow);
    StandIn_DisplaySetNotifyWindow(qkGetWindowSettings()->notifyWindow);
    StandIn_DisplaySetWindowOptions(Opt("dispx"), Opt("dispy"), scale, Opt("xres"), Opt("yres"),
                                    Opt("nowinborder"), Opt("nowinresize"));
    StandIn_DisplaySetAllowLowSpec(Opt("allowlowspec"));

    // 26. The display.
    if (!StandIn_DisplayManagerOpenDisplay())
        return 0;

    // 27. Search paths.
    const char* paths[SEARCH_PATH_COUNT];
    StandIn_SetSearchPaths(paths, ReadSearchPaths(paths));

    // 28. Display-sized values and render pools.
    StandInDisplayManager* display = StandIn_DisplayManager();
    if (!(display->displayFlags & DISPLAY_FLAG_NO_DISPLAY))
    {
        display->halfWidth = (float)display->width * 0.5f;
        display->halfHeight = (float)display->height * 0.5f;
        StandIn_DisplayCreateRenderPools(Opt("verts2d"), Opt("verts3d"), Opt("nqi"));
        if (Opt("stereoscopySupport"))
            StandIn_DisplaySetupStereoscopy();
        StandIn_DisplaySetNearFar(StartupOptionFloat("nearclip"), StartupOptionFloat("farclip"));
    }

    // 29 to 33. First modes: from the options, then the game's boot mode.
    StandIn_ModeStackProcessActions();
    StandIn_StartFromOptions();
    StandIn_ModeStackProcessActions();
    if (Hooks().start)
        Hooks().start();
    StandIn_ModeStackProcessActions();

    // 34. The default display context's first update.
    StandIn_DefaultDisplayContextUpdate(0.0f);
    return 1;
}

void ApplicationFrameStep(StandInDisplayManager* display)
{
    int input = StandIn_InputUpdate(display->realFrameTime);
    StandIn_DefaultDisplayContextUpdate(display->frameSteps);
    bool hasDisplay = !(display->displayFlags & DISPLAY_FLAG_NO_DISPLAY);
    if (hasDisplay)
        StandIn_DisplayBeginFrame();
    StandIn_ModeStackUpdate(input);
    if (hasDisplay)
        StandIn_DisplaySetViewport(0, 0, display->width, display->height);
    StandIn_PackageHandlerUpdate();
    StandIn_TickModules(2.0f);
    StandIn_SoundManagerUpdate();
    StandIn_TickModules(2.0f);
    StandIn_VideoStreamManagerUpdate();
    StandIn_TickModules(2.0f);
    StandIn_SoundLayerUpdate();
    StandIn_TickModules(2.0f);
    if (display->requestedValue != display->currentValue)
        display->currentValue = display->requestedValue;
}

void ApplicationRun(void* globals)
{
    StandInDisplayManager* display = StandIn_DisplayManager();
    while (display->pendingStarts > 0 || !display->quit)
    {
        StandIn_ResizeWorkerPool();
        ApplicationFrameStep(display);
        if (display->displayFlags & DISPLAY_FLAG_NO_DISPLAY)
        {
            StandIn_ModuleCallbacks(4);
            StandIn_KernelUpdate(0xFFFFFF);
            StandIn_ModuleCallbacks(5);
            StandIn_DisplayManagerUpdateFrameTime();
            continue;
        }
        int32_t colour[4];
        StandIn_ChooseClearColour(colour);
        display->limiterWaitTicks = 0;
        if (display->frameRateLimit)
        {
            uint64_t t0 = StandIn_GetTicks();
            LimitFrameRate(t0, StandIn_DisplayLastPresentTicks(), StandIn_DisplayLastPresentMs(),
                           display->rates, kClock);
            display->limiterWaitTicks = StandIn_TicksDiff(t0, StandIn_GetTicks());
        }
        if (display->present)
            StandIn_DisplayPresent(colour[0], colour[1], colour[2], colour[3], 1);
        StandIn_DisplayManagerUpdateFrameTime();
    }
    qkSetQuitFlag();
}

void ApplicationShutdown(void** globals)
{
    StandIn_CloseAllVideo();
    while (StandIn_VideosActive())
        StandIn_DisplayPresent(0, 0, 0, 0, 1);
    if (Hooks().stop)
        Hooks().stop();
    StandIn_ModeStackPopAll();
    if (Hooks().shutdown)
        Hooks().shutdown();
    StandIn_ModuleCallbacks(6);
    StandIn_ShutdownWorldSystem();
    StandIn_UnloadAllPackages();
    StandIn_DisplayManagerShutdown();
    ConfigStore::Clear();
    ConfigStore::Destroy();
    StandIn_DestroyManagers();
    qkSendWindowRectToParent(qkGetWindowState()->window, QK_WINDOW_RECT_CLOSE_ASKED);
    StandIn_DestroyTaskPool(0);
    if (globals && *globals)
    {
        StandIn_DestroyAppGlobals(*globals);
        *globals = nullptr;
    }
    if (g_kernelStarted)
        StandIn_KernelShutdown();
    g_kernelStarted = false;
}

int ApplicationMain(void* argument)
{
    void* globals = nullptr;
    if (ApplicationCreate(&globals) == 1)
        ApplicationRun(globals);
    ApplicationShutdown(&globals);
    return StandIn_KernelExitCode();
}
