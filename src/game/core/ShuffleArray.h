// Shuffling arrays of pointers by random swaps.
#pragma once

#include <cstdint>

// Draws of the shuffle: a value below n, and one below n other than except.
using ShuffleRandomBelow = int32_t (*)(int32_t n);
using ShuffleRandomBelowExcept = int32_t (*)(int32_t n, int32_t except);

// The draws ShuffleArray uses; null restores the engine's shared generator.
void SetShuffleRandom(ShuffleRandomBelow below, ShuffleRandomBelowExcept belowExcept);

// swaps times: i below n, j below n other than i; entries i and j exchange when i != j.
void ShuffleArray(void** array, int32_t n, int32_t swaps);
