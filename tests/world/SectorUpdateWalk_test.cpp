// The sector's update pass over rings longer than one batch: every node updates once in ring order, as
// the rings stand when the pass starts, and a change made by an update (a node released, moved or its
// slot taken again) is seen by the rest of the pass and by the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "world/BehaviourBlock.h"
#include "world/SectorPasses.h"
#include "world/SectorTestWorld.h"

namespace
{

using SectorUpdateWalk = SectorWorld;

constexpr int kUwNodes = 250; // two full batches and a part

std::vector<std::string> UwUpdatesOnly(const std::vector<std::string>& log)
{
    std::vector<std::string> out;
    for (const std::string& e : log)
        if (e.size() > 7 && e.compare(e.size() - 7, 7, ".update") == 0)
            out.push_back(e);
    return out;
}

std::vector<std::string> UwExpected(const std::vector<int>& order)
{
    std::vector<std::string> out;
    for (int i : order)
        out.push_back("n" + std::to_string(i) + ".update");
    return out;
}

std::vector<int> UwAllBut(std::initializer_list<int> gone)
{
    std::vector<int> out;
    for (int i = 0; i < kUwNodes; ++i)
        if (std::find(gone.begin(), gone.end(), i) == gone.end())
            out.push_back(i);
    return out;
}

TEST_F(SectorUpdateWalk, EveryNodeUpdatesOnceAsTheRingsStand)
{
    enum class Change
    {
        None,
        AddedBetween,    // a new node joins the ring between the passes
        RefiledBetween,  // n0 goes to the ring's end between the passes
        ReleasedBetween, // n10 is destroyed between the passes
        HeadReleased,    // the ring's head n0 is destroyed between the passes
        DisabledBetween, // n10 stops being enabled (no ring changes)
        RetakenBetween,  // n10 is destroyed and a node of another sector takes its slot
        ReleasedAhead,   // n0's update destroys n150, which the pass has not reached
        ReleasedCursor,  // n0's update destroys n100, the node the pass visits next
        MovedAhead,      // n0's update moves n150 to another sector
        RetakenAhead,    // n0's update destroys n150 and a node of another sector takes its slot
    };
    struct Case
    {
        Change change;
        std::vector<int> second;  // the second pass's updates (-1: the node added)
        bool duringFirst = false; // the change is made by n0's update in the first pass
    };
    const Case cases[] = {
        {Change::None, UwAllBut({})},
        {Change::AddedBetween, [] { auto v = UwAllBut({}); v.push_back(-1); return v; }()},
        {Change::RefiledBetween, [] { auto v = UwAllBut({0}); v.push_back(0); return v; }()},
        {Change::ReleasedBetween, UwAllBut({10})},
        {Change::HeadReleased, UwAllBut({0})},
        {Change::DisabledBetween, UwAllBut({10})},
        {Change::RetakenBetween, UwAllBut({10})},
        {Change::ReleasedAhead, UwAllBut({150}), true},
        {Change::ReleasedCursor, UwAllBut({100}), true},
        {Change::MovedAhead, UwAllBut({150}), true},
        {Change::RetakenAhead, UwAllBut({150}), true},
    };
    Sector* s = SectorAt(1);
    Sector* other = SectorAt(2);
    for (const Case& c : cases)
    {
        const int index = int(&c - cases);
        std::vector<CFWorldNode*> nodes;
        std::vector<ProbeBehaviour*> probes;
        for (int i = 0; i < kUwNodes; ++i)
        {
            const std::string name = "n" + std::to_string(i);
            nodes.push_back(MakeNode(name.c_str(), NODE_UPDATE));
            probes.push_back(Attach(nodes.back(), name.c_str(), BK_USER, PHASE_UPDATE));
            nodes.back()->LinkAsSibling(s, nullptr);
        }
        ASSERT_EQ(s->CategoryOf(nodes[0]), 2) << index;
        CFWorldNode* added = nullptr;
        auto release = [&](int i)
        {
            nodes[size_t(i)]->Release();
            nodes[size_t(i)] = nullptr;
        };
        // A node of the other sector in the slot just freed.
        auto retake = [&](int i)
        {
            const uint8_t page = nodes[size_t(i)]->page, slot = nodes[size_t(i)]->slot;
            release(i);
            added = MakeNode("x", NODE_UPDATE);
            Attach(added, "x", BK_USER, PHASE_UPDATE);
            added->LinkAsSibling(other, nullptr);
            EXPECT_EQ(added->page, page) << index;
            EXPECT_EQ(added->slot, slot) << index;
        };
        auto change = [&]
        {
            switch (c.change)
            {
            case Change::None:
                break;
            case Change::AddedBetween:
                added = MakeNode("n-1", NODE_UPDATE);
                Attach(added, "n-1", BK_USER, PHASE_UPDATE);
                added->LinkAsSibling(s, nullptr);
                break;
            case Change::RefiledBetween:
                s->RemoveFromCategory(nodes[0]);
                s->AddToCategory(nodes[0], 2);
                break;
            case Change::ReleasedBetween:
                release(10);
                break;
            case Change::HeadReleased:
                release(0);
                break;
            case Change::DisabledBetween:
                nodes[10]->StateFlags() &= ~NODE_STATE_ENABLED;
                break;
            case Change::RetakenBetween:
                retake(10);
                break;
            case Change::ReleasedAhead:
                release(150);
                break;
            case Change::ReleasedCursor:
                release(100);
                break;
            case Change::MovedAhead:
                nodes[150]->LinkAsSibling(other, nullptr);
                break;
            case Change::RetakenAhead:
                retake(150);
                break;
            }
        };
        if (c.duringFirst)
            probes[0]->onUpdate = [&]
            {
                probes[0]->onUpdate = nullptr;
                change();
            };
        s->Update();
        const std::vector<std::string> first = UwUpdatesOnly(TakeLog());
        if (c.duringFirst)
        {
            // The first batch was gathered before n0 ran; the change holds from the next batch on.
            EXPECT_EQ(first, UwExpected(c.second)) << index;
        }
        else
        {
            EXPECT_EQ(first, UwExpected(UwAllBut({}))) << index;
            change();
        }
        TakeLog();
        s->Update();
        EXPECT_EQ(UwUpdatesOnly(TakeLog()), UwExpected(c.second)) << index;
        EXPECT_FALSE(s->flags & SECTOR_PASS_RUNNING) << index;
        for (CFWorldNode* n : nodes)
            if (n)
                n->Release();
        if (added)
            added->Release();
        TakeLog();
    }
}

// Nodes the quick test cannot pass alone (asleep, with a clause that holds or fails, disabled) sit among
// quick ones and at a batch's edges: each keeps its place in ring order, each active one is woken and
// counted in its batch, and the batches keep their size, in the pass that gathers and in the one after.
TEST_F(SectorUpdateWalk, NodesOffTheQuickPathKeepTheirPlaceAndTheBatchesTheirSize)
{
    Sector* s = SectorAt(1);
    s->flags |= SECTOR_SHOWN | SECTOR_CREATED;
    struct Odd
    {
        int index;
        uint32_t state;
        bool active;
    };
    const Odd odd[] = {
        {0, NODE_STATE_ENABLED | NODE_STATE_DORMANT, true},
        {98, NODE_STATE_ENABLED | 0x4000, true}, // needs a shown sector: this one is
        {99, NODE_STATE_ENABLED | 0x4000, true}, // the hundredth, added off the quick path
        {100, 0, false},
        {101, NODE_STATE_ENABLED | 0x10000, false}, // needs the environment sector: this is not one
        {199, NODE_STATE_ENABLED | NODE_STATE_DORMANT, true},
        {249, 0, false},
    };
    std::vector<CFWorldNode*> nodes;
    std::vector<int> updated;
    for (int i = 0; i < kUwNodes; ++i)
    {
        uint32_t state = NODE_STATE_ENABLED;
        bool active = true;
        for (const Odd& o : odd)
            if (o.index == i)
            {
                state = o.state;
                active = o.active;
            }
        const std::string name = "n" + std::to_string(i);
        nodes.push_back(MakeNode(name.c_str(), NODE_UPDATE));
        Attach(nodes.back(), name.c_str(), BK_USER, PHASE_UPDATE);
        nodes.back()->LinkAsSibling(s, nullptr);
        nodes.back()->StateFlags() = state; // after filing: a disabled node stays in the ring until refiled
        if (active)
            updated.push_back(i);
    }
    static std::vector<int32_t> uwBatches;
    SetUpdateBatchRunner(
        [](BehaviourBlock* const* blocks, int32_t count)
        {
            uwBatches.push_back(count);
            BehaviourBlock::RunUpdateBatch(blocks, count);
        });
    for (int pass = 0; pass < 2; ++pass)
    {
        uwBatches.clear();
        TakeLog();
        s->Update();
        EXPECT_EQ(UwUpdatesOnly(TakeLog()), UwExpected(updated)) << pass;
        EXPECT_EQ(uwBatches, (std::vector<int32_t>{100, 100, 47})) << pass;
        for (const Odd& o : odd)
            EXPECT_EQ((nodes[size_t(o.index)]->StateFlags() & NODE_STATE_DORMANT) != 0, !o.active)
                << pass << " n" << o.index;
    }
    SetUpdateBatchRunner(nullptr);
    for (CFWorldNode* n : nodes)
        n->Release();
    TakeLog();
}

} // namespace
