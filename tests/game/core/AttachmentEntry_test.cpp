// Attachment entries copy a block reference only from a live handle; their list grows by half its
// capacity and refuses sizes past its largest.
#include <gtest/gtest.h>

#include <memory>

#include "game/core/AttachmentEntry.h"
#include "game/core/AttachmentList.h"
#include "support/LogCapture.h"

namespace
{
class Attached : public SharedObject
{
};

// An object whose block could not be made.
class Blockless : public SharedObject
{
  public:
    SharedRefBlock* GetRefBlock() const override { return nullptr; }
};
} // namespace

TEST(AttachmentEntry, CopiesTakeABlockReferenceOnlyFromALiveHandle)
{
    auto object = std::make_unique<Attached>();
    SharedRefBlock* block = object->GetRefBlock();
    ASSERT_NE(block, nullptr);
    AttachmentEntry entry(object.get(), 7);
    AttachmentEntry live = entry;
    EXPECT_EQ(block->BlockRefCount(), 2u);
    EXPECT_EQ(live.Get(), object.get());
    EXPECT_EQ(live.GetNodeKey(), 7u);

    object.reset();
    EXPECT_FALSE(entry.IsValid());
    EXPECT_FALSE(live.IsValid());
    {
        AttachmentEntry dead = entry; // no reference: the block is not kept for it
        EXPECT_EQ(block->BlockRefCount(), 2u);
        EXPECT_EQ(dead.Get(), nullptr);
        EXPECT_EQ(dead.GetNodeKey(), 7u);
        AttachmentEntry other;
        other = live;
        EXPECT_EQ(block->BlockRefCount(), 2u);
    }
    // Overwriting releases first: the last reference goes and the block with it.
    live = AttachmentEntry();
    EXPECT_EQ(block->BlockRefCount(), 1u);
    entry = live; // frees the block (ASan sees a use after this)
    EXPECT_FALSE(entry.IsValid());

    Blockless none;
    AttachmentEntry orphan(&none, 3);
    EXPECT_FALSE(orphan.IsValid());
    EXPECT_EQ(orphan.Get(), nullptr);
}

TEST(AttachmentList, GrowsByHalfItsCapacityAndRefusesPastItsLargest)
{
    AttachmentList list;
    std::vector<uint32_t> capacities;
    for (uint32_t i = 0; i < 20; ++i)
    {
        list.PushBack(AttachmentEntry(nullptr, i));
        if (capacities.empty() || capacities.back() != list.Capacity())
            capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 4, 6, 9, 13, 19, 28}));
    list.EraseAt(0);
    list.PushFront(AttachmentEntry(nullptr, 99));
    EXPECT_EQ(list.At(0).GetNodeKey(), 99u);
    EXPECT_EQ(list.At(1).GetNodeKey(), 1u);
    EXPECT_EQ(list.Size(), 20u);

    LogCapture log;
    EXPECT_FALSE(list.Reserve(kAttachmentListMax + 1));
    EXPECT_NE(log.Text().find("vector<T> too long"), std::string::npos);
    EXPECT_EQ(list.Capacity(), 28u);
}
