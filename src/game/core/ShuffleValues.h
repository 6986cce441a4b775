// Shuffling a list of values by the array shuffle's draws.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/ShuffleArray.h"

// swaps random exchanges of two distinct entries (ShuffleArray's draws).
template <typename T> void ShuffleValues(std::vector<T>& values, int32_t swaps)
{
    ShuffleArray(values.data(), int32_t(values.size()), swaps);
}
