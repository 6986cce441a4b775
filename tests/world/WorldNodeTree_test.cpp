// FindNode: tree look-ups by name hash, the walks from a start node, and duplicates in the tree.
#include <gtest/gtest.h>

#include "kernel/services/qkSharedRandom.h"
#include "world/NodeQueries.h"
#include "SectorTestWorld.h"

namespace
{

class WorldNodeTree : public SectorWorld
{
  protected:
    void Build()
    {
        // Node a is the only top-level node in root; b, c and then d, e, f each hang below the
        // node linked before them, giving a chain a > b > c > {d, e, f}.
        a = MakeNode("a", 0x40000);
        a->LinkAsSibling(root, nullptr);
        Attach(a, "a.prop", 28);
        Attach(a, "a.ref", 31);
        b = MakeNode("b");
        b->LinkAsChild(root, a);
        Attach(b, "b.47", 47);
        c = MakeNode("c");
        c->LinkAsChild(root, b);
        for (const char* name : {"d", "e", "f"})
        {
            CFWorldNode* n = MakeNode(name);
            n->LinkAsChild(root, c);
            children.push_back(n);
        }
        // Filing happens only here, so every test that uses the tree must call Build (or
        // BuildNodeTree) before searching it.
        world->BuildNodeTree();
    }
    CFWorldNode *a = nullptr, *b = nullptr, *c = nullptr;
    // Kept in link order, so children[0] is d and children[2] is f; the random-child test indexes
    // into it.
    std::vector<CFWorldNode*> children;
};

TEST_F(WorldNodeTree, SearchModesFromAStartNode)
{
    Build();
    struct Case
    {
        int32_t mode;
        CFWorldNode* start;
        CFWorldNode* expected;
    };
    // Every case looks up the hash of "a"; the expected node is what FindNode returns for that
    // mode and start, which for modes 6, 7, 8 and 10 is not node a itself.
    const Case cases[] = {
        {0, nullptr, a},
        {3, children[2], a},
        {5, c, a},
        {6, c, c},
        {7, c, b},
        {8, c, children[1]},
        {9, c, a},
        {10, c, b},
        {11, c, a},
        {9, a, nullptr},
        {8, children[0], nullptr},
        {13, c, nullptr},
        {6, nullptr, nullptr},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.mode);
        Sector* out = nullptr;
        EXPECT_EQ(world->FindNode(H("a"), &out, t.start, t.mode), t.expected);
        // All nodes live in root, so the sector out-parameter is root exactly when a node is
        // returned, and nullptr otherwise.
        EXPECT_EQ(out, t.expected ? root : nullptr);
    }
    EXPECT_EQ(world->FindNode(0, nullptr, c, 6), nullptr); // hash 0 finds nothing
}

TEST_F(WorldNodeTree, RandomChildFollowsTheSharedGenerator)
{
    Build();
    for (uint32_t seed : {1u, 7u, 12345u, 99u})
    {
        SCOPED_TRACE(seed);
        qkSeedSharedRandom(seed);
        // The same draws, made by hand: stop once the steps taken reach the draw modulo 50.
        uint32_t state = seed;
        int32_t steps = 0;
        for (;; ++steps)
        {
            // The step uses the constants of the common C-runtime linear congruential generator;
            // bits 16 to 30 of the new state form the draw.
            state = state * 214013u + 2531011u;
            if (steps >= int32_t((state >> 16) & 0x7FFF) % 50)
                break;
        }
        // Reseeding makes FindNode start from the same state as the hand-run loop above, so it
        // takes the same draws.
        qkSeedSharedRandom(seed);
        // Mode 12 from c picks among c's three children, so the step count modulo 3 picks the
        // expected one.
        EXPECT_EQ(world->FindNode(H("x"), nullptr, c, 12), children[size_t(steps) % 3]);
    }
}

TEST_F(WorldNodeTree, DuplicatesKeepTheFirstAndRingsServeBeforeTheTree)
{
    CFWorldNode* first = MakeNode("same");
    first->LinkAsSibling(root, nullptr);
    CFWorldNode* second = MakeNode("same");
    second->LinkAsSibling(root, first);
    EXPECT_EQ(world->FindNode(H("same"), nullptr, nullptr, 0), first); // no tree yet: the rings
    world->BuildNodeTree();
    // Both nodes share a hash; the first one linked becomes the tree's root, and the second does
    // not replace it.
    EXPECT_EQ(world->nodeTreeRoot, first);
    EXPECT_EQ(world->FindNode(H("same"), nullptr, nullptr, 0), first);
    EXPECT_EQ(world->FindNode(H("other"), nullptr, nullptr, 0), nullptr);
}

TEST_F(WorldNodeTree, WithoutATreeNodesWaitingToBeFiledAreFound)
{
    Sector* other = SectorAt(1);
    CFWorldNode* top = MakeNode("top");
    top->LinkAsSibling(other, nullptr);
    // Linked while the sector's pass runs: the nodes are in the hierarchy, their filing deferred.
    const bool outermost = other->BeginPass(1);
    CFWorldNode* late = MakeNode("late");
    late->LinkAsChild(other, top);
    CFWorldNode* lateSibling = MakeNode("lateSibling");
    lateSibling->LinkAsSibling(other, top);
    // CategoryOf returns -1 here: the nodes are linked but not yet filed while the pass is open.
    ASSERT_EQ(other->CategoryOf(late), -1);
    ASSERT_EQ(other->CategoryOf(lateSibling), -1);
    for (CFWorldNode* n : {top, late, lateSibling})
    {
        Sector* found = nullptr;
        EXPECT_EQ(world->FindNode(n->NameHash(), &found, nullptr, 0), n);
        EXPECT_EQ(found, other);
    }
    EXPECT_EQ(world->FindNode(H("absent"), nullptr, nullptr, 0), nullptr);
    // Closing the outermost pass files the deferred nodes; late must still be found afterwards.
    other->EndPass(outermost);
    EXPECT_EQ(world->FindNode(H("late"), nullptr, nullptr, 0), late);
}

TEST_F(WorldNodeTree, TeardownDissolvesTheTreeWithoutReinserting)
{
    std::vector<CFWorldNode*> nodes;
    char name[16];
    for (int i = 0; i < 40; ++i)
    {
        snprintf(name, sizeof name, "n%d", i);
        CFWorldNode* n = MakeNode(name);
        n->LinkAsSibling(root, nullptr);
        nodes.push_back(n);
    }
    world->BuildNodeTree();
    ASSERT_EQ(CFWorldNode::CountNameTree(world->nodeTreeRoot), 40);
    auto unhooked = [](CFWorldNode* n)
    {
        // A node counts as unhooked only when all three of its tree links are cleared.
        return n->data->treeLower[n->slot] == NodeLink::None() &&
               n->data->treeHigher[n->slot] == NodeLink::None() &&
               n->data->treeParent[n->slot] == NodeLink::None();
    };
    // A node taken out of its sector but still referenced outlives the world: it leaves the tree with
    // the rest, its subtrees not put back anywhere.
    CFWorldNode* kept = CFWorldNode::FromLink(world->nodeTreeRoot->data->treeLower[world->nodeTreeRoot->slot]);
    ASSERT_NE(kept, nullptr);
    // With more than two nodes below it, kept carries whole subtrees, so a dissolve that
    // reinserted them would show up.
    ASSERT_GT(CFWorldNode::CountNameTree(kept), 2);
    kept->Unlink();
    kept->RemoveFromSector();
    // The extra reference keeps kept alive past the world's deletion below.
    kept->AddRef();
    CFWorldNode::DissolveNameTree(world->nodeTreeRoot);
    for (CFWorldNode* n : nodes)
        EXPECT_TRUE(unhooked(n)) << n->NameHash();
    world->BuildNodeTree();
    // Rebuilding gives 39 nodes, because kept has left its sector and is no longer filed.
    ASSERT_EQ(CFWorldNode::CountNameTree(world->nodeTreeRoot), 39);
    delete world;
    world = nullptr;
    // Destroying the world must not hook kept back into any tree.
    EXPECT_TRUE(unhooked(kept));
    kept->Release();
}

} // namespace
