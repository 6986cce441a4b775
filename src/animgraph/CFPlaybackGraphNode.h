// Playback graph nodes: the evaluators that hold poses, weights and the links to their children.
#pragma once

#include "animgraph/AnimBoneMask.h"
#include "animgraph/AnimPose.h"
#include "animgraph/AnimRunContext.h"

#include <cstdint>

class CFPlaybackGraphNode;
class CFDesignerGraphNode;
struct PlaybackLayout;

// Root playback link: one per link entry; subclasses append per-link blend state.
struct PlaybackLink
{
    virtual ~PlaybackLink() = default;
    virtual void CopyFrom(const PlaybackLink& other);
    // Sets every bit of the link's mask.
    virtual void ResetMask();
    // The mask the bone mask pass starts from (root: every bone).
    virtual void RebuildMask(uint32_t boneCount);

    int32_t index = -1;
    BoneMask* mask = nullptr;
    float weight = 0.0f;      // normalised weight written by UpdateWeights
    float lerpFactor = -1.0f; // written by blending kinds
};

struct PlaybackLinkEntry
{
    PlaybackLinkEntry* next;
    PlaybackLinkEntry* prev;
    CFPlaybackGraphNode* child;
    PlaybackLink* link;
};

struct PlaybackLinkPool
{
    uint8_t* base = nullptr;
    uint32_t stride = 0;
    uint16_t capacity = 0;
    uint16_t inUse = 0;
    uint32_t* bits = nullptr;
    uint8_t* firstLinkObject = nullptr;
    uint32_t linkObjectStride = 0;
};

// Kinds that keep their own clock enter this into the run context's time listeners.
class AnimTimeListener
{
  public:
    virtual ~AnimTimeListener() = default;
    virtual void AdvanceTime(float step) = 0;
    virtual float CycleDuration() = 0;
};

enum : uint32_t
{
    PGN_FINISHED = 0x1,
    PGN_PINNED = 0x2,
    PGN_POSE_VALID = 0x4,
    PGN_STEP_MODE_SHIFT = 4, // 0x10, 0x20, 0x40: the clip kind's time-step mode
    PGN_STEP_MODE_MASK = 0x70,
};

class CFPlaybackGraphNode
{
  public:
    CFPlaybackGraphNode();
    // Gives the buffers back, leaves the passes, destroys the link objects still in use.
    virtual ~CFPlaybackGraphNode();
    virtual void InitLinks(uint32_t count, uint32_t* bitStorage, uint8_t* linkEntries, uint8_t* firstLinkObject,
                           uint32_t entryStride, uint32_t linkObjectStride);
    // Null when the pool is full.
    virtual PlaybackLinkEntry* AddLink(CFPlaybackGraphNode* child);
    virtual void RemoveLink(PlaybackLinkEntry* entry);
    virtual void UpdateWeights();
    virtual void CopyTimingFrom(const CFPlaybackGraphNode& other);
    virtual void CopyPoseFrom(const CFPlaybackGraphNode& other, const AnimRunContext& context);
    virtual void BeginFrame();
    virtual void EndFrame();
    virtual void OnLastRelease() {}
    // The three pass interfaces.
    virtual void PreEvaluate() {}
    virtual void Evaluate(AnimRunContext& context);
    virtual void PostEvaluate(PlaybackNodeAllocator* allocator);
    // Batch clip sampling before the pose output (clip kinds sample their clip here).
    virtual void SampleForOutput(AnimRunContext&) {}

    // Opens an evaluation: finished and valid, BeginFrame. Without an output buffer the children's frames
    // end, the pose is marked invalid and false is answered.
    bool BeginPoseEvaluate();

    // Joins the three passes, takes the channel table from the first.
    void Bind(AnimPassRecord* passRecords[3], CFDesignerGraphNode* owner, uintptr_t ownerWord);
    void LeavePasses();
    uint32_t ActiveLinkCount() const;
    PlaybackLinkEntry* FirstLink() { return m_links.next != &m_links ? m_links.next : nullptr; }
    PlaybackLinkEntry* NextLink(PlaybackLinkEntry* e) { return e->next != &m_links ? e->next : nullptr; }
    PlaybackLinkEntry* LastLink() { return m_links.prev != &m_links ? m_links.prev : nullptr; }
    PlaybackLinkEntry* PrevLink(PlaybackLinkEntry* e) { return e->prev != &m_links ? e->prev : nullptr; }

    PoseView Pose(const AnimPoseFormat& format) const;
    float* Channels() const { return static_cast<float*>(buffers[1]); }
    ShapeWeights Shapes(const AnimPoseFormat& format) const;

    PlaybackLinkEntry m_links; // circular list head
    PlaybackLinkPool linkPool;
    uint32_t frameStamp = 0;
    int32_t referenceCount = 0;
    uintptr_t descriptive[3] = {0, 0, 0}; // component parameters, node key, use key
    uintptr_t ownerWord = 0;
    const PlaybackLayout* layout = nullptr;
    void* buffers[4] = {nullptr, nullptr, nullptr, nullptr}; // pose block, channels, shape weights, spare
    const AnimChannelEntry* channelTable = nullptr;
    uint32_t channelCount = 0;
    AnimPassRecord* passes[3] = {nullptr, nullptr, nullptr};
    PassMember passMembers[3];
    BoneMask boneMask;
    float accumulatedWeight = 0.0f;
    float pathWeight = 0.0f;
    RootMotion rootMotion;
    uint32_t frameCountdown = 0;
    uint32_t flags = PGN_POSE_VALID;
    float blendWeight = 1.0f;
    CFDesignerGraphNode* designer = nullptr;
    uint32_t updateCounter = 0;
    AnimTimeListener* timeListener = nullptr;

  protected:
    void ReleaseBuffers();
};

// The blend common to blender, switcher, splitter and snapshot kinds: children mixed by their link weights.
void EvaluateBlendingNode(CFPlaybackGraphNode& node, AnimRunContext& context);
// Lerp factors from the normalised link weights, last link first.
void ComputeLerpFactors(CFPlaybackGraphNode& node);

// Creation functions of the root classes for the class table.
CFPlaybackGraphNode* CreateRootPlaybackNode(void* memory);
PlaybackLink* CreateRootPlaybackLink(void* memory);
