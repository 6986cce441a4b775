// Shared pieces of the physics benchmarks: the plain vector maths of the textbook routines (kept apart
// from the library they are measured against) and the every-pair sweep.
#pragma once

#include "kernel/qmTypes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace physics_bench
{
inline Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

inline float Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vec4 Cross(const Vec4& a, const Vec4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// Each iteration tests every a against every b; the hit count and the last results written stay alive.
template <typename A, typename B, typename Test, typename... Kept>
void SweepPairs(benchmark::State& state, const std::vector<A>& as, const std::vector<B>& bs, Test test,
                Kept&... kept)
{
    for (auto _ : state)
    {
        int hits = 0;
        for (const A& a : as)
            for (const B& b : bs)
                hits += test(a, b);
        benchmark::DoNotOptimize(hits);
        (benchmark::DoNotOptimize(kept), ...);
    }
}
} // namespace physics_bench
