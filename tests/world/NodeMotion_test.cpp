// Replica names, replication with siblings, placement, movement, commits and attachment records.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SectorTestWorld.h"
#include "world/AttachmentStore.h"
#include "world/NodeMotion.h"
#include "world/NodeWalk.h"
#include "world/Transform.h"
#include "world/WorldFile.h"

namespace
{

// TearDown clears the body callbacks and the frame step, which are set globally, so they do not
// leak into other tests.
class NodeMotion : public SectorWorld
{
  protected:
    void TearDown() override
    {
        SetNodeMotionBodies(nullptr);
        SetNodeMotionFrameStep(0.0f);
        SectorWorld::TearDown();
    }
    // A node with a committed transform at the position (a moving one with a pending copy when asked).
    CFWorldNode* Placed(const char* name, Vec4 position, bool moving = false)
    {
        CFWorldNode* n = MakeNode(name);
        // A moving node takes a MovingTransform and gets a pending copy with the same values. A
        // still node has only the committed transform.
        Transform* t = moving ? static_cast<Transform*>(TakePooledMovingTransform()) : TakePooledTransform();
        EXPECT_NE(t, nullptr);
        t->position = position;
        n->CommittedTransform() = t;
        if (moving)
        {
            Transform* p = TakePooledTransform();
            p->CopyFrom(*t);
            n->PendingTransform() = p;
        }
        return n;
    }
    // Reads the committed position, which the motion calls below move. Pending changes show here
    // only after a commit.
    static Vec4 At(CFWorldNode* n) { return n->CommittedTransform()->position; }
};

TEST_F(NodeMotion, ReplicaNamesFromFormatsAndCounter)
{
    struct Case
    {
        const char* label;
        const char* source;
        const char* format;
        int32_t counter;
        uint32_t expected;
    } cases[] = {
        {"suffix after %s", "door", "%s_left", -1, 0x65b1caf8u},
        {"text before %s dropped", "door", "copy%s_left", -1, 0x65b1caf8u},
        {"%S as well", "door", "%S_left", -1, 0x65b1caf8u},
        {"no %s, counter 7", "crate", "crate", 7, 0xcc5a0f90u},
        {"no format, no counter", "crate", nullptr, -1, 0u},
        {"pool member 1", "owner", "1", -1, 0xd0f37027u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFWorldNode::ReplicaNameHash(H(c.source), c.format, c.counter), c.expected) << c.label;
    EXPECT_EQ(0x65b1caf8u, H("door_left"));
    EXPECT_EQ(0xcc5a0f90u, H("crate_r7"));
    EXPECT_EQ(0xd0f37027u, H("1"));
}

TEST_F(NodeMotion, ReplicationCountsAndVisitsEverySiblingOnce)
{
    CFWorldNode* parent = Placed("parent", {0, 0, 0, 1});
    parent->LinkAsSibling(SectorAt(1), nullptr);
    std::vector<CFWorldNode*> ring;
    for (const char* name : {"crate", "b", "c"})
    {
        CFWorldNode* n = Placed(name, {1, 0, 0, 1});
        n->LinkAsChild(SectorAt(1), parent);
        ring.push_back(n);
    }
    // The counter goes up with each replica: the first copy is named _r7 and the next _r8.
    CFWorldNode::SetReplicaCounter(7);
    CFWorldNode* r7 = CFWorldNode::Replicate(ring[0], ring[0], nullptr, true, "crate", false, false, true, 0, nullptr);
    ASSERT_NE(r7, nullptr);
    EXPECT_EQ(r7->NameHash(), H("crate_r7"));
    EXPECT_TRUE(r7->LifeFlags() & NODE_LIFE_REPLICA);
    EXPECT_EQ(r7->NodeSector(), SectorAt(1));
    CFWorldNode* r8 = CFWorldNode::Replicate(ring[0], ring[0], nullptr, true, "crate", false, false, true, 0, nullptr);
    EXPECT_EQ(r8->NameHash(), H("crate_r8"));

    // With siblings: each of the four others once (the two replicas included), none of the new copies.
    int before = 0;
    ForEachInRing(CFWorldNode::FromLink(parent->FirstChild()), [&](CFWorldNode*) { ++before; });
    // Three original children plus the two replicas make 5 in the parent's ring.
    EXPECT_EQ(before, 5);
    // The sibling flag is set here, so each of the 5 nodes already in the ring is copied once and
    // the copies themselves are skipped: 5 + 5 = 10 afterwards.
    CFWorldNode* copy = CFWorldNode::Replicate(ring[0], ring[0], nullptr, true, "%s_x", false, true, false, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    int after = 0;
    int marked = 0;
    ForEachInRing(CFWorldNode::FromLink(parent->FirstChild()),
                  [&](CFWorldNode* n)
                  {
                      ++after;
                      marked += (n->LifeFlags() & NODE_LIFE_REPLICATION_MARK) ? 1 : 0;
                  });
    EXPECT_EQ(after, 10);
    // The replication mark tells copies from originals during the walk, and it is cleared on every
    // node afterwards.
    EXPECT_EQ(marked, 0) << "the marks are cleared";
    EXPECT_EQ(copy->NameHash(), H("crate_x"));
    EXPECT_NE(world->FindNode(H("c_x"), nullptr, nullptr, 0), nullptr) << "copies enter the name tree";
}

TEST_F(NodeMotion, PlaceReparentsOnlyForAnotherRoomOrSector)
{
    CFWorldNode* node = Placed("node", {0, 0, 0, 1});
    CFWorldNode* near = Placed("near", {5, 0, 0, 1});
    CFWorldNode* far = Placed("far", {9, 0, 0, 1});
    node->LinkAsSibling(SectorAt(1), nullptr);
    near->LinkAsSibling(SectorAt(1), nullptr);
    far->LinkAsSibling(SectorAt(2), nullptr);
    const Vec4 to{2, 3, 4, 1};
    // "near" is in the same sector, so only the position changes and the node stays a root of
    // sector 1.
    node->Place(&to, nullptr, near, nullptr, false);
    EXPECT_EQ(At(node).x, 2.0f);
    EXPECT_EQ(node->NodeSector(), SectorAt(1));
    EXPECT_TRUE(node->Parent().IsNone());
    node->PlaceAtNode(far, false, false, false);
    EXPECT_EQ(At(node).x, 9.0f);
    EXPECT_EQ(node->NodeSector(), SectorAt(2)) << "beside a target of another sector";
    // Without a transform nothing happens.
    CFWorldNode* bare = MakeNode("bare");
    bare->LinkAsSibling(SectorAt(1), nullptr);
    // "bare" has no transform, so it stays in sector 1 even with a target in sector 2.
    bare->Place(&to, nullptr, far, nullptr, false);
    EXPECT_EQ(bare->NodeSector(), SectorAt(1));
}

// However a node is moved into another sector, its children and their children end there with it.
TEST_F(NodeMotion, EveryWayIntoAnotherSectorCarriesTheSubtree)
{
    struct Case
    {
        const char* label;
        void (*move)(CFWorldNode* node, CFWorldNode* dest, Sector* to);
        // Only reparenting under a node leaves mover with a parent (dest). Every other way leaves
        // it a root of the target sector.
        bool underDest;
    } cases[] = {
        {"Place into a sector",
         [](CFWorldNode* n, CFWorldNode*, Sector* to)
         {
             const Vec4 p{1, 2, 3, 1};
             n->Place(&p, nullptr, nullptr, to, true);
         },
         false},
        {"Place beside a target", [](CFWorldNode* n, CFWorldNode* d, Sector*) { n->Place(nullptr, nullptr, d, nullptr, true); },
         false},
        {"PlaceAtNode", [](CFWorldNode* n, CFWorldNode* d, Sector*) { n->PlaceAtNode(d, true, true, true); }, false},
        {"Reparent under a node", [](CFWorldNode* n, CFWorldNode* d, Sector*) { n->Reparent(d); }, true},
        {"Reparent into a sector", [](CFWorldNode* n, CFWorldNode*, Sector* to) { n->Reparent(nullptr, to); }, false},
    };
    Sector* from = SectorAt(1);
    Sector* to = SectorAt(2);
    CFWorldNode* dest = Placed("dest", {9, 0, 0, 1});
    dest->LinkAsSibling(to, nullptr);
    for (const Case& c : cases)
    {
        CFWorldNode* mover = Placed("mover", {0, 0, 0, 1});
        CFWorldNode* first = Placed("first", {1, 0, 0, 1});
        CFWorldNode* second = Placed("second", {2, 0, 0, 1});
        CFWorldNode* grand = Placed("grand", {3, 0, 0, 1});
        mover->LinkAsSibling(from, nullptr);
        first->LinkAsChild(from, mover);
        second->LinkAsChild(from, mover);
        grand->LinkAsChild(from, first);
        // The live counts are taken before the move, to check that all four nodes leave from and
        // arrive in to.
        const int32_t fromCount = from->liveNodeCount;
        const int32_t toCount = to->liveNodeCount;

        c.move(mover, dest, to);

        for (CFWorldNode* n : {mover, first, second, grand})
            EXPECT_EQ(n->NodeSector(), to) << c.label;
        EXPECT_EQ(from->liveNodeCount, fromCount - 4) << c.label;
        EXPECT_EQ(to->liveNodeCount, toCount + 4) << c.label;
        EXPECT_EQ(CFWorldNode::FromLink(first->Parent()), mover) << c.label;
        EXPECT_EQ(CFWorldNode::FromLink(second->Parent()), mover) << c.label;
        EXPECT_EQ(CFWorldNode::FromLink(grand->Parent()), first) << c.label;
        EXPECT_EQ(CFWorldNode::FromLink(mover->Parent()), c.underDest ? dest : nullptr) << c.label;
        EXPECT_EQ(from->RootNode(), nullptr) << c.label << ": nothing is left behind";
        // Each case builds a new subtree in from, and the check above expects from to end empty.
        // So mover is moved on to root before the next case.
        mover->Reparent(nullptr, root); // out of the way of the next case
    }
}

TEST_F(NodeMotion, MoveTowardsInPlainModeWithSpeedLimit)
{
    // With a step of 0.1, covering a distance of 1 in one frame needs a speed of 10. A limit of 2
    // allows 2 × 0.1 = 0.2, a limit of 20 allows the full 1, and 0 means no limit.
    SetNodeMotionFrameStep(0.1f);
    struct Case
    {
        float maxSpeed;
        float expectedX;
    } cases[] = {{0.0f, 1.0f}, {2.0f, 0.2f}, {20.0f, 1.0f}};
    for (const Case& c : cases)
    {
        CFWorldNode* n = Placed("mover", {0, 0, 0, 1});
        n->MoveTowards({1, 0, 0, 1}, nullptr, c.maxSpeed, 0.5f, 0.0f); // wanted speed 10
        EXPECT_NEAR(At(n).x, c.expectedX, 1e-5f) << c.maxSpeed;
        n->Release();
    }
}

struct BodyDouble
{
    static Vec4 velocity;
    // Reports every node as a rigid body with turning off. get and set read and write one static
    // velocity, so the test can inspect what the mover asked for.
    static int32_t mode(CFWorldNode*, bool* turn)
    {
        *turn = false;
        return NODE_BODY_RIGID;
    }
    static Vec4 get(CFWorldNode*) { return velocity; }
    static void set(CFWorldNode*, const Vec4& v) { velocity = v; }
};
Vec4 BodyDouble::velocity = {};

TEST_F(NodeMotion, RigidDampingKeepsOrTakesTheWantedVelocity)
{
    static const NodeMotionBodies bodies{BodyDouble::mode, BodyDouble::get, BodyDouble::set, nullptr, nullptr};
    SetNodeMotionBodies(&bodies);
    // At 60 steps a second, reaching x = 1 in one step needs 60 units per second. Damping 0 keeps
    // the body's 3, and damping 1 takes the full 60.
    SetNodeMotionFrameStep(1.0f / 60.0f);
    struct Case
    {
        float damping;
        float expectedX;
    } cases[] = {{0.0f, 3.0f}, {1.0f, 60.0f}};
    for (const Case& c : cases)
    {
        BodyDouble::velocity = {3, 0, 0, 0};
        CFWorldNode* n = Placed("body", {0, 0, 0, 1}, true);
        n->MoveTowards({1, 0, 0, 1}, nullptr, 0.0f, c.damping, 0.0f); // wanted: 60 per second
        EXPECT_NEAR(BodyDouble::velocity.x, c.expectedX, 1e-3f) << c.damping;
        // The committed transform stores the per-step velocity, which is the per-second value
        // divided by 60.
        EXPECT_NEAR(static_cast<MovingTransform*>(n->CommittedTransform())->velocity.x, c.expectedX / 60.0f, 1e-4f);
        EXPECT_EQ(At(n).x, 0.0f) << "the simulation moves a body";
        n->Release();
    }
}

TEST_F(NodeMotion, MoveByCarriesChildrenRigidly)
{
    CFWorldNode* parent = Placed("parent", {0, 0, 0, 1});
    CFWorldNode* child = Placed("child", {1, 0, 0, 1});
    parent->LinkAsSibling(SectorAt(1), nullptr);
    child->LinkAsChild(SectorAt(1), parent);
    const Vec4 offset{5, 0, 0, 0};
    // The child's committed position follows the parent's offset: 1 + 5 = 6.
    parent->MoveBy(&offset, nullptr, 0, true);
    EXPECT_NEAR(At(parent).x, 5.0f, 1e-5f);
    EXPECT_NEAR(At(child).x, 6.0f, 1e-5f);
    // A quarter turn about y carries the child around the parent.
    Quaternion quarter = {0, std::sin(0.7853982f), 0, std::cos(0.7853982f)};
    parent->MoveBy(nullptr, &quarter, 0, true);
    EXPECT_NEAR(std::fabs(At(child).z), 1.0f, 1e-4f);
    EXPECT_NEAR(At(child).x, 5.0f, 1e-4f);
    // No delta: the children stay.
    parent->CommittedTransform()->position.x = 50.0f;
    // The position was written directly, so there is no move delta and the child stays at 5.
    parent->TransformChanged(true, nullptr);
    EXPECT_NEAR(At(child).x, 5.0f, 1e-4f);
}

TEST_F(NodeMotion, DirectSetSurvivesTheCommit)
{
    CFWorldNode* n = Placed("moving", {0, 0, 0, 1}, true);
    n->PendingTransform()->position.x = 4.0f;
    // The direct set copies pending to committed at once and marks it. The next CommitTransform
    // skips one copy, so the value 7 shows only on the second commit.
    n->TransformChanged(false, nullptr); // pending copied at once, marked as set directly
    EXPECT_EQ(At(n).x, 4.0f);
    n->PendingTransform()->position.x = 7.0f;
    n->CommitTransform();
    EXPECT_EQ(At(n).x, 4.0f) << "the commit of that frame passes";
    n->CommitTransform();
    EXPECT_EQ(At(n).x, 7.0f);
}

TEST_F(NodeMotion, AttachmentStoreLowersItsHighestAndUpdatesAttachedNodes)
{
    AttachmentStore store;
    // The store has four records. Taking three uses indices 0 to 2, so highestUsed is 2.
    ASSERT_TRUE(store.Init(4));
    AttachmentRecord* a = store.Take();
    AttachmentRecord* b = store.Take();
    AttachmentRecord* c = store.Take();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(store.highestUsed, 2);
    store.Free(c);
    // Freeing the top record lowers highestUsed to 1. Freeing index 0 then only sets lowestFree to
    // 0.
    EXPECT_EQ(store.highestUsed, 1);
    store.Free(a);
    EXPECT_EQ(store.highestUsed, 1);
    EXPECT_EQ(store.lowestFree, 0);
    store.Destroy();

    // The world-level store that AttachToNode takes its records from. It has room for eight.
    ASSERT_NE(AddAttachmentStore(&world->fileState.attachmentStores, 8), nullptr);
    CFWorldNode* target = Placed("target", {3, 4, 5, 1});
    CFWorldNode* rider = Placed("rider", {0, 0, 0, 1});
    target->LinkAsSibling(SectorAt(1), nullptr);
    rider->LinkAsSibling(SectorAt(1), nullptr);
    ASSERT_EQ(rider->AttachToNode(target, 0, 0x1, nullptr, false), 1);
    rider->ResolveAttachment();
    // UpdateAll moves riders only after the frame stamp has advanced. The rider then takes the
    // target's position (3, 4, 5).
    AdvanceAttachmentFrameStamp();
    world->fileState.attachmentStores->UpdateAll();
    EXPECT_EQ(At(rider).x, 3.0f);
    EXPECT_EQ(At(rider).z, 5.0f);
    // Once per frame stamp.
    target->CommittedTransform()->position.x = 10.0f;
    // The stamp is unchanged, so this update does nothing and x stays 3 despite the target moving
    // to 10.
    rider->UpdateAttachedTransform(true);
    EXPECT_EQ(At(rider).x, 3.0f);
    AdvanceAttachmentFrameStamp();
    rider->UpdateAttachedTransform(true);
    EXPECT_EQ(At(rider).x, 10.0f);
    rider->Detach();
}

} // namespace
