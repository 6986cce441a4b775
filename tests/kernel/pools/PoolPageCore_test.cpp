// The shared page rules at both index widths: bitmap scans, the first-free hint and the spare policy.
#include "kernel/pools/PoolPageCore.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(PoolPageCore, NextClearLooksUpwardAndStopsAtTheCapacity)
{
    struct Case
    {
        uint8_t bytes[3];
        uint32_t from;
        uint32_t capacity;
        uint32_t expected;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00}, 0, 24, 0},
        {{0x01, 0x00, 0x00}, 0, 24, 1},
        {{0xFE, 0x00, 0x00}, 1, 24, 8},  // slot 0 is clear but below from
        {{0xFF, 0xFF, 0x00}, 3, 24, 16}, // whole bytes skipped
        {{0xFF, 0xF7, 0x00}, 9, 24, 11},
        {{0xFF, 0xFF, 0x0F}, 0, 20, 20}, // clear padding past the capacity is never a slot
        {{0xFF, 0x00, 0x00}, 20, 20, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qPoolBitmapNextClear(c.bytes, c.from, c.capacity), c.expected)
            << "from " << c.from << " capacity " << c.capacity;
}

TEST(PoolPageCore, CountIgnoresPaddingBits)
{
    const uint8_t bytes[2] = {0xFF, 0xFF};
    EXPECT_EQ(qPoolBitmapCount(bytes, 16), 16u);
    EXPECT_EQ(qPoolBitmapCount(bytes, 11), 11u);
    EXPECT_EQ(qPoolBitmapCount(bytes, 8), 8u);
}

TEST(PoolPageCore, HintAfterTakeAndFreeAtBothWidths)
{
    uint8_t bits[2] = {0x07, 0x00}; // slots 0..2 used
    EXPECT_EQ(qPoolPageHintAfterTake<uint8_t>(bits, 2, 3, 10), 3);
    EXPECT_EQ(qPoolPageHintAfterTake<uint16_t>(bits, 2, 3, 10), 3);
    std::memset(bits, 0xFF, sizeof bits);
    EXPECT_EQ(qPoolPageHintAfterTake<uint8_t>(bits, 9, 10, 10), 255); // full
    EXPECT_EQ(qPoolPageHintAfterTake<uint16_t>(bits, 9, 10, 10), 0xFFFF);
    // A stale count that says "not full" still finds nothing past the capacity.
    EXPECT_EQ(qPoolPageHintAfterTake<uint16_t>(bits, 3, 5, 10), 0xFFFF);

    EXPECT_EQ(qPoolPageHintAfterFree<uint8_t>(255, 7), 7); // a full page takes the freed slot
    EXPECT_EQ(qPoolPageHintAfterFree<uint8_t>(5, 7), 5);
    EXPECT_EQ(qPoolPageHintAfterFree<uint16_t>(0xFFFF, 300), 300);
}

TEST(PoolPageCore, EmptyPagePolicyKeepsTheLowerSpare)
{
    struct Case
    {
        uint8_t flags;
        uint16_t spare;
        uint16_t page;
        uint16_t released;
        uint16_t spareAfter;
    };
    const uint16_t none = 0xFFFF;
    const Case cases[] = {
        {0, none, 4, none, none},
        {kPoolPageFreeEmpty, none, 4, 4, none},
        {kPoolPageFreeEmpty | kPoolPageKeepSpare, 2, 4, 4, 2}, // freeing wins over keeping
        {kPoolPageKeepSpare, none, 4, none, 4},
        {kPoolPageKeepSpare, 4, 4, none, 4},
        {kPoolPageKeepSpare, 2, 4, 4, 2}, // the spare is lower: this page goes
        {kPoolPageKeepSpare, 6, 4, 6, 4}, // this page is lower: the old spare goes
    };
    for (const Case& c : cases)
    {
        uint16_t spare16 = c.spare;
        EXPECT_EQ(qPoolPageToRelease<uint16_t>(c.flags, &spare16, c.page), c.released);
        EXPECT_EQ(spare16, c.spareAfter);
        uint8_t spare8 = c.spare == none ? 255 : uint8_t(c.spare);
        const uint8_t released8 = qPoolPageToRelease<uint8_t>(c.flags, &spare8, uint8_t(c.page));
        EXPECT_EQ(released8, c.released == none ? 255 : c.released);
        EXPECT_EQ(spare8, c.spareAfter == none ? 255 : c.spareAfter);
    }
}
