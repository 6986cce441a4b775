// The world mode's memory region: ending it only while it is current, and beginning it again.
#include <gtest/gtest.h>

#include "app/ConfigStore.h"
#include "kernel/qkDeferredCall.h"
#include "kernel/qkMemory.h"
#include "kernel/qkRegion.h"
#include "world/CFMode_World.h"

namespace
{
class WorldModeRegion : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ConfigStore::Create();
        heap = qkFindHeap(qkCreateHeap("world region test", nullptr, 64 * 1024, 0x1, 8, 0, 0));
        ASSERT_NE(heap, nullptr);
        qkInitHeap(heap, 8, 0, nullptr, 0);
    }
    void TearDown() override
    {
        qkProcessDeferredCalls(1);
        qkDestroyHeap(heap);
        ConfigStore::Destroy();
    }
    KernelHeap* heap = nullptr;
};
} // namespace

TEST_F(WorldModeRegion, EndsOnlyTheCurrentRegionWithoutShrinking)
{
    CFMode_World w;
    EXPECT_EQ(w.CloseWorldRegion(), 0); // no region
    w.BeginWorldRegion();

    HeapRegion* region = qkCreateRegion(4096, nullptr, nullptr, heap);
    ASSERT_NE(region, nullptr);
    HeapRegion* other = qkCreateRegion(1024, nullptr, nullptr, heap);
    ASSERT_NE(other, nullptr);
    w.worldRegion = region;
    EXPECT_EQ(w.CloseWorldRegion(), 0); // not current
    w.BeginWorldRegion();
    EXPECT_EQ(qkIsCurrentRegion(region), 1);
    HeapRegionInfo before{};
    qkGetRegionInfo(region, &before);
    EXPECT_EQ(w.CloseWorldRegion(), 1);
    EXPECT_EQ(qkIsCurrentRegion(region), 0);
    HeapRegionInfo after{};
    qkGetRegionInfo(region, &after);
    EXPECT_EQ(after.end, before.end); // not shrunk
    EXPECT_EQ(after.closed, 0);       // closing ends its turn, it stays usable
    EXPECT_EQ(w.CloseWorldRegion(), 0);

    qkBeginRegion(other); // another region is current: the mode's is left alone
    EXPECT_EQ(w.CloseWorldRegion(), 0);
    EXPECT_EQ(qkIsCurrentRegion(other), 1);
    w.BeginWorldRegion();
    EXPECT_EQ(qkIsCurrentRegion(region), 1);
    EXPECT_EQ(qkIsCurrentRegion(other), 0);

    w.worldRegion = nullptr;
    qkDestroyRegion(region);
    qkDestroyRegion(other);
}
