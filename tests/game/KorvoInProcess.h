// Runs korvo in this process on one world, calling a watcher every frame once the world runs (load state
// 4) until the watcher answers true or the frame limit is reached; then quits and shuts down. The watcher
// runs while the kernel's heaps exist: it keeps what it learns in plain values set up before the run.
#pragma once

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/GameIdentity.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "framework/mode/FrameworkShutdown.h"
#include "game/EngineLayers.h"
#include "game/GameHooks.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkPlatformRunner.h"
#include "support/ScopedEnv.h"
#include "world/CFMode_World.h"
#include "world/WorldActions.h"

struct KorvoInProcessRun
{
    const char* world = "";
    bool (*watch)(CFMode_World* world, void* user) = nullptr; // true: seen enough
    void* user = nullptr;
    int maxFrames = 3000;
    bool created = false;
    bool running = false; // the world reached load state 4
    bool done = false;    // the watcher answered true
};

inline KorvoInProcessRun*& KorvoInProcessCurrent()
{
    static KorvoInProcessRun* run = nullptr;
    return run;
}

inline int KorvoInProcessMain(void*)
{
    KorvoInProcessRun* run = KorvoInProcessCurrent();
    void* globals = nullptr;
    if (!(run->created = ApplicationCreate(&globals)))
    {
        ApplicationShutdown(&globals);
        return 1;
    }
    DisplayManager* display = GetDisplayManager();
    bool alive = true;
    for (int frame = 0; frame < run->maxFrames && !run->done && (alive = ApplicationRunFrame(display)); ++frame)
    {
        ModeStack* stack = GetApplicationModeStack();
        CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, run->world) : nullptr;
        if (!world || world->loadState != 4)
            continue;
        run->running = true;
        run->done = run->watch(world, run->user);
    }
    if (alive)
    {
        FrameworkQuit();
        for (int frame = 0; frame < 1200 && ApplicationRunFrame(display); ++frame)
        {
        }
    }
    ApplicationShutdown(&globals);
    return 0;
}

// False when no window could be made.
inline bool RunKorvoInProcess(KorvoInProcessRun* run, const std::string& dir)
{
    KorvoInProcessCurrent() = run;
    ScopedEnv dataHome("XDG_DATA_HOME", dir.c_str());
    ScopedEnv audio("ALSOFT_DRIVERS", "null", false);
    const std::string content = std::string("addsearchpath=") + KORVO_CONTENT_DIR;
    const std::string own = "addsearchpath=" + dir;
    const std::string world = std::string("world=") + run->world;
    std::vector<const char*> argv = {"korvo",    content.c_str(), own.c_str(),  "fullscreen=0",
                                     "xres=640", "yres=480",      world.c_str()};
    qkSetCommandLineArgs(int(argv.size()), argv.data());
    SetGameHooks(GetKorvoGameHooks());
    SetEngineLayerHooks(GetEngineLayerHooks());
    const bool ran = qkRunHal(KorvoInProcessMain, nullptr) != 0;
    SetEngineLayerHooks(nullptr);
    SetGameHooks(nullptr);
    qkFreeCommandLine();
    qkSetCommandLineText(nullptr);
    KorvoInProcessCurrent() = nullptr;
    return ran;
}
