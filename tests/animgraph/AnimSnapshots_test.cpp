// Pose snapshots: slots taken, claimed, evicted and released; the frozen pose and its merges.
#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimSnapshots.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
// Three bones for every layout and pose here; X reads bone 1, so at least two are needed.
constexpr uint32_t kSnapshotTestBones = 3;

// Pools, passes and posed nodes for snapshot slots to copy from.
struct SnapshotTestRig
{
    // Room for 32 nodes: the four-slot test takes 8 for its slots and 2 for each of its six
    // owners, 20 in all.
    PlaybackNodePool nodes{32};
    PoseBufferPool poses;
    AnimRunContext context;
    PlaybackLayout ownerLayout, leafLayout;
    // Nodes from Make, returned to the pool in the destructor.
    std::vector<CFPlaybackGraphNode*> made;
    AnimSnapshotManager manager;

    explicit SnapshotTestRig(uint32_t slots)
    {
        RegisterAnimGraphModule();
        // The bone count is set before Configure and the layouts, which read it.
        context.format.boneCount = kSnapshotTestBones;
        poses.Configure(context.format, 32);
        context.passes[0].pool = &poses;
        const PlaybackClassRecord* root = FindPlaybackClassRecord("CFPlaybackGraphNode");
        EXPECT_TRUE(ComputePlaybackLayoutFor(ownerLayout, root, 2, kSnapshotTestBones));
        EXPECT_TRUE(ComputePlaybackLayoutFor(leafLayout, root, 0, kSnapshotTestBones));
        EXPECT_TRUE(manager.SetUpSnapshots(slots, kSnapshotTestBones, Passes(), &nodes));
    }
    ~SnapshotTestRig()
    {
        // Snapshots are torn down first, then the test's own nodes go back to the shared pool.
        manager.TearDownSnapshots();
        for (CFPlaybackGraphNode* n : made)
            DestroyPlaybackNode(n, &nodes);
    }
    AnimPassRecord** Passes()
    {
        // Static, so the returned pointer outlives the call; refilled on each call, so it points
        // at the passes of whichever rig on this thread called last.
        static thread_local AnimPassRecord* p[3];
        p[0] = &context.passes[0];
        p[1] = &context.passes[1];
        p[2] = &context.passes[2];
        return p;
    }
    CFPlaybackGraphNode* Make(const PlaybackLayout& l)
    {
        CFPlaybackGraphNode* n = CreatePlaybackNode(l, &nodes);
        n->Bind(Passes(), nullptr, 0);
        n->flags |= PGN_PINNED;
        n->BeginFrame();
        made.push_back(n);
        return n;
    }
    // An owner with one link to a leaf posed at x, of accumulated weight w.
    PlaybackLinkEntry* Owner(float x, float w)
    {
        CFPlaybackGraphNode* owner = Make(ownerLayout);
        CFPlaybackGraphNode* leaf = Make(leafLayout);
        SetX(leaf, x);
        leaf->accumulatedWeight = w;
        PlaybackLinkEntry* e = owner->AddLink(leaf);
        // TakeSnapshot needs both the owner node and its link entry, so each entry is mapped back
        // to its owner.
        ownerOf[e] = owner;
        return e;
    }
    std::map<PlaybackLinkEntry*, CFPlaybackGraphNode*> ownerOf;
    void SetX(CFPlaybackGraphNode* n, float x)
    {
        ResetPose(n->Pose(context.format));
        // After ResetPose every bone gets the same x, so X can read any one of them.
        auto* bones = static_cast<FullBonePose*>(n->buffers[0]);
        for (uint32_t b = 0; b < kSnapshotTestBones; ++b)
            bones[b].position.x = x;
    }
    static float X(const CFPlaybackGraphNode* n)
    {
        return static_cast<const FullBonePose*>(n->buffers[0])[1].position.x;
    }
};

} // namespace

TEST(AnimSnapshots, NoSlotsDisableSnapshots)
{
    SnapshotTestRig rig(0);
    EXPECT_EQ(rig.manager.SlotCount(), 0u);
    PlaybackLinkEntry* e = rig.Owner(1.0f, 0.5f);
    // With no slots the take does nothing: no slot used, and the pool still holds only the owner
    // and its leaf.
    rig.manager.TakeSnapshot(rig.ownerOf.at(e), e, rig.context);
    EXPECT_EQ(rig.manager.UsedCount(), 0u);
    EXPECT_EQ(rig.nodes.InUse(), 2u);
}

TEST(AnimSnapshots, RapidTransitionsKeepTheHeaviestPoses)
{
    SnapshotTestRig rig(4);
    ASSERT_EQ(rig.manager.SlotCount(), 4u);
    // Four slots make 8 nodes before any owner exists.
    EXPECT_EQ(rig.nodes.InUse(), 8u); // a root and a child per slot
    // Slot i ends up holding the pose x = i at weight weights[i].
    const float weights[] = {0.5f, 0.2f, 0.4f, 0.3f};
    std::vector<PlaybackLinkEntry*> owners;
    for (int i = 0; i < 4; ++i)
    {
        owners.push_back(rig.Owner(static_cast<float>(i), weights[i]));
        rig.manager.TakeSnapshot(rig.ownerOf.at(owners.back()), owners.back(), rig.context);
    }
    EXPECT_EQ(rig.manager.UsedCount(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(rig.manager.slots[i].state, SNAPSHOT_TAKEN);
        EXPECT_EQ(SnapshotTestRig::X(rig.manager.slots[i].root), static_cast<float>(i));
    }
    // A fifth lighter than all: refused with code 2.
    PlaybackLinkEntry* light = rig.Owner(9.0f, 0.1f);
    rig.manager.TakeSnapshot(rig.ownerOf.at(light), light, rig.context);
    ASSERT_EQ(rig.manager.requests.size(), 1u);
    EXPECT_EQ(rig.manager.requests[0].code, static_cast<uint32_t>(SNAPSHOT_ALL_HEAVIER));
    EXPECT_EQ(rig.manager.requests[0].node, rig.ownerOf.at(light));
    // A heavier one evicts the lightest (0.2) with code 3 for its owner.
    PlaybackLinkEntry* heavy = rig.Owner(7.0f, 0.35f);
    rig.manager.TakeSnapshot(rig.ownerOf.at(heavy), heavy, rig.context);
    ASSERT_EQ(rig.manager.requests.size(), 2u);
    EXPECT_EQ(rig.manager.requests[1].code, static_cast<uint32_t>(SNAPSHOT_EVICTED));
    EXPECT_EQ(rig.manager.requests[1].node, rig.ownerOf.at(owners[1]));
    EXPECT_EQ(rig.manager.slots[1].owner, rig.ownerOf.at(heavy));
    EXPECT_EQ(SnapshotTestRig::X(rig.manager.slots[1].root), 7.0f);
    // Taking again for an owner that holds a slot goes into the slot's child.
    rig.SetX(owners[0]->child, 42.0f);
    rig.manager.TakeSnapshot(rig.ownerOf.at(owners[0]), owners[0], rig.context);
    EXPECT_EQ(SnapshotTestRig::X(rig.manager.slots[0].root), 0.0f);
    EXPECT_EQ(SnapshotTestRig::X(rig.manager.slots[0].child), 42.0f);

    // Claimed slots survive the step's end; the rest are freed.
    ASSERT_NE(rig.manager.ClaimSnapshot(rig.ownerOf.at(owners[2])), nullptr);
    // The light owner never got a slot, so its claim fails and is reported.
    EXPECT_EQ(rig.manager.ClaimSnapshot(rig.ownerOf.at(light)), nullptr);
    EXPECT_EQ(rig.manager.requests.back().code, static_cast<uint32_t>(SNAPSHOT_NO_SLOT_TO_CLAIM));
    // The three slots still only taken are freed; slot 2, claimed, stays.
    rig.manager.ReleaseTakenSnapshots();
    EXPECT_EQ(rig.manager.UsedCount(), 1u);
    EXPECT_EQ(rig.manager.slots[2].state, SNAPSHOT_CLAIMED);
    EXPECT_EQ(rig.manager.slots[0].owner, nullptr);
    // The request list keeps its capacity: a full list sets the overflow flag.
    for (int i = 0; i < 3; ++i)
        rig.manager.ClaimSnapshot(nullptr);
    EXPECT_EQ(rig.manager.requests.size(), kSnapshotRequestCapacity);
    EXPECT_TRUE(rig.manager.overflow);
    // A new step empties the list and clears overflow.
    rig.manager.BeginStep();
    EXPECT_TRUE(rig.manager.requests.empty());
    EXPECT_FALSE(rig.manager.overflow);
    rig.manager.FreeSlotOf(rig.ownerOf.at(owners[2]));
    EXPECT_EQ(rig.manager.UsedCount(), 0u);
}

TEST(AnimSnapshots, MergesMoveTheFrozenPoseByTheWeights)
{
    struct Case
    {
        float requested, snapshot, expectX;
    };
    const Case cases[] = {
        {0.25f, 0.75f, 12.5f}, // a quarter of the way from 10 to 20
        {0.0f, 0.0f, 10.0f},   // both 0: unchanged
        {1.0f, 0.0f, 20.0f},
    };
    for (const Case& k : cases)
    {
        SnapshotTestRig rig(1);
        SnapshotSlot& slot = rig.manager.slots[0];
        rig.SetX(slot.root, 10.0f);
        rig.SetX(slot.child, 20.0f);
        // The requested weight sits on the root's first link, the one to the slot's child.
        static_cast<BlenderPlaybackLink*>(slot.root->FirstLink()->link)->requestedWeight = k.requested;
        slot.root->snapshotWeight = k.snapshot;
        // A pending merge makes the root's next Evaluate blend toward the child, then clears the
        // flag.
        slot.root->mergePending = 1;
        // The child is evaluated first so its pose is ready when the root merges.
        slot.child->Evaluate(rig.context);
        slot.root->Evaluate(rig.context);
        EXPECT_TRUE(slot.root->flags & PGN_POSE_VALID);
        EXPECT_FLOAT_EQ(SnapshotTestRig::X(slot.root), k.expectX);
        EXPECT_EQ(slot.root->mergePending, 0u);
        // Without a new merge the pose stays, frame after frame, buffers kept.
        for (int i = 0; i < 2; ++i)
        {
            slot.root->Evaluate(rig.context);
            // EndFrame keeps the root's buffer, so the merged pose is still there on the next
            // frame.
            slot.root->EndFrame();
            EXPECT_FLOAT_EQ(SnapshotTestRig::X(slot.root), k.expectX);
            EXPECT_NE(slot.root->buffers[0], nullptr);
        }
    }
}
