// Memory fills of the game units: the clear that picks the engine's or the runtime's, and value fills.
#pragma once

#include <cstddef>
#include <cstdint>

// The engine's any-alignment clear for blocks of at most 3072 bytes off a 128-byte boundary, else memset.
void qMemZero(void* pointer, size_t size);
// Whether qMemZero takes the engine's clear for that block.
bool qMemZeroUsesEngineClear(const void* pointer, size_t size);

// Writes count copies of value from first; answers the end.
uint32_t* FillValues(uint32_t* first, uint32_t count, uint32_t value);
