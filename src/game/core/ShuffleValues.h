// Shuffling a list of values by the pointer shuffle, so the draws are the shared generator's.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/ShuffleArray.h"

// swaps random exchanges of two distinct entries (ShuffleArray's draws).
template <typename T> void ShuffleValues(std::vector<T>& values, int32_t swaps)
{
    std::vector<void*> at;
    at.reserve(values.size());
    for (T& v : values)
        at.push_back(&v);
    ShuffleArray(at.data(), int32_t(at.size()), swaps);
    std::vector<T> shuffled;
    shuffled.reserve(values.size());
    for (void* p : at)
        shuffled.push_back(*static_cast<T*>(p));
    values.swap(shuffled);
}
