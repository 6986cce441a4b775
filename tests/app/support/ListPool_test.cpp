// List pool: allocation order, recycling, moves and marks.
#include "app/support/ListPool.h"

namespace {

int32_t IndexOfPtr(const ListPool& pool, void* p)
{
    return pool.IndexOf(p);
}

} // namespace

TEST(ListPool, CapacityOneRecyclesElementZero)
{
    ListPool pool(16, 1);
    void* first = pool.Allocate();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(IndexOfPtr(pool, first), 0);
    EXPECT_EQ(pool.Allocate(), first);
    EXPECT_EQ(pool.Count(LISTPOOL_USED), 1);
    EXPECT_EQ(pool.Count(LISTPOOL_FREE), 0);
    EXPECT_EQ(pool.UsedCount(), 1);
}

TEST(ListPool, AllocationRunsDownFromTheTopThenRecyclesOldest)
{
    ListPool pool(8, 5);
    for (int32_t expected = 4; expected >= 0; --expected) {
        EXPECT_EQ(pool.PeekNext(), pool.ElementAt(expected));
        EXPECT_EQ(IndexOfPtr(pool, pool.Allocate()), expected);
    }
    EXPECT_EQ(pool.Count(LISTPOOL_USED), 5);
    // Nothing free: the element in use longest comes back first.
    EXPECT_EQ(IndexOfPtr(pool, pool.LastUsed()), 4);
    EXPECT_EQ(IndexOfPtr(pool, pool.Allocate()), 4);
    EXPECT_EQ(IndexOfPtr(pool, pool.Allocate()), 3);
    // Freed elements are reused before any recycling.
    pool.FreeLastUsed(); // element 2
    EXPECT_EQ(pool.Count(LISTPOOL_FREE), 1);
    EXPECT_EQ(IndexOfPtr(pool, pool.Allocate()), 2);

    pool.Reset();
    EXPECT_EQ(pool.Count(LISTPOOL_FREE), 5);
    EXPECT_EQ(pool.UsedCount(), 0);
    EXPECT_EQ(pool.LastUsed(), nullptr);
    EXPECT_EQ(IndexOfPtr(pool, pool.Allocate()), 4);
}

TEST(ListPool, MovingToTheListItHeadsChangesNothing)
{
    ListPool pool(4, 4);
    pool.Allocate(); // 3
    pool.Allocate(); // 2, now the head of list 1
    ASSERT_EQ(pool.Head(LISTPOOL_USED), 2);
    ASSERT_EQ(pool.LastInList(LISTPOOL_USED), 3);
    pool.Move(LISTPOOL_USED, 2);
    EXPECT_EQ(pool.Head(LISTPOOL_USED), 2);
    EXPECT_EQ(pool.LastInList(LISTPOOL_USED), 3);
    EXPECT_EQ(pool.Count(LISTPOOL_USED), 2);
    // A member that is not the head moves to the front of its own list; counts stay.
    pool.Move(LISTPOOL_USED, 3);
    EXPECT_EQ(pool.Head(LISTPOOL_USED), 3);
    EXPECT_EQ(pool.LastInList(LISTPOOL_USED), 2);
    EXPECT_EQ(pool.Count(LISTPOOL_USED), 2);
    // The free list keeps its order: the oldest free element is still the one before its head.
    EXPECT_EQ(pool.LastInList(LISTPOOL_FREE), 1);
    pool.Move(LISTPOOL_FREE, 0);
    EXPECT_EQ(pool.LastInList(LISTPOOL_FREE), 1);
}

TEST(ListPool, MarksMoveBetweenPartnerLists)
{
    ListPool pool(4, 4);
    int32_t used = IndexOfPtr(pool, pool.Allocate()); // 3
    struct Case
    {
        int32_t index;
        int32_t on;
        int32_t list;
    };
    const Case cases[] = {
        {0, 1, LISTPOOL_FREE_MARKED}, {0, 1, LISTPOOL_FREE_MARKED}, {0, 0, LISTPOOL_FREE},
        {used, 1, LISTPOOL_USED_MARKED}, {used, 1, LISTPOOL_USED_MARKED}, {used, 0, LISTPOOL_USED},
    };
    for (const Case& c : cases) {
        pool.SetMark(c.index, c.on);
        EXPECT_EQ(pool.ListOf(c.index), c.list) << c.index << " " << c.on;
    }
    pool.SetMark(used, 1);
    EXPECT_EQ(pool.UsedCount(), 0);
    EXPECT_EQ(pool.Count(LISTPOOL_USED_MARKED), 1);
    // Marked lists are partners too: the oldest free-and-marked element is offered for list 2.
    pool.SetMark(1, 1);
    EXPECT_EQ(pool.NextInList(LISTPOOL_USED_MARKED, 0, nullptr), 1);
    EXPECT_EQ(pool.NextInList(LISTPOOL_USED_MARKED, 0, pool.ElementAt(1)), -1);
    EXPECT_EQ(pool.NextInList(LISTPOOL_USED_MARKED, 1, pool.ElementAt(1)), used);
}

TEST(ListPool, CallerStorageIsAdoptedAndZeroedStorageOwned)
{
    alignas(8) uint8_t storage[3 * 8];
    memset(storage, 0xAB, sizeof storage);
    ListPool pool;
    pool.Init(8, 3, storage);
    EXPECT_EQ(pool.Allocate(), storage + 16);
    EXPECT_EQ(storage[16], 0xAB); // the caller's bytes are left as they are

    ListPool owned(12, 2);
    auto* p = static_cast<uint8_t*>(owned.Allocate());
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(p[i], 0);
}
