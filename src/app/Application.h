// The application: creation of the global managers in order, the run loop and the frame step.
#pragma once

#include <cstdint>

class DisplayManager;
class ModeStack;

// Engine layers above the application core (registry, resources, world) that the application
// drives at fixed points; filled by the executable, which links them. Null members are skipped.
struct EngineLayerHooks
{
    int (*startResources)();   // warehouse and resource manager; 1 on success
    void (*initWorldSystem)(); // action registries and parameter services
    void (*registerStockActions)();
    int (*createPackageHandler)(ModeStack* stack); // by class name; 1 on success
    void (*packageHandlerUpdate)();
    void (*startFromOptions)(); // "package", "world" and "mode"
    void (*shutdownWorldSystem)();
    void (*shutdownResources)(); // the package handler and the resource managers go
    void (*unloadPackages)();    // after the world system, while the mode stack still stands
};

// The table must outlive the run.
void SetEngineLayerHooks(const EngineLayerHooks* hooks);

// The process entry's start-up lock (a file of this name in the runtime folder).
constexpr const char* kStartupLockName = "TarskTechAppInstanceMutex";
// Passed to the platform runner: takes the start-up lock for the run (another process holding it: answers
// 0 at once, nothing created), creates, runs when created, always shuts down. Answers the kernel's exit
// code.
int ApplicationMain(void* argument);
// 1 on success; 0 when the kernel start or the display opening failed.
int ApplicationCreate(void** globals);
// Runs frames while starts are pending or no quit was asked; sets the window quit flag at the end.
void ApplicationRun(void* globals);
void ApplicationFrameStep(DisplayManager* display);
// One pass of the run loop: the frame step, then the present (or the headless kernel step). False, with
// nothing done, once the run is over.
bool ApplicationRunFrame(DisplayManager* display);
// Always safe, also after a failed or partial creation.
void ApplicationShutdown(void** globals);

// The mode stack between creation and shut-down, else null.
ModeStack* GetApplicationModeStack();
// Puts another stack in its place (tests of code that looks at the application's stack); answers the old.
ModeStack* SetApplicationModeStack(ModeStack* stack);

// "dispscale" as text: below 0.1 or above 10 (or not a number) it is 1.0.
float ReadDisplayScale(const char* text);
// Unmasks the invalid-operation, zero-divide, overflow and denormal exceptions of SSE maths.
void EnableFloatExceptions();
