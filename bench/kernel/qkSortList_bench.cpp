// Sort lists against the standard sorts on 100,000 {float key, value} pairs.
#include "kernel/qkSortList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kCount = 100000;

const std::vector<SortEntry>& Input()
{
    static const std::vector<SortEntry> input = []
    {
        std::vector<SortEntry> v(kCount);
        uint32_t seed = 12345;
        for (uint32_t i = 0; i < kCount; ++i)
        {
            seed = seed * 214013u + 2531011u;
            // Keeps 24 bits, so keys run from 0 up to just under 256. Equal keys can occur.
            uint32_t r = seed >> 8;
            // The value holds the original index, so stability shows in the order of equal keys.
            v[i] = {static_cast<float>(r) * (1.0f / 65536.0f), i}; // non-negative depths
        }
        return v;
    }();
    return input;
}

struct List
{
    // Capacity is kCount entries; the destructor frees the list.
    SortList* list = qkCreateSortList(kCount, 0, nullptr);
    ~List() { qkFree(list); }
    void Fill()
    {
        // Restores the unsorted input before each sort, since every sort works in place.
        std::memcpy(list->entries, Input().data(), kCount * sizeof(SortEntry));
        list->count = kCount;
    }
};

// A strict less-than on key only, as std::sort and std::stable_sort require.
bool ByKey(const SortEntry& a, const SortEntry& b)
{
    return a.key < b.key;
}

// Every variant copies the unsorted input first, so the copy cancels out of the ratios.
void BM_SortRadix(benchmark::State& state)
{
    List l;
    for (auto _ : state)
    {
        l.Fill();
        qkRadixSortList(l.list);
        benchmark::DoNotOptimize(l.list->entries);
    }
}

void BM_SortMerge(benchmark::State& state)
{
    List l;
    for (auto _ : state)
    {
        l.Fill();
        qkMergeSortByFloatKey(l.list);
        benchmark::DoNotOptimize(l.list->entries);
    }
}

void BM_SortQuick(benchmark::State& state)
{
    List l;
    for (auto _ : state)
    {
        l.Fill();
        SortEntry* e = l.list->Entries();
        // Takes pointers to the first and last entries inclusive, unlike std::sort's
        // one-past-the-end. The first key is the third argument.
        qkQuickSortByFloatKey(e, e + kCount - 1, e[0].key);
        benchmark::DoNotOptimize(l.list->entries);
    }
}

void BM_SortStdSort(benchmark::State& state)
{
    List l;
    for (auto _ : state)
    {
        l.Fill();
        SortEntry* e = l.list->Entries();
        std::sort(e, e + kCount, ByKey);
        benchmark::DoNotOptimize(l.list->entries);
    }
}

void BM_SortStdStableSort(benchmark::State& state)
{
    List l;
    for (auto _ : state)
    {
        l.Fill();
        SortEntry* e = l.list->Entries();
        // Keeps equal keys in their input order, as BM_SortMerge's input also allows checking.
        std::stable_sort(e, e + kCount, ByKey);
        benchmark::DoNotOptimize(l.list->entries);
    }
}
} // namespace

BENCHMARK(BM_SortRadix)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortMerge)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortQuick)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortStdSort)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortStdStableSort)->MinWarmUpTime(0.2)->Unit(benchmark::kMicrosecond);
