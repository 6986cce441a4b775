// Collision node behaviours over the recording double: the split into group nodes and its bounds, the
// copy of a boxed node, the parent collision node up the hierarchy, and what the behaviour gives back.
#include <gtest/gtest.h>

#include "../support/TokenWriter.h"
#include "RecordingSimulation.h"
#include "behaviours/CFBehaviourCollisionNode.h"
#include "behaviours/CFBehaviourRoom.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"

namespace
{
using Rows = std::vector<std::string>;

class CollisionNodeTest : public SectorWorld
{
  protected:
    // With a parent the node becomes its child in sector 1, otherwise a top-level sibling there.
    CFWorldNode* Linked(const char* name, CFWorldNode* parent = nullptr)
    {
        CFWorldNode* n = MakeNode(name);
        if (parent)
            n->LinkAsChild(SectorAt(1), parent);
        else
            n->LinkAsSibling(SectorAt(1), nullptr);
        return n;
    }
    // Shared double for the parent-node test; the other tests use a local one per case so one
    // case's rows never reach the next.
    RecordingSimulation sim;
};
} // namespace

TEST_F(CollisionNodeTest, SplitOnlyPastTheLimitKeepingTheGroupsUsed)
{
    // rows is what the double records during EnterScene and kept how many group nodes remain; with
    // limit 4 and 10 children the split row shows capacity 9, and three groups in use become nodes
    // 101 to 103.
    const struct
    {
        const char* what;
        int32_t limit;
        int32_t children;
        bool inWorld;
        int32_t uses;
        Rows rows;
        size_t kept;
    } cases[] = {
        {"a limit of 1 never splits", 1, 10, true, 3, {}, 0},
        {"as many children as the limit", 4, 4, true, 3, {}, 0},
        {"outside any world", 4, 10, false, 3, {}, 0},
        {"three groups of nine handles",
         4,
         10,
         true,
         3,
         {"node split 100 limit 4 capacity 9", "node create 101 state 20000841 box 0",
          "node create 102 state 20000841 box 0", "node create 103 state 20000841 box 0",
          "node refresh 100 15"},
         3},
        {"nothing to split: the handles go",
         4,
         10,
         true,
         0,
         {"node split 100 limit 4 capacity 9", "node refresh 100 15"},
         0},
    };
    CFWorldNode* n = Linked("Compound");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RecordingSimulation local;
        auto b = std::make_unique<CFBehaviourCollisionNode>(n);
        // The behaviour's own node is the double's first, 100, so group nodes are numbered from
        // 101.
        b->collisionNode = local.CollisionNodeCreate(0x41, nullptr, nullptr);
        local.collisionNodes[b->collisionNode].children = c.children;
        local.collisionNodes[b->collisionNode].inWorld = c.inWorld;
        local.splitUses = c.uses;
        b->splitLimit = c.limit;
        // Clears the create row so only EnterScene's rows are compared.
        local.Take();
        b->EnterScene();
        EXPECT_EQ(local.Take(), c.rows);
        ASSERT_EQ(b->splitNodes.size(), c.kept);
        b->EnterScene();
        EXPECT_TRUE(local.Take().empty() || c.kept == 0) << "a second entry does not split again";

        // Leaving the scene gives every group node back; the behaviour's end gives its own node back.
        b->LeaveScene();
        // Each group node is removed and then destroyed, in the order 101, 102, 103.
        Rows released;
        for (size_t i = 0; i < c.kept; ++i)
        {
            char row[40];
            std::snprintf(row, sizeof row, "node remove %x", 0x101u + unsigned(i));
            released.push_back(row);
            std::snprintf(row, sizeof row, "node destroy %x", 0x101u + unsigned(i));
            released.push_back(row);
        }
        EXPECT_EQ(local.Take(), released);
        EXPECT_TRUE(b->splitNodes.empty());
        b.reset();
        // The behaviour's own node 100 goes only when the behaviour itself is destroyed.
        EXPECT_EQ(local.Take(), (Rows{"node remove 100", "node destroy 100"}));
    }
}

// A boxed source's copy is made with 0x440 and takes the box; without a box the copy has none.
TEST_F(CollisionNodeTest, CopiesGetAFreshNodeOfTheSourceState)
{
    CFWorldNode* n = Linked("Source");
    CFWorldNode* m = Linked("Copy");
    const struct
    {
        bool boxed;
        const char* row;
    } cases[] = {{true, "node create 101 state 2c41 box 1"}, {false, "node create 101 state 2801 box 0"}};
    for (const auto& c : cases)
    {
        RecordingSimulation local;
        CFBehaviourCollisionNode source(n), copy(m);
        // The source's state is 0x2801; with a box the copy's row shows 0x2801 | 0x440 = 0x2c41,
        // without one the state stays 0x2801.
        source.collisionNode = local.CollisionNodeCreate(0x2801, nullptr, nullptr);
        FakeCollisionNode& s = local.collisionNodes[source.collisionNode];
        s.hasBox = c.boxed;
        s.min = {-1, -2, -3, 1};
        s.max = {4, 5, 6, 1};
        source.splitLimit = 8;
        local.Take();
        // The copy's node m is passed so the copy is built for that node.
        source.CopyTo(&copy, nullptr, m, nullptr);
        EXPECT_EQ(local.Take().front(), c.row);
        // The copy's node is the fresh double's next handle after the source's 100.
        ASSERT_EQ(copy.collisionNode, 0x101u);
        EXPECT_EQ(copy.splitLimit, 8);
        Vec4 lo, hi;
        // A box present on the source is carried over: lo.z -3 and hi.x 4 as set on it.
        EXPECT_EQ(local.CollisionNodeBox(copy.collisionNode, &lo, &hi), c.boxed);
        if (c.boxed)
        {
            EXPECT_EQ(lo.z, -3.0f);
            EXPECT_EQ(hi.x, 4.0f);
        }
        EXPECT_EQ(s.state, 0x2801u) << "the source keeps its own state word";
    }
}

// The nearest collision node above, not past a simulation; else the world's.
TEST_F(CollisionNodeTest, ParentCollisionNodeIsTheNearestOwnerAbove)
{
    CFWorldNode* top = Linked("Top");
    CFWorldNode* middle = Linked("Middle", top);
    CFWorldNode* leaf = Linked("Leaf", middle);
    CFBehaviourCollisionNode onTop(top), onMiddle(middle), own(leaf);
    // own stays off the leaf; only the behaviours on middle and top are looked at above it.
    ASSERT_TRUE(top->Behaviours().AddBehaviour(&onTop));
    ASSERT_TRUE(middle->Behaviours().AddBehaviour(&onMiddle));
    onTop.collisionNode = 0x200;
    own.collisionNode = sim.CollisionNodeCreate(0x41, nullptr, nullptr);
    // The world's collision node, the answer when nothing above has one.
    world->mainSector->collisionNode = 0x300;

    EXPECT_EQ(own.ParentCollisionNode(), 0x200u) << "a kind-7 node without a collision node is passed";
    onMiddle.collisionNode = 0x201;
    EXPECT_EQ(own.ParentCollisionNode(), 0x201u);
    {
        // With the room on top and every collision node above cleared, the search falls through to
        // the world's 0x300.
        CFBehaviourRoom room(top);
        ASSERT_TRUE(top->Behaviours().AddBehaviour(&room));
        onMiddle.collisionNode = SimNoCollisionNode;
        onTop.collisionNode = SimNoCollisionNode;
        EXPECT_EQ(own.ParentCollisionNode(), 0x300u) << "a room without a collision node is passed";
        room.collisionNode = 0x202;
        EXPECT_EQ(own.ParentCollisionNode(), 0x202u) << "a room's collision node";
        onMiddle.collisionNode = 0x201;
        EXPECT_EQ(own.ParentCollisionNode(), 0x201u) << "the nearer owner first";
        // Removed before room leaves scope so top keeps no pointer to it.
        top->Behaviours().RemoveBehaviour(&room);
    }
    sim.Take();
    // InitialiseStage parents own's node 100 under the found 0x201; the refresh row appears only
    // once the node has a box.
    own.InitialiseStage(world, 1);
    EXPECT_EQ(sim.Take(), Rows{"node parent 100 201"}) << "no box: no refresh";
    sim.collisionNodes[own.collisionNode].hasBox = true;
    own.InitialiseStage(world, 1);
    EXPECT_EQ(sim.Take(), (Rows{"node parent 100 201", "node refresh 100 7"}));

    // Even with onMiddle still holding 0x201, the simulation on middle makes the answer
    // SimNoCollisionNode.
    ProbeBehaviour* simulation = Attach(middle, "simulation", BK_SIMULATION);
    EXPECT_EQ(own.ParentCollisionNode(), SimNoCollisionNode) << "a simulation above ends the search";
    middle->Behaviours().RemoveBehaviour(simulation);
    onMiddle.collisionNode = SimNoCollisionNode;
    onTop.collisionNode = SimNoCollisionNode;
    EXPECT_EQ(own.ParentCollisionNode(), 0x300u) << "none above: the world's";
    // Detached and the world's node cleared so teardown finds neither stack behaviours nor a
    // leftover handle.
    top->Behaviours().RemoveBehaviour(&onTop);
    middle->Behaviours().RemoveBehaviour(&onMiddle);
    world->mainSector->collisionNode = SimNoCollisionNode;
}

// The record's switches give the node's collision flags; its collision node is made with them once.
TEST_F(CollisionNodeTest, LoadMakesTheCollisionNodeOfTheRecordsFlags)
{
    // Six switches then a group; all switches off give 0x440, the first on gives 0x441, all on
    // give 0x7C5.
    const struct
    {
        int32_t switches[6];
        int32_t group;
        uint32_t state;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, 5, 0x440},
        {{1, 0, 0, 0, 0, 0}, 2, 0x441},
        {{1, 1, 1, 1, 1, 1}, -1, 0x7C5},
    };
    CFWorldNode* n = Linked("Loaded");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        RecordingSimulation local;
        TokenWriter w(TokenWriter::Binary);
        for (int32_t v : c.switches)
            w.Int(v);
        w.Int(c.group);
        TokenStream s(nullptr, w.Bytes().data(), w.Size());
        auto b = std::make_unique<CFBehaviourCollisionNode>(n);
        b->Load(&s);
        EXPECT_EQ(b->collisionFlags, c.state);
        EXPECT_EQ(b->group, c.group);
        char row[48];
        // The node is created once, as handle 100, with exactly the flags read.
        std::snprintf(row, sizeof row, "node create 100 state %x box 0", c.state);
        EXPECT_EQ(local.Take(), Rows{row});
        TokenStream again(nullptr, w.Bytes().data(), w.Size());
        b->Load(&again);
        EXPECT_TRUE(local.Take().empty()) << "a second record keeps the node";
        b.reset();
    }

    // A record cut short makes no node and stops the world.
    RecordingSimulation local;
    TokenWriter w(TokenWriter::Binary);
    w.Int(1).Int(0);
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    CFBehaviourCollisionNode cut(n);
    cut.Load(&s);
    EXPECT_EQ(s.loadState, 2);
    EXPECT_EQ(cut.collisionNode, SimNoCollisionNode);
    EXPECT_TRUE(local.Take().empty());
}
