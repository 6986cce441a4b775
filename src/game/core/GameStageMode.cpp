/*
 * Holds the stage mode as one file-scope pointer that is not owned, and the sound-context getter
 * answers null while it is unset.
 */
#include "game/core/GameStageMode.h"

#include "app/CFMode.h"

namespace
{
CFMode* g_stageMode = nullptr;
}

void SetGameStageMode(CFMode* mode)
{
    g_stageMode = mode;
}

CFMode* GetGameStageMode()
{
    return g_stageMode;
}

CFSoundContext* GetGameStageSoundContext()
{
    return g_stageMode ? g_stageMode->soundContext : nullptr;
}
