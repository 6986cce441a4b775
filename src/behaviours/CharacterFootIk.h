// Foot IK of the characters: the limbs a model's bone names allow, handed to the node's simulation object.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ActorInstance;
struct IkChain;
class AnimGraphDriver;
struct SimFootIkSetup;
class CFWorldNode;

// The root kind hash of the two paw and ankle schemes (a name the data does not hold).
constexpr uint32_t kFootIkRootKind = 0xCBEF8CF1u;

// Chooses the chains (end, middle, root bone name hashes) by the bones the model has: "lrearpaw",
// "lankle", "lknee" give four; "lankle", "lknee", "lhip" two; "lf_foot", "lf_knee", "lf_thigh" two
// (root kind: the hash of "pelvis"); else none (count 0, false).
using FootIkBoneTest = bool (*)(const void* user, const char* name);
bool ChooseFootIkChains(FootIkBoneTest hasBone, const void* user, SimFootIkSetup* out);
// The same over a model instance's nodes.
bool ChooseFootIkChains(const ActorInstance* model, SimFootIkSetup* out);

// SetUpFootIK: needs the node's model and simulation object; an object that has foot IK keeps it. True
// when a set-up was handed over.
bool SetUpCharacterFootIk(CFWorldNode* node, const ActorInstance* model);

// The ray the foot targets are found with: from, to -> the hit point; false when nothing is hit.
using FootIkRayFn = bool (*)(void* user, const Vec4& from, const Vec4& to, Vec4* hit);

// The foot targets of one update: per chain of the set-up (at most two: a four-chain quadruped uses its first
// two), a ray from the end bone's world position + up x L/2 to - up x L/2 (L: the chain's two lengths in the
// reference pose); a hit gives {root, middle, end, hit + up x the end bone's reference height above the model
// root (in model space: flag 0), weight 1}; no hit, or a bone the actor lacks, gives nothing. Answers how
// many requests were written to out.
uint32_t ComputeFootIkTargets(const SimFootIkSetup& setup, const ActorInstance* actor, const Vec4& up,
                              FootIkRayFn ray, void* user, IkChain out[2]);

// Each update, before the graph's: a character whose simulation object has foot IK hands the graph's foot IK
// node (bound at binding) the targets found on the ground under its feet while its body has ground contact
// (the node is on when there are any); without ground contact the node's list is emptied and it is off. A
// body at rest counts as on the ground (resting bodies keep no contacts). The rays go through the body's
// world, the body itself left out. False when the character has no foot IK.
bool UpdateCharacterFootIk(CFWorldNode* node, const ActorInstance* actor, AnimGraphDriver* graph,
                           int32_t binding);
