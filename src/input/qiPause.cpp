// The input layer's pause counter.
#include "input/qiPause.h"

namespace
{
int32_t g_pauseCounter = 0;
}

int32_t qiAdjustPauseCounter(int32_t delta)
{
    g_pauseCounter += delta;
    return g_pauseCounter;
}

int32_t qiGetPauseCounter()
{
    return g_pauseCounter;
}
