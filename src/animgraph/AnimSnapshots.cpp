// Snapshot nodes and the slots that hold them.
#include "animgraph/AnimSnapshots.h"

#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphClasses.h"
#include "kernel/services/qkLog.h"

#include <new>

void CFPlaybackGraphNodeSnapshot::CopyTimingFrom(const CFPlaybackGraphNode& other)
{
    CFPlaybackGraphNode::CopyTimingFrom(other);
    // mergePending is copied only when the source is itself a snapshot node; other sources leave
    // it unchanged.
    if (const auto* o = dynamic_cast<const CFPlaybackGraphNodeSnapshot*>(&other))
        mergePending = o->mergePending;
}

void CFPlaybackGraphNodeSnapshot::BeginFrame()
{
    // The countdown starts at the reference count, and a negative count gives 0.
    frameCountdown = static_cast<uint32_t>(referenceCount > 0 ? referenceCount : 0);
}

void CFPlaybackGraphNodeSnapshot::EndFrame()
{
    // The countdown stops at 0 and never moves for an unreferenced node.
    if (referenceCount > 0 && frameCountdown > 0)
        --frameCountdown;
}

void CFPlaybackGraphNodeSnapshot::Evaluate(AnimRunContext& context)
{
    const AnimPoseFormat& format = context.format;
    if (!BeginPoseEvaluate())
        return;
    // Each request merges once: mergePending is cleared before blending, and without it the held
    // pose stays unchanged.
    if (!mergePending)
        return;
    mergePending = 0;
    PlaybackLinkEntry* e = FirstLink();
    if (!e)
    {
        // With no link, the node returns to its reference state.
        ResetToReference(*this, context);
        return;
    }
    ResetRootMotion(rootMotion);
    CFPlaybackGraphNode* child = e->child;
    // A child with no valid pose or no buffer leaves this node marked invalid, with root motion
    // already reset.
    if (!child || !(child->flags & PGN_POSE_VALID) || !child->buffers[0])
    {
        flags &= ~PGN_POSE_VALID;
        return;
    }
    auto* link = static_cast<BlenderPlaybackLink*>(e->link);
    const float w = link->requestedWeight;
    const float s = w + snapshotWeight;
    // factor = w / (w + snapshotWeight), capped at 1, and 0 when the sum is not positive. Example:
    // w 0.3 and snapshotWeight 0.6 give 0.333, moving the held pose a third of the way toward the
    // child.
    float factor = s > 0.0f ? w / s : 0.0f;
    factor = factor > 1.0f ? 1.0f : factor;
    link->lerpFactor = factor;
    // Bone masks apply only when the format enables them.
    const BoneMask* mask = format.useBoneMasks ? link->mask : nullptr;
    LerpPose(Pose(format), child->Pose(format), factor, mask);
    if (format.channelCount)
        LerpChannels(Channels(), child->Channels(), format.channelCount, format.channels, factor, mask);
    ShapeWeights shapes = Shapes(format);
    if (shapes.weights)
    {
        ShapeWeights childShapes = child->Shapes(format);
        LerpShapeWeights(shapes, childShapes, factor);
    }
    // Root motion was reset above, so it blends from identity toward the child's.
    LerpRootMotion(rootMotion, child->rootMotion, factor);
}

CFPlaybackGraphNode* CreatePlaybackSnapshotNode(void* memory)
{
    // The node is constructed in memory the caller supplies.
    return new (memory) CFPlaybackGraphNodeSnapshot();
}

AnimSnapshotManager::~AnimSnapshotManager()
{
    TearDownSnapshots();
}

namespace
{
// Makes a snapshot node, binds it and gives it buffers it keeps; the slot holds one reference.
CFPlaybackGraphNodeSnapshot* SnapshotMakeNode(const PlaybackLayout& layout, AnimPassRecord* passes[3],
                                              PlaybackNodeAllocator* pool)
{
    auto* node = static_cast<CFPlaybackGraphNodeSnapshot*>(CreatePlaybackNode(layout, pool));
    if (!node)
        return nullptr;
    node->Bind(passes, nullptr, 0);
    node->flags |= PGN_PINNED;
    // The base BeginFrame is called, not the snapshot override; the reference count is then set to
    // 1 for the slot's own hold.
    node->CFPlaybackGraphNode::BeginFrame();
    node->referenceCount = 1;
    // A node without a first buffer cannot hold a pose, so it is destroyed and null is returned.
    if (!node->buffers[0])
    {
        DestroyPlaybackNode(node, pool);
        return nullptr;
    }
    return node;
}
} // namespace

bool AnimSnapshotManager::SetUpSnapshots(uint32_t slotCount, uint32_t boneCount, AnimPassRecord* passes[3],
                                         PlaybackNodeAllocator* pool)
{
    // Existing slots are torn down first, so a repeated call replaces them.
    TearDownSnapshots();
    // No slots or no pool counts as a successful setup, with snapshots unused.
    if (slotCount < 1 || !pool)
        return true;
    if (slotCount > 32)
        slotCount = 32; // the used set is one word
    const PlaybackClassRecord* pc = FindPlaybackClassRecord("CFPlaybackGraphNodeSnapshot");
    if (!ComputePlaybackLayoutFor(rootLayout, pc, 1, static_cast<int32_t>(boneCount)) ||
        !ComputePlaybackLayoutFor(childLayout, pc, 0, static_cast<int32_t>(boneCount)))
        return false;
    // Stored for TearDownSnapshots, which destroys the nodes through it.
    allocator = pool;
    requests.reserve(kSnapshotRequestCapacity);
    overflow = false;
    for (uint32_t i = 0; i < slotCount; ++i)
    {
        SnapshotSlot slot;
        slot.index = i;
        slot.root = SnapshotMakeNode(rootLayout, passes, pool);
        // The child is made only if the root was.
        slot.child = slot.root ? SnapshotMakeNode(childLayout, passes, pool) : nullptr;
        if (!slot.child)
        {
            if (slot.root)
                DestroyPlaybackNode(slot.root, pool);
            qkLog("AnimGraph: snapshot slot %u has no node or pose buffer; %u slots kept\n", i, i);
            // Slots made before the failure stay in place, as the log reports.
            return false;
        }
        if (PlaybackLinkEntry* e = slot.root->AddLink(slot.child))
        {
            // The child now has two holds: its slot's and the root link's.
            ++slot.child->referenceCount;
            e->link->index = -1;
        }
        slots.push_back(slot);
    }
    return true;
}

void AnimSnapshotManager::TearDownSnapshots()
{
    requests.clear();
    ReleaseTakenSnapshots();
    for (SnapshotSlot& s : slots)
    {
        if (s.root)
        {
            while (PlaybackLinkEntry* e = s.root->FirstLink())
                s.root->RemoveLink(e);
            DestroyPlaybackNode(s.root, allocator);
        }
        if (s.child)
            DestroyPlaybackNode(s.child, allocator);
    }
    slots.clear();
    slots.shrink_to_fit();
    usedBits = usedCount = 0;
}

void AnimSnapshotManager::Request(CFPlaybackGraphNode* node, uint32_t code)
{
    // The list is bounded: a request past the capacity is dropped and only overflow records it,
    // until BeginStep resets both.
    if (requests.size() >= kSnapshotRequestCapacity)
    {
        overflow = true;
        return;
    }
    requests.push_back(SnapshotRequest{node, code});
}

void AnimSnapshotManager::Clear(SnapshotSlot& s)
{
    s.owner = nullptr;
    s.ownerLink = nullptr;
    s.link = nullptr;
    s.weight = 0.0f;
    s.state = SNAPSHOT_FREE;
    // The bit test keeps usedCount from dropping twice for one slot; the slot's nodes stay
    // allocated for reuse.
    if (usedBits & (1u << s.index))
    {
        usedBits &= ~(1u << s.index);
        --usedCount;
    }
}

void AnimSnapshotManager::Give(SnapshotSlot& s, CFPlaybackGraphNode* owner, PlaybackLinkEntry* link,
                               float weight, const AnimRunContext& context)
{
    if (!(usedBits & (1u << s.index)))
    {
        usedBits |= 1u << s.index;
        ++usedCount;
    }
    s.owner = owner;
    s.ownerLink = nullptr;
    s.state = SNAPSHOT_TAKEN;
    s.link = link;
    s.weight = weight;
    // The link child's pose is copied into the slot's root node, whose pending merge and snapshot
    // weight then start at zero.
    s.root->CopyPoseFrom(*link->child, context);
    s.root->mergePending = 0;
    s.root->snapshotWeight = 0.0f;
}

void AnimSnapshotManager::TakeSnapshot(CFPlaybackGraphNode* owner, PlaybackLinkEntry* link,
                                       const AnimRunContext& context)
{
    // A snapshot needs an owner, a link with a buffered child, and at least one slot.
    if (!owner || !link || !link->child || !link->child->buffers[0] || slots.empty())
        return;
    const float weight = link->child->accumulatedWeight;
    // An owner that already holds a slot refreshes it: the new pose goes to the slot's child node,
    // and the slot's state and root pose are kept.
    if (SnapshotSlot* s = SlotOf(owner))
    {
        s->child->CopyPoseFrom(*link->child, context);
        s->link = link;
        s->weight = weight;
        return;
    }
    // Otherwise the first free slot in slot order is given.
    for (SnapshotSlot& s : slots)
        if (!(usedBits & (1u << s.index)))
            return Give(s, owner, link, weight, context);
    SnapshotSlot* lightest = nullptr;
    // Starting above 1 lets any weight below 1.01 win; claimed slots are never evicted, and ties
    // go to the earlier slot.
    float least = 1.01f;
    for (SnapshotSlot& s : slots)
        if (s.state != SNAPSHOT_CLAIMED && s.weight < least)
        {
            least = s.weight;
            lightest = &s;
        }
    if (!lightest)
        return Request(owner, SNAPSHOT_NO_SLOT);
    // Only a strictly lighter slot is evicted. Example: slots at 0.2 (taken) and 0.5 (claimed)
    // with a new weight of 0.4 evict the first; a new weight of 0.1 is refused.
    if (!(lightest->weight < weight))
        return Request(owner, SNAPSHOT_ALL_HEAVIER);
    // The evicted owner is recorded in the request list before its slot is given away.
    Request(lightest->owner, SNAPSHOT_EVICTED);
    Give(*lightest, owner, link, weight, context);
}

SnapshotSlot* AnimSnapshotManager::ClaimSnapshot(CFPlaybackGraphNode* owner)
{
    for (SnapshotSlot& s : slots)
        if (s.state != SNAPSHOT_CLAIMED && s.owner == owner && owner)
        {
            s.state = SNAPSHOT_CLAIMED;
            return &s;
        }
    // A failed claim is recorded as a request.
    Request(owner, SNAPSHOT_NO_SLOT_TO_CLAIM);
    return nullptr;
}

SnapshotSlot* AnimSnapshotManager::SlotOf(const CFPlaybackGraphNode* owner)
{
    for (SnapshotSlot& s : slots)
        if (owner && s.owner == owner)
            return &s;
    return nullptr;
}

void AnimSnapshotManager::FreeSlotOf(const CFPlaybackGraphNode* owner)
{
    if (SnapshotSlot* s = SlotOf(owner))
        Clear(*s);
}

void AnimSnapshotManager::BeginStep()
{
    // Requests and overflow last one step.
    requests.clear();
    overflow = false;
}

void AnimSnapshotManager::ReleaseTakenSnapshots()
{
    for (SnapshotSlot& s : slots)
        if (s.state == SNAPSHOT_TAKEN)
            Clear(s);
}
