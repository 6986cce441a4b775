// The lighting module counter: the lighting module raises it by 4 in its set-up and lowers it by 4 in its
// tear-down; while it is not 0 the particle systems make no vertex buffer of their own. Main thread.
#pragma once

#include <cstdint>

extern uint16_t LightingModuleCounter;
