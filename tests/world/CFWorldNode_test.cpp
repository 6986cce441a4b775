// World nodes: handles and serials, reference counting, slot destruction, trees and rings.
#include <gtest/gtest.h>

#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{

// Each test starts with the hooks reset and the node pools fresh, and shuts them down again, so
// pool counts start at zero.
class WorldNodes : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
    }
    void TearDown() override
    {
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
    }

    // Appends child at the end of parent's child ring.
    static void LinkChild(CFWorldNode* parent, CFWorldNode* child)
    {
        // Builds the sibling ring by hand: a lone first child points at itself both ways, and each
        // later child goes between the last and the first, so the parent's first child does not
        // change.
        child->Parent() = parent->Link();
        CFWorldNode* first = CFWorldNode::FromLink(parent->FirstChild());
        if (!first)
        {
            parent->FirstChild() = child->Link();
            child->NextSibling() = child->PrevSibling() = child->Link();
            return;
        }
        // The ring is circular, so the first child's previous link is the last child.
        CFWorldNode* last = CFWorldNode::FromLink(first->PrevSibling());
        child->NextSibling() = first->Link();
        child->PrevSibling() = last->Link();
        last->NextSibling() = child->Link();
        first->PrevSibling() = child->Link();
    }

    // Used slots in the page pool, one for each live node.
    static uint32_t LiveSlots() { return GetNodePagePool().CountUsed(); }
};

TEST_F(WorldNodes, HandlesGoStaleWhenTheSlotIsReused)
{
    // Zeroing the counter and reinitialising the pools makes the serials predictable: fresh
    // storage hands out 1, then 2.
    SetNodeSerialCounter(0);
    WorldNodePoolsInit(100, 8, 0, 1, 0);
    CFWorldNode* a = CFWorldNode::Create(false);
    CFWorldNode* b = CFWorldNode::Create(false);
    EXPECT_EQ(a->serial, 1); // fresh storage: serials from the global counter, first 1
    EXPECT_EQ(b->serial, 2);
    uint32_t kept = a->Handle();
    EXPECT_TRUE(CFWorldNode::IsValid(kept));

    // The last release destroys the node and frees slot 0 of page 0.
    EXPECT_EQ(a->Release(), 0);
    // c takes page 0, slot 0 again; the slot's own serial goes from 1 to 2, and the global counter
    // stays at 2.
    CFWorldNode* c = CFWorldNode::Create(false); // same slot, its own serial incremented
    EXPECT_EQ(c->page, 0);
    EXPECT_EQ(c->slot, 0);
    EXPECT_EQ(c->serial, 2);
    EXPECT_EQ(GetNodeSerialCounter(), 2);
    // IsValid compares the handle's serial with the slot's; on a mismatch it fails and overwrites
    // the handle with kNullNodeHandle.
    EXPECT_FALSE(CFWorldNode::IsValid(kept));
    EXPECT_EQ(kept, kNullNodeHandle);

    // A copy of a stale node is reset too; one with page 255 is left as it is.
    CFWorldNode copy = *c;
    // A copy holding serial 1 no longer matches the slot's 2: IsValid fails and resets the copy's
    // handle and data.
    copy.serial = 1;
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.Handle(), kNullNodeHandle);
    EXPECT_EQ(copy.data, nullptr);
    uint32_t noPage = 0x1234ABFF;
    // A page-255 handle fails but is left untouched, unlike the page-99 handle below, which is
    // reset.
    EXPECT_FALSE(CFWorldNode::IsValid(noPage));
    EXPECT_EQ(noPage, 0x1234ABFFu);
    uint32_t farPage = 0x0001'0063; // page 99 has no storage
    EXPECT_FALSE(CFWorldNode::IsValid(farPage));
    EXPECT_EQ(farPage, kNullNodeHandle);
    // Releasing through a stale copy touches nothing.
    CFWorldNode stale = {c->page, c->slot, 1, c->data};
    // A stale copy with serial 1 releases nothing: c's count stays 1.
    EXPECT_EQ(stale.Release(), 0);
    EXPECT_EQ(c->RefCount(), 1);

    // Releasing b and c empties page 0, which frees its storage, so the next node takes serial 3
    // from the global counter.
    b->Release();
    c->Release();
    // The page emptied and was freed: its slots take serials from the counter again.
    EXPECT_EQ(GetNodePagePool().Page(0)->storage, nullptr);
    CFWorldNode* d = CFWorldNode::Create(false);
    EXPECT_EQ(d->serial, 3);
    d->Release();
}

// A node with an external pointer, both transforms and a draw record: its last release must null
// the watcher and return every piece to its pool.
TEST_F(WorldNodes, ReleaseCountsDownThenDestroysTheSlot)
{
    CFWorldNode* n = CFWorldNode::Create(true);
    CFWorldNode* watcher = n;
    // Points at the caller's variable; destruction writes null there, so the caller's pointer does
    // not dangle.
    n->ExternalRef() = &watcher;
    Transform* t = TakePooledTransform();
    MovingTransform* m = TakePooledMovingTransform();
    n->CommittedTransform() = t;
    n->PendingTransform() = m;
    n->GetDrawRecord(true);
    // AddRef and Release return the new count, 2 and then 1, and the slot stays live until it
    // reaches 0.
    EXPECT_EQ(n->AddRef(), 2);
    EXPECT_EQ(n->Release(), 1);
    EXPECT_EQ(LiveSlots(), 1u);
    EXPECT_EQ(watcher, n);
    EXPECT_EQ(n->Release(), 0);
    EXPECT_EQ(watcher, nullptr);
    EXPECT_EQ(LiveSlots(), 0u);
    EXPECT_EQ(GetNodeObjectPool().CountUsed(), 0u);
    EXPECT_EQ(GetTransformPool().CountUsed(), 0u);
    EXPECT_EQ(GetMovingTransformPool().CountUsed(), 0u);
    EXPECT_EQ(GetDrawRecordPool().CountUsed(), 0u);
}

// When a slot's node object is not the pool's own, destruction frees the slot and leaves the
// object to whoever holds it.
TEST_F(WorldNodes, NodeObjectsMadeOutsideThePoolAreLeftToTheirOwner)
{
    CFWorldNode* pooled = CFWorldNode::Create(false);
    CFWorldNode held = *pooled; // a node object inside some other object
    // Points the slot at the copy, so it is no longer the pooled object.
    held.data->object[held.slot] = &held;
    // The pooled object is handed back by hand before the slot is released through the copy.
    EXPECT_EQ(GetNodeObjectPool().Free(pooled), 2);
    // Releasing through held frees the slot without freeing held, which lives on the stack, and
    // leaves held's handle null.
    EXPECT_EQ(held.Release(), 0);
    EXPECT_EQ(held.Handle(), kNullNodeHandle);
    EXPECT_EQ(LiveSlots(), 0u);
}

// Unlinking a middle child joins its neighbours, unlinking the first child moves the parent's
// first child on, and the removed node's sibling links become none.
TEST_F(WorldNodes, UnlinkKeepsTheRingAndTheParentsFirstChild)
{
    CFWorldNode* p = CFWorldNode::Create(false);
    CFWorldNode* a = CFWorldNode::Create(false);
    CFWorldNode* b = CFWorldNode::Create(false);
    CFWorldNode* c = CFWorldNode::Create(false);
    for (CFWorldNode* n : {a, b, c})
        LinkChild(p, n);
    b->Unlink();
    EXPECT_TRUE(a->NextSibling() == c->Link());
    EXPECT_TRUE(c->PrevSibling() == a->Link());
    EXPECT_TRUE(b->NextSibling().IsNone());
    EXPECT_TRUE(b->PrevSibling().IsNone());
    a->Unlink();
    EXPECT_TRUE(p->FirstChild() == c->Link());
    EXPECT_TRUE(c->NextSibling() == c->Link());
    c->Unlink();
    EXPECT_TRUE(p->FirstChild().IsNone());
    // A node that is already out of any ring is left as it is.
    c->Unlink(); // twice changes nothing
    for (CFWorldNode* n : {p, a, b, c})
        n->Release();
    EXPECT_EQ(LiveSlots(), 0u);
}

// ReleaseTree releases root, the other members of its ring and all their descendants, and takes
// them out of holder's child list.
TEST_F(WorldNodes, ReleaseTreeReleasesRingAndDescendants)
{
    CFWorldNode* root = CFWorldNode::Create(false);
    CFWorldNode* sibling = CFWorldNode::Create(false);
    CFWorldNode* holder = CFWorldNode::Create(false); // parent of the root ring
    LinkChild(holder, root);
    LinkChild(holder, sibling);
    CFWorldNode* a = CFWorldNode::Create(false);
    CFWorldNode* b = CFWorldNode::Create(false);
    CFWorldNode* c = CFWorldNode::Create(false);
    LinkChild(root, a);
    LinkChild(root, b);
    LinkChild(a, c);
    CFWorldNode* s1 = CFWorldNode::Create(false);
    LinkChild(sibling, s1);
    sibling->AddRef(); // released until it leaves the ring
    root->ReleaseTree();
    // root, sibling, a, b, c and s1 are gone, even with sibling's extra reference; only holder
    // remains.
    EXPECT_EQ(LiveSlots(), 1u);
    EXPECT_TRUE(holder->FirstChild().IsNone());
    holder->Release();
    EXPECT_EQ(LiveSlots(), 0u);
}

// RenewSerial gives a node a new serial, which makes old handles stale; with true it does the same
// for each child, and serialRenewed is called once per node.
TEST_F(WorldNodes, RenewSerialMakesHandlesStale)
{
    CFWorldNode* p = CFWorldNode::Create(false);
    CFWorldNode* a = CFWorldNode::Create(false);
    CFWorldNode* b = CFWorldNode::Create(false);
    LinkChild(p, a);
    LinkChild(p, b);
    int renewed = 0;
    // Captureless lambdas cannot reach locals, so a static pointer carries the counter into the
    // hook.
    static int* sRenewed;
    sRenewed = &renewed;
    WorldNodeHooks h = {};
    h.serialRenewed = [](CFWorldNode*) { ++*sRenewed; };
    InstallWorldNodeHooks(h);
    uint32_t hp = p->Handle(), ha = a->Handle(), hb = b->Handle();
    CFWorldNode copy = *p;
    // Renewing through a copy also updates the node object the slot holds, so p's serial follows
    // and hp goes stale, while a's handle stays valid.
    copy.RenewSerial(false);
    EXPECT_EQ(renewed, 1);
    EXPECT_EQ(p->serial, copy.serial); // the owning object follows
    EXPECT_FALSE(CFWorldNode::IsValid(hp));
    EXPECT_TRUE(CFWorldNode::IsValid(ha));
    p->RenewSerial(true);
    // p and its two children add three calls: 1 becomes 4.
    EXPECT_EQ(renewed, 4);
    EXPECT_FALSE(CFWorldNode::IsValid(ha));
    EXPECT_FALSE(CFWorldNode::IsValid(hb));
    // The nodes stay valid because they carry the new serials.
    EXPECT_TRUE(p->IsValid());
    EXPECT_TRUE(a->IsValid());
    p->ReleaseTree();
    EXPECT_EQ(LiveSlots(), 0u);
}

// When a node is destroyed during its world's update, its children are unparented and put on the
// world's pending list instead of being destroyed; ProcessPendingDeletes destroys them later.
TEST_F(WorldNodes, ChildrenOfADestroyedNodeWaitInTheWorldsPendingList)
{
    static CFMode_World* sWorld;
    CFMode_World world;
    sWorld = &world;
    // Phases 0 and 1 are both treated as being during the update in these tests.
    world.currentPhase = 0; // during the update
    static std::vector<uint32_t> sDestroyed;
    sDestroyed.clear();
    WorldNodeHooks h = {};
    // Every node maps to this one world, which the captureless lambdas reach through a static.
    h.worldOf = [](CFWorldNode*) { return sWorld; };
    h.beforeDestroy = [](CFWorldNode* n) { sDestroyed.push_back(n->NameHash()); };
    InstallWorldNodeHooks(h);

    CFWorldNode* p = CFWorldNode::Create(false);
    CFWorldNode* a = CFWorldNode::Create(false);
    CFWorldNode* b = CFWorldNode::Create(false);
    CFWorldNode* c = CFWorldNode::Create(false);
    a->NameHash() = 1;
    b->NameHash() = 2;
    c->NameHash() = 3;
    LinkChild(p, a);
    LinkChild(p, b);
    LinkChild(a, c); // queued after a, so destroyed before it
    // p is destroyed at once, but a, b and c stay live on the pending list.
    p->Release();
    EXPECT_EQ(LiveSlots(), 3u);
    EXPECT_TRUE(a->Parent().IsNone());
    EXPECT_TRUE(world.IsPendingDelete(a));
    EXPECT_TRUE(world.IsPendingDelete(b));
    EXPECT_TRUE(world.IsPendingDelete(c));
    // Delete on a node that is already queued must not add it again, which would make the list
    // loop.
    b->Delete(); // already queued: no loop in the list
    world.ProcessPendingDeletes();
    // All three are destroyed in the order c, a, b, and the list ends empty.
    EXPECT_EQ(sDestroyed, (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_EQ(world.pendingDestruction, nullptr);
    EXPECT_EQ(LiveSlots(), 0u);
}

// A queued node whose last reference goes is destroyed at once and unlinked from the list, whether
// it sits in the middle or at the head.
TEST_F(WorldNodes, ANodeReleasedWhileQueuedLeavesThePendingList)
{
    static CFMode_World* sWorld;
    CFMode_World world;
    sWorld = &world;
    world.currentPhase = 1; // during the update
    WorldNodeHooks h = {};
    h.worldOf = [](CFWorldNode*) { return sWorld; };
    InstallWorldNodeHooks(h);
    CFWorldNode* a = CFWorldNode::Create(false);
    CFWorldNode* b = CFWorldNode::Create(false);
    CFWorldNode* c = CFWorldNode::Create(false);
    for (CFWorldNode* n : {a, b, c})
        n->Delete();
    // The most recent Delete is at the head.
    EXPECT_EQ(world.pendingDestruction, c);
    b->Release(); // its last reference goes while it waits
    EXPECT_TRUE(world.IsPendingDelete(a));
    // b sat between c and a; with b gone, c links straight to a.
    EXPECT_TRUE(c->NextPendingDelete() == a->Link());
    c->Release();
    // Releasing the head moves the head on to a.
    EXPECT_EQ(world.pendingDestruction, a);
    world.ProcessPendingDeletes();
    EXPECT_EQ(LiveSlots(), 0u);
}

// With no world hook installed there is no pending list, so destroying p destroys a at once, and
// a's NODE_LIFE_KEEP_CHILDREN keeps its child alive.
TEST_F(WorldNodes, WithoutAWorldChildrenAreDestroyedAtOnce)
{
    CFWorldNode* p = CFWorldNode::Create(false);
    CFWorldNode* a = CFWorldNode::Create(false);
    LinkChild(p, a);
    CFWorldNode* kept = CFWorldNode::Create(false);
    LinkChild(a, kept);
    a->LifeFlags() = NODE_LIFE_KEEP_CHILDREN;
    p->Release();
    // Only kept survives; p and a are gone.
    EXPECT_EQ(LiveSlots(), 1u);
    EXPECT_TRUE(kept->IsValid());
    kept->Release();
}

TEST_F(WorldNodes, SetRegionStoresTheRoom)
{
    CFWorldNode* n = CFWorldNode::Create(false);
    auto* room = reinterpret_cast<CFBehaviour*>(0x40);
    // Region reads back exactly the pointer SetRegion stored, null included.
    n->SetRegion(room);
    EXPECT_EQ(n->Region(), room);
    n->SetRegion(nullptr);
    EXPECT_EQ(n->Region(), nullptr);
    n->Release();
}

} // namespace
