// The framework's 23 numbered memory pools: named allocation policies that every framework and menu
// allocation passes to the engine heap.
#pragma once

#include <cstdint>

#include "kernel/qkMemory.h"

constexpr int32_t kFrameworkPoolCount = 23;

// Pool numbers with a fixed user; 0, 16 and 18 to 22 have none.
enum FrameworkPoolId : int32_t
{
    kPoolAudioLevels = 1,
    kPoolBoot = 2,
    kPoolFrontEnd = 3,
    kPoolGame = 4,
    kPoolStorage = 5,
    kPoolFrameworkCore = 6,
    kPoolModeChanges = 7,
    kPoolMenus = 8,
    kPoolOnline = 9,
    kPoolDialogs = 10,
    kPoolFadesDialogsOverlays = 11,
    kPoolEnrolment = 12,
    kPoolTransitions = 13,
    kPoolUsers = 14,
    kPoolStrings = 15,
    kPoolModeHandlers = 17,
};

struct FrameworkPoolRecord
{
    const AllocDesc* allocator; // null until a policy is installed
    AllocDesc descriptor;       // copied into containers that allocate on their own
};

// The engine default {0, "Default", 1, 255, 3, 0} and the framework policy
// {0, "Default Framework Policy", 3, 1, 3, 0}.
const AllocDesc* GetEngineDefaultAllocDesc();
const AllocDesc* GetFrameworkPolicyAllocDesc();

// index must lie in 0..22: a constant, or a value that went through GetFrameworkPoolIndex.
const AllocDesc* GetFrameworkPool(int32_t index);
const AllocDesc* GetFrameworkPoolDescriptor(int32_t index);
// value when it lies in 0..22, else 0 (pool numbers read from data).
int32_t GetFrameworkPoolIndex(int32_t value);
// One policy for all 23 pools; null selects the framework policy.
void SetFrameworkPoolPolicy(const AllocDesc* desc);
// Back to the start-up table: no allocators, engine-default copies (tests, and a game that starts over).
void ResetFrameworkPools();

// size bytes from pool index (kind 2, alignment 0, "Unknown", line 0, extra 1); null on failure.
void* FrameworkPoolAllocate(int32_t index, uint32_t size);
