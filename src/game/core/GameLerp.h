// Clamped interpolations of the game units.
#pragma once

#include <cstdint>

// t clamped to [0, 1]; (1 - t) x a + t x b.
float LerpFloat(const float& a, const float& b, float t);
// The same, truncated to an integer.
int32_t LerpInt(const int32_t& a, const int32_t& b, float t);
