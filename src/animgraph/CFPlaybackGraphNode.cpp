// The root playback node: link pool, active links, buffers, pass membership and the common blend.
#include "animgraph/CFPlaybackGraphNode.h"

#include "animgraph/AnimActorPose.h"
#include "animgraph/CFDesignerGraphNode.h"

#include <cstring>
#include <new>

// Only the mask bits are copied, and only when both links have a mask. This link keeps its own
// mask pointer.
void PlaybackLink::CopyFrom(const PlaybackLink& other)
{
    index = other.index;
    weight = other.weight;
    lerpFactor = other.lerpFactor;
    if (mask && other.mask)
        BoneMaskCopy(*mask, *other.mask);
}

void PlaybackLink::ResetMask()
{
    if (mask)
        BoneMaskSetAll(*mask);
}

void PlaybackLink::RebuildMask(uint32_t boneCount)
{
    if (mask)
    {
        // The count is clamped to the mask's capacity. With capacity 64 and 80 bones, the mask
        // covers 64.
        mask->boneCount = boneCount <= mask->capacity ? boneCount : mask->capacity;
        BoneMaskSetAll(*mask);
    }
}

CFPlaybackGraphNode::CFPlaybackGraphNode()
{
    // An empty list is the head linked to itself, which makes FirstLink and LastLink answer null.
    m_links.next = m_links.prev = &m_links;
    m_links.child = nullptr;
    m_links.link = nullptr;
}

CFPlaybackGraphNode::~CFPlaybackGraphNode()
{
    // Buffers go back before the passes are left, because ReleaseBuffers needs passes[0]->pool.
    ReleaseBuffers();
    LeavePasses();
    while (PlaybackLinkEntry* e = FirstLink())
        RemoveLink(e);
}

void CFPlaybackGraphNode::InitLinks(uint32_t count, uint32_t* bitStorage, uint8_t* linkEntries,
                                    uint8_t* firstLinkObject, uint32_t entryStride, uint32_t linkObjectStride)
{
    linkPool.base = linkEntries;
    linkPool.stride = entryStride;
    linkPool.capacity = static_cast<uint16_t>(count);
    linkPool.inUse = 0;
    linkPool.bits = bitStorage;
    linkPool.firstLinkObject = firstLinkObject;
    linkPool.linkObjectStride = linkObjectStride;
    // Every slot starts free. The loop is skipped when no bit storage is given, and AddLink then
    // always fails.
    for (uint32_t i = 0; bitStorage && i < BoneMaskWords(count); ++i)
        bitStorage[i] = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* e = reinterpret_cast<PlaybackLinkEntry*>(linkEntries + static_cast<size_t>(i) * entryStride);
        // A self-linked entry means "not in the list". RemoveLink uses this to ignore entries
        // already removed.
        e->next = e->prev = e;
        e->child = nullptr;
        e->link = reinterpret_cast<PlaybackLink*>(firstLinkObject + static_cast<size_t>(i) * linkObjectStride);
    }
}

PlaybackLinkEntry* CFPlaybackGraphNode::AddLink(CFPlaybackGraphNode* child)
{
    // Without bit storage, a layout or a link creator, no link can be made.
    if (!linkPool.bits || !layout || !layout->playbackClass || !layout->playbackClass->createLink)
        return nullptr;
    for (uint32_t i = 0; i < linkPool.capacity; ++i)
    {
        // Slot i lives in word i >> 5 at bit i & 31. For example, slot 37 is word 1, bit 5.
        uint32_t& word = linkPool.bits[i >> 5];
        if (word & (1u << (i & 31)))
            continue;
        word |= 1u << (i & 31);
        ++linkPool.inUse;
        auto* e = reinterpret_cast<PlaybackLinkEntry*>(linkPool.base + static_cast<size_t>(i) * linkPool.stride);
        // The entry is appended at the tail, so links are walked in the order they were added.
        e->prev = m_links.prev;
        e->next = &m_links;
        m_links.prev->next = e;
        m_links.prev = e;
        e->child = child;
        // The mask record survives the link object: the pool points it at the entry's bits.
        BoneMask* mask = layout->LinkMask(this, i);
        e->link = layout->playbackClass->createLink(linkPool.firstLinkObject +
                                                   static_cast<size_t>(i) * linkPool.linkObjectStride);
        // The mask is set after construction because the PlaybackLink constructor sets mask to
        // null.
        e->link->mask = mask;
        return e;
    }
    return nullptr;
}

void CFPlaybackGraphNode::RemoveLink(PlaybackLinkEntry* e)
{
    // Entries not in the list, including ones already removed, are ignored.
    if (!e || e->next == e)
        return;
    e->child = nullptr;
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->next = e->prev = e;
    // The slot index comes from the entry's offset from the pool base divided by the stride.
    const size_t i = static_cast<size_t>(reinterpret_cast<uint8_t*>(e) - linkPool.base) / linkPool.stride;
    if (i < linkPool.capacity && linkPool.bits)
    {
        linkPool.bits[i >> 5] &= ~(1u << (i & 31));
        --linkPool.inUse;
    }
    // The link object is destroyed in place; its memory stays in the pool for the slot's next use.
    if (e->link)
        e->link->~PlaybackLink();
}

void CFPlaybackGraphNode::UpdateWeights()
{
    // Weights are split equally, so 4 links get 0.25 each. With no links the loop body never runs.
    const uint32_t n = ActiveLinkCount();
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
        e->link->weight = 1.0f / static_cast<float>(n);
}

void CFPlaybackGraphNode::CopyTimingFrom(const CFPlaybackGraphNode& other)
{
    descriptive[0] = other.descriptive[0];
    descriptive[1] = other.descriptive[1];
}

void CFPlaybackGraphNode::CopyPoseFrom(const CFPlaybackGraphNode& other, const AnimRunContext& context)
{
    CopyPose(Pose(context.format), other.Pose(context.format));
}

void CFPlaybackGraphNode::BeginFrame()
{
    // The countdown starts at the reference count, with negative counts treated as 0.
    frameCountdown = static_cast<uint32_t>(referenceCount > 0 ? referenceCount : 0);
    // An existing buffer is kept. Without a pass-0 pool no buffer can be taken.
    if (buffers[0] || !passes[0] || !passes[0]->pool)
        return;
    PoseBufferPool* pool = passes[0]->pool;
    auto* block = static_cast<uint8_t*>(pool->Take());
    if (!block)
        return;
    // Pose, channels and shape weights are three views into one pooled block, at offsets the pool
    // gives.
    buffers[0] = block;
    buffers[1] = block + pool->ChannelOffset();
    buffers[2] = block + pool->ShapeOffset();
}

void CFPlaybackGraphNode::EndFrame()
{
    // Each consumer's EndFrame takes one off the countdown. With referenceCount 2, the second call
    // releases the buffer unless the node is PGN_PINNED. A countdown already at 0 releases on the
    // first call.
    if (frameCountdown > 0)
        --frameCountdown;
    if (frameCountdown == 0 && !(flags & PGN_PINNED))
        ReleaseBuffers();
}

void CFPlaybackGraphNode::Evaluate(AnimRunContext&)
{
    // The root kind only marks itself finished; its pose is not touched.
    flags |= PGN_FINISHED;
}

void CFPlaybackGraphNode::PostEvaluate(PlaybackNodeAllocator*) {}

void CFPlaybackGraphNode::Bind(AnimPassRecord* passRecords[3], CFDesignerGraphNode* owner, uintptr_t word)
{
    for (int i = 0; i < 3; ++i)
    {
        // Null pass records are stored but not joined.
        passes[i] = passRecords[i];
        if (passes[i])
            passes[i]->Join(passMembers[i], this);
    }
    if (passes[0])
    {
        channelTable = passes[0]->channels;
        channelCount = passes[0]->channelCount;
    }
    designer = owner;
    ownerWord = word;
}

void CFPlaybackGraphNode::LeavePasses()
{
    for (PassMember& m : passMembers)
        AnimPassRecord::Leave(m);
}

uint32_t CFPlaybackGraphNode::ActiveLinkCount() const
{
    uint32_t n = 0;
    for (const PlaybackLinkEntry* e = m_links.next; e != &m_links; e = e->next)
        ++n;
    return n;
}

PoseView CFPlaybackGraphNode::Pose(const AnimPoseFormat& format) const
{
    // A node without a buffer answers a pose of 0 bones, so index checks against boneCount fail
    // for it.
    return PoseView{buffers[0], buffers[0] ? format.boneCount : 0, format.compact};
}

ShapeWeights CFPlaybackGraphNode::Shapes(const AnimPoseFormat& format) const
{
    ShapeWeights s;
    // Without a buffer or shapes, the default ShapeWeights is returned, which callers test through
    // weights.
    if (buffers[0] && format.shapeCount)
    {
        s.weights = static_cast<float*>(buffers[2]);
        s.count = format.shapeCount;
        s.desc = format.shapeDesc;
    }
    return s;
}

void CFPlaybackGraphNode::ReleaseBuffers()
{
    // The pointers are cleared even when there is no pool to give the block back to.
    if (buffers[0] && passes[0] && passes[0]->pool)
        passes[0]->pool->Give(buffers[0]);
    buffers[0] = buffers[1] = buffers[2] = buffers[3] = nullptr;
}

void ComputeLerpFactors(CFPlaybackGraphNode& node)
{
    // Factors run from the last link back. For three weights of 1/3: the last gets 1/3, the middle
    // (1/3)/(2/3) = 0.5, and the first 1. Blending A, then B at 0.5, then C at 1/3 gives each a
    // third.
    float remaining = 1.0f;
    for (PlaybackLinkEntry* e = node.LastLink(); e; e = node.PrevLink(e))
    {
        const float w = e->link->weight;
        float factor = 0.0f;
        if (remaining > 0.0f)
        {
            factor = w / remaining;
            factor = factor > 1.0f ? 1.0f : factor;
        }
        e->link->lerpFactor = factor;
        // Once remaining reaches 0 or below, every earlier link gets factor 0.
        remaining = remaining - w;
    }
}

bool CFPlaybackGraphNode::BeginPoseEvaluate()
{
    // Finished and valid are set before BeginFrame, so a node that gets a buffer opens valid.
    flags |= PGN_FINISHED | PGN_POSE_VALID;
    BeginFrame();
    if (buffers[0])
        return true;
    // Without an output buffer the children's frames are still ended, so their buffers are
    // released on schedule.
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
        if (e->child && e->child->buffers[0])
            e->child->EndFrame();
    flags &= ~PGN_POSE_VALID;
    return false;
}

void EvaluateBlendingNode(CFPlaybackGraphNode& node, AnimRunContext& context)
{
    const AnimPoseFormat& format = context.format;
    if (!node.BeginPoseEvaluate())
        return;
    if (!node.FirstLink())
    {
        // A node with no links outputs the reference pose.
        ResetToReference(node, context);
        return;
    }
    ComputeLerpFactors(node);
    PoseView pose = node.Pose(format);
    ShapeWeights shapes = node.Shapes(format);
    bool first = true;
    for (PlaybackLinkEntry* e = node.FirstLink(); e; e = node.NextLink(e))
    {
        CFPlaybackGraphNode* child = e->child;
        if (!child || !(child->flags & PGN_POSE_VALID) || !child->buffers[0])
            continue;
        // The first valid child is copied whole at t = 1 whatever its lerp factor, which matches
        // the factor of 1 ComputeLerpFactors gives the first link when weights sum to 1.
        const float t = first ? 1.0f : e->link->lerpFactor;
        // Link masks are used only when the format asks for bone masks.
        const BoneMask* mask = format.useBoneMasks ? e->link->mask : nullptr;
        LerpPose(pose, child->Pose(format), t, mask);
        if (format.channelCount)
            LerpChannels(node.Channels(), child->Channels(), format.channelCount, format.channels, t, mask);
        if (shapes.weights)
        {
            ShapeWeights childShapes = child->Shapes(format);
            LerpShapeWeights(shapes, childShapes, t);
        }
        if (first)
            CopyRootMotion(node.rootMotion, child->rootMotion);
        else
            LerpRootMotion(node.rootMotion, child->rootMotion, t);
        first = false;
        // A child's frame is ended once its pose has been consumed. Invalid children are skipped
        // before this line, so their frames are not ended here.
        child->EndFrame();
    }
    // When no child had a valid pose, the node's pose is marked invalid.
    if (first)
        node.flags &= ~PGN_POSE_VALID;
}

CFPlaybackGraphNode* CreateRootPlaybackNode(void* memory)
{
    // Each root creator constructs in caller-supplied memory, which the caller owns.
    return new (memory) CFPlaybackGraphNode();
}

PlaybackLink* CreateRootPlaybackLink(void* memory)
{
    return new (memory) PlaybackLink();
}
