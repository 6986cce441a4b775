// The one offscreen display the display benchmarks share: opened once per process, whichever row runs first.
#pragma once

#include "display/qdDisplay.h"
#include "platform/gfx/plGfxDevice.h"

#include <cstdlib>

// True while the shared display is open; a failed open is not retried and every caller sees it.
inline bool BenchDisplayOpen()
{
    static const bool open = []
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        qdSetDisplayBackend(plGfxBackend::OpenGL);
        qdInitDisplay();
        return qdOpenDisplay(256, 256, 32, 24, QD_DISPLAY_WINDOWED | QD_DISPLAY_IMMEDIATE) != 0;
    }();
    return open;
}
