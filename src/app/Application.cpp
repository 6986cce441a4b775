// The application object's start-up, run loop, frame step and shut-down.
#include "app/Application.h"

#include "app/AppGlobals.h"
#include "app/AppStandIns.h"
#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/FrameLimiter.h"
#include "app/GameIdentity.h"
#include "app/ModeStack.h"
#include "app/NamedTimerRegistry.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/contexts/FrameworkClasses.h"
#include "app/managers/DisplayManager.h"
#include "app/managers/SoundManager.h"
#include "app/managers/VideoStreamManager.h"
#include "app/support/AlterValue.h"
#include "app/StartupOptions.h"
#include "actor/qActorModule.h"
#include "audio/qAudio.h"
#include "display/qdFrameSync.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdTransform.h"
#include "display/qdVideo.h"
#include "display/qdViewport.h"
#include "input/qiDevices.h"
#include "input/qiInput.h"
#include "input/qiKernelLayer.h"
#include "kernel/qkDebugMenu.h"
#include "kernel/qkKernel.h"
#include "kernel/qkKernelLayers.h"
#include "kernel/qkMemory.h"
#include "kernel/qkModule.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkPlatformRunner.h"
#include "kernel/qkTimer.h"
#include "kernel/qkWindow.h"
#include "platform/plWindow.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"

#include <cstdio>
#include <cstdlib>
#include <xmmintrin.h>

namespace
{
const GameHooks* g_hooks = nullptr;
const EngineLayerHooks* g_engine = nullptr;
GameIdentityRecord* g_identity = nullptr;
KernelIdentity g_kernelIdentity = {};
bool g_kernelStarted = false;
ModeStack* g_modeStack = nullptr;

const GameHooks& Hooks()
{
    static const GameHooks none = {};
    return g_hooks ? *g_hooks : none;
}

const EngineLayerHooks& Engine()
{
    static const EngineLayerHooks none = {};
    return g_engine ? *g_engine : none;
}

int32_t Opt(const char* name)
{
    return StartupOptionInt(name);
}

double TicksToMs(uint64_t ticks)
{
    return qkTicksToMilliseconds(ticks);
}

const FrameClock kClock = {qkGetTicks, TicksToMs, qkSleep};

// A start-up step after the kernel that cannot have what it must: the run ends with a non-zero code.
int StartFailed(const char* what)
{
    qkLog("ApplicationCreate: %s; the start-up ends\n", what);
    if (qkGetExitCode() == 0)
        qkSetExitCode(QK_EXIT_START_FAILED);
    return 0;
}

int DisplayLayerInit(const KernelStartArgs*)
{
    return qdInitDisplay();
}

void TickModules(float thresholdMs)
{
    qkTickModules(thresholdMs);
}

// The frame step has begun the scene already; a second begin would fail and log every frame.
// A preset that renders per eye draws the scene into the stereo target, eye by eye.
void BeginScene()
{
    if (!qdDisplay.inScene)
        qdBeginFrame();
    DisplayManager* d = GetDisplayManager();
    if (d && Stereoscopy::PresetRendersPerEye(d->stereoscopy.preset))
        d->stereoscopy.BeginFrame(STEREO_EYE_LEFT, 1);
}

bool DisplaySuspended()
{
    DisplayManager* d = GetDisplayManager();
    return d && d->suspended;
}

bool DisplayFrameSkip()
{
    DisplayManager* d = GetDisplayManager();
    return d && d->frameSkip;
}

void PublishRenderingMode(CFMode* mode)
{
    if (DisplayManager* d = GetDisplayManager())
        d->renderingMode = mode;
}

// A mode that chooses its eye (0 left, 1 right) gets it; the others get the frame's eye unless the
// display manager's hook chooses.
void ModeRenderSettings(CFMode* mode, int eye)
{
    DisplayManager* d = GetDisplayManager();
    if (!d)
        return;
    Stereoscopy& stereo = d->stereoscopy;
    if (stereo.active && (eye >= 0 || !d->eyeHook))
    {
        const int32_t chosen = eye < 0 ? stereo.eyeOrder : (eye ? STEREO_EYE_RIGHT : STEREO_EYE_LEFT);
        const CFDisplayContext* context = mode ? mode->displayContext : nullptr;
        const CFCamera* camera = mode && mode->cameraContext ? mode->cameraContext->activeCamera : nullptr;
        stereo.ApplyEye(chosen, context && (context->flags & DISPLAY_CONTEXT_CLEAR_DEPTH) ? 1 : 0, camera);
    }
    if (d->eyeHook)
        d->eyeHook(eye);
}

void StackFrameEnd()
{
    DisplayManager* d = GetDisplayManager();
    if (!d)
        return;
    if (d->frameCallback)
        d->frameCallback();
    d->frameParity ^= 1u;
}

void EndScene(uint32_t)
{
    // The stereo image is composited into the back buffer before anything is drawn over it.
    if (DisplayManager* d = GetDisplayManager())
        if (d->stereoscopy.active)
            d->stereoscopy.EndFrame();
    qkDebugMenuUpdate(); // over the finished scene, before it ends
    qdEndScene();
}

// The display camera the audio listener follows when the world gives no listener matrix.
bool AudioViewFromDisplay(Matrix44* view, Matrix44* rotation, Vec4* position)
{
    *view = qdDisplay.transforms.view;
    *rotation = qdDisplay.transforms.viewRotation;
    *position = qdDisplay.transforms.cameraPosition;
    return true;
}

// Videos play their sound on the sound layer's device, and let go of it before it goes.
int StartSoundLayerForVideo(const KernelStartArgs* args)
{
    qSetAudioStartFlags(args ? args->flags : 0);
    const int result = qInitAudio();
    qdSetVideoAudioDevice(qGetAudioDevice());
    return result;
}

void ShutdownSoundLayerForVideo()
{
    qdSetVideoAudioDevice(nullptr);
    qShutdownAudio();
}

// The display, input, animation and sound layers start with the kernel; the kernel names none of them.
void InstallKernelLayers(int useWorkingDirectory)
{
    qkInstallKernelLayerHooks(useWorkingDirectory);
    qkSetLayerHooks(QK_LAYER_DISPLAY, {DisplayLayerInit, qdShutdownDisplay});
    qiInstallKernelLayer();
    qActorInstallKernelLayer();
    qAudioInstallKernelLayer();
    qkSetLayerHooks(QK_LAYER_SOUND, {StartSoundLayerForVideo, ShutdownSoundLayerForVideo});
    qSetAudioViewSource(AudioViewFromDisplay);
    qdSetVideoInputUpdate([](float seconds) { qiUpdate(seconds); });
    KernelServiceHooks services = qkGetServiceHooks();
    services.clearKeyEdges = qiClearKeyEdges;
    qkSetServiceHooks(services);
}
} // namespace

void SetGameHooks(const GameHooks* hooks)
{
    g_hooks = hooks;
}

const GameHooks* GetGameHooks()
{
    return g_hooks;
}

void SetEngineLayerHooks(const EngineLayerHooks* hooks)
{
    g_engine = hooks;
}

ModeStack* GetApplicationModeStack()
{
    return g_modeStack;
}

ModeStack* SetApplicationModeStack(ModeStack* stack)
{
    ModeStack* previous = g_modeStack;
    g_modeStack = stack;
    return previous;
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
    if (settings->heapSizeTooSmall)
    {
        qkSetExitCode(1); // its log line named the least size
        return 0;
    }

    // 2. The game fills its identity and settings.
    void* gameSettings = nullptr;
    void* memoryBlock = nullptr;
    int32_t heapSizeKB = settings->heapSizeKB;
    uint32_t initFlags = settings->initFlags;
    if (Hooks().setUp)
        Hooks().setUp(&g_identity, &gameSettings, &heapSizeKB, &initFlags, &memoryBlock);

    // 3. Audio and video limits before the kernel starts.
    qSetMicLowFrequency(settings->minMicDftFrequency);
    qSetMicHighFrequency(settings->dftHighestFrequency);
    if (settings->maxVidInstances != 0)
        qdSetMaxVideoStreams(settings->maxVidInstances);
    if (settings->maxSeqs != 0 || settings->legacyAudio == 0)
        qSetMaxSequences(settings->maxSeqs);
    if (settings->maxParts != 0 || settings->legacyAudio == 0)
        qSetMaxParts(settings->maxParts);
    qSetLegacyAudio(settings->legacyAudio);

    // 4. The kernel, with the display and input layers.
    if (settings->hasDebugLogPath)
        qkSetLogFolder(settings->debugLogPath);
    InstallKernelLayers(settings->useWorkingDirectory);
    g_kernelIdentity = {};
    if (g_identity)
        g_kernelIdentity = {g_identity->studioName, g_identity->title, g_identity->subtitle};
    if (!qkInit(&g_kernelIdentity, gameSettings, memoryBlock, (uint64_t)(int64_t)heapSizeKB * 1024,
                (uint64_t)(uint32_t)settings->heapSizeReserved, initFlags, 0))
    {
        if (qkGetExitCode() == 0)
            qkSetExitCode(QK_EXIT_START_FAILED);
        return 0;
    }
    g_kernelStarted = true;

    // 5. Application globals table.
    ResourceWarehouseOptions warehouse;
    warehouse.entriesPerPage = Opt("resourceResourcesNumEntriesPerPage");
    warehouse.pages = Opt("resourceResourcesNumPages");
    warehouse.preallocatedPages = Opt("resourceResourcesPreallocPageContents");
    AppGlobals* table = new AppGlobals(warehouse);
    *globals = table;
    table->Reserve((uint32_t)Opt("applicationglobals"));

    // 6, 7. Configuration store from the command line, then the game's own items.
    ConfigStore* store = ConfigStore::Create();
    ConfigStore::ReadCommandLine();
    if (Hooks().configure)
        Hooks().configure(store);

    // 8 to 13. Factory tables, managers, mode stack, default display context, named variables.
    CreateRefCountedFactoryTable((uint32_t)Opt("refcountedfactories"));
    CreateEntityDataFactoryTable((uint32_t)Opt("entitydatafactories"));
    CreateModeFactoryTable((uint32_t)Opt("modefactories"));
    if (GetModeFactoryTable()->capacity == 0)
        return StartFailed("no mode factories");
    CreateSoundManager();
    CreateVideoStreamManager();
    DisplayManager* display = CreateDisplayManager();
    if (g_identity)
    {
        display->supportedLanguages = g_identity->supportedLanguages;
        display->defaultLanguage = g_identity->defaultLanguage;
    }
    // Without a resource system the application goes on; its users find the singletons null.
    if (Engine().startResources && !Engine().startResources())
        qkLog("ApplicationCreate: the resource system did not start\n");
    g_modeStack = new ModeStack();
    g_modeStack->SetAppGlobals(table);
    table->Set(AppGlobalsKey<ModeStack>(), g_modeStack);
    ModeStackHooks stackHooks;
    stackHooks.tickModules = TickModules;
    stackHooks.beginScene = BeginScene;
    stackHooks.endScene = EndScene;
    stackHooks.displaySuspended = DisplaySuspended;
    stackHooks.frameSkip = DisplayFrameSkip;
    stackHooks.publishRenderingMode = PublishRenderingMode;
    stackHooks.renderSettings = ModeRenderSettings;
    stackHooks.frameEnd = StackFrameEnd;
    g_modeStack->SetHooks(stackHooks);
    CreateDefaultDisplayContext();
    CreateNamedTimerRegistry(&FrameDeltaTime);

    // 14, 15. Verbose level and heap regions.
    qkSetVerboseLevel(Opt("verboselevel"), 0xFFFFFFFF, 1);
    qkEnableRegions(Opt("pooling") > 0 ? 1 : 0);

    // 16. Task system and pools, then the thread limit.
    qkInitTaskSystem((uint32_t)Opt("maxtasks"), (uint32_t)Opt("maximmediatetasks"),
                     (uint32_t)Opt("maxtaskpools"));
    qkCreateTaskPool(0, 3, "Main Engine Task Pool");
    qkCreateTaskPool(1, 2, "Animation Task Pool");
    qkCreateTaskPool(2, 2, "Visibility Task Pool");
    qkSetMaxThreads((uint32_t)Opt("maxthreads"));

    // 17. Class registration.
    RegisterFrameworkClasses();
    if (Engine().initWorldSystem)
        Engine().initWorldSystem();
    if (Engine().registerStockActions)
        Engine().registerStockActions();
    if (Hooks().registerClasses)
        Hooks().registerClasses();

    // 18 to 21. Package handler, display manager, property tasks, manager start.
    // A missing package handler leaves it null; every caller of the handler checks for that.
    if (Engine().createPackageHandler && !Engine().createPackageHandler(g_modeStack))
        qkLog("ApplicationCreate: no package handler\n");
    display->Init();
    AlterPoolInit(Opt("propertytasks"));
    GetSoundManager()->Init();
    GetVideoStreamManager()->Init();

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
    qdSetHostWindow((void*)(uintptr_t)qkGetWindowSettings()->parentWindow);
    qdSetNotifyWindow((void*)(uintptr_t)qkGetWindowSettings()->notifyWindow);
    qdSetWindowOptions(Opt("dispx"), Opt("dispy"), scale, Opt("xres"), Opt("yres"), Opt("nowinborder"),
                       Opt("nowinresize"));

    // 26. The display.
    if (!display->OpenDisplay(g_modeStack))
        return StartFailed("the display did not open");
    qkSetResourceHeadless((display->displayFlags & DISPLAY_FLAG_NO_DISPLAY) != 0);

    // 27. Search paths.
    const char* paths[SEARCH_PATH_COUNT];
    int pathCount = ReadSearchPaths(paths);
    for (int i = 0; i < pathCount; ++i)
        qkAddSearchPath(paths[i]);

    // 28. Display-sized values and render pools.
    if (!(display->displayFlags & DISPLAY_FLAG_NO_DISPLAY))
    {
        display->CreateRenderPools(Opt("verts2d"), Opt("verts3d"));
        display->CreateQuadIndexBuffer(Opt("nqi"));
        if (Opt("stereoscopySupport"))
            display->SetupStereoscopy();
        qdSetNearFar(StartupOptionFloat("nearclip"), StartupOptionFloat("farclip"));
    }

    // 29 to 33. First modes: from the options, then the game's boot mode.
    g_modeStack->ProcessActions();
    if (Engine().startFromOptions)
        Engine().startFromOptions();
    g_modeStack->ProcessActions();
    if (Hooks().start)
        Hooks().start();
    g_modeStack->ProcessActions();

    // 34. The default display context's first update.
    GetDefaultDisplayContext()->Update(0.0f);
    return 1;
}

void ApplicationFrameStep(DisplayManager* display)
{
    qiUpdate(RealFrameTime);
    if (CFDisplayContext* context = GetDefaultDisplayContext())
        context->Update(FrameSteps);
    bool hasDisplay = !(display->displayFlags & DISPLAY_FLAG_NO_DISPLAY);
    if (hasDisplay)
        qdBeginFrame();
    if (g_modeStack)
    {
        g_modeStack->SetFrameClock(FrameDeltaTime, FrameSteps);
        if (hasDisplay)
            g_modeStack->Update(FrameDeltaTime);
        else
            g_modeStack->UpdateWithoutDisplay(FrameDeltaTime);
    }
    // With no mode reaching the scene's end the scene is still open; the next frame's begin needs it closed.
    if (hasDisplay && qdDisplay.inScene)
        qdEndScene();
    if (hasDisplay)
        qdSetViewport(0, 0, display->width, display->height);
    if (Engine().packageHandlerUpdate)
        Engine().packageHandlerUpdate();
    qkTickModules(2.0f);
    if (SoundManager* sound = GetSoundManager())
        sound->Update();
    qkTickModules(2.0f);
    if (VideoStreamManager* video = GetVideoStreamManager())
        video->Update();
    qkTickModules(2.0f);
    qUpdateVoices3D();
    qkTickModules(2.0f);
    if (display->requestedValue != display->currentValue)
        display->currentValue = display->requestedValue;
}

bool ApplicationRunFrame(DisplayManager* display)
{
    if (!display || !(display->pendingStarts > 0 || !display->quit))
        return false;
    qkResizeWorkerPool(qkGetKernelWorkerPool());
    ApplicationFrameStep(display);
    if (display->displayFlags & DISPLAY_FLAG_NO_DISPLAY)
    {
        qkCallModuleCallbacks(0xFFFFFF, 4);
        qkUpdate(0xFFFFFF);
        qkCallModuleCallbacks(0xFFFFFF, 5);
        display->UpdateFrameTime();
        // Headless runs have no full-screen toggle mode to pass the window's quit request on.
        if (qkGetQuitFlag())
            display->quit = 1;
        return true;
    }
    int32_t colour[4];
    ChooseClearColour(colour);
    display->limiterWaitTicks = 0;
    if (display->frameRateLimit)
    {
        uint64_t t0 = qkGetTicks();
        LimitFrameRate(t0, display->lastPresentTicks, display->lastPresentMs, display->rates, kClock);
        display->limiterWaitTicks = qkTicksDiff(t0, qkGetTicks());
    }
    if (display->present)
        DisplayPresent(display, colour[0], colour[1], colour[2], colour[3], 1);
    display->UpdateFrameTime();
    if (qkGetQuitFlag())
        display->quit = 1;
    return true;
}

void ApplicationRun(void*)
{
    DisplayManager* display = GetDisplayManager();
    while (ApplicationRunFrame(display))
    {
    }
    qkSetQuitFlag();
}

void ApplicationShutdown(void** globals)
{
    qdFlush();
    while (qdFramesPending() > 0)
        DisplayPresent(GetDisplayManager(), 0, 0, 0, 0, 1);
    qdVideoCloseAll();
    while (qdVideoActiveCount() > 0)
        DisplayPresent(GetDisplayManager(), 0, 0, 0, 0, 1);
    if (Hooks().stop)
        Hooks().stop();
    if (g_modeStack)
        g_modeStack->PopAll(true, 0);
    if (Hooks().shutdown)
        Hooks().shutdown();
    if (g_kernelStarted)
        qkCallModuleCallbacks(0xFFFFFF, 6);
    if (Engine().shutdownWorldSystem)
        Engine().shutdownWorldSystem();
    if (Engine().unloadPackages)
        Engine().unloadPackages();
    if (DisplayManager* display = GetDisplayManager())
        display->Shutdown();
    ConfigStore::Clear();
    if (NamedTimerRegistry* timers = GetNamedTimerRegistry())
        timers->Remove(qkNameHash("timedelta"));
    delete g_modeStack;
    g_modeStack = nullptr;
    if (Engine().shutdownResources)
        Engine().shutdownResources();
    DestroyDefaultDisplayContext();
    DestroySoundManager();
    if (VideoStreamManager* video = GetVideoStreamManager())
        video->PopAllGroups(0.0f);
    DestroyVideoStreamManager();
    if (DisplayManager* display = GetDisplayManager())
        display->Release();
    DestroyDisplayManager();
    DestroyNamedTimerRegistry();
    AlterPoolShutdown();
    ConfigStore::Destroy();
    DestroyFactoryTables();
    qkWindowState* window = qkGetWindowState();
    qkSendWindowRectToParent(window->window, QK_WINDOW_RECT_CLOSE_ASKED);
    // The window goes before the kernel: its timers and messages are kept in the heap the kernel closes.
    if (window->window && plWindowExists(window->window))
        plWindowDestroy(window->window);
    window->windowExists = false;
    window->window = 0;
    if (g_kernelStarted)
    {
        qkStopKernelWorkerPool(); // no worker may still be running the pool
        qkDestroyTaskPool(0);     // the kernel's shut-down ends the task system
    }
    if (globals && *globals)
    {
        delete static_cast<AppGlobals*>(*globals);
        *globals = nullptr;
    }
    if (g_kernelStarted)
        qkShutdown();
    g_kernelStarted = false;
    // The sound path belongs to this run: a later run in the same process, and the audio layer on its
    // own, start from the default again.
    GetKernelStartupSettings()->legacyAudio = KernelStartupSettings{}.legacyAudio;
    qSetLegacyAudio(GetKernelStartupSettings()->legacyAudio);
}

int ApplicationMain(void* argument)
{
    // The process entry's start-up lock, held for the whole run: a second start with the same runtime
    // folder finds it held and leaves before its window. Held by another run here: leave the same way.
    const int startupLock = qkStartupMutexCreate(kStartupLockName);
    if (startupLock == -1)
        return 0;
    void* globals = nullptr;
    if (ApplicationCreate(&globals) == 1)
        ApplicationRun(globals);
    ApplicationShutdown(&globals);
    qkStartupMutexRelease(startupLock);
    return qkGetExitCode();
}
