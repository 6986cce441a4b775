// Switcher nodes: one child shown at a time, cross-faded when the choice changes; the choice by index,
// parameter, weighted draw or sequence.
#pragma once

#include "animgraph/AnimFrameLists.h"
#include "animgraph/AnimSnapshots.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"
#include "animgraph/LinkFade.h"
#include "animgraph/RangeCurve.h"

#include <cstdint>

struct SwitcherPlaybackLink : PlaybackLink
{
    LinkFade fade;
    uint32_t leaving = 0;
};

class CFPlaybackGraphNodeSwitcher : public CFPlaybackGraphNode, public AnimTimeListener
{
  public:
    CFPlaybackGraphNodeSwitcher() { timeListener = this; }
    // FadeWeights: fade weights below the floor count as 0, then normalised (1/n when all 0).
    void UpdateWeights() override;
    void AdvanceTime(float step) override;
    float CycleDuration() override { return 0.0f; }
    // DropFinished: children faded out are released.
    void PostEvaluate(PlaybackNodeAllocator* allocator) override;
    void Evaluate(AnimRunContext& context) override;
    void OnLastRelease() override;

    static SwitcherPlaybackLink* Fade(PlaybackLinkEntry* e)
    {
        return static_cast<SwitcherPlaybackLink*>(e->link);
    }

    AnimSnapshotManager* snapshots = nullptr;
    uint32_t snapshotsEnabled = 0;
    PlaybackLinkEntry* snapshotLink = nullptr;
    PlaybackLinkEntry* snapshotCandidate = nullptr;
    PlaybackNodeAllocator* allocator = nullptr;
};

// Drops one reference to a playback node; the last one releases its children the same way and destroys it.
void ReleasePlaybackReference(CFPlaybackGraphNode* node, PlaybackNodeAllocator* allocator);
// Forgets the designer side of link index of parent while its playback link lives on.
void DetachDesignerLink(CFDesignerGraphNode* parent, uint32_t index);

struct SwitchController
{
    PlaybackLinkEntry* current = nullptr;
    uint32_t snapshotMode = 0;
    uint32_t mode = 0; // 1: a clip child holds its time while it fades in
    uint32_t words[2] = {0, 0};
    CFDesignerGraphNode* switching = nullptr;
    int32_t previousIndex = -1;
};

struct SwitcherValues
{
    int32_t childIndex = -1;
    float blendTime = 0.0f;
};
struct SwitcherParametricValues : SwitcherValues
{
    float parameter = 0.0f;
};
struct SwitcherRandomValues : SwitcherValues
{
    uint32_t noRepeat = 0;
};
struct SwitcherRandomParametricValues : SwitcherValues
{
    uint32_t noRepeat = 0;
    float parameter = 0.0f;
};

class CFDesignerGraphNodeSwitcher : public CFDesignerGraphNode
{
  public:
    explicit CFDesignerGraphNodeSwitcher(uint32_t valuesSize = sizeof(SwitcherValues));
    bool IsChildActive(int32_t index) override { return index >= 0 && index == ChosenIndex(); }
    void OnStarted() override;
    int32_t Activate(void* argument) override;
    void ActivateEnd() override;
    void OnLinkAttached(PlaybackLinkEntry* entry) override;
    void BindPlaybackNode(void* argument) override;
    void ValidateValues() override;
    void CopyStateFrom(const CFDesignerGraphNode& other, void* argument) override;

    // The child the kind chose (plain switcher: the values' child index).
    virtual int32_t ChosenIndex() const { return Values().childIndex; }
    // Whether Activate switches when the choice changed.
    virtual bool SwitchAllowed() const { return switchEnabled != 0; }
    SwitcherValues& Values() const { return *static_cast<SwitcherValues*>(values); }
    CFPlaybackGraphNodeSwitcher* Playback() const
    {
        return dynamic_cast<CFPlaybackGraphNodeSwitcher*>(playback);
    }
    // Cross-fades from the current child to target over blend seconds; 1 when the change was made.
    // markerName (may be null) is handed to a clip child that starts at a marker.
    int32_t Switch(int32_t target, float blend, PlaybackNodeAllocator* allocator,
                   const char* markerName = nullptr, uint32_t markerWord = 0);
    // Whether a raised event name equals text.
    bool Raised(const char* text) const;

    uint32_t switchEnabled = 1;
    uint32_t snapshotsEnabled = 1;
    uint32_t recordWord = 0;
    SwitchController controller;
    PlaybackLinkEntry* lastAttachment = nullptr;
    AnimSnapshotManager* snapshots = nullptr;
    AnimFrameLists* lists = nullptr;
    int32_t currentIndex = -1;
    int32_t chosen = -1; // the kinds' own choice
};

class CFDesignerGraphNodeSwitcherParametric : public CFDesignerGraphNodeSwitcher
{
  public:
    CFDesignerGraphNodeSwitcherParametric();
    int32_t ChosenIndex() const override { return chosen; }
    bool SwitchAllowed() const override { return true; }
    void ActivateBegin() override;
    void ValidateValues() override;
    void CopyStateFrom(const CFDesignerGraphNode& other, void* argument) override;
    float& Parameter() const { return static_cast<SwitcherParametricValues*>(values)->parameter; }

    RangeTable table;
};

class CFDesignerGraphNodeSwitcherRandom : public CFDesignerGraphNodeSwitcher
{
  public:
    explicit CFDesignerGraphNodeSwitcherRandom(uint32_t valuesSize = sizeof(SwitcherRandomValues));
    int32_t ChosenIndex() const override { return chosen; }
    bool SwitchAllowed() const override { return true; }
    void OnStarted() override;
    void ActivateBegin() override;
    void CopyStateFrom(const CFDesignerGraphNode& other, void* argument) override;
    // A child by the links' i32 weights from the shared generator; with no repeat never the current one.
    virtual int32_t Draw();
    int32_t LinkWeight(uint32_t index) const;

    char triggerName[kAnimNameSize] = {};
};

class CFDesignerGraphNodeSwitcherRandomParametric : public CFDesignerGraphNodeSwitcherRandom
{
  public:
    CFDesignerGraphNodeSwitcherRandomParametric();
    int32_t Draw() override; // DrawInRange
    SwitcherRandomParametricValues& RandomValues() const
    {
        return *static_cast<SwitcherRandomParametricValues*>(values);
    }
};

class CFDesignerGraphNodeSwitcherSequencer : public CFDesignerGraphNodeSwitcher
{
  public:
    CFDesignerGraphNodeSwitcherSequencer();
    int32_t ChosenIndex() const override { return chosen; }
    bool SwitchAllowed() const override { return true; }
    void OnStarted() override;
    void ActivateBegin() override;
    void CopyStateFrom(const CFDesignerGraphNode& other, void* argument) override;

    char triggerName[kAnimNameSize] = {};
};

CFDesignerGraphNode* CreateDesignerSwitcherNode(void* memory);
CFDesignerGraphNode* CreateDesignerSwitcherParametricNode(void* memory);
CFDesignerGraphNode* CreateDesignerSwitcherRandomNode(void* memory);
CFDesignerGraphNode* CreateDesignerSwitcherRandomParametricNode(void* memory);
CFDesignerGraphNode* CreateDesignerSwitcherSequencerNode(void* memory);
CFPlaybackGraphNode* CreatePlaybackSwitcherNode(void* memory);
PlaybackLink* CreateSwitcherPlaybackLink(void* memory);

// The switcher kinds' class hooks.
void SwitcherAttachToGraph(CFDesignerGraphNode* node, void* argument);
void SwitcherReadValues(CFDesignerGraphNode* node, void* argument);
void SwitcherReadNodeFields(CFDesignerGraphNode* node, void* argument);
void SwitcherParametricAttachToGraph(CFDesignerGraphNode* node, void* argument);
void SwitcherParametricDetachFromGraph(CFDesignerGraphNode* node, void* argument);
void SwitcherParametricReadValues(CFDesignerGraphNode* node, void* argument);
void SwitcherParametricReadNodeFields(CFDesignerGraphNode* node, void* argument);
void SwitcherParametricReadLinkFields(CFDesignerGraphNode* node, void* argument);
void SwitcherRandomReadValues(CFDesignerGraphNode* node, void* argument);
void SwitcherRandomReadLinkValues(CFDesignerGraphNode* node, void* argument);
void SwitcherRandomReadNodeFields(CFDesignerGraphNode* node, void* argument);
void SwitcherRandomParametricReadValues(CFDesignerGraphNode* node, void* argument);
void SwitcherRandomParametricReadLinkFields(CFDesignerGraphNode* node, void* argument);
void SwitcherSequencerReadNodeFields(CFDesignerGraphNode* node, void* argument);
void SwitcherSequencerReadLinkFields(CFDesignerGraphNode* node, void* argument);
