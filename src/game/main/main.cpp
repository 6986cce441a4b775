// Process entry of korvo: the start-up mutex, the command line, then the platform runner.
#include "app/Application.h"
#include "app/GameIdentity.h"
#include "game/engine/EngineLayers.h"
#include "game/app/GameHooks.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkPlatformRunner.h"

int main(int argc, char** argv)
{
    // Held by another process: that one is starting or shutting down; this one leaves before any window
    // or log exists. Otherwise released at once: it only orders two starts racing each other (the
    // application holds its own start-up lock for the whole run).
    int mutex = qkStartupMutexCreate("TarskTechAppInstanceMutex");
    if (mutex == -1)
        return 0;
    qkStartupMutexRelease(mutex);

    qkSetCommandLineArgs(argc, argv);
    SetGameHooks(GetKorvoGameHooks());
    SetEngineLayerHooks(GetEngineLayerHooks());
    if (!qkRunHal(ApplicationMain, nullptr))
        return 1; // no window: the message box has said why
    qkSetCommandLineText(nullptr);
    return qkGetRunnerResult();
}
