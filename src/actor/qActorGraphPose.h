// What an outside pose source (the animation graph) needs of an actor: the bone's base pose, a bone's local
// transform from a pose, a bone's morph-weight pairs at a time, and the root-motion hand-over.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ActorImage;
struct ActorInstance;
struct ActorModel;
struct NodeInstance;

// The node's 48-byte base pose record {position, orientation, scale}, or null.
const uint8_t* qActorBasePose(const ActorModel* model, const uint8_t* modelNode);
// position = pose + base position, orientation = pose x base orientation, scale = base scale x pose scale
// (when scale is given); without a base the pose is copied. Marks the channels written dirty.
void qActorSetBoneLocalFromPose(NodeInstance* node, const Vec4& position, const Quaternion& orientation,
                                const Vec4* scale, const uint8_t* base);
// The node's morph-weight pairs of the animation at the time; false (pairs unchanged) without a morph track.
bool qActorSampleMorphPairs(const ActorImage& image, const uint8_t* anim, const uint8_t* modelNode, int32_t time,
                            float weights[6], uint8_t ids[6]);
// The frame's root motion: the normalised orientation and the translation become the instance's motion, the
// translation turned back by the motion bone's base orientation (when it has one) and scaled by the instance.
void qActorExtractRootMotion(ActorInstance* instance, const Vec4& translation, const Quaternion& orientation);
