// The clip node: the designer node that plays one clip of the actor and its playback node.
#pragma once

#include "animgraph/AnimFrameLists.h"
#include "animgraph/AnimPlayState.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"

#include <cstdint>

struct AnimSyncGroup;
struct AnimGraphHookArgs;

// The clip node's values block.
struct AnimClipValues
{
    const uint8_t* clip; // null plays the reference pose
    int32_t playMode;    // 0 loop, 1 once, 2 manual phase
    float phase;
    float speed;
    int32_t loopCount;
    float finishLead; // seconds before the end at which the node reports finishing
};

class CFPlaybackGraphNodeAnim : public CFPlaybackGraphNode, public AnimTimeListener
{
  public:
    CFPlaybackGraphNodeAnim();
    ~CFPlaybackGraphNodeAnim() override;

    // A marker name the clip holds (searched over the actor's bones) sets the start phase.
    void SetClip(const AnimClipValues& values, AnimSyncGroup* group, uint32_t sampleInEvaluate,
                 const char* markerName, uint32_t markerWord, const ActorInstance* actor = nullptr);
    void PushValues(const AnimClipValues& values);
    void AdvanceTime(float step) override;
    float CycleDuration() override;
    void Evaluate(AnimRunContext& context) override;
    void SampleForOutput(AnimRunContext& context) override { SampleClipPose(context); }
    void SampleClipPose(AnimRunContext& context);
    void OnLastRelease() override;
    // The step result that drives the node: the group's when it follows one.
    const AnimStepResult& StepResult() const;

    uint32_t sampleInEvaluate = 0;
    AnimSyncGroup* group = nullptr;
    AnimClipValues settings{nullptr, 0, 0.0f, 1.0f, 1, 0.0f};
    AnimPlayState state;
    uint32_t stepCounter = 0;
    uint32_t keysScannedAt = UINT32_MAX; // the step counter when the key scanner last read this node
    AnimStepResult result;
};

class CFDesignerGraphNodeAnim : public CFDesignerGraphNode
{
  public:
    CFDesignerGraphNodeAnim();

    bool IsChildActive(int32_t) override { return false; }
    void OnStarted() override;
    void ActivateBegin() override;
    int32_t Activate(void* argument) override;
    void ActivateEnd() override;
    void PostUpdate() override;
    void PreUpdate() override;
    PlaybackLinkEntry* AttachChild(DesignerLinkListEntry&, int32_t, void*, PlaybackNodeAllocator*) override
    {
        return nullptr;
    }
    void BindPlaybackNode(void* argument) override;
    void ValidateValues() override;
    void CopyStateFrom(const CFDesignerGraphNode& other, void* argument) override;

    AnimClipValues* Values() const { return static_cast<AnimClipValues*>(values); }
    CFPlaybackGraphNodeAnim* Playback() const { return static_cast<CFPlaybackGraphNodeAnim*>(playback); }

    AnimSyncGroup* syncGroup = nullptr;
    char eventName[kAnimNameSize] = {};
    float finishPhase = 0.0f;
    AnimFrameLists* lists = nullptr;
    uint32_t reportsEvents = 0;
    uint32_t sampleInEvaluate = 0;
    TransitionPointRecord* transitionPoint = nullptr;
    const uint8_t* lastClip = nullptr;
    float lastFinishLead = 0.0f;
    AnimRunContext* run = nullptr;
};

// The argument BindPlaybackNode takes: hold the clock, start at a marker.
struct AnimBindArgument
{
    uint32_t hold = 0;
    const char* markerName = nullptr;
    uint32_t markerWord = 0;
};

// Phase of the last event key named markerName among the clip's bones (-1 when none).
float ClipMarkerPhase(const ActorInstance* actor, const uint8_t* clip, const char* markerName);

// Root motion over a step: the sampler gives the root bone's position and rotation at a clip phase.
using RootSampleFn = void (*)(void* user, float phase, Vec4& position, Quaternion& rotation);
void AccumulateRootMotion(RootMotion& out, const AnimStepResult& step, RootSampleFn sample, void* user);

CFDesignerGraphNode* CreateDesignerAnimNode(void* memory);
CFPlaybackGraphNode* CreatePlaybackAnimNode(void* memory);
// The clip kind's hooks.
void AnimNodeAttachToGraph(CFDesignerGraphNode* node, void* argument);
void AnimNodeReadValues(CFDesignerGraphNode* node, void* argument);
void AnimNodeReadNodeFields(CFDesignerGraphNode* node, void* argument);
