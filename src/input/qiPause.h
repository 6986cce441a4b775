// The input layer's pause counter: raised while something (the pause page) holds input paused.
#pragma once

#include <cstdint>

// Adds delta (signed) to the counter; answers the new value. Main thread.
int32_t qiAdjustPauseCounter(int32_t delta);
int32_t qiGetPauseCounter();
