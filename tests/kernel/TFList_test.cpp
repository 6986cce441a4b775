// Circular list with a sentinel.
#include "kernel/TFList.h"

#include <gtest/gtest.h>

namespace
{
// Walks from First through Next until it gets null, so only real elements are collected, in list
// order.
std::vector<int> Values(TFList<int>& list)
{
    std::vector<int> out;
    for (auto* n = list.First(); n; n = list.Next(n))
        out.push_back(n->value);
    return out;
}
} // namespace

TEST(TFList, PushRemoveAndClear)
{
    TFList<int> list;
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.First(), nullptr);
    list.PushBack(2);
    auto* three = list.PushBack(3);
    // PushFront puts 1 ahead of the 2 and 3 pushed at the back.
    list.PushFront(1);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.Last(), three);
    // Removing the tail node makes its predecessor the new Last.
    list.Remove(three);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
    EXPECT_EQ(list.Last()->value, 2);
    EXPECT_EQ(list.Count(), 2u);
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Last(), nullptr);
    list.PushBack(5); // usable after a clear
    EXPECT_EQ(Values(list), (std::vector<int>{5}));
}

TEST(TFList, FailedNodeAllocationsLeaveTheListIntact)
{
    // A small heap of 4096 bytes, so node allocations run out well before 10000 pushes.
    KernelHeap* heap = qkFindHeap(qkCreateHeap("list test", nullptr, 4096, 0x1, 0, 0, 0));
    ASSERT_NE(heap, nullptr);
    const AllocDesc desc = {heap, "Tests", QK_ALLOC_NO_RETRY, 0, QK_PLACE_AUTO, nullptr};
    {
        TFList<int> list(&desc);
        int pushed = 0;
        // Stops at the first PushBack that returns null, meaning the node could not be allocated.
        while (pushed < 10000 && list.PushBack(pushed))
            ++pushed;
        ASSERT_LT(pushed, 10000) << "the small heap never filled";
        EXPECT_EQ(list.Count(), static_cast<uint32_t>(pushed));
        // Once the heap is full PushFront fails too, and the first and last values must be
        // unchanged.
        EXPECT_EQ(list.PushFront(-1), nullptr);
        EXPECT_EQ(list.First()->value, 0);
        EXPECT_EQ(list.Last()->value, pushed - 1);
    }
    qkDestroyHeap(heap);
}
