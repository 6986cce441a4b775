// Room changes of moving nodes at the commit, and spawning nodes from a pool.
#include <gtest/gtest.h>

#include <vector>

#include "SectorTestWorld.h"
#include "world/NodeMotion.h"
#include "world/NodePoolHooks.h"
#include "world/Transform.h"

namespace
{

// State bit the cases below give a walker so that it asks for a room crossing; without it, the
// commit makes no query even in a world that tracks rooms.
constexpr uint32_t kNrcFollowsRooms = 0x1000;

// One call to the crossing hook, with the room the walk starts from and the two booleans it was
// given.
struct NrcCrossing
{
    CFBehaviour* from;
    bool acrossSectors;
    bool anyGroup;
};
std::vector<NrcCrossing> g_nrcCrossings;
CFBehaviour* g_nrcBeyond = nullptr; // the room reached by a step past x = 5

// Crossing hook: logs each call, then answers the kitchen only when the step goes from x ≤ 5 to x
// > 5. A walker committed at 0 with pending 8 reaches the kitchen; pending 4 gets nullptr and
// stays put.
CFBehaviour* NrcRoomCrossing(CFBehaviour* room, const Vec4* from, const Vec4* to, bool across, bool anyGroup)
{
    g_nrcCrossings.push_back({room, across, anyGroup});
    return from->x <= 5.0f && to->x > 5.0f ? g_nrcBeyond : nullptr;
}

class NodeRoomChange : public SectorWorld
{
  protected:
    // Installs the crossing hook before making rooms, then builds hall and kitchen as root-level
    // nodes with BK_ROOM behaviours and points the hook's answer at the kitchen.
    void SetUp() override
    {
        SectorWorld::SetUp();
        g_nrcCrossings.clear();
        WorldNodeHooks hooks{};
        hooks.roomCrossing = NrcRoomCrossing;
        InstallWorldNodeHooks(hooks);
        roomA = RoomNode("hall");
        roomB = RoomNode("kitchen");
        g_nrcBeyond = roomB.room;
    }
    void TearDown() override
    {
        // Cleared before the base teardown so no later fixture sees a room behaviour that is about
        // to be destroyed.
        g_nrcBeyond = nullptr;
        SectorWorld::TearDown();
    }

    struct Room
    {
        CFWorldNode* node;
        CFBehaviour* room;
    };
    Room RoomNode(const char* name)
    {
        CFWorldNode* n = MakeNode(name);
        n->LinkAsSibling(root, nullptr);
        return {n, Attach(n, name, BK_ROOM)};
    }
    // A moving node under room A at x = 0 whose pending transform is at x.
    CFWorldNode* Walker(float x, uint32_t state)
    {
        // The committed transform at the origin and the pending one differing only in x give the
        // hook its from and to points. Linking under the hall node and setting Region to the hall
        // room makes the hall the starting room.
        CFWorldNode* n = MakeNode("walker", 0, false, state);
        Transform* committed = TakePooledMovingTransform();
        Transform* pending = TakePooledTransform();
        committed->position = {0.0f, 0.0f, 0.0f, 1.0f};
        pending->CopyFrom(*committed);
        pending->position.x = x;
        n->CommittedTransform() = committed;
        n->PendingTransform() = pending;
        n->LinkAsChild(root, roomA.node);
        n->Region() = roomA.room;
        return n;
    }

    Room roomA{}, roomB{};
};

TEST_F(NodeRoomChange, ACommitAcrossAPortalMovesTheNodeUnderTheRoomItReaches)
{
    struct Case
    {
        const char* what;
        bool tracking;
        uint32_t state;
        float x;
        bool moved;
        size_t queries;
    };
    // Only the first two cases both track rooms in the world and follow rooms on the node, so only
    // they query once; "stays inside" queries but gets nullptr back.
    const Case cases[] = {
        {"crosses", true, NODE_STATE_ENABLED | kNrcFollowsRooms, 8.0f, true, 1},
        {"stays inside", true, NODE_STATE_ENABLED | kNrcFollowsRooms, 4.0f, false, 1},
        {"world does not track rooms", false, NODE_STATE_ENABLED | kNrcFollowsRooms, 8.0f, false, 0},
        {"node does not follow rooms", true, NODE_STATE_ENABLED, 8.0f, false, 0},
    };
    for (const Case& c : cases)
    {
        g_nrcCrossings.clear();
        // Sets or clears just the tracking bit, so the cases do not leak it into one another.
        world->worldFlags =
            c.tracking ? (world->worldFlags | WORLD_TRACK_ROOMS) : (world->worldFlags & ~WORLD_TRACK_ROOMS);
        CFWorldNode* n = Walker(c.x, c.state);
        n->CommitTransform();
        EXPECT_EQ(g_nrcCrossings.size(), c.queries) << c.what;
        EXPECT_EQ(n->Region(), c.moved ? roomB.room : roomA.room) << c.what;
        EXPECT_EQ(CFWorldNode::FromLink(n->Parent()), c.moved ? roomB.node : roomA.node) << c.what;
        // The commit happens either way.
        EXPECT_FLOAT_EQ(n->CommittedTransform()->position.x, c.x) << c.what;
        // Deleting and flushing each walker keeps the hall's children from piling up across cases.
        n->Delete();
        world->ProcessPendingDeletes();
    }
}

TEST_F(NodeRoomChange, TheNodeFlagsChooseWhichRoomsThePortalWalkMayReach)
{
    world->worldFlags |= WORLD_TRACK_ROOMS;
    struct Case
    {
        uint32_t extra;
        bool across;
        bool anyGroup;
    };
    // Each extra state bit is paired with the hook argument the test expects it to switch on:
    // none, the cross-sector flag, or the any-group flag.
    for (const Case& c : {Case{0, false, false}, Case{0x400000, true, false}, Case{0x10000000, false, true}})
    {
        g_nrcCrossings.clear();
        CFWorldNode* n = Walker(1.0f, NODE_STATE_ENABLED | kNrcFollowsRooms | c.extra);
        n->UpdateRoom(false);
        ASSERT_EQ(g_nrcCrossings.size(), 1u) << c.extra;
        EXPECT_EQ(g_nrcCrossings[0].from, roomA.room) << c.extra;
        EXPECT_EQ(g_nrcCrossings[0].acrossSectors, c.across) << c.extra;
        EXPECT_EQ(g_nrcCrossings[0].anyGroup, c.anyGroup) << c.extra;
        n->Delete();
        world->ProcessPendingDeletes();
    }
}

// ---- portal tracking ----

std::vector<RoomPortalView> g_nrcPortals; // the portals of whichever room is asked

// Serves the listed portals by index and answers false for any index past the end, whichever room
// is asked.
bool NrcPortalAt(CFBehaviour*, int32_t index, const Vec4*, RoomPortalView* out)
{
    if (index < 0 || size_t(index) >= g_nrcPortals.size())
        return false;
    *out = g_nrcPortals[size_t(index)];
    return true;
}

class NodePortalTracking : public NodeRoomChange
{
  protected:
    void SetUp() override
    {
        NodeRoomChange::SetUp();
        WorldNodeHooks hooks{};
        hooks.roomPortalAt = NrcPortalAt;
        InstallWorldNodeHooks(hooks);
        // The cellar sits in SectorAt(1), so a portal leading to it is the only case expected to
        // set NODE_PORTAL_TO_SECTOR.
        CFWorldNode* far = MakeNode("cellar");
        far->LinkAsSibling(SectorAt(1), nullptr);
        roomC = {far, Attach(far, "cellar", BK_ROOM)};
    }
    void TearDown() override
    {
        g_nrcPortals.clear();
        NodeRoomChange::TearDown();
    }
    Room roomC{};
};

TEST_F(NodePortalTracking, TheNearestPortalOpenBothWaysWithinTheRadiusNamesTheNeighbour)
{
    // The open mask comes from the cases. 0x303 counts as open both ways, while 0x3, 0x301 and
    // 0x101 do not.
    constexpr uint32_t kTracks = 0x20000000, kOpen = 0x303;
    struct Portal
    {
        int far, near; // 0 hall (the node's room), 1 kitchen, 2 cellar (another sector)
        uint32_t flags;
        float distance;
        bool inside;
    };
    struct Case
    {
        const char* what;
        std::vector<Portal> portals;
        float scale;
        int neighbour; // -1 none
    };
    // With radius 2, a portal at distance 2.5 is out of reach unless the x scale of 3 widens the
    // radius. In the last case the cellar at 0.5 beats the kitchen at 1.5. A far-side portal is
    // listed with negative distance.
    const Case cases[] = {
        {"no portals", {}, 1.0f, -1},
        {"near side, within the radius", {{1, 0, kOpen, 1.0f, true}}, 1.0f, 1},
        {"far side counts the distance the other way", {{0, 1, kOpen, -1.0f, true}}, 1.0f, 1},
        {"far side needs both far-side bits", {{0, 1, 0x3, -1.0f, true}}, 1.0f, -1},
        {"near side needs both near-side bits", {{1, 0, 0x301, 1.0f, true}}, 1.0f, -1},
        {"transparent only is not open", {{1, 0, 0x101, 1.0f, true}}, 1.0f, -1},
        {"beyond the radius", {{1, 0, kOpen, 2.5f, true}}, 1.0f, -1},
        {"the scale widens the radius", {{1, 0, kOpen, 2.5f, true}}, 3.0f, 1},
        {"off the rectangle", {{1, 0, kOpen, 1.0f, false}}, 1.0f, -1},
        {"the nearer of two", {{1, 0, kOpen, 1.5f, true}, {2, 0, kOpen, 0.5f, true}}, 1.0f, 2},
    };
    for (const Case& c : cases)
    {
        const Room rooms[] = {roomA, roomB, roomC};
        g_nrcPortals.clear();
        for (const Portal& p : c.portals)
            g_nrcPortals.push_back({rooms[p.far].room, rooms[p.near].room, p.flags, p.distance, p.inside});
        CFWorldNode* n = Walker(1.0f, NODE_STATE_ENABLED | kNrcFollowsRooms | kTracks);
        // The radius the portal distances are measured against.
        n->data->radius[n->slot] = 2.0f;
        if (c.scale != 1.0f)
        {
            n->PendingTransform()->scale = {c.scale, 1.0f, 1.0f, 1.0f};
            n->PendingTransform()->flags |= TRANSFORM_SCALED;
        }
        // Created up front so the neighbour the update picks can be read from farRoom.
        DrawRecord* draw = n->GetDrawRecord(true);
        ASSERT_NE(draw, nullptr);
        n->UpdateRoom(false);
        EXPECT_EQ(draw->farRoom, c.neighbour < 0 ? nullptr : rooms[c.neighbour].room) << c.what;
        EXPECT_EQ((n->FeatureFlags() & NODE_PORTAL_TO_SECTOR) != 0, c.neighbour == 2) << c.what;
        // Without the tracking bit the neighbour stays as it was.
        n->StateFlags() &= ~kTracks;
        // Seeded with the hall so that, once the tracking bit is off, an unchanged value shows the
        // update left it alone.
        draw->farRoom = roomA.room;
        n->UpdateRoom(false);
        EXPECT_EQ(draw->farRoom, roomA.room) << c.what;
        n->Delete();
        world->ProcessPendingDeletes();
    }
}

// ---- spawning ----

CFWorldNode* g_nrcPoolGives = nullptr;
int g_nrcRecycles = 0;

// Pool fetch hook: hands out whatever node the test staged, or nullptr for an empty pool.
CFWorldNode* NrcFetch(CFWorldNode*, bool)
{
    return g_nrcPoolGives;
}
// Reports every pooled node as carrying only a pool member record.
uint32_t NrcParts(CFWorldNode*)
{
    return NODE_POOL_MEMBER_RECORD;
}
// Counts recycle calls so the tests can tell when the spawner fell back to recycling.
void NrcRecycle(CFWorldNode*)
{
    ++g_nrcRecycles;
}

class NodeSpawn : public NodeRoomChange
{
  protected:
    void SetUp() override
    {
        NodeRoomChange::SetUp();
        g_nrcPoolGives = nullptr;
        g_nrcRecycles = 0;
        NodePoolHooks hooks{};
        hooks.fetchFromPool = NrcFetch;
        hooks.poolParts = NrcParts;
        hooks.recyclePool = NrcRecycle;
        InstallNodePoolHooks(hooks);
        // The spawner carries NODE_HAS_POOL_INFO so that Spawn goes through the installed pool
        // hooks.
        spawner = MakeNode("spawner", NODE_HAS_POOL_INFO);
        spawner->LinkAsSibling(root, nullptr);
    }
    void TearDown() override
    {
        g_nrcPoolGives = nullptr;
        NodeRoomChange::TearDown();
    }
    // A pool member committed at (1, 1, 1) in the root sector, so an x that stays 1 shows Spawn
    // did not move it.
    CFWorldNode* Member()
    {
        CFWorldNode* m = MakeNode("member");
        Transform* t = TakePooledTransform();
        t->position = {1.0f, 1.0f, 1.0f, 1.0f};
        m->CommittedTransform() = t;
        m->LinkAsSibling(root, nullptr);
        return m;
    }
    CFWorldNode* spawner = nullptr;
};

// Nothing is staged, so the fetch gives nullptr; Spawn then recycles once and returns no node.
TEST_F(NodeSpawn, AnEmptyPoolRecyclesAndAnswersNoNode)
{
    EXPECT_EQ(spawner->Spawn(false, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(g_nrcRecycles, 1);
}

TEST_F(NodeSpawn, APooledNodeIsPlacedOnlyWhenSomewhereIsGiven)
{
    const Vec4 there = {7.0f, 8.0f, 9.0f, 1.0f};
    struct Case
    {
        const char* what;
        const Vec4* position;
        bool fromPool;
        float wantX;
    };
    // Only a given position moves the node: from the pool with no position it keeps x = 1, and at
    // `there` it lands on x = 7. A node passed in directly is placed the same way, and no case
    // recycles.
    for (const Case& c : {Case{"from the pool, nowhere given", nullptr, true, 1.0f},
                          Case{"from the pool, at a position", &there, true, 7.0f},
                          Case{"the node given, at a position", &there, false, 7.0f}})
    {
        CFWorldNode* m = Member();
        g_nrcPoolGives = c.fromPool ? m : nullptr;
        CFWorldNode* got =
            spawner->Spawn(false, c.position, nullptr, nullptr, nullptr, c.fromPool ? nullptr : m);
        EXPECT_EQ(got, m) << c.what;
        EXPECT_FLOAT_EQ(m->CommittedTransform()->position.x, c.wantX) << c.what;
        EXPECT_EQ(m->NodeSector(), root) << c.what;
        EXPECT_EQ(g_nrcRecycles, 0) << c.what;
    }
}

} // namespace
