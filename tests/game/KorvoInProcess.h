// Runs korvo inside the test process on the built content, headless, with a call after every frame that
// may drive input and decides when the run has seen enough.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/GameIdentity.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "display/qdDisplay.h"
#include "platform/gfx/plGfxNullDevice.h"
#include "framework/mode/FrameworkShutdown.h"
#include "game/engine/EngineLayers.h"
#include "game/app/GameHooks.h"
#include "game/play/GameScreen.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkPlatformRunner.h"
#include "kernel/qkWindow.h"
#include "support/ScopedEnv.h"
#include "world/CFMode_World.h"
#include "world/WorldActions.h"

// One run. `frame` is called after every frame with the frame's number; true ends the run. It runs
// inside the kernel's heaps: what it keeps must live in room taken before the run (see Fail).
struct KorvoInProcessRun
{
    bool (*frame)(KorvoInProcessRun* run, int frameNumber, DisplayManager* display) = nullptr;
    // Called once when the frames end, before the quit: gives back what `frame` holds of the run's.
    void (*beforeQuit)(KorvoInProcessRun* run) = nullptr;
    void* user = nullptr;
    int seconds = 120; // a starved sanitizer build on a loaded machine needs the margin
    // Above 0: game time runs this many times faster. A run that waits out timers then costs a share of the
    // game's own minutes.
    float clockScale = 0.0f;
    // With clockScale: every frame is a sixtieth of a second (times the scale) however long it took, so a
    // slow frame loses no game time. Left off where frames cost next to nothing (the null device): the
    // game would then outrun the loads it waits for.
    bool fixedStep = false;
    // Draws nothing: the null graphics device in place of GL, for runs that read the game, not the screen.
    bool nullDevice = false;
    std::vector<std::string> window = {"fullscreen=0", "xres=640", "yres=480"}; // before the extra items
    bool finished = false;
    bool quitByItself = false; // the game ended the run before `frame` said so
    std::string failure;

    // Notes a failure; copied into room reserved before the run, never moved in from a block of its heap.
    void Fail(const std::string& text)
    {
        if (failure.empty())
            failure.assign(text, 0, std::min(text.size(), failure.capacity()));
    }
};

namespace korvoinprocess
{
inline KorvoInProcessRun*& Current()
{
    static KorvoInProcessRun* run = nullptr;
    return run;
}

inline int Main(void*)
{
    KorvoInProcessRun* run = Current();
    // A run starts as a new process would: no game screen left from a test on another display.
    DestroyGameScreen();
    void* globals = nullptr;
    if (!ApplicationCreate(&globals))
    {
        run->Fail("the application was not created");
        ApplicationShutdown(&globals);
        return 1;
    }
    DisplayManager* display = GetDisplayManager();
    if (run->nullDevice && qdGetDevice() && qdGetDevice()->Backend() == plGfxBackend::Null)
        static_cast<plGfxNullDevice*>(qdGetDevice())->recording = false; // a whole run's calls would pile up
    const auto start = std::chrono::steady_clock::now();
    bool running = true;
    for (int n = 0; (running = ApplicationRunFrame(display));)
    {
        if (run->clockScale > 0.0f)
        {
            display->fixedStep = run->fixedStep ? 1 : 0;
            display->targetRate = 60.0f;
            display->timeScaleEnabled = 1;
            display->timeScale = run->clockScale;
        }
        if (run->frame && run->frame(run, n++, display))
        {
            run->finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(run->seconds))
        {
            run->Fail("timed out after " + std::to_string(n) + " frames");
            break;
        }
    }
    run->quitByItself = !running;
    if (run->beforeQuit)
        run->beforeQuit(run);
    if (running)
    {
        // Quit as the game does, through the shut-down mode, which closes the menus before the modes go.
        FrameworkQuit();
        const auto quit = std::chrono::steady_clock::now();
        while (ApplicationRunFrame(display) &&
               std::chrono::steady_clock::now() - quit < std::chrono::seconds(20))
        {
        }
    }
    ApplicationShutdown(&globals);
    return 0;
}
} // namespace korvoinprocess

// Runs korvo in this process: search path `searchPaths` (the built content last), the run's window items
// (a 640 x 480 window unless changed), then `extra`. The user data lies in a fresh temporary folder, or in
// `keepHome` when given (kept for the caller). False when no window could be opened.
inline bool RunKorvoInProcess(KorvoInProcessRun* run, const std::vector<std::string>& extra,
                              const std::vector<std::string>& searchPaths = {},
                              const std::string* keepHome = nullptr)
{
    std::string home =
        keepHome ? *keepHome : (std::filesystem::temp_directory_path() / "korvo-inprocess-XXXXXX").string();
    if (!keepHome && !mkdtemp(home.data()))
        return false;
    ScopedEnv dataHome("XDG_DATA_HOME", home.c_str());
    ScopedEnv audio("ALSOFT_DRIVERS", "null", false);
    std::vector<std::string> args = {"korvo"};
    for (const std::string& path : searchPaths)
        args.push_back("addsearchpath=" + path);
    args.emplace_back("addsearchpath=");
    args.back() += KORVO_CONTENT_DIR; // appended: GCC 12 misreads a temporary's bounds in the + form
    args.insert(args.end(), run->window.begin(), run->window.end());
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    qkSetCommandLineArgs(int(argv.size()), argv.data());
    SetGameHooks(GetKorvoGameHooks());
    SetEngineLayerHooks(GetEngineLayerHooks());
    run->failure.reserve(256);
    // As a fresh process starts: a quit an earlier run took (SIGTERM, a closed window) is not pending.
    qkResetWindowState();
    korvoinprocess::Current() = run;
    if (run->nullDevice)
        qdSetDisplayBackend(plGfxBackend::Null);
    // On the fixed clock a frame's game time does not hang on its wall time: waiting out the display
    // rate would only slow the run.
    qdSetPresentImmediately(run->fixedStep && run->clockScale > 0.0f);
    const bool ran = qkRunHal(korvoinprocess::Main, nullptr) != 0;
    qdSetPresentImmediately(false);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    korvoinprocess::Current() = nullptr;
    SetEngineLayerHooks(nullptr);
    SetGameHooks(nullptr);
    qkFreeCommandLine();
    qkSetCommandLineText(nullptr);
    if (!keepHome)
        std::filesystem::remove_all(home);
    return ran;
}

// Watching one world of a korvo run: `watch` is called after each frame once the world `world` runs (load
// state 4), until it answers true or `maxFrames` frames have passed.
struct KorvoWorldWatch
{
    const char* world = "";
    bool (*watch)(CFMode_World* world, void* user) = nullptr; // true: seen enough
    void* user = nullptr;
    int maxFrames = 3000;
    bool created = false; // the application was made and ran a frame
    bool running = false; // the world reached load state 4
    bool done = false;    // the watcher answered true
};

// Runs korvo in this process on `world` with `dir` searched first, and any further options. False when no
// window could be opened; `failure` (when given) gets what the run noted.
inline bool WatchKorvoWorldInProcess(KorvoWorldWatch* watch, const std::string& dir,
                                     const std::vector<std::string>& options = {}, std::string* failure = nullptr)
{
    KorvoInProcessRun run;
    run.user = watch;
    run.frame = [](KorvoInProcessRun* r, int frame, DisplayManager*)
    {
        auto* w = static_cast<KorvoWorldWatch*>(r->user);
        w->created = true;
        ModeStack* stack = GetApplicationModeStack();
        CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, w->world) : nullptr;
        if (world && world->loadState == 4)
        {
            w->running = true;
            w->done = w->watch(world, w->user);
        }
        return w->done || frame + 1 >= w->maxFrames;
    };
    std::vector<std::string> args{std::string("world=") + watch->world};
    args.insert(args.end(), options.begin(), options.end());
    const bool ran = RunKorvoInProcess(&run, args, {dir});
    if (failure)
        *failure = run.failure;
    return ran;
}
