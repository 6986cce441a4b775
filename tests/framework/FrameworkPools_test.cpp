// Framework pools: the table before and after a policy, and pool numbers from data.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/actions/FrameworkPools.h"

namespace
{
// Two descriptors match only when every compared field is equal; the category is compared by its
// text through strcmp, so equal names held at different addresses still count as the same.
bool FrameworkPoolsSameDesc(const AllocDesc& a, const AllocDesc& b)
{
    return a.heap == b.heap && std::strcmp(a.category, b.category) == 0 && a.flags == b.flags &&
           a.tag == b.tag && a.placement == b.placement && a.region == b.region;
}

class FrameworkPools : public ::testing::Test
{
  protected:
    // The pool table is global state behind these free functions, so resetting it in both SetUp
    // and TearDown starts each test from the no-policy table, whatever an earlier test installed.
    void SetUp() override { ResetFrameworkPools(); }
    void TearDown() override { ResetFrameworkPools(); }
};
} // namespace

TEST_F(FrameworkPools, BeforeAPolicyEveryPoolIsNullWithTheEngineDefault)
{
    const AllocDesc engineDefault = {nullptr, "Default", 1, 255, 3, nullptr};
    for (int32_t i = 0; i < kFrameworkPoolCount; ++i)
    {
        // With no policy, the pool pointer is null, but the descriptor is still readable and holds
        // the engine default.
        EXPECT_EQ(GetFrameworkPool(i), nullptr) << i;
        EXPECT_TRUE(FrameworkPoolsSameDesc(*GetFrameworkPoolDescriptor(i), engineDefault)) << i;
    }
}

TEST_F(FrameworkPools, NullPolicyGivesEveryPoolTheFrameworkPolicy)
{
    SetFrameworkPoolPolicy(nullptr);
    const AllocDesc policy = {nullptr, "Default Framework Policy", 3, 1, 3, nullptr};
    const AllocDesc* first = GetFrameworkPool(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(FrameworkPoolsSameDesc(*first, policy));
    for (int32_t i = 0; i < kFrameworkPoolCount; ++i)
    {
        EXPECT_EQ(GetFrameworkPool(i), first) << i;
        // A copy, not the policy itself: containers copy it into themselves.
        EXPECT_NE(GetFrameworkPoolDescriptor(i), first) << i;
        EXPECT_TRUE(FrameworkPoolsSameDesc(*GetFrameworkPoolDescriptor(i), policy)) << i;
    }
}

TEST_F(FrameworkPools, AGamePolicyIsCopiedWhole)
{
    // Static, so its address stays valid after the call: the table keeps this pointer itself, not
    // a copy.
    static const AllocDesc mine = {nullptr, "Game Policy", 7, 9, 2, nullptr};
    SetFrameworkPoolPolicy(&mine);
    EXPECT_EQ(GetFrameworkPool(kPoolMenus), &mine);
    EXPECT_TRUE(FrameworkPoolsSameDesc(*GetFrameworkPoolDescriptor(kPoolUsers), mine));
    // The allocation goes through the pool's descriptor, and the block is returned with qkFree.
    void* block = FrameworkPoolAllocate(kPoolUsers, 64);
    ASSERT_NE(block, nullptr);
    qkFree(block);
}

TEST(FrameworkPoolIndex, OutOfRangeNumbersBecomePoolZero)
{
    // Going by these cases, 0 through 22 map to themselves, while 23, negative numbers and both
    // int32 extremes all fall back to pool 0.
    const struct
    {
        int32_t value, index;
    } cases[] = {{0, 0}, {14, 14}, {22, 22}, {23, 0}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GetFrameworkPoolIndex(c.value), c.index) << c.value;
}
