// Memory fills of the game units.
#include "game/core/GameMemoryFill.h"

#include <cstring>

#include "kernel/qkMemPrimitives.h"

bool qMemZeroUsesEngineClear(const void* pointer, size_t size)
{
    // For example, a 100-byte block at an address ending in 0x40 takes the engine's clear; a block
    // on a 128-byte boundary, or one over 3072 bytes, takes memset.
    return size <= 3072 && (reinterpret_cast<uintptr_t>(pointer) & 127) != 0;
}

void qMemZero(void* pointer, size_t size)
{
    if (qMemZeroUsesEngineClear(pointer, size))
        qkMemClear(pointer, size);
    else
        memset(pointer, 0, size);
}

uint32_t* FillValues(uint32_t* first, uint32_t count, uint32_t value)
{
    // A count of 0 writes nothing and returns first.
    for (uint32_t i = 0; i < count; ++i)
        first[i] = value;
    return first + count;
}
