// Process entry of korvo: the start-up mutex, the command line, then the platform runner.
#include "app/Application.h"
#include "app/GameIdentity.h"
#include "game/EngineLayers.h"
#include "game/GameHooks.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkPlatformRunner.h"

int main(int argc, char** argv)
{
    // Created and released at once: it only orders two starts racing each other.
    int mutex = qkStartupMutexCreate("TarskTechAppInstanceMutex");
    qkStartupMutexRelease(mutex);

    qkSetCommandLineArgs(argc, argv);
    SetGameHooks(GetKorvoGameHooks());
    SetEngineLayerHooks(GetEngineLayerHooks());
    if (!qkRunHal(ApplicationMain, nullptr))
        return 1; // no window: the message box has said why
    qkSetCommandLineText(nullptr);
    return qkGetRunnerResult();
}
