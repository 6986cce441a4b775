// Procedural nodes: clock, pass-through and the sine swing of one bone.
#include "animgraph/CFProceduralNodes.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "animgraph/AnimGraphHooks.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"

#include <cmath>
#include <new>

// Adds step times rate to the phase and wraps it back into range. For example, with rate 1/60,
// phase 0.95 and step 6, e is 1.05, so phase becomes 0.05. With phase 0.5 and step 174, e is 3.4,
// which needs the floor branch and gives 0.4. An e of exactly 1.0 is kept as 1.0 and is not
// wrapped to 0.
void LoopingClock::Advance(float step)
{
    const float e = phase + step * rate;
    // The two cheap cases avoid std::floor when a single step overshoots by at most one whole
    // cycle.
    if (e <= 1.0f)
        phase = e;
    else if (e <= 2.0f)
        phase = e - 1.0f;
    else
        phase = e - std::floor(e);
}

// Base timing is copied first. The clock is copied only when the other node is also procedural;
// otherwise this node keeps its own phase and rate.
void CFPlaybackGraphNodeProcedural::CopyTimingFrom(const CFPlaybackGraphNode& other)
{
    CFPlaybackGraphNode::CopyTimingFrom(other);
    if (const auto* o = dynamic_cast<const CFPlaybackGraphNodeProcedural*>(&other))
        clock.CopyFrom(o->clock);
}

bool CFPlaybackGraphNodeProcedural::PassThrough(const AnimRunContext& context)
{
    const AnimPoseFormat& format = context.format;
    PlaybackLinkEntry* first = FirstLink();
    CFPlaybackGraphNode* child = first ? first->child : nullptr;
    // A missing first child, a child without a valid pose or a child without a pose buffer all
    // leave this node with an invalid pose. Nothing is copied in that case.
    if (!child || !(child->flags & PGN_POSE_VALID) || !child->buffers[0])
    {
        flags &= ~PGN_POSE_VALID;
        return false;
    }
    CopyPose(Pose(format), child->Pose(format));
    // Channels are copied only when the format has channels and both nodes have channel arrays.
    if (format.channelCount && Channels() && child->Channels())
        for (uint32_t i = 0; i < format.channelCount; ++i)
            Channels()[i] = child->Channels()[i];
    ShapeWeights shapes = Shapes(format);
    // Shape weights are copied only when this node's pose format carries them.
    if (shapes.weights)
    {
        ShapeWeights childShapes = child->Shapes(format);
        CopyShapeWeights(shapes, childShapes);
    }
    CopyRootMotion(rootMotion, child->rootMotion);
    return true;
}

void CFPlaybackGraphNodeProcedural::Evaluate(AnimRunContext& context)
{
    // When BeginPoseEvaluate refuses, this returns at once and no child's frame is ended.
    if (!BeginPoseEvaluate())
        return;
    PassThrough(context);
    // Every child with a pose buffer has its frame ended after the copy, whether or not the
    // pass-through succeeded.
    for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
        if (e->child && e->child->buffers[0])
            e->child->EndFrame();
}

namespace
{
// Pose bone b is matched with actor node b, so the loop stops at the smaller of the two counts.
// Every bone whose node name hash equals key is turned, so duplicate names are all swung.
template <typename Bone> void SwingBones(Bone* bones, uint32_t count, const ActorInstance* actor, uint32_t key,
                                         const Quaternion& swing)
{
    for (uint32_t b = 0; b < count && b < actor->nodeCount; ++b)
        if (actor->nodes[b].nameHash == key)
        {
            // The old rotation is copied first because the product is written into the same bone
            // it reads from.
            const Quaternion r = bones[b].rotation;
            qmQuatMultiply(bones[b].rotation, swing, r);
        }
}
} // namespace

void CFPlaybackGraphNodeProceduralSine::Evaluate(AnimRunContext& context)
{
    if (!BeginPoseEvaluate())
        return;
    // A failed pass-through ends the children's frames and applies no swing to the invalid pose.
    if (!PassThrough(context))
    {
        for (PlaybackLinkEntry* e = FirstLink(); e; e = NextLink(e))
            if (e->child && e->child->buffers[0])
                e->child->EndFrame();
        return;
    }
    const ActorInstance* actor = context.actor;
    if (values && actor && actor->nodes)
    {
        // One full sine period per clock cycle. At phase 0.25, sin of a quarter turn is 1, so the
        // angle equals the amplitude. At phase 0.5 the angle is 0.
        const float angle = std::sin(clock.phase * 6.2831855f) * values->amplitude;
        Quaternion swing;
        // The axis goes in x, y, z and the angle in w, as a single Vec4.
        qmQuatFromAxisAngleVec4(swing, Vec4{values->axis[0], values->axis[1], values->axis[2], angle});
        PoseView pose = Pose(context.format);
        if (pose.compact)
            SwingBones(static_cast<CompactBonePose*>(pose.bones), pose.boneCount, actor, values->boneKey, swing);
        else
            SwingBones(static_cast<FullBonePose*>(pose.bones), pose.boneCount, actor, values->boneKey, swing);
    }
    // PassThrough succeeded, so the first link and its child exist here.
    FirstLink()->child->EndFrame();
}

// Selectors of 0 or below give X, 1 gives Y, and 2 or above give Z. The w component is always 1.
Vec4 SineAxisOf(int32_t selector)
{
    if (selector <= 0)
        return Vec4{1.0f, 0.0f, 0.0f, 1.0f};
    if (selector == 1)
        return Vec4{0.0f, 1.0f, 0.0f, 1.0f};
    return Vec4{0.0f, 0.0f, 1.0f, 1.0f};
}

CFDesignerGraphNodeProceduralSine::CFDesignerGraphNodeProceduralSine()
    : CFDesignerGraphNode("CFPlaybackGraphNodeProceduralSine", sizeof(ProceduralSineValues))
{
}

void CFDesignerGraphNodeProceduralSine::OnStarted()
{
    CFDesignerGraphNode::OnStarted();
    // Shifts the stored selector by one: 0 becomes 1 and 1 becomes 2. Values of 2 or more, and
    // negative values, become 0.
    if (ProceduralSineValues* v = Values())
        v->axisSelector = v->axisSelector >= 2 || v->axisSelector < 0 ? 0 : v->axisSelector + 1;
}

void CFDesignerGraphNodeProceduralSine::BindPlaybackNode(void* argument)
{
    CFDesignerGraphNode::BindPlaybackNode(argument);
    // The bind does nothing further unless the playback node is the sine kind.
    auto* p = dynamic_cast<CFPlaybackGraphNodeProceduralSine*>(playback);
    if (!p)
        return;
    p->timeListener = p;
    // Each bind restarts the swing at phase 0 with a rate of 1/60.
    p->clock.SetPhase(0.0f);
    p->clock.rate = 1.0f / 60.0f;
    // The playback node reads the designer's values block through this pointer, so later writes to
    // that block, such as the axis just below, reach the swing.
    p->values = Values();
    if (ProceduralSineValues* v = Values())
    {
        const Vec4 axis = SineAxisOf(v->axisSelector);
        v->axis[0] = axis.x;
        v->axis[1] = axis.y;
        v->axis[2] = axis.z;
        v->axis[3] = axis.w;
    }
}

void CFDesignerGraphNodeProceduralSine::ValidateValues()
{
    CFDesignerGraphNode::ValidateValues();
    if (ProceduralSineValues* v = Values())
        v->axisSelector = v->axisSelector < 0 ? 0 : (v->axisSelector > 2 ? 2 : v->axisSelector);
}

CFDesignerGraphNode* CreateDesignerProceduralSineNode(void* memory)
{
    // Placement new: the caller provides memory that is large and aligned enough, and keeps
    // ownership of it.
    return new (memory) CFDesignerGraphNodeProceduralSine();
}

CFPlaybackGraphNode* CreatePlaybackProceduralNode(void* memory)
{
    return new (memory) CFPlaybackGraphNodeProcedural();
}

CFPlaybackGraphNode* CreatePlaybackProceduralSineNode(void* memory)
{
    return new (memory) CFPlaybackGraphNodeProceduralSine();
}

void ProceduralSineAttachToGraph(CFDesignerGraphNode*, void*)
{
    // The time listener is the playback node's own; it joins the time walk when bound.
}

void ProceduralSineReadValues(CFDesignerGraphNode* node, void* argument)
{
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    auto* n = static_cast<CFDesignerGraphNodeProceduralSine*>(node);
    if (!a || !n || !n->Values())
        return;
    ProceduralSineValues& v = *n->Values();
    // All values go back to their defaults, such as axis, amplitude and selector. Only the bone
    // key is then read from the input.
    v = ProceduralSineValues{};
    char name[64];
    a->Text(96, 32, name); // the bone name stops at its 32-byte field
    v.boneKey = qkNameHash(name);
}
