// Opens the GL display the GL tests draw into: no frame pacing, default parameters, windowed.
#pragma once

#include <cstdint>

#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "platform/gfx/plGfxDevice.h"

// False when this machine has no OpenGL 3.3 device; the caller skips (SKIP_WITHOUT_DISPLAY).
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
