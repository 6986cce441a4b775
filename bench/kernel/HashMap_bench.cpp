// HashMap against std::unordered_map: inserting and looking up 100,000 keys.
#include "kernel/HashMap.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

namespace
{
constexpr uint32_t kCount = 100000;
// 2^17 = 131,072 buckets for 100,000 keys gives a load of about 0.76. Both maps reserve this size.
constexpr uint32_t kDivisor = 131072;

const std::vector<uint32_t>& Keys()
{
    static const std::vector<uint32_t> keys = []
    {
        std::vector<uint32_t> v(kCount);
        uint32_t seed = 777;
        for (uint32_t& k : v)
        {
            // A full-period 32-bit linear congruential step, so the first 100,000 keys are all
            // distinct.
            seed = seed * 1664525u + 1013904223u;
            k = seed;
        }
        return v;
    }();
    return keys;
}

// Look-ups in an order unrelated to the insertion order.
const std::vector<uint32_t>& Probes()
{
    static const std::vector<uint32_t> probes = []
    {
        std::vector<uint32_t> v(kCount);
        for (uint32_t i = 0; i < kCount; ++i)
            v[i] = Keys()[(i * 7919u) % kCount];
        return v;
    }();
    return probes;
}

void BM_HashMapInsert(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The map is built inside the loop, so construction and bucket sizing are timed with the
        // inserts.
        HashMap map(nullptr, kDivisor);
        map.ResizeBuckets(kDivisor, false);
        for (uint32_t k : Keys())
            map.Insert(k, k ^ 1);
        // Reading a bucket keeps the inserts from being optimised away.
        benchmark::DoNotOptimize(map.BucketFirst(0));
    }
}

void BM_UnorderedMapInsert(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unordered_map<uint32_t, uint32_t> map;
        map.reserve(kDivisor);
        for (uint32_t k : Keys())
            map.emplace(k, k ^ 1);
        benchmark::DoNotOptimize(map.size());
    }
}

void BM_HashMapLookup(benchmark::State& state)
{
    HashMap map(nullptr, kDivisor);
    map.ResizeBuckets(kDivisor, false);
    for (uint32_t k : Keys())
        map.Insert(k, k ^ 1);
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (uint32_t k : Probes())
        {
            uint32_t v = 0;
            // Every probe key was inserted, so v always receives a value and sum covers all
            // 100,000.
            map.Lookup(k, &v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_UnorderedMapLookup(benchmark::State& state)
{
    std::unordered_map<uint32_t, uint32_t> map;
    map.reserve(kDivisor);
    for (uint32_t k : Keys())
        map.emplace(k, k ^ 1);
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (uint32_t k : Probes())
        {
            auto it = map.find(k);
            sum += it != map.end() ? it->second : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
}
} // namespace

BENCHMARK(BM_HashMapInsert)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMapInsert)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashMapLookup)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMapLookup)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
