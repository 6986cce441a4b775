// Room bounds trees: slots, roots, the split rule and random runs checked against brute force.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "kernel/qkMemory.h"
#include "world/RoomBoundsTree.h"

namespace
{

// Gives the float's bit pattern, so the empty-bounds values can be checked exactly.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Builds a registration with an empty name. The bounds are given as the three minimums, then the
// three maximums. The default id is 0xFFFF.
BoundsRegistration Reg(void* user, float x0, float y0, float z0, float x1, float y1, float z1,
                       uint8_t layer = 0, uint16_t id = 0xFFFF)
{
    return BoundsRegistration{"", user, layer, id, {x0, y0, z0, x1, y1, z1}};
}

// A unit box around (x, y, z).
BoundsRegistration At(void* user, float x, float y, float z)
{
    return Reg(user, x - 0.5f, y - 0.5f, z - 0.5f, x + 0.5f, y + 0.5f, z + 0.5f);
}

// Distinct, non-null, 16 bytes apart. The tree stores them and only compares them, never
// dereferencing them.
void* User(int i)
{
    return reinterpret_cast<void*>(uintptr_t(0x1000 + i * 16));
}

class RoomBounds : public ::testing::Test
{
  protected:
    // Default settings: 50 slots to start, two roots.
    RoomBoundsTree tree{qkAllocDesc(QK_AD_SPATIAL), RoomBoundsTreeSettings{}};
};

// A fresh tree has 50 slots and two invalid, empty roots with room for 24 children each. An unused
// slot holds empty bounds and no user.
TEST_F(RoomBounds, StartsEmptyWithTheRoomsSettings)
{
    EXPECT_EQ(tree.SlotCount(), 50u);
    for (uint32_t r = 0; r < 2; ++r)
    {
        const BoundsTreeRoot& root = tree.Root(r);
        EXPECT_EQ(root.valid, 0u);
        EXPECT_EQ(root.count, 0u);
        EXPECT_GE(root.children.Capacity(), 24u);
    }
    const BoundsObject& o = tree.Objects()[7];
    EXPECT_EQ(Bits(o.bounds[0]), 0x7F7FFFFFu);
    EXPECT_EQ(Bits(o.bounds[2]), 0x7F7FFFFFu);
    EXPECT_EQ(Bits(o.bounds[3]), 0xFF7FFFFFu);
    EXPECT_EQ(Bits(o.bounds[5]), 0xFF7FFFFFu);
    EXPECT_EQ(o.user, nullptr);
}

// The mask is 1 << layer plus id << 16. Layer 3 with id 0x1234 gives 0x12340008; layer 15 gives
// bit 0x8000.
TEST_F(RoomBounds, InsertFillsTheLowestFreeSlotWithLayerAndIdInTheMask)
{
    EXPECT_EQ(tree.Insert(Reg(User(0), 0, 0, 0, 1, 1, 1, 3, 0x1234)), 0);
    EXPECT_EQ(tree.Insert(Reg(User(1), 0, 0, 0, 1, 1, 1, 15, 0xFFFF)), 1);
    EXPECT_EQ(tree.Objects()[0].mask, (1u << 3) + (0x1234u << 16));
    EXPECT_EQ(tree.Objects()[1].mask, 0x8000u + 0xFFFF0000u);
    EXPECT_EQ(RoomBoundsTree::LayerOf(tree.Objects()[0].mask), 3u);
    EXPECT_EQ(RoomBoundsTree::IdOf(tree.Objects()[0].mask), 0x1234u);
    EXPECT_EQ(tree.Root(0).count, 2u);
    // Remove zeroes the slot's user and mask and lowers the count of the root it was in.
    tree.Remove(0);
    EXPECT_EQ(tree.Objects()[0].user, nullptr);
    EXPECT_EQ(tree.Objects()[0].mask, 0u);
    EXPECT_EQ(tree.Root(0).count, 1u);
    EXPECT_EQ(tree.Insert(At(User(2), 5, 5, 5)), 0); // the freed slot is reused first
    // Refused without changing anything: no user, a layer beyond 15.
    EXPECT_EQ(tree.Insert(At(nullptr, 0, 0, 0)), -1);
    EXPECT_EQ(tree.Insert(Reg(User(3), 0, 0, 0, 1, 1, 1, 16)), -1);
    EXPECT_EQ(tree.Root(0).count, 2u);
}

// Rebuilding with nothing in the root marks it valid, with empty bounds, a zero mask and no nodes.
TEST_F(RoomBounds, RebuildOfAnEmptyRootLeavesItValidAndEmpty)
{
    tree.Rebuild(0);
    const BoundsTreeRoot& root = tree.Root(0);
    EXPECT_EQ(root.valid, 1u);
    EXPECT_EQ(root.node.mask, 0u);
    EXPECT_EQ(Bits(root.node.bounds[0]), 0x7F7FFFFFu);
    EXPECT_EQ(Bits(root.node.bounds[3]), 0xFF7FFFFFu);
    EXPECT_EQ(root.node.left, nullptr);
    EXPECT_EQ(root.node.right, nullptr);
    EXPECT_EQ(root.node.first, nullptr);
    EXPECT_EQ(root.children.Count(), 0u);
}

// Identical bounds change nothing. The first real change moves the object to root 1 and
// invalidates both roots. A later change invalidates root 1 only.
TEST_F(RoomBounds, UpdateMovesAChangedObjectToRootOne)
{
    const int32_t slot = tree.Insert(Reg(User(0), 0, 0, 0, 1, 1, 1));
    tree.Rebuild(0);
    tree.Rebuild(1);
    const float same[6] = {0, 0, 0, 1, 1, 1};
    tree.UpdateBounds(slot, same);
    EXPECT_EQ(tree.Root(0).valid, 1u);
    EXPECT_EQ(tree.Root(1).valid, 1u);
    EXPECT_EQ(tree.Keys()[slot].root, 0u);

    const float moved[6] = {0, 0, 0, 1, 1, 1.5f};
    tree.UpdateBounds(slot, moved);
    EXPECT_EQ(tree.Root(0).valid, 0u);
    EXPECT_EQ(tree.Root(1).valid, 0u);
    EXPECT_EQ(tree.Root(0).count, 0u);
    EXPECT_EQ(tree.Root(1).count, 1u);
    EXPECT_EQ(tree.Keys()[slot].root, 1u);
    tree.Rebuild(0);
    tree.Rebuild(1);
    // Moved again: it stays in root 1, which is invalidated; root 0 is not.
    const float again[6] = {0, 0, 0, 2, 1, 1.5f};
    tree.UpdateBounds(slot, again);
    EXPECT_EQ(tree.Root(0).valid, 1u);
    EXPECT_EQ(tree.Root(1).valid, 0u);
    EXPECT_EQ(tree.Root(1).count, 1u);
    tree.Remove(slot); // the key's root decides which count drops
    EXPECT_EQ(tree.Root(1).count, 0u);
    EXPECT_EQ(tree.Keys()[slot].root, 1u);
}

// A 51st insert grows the arrays from 50 to 100 slots. The new slots are empty and point at root
// 0; the old slots keep their contents.
TEST_F(RoomBounds, InsertIntoAFullArrayGrowsBothArraysAndInvalidatesBothRoots)
{
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(tree.Insert(At(User(i), float(i), 0, 0)), i);
    tree.Rebuild(0);
    tree.Rebuild(1);
    EXPECT_EQ(tree.Insert(At(User(50), 0, 0, 0)), 50);
    EXPECT_EQ(tree.SlotCount(), 100u);
    EXPECT_EQ(tree.Root(0).valid, 0u);
    EXPECT_EQ(tree.Root(1).valid, 0u);
    EXPECT_EQ(tree.Objects()[99].user, nullptr);
    EXPECT_EQ(tree.Keys()[99].root, 0u);
    EXPECT_EQ(tree.Objects()[10].user, User(10));
}

// With a growth step of 0 the full tree can't grow, so the insert fails and root 0 stays valid
// with its count unchanged.
TEST(RoomBoundsGrowth, AnInsertThatCannotGrowReturnsMinusOneAndChangesNothing)
{
    RoomBoundsTreeSettings settings;
    settings.initialCapacity = 2;
    settings.growthStep = 0;
    RoomBoundsTree tree(qkAllocDesc(QK_AD_SPATIAL), settings);
    EXPECT_EQ(tree.Insert(At(User(0), 0, 0, 0)), 0);
    EXPECT_EQ(tree.Insert(At(User(1), 0, 0, 0)), 1);
    tree.Rebuild(0);
    EXPECT_EQ(tree.Insert(At(User(2), 0, 0, 0)), -1);
    EXPECT_EQ(tree.SlotCount(), 2u);
    EXPECT_EQ(tree.Root(0).count, 2u);
    EXPECT_EQ(tree.Root(0).valid, 1u);
}

// Five nested boxes all contain the origin, so no split separates them and all stay in the root
// leaf. The mask is layers 0 to 4 (0x1F) plus id 0xFFFF, and the bounds are the largest box, -5 to
// 5.
TEST_F(RoomBounds, FiveObjectsCrossingEveryCentreStayOneLeaf)
{
    for (int i = 0; i < 5; ++i)
        tree.Insert(Reg(User(i), -1.0f - i, -1.0f - i, -1.0f - i, 1.0f + i, 1.0f + i, 1.0f + i, uint8_t(i)));
    tree.Rebuild(0);
    const BoundsTreeRoot& root = tree.Root(0);
    EXPECT_EQ(root.children.Count(), 0u);
    int listed = 0;
    for (const BoundsObject* o = root.node.first; o; o = o->next)
        ++listed;
    EXPECT_EQ(listed, 5);
    EXPECT_EQ(root.node.mask, 0x1Fu | 0xFFFF0000u);
    EXPECT_EQ(root.node.bounds[0], -5.0f);
    EXPECT_EQ(root.node.bounds[5], 5.0f);
}

// The two boxes across x = 0 stay in the root. The sides become children whose facing edges are at
// -10 + 0.5 and 10 - 0.5.
TEST_F(RoomBounds, StraddlersStayInTheParentAndTheSidesSplit)
{
    // Four left of x = 0, four right, two across it; y and z give no better split.
    for (int i = 0; i < 4; ++i)
    {
        tree.Insert(At(User(i), -10.0f, 0, 0));
        tree.Insert(At(User(10 + i), 10.0f, 0, 0));
    }
    tree.Insert(Reg(User(20), -1, -0.5f, -0.5f, 1, 0.5f, 0.5f));
    tree.Insert(Reg(User(21), -2, -0.5f, -0.5f, 2, 0.5f, 0.5f));
    tree.Rebuild(0);
    const BoundsTreeRoot& root = tree.Root(0);
    ASSERT_NE(root.node.left, nullptr);
    ASSERT_NE(root.node.right, nullptr);
    std::vector<void*> kept;
    for (const BoundsObject* o = root.node.first; o; o = o->next)
        kept.push_back(o->user);
    EXPECT_EQ(kept, (std::vector<void*>{User(20), User(21)}));
    EXPECT_EQ(root.node.left->bounds[3], -9.5f);
    EXPECT_EQ(root.node.right->bounds[0], 9.5f);
    EXPECT_EQ(root.children.Count(), 2u);
}

// ---- random runs against brute force ----

struct Seen
{
    // Counts each object reached, so an object found twice or missed shows up. Also counts the
    // nodes visited.
    std::map<const BoundsObject*, int> count;
    uint32_t nodes = 0;
};

// Returns the mask of the subtree and checks bounds and masks cover it.
uint32_t CheckNode(const BoundsTreeNode* n, float sub[6], Seen& seen)
{
    ++seen.nodes;
    // Starting sub empty makes the first grow take the object's own values.
    RoomBoundsTree::EmptyBounds(sub);
    uint32_t mask = 0;
    auto grow = [&](const float b[6])
    {
        for (int a = 0; a < 3; ++a)
        {
            sub[a] = std::min(sub[a], b[a]);
            sub[a + 3] = std::max(sub[a + 3], b[a + 3]);
        }
    };
    for (const BoundsObject* o = n->first; o; o = o->next)
    {
        ++seen.count[o];
        grow(o->bounds);
        mask |= o->mask;
        if (o->next)
        {
            EXPECT_EQ(o->next->prev, o);
        }
    }
    for (const BoundsTreeNode* c : {n->left, n->right})
    {
        if (!c)
            continue;
        float cb[6];
        mask |= CheckNode(c, cb, seen);
        grow(cb);
    }
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_LE(n->bounds[a], sub[a]);
        EXPECT_GE(n->bounds[a + 3], sub[a + 3]);
    }
    EXPECT_EQ(n->mask & mask, mask);
    return mask;
}

// Each of 12 seeds runs 400 steps: half inserts (always when nothing is live), updates on 5 to 7,
// and removes on 8 and 9. Seeds divisible by 3 use boxes up to 60 wide, so more boxes straddle
// splits.
TEST(RoomBoundsRandom, RandomInsertMoveRemoveRunsMatchBruteForce)
{
    for (uint32_t seed = 1; seed <= 12; ++seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> pos(-100.0f, 100.0f);
        std::uniform_real_distribution<float> size(0.0f, seed % 3 == 0 ? 60.0f : 8.0f);
        RoomBoundsTree tree(qkAllocDesc(QK_AD_SPATIAL), RoomBoundsTreeSettings{});
        // The model: an insert lands in root 0, and only a real change of bounds moves a slot to
        // root 1.
        std::map<int32_t, int> rootOf; // live slot -> expected root
        std::map<int32_t, std::vector<float>> boundsOf;
        int nextUser = 0;
        for (int step = 0; step < 400; ++step)
        {
            const int action = int(rng() % 10);
            if (action < 5 || rootOf.empty())
            {
                const float x = pos(rng), y = pos(rng), z = pos(rng), s = size(rng);
                const int32_t slot = tree.Insert(Reg(User(nextUser++), x - s, y - s, z - s, x + s, y + s, z + s,
                                                     uint8_t(rng() % 16), uint16_t(rng() % 100)));
                ASSERT_GE(slot, 0);
                ASSERT_EQ(rootOf.count(slot), 0u);
                rootOf[slot] = 0;
                boundsOf[slot] = {x - s, y - s, z - s, x + s, y + s, z + s};
            }
            else
            {
                auto it = rootOf.begin();
                std::advance(it, rng() % rootOf.size());
                const int32_t slot = it->first;
                if (action < 8)
                {
                    std::vector<float> b = boundsOf[slot];
                    // Actions 5 and 6 pass the same bounds, which must not move the object. Action
                    // 7 changes one value by 1.
                    if (action == 7)
                        b[rng() % 6] += 1.0f; // one value changes
                    tree.UpdateBounds(slot, b.data());
                    if (b != boundsOf[slot])
                        it->second = 1;
                    boundsOf[slot] = b;
                }
                else
                {
                    tree.Remove(slot);
                    boundsOf.erase(slot);
                    rootOf.erase(it);
                }
            }
            // Every seventh step, starting with step 0, rebuilds both roots and checks them
            // against the model.
            if (step % 7 != 0)
                continue;
            tree.Rebuild(0);
            tree.Rebuild(1);
            uint32_t expected[2] = {0, 0};
            for (auto& [slot, root] : rootOf)
                ++expected[root];
            for (uint32_t r = 0; r < 2; ++r)
            {
                const BoundsTreeRoot& root = tree.Root(r);
                ASSERT_EQ(root.valid, 1u);
                ASSERT_EQ(root.count, expected[r]);
                EXPECT_LE(root.children.Count(), 24u);
                Seen seen;
                float sub[6];
                CheckNode(&root.node, sub, seen);
                // Every child is one node beyond the root's own node, which isn't counted among
                // the children.
                EXPECT_EQ(seen.nodes, root.children.Count() + 1);
                EXPECT_EQ(seen.count.size(), size_t(expected[r]));
                for (auto& [object, times] : seen.count)
                {
                    EXPECT_EQ(times, 1);
                    // The slot is the object's index in the Objects array.
                    const int32_t slot = int32_t(object - tree.Objects());
                    ASSERT_EQ(rootOf.count(slot), 1u);
                    EXPECT_EQ(uint32_t(rootOf[slot]), r);
                    EXPECT_EQ(std::vector<float>(object->bounds, object->bounds + 6), boundsOf[slot]);
                }
            }
        }
    }
}

// 400 unit boxes on a 20 by 20 grid, 10 apart, with z from 0 to 12. The split count must end
// within the 24-child capacity.
TEST(RoomBoundsCapacity, ManyScatteredObjectsNeverTakeMoreThanTheChildCapacity)
{
    RoomBoundsTree tree(qkAllocDesc(QK_AD_SPATIAL), RoomBoundsTreeSettings{});
    for (int i = 0; i < 400; ++i)
        tree.Insert(At(User(i), float(i % 20) * 10.0f, float(i / 20) * 10.0f, float((i * 7) % 13)));
    tree.Rebuild(0);
    EXPECT_LE(tree.Root(0).children.Count(), 24u);
    EXPECT_GE(tree.Root(0).children.Count(), 22u); // splitting stops with fewer than two free
    Seen seen;
    float sub[6];
    CheckNode(&tree.Root(0).node, sub, seen);
    EXPECT_EQ(seen.count.size(), 400u);
    // Clear drops every slot. The next insert sets up the initial 50 slots again.
    tree.Clear();
    EXPECT_EQ(tree.SlotCount(), 0u);
    EXPECT_EQ(tree.Insert(At(User(0), 0, 0, 0)), 0);
    EXPECT_EQ(tree.SlotCount(), 50u);
}

} // namespace
