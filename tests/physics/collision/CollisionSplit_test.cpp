// The split of a compound node: axis, group count and run tables, then splits of a row of nodes in a
// collision world, once and again within the groups made.
#include "physics/collision/CollisionSplit.h"

#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionWorld.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

TEST(CollisionSplitTables, AxisGroupCountAndRuns)
{
    struct AxisCase
    {
        Vec4 max;
        int axis;
    };
    const AxisCase axes[] = {
        {{4, 2, 1, 1}, 0}, {{2, 4, 1, 1}, 1}, {{2, 2, 1, 1}, 0}, // x wins a tie with y
        {{4, 2, 4, 1}, 2},                                        // z wins a tie with the longer
        {{1, 3, 2, 1}, 1},
    };
    for (const AxisCase& k : axes)
        EXPECT_EQ(qCollisionSplitAxis({{0, 0, 0, 1}, k.max}), k.axis) << k.max.x << k.max.y << k.max.z;

    struct CountCase
    {
        int n, limit, groups;
    };
    const CountCase counts[] = {
        {20, 8, 5}, {4, 3, 2}, {10, 4, 4}, {5, 4, 2}, {100, 16, 10}, {16, 4, 4}, {16, 2, 2}, {9, 8, 3},
    };
    for (const CountCase& k : counts)
        EXPECT_EQ(qCollisionSplitGroupCount(k.n, k.limit), k.groups) << k.n << " under " << k.limit;

    const int starts[] = {0, 2, 5, 7};
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(qCollisionSplitRunStart(10, 4, w), starts[w]);
    EXPECT_EQ(qCollisionSplitRunStart(2, 3, 2), 1); // never past the last candidate
}

namespace
{
class CollisionSplits : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qCollisionPoolsInit(4, 64, 0, 0, nullptr), 1);
        world = qCollisionWorldCreate(nullptr, 0, nullptr);
        ASSERT_NE(world, nullptr);
        compound = qCollisionNodeInvalid();
        ASSERT_EQ(qCollisionNodeCreate(&compound,
                                       NodeStateBoundsFromChildren | NodeStateOwnBox | NodeStateWordsFromChildren,
                                       nullptr, nullptr, "test", 0),
                  1);
        qCollisionNodeAddToWorld(world, compound, qCollisionNodeInvalid(), true);
    }
    void TearDown() override
    {
        for (CollisionNodeHandle& n : groups)
            if (qCollisionNodeValid(n))
                qCollisionNodeDestroyNode(&n, "test", 0);
        for (CollisionNodeHandle& n : leaves)
            qCollisionNodeDestroyNode(&n, "test", 0);
        qCollisionNodeDestroyNode(&compound, "test", 0);
        qCollisionWorldDestroy(world);
        qCollisionPoolsShutdown();
    }

    // count content nodes of radius 0.4 on the x axis, added in reverse order.
    void Row(int count)
    {
        for (int i = count - 1; i >= 0; --i)
        {
            CollisionNodeHandle& n = leaves.emplace_back(qCollisionNodeInvalid());
            ASSERT_EQ(qCollisionNodeCreate(&n, 0, &owner, nullptr, "test", 0), 1);
            qCollisionNodeRadius(n) = 0.4f;
            qCollisionNodeSetPosition(n, {float(i), 0, 0, 1});
            qCollisionNodeAddToWorld(world, n, compound, true);
        }
        groups.assign(size_t(count - 1), qCollisionNodeInvalid());
    }

    // Depth of a leaf below the compound (1: directly under it).
    int Depth(const CollisionNodeHandle& n) const
    {
        int d = 0;
        for (CollisionNodeHandle p = qCollisionNodeRef(n, NodeParent); qCollisionNodeValid(p);
             p = qCollisionNodeRef(p, NodeParent))
        {
            ++d;
            if (qCollisionNodeSame(p, compound))
                return d;
        }
        return -1;
    }

    CollisionWorld* world = nullptr;
    CollisionNodeHandle compound{};
    std::deque<CollisionNodeHandle> leaves;
    std::vector<CollisionNodeHandle> groups;
    int owner = 0;
};
} // namespace

TEST_F(CollisionSplits, SixteenNodesUnderALimitOfFourMakeFourRunsByPosition)
{
    Row(16);
    EXPECT_EQ(qCollisionNodeSplit(world, compound, 4, groups.data(), int(groups.size())), 4);
    EXPECT_EQ(qCollisionNodeChildCount(compound), 4);
    for (int g = 0; g < 4; ++g)
    {
        ASSERT_TRUE(qCollisionNodeValid(groups[size_t(g)]));
        EXPECT_EQ(qCollisionNodeState(groups[size_t(g)]) & CollisionSplitGroupState, CollisionSplitGroupState);
        EXPECT_EQ(qCollisionNodeChildCount(groups[size_t(g)]), 4);
        EXPECT_EQ(qCollisionNodeContentCount(groups[size_t(g)]), 4);
    }
    EXPECT_FALSE(qCollisionNodeValid(groups[4]));
    EXPECT_EQ(qCollisionNodeContentCount(compound), 16);
    // Leaf at x = i sits in run i / 4; its group's box encloses it.
    for (const CollisionNodeHandle& n : leaves)
    {
        const int x = int(qCollisionNodePoint(n, NodeStartPoint).x);
        const CollisionNodeHandle parent = qCollisionNodeRef(n, NodeParent);
        EXPECT_TRUE(qCollisionNodeSame(parent, groups[size_t(x / 4)])) << x;
        const auto* box = static_cast<const CollisionBox*>(qCollisionNodeGetBounds(parent));
        ASSERT_NE(box, nullptr);
        EXPECT_LE(box->min.x, float(x) - 0.4f);
        EXPECT_GE(box->max.x, float(x) + 0.4f);
    }
}

TEST_F(CollisionSplits, GroupsAreSplitAgainWhileTheyHoldMoreThanTheLimit)
{
    Row(16);
    // Limit 2: two runs of 8, each split into two of 4, each into two of 2.
    EXPECT_EQ(qCollisionNodeSplit(world, compound, 2, groups.data(), int(groups.size())), 14);
    for (const CollisionNodeHandle& n : leaves)
        EXPECT_EQ(Depth(n), 4);
    EXPECT_EQ(qCollisionNodeContentCount(compound), 16);
}

TEST_F(CollisionSplits, NothingIsSplitAtOrBelowTheLimit)
{
    Row(4);
    EXPECT_EQ(qCollisionNodeSplit(world, compound, 4, groups.data(), int(groups.size())), 0);
    EXPECT_EQ(qCollisionNodeSplit(world, compound, 1, groups.data(), int(groups.size())), 0);
    EXPECT_EQ(qCollisionNodeSplit(world, compound, 3, groups.data(), 0), 0);
    // Four candidates under a limit of 3: split (3 candidates or fewer would not be).
    EXPECT_EQ(qCollisionNodeSplit(world, compound, 3, groups.data(), int(groups.size())), 2);
    EXPECT_EQ(qCollisionNodeChildCount(compound), 2);
}

TEST_F(CollisionSplits, AChildLongerThanHalfTheBoxStaysUnderTheCompound)
{
    Row(8);
    CollisionNodeHandle& wide = leaves.emplace_back(qCollisionNodeInvalid());
    ASSERT_EQ(qCollisionNodeCreate(&wide, 0, &owner, nullptr, "test", 0), 1);
    qCollisionNodeRadius(wide) = 5.0f; // its extent of 10 is the whole box's
    qCollisionNodeSetPosition(wide, {3.5f, 0, 0, 1});
    qCollisionNodeAddToWorld(world, wide, compound, true);
    groups.assign(8, qCollisionNodeInvalid());
    EXPECT_EQ(qCollisionNodeSplit(world, compound, 4, groups.data(), int(groups.size())), 3);
    EXPECT_TRUE(qCollisionNodeSame(qCollisionNodeRef(wide, NodeParent), compound));
    EXPECT_EQ(qCollisionNodeChildCount(compound), 4);
}
