// Foot IK of the characters: the limbs a model's bone names allow, handed to the node's simulation object.
#pragma once

#include <cstdint>

struct ActorInstance;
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
