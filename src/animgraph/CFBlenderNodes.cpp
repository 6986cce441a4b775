// Blender nodes: weight normalising, child attach and release by weight, additive and parametric blends.
#include "animgraph/CFBlenderNodes.h"

#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphHooks.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"

#include <new>

void DesignerBlenderLink::ValidateLinkValues()
{
    // Clamped to 0 to 1; a link without a weight is left alone.
    if (float* w = Weight())
        *w = *w < 0.0f ? 0.0f : (*w > 1.0f ? 1.0f : *w);
}

void CFPlaybackGraphNodeBlender::UpdateWeights()
{
    // With no active links the weights are left as they were.
    const uint32_t n = ActiveLinkCount();
    if (!n)
        return;
    float sum = 0.0f;
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
    {
        const float w = static_cast<BlenderPlaybackLink*>(e->link)->requestedWeight;
        // Weights under kAnimWeightFloor count as zero both in the sum and in the result.
        sum += w < kAnimWeightFloor ? 0.0f : w;
    }
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
    {
        float w = static_cast<BlenderPlaybackLink*>(e->link)->requestedWeight;
        w = w < kAnimWeightFloor ? 0.0f : w;
        // Example: requests 0.6 and 0.2 give 0.75 and 0.25; when every request is under the floor,
        // each of n links gets 1/n instead of zero.
        e->link->weight = sum > 0.0f ? w / sum : 1.0f / static_cast<float>(n);
    }
}

void CFPlaybackGraphNodeBlender::Evaluate(AnimRunContext& context)
{
    // Root motion starts empty before the shared blending code runs.
    ResetRootMotion(rootMotion);
    EvaluateBlendingNode(*this, context);
}

void CFPlaybackGraphNodeBlenderAdditive::UpdateWeights()
{
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
    {
        const float w = static_cast<BlenderPlaybackLink*>(e->link)->requestedWeight;
        // No normalising here: additive layers keep their own scale, and only the floor zeroes
        // tiny values.
        e->link->weight = w < kAnimWeightFloor ? 0.0f : w;
    }
}

void CFPlaybackGraphNodeBlenderAdditive::CopyTimingFrom(const CFPlaybackGraphNode& other)
{
    CFPlaybackGraphNode::CopyTimingFrom(other);
    // The copy keeps the other node's hasBase, which decides whether Evaluate starts from a
    // cleared pose.
    if (const auto* o = dynamic_cast<const CFPlaybackGraphNodeBlenderAdditive*>(&other))
        hasBase = o->hasBase;
}

void CFPlaybackGraphNodeBlenderAdditive::Evaluate(AnimRunContext& context)
{
    const AnimPoseFormat& format = context.format;
    if (!BeginPoseEvaluate())
        return;
    if (!FirstLink())
    {
        // With no links at all the node gives the reference pose.
        ResetToReference(*this, context);
        return;
    }
    ResetRootMotion(rootMotion);
    PoseView pose = Pose(format);
    ShapeWeights shapes = Shapes(format);
    // Without a base link the layers are added onto a reset pose with zeroed channels and shape
    // weights.
    if (!hasBase)
    {
        ResetPose(pose);
        for (uint32_t i = 0; i < format.channelCount; ++i)
            Channels()[i] = 0.0f;
        if (shapes.weights)
            ClearShapeWeights(shapes);
    }
    uint32_t counted = 0;
    // Base links go first so the additive layers land on top of them; each base is copied in at
    // weight 1, and a later base overwrites an earlier one.
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
    {
        auto* link = static_cast<AdditivePlaybackLink*>(e->link);
        CFPlaybackGraphNode* child = e->child;
        if (!link->isBase || !child)
            continue;
        if (!(child->flags & PGN_POSE_VALID) || !child->buffers[0])
        {
            // An unusable base marks the whole result invalid, but the scan goes on.
            flags &= ~PGN_POSE_VALID;
            continue;
        }
        const BoneMask* mask = format.useBoneMasks ? link->mask : nullptr;
        LerpPose(pose, child->Pose(format), 1.0f, mask);
        if (format.channelCount)
            LerpChannels(Channels(), child->Channels(), format.channelCount, format.channels, 1.0f, mask);
        if (shapes.weights)
        {
            ShapeWeights childShapes = child->Shapes(format);
            LerpShapeWeights(shapes, childShapes, 1.0f);
        }
        // The base's root motion is taken over as it is.
        CopyRootMotion(rootMotion, child->rootMotion);
        // Each child's frame is ended once its pose has been read.
        child->EndFrame();
        ++counted;
    }
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
    {
        auto* link = static_cast<AdditivePlaybackLink*>(e->link);
        CFPlaybackGraphNode* child = e->child;
        // An unusable layer is skipped without invalidating the result, unlike a base.
        if (link->isBase || !child || !(child->flags & PGN_POSE_VALID) || !child->buffers[0])
            continue;
        // Layers use the requested weight directly, not the weight UpdateWeights stores on the
        // link.
        const float w = link->requestedWeight;
        const BoneMask* mask = format.useBoneMasks ? link->mask : nullptr;
        AddPoseWeighted(pose, child->Pose(format), w, mask);
        if (format.channelCount)
            AddChannelsWeighted(Channels(), child->Channels(), format.channelCount, format.channels, w, mask);
        if (shapes.weights)
        {
            ShapeWeights childShapes = child->Shapes(format);
            AddShapeWeighted(shapes, childShapes, w);
        }
        // Root translation is added scaled by w, and qmQuatMultiplyPow folds the child's rotation
        // in with w.
        rootMotion.translation.x += w * child->rootMotion.translation.x;
        rootMotion.translation.y += w * child->rootMotion.translation.y;
        rootMotion.translation.z += w * child->rootMotion.translation.z;
        qmQuatMultiplyPow(rootMotion.rotation, child->rootMotion.rotation, w);
        child->EndFrame();
        ++counted;
    }
    // Only when neither pass used a child is the pose marked invalid.
    if (!counted)
        flags &= ~PGN_POSE_VALID;
}

CFDesignerGraphNodeBlender::CFDesignerGraphNodeBlender(const char* playbackClass, uint32_t size)
    : CFDesignerGraphNode(playbackClass, size)
{
}

DesignerBlenderLink* CFDesignerGraphNodeBlender::BlenderLink(uint32_t index) const
{
    // An index past the link count gives null, which Weight and IsChildActive treat as no link.
    if (index >= links.count)
        return nullptr;
    return static_cast<DesignerBlenderLink*>(links.entries[index].link);
}

float* CFDesignerGraphNodeBlender::Weight(uint32_t index) const
{
    DesignerBlenderLink* link = BlenderLink(index);
    return link ? link->Weight() : nullptr;
}

bool CFDesignerGraphNodeBlender::IsChildActive(int32_t index)
{
    // A negative index or a missing weight is inactive; only a weight above zero counts.
    const float* w = index >= 0 ? Weight(static_cast<uint32_t>(index)) : nullptr;
    return w && *w > 0.0f;
}

int32_t CFDesignerGraphNodeBlender::UpdateChildren(PlaybackNodeAllocator* allocator)
{
    int32_t changed = 0;
    // Releases run before attaches, so pool room freed by a child that dropped to zero can go to
    // one that rose from zero in the same call.
    for (uint32_t i = 0; i < links.count; ++i)
    {
        DesignerBlenderLink* link = BlenderLink(i);
        DesignerLinkListEntry& entry = links.entries[i];
        // The base link is held at weight 1 and is never released or attached here.
        if (IsBase(i))
            *link->Weight() = 1.0f;
        // A link is released only when it was positive at the last ActivateEnd, is exactly zero
        // now and has a playback link.
        if (IsBase(i) || !link->Weight() || !(link->previousWeight > 0.0f) || *link->Weight() != 0.0f)
            continue;
        if (!link->playbackLink)
            continue;
        // The subtree goes only when this is its last attachment; a child shared with other links
        // stays live.
        if (entry.child && entry.child->attachCount == 1)
            ReleaseSubtree(entry.child, allocator);
        ReleaseChild(entry, static_cast<int32_t>(i), allocator);
        changed = 1;
    }
    for (uint32_t i = 0; i < links.count; ++i)
    {
        DesignerBlenderLink* link = BlenderLink(i);
        DesignerLinkListEntry& entry = links.entries[i];
        // A link is attached only when it was zero at the last ActivateEnd and is positive now.
        if (IsBase(i) || !link->Weight() || link->previousWeight != 0.0f || !(*link->Weight() > 0.0f))
            continue;
        // Room means fewer active links than the playback node's link pool holds.
        const bool room =
            playback && playback->ActiveLinkCount() < static_cast<uint32_t>(playback->linkPool.capacity);
        if (!room || !entry.child)
        {
            *link->Weight() = 0.0f; // the next activation tries again
            continue;
        }
        // A child not attached anywhere before also gets its subtree attached.
        const bool before = entry.child->attachCount > 0;
        if (AttachChild(entry, static_cast<int32_t>(i), nullptr, allocator))
        {
            if (!before)
                AttachSubtree(entry.child, allocator);
            changed = 1;
        }
    }
    // 1 when any child was released or attached, otherwise 0.
    return changed;
}

int32_t CFDesignerGraphNodeBlender::Activate(void* argument)
{
    return UpdateChildren(static_cast<PlaybackNodeAllocator*>(argument));
}

void CFDesignerGraphNodeBlender::ActivateEnd()
{
    // The weights recorded here are the previous weights UpdateChildren compares against at the
    // next activation.
    for (uint32_t i = 0; i < links.count; ++i)
        if (DesignerBlenderLink* link = BlenderLink(i); link && link->Weight())
            link->previousWeight = *link->Weight();
}

void CFDesignerGraphNodeBlender::PreUpdate()
{
    for (uint32_t i = 0; i < links.count; ++i)
    {
        DesignerBlenderLink* link = BlenderLink(i);
        // Only links with a playback link and an active child pass their weight on; an inactive
        // child's link keeps its last requested weight.
        if (!link || !link->playbackLink || !IsChildActive(static_cast<int32_t>(i)))
            continue;
        static_cast<BlenderPlaybackLink*>(link->playbackLink->link)->requestedWeight = *link->Weight();
    }
}

void CFDesignerGraphNodeBlender::OnLinkAttached(PlaybackLinkEntry* entry)
{
    // A fresh link plays at full requested weight until the next PreUpdate sets the designer's
    // value.
    if (entry && entry->link)
        static_cast<BlenderPlaybackLink*>(entry->link)->requestedWeight = 1.0f;
}

CFDesignerGraphNodeBlenderAdditive::CFDesignerGraphNodeBlenderAdditive()
    : CFDesignerGraphNodeBlender("CFPlaybackGraphNodeBlenderAdditive", sizeof(BlenderAdditiveValues))
{
}

int32_t CFDesignerGraphNodeBlenderAdditive::BaseIndex() const
{
    // -1 when there are no values or the stored index is negative or not below the link count.
    const int32_t b = values ? static_cast<const BlenderAdditiveValues*>(values)->baseIndex : -1;
    return b >= 0 && static_cast<uint32_t>(b) < links.count ? b : -1;
}

bool CFDesignerGraphNodeBlenderAdditive::IsBase(uint32_t index) const
{
    return BaseIndex() == static_cast<int32_t>(index);
}

bool CFDesignerGraphNodeBlenderAdditive::IsChildActive(int32_t index)
{
    // The base counts as active whatever its weight.
    return (index >= 0 && IsBase(static_cast<uint32_t>(index))) ||
           CFDesignerGraphNodeBlender::IsChildActive(index);
}

void CFDesignerGraphNodeBlenderAdditive::OnLinkAttached(PlaybackLinkEntry* entry)
{
    if (!entry || !entry->link)
        return;
    auto* link = static_cast<AdditivePlaybackLink*>(entry->link);
    link->requestedWeight = 1.0f;
    const int32_t base = BaseIndex();
    // A link is the base only when it is the playback link of the designer link at the base index.
    link->isBase = base >= 0 && links.entries[base].link && links.entries[base].link->playbackLink == entry;
}

void CFDesignerGraphNodeBlenderAdditive::BindPlaybackNode(void* argument)
{
    CFDesignerGraphNode::BindPlaybackNode(argument);
    if (auto* p = dynamic_cast<CFPlaybackGraphNodeBlenderAdditive*>(playback))
        p->hasBase = BaseIndex() >= 0;
}

CFDesignerGraphNodeBlenderParametric::CFDesignerGraphNodeBlenderParametric()
    : CFDesignerGraphNodeBlender("CFPlaybackGraphNodeBlender", sizeof(BlenderParametricValues))
{
}

void CFDesignerGraphNodeBlenderParametric::ActivateBegin()
{
    if (!values)
        return;
    // The curve's key outputs at the current parameter become the link weights before Activate
    // runs UpdateChildren; links beyond the key count keep their weights.
    curve.Evaluate(Parameter());
    for (uint32_t i = 0; i < links.count && i < curve.keys.size(); ++i)
        if (float* w = Weight(i))
            *w = curve.keys[i].output;
}

int32_t CFDesignerGraphNodeBlenderParametric::Activate(void* argument)
{
    // Unlike the plain blender, changes are not reported: the result of UpdateChildren is dropped
    // and 0 returned.
    UpdateChildren(static_cast<PlaybackNodeAllocator*>(argument));
    return 0;
}

void CFDesignerGraphNodeBlenderParametric::ValidateValues()
{
    CFDesignerGraphNodeBlender::ValidateValues();
    if (!values)
        return;
    float& p = Parameter();
    // The parameter is kept inside the curve's range.
    p = p < curve.minimum ? curve.minimum : (p > curve.maximum ? curve.maximum : p);
}

void CFDesignerGraphNodeBlenderParametric::CopyStateFrom(const CFDesignerGraphNode& other, void* argument)
{
    CFDesignerGraphNode::CopyStateFrom(other, argument);
    // Only the curve's outputs are copied from the other node.
    if (const auto* o = dynamic_cast<const CFDesignerGraphNodeBlenderParametric*>(&other))
        curve.CopyOutputsFrom(o->curve);
}

CFDesignerGraphNode* CreateDesignerBlenderNode(void* memory)
{
    // Each factory constructs in place in memory the caller provides.
    return new (memory) CFDesignerGraphNodeBlender();
}
CFDesignerGraphNode* CreateDesignerBlenderAdditiveNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeBlenderAdditive();
}
CFDesignerGraphNode* CreateDesignerBlenderParametricNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeBlenderParametric();
}
CFPlaybackGraphNode* CreatePlaybackBlenderNode(void* memory)
{
    return new (memory) CFPlaybackGraphNodeBlender();
}
CFPlaybackGraphNode* CreatePlaybackBlenderAdditiveNode(void* memory)
{
    return new (memory) CFPlaybackGraphNodeBlenderAdditive();
}
PlaybackLink* CreateBlenderPlaybackLink(void* memory)
{
    return new (memory) BlenderPlaybackLink();
}
PlaybackLink* CreateAdditivePlaybackLink(void* memory)
{
    return new (memory) AdditivePlaybackLink();
}

void BlenderReadLinkValues(CFDesignerGraphNode* node, void* argument)
{
    if (!argument || !static_cast<AnimGraphHookArgs*>(argument)->component)
        return; // a link without an input component keeps its defaults
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    auto* n = static_cast<CFDesignerGraphNodeBlender*>(node);
    // A negative link index is ignored; an index past the links gives no weight, so nothing is
    // written.
    if (!a || !n || a->link < 0)
        return;
    if (float* w = n->Weight(static_cast<uint32_t>(a->link)))
        *w = a->F32(56);
}

void BlenderAdditiveReadValues(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!a || !node || !node->values)
        return;
    auto* v = static_cast<BlenderAdditiveValues*>(node->values);
    // The base is cleared first, so each early return leaves no base.
    v->baseIndex = -1;
    if (a->U8(92))
        return;
    const uint8_t index = a->U8(93);
    // Example: with 3 links an index of 3 or more is logged and gives no base.
    if (index >= a->linkCount)
    {
        qkLog("AnimGraph: additive blender base link %u is not below its %u links; no base\n",
              static_cast<unsigned>(index), a->linkCount);
        return;
    }
    v->baseIndex = index;
}

void BlenderParametricAttachToGraph(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    // The curve is set up from the node's link count when it joins the graph and cleared again on
    // detach.
    if (a && node)
        static_cast<CFDesignerGraphNodeBlenderParametric*>(node)->curve.Init(a->linkCount);
}

void BlenderParametricDetachFromGraph(CFDesignerGraphNode* node, void*)
{
    if (node)
        static_cast<CFDesignerGraphNodeBlenderParametric*>(node)->curve.Clear();
}

void BlenderParametricReadValues(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    // The parameter is stored raw; ValidateValues clamps it to the curve range.
    if (a && node && node->values)
        static_cast<CFDesignerGraphNodeBlenderParametric*>(node)->Parameter() = a->F32(104);
}

void BlenderParametricReadNodeFields(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!a || !node)
        return;
    RangeCurve& c = static_cast<CFDesignerGraphNodeBlenderParametric*>(node)->curve;
    const float lo = a->F32(92);
    const float hi = a->F32(96);
    // The byte is sign-extended: 0xFF gives 0xFFFFFFFF, 1 gives 1.
    const auto cyclic = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(a->U8(100))));
    c.SetRange(lo, hi, cyclic);
}

void BlenderParametricReadLinkFields(CFDesignerGraphNode* node, void* argument)
{
    if (!argument || !static_cast<AnimGraphHookArgs*>(argument)->component)
        return; // a link without an input component keeps its defaults
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!a || !node || a->link < 0)
        return;
    RangeCurve& c = static_cast<CFDesignerGraphNodeBlenderParametric*>(node)->curve;
    // Each link sets its own curve key from two floats of its component.
    c.SetKey(static_cast<uint32_t>(a->link), a->F32(60), a->F32(64));
}
