// Page-table growth, the cursor walk, page storage and slot freeing.
#include "kernel/pools/PoolPageTable.h"

#include "kernel/qkMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The destructor releases the table's pages, so each scope cleans up even when an ASSERT leaves
// early.
struct Table : PoolPageTable
{
    ~Table() { qPoolTableRelease(this); }
};

// A page entry that growth has just created has no storage, no bitmap, no count and no free hint.
void ExpectNewPage(const PoolPage& page)
{
    EXPECT_EQ(page.used, 0);
    EXPECT_EQ(page.firstFree, kPoolNone);
    EXPECT_EQ(page.bitmap, nullptr);
    EXPECT_EQ(page.storage, nullptr);
}
} // namespace

TEST(PoolPageTable, DefaultGrowthDoublesUpToTheLimit)
{
    struct Case
    {
        uint16_t before;
        uint16_t answer;
        uint16_t after;
    };
    // Growing from 0 adds one page and answers index 0, and from 1 it doubles to 2 and answers 1.
    // From 40000, doubling would pass the 16-bit limit, so it stops at 65535 and answers 40000. At
    // 65535 it refuses with kPoolNone.
    const Case cases[] = {{0, 0, 1}, {1, 1, 2}, {40000, 40000, 65535}, {65535, kPoolNone, 65535}};
    for (const Case& c : cases)
    {
        Table table;
        if (c.before)
        {
            // Pre-grows the table so it starts with the case's page count.
            ASSERT_EQ(qPoolTableGrow(&table, c.before, nullptr), 0);
        }
        EXPECT_EQ(qPoolTableGrowDefault(&table, nullptr), c.answer) << c.before;
        EXPECT_EQ(table.count, c.after) << c.before;
        // Growth alone leaves the cursor and highestUsed unset.
        EXPECT_EQ(table.cursor, kPoolNone);
        EXPECT_EQ(table.highestUsed, kPoolNone);
    }
}

TEST(PoolPageTable, GrowthRefusesZeroAndOverflowAndKeepsOldPages)
{
    Table table;
    // A request for zero pages is refused and the count stays 0.
    EXPECT_EQ(qPoolTableGrow(&table, 0, nullptr), kPoolNone);
    EXPECT_EQ(table.count, 0);
    ASSERT_EQ(qPoolTableGrow(&table, 3, nullptr), 0);
    // Page 1 gets real storage and arbitrary bookkeeping, so the test can check that growth copies
    // old pages byte for byte.
    ASSERT_TRUE(table.pages[1].EnsureStorage(16, 8, nullptr));
    table.pages[1].used = 7;
    table.pages[1].firstFree = 9;
    PoolPage kept = table.pages[1];
    table.cursor = 1;
    table.highestUsed = 2;

    // 3 + 65533 = 65536, one past the 65535 limit, so growth is refused and the count stays 3.
    EXPECT_EQ(qPoolTableGrow(&table, 65533, nullptr), kPoolNone); // 3 + 65533 is past the limit
    EXPECT_EQ(table.count, 3);
    // Answers the index of the first new page, 3, and leaves the cursor and highestUsed as set.
    ASSERT_EQ(qPoolTableGrow(&table, 2, nullptr), 3);
    EXPECT_EQ(table.count, 5);
    EXPECT_EQ(table.cursor, 1);
    EXPECT_EQ(table.highestUsed, 2);
    EXPECT_EQ(std::memcmp(&table.pages[1], &kept, sizeof kept), 0);
    ExpectNewPage(table.pages[0]);
    ExpectNewPage(table.pages[3]);
    ExpectNewPage(table.pages[4]);
}

TEST(PoolPageTable, NextFreeStopsAtAPageWithoutStorageOrRoom)
{
    const uint16_t capacity = 4;
    Table table;
    ASSERT_EQ(qPoolTableGrow(&table, 4, nullptr), 0);
    // Pages 0 to 2 get storage and are marked full; page 3 never gets storage.
    for (int p = 0; p < 3; ++p)
    {
        ASSERT_TRUE(table.pages[p].EnsureStorage(capacity, 4, nullptr));
        table.pages[p].used = capacity;
    }
    table.cursor = 0;
    // The cursor moves forward past full pages and stops at the first page with no storage or with
    // room.
    qPoolTableNextFree(&table, capacity); // pages 1 and 2 are full, 3 has no storage
    EXPECT_EQ(table.cursor, 3);
    // From the last page there is nowhere further, so the cursor becomes kPoolNone and stays there
    // on the next call.
    qPoolTableNextFree(&table, capacity); // the last entry
    EXPECT_EQ(table.cursor, kPoolNone);
    qPoolTableNextFree(&table, capacity);
    EXPECT_EQ(table.cursor, kPoolNone);

    // Page 2 now has room, so the walk from 0 skips the full page 1 and stops there.
    table.pages[2].used = 1; // not full
    table.cursor = 0;
    qPoolTableNextFree(&table, capacity);
    EXPECT_EQ(table.cursor, 2);
}

TEST(PoolPage, StorageOnceAndBitmapCleared)
{
    PoolPage page;
    // Twenty slots need 20 bits, rounded up to 3 bitmap bytes, all cleared; the hint starts at
    // slot 0.
    ASSERT_TRUE(page.EnsureStorage(20, 12, nullptr));
    EXPECT_EQ(page.firstFree, 0);
    EXPECT_EQ(page.used, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page.bitmap[i], 0);
    uint8_t* bitmap = page.bitmap;
    void* storage = page.storage;
    page.firstFree = 5;
    // When storage already exists the call succeeds without reallocating or resetting the hint.
    EXPECT_TRUE(page.EnsureStorage(20, 12, nullptr)); // already there: nothing changes
    EXPECT_EQ(page.bitmap, bitmap);
    EXPECT_EQ(page.storage, storage);
    EXPECT_EQ(page.firstFree, 5);
    // Release drops the bitmap and resets the hint to kPoolNone.
    page.ReleaseStorage();
    EXPECT_EQ(page.bitmap, nullptr);
    EXPECT_EQ(page.firstFree, kPoolNone);
}

TEST(PoolPage, SlotKindAllocatorGivesTheStorageOrNothing)
{
    // The allocator must be a captureless lambda, so the call counter is a static instead of a
    // capture.
    static int sCalls;
    sCalls = 0;
    auto boxes = [](uint16_t capacity, const AllocDesc* desc) -> void*
    {
        ++sCalls;
        // Gives 32 bytes per slot, aligned to 16.
        return qkAllocate(size_t(capacity) * 32, desc, QK_KIND_RAW, 16, "Unknown", 0);
    };
    auto refusing = [](uint16_t, const AllocDesc*) -> void* { return nullptr; };
    PoolPage page;
    // When the slot allocator refuses, EnsureStorage fails and leaves no half-built bitmap behind.
    EXPECT_FALSE(page.EnsureStorage(8, nullptr, refusing));
    EXPECT_EQ(page.bitmap, nullptr); // nothing kept
    EXPECT_EQ(page.storage, nullptr);
    EXPECT_EQ(page.firstFree, kPoolNone);
    ASSERT_TRUE(page.EnsureStorage(8, nullptr, boxes));
    EXPECT_TRUE(page.EnsureStorage(8, nullptr, boxes)); // already there: the allocator is not asked again
    EXPECT_EQ(sCalls, 1);
    EXPECT_EQ(page.firstFree, 0);
    page.ReleaseStorage();
}

TEST(PoolPage, FreeingSlotsLowersFirstFreeOnce)
{
    const uint16_t capacity = 16;
    PoolPage page;
    ASSERT_TRUE(page.EnsureStorage(capacity, 4, nullptr));
    for (uint16_t s = 0; s < capacity; ++s)
        EXPECT_EQ(page.TakeSlot(capacity), s);
    EXPECT_EQ(page.firstFree, kPoolNone);
    EXPECT_EQ(page.TakeSlot(capacity), kPoolNone);

    int object = 0;
    void* pointer = &object;
    // Freeing clears the caller's pointer and lowers the hint to the freed slot.
    EXPECT_TRUE(page.FreeSlot(capacity, 5, &pointer));
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(page.firstFree, 5);
    pointer = &object;
    // The hint stays 5 because 5 is below 9.
    EXPECT_TRUE(page.FreeSlot(capacity, 9, &pointer));
    EXPECT_EQ(page.firstFree, 5);
    pointer = &object;
    // Freeing a slot that is already free answers false and leaves the pointer alone; the count
    // dropped only twice, 16 to 14.
    EXPECT_FALSE(page.FreeSlot(capacity, 9, &pointer));
    EXPECT_EQ(pointer, &object);
    EXPECT_EQ(page.used, capacity - 2);
    page.ReleaseStorage();
}

TEST(PoolPage, FindNextFreeSlotSkipsFullBytes)
{
    const uint16_t capacity = 100;
    PoolPage page;
    ASSERT_TRUE(page.EnsureStorage(capacity, 40, nullptr));
    // Twelve full bytes mark slots 0 to 95 used, so the scan from 0 finds 96.
    std::memset(page.bitmap, 0xFF, 12);
    page.used = 96;
    page.firstFree = 0;
    page.FindNextFreeSlot(capacity);
    EXPECT_EQ(page.firstFree, 96);

    // The padding bits past the capacity are never handed out.
    std::memset(page.bitmap, 0xFF, 13);
    // Byte 12 holds slots 96 to 103. The low four bits mark 96 to 99 used, and 100 to 103 lie past
    // the capacity of 100.
    page.bitmap[12] = 0x0F;
    page.used = 99; // stale count, not full: the scan decides
    page.firstFree = 50;
    page.FindNextFreeSlot(capacity);
    EXPECT_EQ(page.firstFree, kPoolNone);
    page.ReleaseStorage();
}

TEST(PoolPage, NextUsedSlotWalksSetBits)
{
    PoolPage page;
    ASSERT_TRUE(page.EnsureStorage(32, 4, nullptr));
    // Marks slot 0 used.
    page.bitmap[0] = 0x01;
    page.bitmap[1] = 0x80; // slot 15
    page.bitmap[3] = 0x80; // slot 31
    PoolPage::Iterator it{0, kPoolNone};
    EXPECT_EQ(page.NextUsedSlot(&it, 32, false), 0); // wrapping to 0 ends the walk
    // Called with true, the walk starts over and yields slot 0.
    ASSERT_EQ(page.NextUsedSlot(&it, 32, true), 1);
    EXPECT_EQ(it.slot, 0);
    // The next set bit after slot 0 is slot 15.
    ASSERT_EQ(page.NextUsedSlot(&it, 32, false), 1);
    EXPECT_EQ(it.slot, 15);
    EXPECT_EQ(page.NextUsedSlot(&it, 31, false), 0); // below the limit only
    page.ReleaseStorage();
}
