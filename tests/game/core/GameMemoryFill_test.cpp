// The game's memory fills: which clear a block takes, and value fills.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/core/GameMemoryFill.h"

// The cases show the split. A block counted as unaligned (offsets 1 and 4) of at most 3072 bytes
// takes the engine clear. 3073 unaligned bytes, or an aligned block (offsets 0 and 128), uses
// memset. Either path must zero exactly the range.
TEST(GameMemoryFill, ClearPicksByAlignmentAndSize)
{
    alignas(128) static uint8_t block[4096 + 128];
    struct Case
    {
        const char* name;
        size_t offset;
        size_t size;
        bool engineClear;
    };
    const Case cases[] = {
        {"aligned 100 bytes: memset", 0, 100, false},
        {"unaligned 100 bytes: engine clear", 4, 100, true},
        {"unaligned 3072 bytes: engine clear", 1, 3072, true},
        {"unaligned 3073 bytes: memset", 1, 3073, false},
        {"aligned 3072 bytes: memset", 128, 3072, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Refilling with 0xAB before each case lets the guard bytes on either side show any write
        // outside the range.
        memset(block, 0xAB, sizeof block);
        uint8_t* p = block + c.offset;
        EXPECT_EQ(qMemZeroUsesEngineClear(p, c.size), c.engineClear);
        qMemZero(p, c.size);
        std::vector<uint8_t> zeros(c.size, 0);
        EXPECT_EQ(memcmp(p, zeros.data(), c.size), 0);
        EXPECT_EQ(p[c.size], 0xAB); // nothing past the end
        // Only a nonzero offset leaves a byte before p inside the array.
        if (c.offset)
            EXPECT_EQ(p[-1], 0xAB);
    }
}

TEST(GameMemoryFill, FillValuesAnswersTheEnd)
{
    uint32_t values[6] = {};
    // FillValues answers one past the last value written: 4 values from values + 1 end at values +
    // 5. A count of 0 returns the start and writes nothing.
    EXPECT_EQ(FillValues(values + 1, 4, 7u), values + 5);
    const uint32_t want[6] = {0, 7, 7, 7, 7, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values[i], want[i]) << i;
    EXPECT_EQ(FillValues(values, 0, 9u), values);
}
