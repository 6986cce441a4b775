// The graph instance: start and stop, the per-frame update, pose output, events and extra graph sets.
#include "animgraph/AnimGraphInstance.h"

#include "actor/qActorGraphResources.h"
#include "actor/qActorInstance.h"
#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimFrameStep.h"
#include "animgraph/AnimGraphBindings.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimGraphPasses.h"
#include "animgraph/CFModifierNodes.h"
#include "animgraph/CFPlaybackGraphNode.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"

#include <algorithm>
#include <atomic>

namespace
{
constexpr uint32_t kOwnerGraphRunning = 0x1;
constexpr uint32_t kOwnerNoPose = 0x2000;

// A graph packaged without a language serves every language (an exact language match never finds it).
const ActorDataResource* FindGraphResource(void*, uint32_t handle)
{
    // Picks the newest animation graph resource registered under the handle.
    return static_cast<const ActorDataResource*>(qkFindNewestResource(handle, QA_RES_ANIM_GRAPH));
}

// The resolver and its user pointer are used by every Start, StartGraph and CreateGraphSet call.
// They default to FindGraphResource with no user pointer.
std::atomic<AnimGraphResolver> g_resolve{&FindGraphResource};
std::atomic<void*> g_resolveUser{nullptr};

} // namespace

void AnimGraphInstance::SetResolver(AnimGraphResolver resolve, void* user)
{
    g_resolveUser = user;
    // Passing a null resolver restores the default lookup.
    g_resolve = resolve ? resolve : &FindGraphResource;
}

AnimGraphInstance::AnimGraphInstance()
{
    Reset();
}

AnimGraphInstance::~AnimGraphInstance()
{
    // Stop returns at once unless a graph is started, and it clears m_started, so the Stop inside
    // Reset does nothing here.
    Stop();
    Reset();
}

void AnimGraphInstance::Reset()
{
    if (m_started)
        Stop();
    m_started = false;
    m_callbackUser = 0;
    m_startedCallback = m_stoppedCallback = nullptr;
    m_pools = AnimGraphPoolConfig{};
    // The pool settings go back to their defaults, then the node and pose buffer capacities both
    // take the module's maximum, or 0 when that maximum is not positive.
    const int32_t nodes = AnimGraphPlaybackNodesMax();
    m_pools.playbackNodeCapacity = m_pools.bufferCapacity = nodes > 0 ? static_cast<uint32_t>(nodes) : 0;
    m_recorder.Reset();
}

void AnimGraphInstance::SetActor(ActorInstance* actor, uint32_t* ownerFlags)
{
    m_actor = actor;
    // With no owner word given, the instance's own word is used. Start, Stop, Update and
    // MarkNoPose write through m_ownerFlags, so SetActor must come before them. Holders that
    // already exist take the new actor and flags as well.
    m_ownerFlags = ownerFlags ? ownerFlags : &m_ownFlags;
    for (AnimGraphHolder* h : {m_main.get(), m_record.get()})
        if (h)
        {
            h->run.actor = actor;
            h->run.ownerFlags = m_ownerFlags;
        }
}

void AnimGraphInstance::SetCallbacks(uintptr_t user, AnimGraphCallback started, AnimGraphCallback stopped)
{
    m_callbackUser = user;
    m_startedCallback = started;
    m_stoppedCallback = stopped;
}

// The node pool and pose buffers are sized from m_pools as they stand at this call, so
// SetPoolSizes only affects holders made afterwards. The first pass draws poses from the holder's
// pool, and snapshots stay null when no slots were set up.
std::unique_ptr<AnimGraphHolder> AnimGraphInstance::MakeHolder()
{
    auto h = std::make_unique<AnimGraphHolder>();
    h->nodes = std::make_unique<PlaybackNodePool>(m_pools.playbackNodeCapacity);
    AnimPoseFormatFromActor(m_actor, h->run.format);
    h->poses.Configure(h->run.format, m_pools.bufferCapacity);
    h->run.passes[0].pool = &h->poses;
    h->run.allocator = h->nodes.get();
    h->run.clipTable = &h->clips;
    h->run.lists = &h->lists;
    h->run.actor = m_actor;
    h->run.ownerFlags = m_ownerFlags;
    h->run.batchSampling = m_pools.batchClipSampling;
    h->run.started = true;
    AnimPassRecord* passes[3] = {&h->run.passes[0], &h->run.passes[1], &h->run.passes[2]};
    h->snapshots.SetUpSnapshots(m_pools.snapshotCount, h->run.format.boneCount, passes, h->nodes.get());
    h->run.snapshots = h->snapshots.SlotCount() ? &h->snapshots : nullptr;
    return h;
}

bool AnimGraphInstance::StartContext(AnimGraphHolder& holder, AnimGraphSet& set, AnimPlaybackContext*& out)
{
    auto context = std::make_unique<AnimPlaybackContext>();
    AnimGraphHookArgs base;
    base.actor = m_actor;
    base.boneCount = static_cast<int32_t>(holder.run.format.boneCount);
    base.run = &holder.run;
    base.lists = &holder.lists;
    base.batchSampling = m_pools.batchClipSampling;
    // A build failure returns false without a teardown call. A read hook failure tears the context
    // down first, and in either case the context is freed on return.
    if (!BuildPlaybackContext(*context, set, base))
        return false;
    if (!RunReadHooks(*context))
    {
        TearDownPlaybackContext(*context);
        return false;
    }
    holder.run.rootDesigner = context->root;
    // The root gets a playback node with one reference. It is started, activated and bound,
    // becomes the output node, and its subtree is attached. One zero-length frame step then runs
    // even when node creation failed, and the start still succeeds.
    if (CFDesignerGraphNode* root = context->root)
    {
        CFPlaybackGraphNode* node = CreatePlaybackNode(root->layout, holder.run.allocator);
        if (node)
        {
            node->referenceCount = 1;
            root->playback = node;
            root->attachCount = 1;
            root->OnStarted();
            root->ValidateValues();
            root->ActivateBegin();
            root->ActivateEnd();
            root->BindPlaybackNode(nullptr);
            node->descriptive[0] = root->parameters;
            node->descriptive[1] = root->nodeKey;
            node->descriptive[2] = root->useKey;
            holder.run.outputNode = node;
            AttachSubtree(root, holder.run.allocator);
        }
        AnimFrameStep(AnimFrameTarget{root, &holder.run}, false, 0.0f);
    }
    // The holder owns the context from here on; out points into it.
    out = context.get();
    holder.contexts.push_back(std::move(context));
    return true;
}

void AnimGraphInstance::StopContext(AnimGraphHolder& holder, AnimPlaybackContext& context)
{
    // Undoes StartContext's root attach. The root playback node is destroyed only when the attach
    // count falls from 1 to 0. The context itself is torn down later by TearDownHolder.
    if (CFDesignerGraphNode* root = context.root)
    {
        ReleaseSubtree(root, holder.run.allocator);
        if (root->attachCount > 0 && --root->attachCount == 0)
        {
            if (CFPlaybackGraphNode* node = root->playback)
            {
                node->OnLastRelease();
                node->LeavePasses();
                DestroyPlaybackNode(node, holder.run.allocator);
            }
            root->playback = nullptr;
            root->OnStopped();
        }
    }
    holder.run.rootDesigner = nullptr;
    holder.run.outputNode = nullptr;
    holder.run.poseOutputPending = false;
}

void AnimGraphInstance::TearDownHolder(std::unique_ptr<AnimGraphHolder>& holder)
{
    if (!holder)
        return;
    // Every context is torn down before the holder and its pools are destroyed.
    for (auto& c : holder->contexts)
        TearDownPlaybackContext(*c);
    holder.reset();
}

bool AnimGraphInstance::Start(const ActorDataResource* resource, bool record)
{
    if (!resource)
        return false;
    // A running graph is stopped first, so a failed Start still leaves the previous graph stopped.
    if (m_started)
        Stop();
    auto set = std::make_unique<AnimGraphSet>();
    if (!BuildAnimGraphSet(*set, resource, "TopLevel", g_resolve.load(), g_resolveUser.load(),
                           m_pools.buildFlag != 0))
        return false;
    m_started = true;
    m_topLevel = set.get();
    m_sets.push_back(std::move(set));
    m_recorder.Reset();
    if (record)
        m_recorder.mode = RECORDER_RECORDING;
    m_main = MakeHolder();
    // If the main context fails, everything set up here is rolled back and Start returns false
    // without calling the started callback.
    if (!StartContext(*m_main, *m_topLevel, m_mainContext))
    {
        TearDownHolder(m_main);
        m_sets.clear();
        m_topLevel = nullptr;
        m_mainContext = nullptr;
        m_recorder.Reset();
        m_started = false;
        return false;
    }
    m_current = m_mainContext;
    // The started callback runs once the main context is up, before any recording holder is made.
    if (m_startedCallback)
        m_startedCallback(m_callbackUser);
    if (record)
    {
        m_record = MakeHolder();
        // A recording holder that fails to start only abandons recording; Start still succeeds.
        if (!StartContext(*m_record, *m_topLevel, m_recordContext))
        {
            TearDownHolder(m_record);
            m_recordContext = nullptr;
            m_recorder.Reset();
        }
        else
        {
            m_recorder.Prepare(*m_mainContext);
            m_recorder.RecordRootTransform(m_actor);
        }
    }
    m_current = m_mainContext;
    *m_ownerFlags |= kOwnerGraphRunning;
    return true;
}

bool AnimGraphInstance::StartGraph(uint32_t handle, bool record)
{
    const ActorDataResource* resource = g_resolve.load()(g_resolveUser.load(), handle);
    if (!resource)
    {
        qkLog("AnimGraphInstance: no anim graph 0x%08X to start\n", handle);
        return false;
    }
    return Start(resource, record);
}

void AnimGraphInstance::SetPoolSizes(uint32_t nodes, uint32_t blockSize, uint32_t clipReserve)
{
    // These take effect only when the next holder is made.
    m_pools.playbackNodeCapacity = nodes;
    m_pools.playbackNodeBlockSize = blockSize;
    m_pools.clipTableReserve = clipReserve;
}

void AnimGraphInstance::Stop()
{
    if (!m_started)
        return;
    // Order: stop the main root, run the stopped callback, free the main holder, then stop and
    // free the recording holder, and finally drop all sets.
    if (m_main && m_mainContext)
        StopContext(*m_main, *m_mainContext);
    if (m_stoppedCallback)
        m_stoppedCallback(m_callbackUser);
    TearDownHolder(m_main);
    if (m_record && m_recordContext)
        StopContext(*m_record, *m_recordContext);
    TearDownHolder(m_record);
    m_recorder.Reset();
    m_named.clear();
    m_sets.clear();
    m_topLevel = nullptr;
    m_mainContext = m_recordContext = m_current = nullptr;
    *m_ownerFlags &= ~kOwnerGraphRunning;
    m_started = false;
}

int32_t AnimGraphInstance::Update(float step)
{
    // Returns 1 on every path.
    if (!m_started)
        return 1;
    // The step is snapped before the checks, using the module's snap setting.
    const float s = SnapFrameStep(step, AnimGraphStepSnap());
    if (!m_actor || !(*m_ownerFlags & kOwnerGraphRunning) || !m_current || !m_current->root)
        return 1;
    // While replaying, m_current is the recording context, so the recording holder's run is
    // stepped.
    AnimGraphHolder& holder = m_current == m_recordContext && m_record ? *m_record : *m_main;
    const AnimFrameTarget target{m_current->root, &holder.run};
    // While recording, the main context's frame is captured with the raw snapped step before the
    // current context is stepped.
    if (m_recorder.mode == RECORDER_RECORDING)
        m_recorder.RecordFrame(*m_mainContext, m_main->run, s);
    if (m_recorder.mode == RECORDER_REPLAYING)
    {
        float replayStep = 0.0f;
        // During replay the recorder supplies both the step and the replay flag passed to the
        // frame step.
        m_recorder.ReplayFrame(*m_current, holder.run, m_actor, replayStep);
        AnimFrameStep(target, true, replayStep);
    }
    else
        AnimFrameStep(target, false, s);
    // The bone mask pass runs after every frame step, whichever branch produced it.
    BoneMaskPass(holder.run, m_current->root->playback, holder.run.format.boneCount);
    return 1;
}

void AnimGraphInstance::QueueEvent(const char* name)
{
    // Events are dropped during replay and before a start, and always go to the main holder's
    // lists, capped at kAnimFrameListLimit.
    if (m_recorder.mode == RECORDER_REPLAYING || !m_started || !name || !m_main)
        return;
    m_main->lists.Queue(name, kAnimFrameListLimit);
}

bool AnimGraphInstance::CreateGraphSet(uint32_t handle, const char* name)
{
    if (!m_started || !m_main)
        return false;
    const ActorDataResource* resource = g_resolve.load()(g_resolveUser.load(), handle);
    if (!resource)
        return false;
    auto set = std::make_unique<AnimGraphSet>();
    // The extra set shares the main holder's run, lists and pools. Unlike StartContext, no root
    // playback node is created here.
    if (!BuildAnimGraphSet(*set, resource, name, g_resolve.load(), g_resolveUser.load(),
                           m_pools.buildFlag != 0))
        return false;
    auto context = std::make_unique<AnimPlaybackContext>();
    AnimGraphHookArgs base;
    base.actor = m_actor;
    base.boneCount = static_cast<int32_t>(m_main->run.format.boneCount);
    base.run = &m_main->run;
    base.lists = &m_main->lists;
    base.batchSampling = m_pools.batchClipSampling;
    // If the build or read hooks fail, the set and context are freed on return, and nothing is
    // added to the instance.
    if (!BuildPlaybackContext(*context, *set, base))
        return false;
    if (!RunReadHooks(*context))
    {
        TearDownPlaybackContext(*context);
        return false;
    }
    m_main->contexts.push_back(std::move(context));
    // A null name is stored as an empty key. Reusing a name replaces the map entry while the
    // earlier set stays in m_sets.
    m_named[name ? name : ""] = set.get();
    m_sets.push_back(std::move(set));
    return true;
}

bool AnimGraphInstance::DestroyGraphSet(uint32_t handle, const char* name)
{
    if (!m_main)
        return false;
    // The set is matched by resource name hash against handle, skipping the top-level set. name is
    // used only to erase the map entry.
    auto set =
        std::find_if(m_sets.begin(), m_sets.end(),
                     [&](const std::unique_ptr<AnimGraphSet>& s)
                     { return s.get() != m_topLevel && s->resource && s->resource->nameHash == handle; });
    if (set == m_sets.end())
        return false;
    auto context =
        std::find_if(m_main->contexts.begin(), m_main->contexts.end(),
                     [&](const std::unique_ptr<AnimPlaybackContext>& c) { return c->set == set->get(); });
    // Without a matching context in the main holder, false is returned and the set is kept.
    if (context == m_main->contexts.end())
        return false;
    TearDownPlaybackContext(**context);
    m_main->contexts.erase(context);
    m_named.erase(name ? name : "");
    m_sets.erase(set);
    return true;
}

AnimGraphSet::Reference* AnimGraphInstance::AttachmentSlot(const char* slot)
{
    // Sets are searched in the order they were added, so the top-level set answers first.
    for (const std::unique_ptr<AnimGraphSet>& set : m_sets)
        if (AnimGraphSet::Reference* r = FindAttachmentSlot(*set, slot))
            return r;
    return nullptr;
}

void AnimGraphInstance::AttachGraph(uint32_t handle, uint32_t value, const char* slot)
{
    if (!m_started)
        return;
    if (AnimGraphSet::Reference* r = AttachmentSlot(slot))
        r->attachments.push_back({handle, value});
}

void AnimGraphInstance::DetachGraph(uint32_t handle, uint32_t value, const char* slot)
{
    if (!m_started)
        return;
    AnimGraphSet::Reference* r = AttachmentSlot(slot);
    if (!r)
        return;
    r->attachments.erase(std::remove_if(r->attachments.begin(), r->attachments.end(),
                                        [&](const AnimGraphSet::Reference::Attachment& a)
                                        { return a.handle == handle && a.value == value; }),
                         r->attachments.end());
}

void AnimGraphInstance::PreparePoseOutput()
{
    if (m_started && m_current && m_main)
        ::PreparePoseOutput(m_current == m_recordContext && m_record ? m_record->run : m_main->run);
}

int32_t AnimGraphInstance::EvaluateForStep(float step)
{
    if (!m_started || !m_current || !m_main)
        return 1;
    return ::EvaluateForStep(m_current == m_recordContext && m_record ? m_record->run : m_main->run, step);
}

void AnimGraphInstance::OutputPose()
{
    if (!m_started || !m_current || !m_main || !m_current->root || !m_current->root->playback)
        return;
    AnimRunContext& run = m_current == m_recordContext && m_record ? m_record->run : m_main->run;
    if (!run.poseOutputPending)
        return;
    CFPlaybackGraphNode* root = m_current->root->playback;
    EvaluatePosePass(run, root);
    // An explicit output node overrides the root. Only when the root is the output and has
    // finished is pending cleared before the pose is applied.
    CFPlaybackGraphNode* out = run.outputNode ? run.outputNode : root;
    if (out == root && (out->flags & PGN_FINISHED))
        run.poseOutputPending = false;
    if (!(out->flags & PGN_FINISHED))
        return;
    ApplyPoseToActor(m_actor, *out, run, run.outputSwitch != 0);
    // With a separate output node, pending stays set, so the pose is applied but EndFrame is not
    // called here.
    if (run.poseOutputPending)
        return;
    out->EndFrame();
}

void AnimGraphInstance::SetOutputNode(CFDesignerGraphNode* node)
{
    // Only the main holder is changed, and a null node clears the override.
    if (m_main)
        m_main->run.outputNode = node ? node->playback : nullptr;
}

void AnimGraphInstance::ResetOutputNode()
{
    if (m_main)
        m_main->run.outputNode = m_main->run.rootDesigner ? m_main->run.rootDesigner->playback : nullptr;
}

void AnimGraphInstance::SetOutputSwitch(uint32_t value)
{
    if (m_main)
        m_main->run.outputSwitch = value;
}

void AnimGraphInstance::MarkNoPose()
{
    // Sets the no-pose bit when no graph is started or no pose is pending.
    if (!m_started || !m_main || !m_main->run.poseOutputPending)
        *m_ownerFlags |= kOwnerNoPose;
}

void AnimGraphInstance::BeginReplay()
{
    // Replay needs the recording context made by Start with record set; afterwards Update,
    // PreparePoseOutput, EvaluateForStep and OutputPose all use the recording holder.
    if (!m_started || !m_recordContext)
        return;
    m_recorder.BeginReplay();
    m_current = m_recordContext;
}

void AnimGraphInstance::Drive(float step)
{
    // One frame in the order the output needs: step the graph, prepare the output, evaluate, then
    // write the pose.
    Update(step);
    PreparePoseOutput();
    EvaluateForStep(step);
    OutputPose();
}

void InstallAnimGraphDriver()
{
    // Each factory call makes a new, default-reset instance owned by the caller.
    qSetAnimGraphDriverFactory([]() -> AnimGraphDriver* { return new AnimGraphInstance(); });
}

void AnimGraphInstance::BindNames(uint32_t count, const char* const* names)
{
    BindNodeNames(*this, count, names);
}

bool AnimGraphInstance::EnableModifier(int32_t k, bool on)
{
    auto* m = dynamic_cast<CFDesignerGraphNodeModifier*>(FindBoundNode(*this, k));
    if (!m || !m->Values())
        return false;
    // Turning on sets the modifier target to 1. Turning off zeroes both words.
    if (on)
        m->SetModifierTarget(1);
    else
        m->Values()->enabled = m->Values()->targetWord = 0; // the child's pose passes through
    return true;
}

bool AnimGraphInstance::SetVariable(int32_t k, float value)
{
    return SetNodeVariable(FindBoundNode(*this, k), value);
}

float AnimGraphInstance::Variable(int32_t k) const
{
    return NodeVariable(FindBoundNode(*this, k));
}

uint32_t AnimGraphInstance::CurrentState(int32_t k) const
{
    return NodeCurrentState(FindBoundNode(*this, k));
}

bool AnimGraphInstance::RequestState(int32_t k, uint32_t stateHash)
{
    return RequestNodeState(FindBoundNode(*this, k), stateHash);
}

bool AnimGraphInstance::SetBlendRanges(int32_t k, uint32_t count, const float (*ranges)[2])
{
    return SetNodeBlendRanges(FindBoundNode(*this, k), count, ranges);
}

bool AnimGraphInstance::SetLookAt(int32_t k, const float* target, const char* const* bones, uint32_t count)
{
    auto* h = dynamic_cast<CFDesignerGraphNodeHeadLookAt*>(FindBoundNode(*this, k));
    if (!h || !h->LookAtValues())
        return false;
    // target copies four floats.
    if (target)
        std::copy(target, target + 4, h->LookAtValues()->target);
    if (bones)
    {
        // The bone names are copied into storage kept per binding index, so the caller's strings
        // may go away. The pointer list is rebuilt from that copy and is replaced by the next call
        // for the same k.
        LookBones& kept = m_lookBones[k];
        kept.names.assign(bones, bones + count);
        kept.list.clear();
        for (const std::string& name : kept.names)
            kept.list.push_back(name.c_str());
        h->boneNames = kept.list.data();
        h->boneCount = kept.list.size();
        // A running playback node is updated at once to the same list.
        if (auto* p = dynamic_cast<CFPlaybackGraphNodeHeadLookAt*>(h->playback))
        {
            p->boneNames = h->boneNames;
            p->boneCount = h->boneCount;
        }
    }
    return true;
}

bool AnimGraphInstance::SetFootIkRequests(int32_t k, const IkChain* chains, uint32_t count)
{
    auto* f = dynamic_cast<CFDesignerGraphNodeFootIK*>(FindBoundNode(*this, k));
    if (!f || !f->Values())
        return false;
    const uint32_t capacity = f->requestCapacity > 0 ? static_cast<uint32_t>(f->requestCapacity) : 0;
    // The request count is clipped to the node's capacity: with capacity 4 and count 6, four
    // chains are copied. Null chains give 0 requests.
    const uint32_t n = chains ? std::min(count, capacity) : 0;
    for (uint32_t i = 0; i < n; ++i)
        f->requestStorage[i] = chains[i];
    f->requestList.count = static_cast<int32_t>(n);
    // Any requests enable the modifier. None disables it, so the child's pose passes through.
    if (n)
        f->SetModifierTarget(1);
    else
        f->Values()->enabled = f->Values()->targetWord = 0;
    return true;
}
