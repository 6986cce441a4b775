// Paged pools and the world system's pools: growth, empty-page policy, start-up options.
#include <gtest/gtest.h>

#include "app/ConfigStore.h"
#include "registry/WorldSystem.h"
#include "registry/WorldSystemHooks.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{

// Checks PagedObjectPool, which hands out elements by page and slot, and the world system's node
// pools built on it. A pool keeps a table of pages, each with storage, a bitmap and a live count.
// Take fills the lowest free slot. Free answers 2 for a freed element, 1 for an address outside
// the pool and 0 for one already free. The flags choose whether empty pages are deleted, one is
// kept spare, or all are kept. The world tests start the pools either directly with
// WorldNodePoolsInit or through InitWorldSystem and its settings, then create and release nodes.
struct Item
{
    // Defaults to 7 so that a taken element can be seen to have been constructed.
    uint32_t value = 7;
};

TEST(PagedPool, EmptyPagePolicies)
{
    struct Case
    {
        uint8_t flags;
        bool page1Kept, page2Kept;
        uint8_t spare;
    };
    // Three pages of eight are filled, then pages 2 and 1 are emptied in that order. Delete-empty
    // drops both pages, keep-spare keeps only page 1 and names it the spare, and no flag keeps
    // both.
    const Case cases[] = {
        {POOL_DELETE_EMPTY_PAGES, false, false, kPagedPoolNone},
        {POOL_KEEP_SPARE_PAGE, true, false, 1}, // of two empty pages only the lower stays
        {0, true, true, kPagedPoolNone},
    };
    for (const Case& c : cases)
    {
        PagedObjectPool<Item> pool("items");
        ASSERT_TRUE(pool.SetSlotsPerPage(8));
        pool.flags = c.flags;
        Item* items[24];
        for (int i = 0; i < 24; ++i)
        {
            uint8_t page, slot;
            items[i] = pool.Take(&page, &slot);
            ASSERT_NE(items[i], nullptr);
            // Items fill the pool page by page, so item 13 lands on page 1, slot 5.
            EXPECT_EQ(page, i / 8);
            EXPECT_EQ(slot, i % 8);
            EXPECT_EQ(items[i]->value, 7u);
        }
        for (int i = 16; i < 24; ++i)
            EXPECT_EQ(pool.Free(items[i]), 2);
        for (int i = 8; i < 16; ++i)
            EXPECT_EQ(pool.Free(items[i]), 2);
        EXPECT_EQ(pool.Page(1)->storage != nullptr, c.page1Kept) << int(c.flags);
        EXPECT_EQ(pool.Page(2)->storage != nullptr, c.page2Kept) << int(c.flags);
        EXPECT_EQ(pool.sparePage, c.spare);
        // With only page 0 in use, the highest used page falls back to 0.
        EXPECT_EQ(pool.highestUsed, 0);
        EXPECT_EQ(pool.CountUsed(), 8u);
        // The cursor came back down: the next element goes to the lowest free page.
        uint8_t page, slot;
        ASSERT_NE(pool.Take(&page, &slot), nullptr);
        EXPECT_EQ(page, 1);
        EXPECT_EQ(slot, 0);
        pool.FreeAll();
    }
}

TEST(PagedPool, FreeAnswersAndLowestSlotFirst)
{
    PagedObjectPool<Item> pool("items");
    pool.SetSlotsPerPage(8);
    Item* a[8];
    for (Item*& p : a)
        p = pool.Take();
    // An element that was never taken from this pool.
    Item outside;
    EXPECT_EQ(pool.Free(&outside), 1);
    EXPECT_EQ(pool.Free(a[5]), 2);
    EXPECT_EQ(pool.Free(a[5]), 0);
    EXPECT_EQ(pool.Free(a[2]), 2);
    // Slots 2 and 5 are taken again lowest first, whatever order they were freed in.
    EXPECT_EQ(pool.Take(), a[2]);
    EXPECT_EQ(pool.Take(), a[5]);
    // Slots per page are fixed while a page has storage; 0 and 256 are refused.
    EXPECT_FALSE(pool.SetSlotsPerPage(16));
    pool.FreeAll();
    EXPECT_FALSE(pool.SetSlotsPerPage(0));
    EXPECT_FALSE(pool.SetSlotsPerPage(256));
    // Accepted slot counts run from 1 to 255.
    EXPECT_TRUE(pool.SetSlotsPerPage(255));
}

TEST(PagedPool, ClosedAndFixedPoolsRefuse)
{
    PagedObjectPool<Item> pool("items");
    pool.SetSlotsPerPage(2);
    pool.flags = POOL_CLOSED;
    uint8_t page = 0, slot = 0;
    // A closed pool refuses and sets both page and slot to kPagedPoolNone.
    EXPECT_EQ(pool.Allocate(&page, &slot), nullptr);
    EXPECT_EQ(page, kPagedPoolNone);
    EXPECT_EQ(slot, kPagedPoolNone);
    pool.flags = POOL_FIXED_TABLE;
    EXPECT_EQ(pool.Take(), nullptr); // no table and it may not grow
    pool.flags = 0;
    // After Reserve(1, false) with two slots per page, the fixed table yields exactly two
    // elements.
    ASSERT_TRUE(pool.Reserve(1, false));
    pool.flags = POOL_FIXED_TABLE;
    EXPECT_NE(pool.Take(), nullptr);
    EXPECT_NE(pool.Take(), nullptr);
    EXPECT_EQ(pool.Take(), nullptr);
    pool.FreeAll();
}

struct Counted
{
    // Counts destructor runs; reset before each discard.
    static inline int destroyed = 0;
    ~Counted() { ++destroyed; }
};

TEST(PagedPool, DiscardedPageIsEmptiedWithOrWithoutDestroyingItsElements)
{
    for (const bool destroyUsed : {true, false})
    {
        PagedObjectPool<Counted> pool("counted");
        ASSERT_TRUE(pool.SetSlotsPerPage(4));
        pool.flags = POOL_KEEP_SPARE_PAGE;
        Counted* kept[4];
        for (Counted*& c : kept)
            ASSERT_NE(c = pool.Take(), nullptr);
        uint8_t page = 0, slot = 0;
        ASSERT_NE(pool.Take(&page, &slot), nullptr);
        ASSERT_EQ(page, 1);
        Counted::destroyed = 0;
        // Page 1 holds one live element, and discarding the page runs that element's destructor
        // only when destroyUsed is set.
        pool.DiscardPage(1, destroyUsed);
        EXPECT_EQ(Counted::destroyed, destroyUsed ? 1 : 0);
        EXPECT_EQ(pool.Page(1)->storage, nullptr);
        EXPECT_EQ(pool.Page(1)->bitmap, nullptr);
        EXPECT_EQ(pool.Page(1)->liveCount, 0);
        // Page 0 stays full, so the highest used page drops back to 0 and four elements remain
        // counted.
        EXPECT_EQ(pool.highestUsed, 0);
        EXPECT_EQ(pool.CountUsed(), 4u);
        pool.DiscardPage(1, destroyUsed); // already empty: nothing more
        pool.DiscardPage(9, destroyUsed); // beyond the table
        EXPECT_EQ(Counted::destroyed, destroyUsed ? 1 : 0);
        // The page takes storage again on demand.
        ASSERT_NE(pool.Take(&page, &slot), nullptr);
        EXPECT_EQ(page, 1);
        EXPECT_EQ(slot, 0);
        pool.FreeAll();
    }
}

class WorldPools : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
    }
};

TEST_F(WorldPools, PageTableGrowsToTheLimitThenCreationFails)
{
    // 100 pages of 8 slots, so 800 nodes fit before the table must grow.
    WorldNodePoolsInit(100, 8, 0, 1, 0);
    NodePagePool& pages = GetNodePagePool();
    EXPECT_EQ(pages.pageCount, 100);
    std::vector<CFWorldNode*> nodes;
    const struct
    {
        size_t count;
        uint32_t table;
    } steps[] = {{800, 100}, {801, 200}, {1600, 200}, {1601, 255}, {2040, 255}};
    for (const auto& s : steps)
    {
        while (nodes.size() < s.count)
        {
            CFWorldNode* n = CFWorldNode::Create(false);
            ASSERT_NE(n, nullptr) << nodes.size();
            nodes.push_back(n);
        }
        EXPECT_EQ(pages.pageCount, s.table) << s.count;
        EXPECT_EQ(GetNodeObjectPool().pageCount, s.table) << s.count;
    }
    // The last of the 2040 nodes sits on page 254, the final page.
    EXPECT_EQ(nodes.back()->page, 254);
    EXPECT_EQ(CFWorldNode::Create(false), nullptr);
    EXPECT_EQ(GetNodeObjectPool().CountUsed(), 2040u); // the refused node gave its object back
    // Each node was created once, so each release is expected to answer 0.
    for (CFWorldNode* n : nodes)
        EXPECT_EQ(n->Release(), 0);
    EXPECT_EQ(pages.CountUsed(), 0u);
    // With nothing in use, the highest used page reads kPagedPoolNone.
    EXPECT_EQ(pages.highestUsed, kPagedPoolNone);
}

TEST_F(WorldPools, NodePageArraysAndSlotConstruction)
{
    // 128 slots per page, so the 129th node starts page 1.
    WorldNodePoolsInit(100, 128, 0, 1, 0);
    std::vector<CFWorldNode*> nodes;
    for (int i = 0; i < 129; ++i)
        nodes.push_back(CFWorldNode::Create(i == 0));
    EXPECT_EQ(nodes[127]->page, 0);
    EXPECT_EQ(nodes[127]->slot, 127);
    EXPECT_EQ(nodes[128]->page, 1);
    EXPECT_EQ(nodes[128]->slot, 0);

    CFWorldNode& n = *nodes[0];
    NodePage* d = n.data;
    EXPECT_EQ(d, GetNodePagePool().PageData(0));
    EXPECT_EQ(d->featureFlags[0], uint32_t(NODE_IN_VIEW));
    EXPECT_EQ(d->stateFlags[0], uint32_t(NODE_STATE_DRAWABLE));
    EXPECT_EQ(nodes[1]->StateFlags(), 0u);
    EXPECT_EQ(d->lifeFlags[0], 0);
    EXPECT_EQ(d->stage[0], 0);
    EXPECT_EQ(d->refCount[0], 1);
    EXPECT_EQ(d->object[0], &n);
    EXPECT_EQ(d->reserved[0], -1);
    // A lone node's sibling links point at the node itself.
    EXPECT_TRUE(d->nextSibling[0] == n.Link());
    EXPECT_TRUE(d->prevSibling[0] == n.Link());
    for (NodeLink* links : {d->categoryNext, d->categoryPrev, d->treeLower, d->treeHigher, d->treeParent,
                            d->firstChild, d->parent, d->nextPendingDelete})
        EXPECT_TRUE(links[0].IsNone());
    const BehaviourBlock& b = d->behaviours[0];
    EXPECT_EQ(b.next, nullptr);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.phaseUnion, 0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(b.behaviours[i], nullptr);
        EXPECT_EQ(b.kinds[i], kBehaviourKindFree);
        EXPECT_EQ(b.phase[i], 0);
    }
    // The arrays of one page do not overlap: writing the last slot of each leaves slot 0 alone.
    d->nameHash[127] = 0xFFFFFFFF;
    d->serial[127] = 0xFFFF;
    d->refCount[127] = 0xFFFF;
    EXPECT_EQ(d->nameHash[0], 0u);
    EXPECT_EQ(d->refCount[0], 1);
    // Node 127's ref count and serial are put back so that its release at the end sees its own
    // values.
    d->refCount[127] = 1;
    d->serial[127] = nodes[127]->serial;

    // Passing true creates the record on first request, and later calls return that same record.
    DrawRecord* draw = n.GetDrawRecord(true);
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->renderWord, 0x604000c0u);
    for (uint16_t i : draw->drawListIndex)
        EXPECT_EQ(i, 0xFFFF);
    EXPECT_EQ(draw->worldValue, -1);
    EXPECT_EQ(draw->colourValue, 0xFFFFFFu);
    EXPECT_EQ(draw->lightValue, 0xFFFF);
    EXPECT_EQ(draw->renderMask, 1);
    EXPECT_EQ(draw->fade[0], 1.0f);
    EXPECT_EQ(draw->fade[1], 1.0f);
    EXPECT_EQ(n.GetDrawRecord(true), draw);
    // A node without a record gets none when asked with false.
    EXPECT_EQ(nodes[1]->GetDrawRecord(false), nullptr);
    for (CFWorldNode* node : nodes)
        node->Release();
    // Releasing the nodes also returns their draw records.
    EXPECT_EQ(GetDrawRecordPool().CountUsed(), 0u);
}

TEST_F(WorldPools, StartUpOptionsThroughTheWorldSystem)
{
    struct Case
    {
        const char* pages;
        const char* entries;
        const char* prealloc;
        const char* deleteEmpty;
        uint32_t table, slots, preallocated;
        uint8_t flags;
    };
    // Unset keys give 100 pages of 128 slots with empty pages deleted. 400 pages and 300 slots are
    // cut to 255, and -3 slots falls back to 128. Asking to preallocate 50 of 10 pages fills all
    // 10.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, 100, 128, 0, POOL_DELETE_EMPTY_PAGES},
        {"4", "8", "2", "0", 4, 8, 2, 0},
        {"400", "300", "0", "1", 255, 255, 0, POOL_DELETE_EMPTY_PAGES}, // corrected
        {"10", "-3", "50", "1", 10, 128, 10, POOL_DELETE_EMPTY_PAGES},  // corrected
    };
    for (const Case& c : cases)
    {
        ConfigStore::Create();
        if (c.pages)
        {
            ConfigStore::Set("worldNodeNumPages", c.pages, true);
            ConfigStore::Set("nodeNumEntries", c.entries, true);
            ConfigStore::Set("worldNodePreallocPageContents", c.prealloc, true);
            ConfigStore::Set("nodePageDelete", c.deleteEmpty, true);
        }
        // Hooks are reset and then the node-pool hooks installed, so InitWorldSystem sets up the
        // pools from the settings.
        ResetWorldSystemHooks();
        WorldInstallNodePoolHooks();
        InitWorldSystem();
        // All five pools share the same table size, slot count and flags.
        for (PagedPool* pool :
             {&GetDrawRecordPool(), &GetNodeObjectPool(), static_cast<PagedPool*>(&GetNodePagePool()),
              &GetTransformPool(), &GetMovingTransformPool()})
        {
            EXPECT_EQ(pool->pageCount, c.table) << pool->Name();
            EXPECT_EQ(pool->slotsPerPage, c.slots) << pool->Name();
            EXPECT_EQ(pool->flags, c.flags) << pool->Name();
            for (uint32_t i = 0; i < c.table; ++i)
                EXPECT_EQ(pool->Page(i)->storage != nullptr, i < c.preallocated) << pool->Name() << i;
        }
        ShutdownWorldSystem();
        // Shutting the world system down leaves the pools without a table.
        EXPECT_EQ(GetNodePagePool().pageCount, 0);
        EXPECT_EQ(GetTransformPool().pageCount, 0);
        ResetWorldSystemHooks();
        ConfigStore::Destroy();
    }
}

} // namespace
