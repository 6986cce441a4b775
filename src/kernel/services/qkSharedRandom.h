// The engine's shared pseudo-random generator (state x 214013 + 2531011), safe across threads.
#pragma once

#include <cstdint>

// Advances the one shared state and answers (state >> 16) & 0x7FFF.
int qkSharedRandom();
void qkSeedSharedRandom(uint32_t seed);
uint32_t qkSharedRandomState();
