// The clip node: play modes, finish reports, sync groups, transition hand-off, sampling and root motion.
#include "animgraph/CFAnimClipNode.h"

#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTracks.h"
#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimFrameLists.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimSyncGroup.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Event keys of this kind mark places in a clip that a node can start from.
constexpr uint8_t kClipMarkerKind = 2;

const Quaternion kIdentity{0, 0, 0, 1};

struct RootSampler
{
    const ActorImage* image;
    const uint8_t* clip;
    const uint8_t* node;
};

// Turns the phase into clip time and samples the root bone there; position starts at the origin
// with w 1 and rotation at kIdentity before the samplers write into them.
void SampleRootBone(void* user, float phase, Vec4& position, Quaternion& rotation)
{
    const auto* s = static_cast<const RootSampler*>(user);
    const int32_t time = ClipTimeAtPhase(s->clip, phase);
    float p[3] = {0, 0, 0};
    qAnimSamplePosition(p, *s->image, s->clip, s->node, time);
    position = Vec4{p[0], p[1], p[2], 1.0f};
    rotation = kIdentity;
    qAnimSampleOrientation(rotation, *s->image, s->clip, s->node, time);
}

// Bounded compare of stored text against a name.
bool StoredTextEquals(const ActorImage& image, const uint8_t* text, const char* name)
{
    // Only bytes up to the end of the image are read; a match needs the stored zero at the same
    // place as the name's, and text that runs off the image without one compares unequal.
    const uint32_t room = image.size - image.OffsetOf(text);
    for (uint32_t i = 0; i < room; ++i)
    {
        if (static_cast<char>(text[i]) != name[i])
            return false;
        if (!name[i])
            return true;
    }
    return false;
}
} // namespace

// ---- root motion -------------------------------------------------------------------------------------

void AccumulateRootMotion(RootMotion& out, const AnimStepResult& r, RootSampleFn sample, void* user)
{
    Vec4 p0;
    Quaternion q0;
    // The root at the previous phase is the base each delta is measured from.
    sample(user, r.previousPhase, p0, q0);
    Quaternion reference = kIdentity;
    auto accumulate = [&](float phase)
    {
        Vec4 p;
        Quaternion q;
        sample(user, phase, p, q);
        Quaternion inverse;
        // The translation gathered so far is turned by the inverse of reference; reference stays
        // identity until a wrap, so without one this changes nothing.
        qmQuatConjugate(inverse, reference);
        qmQuatRotateVectorInPlace(inverse, out.translation);
        out.translation.x += p.x - p0.x;
        out.translation.y += p.y - p0.y;
        out.translation.z += p.z - p0.z;
        Quaternion q0c, delta;
        qmQuatConjugate(q0c, q0);
        qmQuatMultiply(delta, q, q0c);
        qmQuatMultiply(out.rotation, out.rotation, delta);
        qmQuatNormaliseFast(out.rotation, out.rotation);
    };
    // Example: previous 0.8, new 0.3 and wraps 2 walk 0.8 to 1, then one whole cycle, then 0 to
    // 0.3.
    if (r.wraps > 0)
    {
        accumulate(1.0f);
        Vec4 p1;
        sample(user, 1.0f, p1, reference);
        // The lambda reads p0 and q0 by reference, so from here each segment is measured from the
        // origin and identity, with reference holding the rotation sampled at the end of the
        // cycle.
        p0 = Vec4{0, 0, 0, 1};
        q0 = kIdentity;
        // Whole cycles past the frame lists' room add nothing, as for the keys: a step of very many
        // cycles is not walked through.
        for (int32_t i = 1; i < r.wraps && i <= static_cast<int32_t>(kAnimFrameListLimit); ++i)
            accumulate(1.0f);
    }
    accumulate(r.newPhase);
}

float ClipMarkerPhase(const ActorInstance* actor, const uint8_t* clip, const char* markerName)
{
    // A missing input, an empty marker name or a clip whose end is not after its start gives -1.
    if (!actor || !actor->model || !clip || !markerName || !markerName[0])
        return -1.0f;
    const int32_t start = ClipStart(clip), end = ClipEnd(clip);
    if (end <= start)
        return -1.0f;
    const ActorImage& image = actor->model->image;
    float phase = -1.0f;
    for (uint32_t b = 0; b < actor->nodeCount; ++b)
    {
        const uint8_t* m = actor->nodes[b].modelNode;
        if (!m)
            continue;
        const uint32_t count = qaU32(m, QA_NODE_EVENT_COUNT);
        const uint8_t* event = count ? image.Link(m, QA_NODE_EVENTS) : nullptr;
        // A bone whose event table would run past the end of the image is skipped whole.
        if (!event || image.OffsetOf(event) + static_cast<uint64_t>(count) * QA_EVENT_SIZE > image.size)
            continue;
        for (uint32_t e = 0; e < count; ++e, event += QA_EVENT_SIZE)
        {
            const int32_t frame = qaI32(event, QA_EVENT_FRAME);
            // Clip times count 1024 units per frame, so only marker events whose frame lies in the
            // clip's frame range are kept.
            if (frame < start / 1024 || frame > end / 1024 || qaU8(event, QA_EVENT_KIND) != kClipMarkerKind)
                continue;
            const auto* text = reinterpret_cast<const uint8_t*>(qActorEventText(actor->model, event));
            // Later matches overwrite earlier ones, across bones and events. Example: start 0, end
            // 10240 and a marker at frame 5 give 5120 / 10240 = 0.5.
            if (text && StoredTextEquals(image, text, markerName))
                phase = static_cast<float>(frame * 1024 - start) / static_cast<float>(end - start);
        }
    }
    return phase;
}

// ---- playback node ---------------------------------------------------------------------------------------

CFPlaybackGraphNodeAnim::CFPlaybackGraphNodeAnim()
{
    state.playing = 1;
}

CFPlaybackGraphNodeAnim::~CFPlaybackGraphNodeAnim()
{
    // Leaving the group here keeps it from holding a pointer to a destroyed node.
    OnLastRelease();
}

void CFPlaybackGraphNodeAnim::OnLastRelease()
{
    if (group)
        group->Drop(this);
    group = nullptr;
}

void CFPlaybackGraphNodeAnim::SetClip(const AnimClipValues& v, AnimSyncGroup* g, uint32_t sie,
                                      const char* marker, uint32_t, const ActorInstance* actor)
{
    settings = v;
    // The marker overrides the start phase only when found, since ClipMarkerPhase gives -1
    // otherwise; the markerWord argument is not read.
    if (marker && marker[0] && v.clip)
    {
        const float at = ClipMarkerPhase(actor, v.clip, marker);
        if (at >= 0.0f)
            settings.phase = at;
    }
    state.Init(v.clip, v.loopCount, v.playMode);
    state.SetPhase(settings.phase);
    group = g;
    sampleInEvaluate = sie;
    stepCounter = 0;
    keysScannedAt = UINT32_MAX;
    result = AnimStepResult{};
}

void CFPlaybackGraphNodeAnim::PushValues(const AnimClipValues& v)
{
    // Clip and finish lead are not taken here, so a clip change has to go through SetClip. The
    // phase is forced only in manual mode; other modes keep their own running time.
    settings.playMode = v.playMode;
    settings.phase = v.phase;
    settings.speed = v.speed;
    settings.loopCount = v.loopCount;
    state.mode = v.playMode;
    if (v.playMode == ANIM_PLAY_MANUAL)
        state.SetPhase(v.phase);
}

void CFPlaybackGraphNodeAnim::AdvanceTime(float step)
{
    // A grouped node never advances its own state, because the group's clock drives it.
    if (!group)
    {
        result.advanced = 0;
        const float threshold = AnimGraphEndThreshold();
        const uint32_t mode = (flags & PGN_STEP_MODE_MASK) >> PGN_STEP_MODE_SHIFT;
        // Step mode 0 advances on every step; mode 2 advances once, scaled by the blend weight,
        // then falls back to mode 0; any other mode, such as the hold BindPlaybackNode sets,
        // leaves the clock still with no step reported. Example: step 1 at speed 2 passes 1 to the
        // state.
        if (mode == 0)
            state.Advance(result, step * 0.5f * settings.speed, threshold);
        else if (mode == 2)
        {
            state.Advance(result, step * 0.5f * settings.speed * blendWeight, threshold);
            flags &= ~PGN_STEP_MODE_MASK;
        }
    }
    else if (settings.playMode == ANIM_PLAY_ONCE && group->phase == 1.0f)
    {
        // A play-once member leaves its group once the shared phase is exactly 1 and pins its own
        // phase at 1, from where its own clock takes over.
        group->Drop(this);
        group = nullptr;
        state.SetPhase(1.0f);
    }
    ++stepCounter;
}

float CFPlaybackGraphNodeAnim::CycleDuration()
{
    // The negated test also gives 0 for a NaN speed. Example: a 2 s clip at speed 2 lasts 1 s;
    // sync groups weigh members by this.
    if (!settings.clip || !(settings.speed > 0.0f))
        return 0.0f;
    return ClipLengthSeconds(settings.clip) / settings.speed;
}

const AnimStepResult& CFPlaybackGraphNodeAnim::StepResult() const
{
    return group ? group->result : result;
}

void CFPlaybackGraphNodeAnim::Evaluate(AnimRunContext& context)
{
    // The pose is sampled here only when batch sampling is off; otherwise SampleForOutput samples
    // it.
    flags |= PGN_FINISHED;
    if (sampleInEvaluate)
        SampleClipPose(context);
}

void CFPlaybackGraphNodeAnim::SampleClipPose(AnimRunContext& context)
{
    // Marked valid before BeginFrame and cleared when no buffer resulted, so a failed frame never
    // reads as a valid pose.
    flags |= PGN_POSE_VALID;
    BeginFrame();
    if (!buffers[0])
    {
        flags &= ~PGN_POSE_VALID;
        return;
    }
    const AnimPoseFormat& format = context.format;
    ShapeWeights shapes = Shapes(format);
    if (shapes.weights)
        ClearShapeWeights(shapes);
    const uint8_t* clip = settings.clip;
    if (clip)
    {
        // A grouped node samples at the group's shared phase instead of its own state time.
        const int32_t time = group ? ClipTimeAtPhase(clip, group->phase) : state.time;
        SampleClip(context.actor, format, Pose(format), Channels(), shapes.weights ? &shapes : nullptr, clip,
                   time, format.useBoneMasks ? &boneMask : nullptr);
    }
    else
        ResetToReference(*this, context);
    // Root motion is reset on every sample and accumulated only when there is a clip and the actor
    // has a motion node with a model node.
    ResetRootMotion(rootMotion);
    ActorInstance* actor = context.actor;
    if (actor && actor->model && actor->motionNode && actor->motionNode->modelNode && clip)
    {
        RootSampler sampler{&actor->model->image, clip, actor->motionNode->modelNode};
        AccumulateRootMotion(rootMotion, StepResult(), &SampleRootBone, &sampler);
    }
}

// ---- designer node ---------------------------------------------------------------------------------------

CFDesignerGraphNodeAnim::CFDesignerGraphNodeAnim()
    : CFDesignerGraphNode("CFPlaybackGraphNodeAnim", sizeof(AnimClipValues))
{
}

void CFDesignerGraphNodeAnim::OnStarted()
{
    CFDesignerGraphNode::OnStarted();
    // PostUpdate tests step results against finishPhase; Activate recomputes it when the clip or
    // lead changes.
    if (Values() && Values()->clip)
        finishPhase = RemainingFraction(Values()->clip, Values()->finishLead);
}

void CFDesignerGraphNodeAnim::ActivateBegin()
{
    // Runs only while the transition point waits and both the sub-frame list and the event queue
    // hold entries; only the front event's name is matched.
    if (!transitionPoint || transitionPoint->state != TRANSITION_WAITING || !lists ||
        lists->subFrames.empty() || lists->eventQueue.empty())
        return;
    const uint32_t hash = qkNameHash(lists->eventQueue.front().text);
    for (SubFrameEntry& e : lists->subFrames)
    {
        if (e.nameHash != hash || e.state != SUBFRAME_OPEN || !e.transitionPoint || e.playback != playback)
            continue;
        transitionPoint->state = TRANSITION_REACHED;
        std::memcpy(transitionPoint->eventName, e.name, sizeof e.name);
        transitionPoint->eventNameHash = e.nameHash;
        e.designer = this;
        // The first open entry of this playback node is claimed, an entry owned by this node is
        // added when the list has room, and the scan stops.
        if (SubFrameEntry* added = lists->AddSubFrame())
            added->designer = this;
        return;
    }
}

int32_t CFDesignerGraphNodeAnim::Activate(void*)
{
    const AnimClipValues* v = Values();
    if (!v)
        return 0;
    // lastClip changes only in ActivateEnd, so a clip restarts once per change only when
    // ActivateEnd follows Activate; no marker is passed on this path.
    const bool clipChanged = v->clip != lastClip;
    if (clipChanged && Playback())
        Playback()->SetClip(*v, syncGroup, sampleInEvaluate, nullptr, 0, run ? run->actor : nullptr);
    if ((clipChanged || v->finishLead != lastFinishLead) && v->clip)
        finishPhase = RemainingFraction(v->clip, v->finishLead);
    return 0;
}

void CFDesignerGraphNodeAnim::ActivateEnd()
{
    if (const AnimClipValues* v = Values())
    {
        lastClip = v->clip;
        lastFinishLead = v->finishLead;
    }
}

void CFDesignerGraphNodeAnim::PreUpdate()
{
    if (Playback() && Values())
        Playback()->PushValues(*Values());
}

void CFDesignerGraphNodeAnim::PostUpdate()
{
    CFPlaybackGraphNodeAnim* p = Playback();
    if (!reportsEvents || !p || !p->settings.clip || !lists || !Values())
        return;
    const AnimStepResult& r = p->StepResult();
    if (!r.advanced)
        return;
    const float f = finishPhase;
    // Example: finishPhase 0.9 with previous 0.85 and new 0.92 reports; previous 0.92 and new 0.95
    // does not, unless the step wrapped.
    if (r.wraps > 0 || (r.previousPhase < f && f <= r.newPhase))
    {
        SubFrameEntry* e = lists->AddSubFrame();
        if (!e)
            return;
        e->designer = this;
        std::memcpy(e->name, eventName, sizeof eventName);
        e->nameHash = qkNameHash(eventName);
        e->time = CrossingFraction(r, Values()->playMode);
        e->finishLead = Values()->finishLead;
    }
}

void CFDesignerGraphNodeAnim::BindPlaybackNode(void* argument)
{
    CFDesignerGraphNode::BindPlaybackNode(argument);
    CFPlaybackGraphNodeAnim* p = Playback();
    if (!p || !Values())
        return;
    const auto* bind = static_cast<const AnimBindArgument*>(argument);
    p->SetClip(*Values(), syncGroup, sampleInEvaluate, bind ? bind->markerName : nullptr,
               bind ? bind->markerWord : 0, run ? run->actor : nullptr);
    p->timeListener = p;
    // Join ignores a node already in the group, so binding again does not add it twice.
    if (syncGroup)
        syncGroup->Join(p);
    // Hold sets step mode 1, which AdvanceTime never advances.
    if (bind && bind->hold)
        p->flags = (p->flags & ~PGN_STEP_MODE_MASK) | (1u << PGN_STEP_MODE_SHIFT);
}

void CFDesignerGraphNodeAnim::ValidateValues()
{
    CFDesignerGraphNode::ValidateValues();
    AnimClipValues* v = Values();
    if (!v)
        return;
    // Unknown play modes fall back to looping, the phase is kept in 0 to 1, and a negative speed
    // becomes 0, which CycleDuration treats as having no cycle.
    if (v->playMode < ANIM_PLAY_LOOP || v->playMode > ANIM_PLAY_MANUAL)
        v->playMode = ANIM_PLAY_LOOP;
    v->phase = std::clamp(v->phase, 0.0f, 1.0f);
    if (v->speed < 0.0f)
        v->speed = 0.0f;
}

void CFDesignerGraphNodeAnim::CopyStateFrom(const CFDesignerGraphNode& other, void* argument)
{
    CFDesignerGraphNode::CopyStateFrom(other, argument);
    if (const auto* o = dynamic_cast<const CFDesignerGraphNodeAnim*>(&other))
    {
        // Copying the change trackers keeps the copy from seeing its clip as new and restarting it
        // in Activate.
        lastClip = o->lastClip;
        lastFinishLead = o->lastFinishLead;
    }
}

CFDesignerGraphNode* CreateDesignerAnimNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeAnim();
}

CFPlaybackGraphNode* CreatePlaybackAnimNode(void* memory)
{
    return new (memory) CFPlaybackGraphNodeAnim();
}

// ---- hooks ---------------------------------------------------------------------------------------------

void AnimNodeAttachToGraph(CFDesignerGraphNode* node, void* argument)
{
    auto* n = dynamic_cast<CFDesignerGraphNodeAnim*>(node);
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!n || !a)
        return;
    // A node attached again without the group flag loses any earlier group.
    n->syncGroup = nullptr;
    n->run = a->run;
    // The group is looked up or made only when the flag byte is set and the run has a clip table;
    // its mode comes from the same field the values use as play mode.
    if (a->U8(244) && a->run && a->run->clipTable)
    {
        char name[64];
        a->Text(245, 64, name);
        n->syncGroup = a->run->clipTable->FindOrCreate(name, static_cast<int32_t>(a->U32(100)));
    }
    char point[64];
    a->Text(180, 64, point);
    n->transitionPoint = a->lists ? a->lists->TransitionPoint(point) : nullptr;
}

void AnimNodeReadValues(CFDesignerGraphNode* node, void* argument)
{
    auto* n = dynamic_cast<CFDesignerGraphNodeAnim*>(node);
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!n || !a || !n->Values())
        return;
    AnimClipValues& v = *n->Values();
    const uint32_t hash = a->U32(96);
    // A hash the model does not hold leaves clip null, which plays the reference pose.
    v.clip = a->actor && a->actor->model ? qActorFindAnimByHash(a->actor->model, hash) : nullptr;
    v.playMode = static_cast<int32_t>(a->U32(100));
    v.phase = a->F32(104);
    v.speed = a->F32(108);
    v.loopCount = 1;
    v.finishLead = a->F32(176);
}

void AnimNodeReadNodeFields(CFDesignerGraphNode* node, void* argument)
{
    auto* n = dynamic_cast<CFDesignerGraphNodeAnim*>(node);
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!n || !a)
        return;
    a->Text(112, 64, n->eventName);
    // An empty event name turns finish reports off in PostUpdate.
    n->reportsEvents = n->eventName[0] ? 1 : 0;
    n->sampleInEvaluate = a->batchSampling == 0 ? 1 : 0;
    n->lists = a->lists;
}
