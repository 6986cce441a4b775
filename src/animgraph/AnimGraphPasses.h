// Playback passes over a running graph's tree of playback nodes: time, weights, pose evaluation, masks.
#pragma once

#include "animgraph/AnimRunContext.h"

#include <cstdint>

class CFPlaybackGraphNode;

// Each pass takes a fresh stamp from the context and visits a node at most once (the weight
// propagation excepted, which sums every path).
void TimeStepPass(AnimRunContext& context, CFPlaybackGraphNode* root, float step);
void ResetWeightsPass(AnimRunContext& context, CFPlaybackGraphNode* root);
void PropagateWeightsPass(CFPlaybackGraphNode* root);
void PostEvaluatePass(AnimRunContext& context, CFPlaybackGraphNode* root, PlaybackNodeAllocator* allocator);
// True when every node visited has its pose of this frame.
bool EvaluatePosePass(AnimRunContext& context, CFPlaybackGraphNode* root);
void ClearEvaluatedPass(AnimRunContext& context, CFPlaybackGraphNode* root);
// Rebuilds every node's bone mask from the root (every bone below boneCount) down through the link masks.
void BoneMaskPass(AnimRunContext& context, CFPlaybackGraphNode* root, uint32_t boneCount);

// A step within tolerance of 1 or of 2 becomes exactly that.
float SnapFrameStep(float step, float tolerance);

// The graph instance's pose request: batch clip sampling, then the pose output is pending.
void PreparePoseOutput(AnimRunContext& context);
// Evaluates the pose for a frame step s (snapped); reports 1 in every case. Without a root designer node
// the actor shows its reference pose.
int32_t EvaluateForStep(AnimRunContext& context, float step);
