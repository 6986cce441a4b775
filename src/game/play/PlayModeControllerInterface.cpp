// The play-mode controller singleton.
#include "game/play/PlayModeControllerInterface.h"

namespace
{
// Holds the last controller passed to SetPlayModeController; passing null makes the getter return
// null again.
PlayModeControllerInterface* g_controller = nullptr;
}

PlayModeControllerInterface* GetPlayModeController()
{
    return g_controller;
}

void SetPlayModeController(PlayModeControllerInterface* controller)
{
    g_controller = controller;
}
