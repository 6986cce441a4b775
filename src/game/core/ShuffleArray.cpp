// Shuffling arrays by random swaps.
#include "game/core/ShuffleArray.h"

#include "game/core/GameRandom.h"

namespace
{
// These adapt the game's unsigned draws to the signed shuffle signature.
int32_t GameBelow(int32_t n)
{
    return int32_t(RandomBelow(uint32_t(n)));
}

int32_t GameBelowExcept(int32_t n, int32_t except)
{
    return int32_t(RandomBelowExcept(uint32_t(n), except));
}

// The shuffles start with the game's own draws.
ShuffleRandomBelow g_below = GameBelow;
ShuffleRandomBelowExcept g_belowExcept = GameBelowExcept;
} // namespace

void SetShuffleRandom(ShuffleRandomBelow below, ShuffleRandomBelowExcept belowExcept)
{
    g_below = below ? below : GameBelow;
    g_belowExcept = belowExcept ? belowExcept : GameBelowExcept;
}

bool DrawShufflePair(int32_t n, int32_t& i, int32_t& j)
{
    i = g_below(n);
    j = g_belowExcept(n, i);
    // A replaced draw may return anything, so the pair is range-checked. For example, n 4 with
    // draws 2 and 4 gives false, and the swap is skipped.
    return i >= 0 && j >= 0 && i < n && j < n;
}

// Forwards to the template with T as void*.
void ShuffleArray(void** array, int32_t n, int32_t swaps)
{
    ShuffleArray<void*>(array, n, swaps);
}
