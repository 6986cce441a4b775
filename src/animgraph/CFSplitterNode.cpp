// Splitter nodes: bone weights spread down the actor's hierarchy, per-link masks and the masked mix.
#include "animgraph/CFSplitterNode.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphHooks.h"
#include "kernel/qmInterpolation.h"
#include "kernel/qkByteOrder.h"

#include <cstddef>
#include <new>

namespace
{
template <typename Bone> void MixBone(Bone* own, const Bone* child, uint32_t b, float q)
{
    // A full weight copies the whole bone, including any scale, and skips the blend.
    if (q >= 1.0f)
    {
        own[b] = child[b];
        return;
    }
    // Position is blended linearly. For example, with q 0.25 the result is 0.75 of the own
    // position plus 0.25 of the child's.
    const float k = 1.0f - q;
    own[b].position.x = k * own[b].position.x + q * child[b].position.x;
    own[b].position.y = k * own[b].position.y + q * child[b].position.y;
    own[b].position.z = k * own[b].position.z + q * child[b].position.z;
    // The current rotation is copied because the slerp writes into the same bone it reads from.
    const Quaternion a = own[b].rotation;
    qmQuatSlerpBisect(own[b].rotation, a, child[b].rotation, q);
    // Only full bones carry scale, so compact bones blend position and rotation alone.
    if constexpr (sizeof(Bone) == sizeof(FullBonePose))
    {
        own[b].scale.x = k * own[b].scale.x + q * child[b].scale.x;
        own[b].scale.y = k * own[b].scale.y + q * child[b].scale.y;
        own[b].scale.z = k * own[b].scale.z + q * child[b].scale.z;
    }
}

DesignerSplitterLink* LinkOf(const CFDesignerGraphNode* node, uint32_t index)
{
    // Gives null for a null node or an out-of-range index. The link is cast without a type check.
    if (!node || index >= node->links.count)
        return nullptr;
    return static_cast<DesignerSplitterLink*>(node->links.entries[index].link);
}
} // namespace

void SplitterPlaybackLink::RebuildMask(uint32_t boneCount)
{
    if (!mask)
        return;
    // The mask's bone count is clamped to its capacity. For example, 80 bones with a capacity of
    // 64 give 64.
    mask->boneCount = boneCount <= mask->capacity ? boneCount : mask->capacity;
    BoneMaskClearAll(*mask);
    // Only bones with a positive weight get their bit set. Bones past boneWeightCount, or every
    // bone when there is no weight array, stay cleared.
    for (uint32_t b = 0; b < mask->boneCount && b < boneWeightCount && boneWeights; ++b)
        if (boneWeights[b] > 0.0f)
            BoneMaskSet(*mask, b, true);
}

void CFPlaybackGraphNodeSplitter::UpdateWeights()
{
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
        e->link->weight = 1.0f;
}

void CFPlaybackGraphNodeSplitter::Evaluate(AnimRunContext& context)
{
    const AnimPoseFormat& format = context.format;
    if (!BeginPoseEvaluate())
        return;
    // Bones no link weights show the reference pose rather than what the pooled buffer held before.
    ResetToReference(*this, context);
    // With no links the node keeps the reference pose and stays valid.
    if (!FirstLink())
        return;
    PoseView pose = Pose(format);
    ShapeWeights shapes = Shapes(format);
    uint32_t counted = 0;
    // Links blend in order over the running pose, so later links win where their weights overlap.
    // For example, if link A sets bone 5 and then link B has weight 0.5 on bone 5, the result is
    // half A and half B.
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
    {
        auto* link = static_cast<SplitterPlaybackLink*>(e->link);
        CFPlaybackGraphNode* child = e->child;
        if (!child || !(child->flags & PGN_POSE_VALID) || !child->buffers[0])
            continue;
        const float* q = link->boneWeights;
        // The mask is used only when the format asks for bone masks. Otherwise a bone is skipped
        // unless its weight is above 0.
        const BoneMask* mask = format.useBoneMasks ? link->mask : nullptr;
        PoseView src = child->Pose(format);
        const uint32_t n = pose.boneCount < link->boneWeightCount ? pose.boneCount : link->boneWeightCount;
        // If the child's bone count differs from this pose's, no bones are mixed from that child.
        for (uint32_t b = 0; q && b < n && src.boneCount == pose.boneCount; ++b)
        {
            if (mask ? !BoneMaskTest(*mask, b) : !(q[b] > 0.0f))
                continue;
            if (pose.compact)
                MixBone(static_cast<CompactBonePose*>(pose.bones), static_cast<const CompactBonePose*>(src.bones),
                        b, q[b]);
            else
                MixBone(static_cast<FullBonePose*>(pose.bones), static_cast<const FullBonePose*>(src.bones), b,
                        q[b]);
        }
        // Root motion follows bone 0's weight. It is skipped when a mask leaves bone 0 out.
        if (q && n && (!mask || BoneMaskTest(*mask, 0)))
            LerpRootMotion(rootMotion, child->rootMotion, q[0]);
        if (shapes.weights)
        {
            ShapeWeights childShapes = child->Shapes(format);
            // Shapes and channels are added at full weight from every used child, whatever its
            // bone weights are.
            AddShapeWeighted(shapes, childShapes, 1.0f);
        }
        if (format.channelCount)
            AddChannelsWeighted(Channels(), child->Channels(), format.channelCount, format.channels, 1.0f,
                                link->mask);
        // Only children that were used have their frame ended here. Children skipped above are not
        // ended.
        child->EndFrame();
        ++counted;
    }
    // When no child had a valid pose, the reference pose is marked invalid.
    if (!counted)
        flags &= ~PGN_POSE_VALID;
}

CFDesignerGraphNodeSplitter::CFDesignerGraphNodeSplitter() : CFDesignerGraphNode("CFPlaybackGraphNodeSplitter", 0)
{
}

DesignerSplitterLink* CFDesignerGraphNodeSplitter::SplitterLink(uint32_t index) const
{
    return LinkOf(this, index);
}

bool CFDesignerGraphNodeSplitter::IsChildActive(int32_t index)
{
    // A link is active when its index is in range and it has a child connected.
    return index >= 0 && static_cast<uint32_t>(index) < links.count && links.entries[index].child;
}

void CFDesignerGraphNodeSplitter::OnLinkAttached(PlaybackLinkEntry* entry)
{
    if (!entry || !entry->link)
        return;
    auto* link = static_cast<SplitterPlaybackLink*>(entry->link);
    // The playback link shares the weight array of the designer link that owns it; the array is
    // not copied. If several designer links match, the last one wins.
    for (uint32_t i = 0; i < links.count; ++i)
        if (DesignerSplitterLink* d = LinkOf(this, i); d && d->playbackLink == entry)
        {
            link->boneWeights = d->boneWeights;
            link->boneWeightCount = d->boneCount;
        }
}

bool CFDesignerGraphNodeSplitter::IsLinkEnabled(int32_t)
{
    // The per-bone test is the playback link's mask; a link is never switched off as a whole.
    return true;
}

void FillSplitterBoneWeights(const ActorInstance* actor, const uint32_t* keys, const float* pairWeights,
                             uint32_t pairCount, float* weights, uint32_t boneCount)
{
    if (!weights)
        return;
    // All boneCount weights start at 0, even when there is no actor to fill them from.
    for (uint32_t b = 0; b < boneCount; ++b)
        weights[b] = 0.0f;
    if (!actor || !actor->nodes)
        return;
    // Only bones that have an actor node can take a nonzero weight.
    const uint32_t n = actor->nodeCount < boneCount ? actor->nodeCount : boneCount;
    // Nodes are depth first, so a parent's weight is final before its children are reached.
    for (uint32_t i = 0; i < n; ++i)
    {
        const NodeInstance& node = actor->nodes[i];
        float w = 0.0f;
        if (i > 0 && node.parent)
        {
            // The parent's index comes from pointer distance. It is used only when the parent
            // comes earlier in the node order.
            const auto p = static_cast<uint64_t>(node.parent - actor->nodes);
            if (p < i)
                w = weights[p];
        }
        // The first pair that matches the bone's key wins. For example, with pairs (spine 1, arm
        // 0.5), bones under the spine get 1, bones under the arm get 0.5, and every other bone
        // gets 0.
        for (uint32_t k = 0; k < pairCount; ++k)
            if (keys[k] == node.nameHash)
            {
                w = pairWeights[k];
                break;
            }
        weights[i] = w;
    }
}

CFDesignerGraphNode* CreateDesignerSplitterNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeSplitter();
}

CFPlaybackGraphNode* CreatePlaybackSplitterNode(void* memory)
{
    return new (memory) CFPlaybackGraphNodeSplitter();
}

PlaybackLink* CreateSplitterPlaybackLink(void* memory)
{
    return new (memory) SplitterPlaybackLink();
}

void SplitterAttachToGraph(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!a || !node || !node->links.count || a->boneCount <= 0)
        return;
    const auto bones = static_cast<uint32_t>(a->boneCount);
    // One zeroed block holds every link's weights. For example, with 3 links and 40 bones it holds
    // 120 floats, and link 2's slice starts at float 80.
    float* block = new (std::nothrow) float[static_cast<size_t>(bones) * node->links.count]();
    if (!block)
    {
        // A failed allocation is reported through the hook arguments, and no link gets weights.
        a->failed = true;
        return;
    }
    for (uint32_t i = 0; i < node->links.count; ++i)
        if (DesignerSplitterLink* d = LinkOf(node, i))
        {
            d->boneWeights = block + static_cast<size_t>(i) * bones;
            d->boneCount = bones;
        }
    // The first link's array starts the block; it is what the detach frees.
    if (!LinkOf(node, 0))
        delete[] block;
}

void SplitterDetachFromGraph(CFDesignerGraphNode* node, void*)
{
    DesignerSplitterLink* first = LinkOf(node, 0);
    // The whole block is freed through link 0's pointer, which is the start of the block.
    if (first)
        delete[] first->boneWeights;
    // Every link's pointer and count are cleared, so later reads see no weights.
    for (uint32_t i = 0; node && i < node->links.count; ++i)
        if (DesignerSplitterLink* d = LinkOf(node, i))
        {
            d->boneWeights = nullptr;
            d->boneCount = 0;
        }
}

// The input holds a u32 pair count at 56 and the (u32 bone key, f32 weight) pairs from 60; pairs past the
// stored object are not read.
void SplitterReadLinkValues(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!a || !a->component || a->link < 0)
        return;
    DesignerSplitterLink* d = LinkOf(node, static_cast<uint32_t>(a->link));
    if (!d || !d->boneWeights)
        return;
    uint32_t count = a->U32(56);
    // The pair count is clamped to what the component holds. For example, a component of 100 bytes
    // leaves room for (100 - 60) / 8 = 5 pairs.
    const uint32_t room = a->componentSize >= 60 ? (a->componentSize - 60) / 8 : 0;
    if (count > room)
        count = room;
    // The cap matches the stack arrays below, which hold at most 255 pairs.
    constexpr uint32_t kMaxPairs = 255;
    if (count > kMaxPairs)
        count = kMaxPairs;
    uint32_t keys[kMaxPairs];
    float weights[kMaxPairs];
    for (uint32_t k = 0; k < count; ++k)
    {
        keys[k] = a->U32(60 + 8 * k);
        weights[k] = a->F32(64 + 8 * k);
    }
    // The filled weights go into this link's slice of the shared block. That slice is the same
    // array its playback link mixes with.
    FillSplitterBoneWeights(a->actor, keys, weights, count, d->boneWeights, d->boneCount);
}
