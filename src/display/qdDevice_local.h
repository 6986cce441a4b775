// The display layer's own look-up of the graphics device its files draw and upload through.
#pragma once

#include "display/qdDisplayState.h"

// The device once it has been created, else null: a device that exists but is not created takes no calls.
inline plGfxDevice* qdLiveDevice()
{
    return qdDisplay.device && qdDisplay.deviceCreated ? qdDisplay.device : nullptr;
}
