// The input layer's pause counter, raised while something (the pause page) holds input paused, and the
// system pause input.
#pragma once

#include <cstdint>

// Adds delta (signed) to the counter; answers the new value. Main thread.
int32_t qiAdjustPauseCounter(int32_t delta);
int32_t qiGetPauseCounter();
// True when any enabled map has a bound channel whose input code, after the layout translation, is the
// pause code (73) and which is in its first active state; false without maps. Main thread.
bool IsPauseCodeDown();
