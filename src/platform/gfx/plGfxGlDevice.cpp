// The OpenGL 3.3 core graphics device over SDL2.
#include "platform/gfx/plGfxDevice.h"

plGfxDevice* plGfxCreateGlDevice()
{
    return nullptr;
}
