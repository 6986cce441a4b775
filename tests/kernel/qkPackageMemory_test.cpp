// Package reader memory and inflate: the heap categories of a load, and whole-entry inflate checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "kernel/qkDeferredCall.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/PackageBuilder.h"

namespace
{

// compress2 writes a zlib stream with a header and an Adler-32 trailer; compressBound sizes the
// buffer for the worst case, and resize trims it to the bytes actually written.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data)
{
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

TEST(PackageInflate, WholeEntryChecks)
{
    const std::vector<uint8_t> plain = PackageBuilder::Pattern(5000, 7);
    const std::vector<uint8_t> good = Deflate(plain);
    std::vector<uint8_t> badSum = good;
    badSum.back() ^= 0x01; // Adler-32
    std::vector<uint8_t> badData = good;
    badData[good.size() / 2] ^= 0x5A;
    std::vector<uint8_t> dictionary = good;
    // Setting this bit in the second header byte makes the stream ask for a preset dictionary.
    dictionary[1] |= 0x20; // preset dictionary asked for
    // Raising the second byte until the 16-bit header is a multiple of 31 keeps the header check
    // passing, so only the dictionary request can cause the failure.
    dictionary[1] = uint8_t(dictionary[1] + (31 - ((dictionary[0] << 8) | dictionary[1]) % 31) % 31);
    std::vector<uint8_t> withTrailer = good;
    withTrailer.insert(withTrailer.end(), {1, 2, 3, 4});
    struct Case
    {
        const char* what;
        const std::vector<uint8_t>* in;
        size_t inSize;
        uint32_t outSize;
        int status;
    };
    // The output must match the unpacked size exactly: one byte too many or too few fails, while
    // extra bytes after a complete stream are accepted.
    const Case cases[] = {
        {"good", &good, good.size(), 5000, QK_PAK_OK},
        {"bytes after the stream are not read", &withTrailer, withTrailer.size(), 5000, QK_PAK_OK},
        {"expands to more than the unpacked size", &good, good.size(), 4999, QK_PAK_BAD_HEADER},
        {"expands to less than the unpacked size", &good, good.size(), 5001, QK_PAK_BAD_HEADER},
        {"cut short", &good, good.size() - 6, 5000, QK_PAK_BAD_HEADER},
        {"bad checksum", &badSum, badSum.size(), 5000, QK_PAK_BAD_HEADER},
        {"damaged data", &badData, badData.size(), 5000, QK_PAK_BAD_HEADER},
        {"preset dictionary", &dictionary, dictionary.size(), 5000, QK_PAK_BAD_HEADER},
        {"empty input", &good, 0, 5000, QK_PAK_BAD_HEADER},
    };
    for (const Case& c : cases)
    {
        // Sixteen guard bytes of 0xEE after outSize catch any write past the size given to
        // qkInflateChecked.
        std::vector<uint8_t> out(c.outSize + 16, 0xEE);
        int status = qkInflateChecked(c.in->data(), uint32_t(c.inSize), out.data(), c.outSize, nullptr);
        EXPECT_EQ(status, c.status) << c.what;
        if (c.status == QK_PAK_OK)
            EXPECT_EQ(std::memcmp(out.data(), plain.data(), plain.size()), 0) << c.what;
        EXPECT_EQ(out[c.outSize], 0xEE) << c.what << ": wrote past the buffer";
    }
    // When the cancel value is nonzero, inflate stops with QK_PAK_CANCELLED instead of a result.
    std::atomic<uint32_t> cancel{0x10};
    std::vector<uint8_t> out(5000);
    EXPECT_EQ(qkInflateChecked(good.data(), uint32_t(good.size()), out.data(), 5000, &cancel), QK_PAK_CANCELLED);
}

class PackageMemoryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test starts without a default heap and makes a fresh 32 MiB one, so the category
        // counts begin at zero.
        ASSERT_EQ(qkGetDefaultHeap(), nullptr);
        ASSERT_EQ(qkInitMemory(nullptr, 32u << 20, 0, 0), 1);
        qkClearResources();
    }
    void TearDown() override
    {
        // Resources and stream windows are released before the heap is shut down, because their
        // blocks live in that heap.
        qkClearResources();
        qkShutdownStreamWindows();
        qkShutdownMemory();
    }
    static HeapCategoryStats Stats(const char* category)
    {
        HeapCategoryStats stats{};
        qkGetCategoryStats(category, &stats, qkGetDefaultHeap());
        return stats;
    }
};

TEST_F(PackageMemoryTest, LoadTakesItsMemoryUnderThePackageCategories)
{
    // The empty third entry gets no buffer, which is why Package Resources counts two blocks
    // holding at least 3000 + 500 bytes.
    std::vector<uint8_t> bytes = PackageBuilder(16)
                                     .Add(0x100, "ABCD", PackageBuilder::Pattern(3000, 1), true)
                                     .Add(0x200, "EFGH", PackageBuilder::Pattern(500, 2))
                                     .Add(0x300, "IJKL", {}) // no buffer for an empty entry
                                     .SetFlags(0x20)
                                     .Build();
    AllocDesc callers{nullptr, "Tests", QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
    struct Case
    {
        const AllocDesc* desc;
        const char* imageCategory;
    };
    // With no AllocDesc the loaded part goes under Package Data; with one, it goes under that
    // desc's category.
    const Case cases[] = {{nullptr, "Package Data"}, {&callers, "Tests"}};
    for (const Case& c : cases)
    {
        FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
        ASSERT_NE(f, nullptr);
        QkPackageLoadParams params;
        params.fileName = "memory.pc";
        params.desc = c.desc;
        QkPackage* package = nullptr;
        ASSERT_EQ(qkLoadPackageFromFile(f, params, &package), QK_PAK_OK) << c.imageCategory;
        ASSERT_NE(package, nullptr);
        EXPECT_EQ(std::memcmp(qkPackageEntryData(package, 0), PackageBuilder::Pattern(3000, 1).data(), 3000), 0);
        EXPECT_EQ(Stats(c.imageCategory).blocks, 1u) << c.imageCategory; // the loaded part
        EXPECT_EQ(Stats("Package Header").blocks, 2u);                   // entry data and slot tables
        EXPECT_EQ(Stats("Package Resources").blocks, 2u);                // the two entries with bytes
        EXPECT_GE(Stats("Package Resources").bytes, 3500u);
        qkUnloadPackage(package);
        // The loaded part and the entries are freed late; the deferred calls release them.
        EXPECT_EQ(Stats("Package Header").blocks, 0u);
        qkProcessDeferredCalls(1);
        EXPECT_EQ(Stats(c.imageCategory).blocks, 0u) << c.imageCategory;
        EXPECT_EQ(Stats("Package Resources").blocks, 0u);
    }
}

TEST_F(PackageMemoryTest, WindowsComeFromTheDecompressionWindowCategory)
{
    QkDecompressionWindow shared{}, large{};
    // Asking for size 0 gives the shared default window; 200000 gets a block of its own, aligned
    // to qkGlobalAlignment.
    ASSERT_TRUE(qkAcquireDecompressionWindow(0, &shared));
    ASSERT_TRUE(qkAcquireDecompressionWindow(200000, &large));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large.data) % qkGlobalAlignment(), 0u);
    EXPECT_EQ(Stats("Decompression Window").blocks, 2u);
    qkReleaseDecompressionWindow(large);
    EXPECT_EQ(Stats("Decompression Window").blocks, 1u); // the default window stays
    qkReleaseDecompressionWindow(shared);
    qkShutdownStreamWindows();
    EXPECT_EQ(Stats("Decompression Window").blocks, 0u);
}

TEST_F(PackageMemoryTest, StartUpMakesTheDefaultWindowWithTheSharedTable)
{
    // Start-up makes a single block that holds both the default window and the shared resource
    // table, so its size is at least the two added together.
    ASSERT_EQ(qkInitStreamWindows(), 1);
    HeapCategoryStats block = Stats("Decompression Window");
    EXPECT_EQ(block.blocks, 1u);
    EXPECT_GE(block.bytes, qkDefaultWindowSize() + qkSharedResourceCapacity() * sizeof(QkSharedEntry));
    QkDecompressionWindow window{};
    ASSERT_TRUE(qkAcquireDecompressionWindow(0, &window)); // the same block
    EXPECT_EQ(Stats("Decompression Window").blocks, 1u);
    EXPECT_EQ(window.size, qkDefaultWindowSize());
    qkReleaseDecompressionWindow(window);
    QkResourceRecord record;
    // Keys are added out of order, and later lookups still find them.
    for (uint32_t key : {30u, 10u, 20u})
        qkAddSharedResource(key, 1, 1, &record);
    EXPECT_EQ(qkFindSharedResource(20, 1, 1), &record);
    QkResourceRecord* released = nullptr;
    // Releasing returns 1 and hands back the record that was stored under the key.
    EXPECT_EQ(qkReleaseSharedResource(10, 1, 1, &released), 1);
    EXPECT_EQ(released, &record);
    qkAddSharedResource(40, 1, 1, &record); // drops the released entry first
    EXPECT_EQ(qkFindSharedResource(10, 1, 1), nullptr);
    EXPECT_EQ(qkFindSharedResource(40, 1, 1), &record);
    qkShutdownStreamWindows();
    EXPECT_EQ(Stats("Decompression Window").blocks, 0u);
    EXPECT_EQ(qkFindSharedResource(20, 1, 1), nullptr); // the table went with the block
    qkAddSharedResource(50, 1, 1, &record);            // and works on in memory of its own
    EXPECT_EQ(qkFindSharedResource(50, 1, 1), &record);
    // Resetting empties the table that now lives in its own memory, so no entry carries over to
    // later tests.
    qkResetSharedResources();
}

} // namespace
