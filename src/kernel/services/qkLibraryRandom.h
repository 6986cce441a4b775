// The library generator (state x 214013 + 2531011, values 0..32767): the one that game draws and the
// scripts' math.random share, apart from the engine's shared generator. Starts at 1; only scripts seed it.
#pragma once

#include <cstdint>

// Advances the one library state and answers (state >> 16) & 0x7FFF.
int qkLibraryRandom();
void qkSeedLibraryRandom(uint32_t seed);
uint32_t qkLibraryRandomState();
