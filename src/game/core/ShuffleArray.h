// Shuffling arrays by random swaps of two distinct entries.
#pragma once

#include <cstdint>
#include <utility>

// Draws of the shuffle: a value below n, and one below n other than except.
using ShuffleRandomBelow = int32_t (*)(int32_t n);
using ShuffleRandomBelowExcept = int32_t (*)(int32_t n, int32_t except);

// The draws the shuffles use; null restores the game's RandomBelow and RandomBelowExcept.
void SetShuffleRandom(ShuffleRandomBelow below, ShuffleRandomBelowExcept belowExcept);

// One swap's draws: i below n, then j below n other than i. False when the pair lies outside 0..n-1.
bool DrawShufflePair(int32_t n, int32_t& i, int32_t& j);

// swaps times: i below n, j below n other than i; entries i and j exchange when i != j.
void ShuffleArray(void** array, int32_t n, int32_t swaps);

// The same draws over an array of any type.
template <typename T> void ShuffleArray(T* array, int32_t n, int32_t swaps)
{
    if (!array || n <= 0)
        return;
    for (int32_t k = 0; k < swaps; ++k)
    {
        int32_t i = 0, j = 0;
        if (DrawShufflePair(n, i, j) && i != j)
            std::swap(array[i], array[j]);
    }
}
