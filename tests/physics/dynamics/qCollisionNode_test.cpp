// Collision-node operations on nodes of the global pool: activity bits, placement, static and dynamic filter
// words, the swept plane test, the ray walk over a hierarchy and the pair walk over rings.
#include "../PhysicsTestUtil.h"

#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionRay.h"
#include "physics/dynamics/qCollisionNode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
class qCollisionNodeOps : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qCollisionPoolsInit(4, 16, 1, 1, nullptr), 1);
        saved_ = SimWorldHooks;
    }
    void TearDown() override
    {
        for (CollisionNodeHandle& n : nodes_)
        {
            qCollisionNodeAttachPlane(n, nullptr);
            qCollisionNodeAttachBox(n, nullptr);
            qCollisionNodeRelease(&n);
        }
        qCollisionPoolsShutdown();
        SimWorldHooks = saved_;
    }
    CollisionNodeHandle Node(uint32_t flags = NodeActive)
    {
        CollisionNodeHandle n;
        EXPECT_EQ(qHandlePoolAlloc(&CollisionNodePool, &n.page, &n.slot, &n.storage), 1);
        qCollisionNodeField<uint32_t>(n, NodeState) = flags;
        qCollisionNodeField<CollisionNodeHandle>(n, NodeChildList) = qCollisionNodeFromLink({NodeLinkNone, nullptr});
        qCollisionNodeField<CollisionNodeHandle>(n, NodeNext) = qCollisionNodeFromLink({NodeLinkNone, nullptr});
        nodes_.push_back(n);
        return n;
    }
    // Links the nodes into a ring through their next links.
    static void Ring(const std::vector<CollisionNodeHandle>& ring)
    {
        for (size_t i = 0; i < ring.size(); ++i)
            qCollisionNodeField<CollisionNodeHandle>(ring[i], NodeNext) = ring[(i + 1) % ring.size()];
    }
    static uint32_t& FlagsOf(const CollisionNodeHandle& n)
    {
        return qCollisionNodeField<uint32_t>(n, NodeState);
    }
    // Word 0 the categories, word 1 the exclusions.
    static uint32_t& FilterOf(const CollisionNodeHandle& n, int word)
    {
        return qCollisionNodeField<uint32_t>(n, word == 0 ? NodeCategories : NodeExcludes);
    }

    std::vector<CollisionNodeHandle> nodes_;
    SimWorldOps saved_{};
};

// Records each pair the pair step is given; answers the next planned value.
std::vector<std::pair<uint16_t, uint16_t>> gPairs;
int gPairAnswer = 1;
int RecordPair(void*, const CollisionNodeHandle* a, const CollisionNodeHandle* b, uint32_t, uint32_t,
               SimNodePairCallback, void*)
{
    gPairs.emplace_back(a->slot, b->slot);
    return gPairAnswer;
}

std::vector<uint16_t> gRayNodes;
std::vector<int> gRayAnswers; // by slot
int RecordRay(void*, const NodeLinkWord* node, const CollisionRay*, void*)
{
    const uint16_t slot = uint16_t(node->handle >> 16);
    gRayNodes.push_back(slot);
    return slot < gRayAnswers.size() ? gRayAnswers[slot] : 1;
}

CollisionRay RayAlongX()
{
    CollisionRay r = {};
    r.origin = V(-10, 0, 0);
    r.direction = V(1, 0, 0, 20);
    r.inverseMotion = V(1.0f / 20, 0, 0, 0);
    r.bounds = {V(-10, 0, 0), V(10, 0, 0)};
    return r;
}
} // namespace

TEST_F(qCollisionNodeOps, ActivityCountSequence)
{
    const CollisionNodeHandle n = Node(0);
    struct Step
    {
        int32_t count;
        uint32_t bits;
    } steps[] = {{3, 0x18000}, {2, 0x18000}, {1, 0x8000}, {0, 0}, {0, 0}, {2, 0x18000}, {5, 0x18000}};
    for (const Step& s : steps)
    {
        qCollisionNodeSetState(n, s.count);
        EXPECT_EQ(FlagsOf(n) & 0x18000u, s.bits) << s.count;
        EXPECT_EQ(qCollisionNodeField<int32_t>(n, NodeContentCount), s.count);
    }
    // The stored count again changes nothing, even bits set by hand.
    FlagsOf(n) &= ~0x10000u;
    qCollisionNodeSetState(n, 5);
    EXPECT_EQ(FlagsOf(n) & 0x18000u, 0x8000u);
}

TEST_F(qCollisionNodeOps, PlacementMovingBitAndPlaneProjection)
{
    const CollisionNodeHandle n = Node();
    struct Case
    {
        float length;
        bool moving;
    } cases[] = {{0.0002f, true}, {0.00019f, false}, {1.0f, true}, {0.0f, false}};
    for (const Case& c : cases)
    {
        qCollisionNodeSetPlacement(n, V(1, 2, 3), V(0.1f, 0, 0), c.length);
        EXPECT_EQ((FlagsOf(n) & NodeMoving) != 0, c.moving) << c.length;
    }
    EXPECT_EQ(qCollisionNodeField<Vec4>(n, NodeEndPoint).x, 1.1f);
    // A plane node: the position lands on the plane through the origin with its normal (offset not used).
    float plane[4] = {0, 1, 0, 5};
    const CollisionNodeHandle p = Node();
    qCollisionNodeSetBounds(p, 1e18f, nullptr, plane);
    qCollisionNodeSetPlacement(p, V(4, 7, -2, 9), V(0, 0, 1), 1.0f);
    const Vec4& at = qCollisionNodeField<Vec4>(p, NodeStartPoint);
    EXPECT_EQ(at.x, 4.0f);
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.z, -2.0f);
    EXPECT_EQ(qCollisionNodeField<Vec4>(p, NodeEndPoint).z, -1.0f);
}

TEST_F(qCollisionNodeOps, StaticThenDynamicRestoresExclusion)
{
    const CollisionNodeHandle n = Node();
    FilterOf(n, 0) = 0x2;
    FilterOf(n, 1) = 0x1; // dynamic, ignoring static nodes
    qCollisionNodeSetStateFlags(n, NodeDynamic, 0);
    EXPECT_EQ(FilterOf(n, 0), 0x1u);
    EXPECT_EQ(FilterOf(n, 1), 0x1u | 0x10u | 0x40u);
    EXPECT_EQ(FlagsOf(n) & NodeDynamic, 0u);
    qCollisionNodeSetStateFlags(n, NodeDynamic, NodeDynamic);
    EXPECT_EQ(FilterOf(n, 0), 0x2u);
    EXPECT_EQ(FilterOf(n, 1), 0x1u);
    EXPECT_NE(FlagsOf(n) & NodeDynamic, 0u);
    // A dynamic node that saw static nodes stays so; a static node always excludes static ones.
    FilterOf(n, 1) = 0;
    qCollisionNodeSetStateFlags(n, NodeDynamic, 0);
    EXPECT_EQ(FilterOf(n, 1), 0x11u);
    qCollisionNodeSetStateFlags(n, NodeDynamic, NodeDynamic);
    EXPECT_EQ(FilterOf(n, 1), 0u);
    // Other bits follow the mask.
    qCollisionNodeSetStateFlags(n, 0x2000, 0x2000 | 0x4);
    EXPECT_EQ(FlagsOf(n) & 0x2004u, 0x2000u);
}

TEST_F(qCollisionNodeOps, SweptAndPlainPlaneTests)
{
    float plane[4] = {0, 1, 0, 0};
    const CollisionNodeHandle b = Node();
    qCollisionNodeSetBounds(b, 1e18f, nullptr, plane);
    const CollisionNodeHandle a = Node(NodeActive | NodeSweptTests);
    qCollisionNodeSetBounds(a, 0.5f, nullptr, nullptr);
    // From 2 above the plane to 1 below: crosses, touches.
    qCollisionNodeSetPlacement(a, V(0, 2, 0), V(0, -3, 0), 3.0f);
    EXPECT_EQ(qCollisionNodeTestPlane(nullptr, 0, a, b), 1);
    EXPECT_NE(FlagsOf(a) & NodeSweptMark, 0u);
    EXPECT_NE(FlagsOf(b) & NodeSweptMark, 0u);
    // Staying above: 0, the marks set all the same.
    FlagsOf(a) &= ~NodeSweptMark;
    FlagsOf(b) &= ~NodeSweptMark;
    qCollisionNodeSetPlacement(a, V(0, 2, 0), V(0, -1, 0), 1.0f);
    EXPECT_EQ(qCollisionNodeTestPlane(nullptr, 0, a, b), 0);
    EXPECT_NE(FlagsOf(a) & NodeSweptMark, 0u);
    EXPECT_NE(FlagsOf(b) & NodeSweptMark, 0u);
    // The plain form (pass flag 0x2) clears them and tests the end position.
    EXPECT_EQ(qCollisionNodeTestPlane(nullptr, 0x2, a, b), 0);
    EXPECT_EQ(FlagsOf(a) & NodeSweptMark, 0u);
    EXPECT_EQ(FlagsOf(b) & NodeSweptMark, 0u);
    qCollisionNodeSetPlacement(a, V(0, 0.4f, 0), V(0, 0, 0), 0.0f);
    EXPECT_EQ(qCollisionNodeTestPlane(nullptr, 0x2, a, b), 1);
    // The plane's box bounds it: a sphere beside the box misses, one over it touches.
    ShapeBoxData box = {V(-1, -1, -1), V(1, 1, 1)};
    qCollisionNodeAttachBox(b, &box);
    qCollisionNodeSetPlacement(a, V(3, 0.4f, 0), V(0, 0, 0), 0.0f);
    EXPECT_EQ(qCollisionNodeTestPlane(nullptr, 0x2, a, b), 0);
    qCollisionNodeSetPlacement(a, V(1.4f, 0.4f, 0), V(0, 0, 0), 0.0f);
    EXPECT_EQ(qCollisionNodeTestPlane(nullptr, 0x2, a, b), 1);
}

TEST_F(qCollisionNodeOps, RayWalkHidesChildrenAndSkipsGroupNodes)
{
    // Ring: head h0 -> p (group, 0x10) -> q -> h0. p's children: head h1 -> c1 -> c2 -> h1. q's children:
    // head h2
    // -> d1 -> h2. Every node is a box around the x axis.
    ShapeBoxData box = {V(-20, -1, -1), V(20, 1, 1)};
    auto boxed = [&](uint32_t flags)
    {
        const CollisionNodeHandle n = Node(flags);
        qCollisionNodeSetBounds(n, 100.0f, &box, nullptr);
        qCollisionNodeSetPlacement(n, V(0, 0, 0), V(0, 0, 0), 0.0f);
        return n;
    };
    const CollisionNodeHandle h0 = boxed(NodeActive), p = boxed(NodeActive | NodeGroup),
                              q = boxed(NodeActive);
    const CollisionNodeHandle h1 = boxed(NodeActive), c1 = boxed(NodeActive), c2 = boxed(NodeActive);
    const CollisionNodeHandle h2 = boxed(NodeActive), d1 = boxed(NodeActive);
    Ring({h0, p, q});
    Ring({h1, c1, c2});
    Ring({h2, d1});
    qCollisionNodeField<CollisionNodeHandle>(p, NodeChildList) = h1;
    qCollisionNodeField<CollisionNodeHandle>(q, NodeChildList) = h2;
    const CollisionRay ray = RayAlongX();
    const NodeLinkWord start = qCollisionNodeLink(qCollisionNodeField<CollisionNodeHandle>(h0, NodeNext));
    const uint32_t end = qCollisionNodeLink(h0).handle;

    gRayAnswers.assign(64, 1);
    gRayNodes.clear();
    EXPECT_EQ(qCollisionNodeWalkRay(nullptr, ray, start, end, RecordRay, nullptr), 4);
    EXPECT_EQ(gRayNodes, (std::vector<uint16_t>{c1.slot, c2.slot, q.slot, d1.slot}));

    // q answers 0: its children are hidden and it is not counted.
    gRayAnswers[q.slot] = 0;
    gRayNodes.clear();
    EXPECT_EQ(qCollisionNodeWalkRay(nullptr, ray, start, end, RecordRay, nullptr), 2);
    EXPECT_EQ(gRayNodes, (std::vector<uint16_t>{c1.slot, c2.slot, q.slot}));

    // -1 is passed up at once.
    gRayAnswers[c1.slot] = -1;
    gRayNodes.clear();
    EXPECT_EQ(qCollisionNodeWalkRay(nullptr, ray, start, end, RecordRay, nullptr), -1);
    EXPECT_EQ(gRayNodes, (std::vector<uint16_t>{c1.slot}));

    // Filters: a query whose exclusions meet c1's categories skips it.
    gRayAnswers.assign(64, 1);
    FilterOf(c1, 0) = 0x4;
    CollisionRay filtered = ray;
    const uint32_t words[2] = {0x0, 0x4};
    std::memcpy(&filtered.spare, words, sizeof words);
    gRayNodes.clear();
    EXPECT_EQ(qCollisionNodeWalkRay(nullptr, filtered, start, end, RecordRay, nullptr), 3);
    // A node with neither plane nor box is skipped (logged once).
    qCollisionNodeAttachBox(d1, nullptr);
    gRayNodes.clear();
    EXPECT_EQ(qCollisionNodeWalkRay(nullptr, ray, start, end, RecordRay, nullptr), 3);
}

TEST_F(qCollisionNodeOps, PairWalkRulesAndAbort)
{
    SimWorldHooks.collisionNodePairStep = RecordPair;
    gPairAnswer = 1;
    // Ring A: a1, a2 (0x80: out of ring walks), a3 (inactive). Ring B: b1, b2 (filtered against a1).
    const CollisionNodeHandle a1 = Node(), a2 = Node(NodeActive | NodeOutOfRing80), a3 = Node(0);
    const CollisionNodeHandle b1 = Node(), b2 = Node();
    Ring({a1, a2, a3});
    Ring({b1, b2});
    FilterOf(a1, 0) = 0x2;
    FilterOf(b2, 1) = 0x2; // b2 ignores a1's category
    const NodeLinkWord la1 = qCollisionNodeLink(a1), lb1 = qCollisionNodeLink(b1);
    // Ring walks from the node after the head to the head: heads a1 and b1 are not visited.
    gPairs.clear();
    const NodeLinkWord la2 = qCollisionNodeLink(a2), lb2 = qCollisionNodeLink(b2);
    EXPECT_EQ(qCollisionNodeWalkPairs(nullptr, la2, la1.handle, lb2, lb1.handle, nullptr, nullptr), 0);
    // a2 is out of ring walks, a3 inactive: nothing.
    EXPECT_TRUE(gPairs.empty());
    // A single node a2 (end word none): the 0x80 rule does not apply; b2 pairs, b1 is the end.
    gPairs.clear();
    EXPECT_EQ(qCollisionNodeWalkPairs(nullptr, la2, NodeLinkNone, lb2, lb1.handle, nullptr, nullptr), 0);
    EXPECT_EQ(gPairs, (std::vector<std::pair<uint16_t, uint16_t>>{{a2.slot, b2.slot}}));
    // a1 alone against ring B from b2 to b1: b2 filtered out.
    gPairs.clear();
    EXPECT_EQ(qCollisionNodeWalkPairs(nullptr, la1, NodeLinkNone, lb2, lb1.handle, nullptr, nullptr), 0);
    EXPECT_TRUE(gPairs.empty());
    // a1 alone against the single node b1.
    gPairs.clear();
    EXPECT_EQ(qCollisionNodeWalkPairs(nullptr, la1, NodeLinkNone, lb1, NodeLinkNone, nullptr, nullptr), 0);
    EXPECT_EQ(gPairs, (std::vector<std::pair<uint16_t, uint16_t>>{{a1.slot, b1.slot}}));
    // Start equal to the end: nothing at all.
    gPairs.clear();
    EXPECT_EQ(qCollisionNodeWalkPairs(nullptr, la1, la1.handle, lb1, NodeLinkNone, nullptr, nullptr), 0);
    EXPECT_TRUE(gPairs.empty());
    // -1 from the pair step ends the walk at once.
    FlagsOf(a2) &= ~NodeOutOfRing80;
    FlagsOf(a3) |= NodeActive;
    gPairAnswer = -1;
    gPairs.clear();
    EXPECT_EQ(qCollisionNodeWalkPairs(nullptr, la2, la1.handle, lb1, NodeLinkNone, nullptr, nullptr), -1);
    EXPECT_EQ(gPairs.size(), 1u);
    // A passive-walking node (filter 0x10) stops at the first passive node of ring B.
    gPairAnswer = 1;
    FilterOf(a1, 1) = 0x10;
    FilterOf(b2, 0) = 0x10;
    FilterOf(b2, 1) = 0x10;
    gPairs.clear();
    EXPECT_EQ(qCollisionNodeWalkPairs(nullptr, la1, NodeLinkNone, lb1, lb1.handle ^ 0x1u, nullptr, nullptr),
              0);
    EXPECT_EQ(gPairs, (std::vector<std::pair<uint16_t, uint16_t>>{{a1.slot, b1.slot}}));
}
