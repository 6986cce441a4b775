// Node hierarchy: rings, the name tree against a std::map, searches, visitors, collectors and the
// update-suppression test.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "kernel/qkMemory.h"
#include "world/NodeQueries.h"
#include "world/SectorTestWorld.h"

namespace
{

class Hierarchy : public SectorWorld
{
  protected:
    // Every test here builds its nodes in sector 1 unless it names SectorAt(2) directly.
    Sector* s() { return SectorAt(1); }

    // In-order hashes of the name tree below a node, checking each link's tree parent on the way.
    void InOrder(CFWorldNode* n, std::vector<uint32_t>& out)
    {
        if (!n)
            return;
        CFWorldNode* lo = CFWorldNode::FromLink(n->data->treeLower[n->slot]);
        CFWorldNode* hi = CFWorldNode::FromLink(n->data->treeHigher[n->slot]);
        if (lo)
        {
            EXPECT_EQ(lo->data->treeParent[lo->slot], n->Link());
        }
        if (hi)
        {
            EXPECT_EQ(hi->data->treeParent[hi->slot], n->Link());
        }
        InOrder(lo, out);
        out.push_back(n->NameHash());
        InOrder(hi, out);
    }
    // Creates a node and sets its hash directly, without placing it in any sector or tree, so the
    // name-tree tests control the exact keys.
    CFWorldNode* NodeWithHash(uint32_t hash)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        n->NameHash() = hash;
        return n;
    }
};

TEST_F(Hierarchy, RingsChildrenAppendAndTheRootHandsOver)
{
    CFWorldNode* a = MakeNode("a");
    CFWorldNode* b = MakeNode("b");
    CFWorldNode* c1 = MakeNode("c1");
    CFWorldNode* c2 = MakeNode("c2");
    CFWorldNode* c3 = MakeNode("c3");
    // Two calls with no anchor put a and b in the sector's root ring; the first one linked becomes
    // the sector's root.
    a->LinkAsSibling(s(), nullptr);
    b->LinkAsSibling(s(), nullptr);
    for (CFWorldNode* c : {c1, c2, c3})
        c->LinkAsChild(s(), a);
    EXPECT_EQ(s()->RootNode(), a);
    // The root ring is circular: with two members each one's next sibling is the other.
    EXPECT_EQ(CFWorldNode::FromLink(a->NextSibling()), b);
    EXPECT_EQ(CFWorldNode::FromLink(b->NextSibling()), a);
    EXPECT_EQ(CFWorldNode::FromLink(a->FirstChild()), c1);
    // New children go at the end of the ring, just before the first child.
    EXPECT_EQ(CFWorldNode::FromLink(c1->PrevSibling()), c3);
    EXPECT_EQ(CFWorldNode::FromLink(c3->NextSibling()), c1);
    // The count covers a, b and the three children, so both sibling and child linking add to it.
    EXPECT_EQ(s()->liveNodeCount, 5);
    // A sibling inserted after an anchor takes the anchor's parent.
    CFWorldNode* d = MakeNode("d");
    d->LinkAsSibling(s(), c1);
    EXPECT_EQ(CFWorldNode::FromLink(c1->NextSibling()), d);
    EXPECT_EQ(CFWorldNode::FromLink(d->Parent()), a);

    // c1 was the first child, so the first-child slot passes to its next sibling d. The unlinked
    // node keeps no ring link and no sector.
    c1->Unlink();
    EXPECT_EQ(CFWorldNode::FromLink(a->FirstChild()), d);
    EXPECT_TRUE(c1->NextSibling().IsNone());
    EXPECT_EQ(c1->NodeSector(), nullptr);
    // Unlinking the root node hands the root to its next sibling; once b goes too, the sector has
    // no root.
    a->Unlink();
    EXPECT_EQ(s()->RootNode(), b);
    b->Unlink();
    EXPECT_EQ(s()->RootNode(), nullptr);
    for (CFWorldNode* n : {a, b, c1})
        n->Release();
}

TEST_F(Hierarchy, RelinkingLeavesTheOldParentAndRootRingClean)
{
    CFWorldNode* p = MakeNode("p");
    CFWorldNode* q = MakeNode("q");
    CFWorldNode* only = MakeNode("only");
    p->LinkAsSibling(s(), nullptr);
    q->LinkAsSibling(s(), nullptr);
    only->LinkAsChild(s(), p);
    EXPECT_EQ(s()->liveNodeCount, 3);

    only->LinkAsChild(s(), q); // an only child moves: its old parent has no child left
    // When the only child leaves, the old parent's first-child link becomes none rather than
    // pointing at the departed node.
    EXPECT_TRUE(p->FirstChild().IsNone());
    EXPECT_EQ(CFWorldNode::FromLink(q->FirstChild()), only);
    EXPECT_EQ(CFWorldNode::FromLink(only->Parent()), q);
    // Moving between parents in the same sector leaves the live count at 3, so relinking does not
    // count a node again.
    EXPECT_EQ(s()->liveNodeCount, 3);

    p->LinkAsChild(s(), q); // the sector's root moves under another node: the root passes on
    EXPECT_EQ(s()->RootNode(), q);
    // q is now alone in the root ring, and a ring of one points to itself.
    EXPECT_EQ(CFWorldNode::FromLink(q->NextSibling()), q);
    // p joins q's child ring after only, so the ring is only, p.
    EXPECT_EQ(CFWorldNode::FromLink(only->NextSibling()), p);
    EXPECT_EQ(s()->liveNodeCount, 3);
    EXPECT_EQ(s()->CategoryOf(p), 0);

    // Filing a node again in its own sector neither counts it twice nor tells its behaviours again.
    Attach(p, "p");
    // Clears the behaviour log after Attach so that anything logged next can only come from
    // SetSector.
    TakeLog();
    p->SetSector(s());
    EXPECT_EQ(s()->liveNodeCount, 3);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(Hierarchy, NameTreeFollowsAMapThroughRandomInsertsAndRemoves)
{
    // A fixed seed makes every run take the same 600 rounds, so a failing round number can be
    // replayed.
    std::mt19937 rng(2024);
    std::map<uint32_t, CFWorldNode*> model;
    std::vector<CFWorldNode*> inTree;
    std::vector<CFWorldNode*> all;
    for (int round = 0; round < 600; ++round)
    {
        // Inserts about two rounds in three, and always inserts when nothing is in the tree, so
        // removal always has a node to pick.
        const bool insert = inTree.empty() || rng() % 3 != 0;
        if (insert)
        {
            // Small key range: repeated hashes happen and are not linked.
            CFWorldNode* n = NodeWithHash(rng() % 200);
            all.push_back(n);
            // The first node is filed with AddToWorld, which makes it the tree root; later nodes
            // go through InsertIntoNameTree below that root.
            if (!world->nodeTreeRoot)
            {
                n->AddToWorld(world);
                model[n->NameHash()] = n;
                inTree.push_back(n);
                continue;
            }
            // The returned link is none exactly when the hash is already present; such a node
            // stays out of the tree and the model, though it is kept in all for release.
            const NodeLink under = CFWorldNode::InsertIntoNameTree(world->nodeTreeRoot, n);
            const bool repeated = model.count(n->NameHash()) != 0;
            EXPECT_EQ(under.IsNone(), repeated);
            if (!repeated)
            {
                model[n->NameHash()] = n;
                inTree.push_back(n);
            }
        }
        else
        {
            // Removes a random linked node; the model and inTree drop it too, so the three stay in
            // step.
            const size_t i = rng() % inTree.size();
            CFWorldNode* n = inTree[i];
            CFWorldNode::RemoveFromNameTree(n, world);
            model.erase(n->NameHash());
            inTree.erase(inTree.begin() + std::ptrdiff_t(i));
        }
        // After every round the in-order walk must equal the map's sorted keys, for example {3,
        // 17, 150}.
        std::vector<uint32_t> order;
        InOrder(world->nodeTreeRoot, order);
        std::vector<uint32_t> expect;
        for (auto& [hash, node] : model)
            expect.push_back(hash);
        ASSERT_EQ(order, expect) << "round " << round;
        // The tree count must match the model, proving removals leave no stray subtrees.
        ASSERT_EQ(CFWorldNode::CountNameTree(world->nodeTreeRoot), int32_t(model.size()));
        for (auto& [hash, node] : model)
            ASSERT_EQ(world->FindNode(hash, nullptr, nullptr, 0), node); // the first one of a hash
    }
    EXPECT_EQ(CFWorldNode::CountNameTree(nullptr), 0);
    // The root is cleared before the nodes are released, so the world does not point into freed
    // nodes.
    world->nodeTreeRoot = nullptr;
    for (CFWorldNode* n : all)
        n->Release();
}

TEST_F(Hierarchy, RemovalsAlternateTheReinsertionOrder)
{
    // Two alike subtrees under the root 100: 50 -> 30 (20, 40), 70 (60, 80) and 150 -> 130 (120, 140),
    // 170 (160, 180). Two successive removals (50, then 150) put different halves in the removed place.
    CFMode_World w;
    std::vector<CFWorldNode*> nodes;
    // This insertion order gives each node the position in the comment above: 100 at the root, 50
    // below it on the lower side, 30 below 50, and so on.
    for (uint32_t h : {100u, 50u, 150u, 30u, 70u, 130u, 170u, 20u, 40u, 60u, 80u, 120u, 140u, 160u, 180u})
    {
        CFWorldNode* n = NodeWithHash(h);
        nodes.push_back(n);
        if (!w.nodeTreeRoot)
            n->AddToWorld(&w);
        else
            CFWorldNode::InsertIntoNameTree(w.nodeTreeRoot, n);
    }
    CFWorldNode* root = w.nodeTreeRoot;
    // nodes[1] is 50 and nodes[2] is 150, the two nodes with both children present.
    CFWorldNode::RemoveFromNameTree(nodes[1], &w);
    CFWorldNode::RemoveFromNameTree(nodes[2], &w);
    CFWorldNode* lowerTop = CFWorldNode::FromLink(root->data->treeLower[root->slot]);
    CFWorldNode* higherTop = CFWorldNode::FromLink(root->data->treeHigher[root->slot]);
    ASSERT_NE(lowerTop, nullptr);
    ASSERT_NE(higherTop, nullptr);
    // One removal put the lower half first (30 or 130 on top), the other the higher half (70 or 170).
    const bool lowerFirst = lowerTop->NameHash() == 30;
    EXPECT_EQ(lowerTop->NameHash(), lowerFirst ? 30u : 70u);
    EXPECT_EQ(higherTop->NameHash(), lowerFirst ? 170u : 130u);
    std::vector<uint32_t> order;
    InOrder(root, order);
    // Whichever half moved up, the in-order walk must skip only 50 and 150.
    EXPECT_EQ(order, (std::vector<uint32_t>{20, 30, 40, 60, 70, 80, 100, 120, 130, 140, 160, 170, 180}));
    // A removed node has its parent, lower and higher links all cleared.
    for (CFWorldNode* removed : {nodes[1], nodes[2]})
    {
        EXPECT_TRUE(removed->data->treeParent[removed->slot].IsNone());
        EXPECT_TRUE(removed->data->treeLower[removed->slot].IsNone());
        EXPECT_TRUE(removed->data->treeHigher[removed->slot].IsNone());
    }
    w.nodeTreeRoot = nullptr;
    for (CFWorldNode* n : nodes)
        n->Release();
}

TEST_F(Hierarchy, RemovingTheRoot)
{
    struct Case
    {
        const char* label;
        std::vector<uint32_t> hashes; // the first is the root
        // Case {10, 20, 30}: each hash goes on the higher side of the one before, so 20 is the
        // root's only child and takes over.
        uint32_t newRoot;             // 0: empty tree
    } cases[] = {
        {"only a higher child hands over", {10, 20, 30}, 20},
        {"a lower child takes the root", {10, 5, 20}, 5},
        {"the last node empties the tree", {10}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Each case gets its own world, so the fixture's world and the earlier cases cannot affect
        // the tree.
        CFMode_World w;
        std::vector<CFWorldNode*> nodes;
        for (uint32_t h : c.hashes)
        {
            nodes.push_back(NodeWithHash(h));
            nodes.back()->AddToWorld(&w);
        }
        CFWorldNode::RemoveFromNameTree(nodes[0], &w);
        if (c.newRoot)
        {
            ASSERT_NE(w.nodeTreeRoot, nullptr);
            EXPECT_EQ(w.nodeTreeRoot->NameHash(), c.newRoot);
            // The new root must have no tree parent, or a later walk upward from it would leave
            // the tree.
            EXPECT_TRUE(w.nodeTreeRoot->data->treeParent[w.nodeTreeRoot->slot].IsNone());
            // Only the root was removed, so one fewer node remains than was added.
            EXPECT_EQ(CFWorldNode::CountNameTree(w.nodeTreeRoot), int32_t(c.hashes.size() - 1));
        }
        else
            EXPECT_EQ(w.nodeTreeRoot, nullptr);
        w.nodeTreeRoot = nullptr;
        for (CFWorldNode* n : nodes)
            n->Release();
    }
}

TEST_F(Hierarchy, SearchesAndAncestry)
{
    CFEntityClass* lamp = CreateEntityClassOf<CFEntityClass>(nullptr, 16, 0);
    lamp->classHash = H("Lamp");
    CFWorldNode* top = MakeNode("top");
    CFWorldNode* other = MakeNode("other");
    CFWorldNode* mid = MakeNode("mid");
    CFWorldNode* leaf = MakeNode("leaf");
    top->LinkAsSibling(s(), nullptr);
    other->LinkAsSibling(s(), nullptr);
    mid->LinkAsChild(s(), top);
    leaf->LinkAsChild(s(), mid);
    other->SetEntityClass(lamp);
    leaf->SetEntityClass(lamp);
    Attach(leaf, "leaf", BK_LIGHT);
    // Released only after both nodes have been given the class.
    lamp->Release();

    struct Case
    {
        CFWorldNode* node;
        CFWorldNode* ancestor;
        bool expect;
    } ancestry[] = {
        {leaf, top, true},  {leaf, mid, true},     {leaf, leaf, false},    {top, top, false},
        {top, leaf, false}, {nullptr, top, false}, {leaf, nullptr, false}, {other, top, false},
    };
    for (const Case& c : ancestry)
        EXPECT_EQ(CFWorldNode::IsDescendantOf(c.node, c.ancestor), c.expect);

    // A null node searches the sector's root ring, so top-level nodes are found.
    EXPECT_EQ(FindChildByClass(s(), nullptr, H("Lamp"), 1, 0), other);
    // leaf is a grandchild of top, so it is found only when the last argument is 1 and not when it
    // is 0.
    EXPECT_EQ(FindChildByClass(s(), top, H("Lamp"), 1, 0), nullptr);
    EXPECT_EQ(FindChildByClass(s(), top, H("Lamp"), 1, 1), leaf);
    EXPECT_EQ(FindChildWithKind(s(), top, BK_LIGHT, 1, 0), leaf);
    EXPECT_EQ(FindChildWithKind(s(), leaf, BK_LIGHT, 0, 1), leaf);
    EXPECT_EQ(FindChildWithKind(s(), top, BK_CAMERA, 1, 1), nullptr);
    // Only other and leaf carry the Lamp class; mid and top do not, so no ancestor of leaf
    // matches.
    EXPECT_EQ(CFWorldNode::FindAncestorByClass(leaf, H("Lamp"), 1), nullptr);
    EXPECT_EQ(CFWorldNode::FindInRingByName(top, H("leaf")), leaf);
    EXPECT_EQ(CFWorldNode::FindInRingByName(top, H("nothing")), nullptr);
    EXPECT_EQ(leaf->FindBehaviourByClass(H("Lamp"), 1, nullptr), behaviours.back().get());
    // Passing the previous match as the start resumes after it; leaf has just one behaviour, so
    // nothing further is found.
    EXPECT_EQ(leaf->FindBehaviourByClass(H("Lamp"), 1, behaviours.back().get()), nullptr);
}

struct VisitLog
{
    std::vector<uint32_t> seen;
    // The default -1 never equals an index, which starts at 0, so the visit runs to the end.
    int32_t stopAt = -1; // answer 0 at this call (0-based)
    static int32_t Fn(Sector*, CFWorldNode* n, void* user)
    {
        auto* self = static_cast<VisitLog*>(user);
        // A null node is logged as 0, which lets a test see calls that carry no node.
        self->seen.push_back(n ? n->NameHash() : 0);
        // Returning 0 asks the visitor to stop.
        return int32_t(self->seen.size() - 1) == self->stopAt ? 0 : 1;
    }
};

TEST_F(Hierarchy, VisitorsStopAndCount)
{
    CFWorldNode* top = MakeNode("top");
    top->LinkAsSibling(s(), nullptr);
    std::vector<CFWorldNode*> kids;
    for (const char* name : {"k1", "k2", "k3"})
    {
        kids.push_back(MakeNode(name));
        kids.back()->LinkAsChild(s(), top);
        // Each child and the grandchild get a light behaviour; top gets none, so top is never
        // reported.
        Attach(kids.back(), name, BK_LIGHT);
    }
    CFWorldNode* grand = MakeNode("g");
    grand->LinkAsChild(s(), kids[0]);
    Attach(grand, "g", BK_LIGHT);

    struct Case
    {
        const char* label;
        int32_t stopAt;
        int32_t answer;
        int32_t counter;
        std::vector<uint32_t> seen;
    } cases[] = {
        {"full walk, depth first", -1, 1, 4, {H("k1"), H("g"), H("k2"), H("k3")}},
        {"stops at the second node", 1, 0, 2, {H("k1"), H("g")}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        VisitLog v;
        v.stopAt = c.stopAt;
        int32_t counter = 0;
        EXPECT_EQ(VisitDescendantsWithKind(VisitLog::Fn, &v, top, BK_LIGHT, &counter), c.answer);
        EXPECT_EQ(counter, c.counter);
        EXPECT_EQ(v.seen, c.seen);
    }
    // Null starts and callbacks answer 0.
    VisitLog v;
    EXPECT_EQ(VisitDescendantsWithKind(VisitLog::Fn, &v, nullptr, BK_LIGHT, nullptr), 0);
    EXPECT_EQ(VisitDescendantsWithKind(nullptr, &v, top, BK_LIGHT, nullptr), 0);
    EXPECT_EQ(VisitSectorNodesWithKind(VisitLog::Fn, &v, SectorAt(2), BK_LIGHT, nullptr), 0); // no root node
    // The sector and the world: every node of the category rings.
    int32_t counter = 0;
    // Sector and world walks reach all four light nodes and return 1 because no callback stopped
    // them.
    EXPECT_EQ(VisitSectorNodesWithKind(VisitLog::Fn, &v, s(), BK_LIGHT, &counter), 1);
    EXPECT_EQ(counter, 4);
    counter = 0;
    EXPECT_EQ(VisitWorldWithKind(VisitLog::Fn, &v, world, BK_LIGHT, &counter), 1);
    EXPECT_EQ(counter, 4);
    // A pre-order Visit with and without the node itself.
    static std::vector<uint32_t> order;
    order.clear();
    auto fn = [](CFWorldNode* n, void*) -> int32_t
    {
        order.push_back(n->NameHash());
        return 1;
    };
    EXPECT_EQ(CFWorldNode::Visit(top, fn, nullptr, 1), 1);
    // Pre-order from top with the node included: after k1 and its child g, the walk takes k3
    // before k2.
    EXPECT_EQ(order, (std::vector<uint32_t>{H("top"), H("k1"), H("g"), H("k3"), H("k2")}));
    order.clear();
    EXPECT_EQ(CFWorldNode::Visit(top, fn, nullptr, 0), 1);
    // With the last argument 0 the start node is skipped, leaving its four descendants.
    EXPECT_EQ(order.size(), 4u);
}

TEST_F(Hierarchy, WorldVisitorOffersMatchingSectorsFirst)
{
    CFEntityClass* zone = CreateEntityClassOf<CFEntityClass>(nullptr, 16, 0);
    zone->classHash = H("Zone");
    SectorAt(2)->entityClass = zone; // owned by the sector from here on
    CFWorldNode* a = MakeNode("a");
    a->LinkAsSibling(SectorAt(2), nullptr);
    a->SetEntityClass(zone);
    VisitLog v;
    int32_t counter = 0;
    // The first call has a null node for sector 2, whose class matches, and the second has node a,
    // so the counter reaches 2.
    EXPECT_EQ(VisitWorldByClass(VisitLog::Fn, &v, world, H("Zone"), 1, &counter), 1);
    EXPECT_EQ(v.seen, (std::vector<uint32_t>{0, H("a")}));
    EXPECT_EQ(counter, 2);
}

TEST_F(Hierarchy, CollectorsCountAndStopAtTheLimit)
{
    CFWorldNode* top = MakeNode("top");
    top->LinkAsSibling(s(), nullptr);
    std::vector<CFWorldNode*> kids;
    for (const char* name : {"k1", "k2", "k3"})
    {
        kids.push_back(MakeNode(name));
        kids.back()->LinkAsChild(s(), top);
    }
    for (const char* name : {"g1", "g2"})
        MakeNode(name)->LinkAsChild(s(), kids[1]);
    Attach(kids[1], "k2", BK_LIGHT);

    struct Case
    {
        uint8_t kind;
        int32_t expect;
    } cases[] = {{50, 5}, {BK_LIGHT, 1}, {BK_CAMERA, 0}};
    for (const Case& c : cases)
    {
        CFWorldNode** array = nullptr;
        // Starts at -1 so the test shows the call writes the count even when nothing is found.
        int32_t count = -1;
        EXPECT_EQ(CFWorldNode::CollectChildrenWithKind(top, c.kind, &array, &count), c.expect);
        EXPECT_EQ(count, c.expect);
        // No array is handed back when nothing is found; otherwise the caller frees it with
        // qkFree.
        EXPECT_EQ(array == nullptr, c.expect == 0);
        if (c.kind == 50)
        {
            // From the member after the first child round to the first child; subtrees after their node.
            std::vector<uint32_t> names;
            for (int i = 0; i < count; ++i)
                names.push_back(array[i]->NameHash());
            EXPECT_EQ(names, (std::vector<uint32_t>{H("k2"), H("g2"), H("g1"), H("k3"), H("k1")}));
        }
        qkFree(array);
    }
    CFWorldNode* into[8] = {};
    // With a limit of 2 only two slots are written, and into[2] keeps its zero.
    EXPECT_EQ(CFWorldNode::CollectChildrenWithKindInto(top, 50, into, 2), 2);
    EXPECT_EQ(into[2], nullptr);
    int32_t count = -1;
    // kids[0] has no children; a null array pointer is accepted and the count is still written as
    // 0.
    EXPECT_EQ(CFWorldNode::CollectChildrenWithKind(kids[0], 50, nullptr, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(Hierarchy, UpdateSuppressionInItsOrder)
{
    // These pointers are only compared as region values; room is also the current room passed to
    // IsUpdateSuppressed.
    auto* room = reinterpret_cast<CFBehaviour*>(0x40);
    auto* otherRoom = reinterpret_cast<CFBehaviour*>(0x80);
    struct Case
    {
        const char* label;
        uint32_t state;
        uint32_t features;
        CFBehaviour* region;
        bool allows, visible, inCurrent;
        bool expect;
    } cases[] = {
        {"disabled", 0, 0, nullptr, true, true, true, true},
        {"plain enabled", 0x200, 0, nullptr, false, false, false, false},
        {"needs a visible sector", 0x20200, 0, nullptr, true, false, true, true},
        {"needs the current sector", 0x10200, 0, nullptr, true, true, false, true},
        {"needs the current room", 0x8200, 0, otherRoom, true, true, true, true},
        {"in the current room", 0x8200, 0, room, true, true, true, false},
        {"needs the sector's leave", 0x4200, 0, nullptr, false, true, true, true},
        {"needs a marked room", 0x2200, 0, room, true, true, true, true},
        {"marked room test without a room", 0x2200, 0, nullptr, true, true, true, false},
        {"needs to be seen", 0x800 | 0x200 | 0x100, 0, nullptr, true, true, true, true},
        {"seen", 0x800 | 0x200 | 0x100, NODE_IN_VIEW, nullptr, true, true, true, false},
    };
    CFWorldNode* n = MakeNode("n");
    for (const Case& c : cases)
    {
        // The same node is reused, so each case sets all three fields to clear what the case
        // before left.
        n->StateFlags() = c.state;
        n->FeatureFlags() = c.features;
        n->Region() = c.region;
        EXPECT_EQ(CFWorldNode::IsUpdateSuppressed(n, c.allows, c.visible, c.inCurrent, room), c.expect)
            << c.label;
    }
    // The fake region is cleared before release.
    n->Region() = nullptr;
    n->Release();
}

} // namespace

TEST_F(Hierarchy, ReparentMovesTheSubtreeAndRefusesCycles)
{
    CFWorldNode* a = MakeNode("a");
    CFWorldNode* child = MakeNode("a1");
    CFWorldNode* b = MakeNode("b");
    a->LinkAsSibling(s(), nullptr);
    child->LinkAsChild(s(), a);
    b->LinkAsSibling(SectorAt(2), nullptr);

    // Reparenting under itself or its own child would form a cycle, so both are refused.
    EXPECT_FALSE(a->Reparent(a));
    EXPECT_FALSE(a->Reparent(child)) << "a node cannot go below its own child";
    ASSERT_TRUE(a->Reparent(b));
    EXPECT_EQ(CFWorldNode::FromLink(a->Parent()), b);
    EXPECT_EQ(CFWorldNode::FromLink(child->Parent()), a);
    // The subtree follows the parent into its sector.
    EXPECT_EQ(a->NodeSector(), SectorAt(2));
    EXPECT_EQ(child->NodeSector(), SectorAt(2));
    EXPECT_EQ(s()->RootNode(), nullptr);
    // Back to the root ring of its sector.
    ASSERT_TRUE(a->Reparent(nullptr));
    EXPECT_TRUE(a->Parent().IsNone());
    EXPECT_EQ(CFWorldNode::FromLink(b->FirstChild()), nullptr);
    EXPECT_EQ(child->NodeSector(), SectorAt(2));
}

TEST_F(Hierarchy, CollectNodesBelowAStartUpToTheLimit)
{
    CFEntityClass* item = CreateEntityClassOf<CFEntityClass>(nullptr, 16, 0);
    item->classHash = H("Item");
    CFWorldNode* page = MakeNode("page");
    page->LinkAsSibling(s(), nullptr);
    page->SetEntityClass(item); // the start itself is never collected
    std::vector<CFWorldNode*> items;
    for (int i = 0; i < 5; ++i)
    {
        CFWorldNode* n = MakeNode(("item" + std::to_string(i)).c_str());
        // items 0 to 2 sit under page; items 3 and 4 sit under items[0], so the collection must
        // reach two levels down.
        n->LinkAsChild(s(), i < 3 ? page : items[0]); // two nested below the first
        n->SetEntityClass(item);
        items.push_back(n);
    }
    // plain has no entity class, so no Item search picks it up.
    CFWorldNode* plain = MakeNode("plain");
    plain->LinkAsChild(s(), page);
    Attach(items[1], "light", BK_LIGHT);
    item->Release();

    CFWorldNode* found[8] = {};
    const struct
    {
        int32_t limit;
        uint8_t kind;
        int32_t count;
    } cases[] = {
        {8, kBehaviourKindFree, 5}, {2, kBehaviourKindFree, 2}, {8, BK_LIGHT, 1}, {0, kBehaviourKindFree, 0}};
    for (const auto& c : cases)
    {
        // Fields in order: the output buffer, the count so far, and the limit.
        NodeCollection out{found, 0, c.limit};
        EXPECT_EQ(CollectNodes(&out, s(), page, H("Item"), c.kind), c.count) << c.limit << " " << int(c.kind);
        for (int32_t i = 0; i < out.count; ++i)
            EXPECT_NE(found[i], page);
    }
    NodeCollection lights{found, 0, 8};
    CollectNodes(&lights, s(), page, H("Item"), BK_LIGHT);
    EXPECT_EQ(found[0], items[1]);
    // Without a start, the sector's nodes: the page too.
    NodeCollection all{found, 0, 8};
    // With no start the whole sector is searched, so page is counted along with the five items,
    // giving 6.
    EXPECT_EQ(CollectNodes(&all, s(), nullptr, H("Item"), kBehaviourKindFree), 6);
}
