// Collision nodes and worlds: creation words and boxes, the pair rule, hierarchy sequences (counts, state,
// sibling order, removal, sentinel reuse), refresh of bounds and flag words, and the deferred refresh.
#include "physics/collision/CollisionWorld.h"

#include "physics/collision/CollisionPools.h"
#include "physics/PhysicsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace
{
// Each test builds collision nodes through Make, which appends a handle to a deque so earlier
// references stay valid, and TearDown destroys every one of those handles before the world and
// then the global pools. Tests place nodes in a world's hierarchy with qCollisionNodeAddToWorld,
// change flag words or state bits, and then call refresh, remove, destroy or the deferred-refresh
// pair. They check content counts, sibling order, boxes, parent links and the world's detached
// list and queue links. The pools must exist before the world is created and must outlive it, and
// SetUp and TearDown keep that order.
class CollisionNodes : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Nodes draw their slots from these pools, so SetUp stops at once if the init call answers
        // anything but 1.
        ASSERT_EQ(qCollisionPoolsInit(4, 16, 0, 0, nullptr), 1);
        world = qCollisionWorldCreate(nullptr, 0, nullptr);
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        // A test that destroyed a handle through &nodes[i] had that handle reset in place by the
        // call, so this loop sees the reset handle rather than the old slot.
        for (CollisionNodeHandle& n : nodes)
            qCollisionNodeDestroyNode(&n, "test", 0);
        // The world goes after all its nodes and before the pools it relies on.
        qCollisionWorldDestroy(world);
        qCollisionPoolsShutdown();
    }

    CollisionNodeHandle& Make(uint32_t state, void* user, CollisionBox* box = nullptr)
    {
        // emplace_back on a deque keeps earlier elements' addresses, so the returned reference
        // stays usable after later Make calls. Starting from an invalid handle makes create treat
        // it as new rather than as a node already in a world.
        CollisionNodeHandle& n = nodes.emplace_back(qCollisionNodeInvalid());
        // EXPECT rather than ASSERT, since ASSERT's early return cannot be used in a function that
        // returns a reference.
        EXPECT_EQ(qCollisionNodeCreate(&n, state, user, box, "test", 0), 1);
        return n;
    }

    // A group with its own box, computed from its children.
    CollisionNodeHandle& Group() { return Make(NodeStateBoundsFromChildren, nullptr); }

    // The members of a list from its sentinel, in order.
    static std::vector<uint32_t> Members(const CollisionNodeHandle& sentinel)
    {
        std::vector<uint32_t> out;
        // Follows NodeNext from the sentinel until it comes back round to it, so the sentinel
        // itself is never reported and an empty list gives an empty vector.
        for (CollisionNodeHandle c = qCollisionNodeRef(sentinel, NodeNext); !qCollisionNodeSame(c, sentinel);
             c = qCollisionNodeRef(c, NodeNext))
            out.push_back(qCollisionNodeWord(c));
        return out;
    }
    static std::vector<uint32_t> Children(const CollisionNodeHandle& n)
    {
        const CollisionNodeHandle s = qCollisionNodeRef(n, NodeChildList);
        // A node whose NodeChildList ref is invalid has no sentinel and so no children; Members is
        // never started from an invalid handle.
        return qCollisionNodeValid(s) ? Members(s) : std::vector<uint32_t>{};
    }
    static CollisionBox& Box(const CollisionNodeHandle& n)
    {
        // Used only on nodes that own a box or were given one, since the pointer is dereferenced
        // directly.
        return *static_cast<CollisionBox*>(qCollisionNodeGetBounds(n));
    }

    CollisionWorld* world = nullptr;
    std::deque<CollisionNodeHandle> nodes; // stable references
    // Distinct addresses passed as user data where a node needs a non-null owner; only their
    // identity matters.
    int owners[8] = {};
};

TEST_F(CollisionNodes, NewPoolBoxIsEmptyAndCreationWordsFollowTheKind)
{
    // NodeStateOwnBox with no caller box makes creation claim a box from the pool, and that fresh
    // box's contents are checked below.
    const CollisionNodeHandle& n = Make(NodeStateOwnBox, &owners[0]);
    const CollisionBox& b = Box(n);
    // Every min component of a fresh pool box holds the same bit pattern, and every max component
    // holds the other pattern checked next.
    for (float v : {b.min.x, b.min.y, b.min.z})
        EXPECT_EQ(Bits(v), 0x7EAAAAAAu);
    for (float v : {b.max.x, b.max.y, b.max.z})
        EXPECT_EQ(Bits(v), 0xFEAAAAAAu);
    // The same min value is read as a float, so it is checked both bitwise and numerically.
    EXPECT_FLOAT_EQ(b.min.x, 1.1342745e38f);

    struct Case
    {
        uint32_t state;
        bool user;
        uint32_t categories, excludes, stateBits;
        int32_t count;
    };
    // Each row gives the state passed to create, whether user data is given, and the categories,
    // excludes, state bits and content count creation must produce. Without user data, 0x10 takes
    // the place of NodeStateContent and the count is 0.
    const Case cases[] = {
        {0x0, true, 0x1, 0x11, NodeStateContent | NodeStateWordsFromChildren, 1},
        {0x1, true, 0x2, 0x0, NodeStateContent | NodeStateWordsFromChildren | 0x1, 1},
        {0x0, false, 0x1, 0x11, 0x10 | NodeStateWordsFromChildren, 0},
    };
    for (const Case& c : cases)
    {
        const CollisionNodeHandle& m = Make(c.state, c.user ? &owners[1] : nullptr);
        EXPECT_EQ(qCollisionNodeCategories(m), c.categories) << c.state;
        EXPECT_EQ(qCollisionNodeExcludes(m), c.excludes) << c.state;
        EXPECT_EQ(qCollisionNodeState(m), c.stateBits) << c.state;
        EXPECT_EQ(qCollisionNodeContentCount(m), c.count);
        // A new node belongs to no world and has no sibling link until it is added.
        EXPECT_EQ(qCollisionNodeWorld(m), nullptr);
        EXPECT_FALSE(qCollisionNodeValid(qCollisionNodeRef(m, NodeNext)));
    }
}

TEST_F(CollisionNodes, PairRule)
{
    const CollisionNodeHandle s1 = Make(0, &owners[0]);
    const CollisionNodeHandle s2 = Make(0, &owners[1]);
    const CollisionNodeHandle d1 = Make(1, &owners[2]);
    const CollisionNodeHandle d2 = Make(1, &owners[3]);
    const CollisionNodeHandle sleeper = Make(1, &owners[4]);
    // Setting all four words to 0x10 is what the later tests treat as asleep.
    qCollisionNodeSetFlagWords(sleeper, 0x10, 0x10, 0x10, 0x10);
    const CollisionNodeHandle sleeper2 = Make(1, &owners[5]);
    qCollisionNodeSetFlagWords(sleeper2, 0x10, 0x10, 0x10, 0x10);
    struct Case
    {
        CollisionNodeHandle a, b;
        bool pair;
    };
    // Two state-0 nodes never pair, and neither do two sleepers. A sleeper still pairs with an
    // awake state-1 node but not with a state-0 one.
    const Case cases[] = {{s1, s2, false},     {s1, d1, true},
                          {d1, d2, true},      {sleeper, sleeper2, false},
                          {sleeper, d1, true}, {sleeper, s1, false}};
    for (const Case& c : cases)
    {
        // Each case is checked in both argument orders, so the rule must not depend on order.
        EXPECT_EQ(qCollisionNodesMayPair(c.a, c.b), c.pair);
        EXPECT_EQ(qCollisionNodesMayPair(c.b, c.a), c.pair);
    }
}

TEST_F(CollisionNodes, CountsClimbAndSleepersGoToTheBack)
{
    const CollisionNodeHandle top = Group();
    const CollisionNodeHandle mid = Group();
    qCollisionNodeAddToWorld(world, top, qCollisionNodeInvalid(), false);
    qCollisionNodeAddToWorld(world, mid, top, false);
    // Groups made with null user data start with no content, so top's count stays 0 after mid
    // joins.
    EXPECT_EQ(qCollisionNodeContentCount(top), 0);
    EXPECT_EQ(world->nodeCount, 3u); // the never-colliding node too

    const CollisionNodeHandle a = Make(1, &owners[0]);
    // Adding a content node under mid raises the count on mid and on each ancestor, here top.
    qCollisionNodeAddToWorld(world, a, mid, false);
    for (const CollisionNodeHandle& n : {top, mid})
    {
        EXPECT_EQ(qCollisionNodeContentCount(n), 1);
        // With exactly one content node below, Content is set and Several is clear.
        EXPECT_EQ(qCollisionNodeState(n) & (NodeStateContent | NodeStateSeveral), NodeStateContent);
    }
    const CollisionNodeHandle b = Make(1, &owners[1]);
    qCollisionNodeAddToWorld(world, b, mid, false);
    EXPECT_EQ(qCollisionNodeContentCount(mid), 2);
    // A second content node sets Several on mid and raises top to 2 as well.
    EXPECT_EQ(qCollisionNodeState(mid) & NodeStateSeveral, NodeStateSeveral);
    EXPECT_EQ(qCollisionNodeContentCount(top), 2);
    EXPECT_TRUE(qCollisionNodeSame(qCollisionNodeRef(b, NodeParent), mid));
    // Awake nodes go after the sentinel: the later one is first.
    EXPECT_EQ(Children(mid), (std::vector<uint32_t>{qCollisionNodeWord(b), qCollisionNodeWord(a)}));

    // All four words set to 0x10 puts b to sleep, which moves it behind a to the back of the list.
    qCollisionNodeSetFlags(b, 0x10, 0x10, 0x10, 0x10, false, false);
    EXPECT_EQ(Children(mid), (std::vector<uint32_t>{qCollisionNodeWord(a), qCollisionNodeWord(b)}));
    // Clearing the second and fourth words wakes b, and it moves back to the front.
    qCollisionNodeSetFlags(b, 0x10, 0, 0x10, 0, false, false);
    EXPECT_EQ(Children(mid), (std::vector<uint32_t>{qCollisionNodeWord(b), qCollisionNodeWord(a)}));
    // Setting only one word is not asleep: no move.
    qCollisionNodeSetFlags(b, 0x10, 0x10, 0, 0, false, false);
    EXPECT_EQ(Children(mid), (std::vector<uint32_t>{qCollisionNodeWord(b), qCollisionNodeWord(a)}));
}

TEST_F(CollisionNodes, RefreshBuildsBoxSphereAndWordsFromChildren)
{
    // Box a spans x 0..1 and box b spans x 2..3, both with y and z 0..1, so their union is 0..3 by
    // 0..1 by 0..1.
    CollisionBox boxes[2] = {{{0, 0, 0, 1}, {1, 1, 1, 1}}, {{2, 0, 0, 1}, {3, 1, 1, 1}}};
    const CollisionNodeHandle g = Group();
    qCollisionNodeAddToWorld(world, g, qCollisionNodeInvalid(), false);
    const CollisionNodeHandle a = Make(1, &owners[0], &boxes[0]);
    const CollisionNodeHandle b = Make(1, &owners[1], &boxes[1]);
    qCollisionNodeAddToWorld(world, a, g, false);
    qCollisionNodeAddToWorld(world, b, g, false);
    // Both children keep 0xFFFFFFFF in the first word and differ in the second (0x12 and 0x02);
    // the words refresh below leaves the group with categories 0x02.
    qCollisionNodeSetFlagWords(a, 0xFFFFFFFF, 0x12, 0, 0);
    qCollisionNodeSetFlagWords(b, 0xFFFFFFFF, 0x02, 0, 0);

    // RefreshBounds rebuilds the box, centre and radius only; the words wait for RefreshWords.
    qCollisionNodeRefresh(world, g, RefreshBounds);
    const CollisionBox& r = Box(g);
    EXPECT_EQ(r.min.x, 0.0f);
    EXPECT_EQ(r.min.y, 0.0f);
    EXPECT_EQ(r.max.x, 3.0f);
    EXPECT_EQ(r.max.z, 1.0f);
    // The centre is the box midpoint: x (0+3)/2 = 1.5, y and z (0+1)/2 = 0.5. The radius is the
    // largest half-extent, 1.5, times root three, which is about 2.598.
    const Vec4& c = qCollisionNodePoint(g, NodeStartPoint);
    EXPECT_FLOAT_EQ(c.x, 1.5f);
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    EXPECT_FLOAT_EQ(c.z, 0.5f);
    EXPECT_FLOAT_EQ(qCollisionNodeRadius(g), 1.5f * 1.7320508f);
    EXPECT_NE(qCollisionNodeCategories(g), 0x02u); // mode 1 leaves the words

    qCollisionNodeRefresh(world, g, RefreshWords);
    EXPECT_EQ(qCollisionNodeCategories(g), 0x02u);

    // A swept child extends min.x by its motion, unless the world says not to.
    qCollisionNodeState(a) |= NodeStateSwept;
    // A motion of -2 in x on a swept child pulls the group's min.x from 0 to 0 + -2 = -2, while
    // max.x stays 3.
    qCollisionNodePoint(a, NodeMotion) = {-2.0f, 0.0f, 0.0f, 2.0f};
    qCollisionNodeRefresh(world, g, RefreshBounds);
    EXPECT_EQ(Box(g).min.x, -2.0f);
    EXPECT_EQ(Box(g).max.x, 3.0f);
    // This option suppresses the motion extent, so min.x returns to the child's own 0.
    world->options = CollisionWorldNoMotionExtent;
    qCollisionNodeRefresh(world, g, RefreshBounds);
    EXPECT_EQ(Box(g).min.x, 0.0f);
    world->options = 0;

    // A plane child (no box, unbounded radius) adds nothing.
    const CollisionNodeHandle plane = Make(0, &owners[2]);
    // Refresh leaves a child with CollisionUnboundedRadius out of the union, so the box stays 0..3
    // although this child has no box.
    qCollisionNodeRadius(plane) = CollisionUnboundedRadius;
    // Swept is cleared first so that the old motion does not move min.x in the check below.
    qCollisionNodeState(a) &= ~NodeStateSwept;
    qCollisionNodeAddToWorld(world, plane, g, false);
    qCollisionNodeRefresh(world, g, RefreshBounds);
    EXPECT_EQ(Box(g).min.x, 0.0f);
    EXPECT_EQ(Box(g).max.x, 3.0f);
}

TEST_F(CollisionNodes, EmptyGroupRefreshesToNoContentWords)
{
    const CollisionNodeHandle g = Group();
    qCollisionNodeAddToWorld(world, g, qCollisionNodeInvalid(), false);
    // The words are first set to values other than the defaults, so the check shows that the
    // refresh overwrote them.
    qCollisionNodeSetFlagWords(g, 0xFFFFFFFF, 0x2, 0xFFFFFFFF, 0);
    qCollisionNodeRefresh(world, g, RefreshBounds | RefreshWords);
    // With no children, the refresh gives categories 0x11 and excludes 0xFFFFFFFF, a zero box with
    // w 1, and radius 0.
    EXPECT_EQ(qCollisionNodeCategories(g), 0x11u);
    EXPECT_EQ(qCollisionNodeExcludes(g), 0xFFFFFFFFu);
    EXPECT_EQ(Box(g).min.x, 0.0f);
    EXPECT_EQ(Box(g).max.w, 1.0f);
    EXPECT_EQ(qCollisionNodeRadius(g), 0.0f);
}

TEST_F(CollisionNodes, RemovingANodeHandsItsChildrenToItsParent)
{
    const CollisionNodeHandle top = Group();
    // Mid has user data, so it counts as content itself; with a and b under it, its count is 3.
    const CollisionNodeHandle mid = Make(NodeStateBoundsFromChildren, &owners[0]);
    const CollisionNodeHandle a = Make(1, &owners[1]);
    const CollisionNodeHandle b = Make(1, &owners[2]);
    qCollisionNodeAddToWorld(world, top, qCollisionNodeInvalid(), true);
    qCollisionNodeAddToWorld(world, mid, top, true);
    qCollisionNodeAddToWorld(world, a, mid, true);
    qCollisionNodeAddToWorld(world, b, mid, true);
    EXPECT_EQ(qCollisionNodeContentCount(mid), 3);
    EXPECT_EQ(qCollisionNodeContentCount(top), 3);
    const uint32_t nodesBefore = world->nodeCount;

    // Removing mid gives a and b to top, and top's count drops by mid's own 1. Mid keeps only
    // itself and is parked on the world's detached list, leaving nodeCount.
    qCollisionNodeRemoveFromWorld(world, mid);
    EXPECT_TRUE(qCollisionNodeSame(qCollisionNodeRef(a, NodeParent), top));
    EXPECT_TRUE(qCollisionNodeSame(qCollisionNodeRef(b, NodeParent), top));
    EXPECT_EQ(Children(top).size(), 2u);
    EXPECT_EQ(qCollisionNodeContentCount(top), 2);
    EXPECT_EQ(qCollisionNodeContentCount(mid), 1);
    EXPECT_EQ(qCollisionNodeState(mid) & (NodeStateContent | NodeStateSeveral), NodeStateContent);
    EXPECT_EQ(qCollisionNodeWorld(mid), nullptr);
    EXPECT_EQ(Members(world->detached), (std::vector<uint32_t>{qCollisionNodeWord(mid)}));
    EXPECT_TRUE(qCollisionNodeSame(qCollisionNodeRef(mid, NodeParent), top)); // kept while parked
    EXPECT_EQ(world->nodeCount, nodesBefore - 1);

    // Removing the parent clears the parked node's parent link.
    qCollisionNodeRemoveFromWorld(world, top);
    EXPECT_FALSE(qCollisionNodeValid(qCollisionNodeRef(mid, NodeParent)));

    // Adding a parked node again takes it out of the detached list.
    qCollisionNodeAddToWorld(world, mid, qCollisionNodeInvalid(), true);
    // Top is now the only parked node, because it was removed while mid was added again.
    EXPECT_EQ(Members(world->detached), (std::vector<uint32_t>{qCollisionNodeWord(top)}));
    EXPECT_EQ(qCollisionNodeWorld(mid), world);
}

TEST_F(CollisionNodes, TheOnlyChildLeavesTheSentinelForTheNext)
{
    const CollisionNodeHandle g = Group();
    const CollisionNodeHandle a = Make(1, &owners[0]);
    const CollisionNodeHandle b = Make(1, &owners[1]);
    qCollisionNodeAddToWorld(world, g, qCollisionNodeInvalid(), true);
    qCollisionNodeAddToWorld(world, a, g, true);
    // Adding the first child gives g a sentinel and sets NodeStateOwnsChildList.
    const CollisionNodeHandle sentinel = qCollisionNodeRef(g, NodeChildList);
    ASSERT_TRUE(qCollisionNodeValid(sentinel));
    EXPECT_TRUE(qCollisionNodeState(g) & NodeStateOwnsChildList);
    // Pool use is read after the sentinel exists, so both checks below show that no slot is freed
    // or claimed.
    const uint32_t used = CollisionNodePool.CountUsed();

    // Removing the only child clears the live NodeChildList ref, but g keeps the sentinel, which
    // qCollisionNodeGetChildListHandle still answers.
    qCollisionNodeRemoveFromWorld(world, a);
    EXPECT_FALSE(qCollisionNodeValid(qCollisionNodeRef(g, NodeChildList)));
    EXPECT_TRUE(qCollisionNodeSame(qCollisionNodeGetChildListHandle(g), sentinel));
    EXPECT_EQ(qCollisionNodeContentCount(g), 0);
    EXPECT_EQ(CollisionNodePool.CountUsed(), used);

    // The next child reuses the kept sentinel instead of claiming a new slot.
    qCollisionNodeAddToWorld(world, b, g, true);
    EXPECT_TRUE(qCollisionNodeSame(qCollisionNodeRef(g, NodeChildList), sentinel));
    EXPECT_EQ(CollisionNodePool.CountUsed(), used);
}

TEST_F(CollisionNodes, DestroyingReturnsBoxAndSlots)
{
    const uint32_t nodesBefore = CollisionNodePool.CountUsed();
    const uint32_t boxesBefore = CollisionAABoxPool.CountUsed();
    CollisionNodeHandle n = qCollisionNodeInvalid();
    // OwnBox with no box claims one node slot and one box slot.
    ASSERT_EQ(qCollisionNodeCreate(&n, NodeStateOwnBox, &owners[0], nullptr, "test", 0), 1);
    EXPECT_EQ(CollisionNodePool.CountUsed(), nodesBefore + 1);
    EXPECT_EQ(CollisionAABoxPool.CountUsed(), boxesBefore + 1);
    // Destroy returns both slots and leaves the handle invalid with page 0xFFFF.
    qCollisionNodeDestroyNode(&n, "test", 0);
    EXPECT_FALSE(qCollisionNodeValid(n));
    EXPECT_EQ(n.page, 0xFFFF);
    EXPECT_EQ(CollisionNodePool.CountUsed(), nodesBefore);
    EXPECT_EQ(CollisionAABoxPool.CountUsed(), boxesBefore);

    // A group with a sentinel: the sentinel's slot goes too; a caller's box stays the caller's.
    CollisionBox own = {};
    CollisionNodeHandle g = qCollisionNodeInvalid();
    // With a caller's box, the box pool count never rises for g.
    ASSERT_EQ(qCollisionNodeCreate(&g, NodeStateBoundsFromChildren, nullptr, &own, "test", 0), 1);
    const CollisionNodeHandle& child = Make(1, &owners[1]);
    qCollisionNodeAddToWorld(world, g, qCollisionNodeInvalid(), true);
    qCollisionNodeAddToWorld(world, child, g, true);
    // Destroying g frees g and its sentinel, leaving only the child's slot; the child loses its
    // parent link but stays in the world.
    qCollisionNodeDestroyNode(&g, "test", 0);
    EXPECT_EQ(CollisionNodePool.CountUsed(), nodesBefore + 1); // the child alone
    EXPECT_EQ(CollisionAABoxPool.CountUsed(), boxesBefore);
    EXPECT_FALSE(qCollisionNodeValid(qCollisionNodeRef(child, NodeParent)));
    EXPECT_EQ(qCollisionNodeWorld(child), world);
}

TEST_F(CollisionNodes, ReinitialisingANodeInAWorldTakesItOut)
{
    // A non-const reference, because create is called again on this same handle below.
    CollisionNodeHandle& n = Make(1, &owners[0]);
    qCollisionNodeAddToWorld(world, n, qCollisionNodeInvalid(), true);
    const uint32_t count = world->nodeCount;
    // Creating over a handle that is in a world takes it out (nodeCount drops by one) without
    // parking it on the detached list. It also sets NodeStateReinitialised and stores the new user
    // data.
    ASSERT_EQ(qCollisionNodeCreate(&n, 0, &owners[1], nullptr, "test", 0), 1);
    EXPECT_EQ(qCollisionNodeWorld(n), nullptr);
    EXPECT_EQ(world->nodeCount, count - 1);
    EXPECT_TRUE(qCollisionNodeState(n) & NodeStateReinitialised);
    EXPECT_EQ(Members(world->detached).size(), 0u);
    EXPECT_EQ(qCollisionNodeUserData(n), &owners[1]);
}

namespace
{
// Visit's context argument goes unused, so the visit order is collected through this global, which
// is set only around the walk.
std::vector<uint32_t>* gVisited = nullptr;
void Visit(void*, const CollisionNodeHandle& n, void*)
{
    gVisited->push_back(qCollisionNodeWord(n));
}
} // namespace

TEST_F(CollisionNodes, DeferralQueuesEachWorldOnceAndRefreshesBottomUp)
{
    // A second world so that the deferred queue can hold two entries.
    CollisionWorld* second = qCollisionWorldCreate(nullptr, 0, nullptr);
    ASSERT_NE(second, nullptr);
    // Boxes a (x 0..1) and b (x 4..5) go under inner in world; box c, a 0..2 cube, goes under g2
    // in second.
    CollisionBox boxes[3] = {
        {{0, 0, 0, 1}, {1, 1, 1, 1}}, {{4, 0, 0, 1}, {5, 1, 1, 1}}, {{0, 0, 0, 1}, {2, 2, 2, 1}}};
    const CollisionNodeHandle g1 = Group();
    const CollisionNodeHandle inner = Group();
    const CollisionNodeHandle g2 = Group();
    qCollisionNodeAddToWorld(world, g1, qCollisionNodeInvalid(), true);
    qCollisionNodeAddToWorld(second, g2, qCollisionNodeInvalid(), true);

    // While deferral is on, adds and refreshes queue the affected world instead of refreshing.
    // World links to second and second ends the chain, so each world is queued once.
    qCollisionBeginDeferredRefresh();
    qCollisionNodeAddToWorld(world, inner, g1, true);
    const CollisionNodeHandle a = Make(1, &owners[0], &boxes[0]);
    const CollisionNodeHandle b = Make(1, &owners[1], &boxes[1]);
    const CollisionNodeHandle c = Make(1, &owners[2], &boxes[2]);
    qCollisionNodeAddToWorld(world, a, inner, true);
    qCollisionNodeAddToWorld(world, b, inner, true);
    qCollisionNodeAddToWorld(second, c, g2, true);
    qCollisionNodeRefresh(world, g1, 7);
    EXPECT_EQ(world->nextDeferred, second);
    EXPECT_EQ(second->nextDeferred, nullptr);
    EXPECT_EQ(qCollisionDeferralOn(), 1);

    // Ending deferral refreshes every queued world and clears the links.
    qCollisionEndDeferredRefresh();
    EXPECT_EQ(qCollisionDeferralOn(), 0);
    EXPECT_EQ(world->nextDeferred, nullptr);
    // Inner unites a and b into x 0..5. G1 sees that finished box, and its half-extent of 2.5
    // gives a radius of 2.5 times root three.
    EXPECT_EQ(Box(inner).min.x, 0.0f);
    EXPECT_EQ(Box(inner).max.x, 5.0f);
    // The outer group saw its child's finished box: children were refreshed first.
    EXPECT_EQ(Box(g1).max.x, 5.0f);
    EXPECT_FLOAT_EQ(qCollisionNodeRadius(g1), 2.5f * 1.7320508f);
    EXPECT_EQ(Box(g2).max.y, 2.0f);
    // A and b were created with state 1, whose creation categories are 0x2, and the words refresh
    // carried that up through inner to g1.
    EXPECT_EQ(qCollisionNodeCategories(g1), 0x2u);

    // The walk visits children before their parent.
    std::vector<uint32_t> visited;
    gVisited = &visited;
    qCollisionNodeWalk(nullptr, world->topLevel, Visit, nullptr);
    gVisited = nullptr;
    auto at = [&](const CollisionNodeHandle& n)
    { return std::find(visited.begin(), visited.end(), qCollisionNodeWord(n)) - visited.begin(); };
    EXPECT_LT(at(a), at(inner));
    EXPECT_LT(at(inner), at(g1));

    // A world destroyed while queued leaves the queue.
    qCollisionBeginDeferredRefresh();
    qCollisionQueueWorld(world);
    qCollisionQueueWorld(second);
    qCollisionNodeDestroyNode(&nodes[5], "test", 0); // c
    qCollisionWorldDestroy(second);
    EXPECT_EQ(world->nextDeferred, nullptr);
    qCollisionEndDeferredRefresh();
}
} // namespace
