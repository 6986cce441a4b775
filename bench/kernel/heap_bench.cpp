// Engine heap against the process allocator, and the name hash against zlib's crc32.
#include "kernel/qkHeap_local.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{

// A fixed mixed workload: sizes 16 B to 64 KiB (log-uniform), slots freed at random so lifetimes vary.
struct Workload
{
    // 4096 allocation sizes, consumed in order and then repeated.
    std::vector<uint32_t> sizes;
    // For each step, which of the 512 live slots is freed and refilled.
    std::vector<uint32_t> slots;

    explicit Workload(uint32_t seed)
    {
        uint32_t state = seed;
        auto next = [&state]()
        {
            state = state * 214013u + 2531011u;
            // Returns the upper 15 bits, 0 to 32767.
            return (state >> 16) & 0x7FFF;
        };
        for (int i = 0; i < 4096; ++i)
        {
            // For example, next() = 16383 gives an exponent of about 9.99982, so the size is
            // 2^9.99982 ≈ 1023.9, truncated to 1023.
            double exponent = 4.0 + 12.0 * (next() / 32767.0); // 2^4 .. 2^16
            sizes.push_back(uint32_t(std::pow(2.0, exponent)));
            slots.push_back(next() % 512);
        }
    }
};

KernelHeap* benchHeap()
{
    static KernelHeap* heap = []()
    {
        // A 512 MiB heap made once and reused by every benchmark and thread. A null result is
        // reported as a skip by the caller.
        KernelHeap* created = qkFindHeap(qkCreateHeap("bench", nullptr, 512u * 1024 * 1024, 0x1, 0, 0, 0));
        if (created)
            qkSetHeapSystemBlocks(created, 0); // measure the strategy itself
        return created;
    }();
    return heap;
}

template <typename Allocate, typename Free>
void runWorkload(benchmark::State& state, Allocate allocate, Free release)
{
    // Seeding from the thread index gives each thread its own sequence, with none seeded at zero.
    Workload workload(uint32_t(state.thread_index()) + 1);
    std::vector<void*> live(512, nullptr);
    size_t step = 0;
    for (auto _ : state)
    {
        // Masking with 4095 cycles through the 4096 workload entries.
        size_t i = step++ & 4095;
        void*& slot = live[workload.slots[i]];
        // Freeing before allocating keeps at most one block per slot. Random slot choice makes
        // lifetimes vary.
        release(slot);
        slot = allocate(workload.sizes[i]);
        benchmark::DoNotOptimize(slot);
    }
    // Blocks still live after the loop are freed outside the timed region.
    for (void* p : live)
        release(p);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_EngineHeapMixed(benchmark::State& state)
{
    KernelHeap* heap = benchHeap();
    if (!heap)
    {
        state.SkipWithError("no heap");
        return;
    }
    // state.range(0) carries the placement strategy chosen by each Arg below.
    AllocDesc desc{heap, "Bench", QK_ALLOC_LOCK, 0xFF, int32_t(state.range(0)), nullptr};
    runWorkload(
        state, [&desc](uint32_t size) { return qkAllocate(size, &desc, QK_KIND_RAW, 0, "bench", 0, 0); },
        [](void* p) { qkFree(p); });
}
// Real time is used because with four threads the heap is shared and the lock contention counts.
BENCHMARK(BM_EngineHeapMixed)->MinWarmUpTime(0.2)->Arg(QK_PLACE_AUTO)->Arg(QK_PLACE_BEST)->Threads(1)->Threads(4)->UseRealTime();

void BM_MallocMixed(benchmark::State& state)
{
    runWorkload(
        state, [](uint32_t size) { return malloc(size); }, [](void* p) { free(p); });
}
BENCHMARK(BM_MallocMixed)->MinWarmUpTime(0.2)->Threads(1)->Threads(4)->UseRealTime();

std::vector<std::string> shortNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < 256; ++i)
        names.push_back("Actor_Instance_" + std::to_string(i * 7919));
    return names;
}

void BM_NameHashShortNames(benchmark::State& state)
{
    std::vector<std::string> names = shortNames();
    size_t bytes = 0;
    for (auto _ : state)
        for (const std::string& name : names)
        {
            benchmark::DoNotOptimize(qkNameHash(name.c_str()));
            // Counts the bytes of each name hashed, so the byte rate compares fairly with crc32
            // over the same names.
            bytes += name.size();
        }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_NameHashShortNames)->MinWarmUpTime(0.2);

void BM_ZlibCrc32ShortNames(benchmark::State& state)
{
    std::vector<std::string> names = shortNames();
    size_t bytes = 0;
    for (auto _ : state)
        for (const std::string& name : names)
        {
            benchmark::DoNotOptimize(
                crc32(0, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size())));
            bytes += name.size();
        }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_ZlibCrc32ShortNames)->MinWarmUpTime(0.2);

std::vector<uint8_t> block4k()
{
    std::vector<uint8_t> block(4096);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(1 + (i * 131) % 255); // no terminator inside
    return block;
}

void BM_NameHash4K(benchmark::State& state)
{
    std::vector<uint8_t> block = block4k();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            qkNameHash(reinterpret_cast<const char*>(block.data()), 0, int(block.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_NameHash4K)->MinWarmUpTime(0.2);

void BM_Crc32Raw4K(benchmark::State& state)
{
    std::vector<uint8_t> block = block4k();
    for (auto _ : state)
        benchmark::DoNotOptimize(qkCrc32(block.data(), block.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_Crc32Raw4K)->MinWarmUpTime(0.2);

void BM_ZlibCrc32_4K(benchmark::State& state)
{
    std::vector<uint8_t> block = block4k();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, block.data(), uInt(block.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.size()));
}
BENCHMARK(BM_ZlibCrc32_4K)->MinWarmUpTime(0.2);

} // namespace
