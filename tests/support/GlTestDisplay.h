// Opens the GL display the GL tests draw into (headless: SDL's offscreen driver and a software GL).
#pragma once

#include <cstdint>

#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "platform/gfx/plGfxDevice.h"

// Opens the OpenGL display windowed at the size, with no real waiting; false when no GL 3.3 device can be
// made (the caller skips with SKIP_WITHOUT_DISPLAY).
inline bool OpenGlTestDisplay(uint16_t width, uint16_t height)
{
    qdDisplayHooks hooks = {};
    hooks.waitStep = [] {};
    qdSetDisplayHooks(hooks);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdDisplayParams = DisplayParams{};
    qdInitDisplay();
    return qdOpenDisplay(width, height, 32, 24, QD_DISPLAY_WINDOWED) != 0;
}
