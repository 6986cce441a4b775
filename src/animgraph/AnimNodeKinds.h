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
struct DesignerSplitterLink : DesignerLink
{
    DesignerSplitterLink() { valuesSize = 1; }
    uint32_t word = 0;
};
struct DesignerStateMachineLink : DesignerLink
{
    DesignerStateMachineLink() { valuesSize = 1; }
    uint32_t stateId = 0;
};
struct DesignerRandomParametricLink : DesignerLink
{
    DesignerRandomParametricLink() { valuesSize = 4; }
    uint32_t fields[4] = {0, 0, 0, 0};
};
struct DesignerSequencerLink : DesignerLink
{
    DesignerSequencerLink() { valuesSize = 1; }
    uint32_t word = 0;
};

// Playback link objects of the kinds; the link weight sits where the root link has it.
struct SwitcherPlaybackLink : PlaybackLink
{
    uint32_t controllerState = 3;
    uint32_t words[4] = {0, 0, 0, 0};
};
struct SplitterPlaybackLink : PlaybackLink
{
    uint32_t word = 0;
};
