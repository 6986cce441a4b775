// The shared generator: one atomic state, so draws from worker threads never race.
#include "kernel/services/qkSharedRandom.h"

#include <atomic>

namespace
{
std::atomic<uint32_t> g_state{1};
}

int qkSharedRandom()
{
    uint32_t state = g_state.load(std::memory_order_relaxed);
    uint32_t next;
    do
    {
        next = state * 214013u + 2531011u;
    } while (!g_state.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void qkSeedSharedRandom(uint32_t seed)
{
    g_state.store(seed, std::memory_order_relaxed);
}

uint32_t qkSharedRandomState()
{
    return g_state.load(std::memory_order_relaxed);
}
