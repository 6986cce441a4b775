// Memory regions: bump allocation, the end rule, rewinding and delayed frees across display frames.
#include "kernel/qkDeferredCall.h"
#include "kernel/qkHeap_local.h"
#include "kernel/qkMemory.h"
#include "kernel/qkRegion.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

// Fake display frame counter handed to qkSetDisplayFrameSource. Tests move it forward to age
// delayed frees.
uint32_t gFrame = 0;
uint32_t testFrame()
{
    return gFrame;
}

class RegionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gFrame = 100;
        qkSetDisplayFrameSource(testFrame);
        // The heap is 64 KiB, so a 1 MiB region later cannot be carved from it.
        heap = qkFindHeap(qkCreateHeap("region test", nullptr, 64 * 1024, 0x1, 8, 0, 0));
        ASSERT_NE(heap, nullptr);
        qkSetHeapSystemBlocks(heap, 0);
        qkInitHeap(heap, 8, 0, nullptr, 0); // the region table from the heap's own strategy
        desc = AllocDesc{heap, "Tests", QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
    }
    void TearDown() override
    {
        // Runs pending deferred calls so that queued frees and region releases finish before the
        // heap is destroyed.
        qkProcessDeferredCalls(1);
        qkDestroyHeap(heap);
        qkSetDisplayFrameSource(nullptr);
    }
    // Allocates raw memory with the test descriptor, changing only its flags.
    void* allocate(uint32_t size, uint32_t flags = QK_ALLOC_LOCK)
    {
        AllocDesc d = desc;
        d.flags = flags;
        return qkAllocate(size, &d, QK_KIND_RAW, 4, __FILE__, __LINE__, 0);
    }
    HeapRegionInfo info(HeapRegion* region)
    {
        HeapRegionInfo result{};
        qkGetRegionInfo(region, &result);
        return result;
    }
    KernelHeap* heap = nullptr;
    AllocDesc desc{};
};

TEST_F(RegionTest, CreateRefusals)
{
    // A zero size is refused, and so is any size while regions are disabled on the heap.
    EXPECT_EQ(qkCreateRegion(0, nullptr, nullptr, heap), nullptr);
    qkEnableRegions(0, heap);
    EXPECT_EQ(qkCreateRegion(64, nullptr, nullptr, heap), nullptr);
    qkEnableRegions(1, heap);
    // The heap offers eight region slots. A ninth create fails until the slots are freed by
    // destroying the regions.
    HeapRegion* regions[8];
    for (HeapRegion*& region : regions)
        ASSERT_NE(region = qkCreateRegion(64, nullptr, nullptr, heap), nullptr);
    EXPECT_EQ(qkCreateRegion(64, nullptr, nullptr, heap), nullptr); // every slot taken
    EXPECT_EQ(qkGetRegionCount(heap), 8u);
    for (HeapRegion* region : regions)
        qkDestroyRegion(region);
    EXPECT_EQ(qkGetRegionCount(heap), 0u);
    EXPECT_EQ(qkCreateRegion(1024 * 1024, nullptr, nullptr, heap), nullptr); // no memory
}

TEST_F(RegionTest, BumpAllocationEndRuleAndRewind)
{
    alignas(16) static uint8_t memory[256];
    HeapRegion* region = qkCreateRegion(sizeof(memory), memory, nullptr, heap);
    ASSERT_NE(region, nullptr);
    qkBeginRegion(region);
    // Each block is preceded by a 4-byte word, so the 60-byte block starts at memory+4 and moves
    // the cursor to 64. Its user word is the heap word with bit 0 set, marking a region block, and
    // it reports no allocation size.
    uint8_t* first = static_cast<uint8_t*>(allocate(60));
    ASSERT_EQ(first, memory + 4);
    EXPECT_EQ(qkUserWord(first), qkHeapWord(heap) | 1u);
    int isRegion = 0;
    EXPECT_EQ(qkHeapFromPointer(first, nullptr, &isRegion), heap);
    EXPECT_EQ(isRegion, 1);
    EXPECT_EQ(qkGetAllocationSize(first), 0u);
    // cursor is at 64: a block ending exactly at the end (64 + 4 + 188 = 256) is refused.
    void* exact = allocate(188);
    EXPECT_TRUE(exact == nullptr || exact < memory || exact >= memory + sizeof(memory));
    // The refused request counts as 192 failed bytes: the 188 asked for plus the 4-byte word.
    EXPECT_EQ(info(region).failedBytes, 192u);
    qkFree(exact);
    // 64 + 4 + 184 = 252 stays below the end, so this block is placed at memory+68.
    uint8_t* second = static_cast<uint8_t*>(allocate(184));
    EXPECT_EQ(second, memory + 68);
    EXPECT_EQ(info(region).liveAllocations, 2u);
    // No-pool allocations skip the region.
    void* heapBlock = allocate(16, QK_ALLOC_LOCK | QK_ALLOC_NO_POOL);
    EXPECT_EQ(qkUserWord(heapBlock) & 1u, 0u);
    qkFree(heapBlock);
    qkFree(first);
    // Freeing the first block leaves the cursor at 252 because the second block is still live.
    // Freeing the second rewinds to the base and resets the failed count.
    EXPECT_EQ(info(region).cursor, memory + 252);
    qkFree(second);
    EXPECT_EQ(info(region).cursor, memory);
    EXPECT_EQ(info(region).failedBytes, 0u);
    EXPECT_EQ(allocate(8), memory + 4);
    // Closing the region detaches it from the heap, so later allocations no longer go into it.
    qkCloseRegion(region, 0);
    EXPECT_EQ(heap->currentRegion, nullptr);
    qkDestroyRegion(region);
}

TEST_F(RegionTest, DelayedFreeHoldsTheRewindForThreeFrames)
{
    HeapRegion* region = qkCreateRegion(512, nullptr, nullptr, heap);
    ASSERT_NE(region, nullptr);
    qkBeginRegion(region);
    void* p = allocate(32, QK_ALLOC_LOCK | QK_ALLOC_DELAYED_FREE);
    ASSERT_NE(p, nullptr);
    // A delayed-free region block has both low bits of its user word set.
    EXPECT_EQ(qkUserWord(p) & 3u, 3u);
    qkFree(p); // queued
    EXPECT_EQ(info(region).liveAllocations, 1u);
    qkFlushDeferredCalls();
    qkFlushDeferredCalls(); // runs the free: the count drops but frame 100 is recent
    EXPECT_EQ(info(region).liveAllocations, 0u);
    // The live count is gone but the cursor stays, since the free happened at frame 100, the
    // current frame.
    EXPECT_NE(info(region).cursor, info(region).base);
    // Three frames later, the next free may rewind the region to its base.
    gFrame = 103;
    void* q = allocate(16);
    qkFree(q);
    EXPECT_EQ(info(region).cursor, info(region).base);
    qkDestroyRegion(region);
}

TEST_F(RegionTest, DestroyAfterARecentDelayedFreeGoesThroughTheQueue)
{
    HeapRegion* region = qkCreateRegion(512, nullptr, nullptr, heap);
    qkBeginRegion(region);
    void* p = allocate(32, QK_ALLOC_LOCK | QK_ALLOC_DELAYED_FREE);
    qkFree(p);
    qkProcessDeferredCalls(1);
    qkDestroyRegion(region);
    // Destroying after a recent delayed free detaches the region at once but leaves its release on
    // the deferred queue. The count drops only after the next processing.
    EXPECT_EQ(qkGetRegionCount(heap), 1u); // released later
    EXPECT_EQ(heap->currentRegion, nullptr);
    qkProcessDeferredCalls(1);
    EXPECT_EQ(qkGetRegionCount(heap), 0u);
}

TEST_F(RegionTest, OtherThreadsDoNotAllocateFromAnOwnedRegion)
{
    HeapRegion* region = qkCreateRegion(512, nullptr, nullptr, heap);
    qkBeginRegion(region);
    void* fromOther = nullptr;
    // The region belongs to the thread that began it. Another thread's allocation comes from the
    // heap itself, with bit 0 clear.
    std::thread([&]() { fromOther = allocate(32); }).join();
    ASSERT_NE(fromOther, nullptr);
    EXPECT_EQ(qkUserWord(fromOther) & 1u, 0u);
    qkFree(fromOther);
    qkDestroyRegion(region);
}

TEST_F(RegionTest, ReallocatingTheLastRegionAllocationStaysInPlace)
{
    HeapRegion* region = qkCreateRegion(512, nullptr, nullptr, heap);
    qkBeginRegion(region);
    uint8_t* p = static_cast<uint8_t*>(allocate(16));
    memset(p, 7, 16);
    // The last block can grow in place. Once q follows it, growing to 200 bytes must move it and
    // carry the old contents.
    EXPECT_EQ(qkReallocate(p, 100, &desc, 4, __FILE__, __LINE__, 0), p);
    uint8_t* q = static_cast<uint8_t*>(allocate(16));
    uint8_t* moved = static_cast<uint8_t*>(qkReallocate(p, 200, &desc, 4, __FILE__, __LINE__, 0));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    EXPECT_EQ(moved[15], 7);
    qkFree(moved);
    qkFree(q);
    uint32_t largest = 0;
    // Counting region memory with QK_STATS_REGIONS must give a larger total than counting without
    // it.
    uint32_t withRegions = qkGetHeapStats(&largest, heap, 4, QK_STATS_REGIONS);
    EXPECT_GT(withRegions, qkGetHeapStats(nullptr, heap, 4, 0));
    qkDestroyRegion(region);
}

} // namespace
