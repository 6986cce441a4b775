// Loading a 64 MiB package of zlib entries through the package reader (which inflates with
// libdeflate) against zlib's uncompress of the same entries from memory. The reader, file reads and
// all, should reach at least 1.5 times the raw zlib throughput.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "kernel/services/qkPackage.h"

namespace
{
constexpr uint32_t kEntries = 64;
constexpr uint32_t kEntrySize = 1u << 20;
constexpr uint32_t kBlock = 2048;

struct Corpus
{
    std::vector<std::vector<uint8_t>> compressed;
    std::string path;
    uint64_t unpackedTotal = 0;

    Corpus()
    {
        uint32_t seed = 1;
        std::vector<uint8_t> data(kEntrySize);
        for (uint32_t e = 0; e < kEntries; ++e)
        {
            for (uint32_t i = 0; i < kEntrySize; ++i)
            {
                seed = seed * 214013u + 2531011u;
                // Text-like: a small alphabet with runs, roughly 3:1 under zlib.
                data[i] = uint8_t('a' + ((seed >> 16) % 23) * ((i >> 6) & 1));
            }
            uLongf size = compressBound(kEntrySize);
            std::vector<uint8_t> out(size);
            compress2(out.data(), &size, data.data(), kEntrySize, 6);
            out.resize(size);
            compressed.push_back(std::move(out));
            unpackedTotal += kEntrySize;
        }
        path = "/tmp/korvo_package_bench_" + std::to_string(getpid()) + ".pc";
        WritePackage();
    }
    ~Corpus() { std::remove(path.c_str()); }

    void WritePackage()
    {
        auto roundUp = [](uint64_t v) { return (v + kBlock - 1) / kBlock * kBlock; };
        uint64_t dataOffset = roundUp(QK_PAK_HEADER_SIZE);
        uint64_t dirBytes = roundUp(uint64_t(kEntries) * QK_PAK_ENTRY_SIZE);
        uint64_t pos = dataOffset + dirBytes;
        std::vector<uint64_t> at;
        uint32_t largest = 0;
        for (const auto& c : compressed)
        {
            at.push_back(pos);
            pos += roundUp(c.size());
            largest = std::max<uint32_t>(largest, uint32_t(c.size()));
        }
        std::vector<uint8_t> file(pos, 0);
        uint8_t* h = file.data();
        qkStoreU32(h + QK_PAKH_BLOCK_SIZE, kBlock);
        qkStoreU32(h + QK_PAKH_FLAGS, QK_PAKF_WINDOW_A);
        qkStoreU32(h + QK_PAKH_ENTRY_COUNT, kEntries);
        qkStoreU32(h + QK_PAKH_DIR_BLOCK, uint32_t(dataOffset / kBlock));
        qkStoreU32(h + QK_PAKH_MAX_COMPRESSED, largest);
        qkStoreU32(h + QK_PAKH_LOADED_PART, uint32_t(pos - dataOffset));
        qkStoreU32(h + QK_PAKH_HAS_LOAD_SIZE, 1);
        qkStoreU32(h + QK_PAKH_MARK, QK_PAK_MARK);
        qkStoreU32(h + QK_PAKH_LOAD_SIZE, uint32_t(dirBytes));
        for (uint32_t e = 0; e < kEntries; ++e)
        {
            uint8_t* d = h + dataOffset + e * QK_PAK_ENTRY_SIZE;
            qkStoreU32(d + QK_PAKE_BLOCK, uint32_t(at[e] / kBlock));
            qkStoreU32(d + QK_PAKE_HASH, 0x1000 + e); // ascending
            qkStoreU32(d + QK_PAKE_UNPACKED, kEntrySize);
            qkStoreU32(d + QK_PAKE_STORED, uint32_t(compressed[e].size()));
            std::memcpy(d + QK_PAKE_TAG, "USER", 4);
            std::memcpy(h + at[e], compressed[e].data(), compressed[e].size());
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
};

Corpus& TheCorpus()
{
    static Corpus corpus;
    return corpus;
}

void BM_PackageLoad(benchmark::State& state)
{
    Corpus& c = TheCorpus();
    for (auto _ : state)
    {
        FILE* f = std::fopen(c.path.c_str(), "rb");
        QkPackageLoadParams params;
        params.fileName = "bench.pc";
        params.keepFile = false;
        QkPackage* p = nullptr;
        if (qkLoadPackageFromFile(f, params, &p) != QK_PAK_OK)
            state.SkipWithError("package did not load");
        benchmark::DoNotOptimize(p);
        qkUnloadPackage(p);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.unpackedTotal));
}
BENCHMARK(BM_PackageLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawInflate(benchmark::State& state)
{
    Corpus& c = TheCorpus();
    std::vector<uint8_t> out(kEntrySize);
    for (auto _ : state)
    {
        // Each entry gets its own buffer like the reader's, and all of them are held until the whole
        // package is in memory, so allocation and first touch are counted on both sides.
        std::vector<uint8_t*> entries;
        for (const auto& e : c.compressed)
        {
            auto* dst = static_cast<uint8_t*>(qkAllocAligned(kEntrySize, kBlock));
            uLongf size = kEntrySize;
            uncompress(dst, &size, e.data(), uLong(e.size()));
            benchmark::DoNotOptimize(dst);
            entries.push_back(dst);
        }
        for (uint8_t* dst : entries)
            qkFreeAligned(dst);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.unpackedTotal));
}
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
