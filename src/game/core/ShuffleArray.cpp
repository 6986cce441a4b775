// Shuffling arrays of pointers.
#include "game/core/ShuffleArray.h"

#include "kernel/services/qkSharedRandom.h"

namespace
{
int32_t SharedBelow(int32_t n)
{
    return n > 0 ? qkSharedRandom() % n : 0;
}

int32_t SharedBelowExcept(int32_t n, int32_t except)
{
    if (n <= 1)
        return SharedBelow(n);
    const int32_t v = qkSharedRandom() % (n - 1);
    return v >= except ? v + 1 : v;
}

ShuffleRandomBelow g_below = SharedBelow;
ShuffleRandomBelowExcept g_belowExcept = SharedBelowExcept;
} // namespace

void SetShuffleRandom(ShuffleRandomBelow below, ShuffleRandomBelowExcept belowExcept)
{
    g_below = below ? below : SharedBelow;
    g_belowExcept = belowExcept ? belowExcept : SharedBelowExcept;
}

void ShuffleArray(void** array, int32_t n, int32_t swaps)
{
    for (int32_t k = 0; k < swaps; ++k)
    {
        const int32_t i = g_below(n);
        const int32_t j = g_belowExcept(n, i);
        if (i != j && i >= 0 && j >= 0 && i < n && j < n)
        {
            void* t = array[i];
            array[i] = array[j];
            array[j] = t;
        }
    }
}
