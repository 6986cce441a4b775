// Page storage taken again after its page emptied: it reads as fresh storage, at the pool's current size.
#include <gtest/gtest.h>

#include "registry/WorldSystemHooks.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

namespace
{

class PageStorageAgain : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
    }
};

TEST_F(PageStorageAgain, AnEmptiedNodePageComesBackAsFreshStorageOnlyWhenItWasGiven)
{
    // A slot of fresh storage takes its serial from the global counter; a kept page renews its own.
    struct Case
    {
        int32_t deleteWhenEmpty;
        bool fresh;
    };
    for (const Case c : {Case{1, true}, Case{0, false}})
    {
        WorldNodePoolsInit(100, 8, 0, c.deleteWhenEmpty, 0);
        std::vector<CFWorldNode*> nodes;
        for (int i = 0; i < 8; ++i)
            nodes.push_back(CFWorldNode::Create(false));
        NodePage* d = nodes[3]->data;
        d->box[3].max = Vec4{5.0f, 6.0f, 7.0f, 1.0f};
        d->serial[3] = 0x4000;
        nodes[3]->serial = 0x4000;
        for (CFWorldNode* n : nodes)
            n->Release();
        EXPECT_EQ(GetNodePagePool().Page(0)->storage != nullptr, !c.fresh);
        SetNodeSerialCounter(100);
        std::vector<CFWorldNode*> again;
        for (int i = 0; i < 4; ++i)
            again.push_back(CFWorldNode::Create(false));
        CFWorldNode* n = again[3];
        ASSERT_EQ(n->page, 0);
        ASSERT_EQ(n->slot, 3);
        EXPECT_EQ(n->serial, c.fresh ? 104 : 0x4001) << c.deleteWhenEmpty;
        EXPECT_EQ(n->data->box[3].max.x, c.fresh ? 0.0f : 5.0f) << c.deleteWhenEmpty;
        for (CFWorldNode* m : again)
            m->Release();
        WorldNodePoolsShutdown();
    }
}

struct PsCell
{
    uint32_t value = 7;
    uint32_t index = 0;
};

TEST_F(PageStorageAgain, StorageKeptAtOneSizeIsNotHandedOutAtAnother)
{
    PagedObjectPool<PsCell> pool("cells");
    pool.flags = POOL_DELETE_EMPTY_PAGES;
    ASSERT_TRUE(pool.SetSlotsPerPage(4));
    PsCell* small[4];
    for (PsCell*& cell : small)
        ASSERT_NE(cell = pool.Take(), nullptr);
    for (PsCell* cell : small)
        EXPECT_EQ(pool.Free(cell), 2);
    EXPECT_EQ(pool.Page(0)->storage, nullptr);
    // Larger pages now: every slot of the new page is usable storage of its own.
    ASSERT_TRUE(pool.SetSlotsPerPage(16));
    PsCell* large[16];
    for (uint32_t i = 0; i < 16; ++i)
    {
        uint8_t page = 0, slot = 0;
        ASSERT_NE(large[i] = pool.Take(&page, &slot), nullptr);
        EXPECT_EQ(page, 0);
        EXPECT_EQ(slot, i);
        EXPECT_EQ(large[i]->value, 7u);
        large[i]->index = i;
    }
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(large[i]->index, i);
    pool.FreeAll();
}

} // namespace
