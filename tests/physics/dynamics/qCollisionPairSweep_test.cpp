// The sweep's candidate pairs: every pair the node bounds test accepts is among them, in walk order.
#include "../PhysicsTestUtil.h"

#include "physics/collision/CollisionPools.h"
#include "physics/dynamics/qCollisionNode.h"
#include "physics/dynamics/qCollisionPairSweep.h"
#include "physics/dynamics/qContactPairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
class qCollisionPairSweepTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The test stops here if the pools cannot be set up, so no node is allocated from a pool
        // that does not exist.
        ASSERT_EQ(qCollisionPoolsInit(4, 16, 1, 1, nullptr), 1);
    }
    void TearDown() override
    {
        // Every node made through Node is handed back before the pools shut down, so each test
        // starts from an empty pool.
        for (CollisionNodeHandle& n : nodes_)
            qCollisionNodeRelease(&n);
        qCollisionPoolsShutdown();
    }
    // Builds a standalone node whose end point is `end` and whose start point lies `motion` behind
    // it: end (1, 0, 0) with motion (0.5, 0, 0) starts at (0.5, 0, 0); both links are set to none.
    CollisionNodeHandle Node(const Vec4& end, float radius, uint32_t state, const Vec4& motion = V(0, 0, 0, 0))
    {
        CollisionNodeHandle n;
        EXPECT_EQ(qHandlePoolAlloc(&CollisionNodePool, &n.page, &n.slot, &n.storage), 1);
        qCollisionNodeField<uint32_t>(n, NodeState) = state;
        qCollisionNodeField<CollisionNodeHandle>(n, NodeChildList) = qCollisionNodeFromLink({NodeLinkNone, nullptr});
        qCollisionNodeField<CollisionNodeHandle>(n, NodeNext) = qCollisionNodeFromLink({NodeLinkNone, nullptr});
        qCollisionNodeRadius(n) = radius;
        qCollisionNodePoint(n, NodeEndPoint) = end;
        qCollisionNodePoint(n, NodeMotion) = motion;
        qCollisionNodePoint(n, NodeStartPoint) = V(end.x - motion.x, end.y - motion.y, end.z - motion.z);
        nodes_.push_back(n);
        return n;
    }
    std::vector<CollisionNodeHandle> nodes_;
};
} // namespace

TEST_F(qCollisionPairSweepTest, EveryAcceptedPairIsACandidateInOrder)
{
    // A fixed seed gives the same 120 placements each run, so a failing pair names the same
    // indices every time.
    std::mt19937 random(94);
    std::uniform_real_distribution<float> place(-6.0f, 6.0f), size(0.2f, 1.2f), move(-2.0f, 2.0f);
    const uint32_t sweep = NodeStateMoving | NodeStateSwept;
    for (int i = 0; i < 120; ++i)
    {
        const Vec4 end = V(place(random), place(random) * 0.5f, place(random));
        // Nodes 3, 10, 17, … 115 (17 in all) move and carry the moving and swept bits; the
        // motion's w holds its length.
        if (i % 7 == 3)
        {
            const Vec4 m = V(move(random), move(random), move(random));
            Node(end, size(random), NodeStateContent | sweep, V(m.x, m.y, m.z, std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z)));
        }
        else
            Node(end, size(random), NodeStateContent);
    }
    // Touching exactly: the rounding margin keeps the pair.
    Node(V(10, 0, 0), 0.5f, NodeStateContent);
    // The centres lie 1 apart and the radii add to 1, so this pair touches exactly.
    Node(V(11, 0, 0), 0.5f, NodeStateContent);
    Node(V(0, 0, 0), 1e18f, NodeStateContent); // unbounded: pairs with everything
    for (uint32_t options : {0u, 0x2u})
    {
        std::vector<uint64_t> candidates;
        // Each candidate is the pair of list indices packed as (i << 32) | j, i < j.
        qCollisionPairSweep(nodes_, options, candidates);
        EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
        // Being sorted and free of duplicates lets the check below find each accepted pair by
        // binary search.
        EXPECT_EQ(std::adjacent_find(candidates.begin(), candidates.end()), candidates.end());
        int accepted = 0;
        for (uint32_t i = 0; i < nodes_.size(); ++i)
            for (uint32_t j = i + 1; j < nodes_.size(); ++j)
            {
                const uint32_t si = qCollisionNodeState(nodes_[i]), sj = qCollisionNodeState(nodes_[j]);
                if (!qCollisionNodesOverlap(nullptr, options, nodes_[i], nodes_[j], si, sj))
                    continue;
                ++accepted;
                // Indices 2 and 5 give the key 0x0000000200000005.
                EXPECT_TRUE(std::binary_search(candidates.begin(), candidates.end(), (uint64_t(i) << 32) | j))
                    << i << " " << j << " options " << options;
            }
        // The sweep prunes: far fewer candidates than all pairs of the list.
        EXPECT_GE(int(candidates.size()), accepted);
        // The list holds 123 nodes, 7503 pairs in all; the bound is 15006 / 4 = 3751, about half
        // of them.
        EXPECT_LT(candidates.size(), nodes_.size() * (nodes_.size() - 1) / 4);
    }
}
