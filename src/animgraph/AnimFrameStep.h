// The frame step of a playback context: the graph step over the frame, then the sub-frame events in time
// order, each re-stepping the subtrees it activated for the rest of the frame.
#pragma once

#include "animgraph/AnimFrameLists.h"

#include <cstdint>

struct ActorInstance;
struct AnimRunContext;
class CFDesignerGraphNode;

// Where a frame step runs: the context's root designer node and its run context (whose lists it uses).
struct AnimFrameTarget
{
    CFDesignerGraphNode* root = nullptr;
    AnimRunContext* run = nullptr;
};

// Adds the clip keys a playing node crossed in a step (the key scanner of the clip kind).
using ClipKeyCollector = void (*)(AnimRunContext& run, float step);

// One frame: queue trimming, activation, the graph step, sub-frame entries in time order, clip event
// delivery into the actor's event output, cleanup of finished flags.
void AnimFrameStep(const AnimFrameTarget& target, bool replay, float step);
// One step or sub-step of a subtree: pre-update, time, weights, named clips (fraction >= 1), post-evaluate,
// clip keys to sub-frame entries, post-update.
void AnimGraphStep(const AnimFrameTarget& target, CFDesignerGraphNode* root, bool replay, float step,
                   float fraction);
// The next sub-frame entry to take (-1: none); marks later entries that repeat an earlier name duplicate.
int32_t PickSubFrameEntry(std::vector<SubFrameEntry>& entries);
// Installs the collector of clip keys run in every graph step that is not a replay (null: none).
void SetClipKeyCollector(ClipKeyCollector collector);
