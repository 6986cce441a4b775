// The library generator: one atomic state, so a draw from any thread never races another.
#include "kernel/services/qkLibraryRandom.h"

#include <atomic>

namespace
{
std::atomic<uint32_t> g_libraryState{1};
}

int qkLibraryRandom()
{
    uint32_t state = g_libraryState.load(std::memory_order_relaxed);
    uint32_t next;
    do
    {
        next = state * 214013u + 2531011u;
    } while (!g_libraryState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void qkSeedLibraryRandom(uint32_t seed)
{
    g_libraryState.store(seed, std::memory_order_relaxed);
}

uint32_t qkLibraryRandomState()
{
    return g_libraryState.load(std::memory_order_relaxed);
}
