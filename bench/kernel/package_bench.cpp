// Loading a 64 MiB package of zlib entries through the package reader (which inflates with
// libdeflate) against zlib's uncompress of the same entries from memory. The reader, file reads and
// all, should reach at least 1.5 times the raw zlib throughput.
//
// Both sides run as the engine does: on the kernel's heaps (made once, so neither side pays for
// fresh pages), every entry in a block of its own held until the whole package is in memory. The
// entries are the kinds a package carries: string tables, vertex records, pixels and index lists.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "kernel/qkDeferredCall.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkPackage.h"

namespace
{
constexpr uint32_t kEntries = 64;
constexpr uint32_t kEntrySize = 1u << 20;
constexpr uint32_t kBlock = 2048;

struct Random
{
    uint32_t state;
    uint32_t Next()
    {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    }
};

void PutFloat(uint8_t* at, float value)
{
    std::memcpy(at, &value, 4);
}

// Localised text: words of a small vocabulary with punctuation.
void FillText(std::vector<uint8_t>& data, Random& r)
{
    static const char* const kWords[] = {
        "the ",    "player ", "score ",  "level ",   "puzzle ", "brain ",   "time ",   "of ",
        "and ",    "to ",     "memory ", "quick ",   "count ",  "colour ",  "shape ",  "move ",
        "answer ", "right ",  "wrong ",  "today's ", "best ",   "train ",   "select ", "press ",
        "start ",  "back ",   "age ",    "result ",  "again ",  "number ",  "is ",     "your ",
        ". ",      ", ",      "! ",      "?\n",      "\n",      "seconds ", "days ",   "calculate "};
    size_t i = 0;
    while (i < data.size())
    {
        const char* word = kWords[r.Next() % (sizeof kWords / sizeof kWords[0])];
        for (size_t j = 0; word[j] && i < data.size(); ++j)
            data[i++] = uint8_t(word[j]);
    }
}

// Vertex records of a height field: position, normal and texture coordinates (32 bytes each).
void FillVertices(std::vector<uint8_t>& data, Random& r, uint32_t entry)
{
    float phase = float(entry) * 0.37f;
    for (size_t i = 0, k = 0; i + 32 <= data.size(); i += 32, ++k)
    {
        float x = float(k % 256), z = float(k / 256);
        float y = std::sin(x * 0.05f + phase) * std::cos(z * 0.07f) * 4.0f + float(r.Next() % 4) * 0.01f;
        float values[8] = {x * 0.5f, y, z * 0.5f, 0.0f, 1.0f, 0.0f, x / 255.0f, z / 127.0f};
        for (int v = 0; v < 8; ++v)
            PutFloat(&data[i + size_t(v) * 4], values[v]);
    }
}

// Pixels: smooth gradients with a little noise (RGBA).
void FillPixels(std::vector<uint8_t>& data, Random& r, uint32_t entry)
{
    for (size_t i = 0; i + 4 <= data.size(); i += 4)
    {
        uint32_t p = uint32_t(i / 4), x = p % 512, y = p / 512;
        data[i] = uint8_t(x / 2 + (r.Next() & 3));
        data[i + 1] = uint8_t(y / 2 + entry);
        data[i + 2] = uint8_t((x + y) / 4);
        data[i + 3] = 255;
    }
}

// Letters in runs: half of each 128 bytes one letter, half drawn from 23.
void FillRuns(std::vector<uint8_t>& data, Random& r)
{
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t('a' + (r.Next() % 23) * ((i >> 6) & 1));
}

struct Corpus
{
    std::vector<std::vector<uint8_t>> compressed;
    std::string path;
    uint64_t unpackedTotal = 0;

    Corpus()
    {
        Random r{1};
        std::vector<uint8_t> data(kEntrySize);
        for (uint32_t e = 0; e < kEntries; ++e)
        {
            switch (e % 4)
            {
            case 0:
                FillText(data, r);
                break;
            case 1:
                FillVertices(data, r, e);
                break;
            case 2:
                FillPixels(data, r, e);
                break;
            default:
                FillRuns(data, r);
                break;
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
    // The kernel's heaps, as the engine starts them; kept for the rest of the run.
    static const bool heaps = qkGetDefaultHeap() || qkInitMemory(nullptr, 320u << 20, 0, 0);
    benchmark::DoNotOptimize(heaps);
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
        qkProcessDeferredCalls(1); // the entries are freed late, as after a frame
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.unpackedTotal));
}
// Long rows take two seconds a repetition: one slow iteration (a fresh heap region, a shader build) then
// cannot set the iteration count by itself.
BENCHMARK(BM_PackageLoad)->MinWarmUpTime(0.2)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawInflate(benchmark::State& state)
{
    Corpus& c = TheCorpus();
    for (auto _ : state)
    {
        // Each entry gets its own buffer like the reader's, and all of them are held until the whole
        // package is in memory, so allocation and first touch are counted on both sides.
        std::vector<uint8_t*> entries;
        for (const auto& e : c.compressed)
        {
            auto* dst = static_cast<uint8_t*>(qkAllocAligned(kEntrySize, kBlock));
            uLongf size = kEntrySize;
            if (uncompress(dst, &size, e.data(), uLong(e.size())) != Z_OK || size != kEntrySize)
                state.SkipWithError("entry did not inflate");
            benchmark::DoNotOptimize(dst);
            entries.push_back(dst);
        }
        for (uint8_t* dst : entries)
            qkFreeAligned(dst);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.unpackedTotal));
}
BENCHMARK(BM_RawInflate)->MinWarmUpTime(0.2)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
