// Blender nodes: children mixed by link weights, added onto a base, or weighted by a parameter's range curve.
#pragma once

#include "animgraph/AnimNodeKinds.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"
#include "animgraph/RangeCurve.h"

#include <cstdint>

// Blender playback links: the weight the designer asked for this frame (-1 until PreUpdate copies it).
struct BlenderPlaybackLink : PlaybackLink
{
    float requestedWeight = -1.0f;
};
struct AdditivePlaybackLink : BlenderPlaybackLink
{
    uint32_t isBase = 0;
};

class CFPlaybackGraphNodeBlender : public CFPlaybackGraphNode
{
  public:
    // Normalise: requested weights below the floor count as 0; all 0 gives 1/n each.
    void UpdateWeights() override;
    void Evaluate(AnimRunContext& context) override;
};

class CFPlaybackGraphNodeBlenderAdditive : public CFPlaybackGraphNodeBlender
{
  public:
    void UpdateWeights() override;
    void CopyTimingFrom(const CFPlaybackGraphNode& other) override;
    void Evaluate(AnimRunContext& context) override;

    uint32_t hasBase = 0;
};

class CFDesignerGraphNodeBlender : public CFDesignerGraphNode
{
  public:
    explicit CFDesignerGraphNodeBlender(const char* playbackClass = "CFPlaybackGraphNodeBlender",
                                        uint32_t valuesSize = 0);
    bool IsChildActive(int32_t index) override;
    int32_t Activate(void* argument) override;
    void ActivateEnd() override;
    void PreUpdate() override;
    void OnLinkAttached(PlaybackLinkEntry* entry) override;

    // The designer link's weight and previous weight (null outside the links).
    float* Weight(uint32_t index) const;
    DesignerBlenderLink* BlenderLink(uint32_t index) const;
    virtual bool IsBase(uint32_t) const { return false; }
    // Releases links whose weight fell to 0, attaches those that rose from 0; 1 when anything changed.
    int32_t UpdateChildren(PlaybackNodeAllocator* allocator);
};

// Values: the base link's index (-1: no base).
struct BlenderAdditiveValues
{
    int32_t baseIndex = -1;
    uint32_t spare = 0;
};

class CFDesignerGraphNodeBlenderAdditive : public CFDesignerGraphNodeBlender
{
  public:
    CFDesignerGraphNodeBlenderAdditive();
    bool IsChildActive(int32_t index) override;
    void OnLinkAttached(PlaybackLinkEntry* entry) override;
    void BindPlaybackNode(void* argument) override;
    bool IsBase(uint32_t index) const override;
    int32_t BaseIndex() const;
};

struct BlenderParametricValues
{
    float parameter = 0.0f;
    uint32_t spare = 0;
};

class CFDesignerGraphNodeBlenderParametric : public CFDesignerGraphNodeBlender
{
  public:
    CFDesignerGraphNodeBlenderParametric();
    void ActivateBegin() override;
    int32_t Activate(void* argument) override;
    void ValidateValues() override;
    void CopyStateFrom(const CFDesignerGraphNode& other, void* argument) override;
    float& Parameter() const { return static_cast<BlenderParametricValues*>(values)->parameter; }

    RangeCurve curve;
};

CFDesignerGraphNode* CreateDesignerBlenderNode(void* memory);
CFDesignerGraphNode* CreateDesignerBlenderAdditiveNode(void* memory);
CFDesignerGraphNode* CreateDesignerBlenderParametricNode(void* memory);
CFPlaybackGraphNode* CreatePlaybackBlenderNode(void* memory);
CFPlaybackGraphNode* CreatePlaybackBlenderAdditiveNode(void* memory);
PlaybackLink* CreateBlenderPlaybackLink(void* memory);
PlaybackLink* CreateAdditivePlaybackLink(void* memory);

// The blender kinds' class hooks.
void BlenderReadLinkValues(CFDesignerGraphNode* node, void* argument);
void BlenderAdditiveReadValues(CFDesignerGraphNode* node, void* argument);
void BlenderParametricAttachToGraph(CFDesignerGraphNode* node, void* argument);
void BlenderParametricDetachFromGraph(CFDesignerGraphNode* node, void* argument);
void BlenderParametricReadValues(CFDesignerGraphNode* node, void* argument);
void BlenderParametricReadNodeFields(CFDesignerGraphNode* node, void* argument);
void BlenderParametricReadLinkFields(CFDesignerGraphNode* node, void* argument);
