// Collision handle pools: claim and free sequences against the expected page states, the policy flags,
// node boxes and planes, and a four-thread stress.
#include "physics/collision/HandlePool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// A private pool with small pages; released at the end of each test.
struct Pool
{
    // Each test builds a private HandlePool through Pool, setting page size and policy flags
    // before any claim. It then drives the claim, free and reserve calls and checks the page table
    // through ExpectPages: each page's used count and whether it has storage, the cursor, and the
    // highest page in use. Node slots are also read through qCollisionNodeField to show that a
    // claim zeroes the slot's state word and that box and plane attachments share one word. The
    // global pools go through qCollisionPoolsInit, release and shutdown, and a four-thread test
    // checks that concurrent claims keep each slot to one thread.
    HandlePool pool;
    // Page size and flags are set after construction but before any claim, so the first page is
    // built with them.
    Pool(bool nodes, uint16_t slots, uint8_t flags) : pool(nodes ? "TestNodes" : "TestBoxes", nodes)
    {
        pool.slotsPerPage = slots;
        pool.poolFlags = flags;
    }
    // Shutdown runs here even when an ASSERT ends a test early; ReserveAndShutdown also calls it
    // once itself before this runs.
    ~Pool() { qHandlePoolShutdown(&pool); }
};

struct PageState
{
    uint16_t used;
    bool storage;
};

// The pages are listed in order. firstFree is compared with table.cursor and highest with
// table.highestUsed, where 0xFFFF means no page is in use.
void ExpectPages(const HandlePool& p, std::initializer_list<PageState> pages, uint16_t firstFree,
                 uint16_t highest)
{
    // ASSERT stops here on a wrong count, so the loop below never indexes past the table.
    ASSERT_EQ(p.table.count, pages.size());
    int i = 0;
    for (const PageState& s : pages)
    {
        EXPECT_EQ(p.table.pages[i].used, s.used) << "page " << i;
        EXPECT_EQ(p.table.pages[i].bitmap != nullptr, s.storage) << "page " << i;
        ++i;
    }
    EXPECT_EQ(p.table.cursor, firstFree);
    EXPECT_EQ(p.table.highestUsed, highest);
}

TEST(HandlePool, FullPoolGrowsByItsOwnSize)
{
    Pool t(true, 2, 0);
    EXPECT_EQ(t.pool.spinCount, 4000u);
    EXPECT_EQ(t.pool.CountUsed(), 0u);
    uint16_t page, slot;
    // With two slots per page, five claims fill pages 0 and 1 and take slot 0 of page 2.
    const uint16_t expected[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}};
    for (const auto& e : expected)
    {
        ASSERT_EQ(qHandlePoolAlloc(&t.pool, &page, &slot), 1);
        EXPECT_EQ(page, e[0]);
        EXPECT_EQ(slot, e[1]);
    }
    // 1 page, then 2 (grown by 1), then 4 (grown by 2).
    ExpectPages(t.pool, {{2, true}, {2, true}, {1, true}, {0, false}}, 2, 2);
    EXPECT_EQ(t.pool.CountUsed(), 5u);
}

TEST(HandlePool, FreeEmptyPagesReleasesStorageAndReclaimsZeroed)
{
    // With FreeEmptyPages, a page that becomes empty gives up its storage.
    Pool t(true, 2, HandlePoolFreeEmptyPages);
    uint16_t page, slot;
    void* storage = nullptr;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(qHandlePoolAlloc(&t.pool, &page, &slot), 1);
    // After three claims page 0 is full, page 1 holds one slot, and the cursor is at 1.
    ExpectPages(t.pool, {{2, true}, {1, true}}, 1, 1);
    // Dirty the flag word of page 1's slot, then give it back: the page loses its storage.
    ASSERT_EQ(qHandlePoolAlloc(&t.pool, &page, &slot, &storage), 1);
    EXPECT_EQ(page, 1);
    CollisionNodeHandle node = {page, slot, storage};
    qCollisionNodeField<uint32_t>(node, NodeState) = 0xFFFFFFFF;
    qCollisionNodeField<float>(node, NodeRadius) = 5.0f;
    // Freeing both slots of page 1 empties it, and highestUsed falls back to 0.
    EXPECT_EQ(qHandlePoolFree(&t.pool, 1, 1), 1);
    EXPECT_EQ(qHandlePoolFree(&t.pool, 1, 0), 1);
    ExpectPages(t.pool, {{2, true}, {0, false}}, 1, 0);
    // The reclaim builds fresh storage for page 1, so slot 1's state and radius read 0 and the
    // earlier writes are gone.
    ASSERT_EQ(qHandlePoolAlloc(&t.pool, &page, &slot, &storage), 1);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(slot, 0);
    node = {page, 1, storage};
    EXPECT_EQ(qCollisionNodeField<float>(node, NodeRadius), 0.0f);
    EXPECT_EQ(qCollisionNodeField<uint32_t>(node, NodeState), 0u);
    // A lower page freeing a slot lowers firstFree.
    EXPECT_EQ(qHandlePoolFree(&t.pool, 0, 0), 1);
    ExpectPages(t.pool, {{1, true}, {1, true}}, 0, 1);
}

TEST(HandlePool, ClaimedNodeFlagWordIsCleared)
{
    Pool t(true, 4, 0);
    uint16_t page, slot;
    void* storage;
    ASSERT_EQ(qHandlePoolAlloc(&t.pool, &page, &slot, &storage), 1);
    CollisionNodeHandle node = {page, slot, storage};
    qCollisionNodeField<uint32_t>(node, NodeState) = 0x12345678;
    // Without a policy the page keeps its storage, so the zero read below shows that the claim
    // itself clears the state word.
    qHandlePoolFree(&t.pool, page, slot); // no policy: the page keeps its storage
    ASSERT_EQ(qHandlePoolAlloc(&t.pool, &page, &slot, &storage), 1);
    EXPECT_EQ(slot, node.slot);
    EXPECT_EQ(qCollisionNodeField<uint32_t>(node, NodeState), 0u);
}

TEST(HandlePool, KeepOneEmptyPageCachesTheLower)
{
    // Box pool with one slot per page, so each free empties a whole page.
    Pool t(false, 1, HandlePoolKeepOneEmpty);
    void* p[3];
    for (void*& q : p)
        ASSERT_EQ(qHandlePoolAllocPointer(&t.pool, &q), 1);
    ExpectPages(t.pool, {{1, true}, {1, true}, {1, true}, {0, false}}, 3, 2);
    // Page 1 empties and becomes the cached empty page.
    EXPECT_EQ(qHandlePoolFreePointer(&t.pool, p[1]), 1);
    EXPECT_EQ(t.pool.cachedEmptyPage, 1);
    EXPECT_EQ(qHandlePoolFreePointer(&t.pool, p[2]), 1); // higher than the cached one: freed
    // highestUsed steps back to the cached page, which still has storage.
    ExpectPages(t.pool, {{1, true}, {0, true}, {0, false}, {0, false}}, 1, 1);
    EXPECT_EQ(qHandlePoolFreePointer(&t.pool, p[0]), 1); // lower: cached, the old one freed
    EXPECT_EQ(t.pool.cachedEmptyPage, 0);
    ExpectPages(t.pool, {{0, true}, {0, false}, {0, false}, {0, false}}, 0, 1);
    ASSERT_EQ(qHandlePoolAllocPointer(&t.pool, &p[0]), 1);
    // Claiming again takes the cached page and resets the cache to 0xFFFF.
    EXPECT_EQ(t.pool.cachedEmptyPage, 0xFFFF);
}

TEST(HandlePool, FreePointerFindsItsPage)
{
    Pool t(false, 2, 0);
    void* a;
    void* b;
    ASSERT_EQ(qHandlePoolAllocPointer(&t.pool, &a), 1);
    ASSERT_EQ(qHandlePoolAllocPointer(&t.pool, &b), 1);
    // Two slots of this box pool lie 32 bytes apart within one page.
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 32);
    int outside = 0;
    // A pointer outside every page answers 0; null answers 1 and frees nothing, as the unchanged
    // count shows.
    EXPECT_EQ(qHandlePoolFreePointer(&t.pool, &outside), 0);
    EXPECT_EQ(qHandlePoolFreePointer(&t.pool, nullptr), 1);
    EXPECT_EQ(t.pool.CountUsed(), 2u);
    EXPECT_EQ(qHandlePoolFreePointer(&t.pool, b), 1);
    EXPECT_EQ(qHandlePoolFreePointer(&t.pool, b), 1); // not in use: frees nothing
    EXPECT_EQ(t.pool.CountUsed(), 1u);
}

TEST(HandlePool, PolicyFlagsRefuseClaims)
{
    Pool closed(false, 2, HandlePoolClosed);
    void* p = &closed;
    uint16_t page = 0, slot = 0;
    // Closed refuses a pointer claim and overwrites the output with null, replacing the non-null
    // value it held.
    EXPECT_EQ(qHandlePoolAllocPointer(&closed.pool, &p), 0);
    EXPECT_EQ(p, nullptr);
    Pool fixed(true, 2, HandlePoolNoGrowth);
    // NoGrowth with no pages fails and sets page and slot to 0xFFFF.
    EXPECT_EQ(qHandlePoolAlloc(&fixed.pool, &page, &slot), 0);
    EXPECT_EQ(page, 0xFFFF);
    EXPECT_EQ(slot, 0xFFFF);
    // Reserve with a 0 second argument adds page entries without storage; a later call with 1
    // gives storage to the first page only.
    ASSERT_EQ(qHandlePoolReserve(&fixed.pool, 2, 0), 1);
    EXPECT_EQ(qHandlePoolAlloc(&fixed.pool, &page, &slot), 0); // pages without storage
    ASSERT_EQ(qHandlePoolReserve(&fixed.pool, 1, 1), 1);
    // Page 0's two slots are the only ones with storage.
    EXPECT_EQ(qHandlePoolAlloc(&fixed.pool, &page, &slot), 1);
    EXPECT_EQ(qHandlePoolAlloc(&fixed.pool, &page, &slot), 1);
    EXPECT_EQ(qHandlePoolAlloc(&fixed.pool, &page, &slot), 0); // page 1 has no storage
}

TEST(HandlePool, ReserveAndShutdown)
{
    Pool t(true, 8, 0);
    // Reserving zero pages succeeds and adds no entries.
    EXPECT_EQ(qHandlePoolReserve(&t.pool, 0, 1), 1);
    EXPECT_EQ(t.pool.table.count, 0);
    EXPECT_EQ(qHandlePoolReserve(&t.pool, 3, 0), 1);
    ExpectPages(t.pool, {{0, false}, {0, false}, {0, false}}, 0, 0xFFFF);
    EXPECT_EQ(qHandlePoolReserve(&t.pool, 2, 1), 1);
    // A second reserve gives storage to the first two of the three existing pages without adding
    // entries.
    ExpectPages(t.pool, {{0, true}, {0, true}, {0, false}}, 0, 0xFFFF);
    EXPECT_EQ(t.pool.CountUsed(), 0u);
    // Shutdown empties the table and resets the cursor and the cache to 0xFFFF.
    qHandlePoolShutdown(&t.pool);
    EXPECT_EQ(t.pool.table.count, 0);
    EXPECT_EQ(t.pool.table.pages, nullptr);
    EXPECT_EQ(t.pool.table.cursor, 0xFFFF);
    EXPECT_EQ(t.pool.cachedEmptyPage, 0xFFFF);
}

TEST(HandlePool, BoxAndPlaneShareTheWord)
{
    Pool t(true, 4, 0);
    CollisionNodeHandle node;
    ASSERT_EQ(qHandlePoolAlloc(&t.pool, &node.page, &node.slot, &node.storage), 1);
    int box = 0, box2 = 0, user = 0; // user: a plane record;
    // A reference into the slot, so each check below reads the live state word.
    const uint32_t& flags = qCollisionNodeField<uint32_t>(node, NodeState);
    EXPECT_EQ(qCollisionNodeGetBounds(node), nullptr);
    // Attaching a box stores it in the node's word and sets NodeStateBox.
    qCollisionNodeAttachBox(node, &box);
    EXPECT_EQ(flags, NodeStateBox);
    EXPECT_EQ(qCollisionNodeGetBounds(node), &box);
    // A plane added while a box is attached sets NodeStatePlane too, and both stay readable, so
    // the word now holds a pair.
    qCollisionNodeAttachPlane(node, &user);
    EXPECT_EQ(flags, NodeStateBox | NodeStatePlane);
    EXPECT_EQ(qCollisionNodeGetBounds(node), &box);
    EXPECT_EQ(qCollisionNodeGetPlane(node), &user);
    qCollisionNodeAttachBox(node, &box2); // replaces the pair's box
    EXPECT_EQ(qCollisionNodeGetBounds(node), &box2);
    qCollisionNodeAttachBox(node, nullptr); // pair freed, the word holds the plane
    EXPECT_EQ(flags, NodeStatePlane);
    EXPECT_EQ(qCollisionNodeField<void*>(node, NodeAttachment), &user);
    EXPECT_EQ(qCollisionNodeGetBounds(node), nullptr);
    qCollisionNodeAttachPlane(node, nullptr); // only its bit: the word keeps its value
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(qCollisionNodeField<void*>(node, NodeAttachment), &user);
    // Clearing the plane again, with its bit already clear, leaves the state at 0.
    qCollisionNodeAttachPlane(node, nullptr);
    EXPECT_EQ(flags, 0u);
}

TEST(HandlePool, GlobalPoolsInitReleaseAndLinkedNodes)
{
    // After this init the node pool has 16 slots per page and FreeEmptyPages, and the box pool has
    // four pages, of which only page 0 has storage.
    ASSERT_EQ(qCollisionPoolsInit(4, 16, 1, 1, nullptr), 1);
    EXPECT_STREQ(CollisionNodePool.name, "CollisionNode");
    EXPECT_STREQ(CollisionAABoxPool.name, "CollisionAABox");
    EXPECT_EQ(CollisionNodePool.slotsPerPage, 16);
    EXPECT_EQ(CollisionNodePool.poolFlags & 0x3, HandlePoolFreeEmptyPages);
    EXPECT_TRUE(CollisionAABoxPool.allocDesc.flags & QK_ALLOC_NO_POOL);
    EXPECT_EQ(CollisionAABoxPool.table.count, 4);
    EXPECT_NE(CollisionAABoxPool.table.pages[0].bitmap, nullptr);
    EXPECT_EQ(CollisionAABoxPool.table.pages[1].bitmap, nullptr);
    // With storage present the page size stays.
    ASSERT_EQ(qCollisionPoolsInit(4, 32, 0, 1, nullptr), 1);
    EXPECT_EQ(CollisionNodePool.slotsPerPage, 16);

    CollisionNodeHandle a, b;
    ASSERT_EQ(qHandlePoolAlloc(&CollisionNodePool, &a.page, &a.slot, &a.storage), 1);
    ASSERT_EQ(qHandlePoolAlloc(&CollisionNodePool, &b.page, &b.slot, &b.storage), 1);
    qCollisionNodeField<uint32_t>(a, NodeState) |= NodeStateOwnsChildList;
    // B's page goes in the low 16 bits and its slot in the high 16 bits, which makes b a's saved
    // sentinel; releasing a then frees both slots, so the count falls from 2 to 0.
    qCollisionNodeField<int32_t>(a, NodeSavedChildList) = int32_t(b.page + (uint32_t(b.slot) << 16));
    EXPECT_EQ(CollisionNodePool.CountUsed(), 2u);
    qCollisionNodeRelease(&a);
    // Release also invalidates a's page, slot and storage.
    EXPECT_EQ(a.page, 0xFFFF);
    EXPECT_EQ(a.slot, 0xFFFF);
    EXPECT_EQ(a.storage, nullptr);
    EXPECT_EQ(CollisionNodePool.CountUsed(), 0u);
    qCollisionPoolsShutdown();
    EXPECT_EQ(CollisionNodePool.table.count, 0);
    EXPECT_EQ(CollisionAABoxPool.table.count, 0);
    EXPECT_EQ(CollisionNodePool.CountUsed(), 0u);
}

TEST(HandlePool, FourThreadsClaimAndFree)
{
    // Eight slots per page with FreeEmptyPages, so pages are emptied and refilled over and over
    // while the threads race.
    Pool t(false, 8, HandlePoolFreeEmptyPages);
    auto worker = [&t](int id)
    {
        std::vector<void*> held;
        for (int round = 0; round < 200; ++round)
        {
            for (int i = 0; i < 10; ++i)
            {
                void* p;
                if (qHandlePoolAllocPointer(&t.pool, &p))
                {
                    *static_cast<int*>(p) = id; // the slot is ours alone
                    held.push_back(p);
                }
            }
            for (void* p : held)
            {
                // Each held slot still holds this thread's id, so no other thread claimed it in
                // the meantime.
                EXPECT_EQ(*static_cast<int*>(p), id);
                EXPECT_EQ(qHandlePoolFreePointer(&t.pool, p), 1);
            }
            held.clear();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(worker, i);
    for (std::thread& th : threads)
        th.join();
    // Every claim was freed, so the pool ends empty.
    EXPECT_EQ(t.pool.CountUsed(), 0u);
}
} // namespace
