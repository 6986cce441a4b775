// Object pools: pages on demand, the spare-page policy, frozen and fixed pools, the global list.
#include "kernel/pools/ObjectPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Holds the three outputs of one Allocate call.
struct Taken
{
    void* entry;
    uint16_t page;
    uint16_t slot;
};

Taken Take(ObjectPool& pool)
{
    Taken t{nullptr, 0, 0};
    // Allocate answers 1 on success; every caller of Take expects success.
    EXPECT_EQ(pool.Allocate(&t.entry, &t.page, &t.slot), 1);
    return t;
}
} // namespace

TEST(ObjectPool, EntryPastAPageGoesToTheNextAndEmptiedPageStaysSpare)
{
    // Entries are 40 bytes, 100 per page, and an emptied page is kept as the spare.
    ObjectPool pool(40, 100, POOL_KEEP_SPARE);
    std::vector<Taken> taken;
    for (int i = 0; i < 101; ++i)
        taken.push_back(Take(pool));
    EXPECT_EQ(taken[99].page, 0);
    EXPECT_EQ(taken[99].slot, 99);
    // Page 0 holds slots 0 to 99, so entry 100 opens page 1 at slot 0.
    EXPECT_EQ(taken[100].page, 1); // the 101st entry
    EXPECT_EQ(taken[100].slot, 0);
    EXPECT_EQ(pool.Table().highestUsed, 1);
    EXPECT_EQ(pool.CountUsed(), 101u);
    // Entries within a page sit back to back, one entry size apart.
    EXPECT_EQ(static_cast<uint8_t*>(taken[1].entry) - static_cast<uint8_t*>(taken[0].entry), 40);

    void* storage = pool.Table().pages[0].storage;
    // Freeing all 100 entries of page 0 empties it. With the keep-spare policy its storage stays,
    // the cursor returns to page 0, and highestUsed stays 1 because page 1 still holds an entry.
    for (int i = 0; i < 100; ++i)
        pool.FreeSlot(taken[i].page, taken[i].slot);
    EXPECT_EQ(pool.SparePage(), 0);
    EXPECT_EQ(pool.Table().pages[0].storage, storage);
    EXPECT_EQ(pool.Table().cursor, 0);
    EXPECT_EQ(pool.Table().highestUsed, 1);

    // The next allocation reuses the spare page's first slot at the same address, and the spare
    // mark is cleared.
    Taken again = Take(pool);
    EXPECT_EQ(again.page, 0);
    EXPECT_EQ(again.slot, 0);
    EXPECT_EQ(again.entry, storage); // reused without new storage
    EXPECT_EQ(pool.SparePage(), kPoolNone);
}

TEST(ObjectPool, SparePolicyKeepsTheLowestEmptyPage)
{
    // One entry per page, so the three takes land on pages 0, 1 and 2.
    ObjectPool pool(8, 1, POOL_KEEP_SPARE);
    Taken a = Take(pool), b = Take(pool), c = Take(pool);
    ASSERT_EQ(c.page, 2);
    // Page 2 becomes the spare, and highestUsed falls to page 1.
    pool.FreeSlot(c.page, c.slot);
    EXPECT_EQ(pool.SparePage(), 2);
    EXPECT_EQ(pool.Table().highestUsed, 1);
    pool.FreeSlot(a.page, a.slot); // lower: page 2 is freed, page 0 kept
    EXPECT_EQ(pool.SparePage(), 0);
    EXPECT_FALSE(pool.Table().pages[2].HasStorage());
    EXPECT_TRUE(pool.Table().pages[0].HasStorage());
    pool.FreeSlot(b.page, b.slot); // higher: freed at once
    EXPECT_FALSE(pool.Table().pages[1].HasStorage());
    // With every page empty, highestUsed becomes kPoolNone and the count 0.
    EXPECT_EQ(pool.Table().highestUsed, kPoolNone);
    EXPECT_EQ(pool.CountUsed(), 0u);
}

TEST(ObjectPool, PolicyFlagsLimitAllocation)
{
    // With this policy a page releases its storage as soon as its last entry is freed.
    ObjectPool freeing(8, 2, POOL_FREE_EMPTY_PAGES);
    Taken t = Take(freeing);
    freeing.FreeSlot(t.page, t.slot);
    EXPECT_FALSE(freeing.Table().pages[0].HasStorage());
    freeing.FreeSlot(t.page, t.slot); // a free slot changes nothing

    ObjectPool frozen(8, 2, POOL_FROZEN);
    void* entry = nullptr;
    uint16_t page = 0, slot = 0;
    // A frozen pool refuses, answers 0, and sets both indexes to kPoolNone.
    EXPECT_EQ(frozen.Allocate(&entry, &page, &slot), 0);
    EXPECT_EQ(page, kPoolNone);
    EXPECT_EQ(slot, kPoolNone);

    ObjectPool fixed(8, 2, POOL_NO_NEW_PAGES);
    // With no page yet and new pages forbidden, nothing can be allocated.
    EXPECT_EQ(fixed.Allocate(&entry, &page, &slot), 0);
    // Clearing the flags lets one page be created; the two takes fill its capacity of 2.
    fixed.SetFlags(0);
    Take(fixed);
    Take(fixed);
    fixed.SetFlags(POOL_NO_NEW_PAGES);
    EXPECT_EQ(fixed.Allocate(&entry, &page, &slot), 0); // the one page is full
}

TEST(ObjectPool, OwnsChecksTheAddressAgainstItsIndexes)
{
    ObjectPool pool(40, 4, POOL_KEEP_SPARE);
    Taken t = Take(pool);
    // Owns needs the address, page and slot to agree. A neighbouring slot, a page never created, a
    // foreign address and a freed slot all answer false.
    EXPECT_TRUE(pool.Owns(t.entry, t.page, t.slot));
    EXPECT_FALSE(pool.Owns(t.entry, t.page, uint16_t(t.slot + 1)));
    EXPECT_FALSE(pool.Owns(t.entry, 7, t.slot));
    int outside = 0;
    EXPECT_FALSE(pool.Owns(&outside, t.page, t.slot));
    pool.FreeSlot(t.page, t.slot);
    EXPECT_FALSE(pool.Owns(t.entry, t.page, t.slot));
}

TEST(ObjectPool, GlobalListHoldsLivePoolsInOrder)
{
    // Collects every registered pool through ForEach, passing the vector as the user pointer.
    auto collect = [](std::vector<ObjectPoolBase*>* out)
    {
        out->clear();
        ObjectPoolBase::ForEach([](ObjectPoolBase* p, void* user)
                                { static_cast<std::vector<ObjectPoolBase*>*>(user)->push_back(p); },
                                out);
    };
    std::vector<ObjectPoolBase*> pools;
    auto* a = new ObjectPool(8, 4, 0);
    auto* b = new ObjectPool(8, 4, 0);
    collect(&pools);
    // Pools from elsewhere may already be registered, so only the tail is checked: newer pools
    // come after older ones.
    ASSERT_GE(pools.size(), 2u);
    EXPECT_EQ(pools[pools.size() - 2], a);
    EXPECT_EQ(pools.back(), b);
    delete a;
    collect(&pools);
    // Deleting a pool unlinks it from the global list.
    EXPECT_EQ(std::count(pools.begin(), pools.end(), a), 0);
    EXPECT_EQ(pools.back(), b);
    delete b;
    // A pool made after deletions still goes to the tail.
    auto* c = new ObjectPool(8, 4, 0);
    collect(&pools);
    EXPECT_EQ(pools.back(), c);
    delete c;
}
