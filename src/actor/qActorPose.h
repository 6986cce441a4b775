// Pose sampling and blending: animations at a time into node poses, and into the sample blocks of anim-tree
// nodes. Samples are 8 floats (position, orientation) with "No scale", else 12 (scale added).
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ActorInstance;
struct ActorModel;
struct AnimTreeNode;

// Sets every node's pose from the animation covering the time; nothing changes when none covers it.
void qActorSampleAnim(ActorInstance* instance, const ActorModel* model, int32_t time);
void qActorSampleAnimAt(ActorInstance* instance, const uint8_t* anim, float fraction);
void qActorBlendAnimAtTime(ActorInstance* instance, const ActorModel* model, int32_t time, float weight);
void qActorCopyPoseByNodeName(const ActorModel* source, ActorInstance* target);

void qAnimTreeSamplePose(ActorInstance* instance, AnimTreeNode* node, int32_t time);
void qAnimTreeSamplePoseNoScale(ActorInstance* instance, AnimTreeNode* node, int32_t time);
void qAnimTreeSampleMotionNode(ActorInstance* instance, AnimTreeNode* node, int32_t time);
void qAnimTreeSampleMotionOffset(const ActorModel* model, AnimTreeNode* node, int32_t time,
                                 const uint8_t* modelNode, const Vec4& position,
                                 const Quaternion& orientation);
void qAnimTreeSampleFirstFrame(ActorInstance* instance, AnimTreeNode* node);
// Samples the block of a tree node with the sampler the instance calls for.
void qAnimTreeSampleNode(ActorInstance* instance, AnimTreeNode* node, int32_t time);
