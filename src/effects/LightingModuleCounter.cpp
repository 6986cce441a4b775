// The lighting module counter.
#include "effects/LightingModuleCounter.h"

uint16_t LightingModuleCounter = 0;
