// Procedural nodes: the first child's pose passed through, with motion from a looping clock of their own.
#pragma once

#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"
#include "kernel/qmTypes.h"

#include <cstdint>

// A clock whose phase runs 0..1 and wraps.
struct LoopingClock
{
    float rate = 1.0f / 60.0f;
    float phase = 0.0f;
    void SetPhase(float p) { phase = p; }
    void Advance(float step);
    void CopyFrom(const LoopingClock& other) { *this = other; }
};

struct ProceduralSineValues
{
    float words[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // not read by the swing
    uint32_t word = 1;
    uint32_t boneKey = 0;
    float axis[4] = {0.0f, 0.0f, 1.0f, 1.0f}; // plain floats: the values block is only 4-aligned
    float amplitude = 0.7853982f;
    int32_t axisSelector = 0; // 0 X, 1 Y, 2 Z
};

class CFPlaybackGraphNodeProcedural : public CFPlaybackGraphNode, public AnimTimeListener
{
  public:
    CFPlaybackGraphNodeProcedural() { timeListener = this; }
    void AdvanceTime(float step) override { clock.Advance(step); }
    float CycleDuration() override { return 0.0f; }
    void CopyTimingFrom(const CFPlaybackGraphNode& other) override;
    void Evaluate(AnimRunContext& context) override;
    // Copies the first child's pose, channels, shape weights and root motion; false (pose marked invalid)
    // when that child has no valid pose.
    bool PassThrough(const AnimRunContext& context);

    LoopingClock clock;
};

class CFPlaybackGraphNodeProceduralSine : public CFPlaybackGraphNodeProcedural
{
  public:
    void Evaluate(AnimRunContext& context) override;
    const ProceduralSineValues* values = nullptr;
};

class CFDesignerGraphNodeProceduralSine : public CFDesignerGraphNode
{
  public:
    CFDesignerGraphNodeProceduralSine();
    bool IsChildActive(int32_t) override { return true; }
    void OnStarted() override;
    void BindPlaybackNode(void* argument) override;
    void ValidateValues() override;
    ProceduralSineValues* Values() const { return static_cast<ProceduralSineValues*>(values); }
};

// The axis of a selector (clamped to 0..2).
Vec4 SineAxisOf(int32_t selector);

CFDesignerGraphNode* CreateDesignerProceduralSineNode(void* memory);
CFPlaybackGraphNode* CreatePlaybackProceduralNode(void* memory);
CFPlaybackGraphNode* CreatePlaybackProceduralSineNode(void* memory);

// The sine kind's class hooks.
void ProceduralSineAttachToGraph(CFDesignerGraphNode* node, void* argument);
void ProceduralSineReadValues(CFDesignerGraphNode* node, void* argument);
