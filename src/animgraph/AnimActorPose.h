// Pose operations that read or write the animated actor: clip sampling, the reference pose, pose output.
// Bones are the actor instance's nodes in their depth-first order (at most 255).
#pragma once

#include "animgraph/AnimPose.h"
#include "animgraph/AnimRunContext.h"

#include <cstdint>

struct ActorInstance;
class CFPlaybackGraphNode;

// Actor instance flags the graph reads.
enum : uint32_t
{
    ANIM_ACTOR_COMPACT_POSES = 0x100,
    ANIM_ACTOR_NO_SHAPE_TRACKS = 0x800,
};
// Node flags: the first bone of a run the pose does not drive (its subtree), scale reset, shape sampled.
enum : uint32_t
{
    ANIM_BONE_UNDRIVEN_RUN = 0x20,
    ANIM_BONE_SCALE_RESET = 0x7000,
    ANIM_BONE_SHAPES_SAMPLED = 0x400,
};

// Bone count and layout of the actor's poses (channels and shape weights are the instance's to give).
void AnimPoseFormatFromActor(const ActorInstance* actor, AnimPoseFormat& format);

// Samples the clip (an animation of the actor's model) at time into the pose, the channels (format's
// table) and the shape weights, for the bones of mask (every bone without one). Bones without a track in
// the clip keep what the pose held.
void SampleClip(ActorInstance* actor, const AnimPoseFormat& format, PoseView dst, float* channels,
                ShapeWeights* shapes, const uint8_t* clip, int32_t time, const BoneMask* mask);
// The node's pose from the actor's earliest animation at its first time (node mask), channels 0, shape
// weights cleared, root motion neutral. Without an actor the pose takes the reset values.
void ResetToReference(CFPlaybackGraphNode& node, const AnimRunContext& context);
// Writes the root node's valid pose into the actor's bones; the root motion goes to the actor when
// extractRoot is set, otherwise the actor's motion is reset.
void ApplyPoseToActor(ActorInstance* actor, CFPlaybackGraphNode& node, const AnimRunContext& context,
                      bool extractRoot);
// The actor's frame step for its next matrices update.
void SetActorFrameStep(ActorInstance* actor, float step);
// Every bone of the actor from its earliest animation at that animation's first time.
void PoseActorFromReference(ActorInstance* actor);
