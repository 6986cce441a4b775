// Quitting the framework.
#include "framework/mode/FrameworkShutdown.h"

#include "app/Application.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkLog.h"

ModeStack* GetFrameworkModeStack()
{
    return GetApplicationModeStack();
}

void StartShutdown()
{
    ModeStack* stack = GetFrameworkModeStack();
    // An existing ShutdownMode makes this call do nothing, so repeated quits make one mode and
    // lower pendingStarts once.
    if (!stack || stack->FindModeByName("ShutdownMode", true, false))
        return;
    if (!stack->CreateModeByName(nullptr, "tarsktech::framework::mode::ShutdownMode", 1, 0))
    {
        qkLog("Framework: ERROR - the shut-down mode could not be made\n");
        return;
    }
    // Lowered only when the mode was made, matching the pending start the ShutdownMode holds while
    // it exists.
    if (DisplayManager* d = GetDisplayManager())
        --d->pendingStarts;
}

void FrameworkQuit()
{
    if (DisplayManager* d = GetDisplayManager())
        d->quit = 1;
    StartShutdown();
}

bool IsFrameworkQuitRequested()
{
    const DisplayManager* d = GetDisplayManager();
    // Either flag counts, so a kernel quit request is seen even without a display manager.
    return (d && d->quit) || qkGetQuitFlag();
}
