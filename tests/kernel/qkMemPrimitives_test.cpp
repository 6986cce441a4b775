// Block clear, copy and move routines against the platform's for every alignment pairing.
#include "kernel/qkMemPrimitives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// i * 7 + 3 cut to a byte gives neighbouring bytes different values, so any stray write shows.
std::vector<unsigned char> Pattern(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(i * 7 + 3);
    return v;
}
} // namespace

TEST(qkMemPrimitives, ClearTouchesExactlyTheBlock)
{
    // Offsets 0 to 7 cover every alignment mod 8; the extra 8 keeps guard bytes before the block,
    // and 8 + 7 + 39 = 54 leaves guards after it within 64.
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t size = 0; size < 40; ++size)
        {
            std::vector<unsigned char> buf = Pattern(64);
            std::vector<unsigned char> expected = buf;
            std::memset(expected.data() + offset + 8, 0, size);
            // Returns the destination pointer, as memset does.
            EXPECT_EQ(qkMemClear(buf.data() + offset + 8, size), buf.data() + offset + 8);
            ASSERT_EQ(buf, expected) << offset << " " << size;
        }
}

TEST(qkMemPrimitives, CopyMatchesMemcpyForEveryAlignment)
{
    const std::vector<unsigned char> src = Pattern(128);
    for (size_t so = 0; so < 8; ++so)
        for (size_t d0 = 0; d0 < 8; ++d0)
            for (size_t size : {0, 1, 15, 16, 17, 31, 33, 64, 100})
            {
                std::vector<unsigned char> dst(128, 0xEE), expected(128, 0xEE);
                std::memcpy(expected.data() + d0, src.data() + so, size);
                qkMemCopy(dst.data() + d0, src.data() + so, size);
                ASSERT_EQ(dst, expected) << so << " " << d0 << " " << size;
            }
}

TEST(qkMemPrimitives, MoveMatchesATemporaryCopyInBothDirections)
{
    // Shifts from -20 to +20 overlap source and destination both ways; base 31, size 97 and shift
    // 20 end at 148, inside 160, and base + shift never falls below 4.
    for (size_t size : {1, 7, 16, 31, 32, 33, 64, 97})
        for (ptrdiff_t shift = -20; shift <= 20; ++shift)
            for (size_t base = 24; base < 32; ++base)
            {
                std::vector<unsigned char> buf = Pattern(160);
                std::vector<unsigned char> expected = buf;
                // Copying the source out first gives the result a move must match whatever the
                // overlap.
                std::vector<unsigned char> temp(buf.begin() + base, buf.begin() + base + size);
                std::memcpy(expected.data() + base + shift, temp.data(), size);
                EXPECT_EQ(qkMemMove(buf.data() + base + shift, buf.data() + base, size),
                          buf.data() + base + shift);
                ASSERT_EQ(buf, expected) << size << " " << shift << " " << base;
            }
}

TEST(qkMemPrimitives, BlockRoutinesChooseEitherPathCorrectly)
{
    alignas(128) unsigned char a[4096];
    alignas(128) unsigned char b[4096];
    for (size_t offset : {0, 3, 64})
        for (size_t size : {10, 3000, 4000})
        {
            // 64 + 4000 would run past the 4096-byte arrays, so that pairing is skipped.
            if (offset + size > sizeof(a))
                continue;
            std::memset(a, 0x55, sizeof(a));
            qkBlockClear(a + offset, size);
            // Bytes outside the cleared range must keep 0x55.
            for (size_t i = 0; i < sizeof(a); ++i)
                ASSERT_EQ(a[i], (i >= offset && i < offset + size) ? 0 : 0x55);
            for (size_t i = 0; i < sizeof(b); ++i)
                b[i] = static_cast<unsigned char>(i);
            std::memset(a, 0, sizeof(a));
            qkBlockCopy(a + offset, b + offset, size);
            ASSERT_EQ(std::memcmp(a + offset, b + offset, size), 0);
        }
}
