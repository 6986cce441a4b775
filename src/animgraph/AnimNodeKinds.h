// The closed set of node classes: their class records in registration order and their link objects.
#pragma once

#include "animgraph/AnimGraphClasses.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"

#include <cstdint>

constexpr int32_t kDesignerKindCount = 22;
constexpr int32_t kPlaybackKindCount = 14;

// Records in registration order (finalisation fills the derived fields).
const DesignerClassRecord* DesignerKindRecords();
const PlaybackClassRecord* PlaybackKindRecords();

// Designer link objects of the kinds.
// The link value is the f32 weight; previous weight remembers the last activation's.
struct DesignerBlenderLink : DesignerLink
{
    DesignerBlenderLink() { valuesSize = 4; }
    void ValidateLinkValues() override;
    float* Weight() const { return static_cast<float*>(values); }
    float previousWeight = -1.0f;
};
// The bone weights lie in the node's block; the first link's array starts it.
struct DesignerSplitterLink : DesignerLink
{
    DesignerSplitterLink() { valuesSize = 1; }
    float* boneWeights = nullptr;
    uint32_t boneCount = 0;
};
struct DesignerStateMachineLink : DesignerLink
{
    DesignerStateMachineLink() { valuesSize = 1; }
    uint32_t stateId = 0;
};
// The link value is the i32 weight; the draw writes in range.
struct DesignerRandomParametricLink : DesignerLink
{
    DesignerRandomParametricLink() { valuesSize = 4; }
    float rangeMinimum = 0.0f;
    float rangeMaximum = 0.0f;
    uint32_t inRange = 0;
};
struct DesignerSequencerLink : DesignerLink
{
    DesignerSequencerLink() { valuesSize = 1; }
    char name[64] = {};
};

// Playback link objects of the kinds; the link weight sits where the root link has it.
// Its mask holds the bones whose weight is above 0.
struct SplitterPlaybackLink : PlaybackLink
{
    void RebuildMask(uint32_t boneCount) override;
    const float* boneWeights = nullptr;
    uint32_t boneWeightCount = 0;
};
