// Modifier nodes: gating by mode, enabled and target; IK requests solved on the actor and read back.
#include "animgraph/CFModifierNodes.h"

#include "actor/qActorGraphPose.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphHooks.h"
#include "kernel/qkByteOrder.h"
#include "kernel/qmQuaternion.h"

#include <cstring>
#include <new>

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;

// Copies the first child's pose, channels, shape weights and root motion; false when it has none.
bool TakeChildPose(CFPlaybackGraphNode& node, const AnimRunContext& context)
{
    const AnimPoseFormat& format = context.format;
    PlaybackLinkEntry* first = node.FirstLink();
    CFPlaybackGraphNode* child = first ? first->child : nullptr;
    if (!child || !(child->flags & PGN_POSE_VALID) || !child->buffers[0])
    {
        node.flags &= ~PGN_POSE_VALID;
        return false;
    }
    CopyPose(node.Pose(format), child->Pose(format));
    if (format.channelCount && node.Channels() && child->Channels())
        std::memcpy(node.Channels(), child->Channels(), format.channelCount * sizeof(float));
    ShapeWeights shapes = node.Shapes(format);
    if (shapes.weights)
    {
        ShapeWeights childShapes = child->Shapes(format);
        CopyShapeWeights(shapes, childShapes);
    }
    CopyRootMotion(node.rootMotion, child->rootMotion);
    return true;
}

// The pose of a bone from its local transform: the inverse of what writing the pose to the actor does, so a
// bone the solver left alone reads back as it was written.
template <typename Bone>
void ReadBone(Bone& bone, const NodeInstance& n, const uint8_t* base, bool rotationOnly)
{
    Vec4 basePosition{0, 0, 0, 1}, baseScale{1, 1, 1, 1};
    Quaternion baseRotation{0, 0, 0, 1};
    if (base)
    {
        std::memcpy(&basePosition, base, 16);
        std::memcpy(&baseRotation, base + 16, 16);
        std::memcpy(&baseScale, base + 32, 16);
    }
    Quaternion inverse;
    qmQuatConjugate(inverse, baseRotation);
    qmQuatMultiply(bone.rotation, n.orientation, inverse);
    if (rotationOnly)
        return;
    bone.position.x = n.position.x - basePosition.x;
    bone.position.y = n.position.y - basePosition.y;
    bone.position.z = n.position.z - basePosition.z;
    if constexpr (sizeof(Bone) == sizeof(FullBonePose))
    {
        bone.scale.x = baseScale.x != 0.0f ? n.scale.x / baseScale.x : n.scale.x;
        bone.scale.y = baseScale.y != 0.0f ? n.scale.y / baseScale.y : n.scale.y;
        bone.scale.z = baseScale.z != 0.0f ? n.scale.z / baseScale.z : n.scale.z;
    }
}

void ReadBack(CFPlaybackGraphNode& node, const AnimRunContext& context, const NodeInstance* n,
              bool rotationOnly)
{
    ActorInstance* actor = context.actor;
    if (!n || !actor || !actor->nodes || n < actor->nodes || n >= actor->nodes + actor->nodeCount)
        return;
    const auto b = static_cast<uint32_t>(n - actor->nodes);
    PoseView pose = node.Pose(context.format);
    if (b >= pose.boneCount)
        return;
    const uint8_t* base = actor->model ? qActorBasePose(actor->model, n->modelNode) : nullptr;
    if (pose.compact)
        ReadBone(static_cast<CompactBonePose*>(pose.bones)[b], *n, base, rotationOnly);
    else
        ReadBone(static_cast<FullBonePose*>(pose.bones)[b], *n, base, rotationOnly);
}

void WritePose(CFPlaybackGraphNode& node, const AnimRunContext& context)
{
    ApplyPoseToActor(context.actor, node, context, false);
    qActorUpdateNodeMatrices(context.actor);
}
} // namespace

// Returns before BeginPoseEvaluate, so in this case the flags, the buffers and the children's
// frame countdowns are all left as they were.
void CFPlaybackGraphNodeModifier::Evaluate(AnimRunContext& context)
{
    if (values && values->mode && values->enabled && !values->targetWord)
        return; // switched on but not aimed: not evaluated in this pass
    if (!BeginPoseEvaluate())
        return;
    // Only the first link's child is read. When it has no valid pose, this node is marked invalid
    // and the modifier is skipped.
    const bool have = TakeChildPose(*this, context);
    // The modifier runs only on a copied pose, with mode, enabled and targetWord all nonzero and
    // an actor present. Otherwise the node passes the child's pose through unchanged.
    if (have && values && values->mode && values->enabled && values->targetWord && context.actor)
        ApplyModifier(context);
    // Each child holding a buffer has its frame ended whether or not the modifier ran, so its
    // countdown can release the buffer.
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
        if (e->child && e->child->buffers[0])
            e->child->EndFrame();
}

void CFPlaybackGraphNode2BoneIK::ApplyModifier(AnimRunContext& context)
{
    // The downcast holds because 2BoneIK playback nodes are bound to the values block of a
    // CFDesignerGraphNode2BoneIK, whose IkValues is a TwoBoneIkValues.
    auto* v = static_cast<TwoBoneIkValues*>(values);
    // Without all three bones or a request list (capacity zero) there is nothing to solve, and the
    // child's pose stands.
    if (!v->root || !v->middle || !v->end || !requests)
        return;
    // The solver works on the actor's nodes, so this node's pose is pushed to the actor and its
    // matrices are updated first.
    WritePose(*this, context);
    // The list is emptied on each evaluation, so it holds only the one chain appended below.
    requests->count = 0;
    IkChain chain{};
    chain.target = {v->target[0], v->target[1], v->target[2], v->target[3]};
    chain.root = v->root;
    chain.middle = v->middle;
    chain.end = v->end;
    chain.weight = v->weight;
    chain.worldSpace = v->flag;
    chain.useLimits = v->constrained;
    IkLimits limits{};
    // constrained is set only by TwoBoneIkConstrainedReadValues, so the values block is the larger
    // TwoBoneIkConstrainedValues here and the cast to it holds.
    if (v->constrained)
    {
        const auto& l = static_cast<TwoBoneIkConstrainedValues*>(values)->limits;
        // The targets follow the row order of limits: root lower, root upper, middle lower, middle
        // upper.
        Vec4* to[4] = {&limits.rootLower, &limits.rootUpper, &limits.middleLower, &limits.middleUpper};
        for (int i = 0; i < 4; ++i)
            *to[i] = {l[i][0], l[i][1], l[i][2], l[i][3]};
    }
    qActorAppendIkRequest(requests, requestCapacity, chain, v->constrained ? &limits : nullptr);
    qActorApplyIkList(context.actor, requests);
    // Position and rotation of every solved bone are read back. Bones the solver did not move come
    // back unchanged, because ReadBone inverts the write.
    for (int32_t i = 0; i < requests->count; ++i)
    {
        const IkChain& c = requests->chains[i];
        ReadBack(*this, context, c.root, false);
        ReadBack(*this, context, c.middle, false);
        ReadBack(*this, context, c.end, false);
    }
}

void CFPlaybackGraphNodeFootIK::ApplyModifier(AnimRunContext& context)
{
    // QA_IF_PHYSICS_STEP is cleared on every evaluation, even when requests is null and nothing is
    // solved.
    context.actor->flags &= uint16_t(~QA_IF_PHYSICS_STEP);
    WritePose(*this, context);
    if (!requests)
        return;
    // The chains were put in the list by outside foot placement code; this node does not append
    // any.
    qActorApplyIkList(context.actor, requests);
    // The loop is bounded by requestCapacity as well as count, so a count above the storage (2
    // chains) cannot index past requestStorage.
    for (int32_t i = 0; i < requests->count && i < requestCapacity; ++i)
    {
        const IkChain& c = requests->chains[i];
        // Only rotations are read back, so the child's bone positions survive the foot solve.
        ReadBack(*this, context, c.root, true);
        ReadBack(*this, context, c.middle, true);
        ReadBack(*this, context, c.end, true);
    }
}

void CFPlaybackGraphNodeHeadLookAt::ApplyModifier(AnimRunContext& context)
{
    constexpr float kQuarterTurn = 1.5707964f;
    ActorInstance* actor = context.actor;
    // The flag is tested before the next line clears it. A step must be pending and lookAtFactor
    // nonzero for the look-at to run this pass.
    const bool active = (actor->flags & QA_IF_PHYSICS_STEP) && actor->lookAtFactor != 0.0f;
    actor->flags &= uint16_t(~QA_IF_PHYSICS_STEP);
    // A lookAtFactor above 1.5 (for example 2.0) adds QA_AIM_RECOMPUTE, while 1.0 leaves the aim
    // flags at zero.
    const uint32_t aimFlags = active && actor->lookAtFactor > 1.5f ? QA_AIM_RECOMPUTE : 0;
    WritePose(*this, context);
    NodeInstance* last = nullptr;
    // Every name is looked up and the last one found wins. With three names where only the third
    // is missing, the second name's node is turned.
    for (uintptr_t i = 0; boneNames && i < boneCount; ++i)
        if (NodeInstance* n = boneNames[i] ? qActorFindNodeByName(actor->nodes, boneNames[i]) : nullptr)
            last = n;
    // The pose was already written to the actor above, so an early return here still leaves the
    // actor matching this node's pose.
    if (!last || !target || !active)
        return;
    const Vec4 at{target[0], target[1], target[2], target[3]};
    qActorNodeLookAt(actor, actor->root, last, at, -kQuarterTurn, kQuarterTurn, 0.0f, -kQuarterTurn,
                     kQuarterTurn, 0.0f, 1.0f, aimFlags);
    // Only the turned bone is read back, position included.
    ReadBack(*this, context, last, false);
}

CFDesignerGraphNodeModifier::CFDesignerGraphNodeModifier(const char* playbackClass, uint32_t valuesSize)
    : CFDesignerGraphNode(playbackClass, valuesSize)
{
    // The request list points into this node's own storage, so it lives exactly as long as the
    // designer node.
    requestList.chains = requestStorage;
}

void CFDesignerGraphNodeModifier::ActivateBegin()
{
    // Nodes whose values set autoEnable (2BoneIK kinds, via TwoBoneIkReadNodeFields) become
    // enabled with target 1 when activation begins.
    if (Values() && Values()->autoEnable)
        SetModifierTarget(1);
}

void CFDesignerGraphNodeModifier::SetModifierTarget(uint32_t value)
{
    if (!Values())
        return;
    // A nonzero target also enables the modifier. Zero clears the target but leaves enabled as it
    // was, which still stops Evaluate from running the modifier.
    Values()->targetWord = value;
    if (value)
        Values()->enabled = 1;
}

void CFDesignerGraphNodeModifier::BindPlaybackNode(void* argument)
{
    CFDesignerGraphNode::BindPlaybackNode(argument);
    // When the bound playback node is not a modifier kind, nothing further is shared.
    auto* p = dynamic_cast<CFPlaybackGraphNodeModifier*>(playback);
    if (!p)
        return;
    p->values = Values();
    // The playback node shares this node's values block and request list. A capacity of 0 (plain
    // modifier, head look-at) binds a null list.
    p->requests = requestCapacity ? &requestList : nullptr;
    p->requestCapacity = requestCapacity;
}

CFDesignerGraphNode2BoneIK::CFDesignerGraphNode2BoneIK(const char* playbackClass, uint32_t valuesSize)
    : CFDesignerGraphNodeModifier(playbackClass, valuesSize)
{
    // One chain: ApplyModifier appends the single two-bone chain after resetting count.
    requestCapacity = 1;
}

CFDesignerGraphNode2BoneIKConstrained::CFDesignerGraphNode2BoneIKConstrained()
    : CFDesignerGraphNode2BoneIK("CFPlaybackGraphNode2BoneIKConstrained", sizeof(TwoBoneIkConstrainedValues))
{
    // The limits point at the one IkLimits record this node owns.
    requestList.limits = limitStorage;
}

CFDesignerGraphNodeFootIK::CFDesignerGraphNodeFootIK()
    : CFDesignerGraphNodeModifier("CFPlaybackGraphNodeFootIK", sizeof(ModifierValues))
{
    // Two chains, both stored in requestStorage.
    requestCapacity = 2;
}

CFDesignerGraphNodeHeadLookAt::CFDesignerGraphNodeHeadLookAt()
    : CFDesignerGraphNodeModifier("CFPlaybackGraphNodeHeadLookAt", sizeof(HeadLookAtValues))
{
}

void CFDesignerGraphNodeHeadLookAt::BindPlaybackNode(void* argument)
{
    CFDesignerGraphNodeModifier::BindPlaybackNode(argument);
    auto* p = dynamic_cast<CFPlaybackGraphNodeHeadLookAt*>(playback);
    if (!p)
        return;
    // The playback node reads the target through a pointer into the values block, so later writes
    // to the values are seen without rebinding.
    p->target = LookAtValues() ? LookAtValues()->target : nullptr;
    p->boneNames = boneNames;
    p->boneCount = boneCount;
}

// Each creator constructs in memory the caller supplies. The caller must size and align it for the
// class and owns it afterwards.
CFDesignerGraphNode* CreateDesignerHeadLookAtNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeHeadLookAt();
}
CFPlaybackGraphNode* CreatePlaybackHeadLookAtNode(void* memory)
{
    return new (memory) CFPlaybackGraphNodeHeadLookAt();
}

CFDesignerGraphNode* CreateDesignerModifierNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeModifier("CFPlaybackGraphNodeModifier", sizeof(ModifierValues));
}
CFDesignerGraphNode* CreateDesigner2BoneIKNode(void* memory)
{
    return new (memory) CFDesignerGraphNode2BoneIK();
}
CFDesignerGraphNode* CreateDesigner2BoneIKConstrainedNode(void* memory)
{
    return new (memory) CFDesignerGraphNode2BoneIKConstrained();
}
CFDesignerGraphNode* CreateDesignerFootIKNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeFootIK();
}
CFPlaybackGraphNode* CreatePlayback2BoneIKNode(void* memory)
{
    return new (memory) CFPlaybackGraphNode2BoneIK();
}
CFPlaybackGraphNode* CreatePlaybackFootIKNode(void* memory)
{
    return new (memory) CFPlaybackGraphNodeFootIK();
}

void ModifierReadValues(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    auto* m = static_cast<CFDesignerGraphNodeModifier*>(node);
    // mode is a 32-bit word at offset 92 of the hook argument. A mode of 0 keeps Evaluate from
    // ever applying the modifier.
    if (a && m && m->Values())
        m->Values()->mode = static_cast<int32_t>(a->U32(92));
}

void ModifierReadNodeFields(CFDesignerGraphNode* node, void*)
{
    auto* m = static_cast<CFDesignerGraphNodeModifier*>(node);
    if (!m || !m->Values())
        return;
    // All three gates are cleared, so the node starts off until ActivateBegin or SetModifierTarget
    // turns it on.
    m->Values()->autoEnable = 0;
    m->Values()->enabled = 0;
    m->Values()->targetWord = 0;
}

void TwoBoneIkReadValues(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    auto* n = static_cast<CFDesignerGraphNode2BoneIK*>(node);
    if (!a || !n || !n->IkValues())
        return;
    TwoBoneIkValues& v = *n->IkValues();
    // The four target floats are read from offsets 192, 196, 200 and 204.
    for (uint32_t i = 0; i < 4; ++i)
        v.target[i] = a->F32(192 + 4 * i);
    NodeInstance* nodes = a->actor ? a->actor->nodes : nullptr;
    // The three bone names sit in 32-byte fields at offsets 96, 128 and 160.
    const uint32_t at[3] = {96, 128, 160};
    NodeInstance** bones[3] = {&v.root, &v.middle, &v.end};
    for (int i = 0; i < 3; ++i)
    {
        char name[64];
        a->Text(at[i], 32, name); // a name stops at its 32-byte field
        *bones[i] = nodes && name[0] ? qActorFindNodeByName(nodes, name) : nullptr;
    }
    v.weight = 1.0f;
    // constrained is reset here. On a constrained node, TwoBoneIkConstrainedReadValues must run
    // after this hook, or constrained ends at 0 and the limits are ignored.
    v.flag = 1;
    v.constrained = 0;
}

void TwoBoneIkReadNodeFields(CFDesignerGraphNode* node, void*)
{
    auto* m = static_cast<CFDesignerGraphNodeModifier*>(node);
    // Setting autoEnable lets ActivateBegin enable 2BoneIK nodes with target 1.
    if (m && m->Values())
        m->Values()->autoEnable = 1;
}

void TwoBoneIkConstrainedReadValues(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    auto* n = static_cast<CFDesignerGraphNode2BoneIKConstrained*>(node);
    if (!a || !n || !n->IkValues())
        return;
    auto& v = *static_cast<TwoBoneIkConstrainedValues*>(n->IkValues());
    for (uint32_t i = 0; i < 4; ++i)
    {
        for (uint32_t k = 0; k < 3; ++k)
            v.limits[i][k] = a->F32(208 + 16 * i + 4 * k) * kDegreesToRadians;
        // The fourth component is always 1.
        v.limits[i][3] = 1.0f;
    }
    v.constrained = 1;
}

void FootIkReadNodeFields(CFDesignerGraphNode* node, void*)
{
    auto* f = static_cast<CFDesignerGraphNodeFootIK*>(node);
    if (f)
        f->words[0] = f->words[1] = 0;
}

void HeadLookAtReadValues(CFDesignerGraphNode* node, void*)
{
    auto* h = static_cast<CFDesignerGraphNodeHeadLookAt*>(node);
    if (!h || !h->LookAtValues())
        return;
    float* t = h->LookAtValues()->target;
    // The target is reset to the origin with w = 1 until outside code writes a real one.
    t[0] = t[1] = t[2] = 0.0f;
    t[3] = 1.0f;
}

void HeadLookAtReadNodeFields(CFDesignerGraphNode* node, void*)
{
    auto* h = static_cast<CFDesignerGraphNodeHeadLookAt*>(node);
    if (!h)
        return;
    // The bone list is cleared here, so the look-at configuration must set boneNames and boneCount
    // after this hook runs.
    h->boneNames = nullptr;
    h->boneCount = 0;
}
