// Node state: categories and their transitions, flags, visibility and enabling, activation of rings,
// the effect family over reference loops, world membership, bounds, render answers and category walks.
#include <gtest/gtest.h>

#include <cmath>

#include "registry/ParamServices.h"
#include "registry/WorldSystem.h"
#include "world/SectorTestWorld.h"
#include "world/WorldStockSeam.h"

namespace
{

class NodeState : public SectorWorld
{
  protected:
    // Every test files its nodes in the sector that SectorAt(1) answers, and s() is the short way
    // to reach it, so ring and category checks all read that one sector.
    Sector* s() { return SectorAt(1); }
};

// The rows show how the category is built from bits: 1 for a drawable, visible node with a render
// or view-tested feature, 2 for update and 4 for post-update, both only while enabled. The first
// row is therefore 1+2+4 = 7, and disabling it leaves only the 1.
TEST_F(NodeState, CategoryTransitions)
{
    constexpr uint32_t on = NODE_STATE_ENABLED | NODE_STATE_VISIBLE;
    struct Case
    {
        const char* label;
        bool drawable;
        uint32_t features;
        uint32_t state;
        int32_t category;
    } cases[] = {
        {"drawable, enabled, update and post-update", true, NODE_UPDATE | NODE_POST_UPDATE | NODE_RENDER1, on,
         7},
        {"the same disabled", true, NODE_UPDATE | NODE_POST_UPDATE | NODE_RENDER1, NODE_STATE_VISIBLE, 1},
        {"not drawable, disabled", false, NODE_UPDATE | NODE_POST_UPDATE, NODE_STATE_VISIBLE, 0},
        {"view-tested counts as drawing", true, NODE_VIEW_TESTED, on, 1},
        {"drawn but hidden", true, NODE_RENDER0, NODE_STATE_ENABLED, 0},
        {"render bits without a draw record", false, NODE_RENDER0 | NODE_UPDATE, on, 2},
        {"post-update only", false, NODE_POST_UPDATE, on, 4},
    };
    for (const Case& c : cases)
    {
        // MakeNode takes the name, the feature bits, whether the node gets a draw record, and the
        // starting state word.
        CFWorldNode* n = MakeNode("n", c.features, c.drawable, c.state);
        EXPECT_EQ(n->GetCategory(), c.category) << c.label;
        n->Release();
    }
}

TEST_F(NodeState, DisablingMovesTheRingAndGoesDormantOnce)
{
    struct Case
    {
        bool drawable;
        int32_t disabledCategory;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases)
    {
        CFWorldNode* n = MakeNode("n", NODE_UPDATE | NODE_POST_UPDATE | NODE_RENDER1, c.drawable);
        Attach(n, "b");
        n->LinkAsSibling(s(), nullptr);
        // The node starts enabled, so a drawable one lands in ring 7 (1+2+4) and a non-drawable
        // one in ring 6 (2+4).
        EXPECT_EQ(s()->CategoryOf(n), c.drawable ? 7 : 6);
        TakeLog();
        n->SetEnabled(false, false);
        // The repeated disable still tells the behaviour enabled0 again, but the log holds only
        // one dormant1, because the node is already dormant.
        n->SetEnabled(false, false);
        EXPECT_EQ(s()->CategoryOf(n), c.disabledCategory);
        EXPECT_TRUE(n->StateFlags() & NODE_STATE_DORMANT);
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b.enabled0", "b.dormant1", "b.enabled0"}));
        // Re-enabling files the node back in its old ring at once, even though the dormant flag
        // stays set.
        n->SetEnabled(true, false);
        EXPECT_EQ(s()->CategoryOf(n), c.drawable ? 7 : 6);
        // Waking is the sector update's work.
        EXPECT_TRUE(n->StateFlags() & NODE_STATE_DORMANT);
        s()->Update();
        EXPECT_FALSE(n->StateFlags() & NODE_STATE_DORMANT);
        n->Unlink();
        n->Release();
        // Clears the log so the next case starts with an empty one.
        TakeLog();
    }
}

TEST_F(NodeState, SetFlagsReFilesOnlyOnChange)
{
    CFWorldNode* a = MakeNode("a");
    CFWorldNode* b = MakeNode("b");
    a->LinkAsSibling(s(), nullptr);
    b->LinkAsSibling(s(), nullptr);
    // Clears the dirty mask so that any bit seen afterwards comes from SetFlags alone.
    s()->categoryDirty = 0;
    // The arguments are value, mask, recursive and notify; the mask selects which bits change.
    a->SetFlags(0xFFFFFFFF, 0, false, true); // mask 0: nothing at all
    EXPECT_EQ(s()->categoryDirty, 0);
    EXPECT_EQ(Ring(s(), 0), (std::vector<uint32_t>{H("a"), H("b")}));
    a->SetFlags(NODE_UPDATE, NODE_UPDATE, false, true);
    // There is one dirty bit per ring index: ring 0 gives 1<<0 and ring 2 gives 1<<2, so the mask
    // is 0x5.
    EXPECT_EQ(s()->categoryDirty, 0x5); // the old ring and the new one
    EXPECT_EQ(s()->CategoryOf(a), 2);
    EXPECT_TRUE(s()->categoryFlags[2] & NODE_UPDATE);
    // Refreshing clears the dirty mask and rebuilds the union. Only ring 2 holds a flagged node,
    // so the union is exactly NODE_UPDATE.
    s()->RefreshBucketFlags();
    EXPECT_EQ(s()->categoryDirty, 0);
    EXPECT_EQ(s()->categoryUnion, NODE_UPDATE);
    // Without notification the flags change but the node stays where it was.
    b->SetFlags(NODE_UPDATE, NODE_UPDATE, false, false);
    EXPECT_EQ(s()->CategoryOf(b), 0);
    // Recursive: the children too.
    CFWorldNode* child = MakeNode("child");
    child->LinkAsChild(s(), a);
    // A recursive, notified call also re-files the featureless child: post-update alone puts it in
    // ring 4.
    a->SetFlags(NODE_POST_UPDATE, NODE_POST_UPDATE, true, true);
    EXPECT_EQ(s()->CategoryOf(child), 4);
}

TEST_F(NodeState, SetFlagsWordCallsEnableAndShowOnBitChangesOnly)
{
    constexpr uint32_t on = NODE_STATE_ENABLED | NODE_STATE_VISIBLE;
    CFWorldNode* a = MakeNode("a", NODE_UPDATE | NODE_RENDER1, true, on);
    Attach(a, "b");
    a->LinkAsSibling(s(), nullptr);
    TakeLog();
    // The second argument is the word the node holds at each call. The behaviour is called only
    // for enable or visible bits that differ between the two words.
    a->SetFlagsWord(on, on); // equal: nothing at all
    EXPECT_TRUE(TakeLog().empty());
    // An unrelated bit: stored, no enable or show call.
    a->SetFlagsWord(on | 0x4000, on);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(a->StateFlags(), on | 0x4000);
    // Only the visible bit changes: the show call alone.
    a->SetFlagsWord(NODE_STATE_ENABLED | 0x4000, on | 0x4000);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b.visible0"}));
    // Hiding drops the draw bit, so a (update plus render, drawable) goes from 3 to 2.
    EXPECT_EQ(s()->CategoryOf(a), 2);
    // Both change: enable first, then show; the word is the one given.
    a->SetFlagsWord(NODE_STATE_VISIBLE, NODE_STATE_ENABLED | 0x4000);
    const std::vector<std::string> log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "b.enabled0");
    EXPECT_EQ(log.back(), "b.visible1");
    // The stored word is exactly the one given, so the 0x4000 bit is dropped along with enable.
    EXPECT_EQ(a->StateFlags(), NODE_STATE_VISIBLE);
    // The node is drawable and visible but disabled, so only category bit 1 remains.
    EXPECT_EQ(s()->CategoryOf(a), 1);
    a->Unlink();
    a->Release();
}

TEST_F(NodeState, SetVisibleTellsEveryBehaviourAndReFilesOnlyOnChange)
{
    CFWorldNode* a = MakeNode("a", NODE_RENDER1, true);
    CFWorldNode* b = MakeNode("b", NODE_RENDER1, true);
    Attach(a, "a1");
    Attach(a, "a2");
    a->LinkAsSibling(s(), nullptr);
    b->LinkAsSibling(s(), nullptr);
    TakeLog();
    // a is already visible. Each of its behaviours is still told, in the order they were attached,
    // but the node keeps its place in ring 1.
    a->SetVisible(true, false);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a1.visible1", "a2.visible1"}));
    EXPECT_EQ(Ring(s(), 1), (std::vector<uint32_t>{H("a"), H("b")})); // not re-filed: still first
    a->SetVisible(false, false);
    EXPECT_EQ(s()->CategoryOf(a), 0);
    // A real change re-files the node at the end of ring 1, behind b.
    a->SetVisible(true, false);
    EXPECT_EQ(Ring(s(), 1), (std::vector<uint32_t>{H("b"), H("a")}));
}

TEST_F(NodeState, ActivateRingSkipsActiveNodesButReachesTheirChildren)
{
    CFWorldNode* a = MakeNode("a");
    CFWorldNode* b = MakeNode("b");
    CFWorldNode* c = MakeNode("c");
    a->LinkAsSibling(s(), nullptr);
    b->LinkAsSibling(s(), nullptr);
    c->LinkAsChild(s(), a);
    for (auto [n, name] : {std::pair{a, "a"}, std::pair{b, "b"}, std::pair{c, "c"}})
        Attach(n, name);
    // a is marked active by hand, so the ring walk must skip a itself and still reach its child.
    a->LifeFlags() |= NODE_LIFE_ACTIVE;
    TakeLog();
    a->ActivateRing(world);
    // The child c is activated before the next sibling b, so the walk goes down before it goes
    // along.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"c.activate", "b.activate"}));
    for (CFWorldNode* n : {a, b, c})
        EXPECT_TRUE(n->LifeFlags() & NODE_LIFE_ACTIVE);
    a->DeactivateRing();
    // Deactivation also reaches the child before its parent: c, then a, then b.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"c.deactivate", "a.deactivate", "b.deactivate"}));
    // Nothing is active any more, so a second pass logs nothing.
    a->DeactivateRing();
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(NodeState, EffectsFollowReferencesAndEndOnLoops)
{
    WorldNodeHooks hooks = {};
    // The hook gives the walk the node that a reference behaviour points at; only BK_NODE_REF
    // probes set a target.
    hooks.nodeRefTarget = [](CFBehaviour* b) { return static_cast<ProbeBehaviour*>(b)->target; };
    InstallWorldNodeHooks(hooks);
    struct Case
    {
        const char* label;
        bool loop;
        bool recursive;
        std::vector<std::string> expect;
    } cases[] = {
        {"a chain of references", false, false, {"a.reset", "aref.reset", "b.reset"}},
        {"a two-node loop", true, false, {"a.reset", "aref.reset", "b.reset", "bref.reset"}},
        {"a loop with children", true, true, {"a.reset", "aref.reset", "kid.reset", "b.reset", "bref.reset"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        CFWorldNode* a = MakeNode("a");
        CFWorldNode* b = MakeNode("b");
        CFWorldNode* kid = MakeNode("kid");
        a->LinkAsSibling(s(), nullptr);
        b->LinkAsSibling(s(), nullptr);
        kid->LinkAsChild(s(), a);
        Attach(a, "a");
        // aref sends the walk from a on to b once a's own behaviours are done.
        Attach(a, "aref", BK_NODE_REF)->target = b;
        Attach(b, "b");
        if (c.loop)
            Attach(b, "bref", BK_NODE_REF)->target = a;
        Attach(kid, "kid");
        TakeLog();
        // With recursion on, the kid is reset after a's behaviours and before the reference is
        // followed to b.
        a->ResetBehaviours(c.recursive);
        EXPECT_EQ(TakeLog(), c.expect);
        // The marks are gone: a second run visits the same nodes again.
        a->ResetBehaviours(c.recursive);
        EXPECT_EQ(TakeLog(), c.expect);
        // kid is unlinked before its parent a.
        for (CFWorldNode* n : {kid, a, b})
        {
            n->Unlink();
            n->Release();
        }
        // Clears the fixture's probe list so the next case attaches onto an empty one.
        behaviours.clear();
    }
    // The other effects take the same walk.
    TakeLog();
    CFWorldNode* a = MakeNode("x");
    Attach(a, "x");
    // x is not linked into any sector, and switching off still visits its behaviour once.
    a->SwitchOffEffects(false);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"x.off"}));
    a->Release();
}

TEST_F(NodeState, WorldMembership)
{
    CFWorldNode* a = MakeNode("a");
    CFWorldNode* c = MakeNode("c");
    a->LinkAsSibling(s(), nullptr);
    c->LinkAsChild(s(), a);
    Attach(a, "a");
    Attach(c, "c");
    a->AddToWorld(world);
    c->AddToWorld(world);
    // a was added first and is the top of the hierarchy, so it becomes the world's tree root.
    EXPECT_EQ(world->nodeTreeRoot, a);
    EXPECT_EQ(world->FindNode(H("c"), nullptr, nullptr, 0), c);
    otherWorld = new CFMode_World();
    TakeLog();
    // Moving the parent carries its child along. Each node is removed from the old world and added
    // to the new one before the next node is handled.
    a->MoveToWorld(world, otherWorld);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a.removed", "a.added", "c.removed", "c.added"}));
    EXPECT_EQ(world->nodeTreeRoot, nullptr);
    EXPECT_EQ(otherWorld->FindNode(H("c"), nullptr, nullptr, 0), c);
    c->RemoveFromWorld(otherWorld);
    EXPECT_EQ(otherWorld->FindNode(H("c"), nullptr, nullptr, 0), nullptr);
    // Removing only the child leaves the parent as root.
    EXPECT_EQ(otherWorld->nodeTreeRoot, a);
    a->RemoveFromWorld(otherWorld);
    EXPECT_EQ(otherWorld->nodeTreeRoot, nullptr);
}

TEST_F(NodeState, UpdateBoundsWidensAndDerivesRadii)
{
    CFWorldNode* n = MakeNode("n", 0, true);
    ProbeBehaviour* first = Attach(n, "first");
    // "silent" gives no bounds and adds nothing to the box.
    Attach(n, "silent");
    first->giveBounds = true;
    first->bounds = {{-1.0f, -2.0f, -3.0f, 0.0f}, {4.0f, 0.0f, 1.0f, 0.0f}};
    EXPECT_TRUE(n->UpdateBounds());
    // The radius takes the largest absolute value on each axis: x max(1,4)=4, y max(2,0)=2, z
    // max(3,1)=3, which gives sqrt(16+4+9)=sqrt(29).
    EXPECT_FLOAT_EQ(n->data->radius[n->slot], std::sqrt(4.0f * 4.0f + 2.0f * 2.0f + 3.0f * 3.0f));
    // The extents are 5, 2 and 4, so the size is 5/2 = 2.5.
    EXPECT_FLOAT_EQ(n->GetDrawRecord(false)->size, 2.5f); // half the largest extent (5)

    ProbeBehaviour* second = Attach(n, "second");
    second->giveBounds = true;
    second->bounds = {{0.0f, 0.0f, -5.0f, 0.0f}, {1.0f, 6.0f, 0.0f, 0.0f}};
    // second gives its own radius of 2. The expected radius is still sqrt(29) ≈ 5.39 and not one
    // taken from the widened box (4, 6, 5).
    second->boundsRadius = 2.0f;
    EXPECT_TRUE(n->UpdateBounds());
    const NodeBox& box = n->data->box[n->slot];
    EXPECT_EQ(box.min.z, -5.0f);
    EXPECT_EQ(box.max.y, 6.0f);
    EXPECT_EQ(box.max.x, 4.0f);
    EXPECT_FLOAT_EQ(n->data->radius[n->slot], std::sqrt(29.0f)); // the larger radius stays

    first->giveBounds = second->giveBounds = false;
    // When no behaviour gives bounds the answer is false and the stored box is left as it was.
    EXPECT_FALSE(n->UpdateBounds());
    EXPECT_EQ(n->data->box[n->slot].min.z, -5.0f); // untouched
    n->Release();
}

TEST_F(NodeState, RenderAnswers)
{
    CFWorldNode* drawn = MakeNode("drawn", NODE_RENDER1 | NODE_IN_VIEW, true);
    CFWorldNode* plain = MakeNode("plain");
    // Visibility needs both a draw record and NODE_IN_VIEW; plain has neither.
    EXPECT_TRUE(drawn->IsVisible());
    drawn->FeatureFlags() &= ~NODE_IN_VIEW;
    EXPECT_FALSE(drawn->IsVisible());
    EXPECT_FALSE(plain->IsVisible());

    EXPECT_TRUE(drawn->IsInRenderMask(1)); // draw records start with the main view
    EXPECT_FALSE(drawn->IsInRenderMask(2));
    EXPECT_FALSE(plain->IsInRenderMask(1));

    EXPECT_FALSE(plain->ApplyRenderStates());
    EXPECT_FALSE(drawn->ApplyRenderStates());
    drawn->StateFlags() |= 0x4000000; // the default render-state flag
    EXPECT_TRUE(drawn->ApplyRenderStates());

    // Pool-info hooks answer the node while it has no pool info.
    EXPECT_EQ(plain->FetchFromPool(1), plain);
    EXPECT_EQ(plain->AcquirePooledNode(), plain);
    EXPECT_EQ(plain->ReleaseToPool(), plain);
    EXPECT_EQ(plain->SetPooledState(1), plain);
    drawn->Release();
    plain->Release();
}

TEST_F(NodeState, EntityClassSwapActivatesTheNewAndReleasesTheOld)
{
    CFEntityClass* first = CreateEntityClassOf<CFEntityClass>(nullptr, 16, 0);
    CFEntityClass* second = CreateEntityClassOf<CFEntityClass>(nullptr, 16, 0);
    CFWorldNode* n = MakeNode("n");
    n->LinkAsSibling(s(), nullptr);
    n->SetEntityClass(first);
    // One reference is the creator's and the other is the node's; users counts the nodes that hold
    // the class.
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(first->users, 1);
    n->SetEntityClass(first); // the same: nothing
    EXPECT_EQ(first->refCount, 2);
    n->SetEntityClass(second);
    // The swap drops the node's reference and user count on the old class before or while taking
    // the new one.
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(first->users, 0);
    EXPECT_EQ(second->users, 1);
    first->Release();
    second->Release(); // the node keeps its own reference
    EXPECT_EQ(n->EntityClass(), second);
}

TEST_F(NodeState, CategoryWalkCursorPassesRemovedNodes)
{
    std::vector<CFWorldNode*> nodes;
    for (const char* name : {"a", "b", "c", "d"})
    {
        nodes.push_back(MakeNode(name));
        nodes.back()->LinkAsSibling(s(), nullptr);
    }
    struct Case
    {
        const char* label;
        int removeAfterVisiting; // index of the node visited when the removal happens
        int removed;             // index of the node removed
        std::vector<uint32_t> visited;
    } cases[] = {
        {"the cursor's node", 0, 1, {H("a"), H("c"), H("d")}},
        {"the last node: the walk ends", 2, 3, {H("a"), H("b"), H("c")}},
        {"the node being visited", 1, 1, {H("a"), H("b"), H("c"), H("d")}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> visited;
        int i = 0;
        // A null start begins at the head of ring 0. Each later step passes the node just visited,
        // so the walk works as a cursor over a ring that changes under it.
        for (CFWorldNode* n = s()->NextInCategoryWalk(0, nullptr); n; n = s()->NextInCategoryWalk(0, n), ++i)
        {
            visited.push_back(n->NameHash());
            // Case one removes b while it is the next node, and the walk goes from a straight to
            // c. Case three removes b while it is being visited, and the walk still reaches c and
            // d.
            if (i == c.removeAfterVisiting)
                s()->RemoveFromCategory(nodes[c.removed]);
        }
        EXPECT_EQ(visited, c.visited) << c.label;
        // Re-adding puts the removed node at the end of ring 0.
        s()->AddToCategory(nodes[c.removed], 0);
        // Back in the ring at its end: restore the original order for the next case.
        for (CFWorldNode* n : nodes)
        {
            s()->RemoveFromCategory(n);
            s()->AddToCategory(n, 0);
        }
    }
}

TEST_F(NodeState, FindNextNodeWalksTheRingsInOrder)
{
    CFEntityClass* lamp = CreateEntityClassOf<CFEntityClass>(nullptr, 16, 0);
    lamp->classHash = H("Lamp");
    CFWorldNode* a = MakeNode("a");                   // category 0
    CFWorldNode* b = MakeNode("b", NODE_UPDATE);      // category 2
    CFWorldNode* c = MakeNode("c");                   // category 0
    CFWorldNode* d = MakeNode("d", NODE_POST_UPDATE); // category 4
    // Linking in this order gives ring 0 as a, c, ring 2 as b and ring 4 as d. FindNextNode walks
    // the rings in index order, so the full sequence is a, c, b, d.
    for (CFWorldNode* n : {a, b, c, d})
        n->LinkAsSibling(s(), nullptr);
    b->SetEntityClass(lamp);
    d->SetEntityClass(lamp);
    // Both nodes now hold the class, so the test's own reference can go.
    lamp->Release();
    struct Case
    {
        uint32_t hash;
        int32_t exact;
        CFWorldNode* after;
        CFWorldNode* expect;
    } cases[] = {
        {0, 0, nullptr, a},
        {0, 0, a, c},
        {0, 0, c, b},
        {0, 0, d, nullptr},
        {H("Lamp"), 1, nullptr, b},
        {H("Lamp"), 1, b, d},
        {H("Lamp"), 0, d, nullptr},
        {0, 1, nullptr, a},
        {0, 1, c, nullptr}, // exact with no hash: nodes without a class
    };
    // A zero hash without exact matches any node. A hash with exact matches only that class. Zero
    // with exact matches only classless nodes, so after c none is left, since b and d have Lamp.
    for (const Case& k : cases)
        EXPECT_EQ(s()->FindNextNode(k.hash, k.exact, k.after), k.expect);
}

TEST_F(NodeState, StockSeamGoesThroughTheNodeOperations)
{
    WorldStockNodes* nodes = GetWorldStockNodes();
    CFWorldNode* n = MakeNode("n", NODE_UPDATE);
    CFWorldNode* kid = MakeNode("kid", NODE_UPDATE);
    n->LinkAsSibling(s(), nullptr);
    kid->LinkAsChild(s(), n);
    Attach(n, "n");
    Attach(kid, "kid");
    TakeLog();
    // The recursive disable reaches the child. Each node logs its enabled0 and dormant1 before the
    // next one is visited.
    nodes->SetEnabled(n, false, true);
    EXPECT_EQ(s()->CategoryOf(n), 0);
    EXPECT_EQ(s()->CategoryOf(kid), 0);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"n.enabled0", "n.dormant1", "kid.enabled0", "kid.dormant1"}));
    nodes->SetFlags(n, NODE_POST_UPDATE, NODE_POST_UPDATE, false, true);
    nodes->SetEnabledAndVisible(n, true, true, false, false);
    // Now enabled with update and post-update but no draw record, n sits in ring 2+4 = 6.
    EXPECT_EQ(s()->CategoryOf(n), 6);
    TakeLog();
    nodes->ResetBehaviours(n, true);
    nodes->SwitchOffEffects(n, false);
    // The recursive reset covers n and then kid. SwitchOffEffects is not recursive and logs n.off
    // alone.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"n.reset", "kid.reset", "n.off"}));
    EXPECT_TRUE(nodes->AreRequiredSectorsLoaded(n)); // a code-created sector without a package
    EXPECT_TRUE(nodes->AreRequiredSectorsLoaded(nullptr));

    // Sector parameters are answered from the active world.
    WorldInstallSectorServices();
    PushActiveWorld(world);
    // The hash is the name of the sector that s() answers, and it is looked up through the world
    // pushed just before.
    EXPECT_EQ(GetParamServices().findActiveSector(H("CodeCreatedSector001")), s());
    // Pops the world pushed above, so the active-world stack is back to where it started.
    PopActiveWorld();
}

} // namespace
