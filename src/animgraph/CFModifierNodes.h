// Modifier nodes: the child's pose corrected against the actor by two-bone IK (plain or within joint limits)
// or by the foot placement requests outside code puts into the node.
#pragma once

#include "actor/qActorIk.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFPlaybackGraphNode.h"

#include <cstdint>

struct ActorInstance;

struct ModifierValues
{
    int32_t mode = 0; // 0: never applies
    uint32_t autoEnable = 0;
    uint32_t enabled = 0;
    uint32_t targetWord = 0;
};

// Plain floats: the values block is only 4-aligned.
struct TwoBoneIkValues : ModifierValues
{
    float target[4] = {0, 0, 0, 1};
    NodeInstance* root = nullptr;
    NodeInstance* middle = nullptr;
    NodeInstance* end = nullptr;
    float weight = 1.0f;
    uint32_t flag = 1;
    uint32_t constrained = 0;
};

struct TwoBoneIkConstrainedValues : TwoBoneIkValues
{
    float limits[4][4] = {}; // root lower, root upper, middle lower, middle upper; radians
};

struct HeadLookAtValues : ModifierValues
{
    float target[4] = {0, 0, 0, 1};
};

class CFPlaybackGraphNodeModifier : public CFPlaybackGraphNode
{
  public:
    void Evaluate(AnimRunContext& context) override;
    virtual void ApplyModifier(AnimRunContext&) {}

    ModifierValues* values = nullptr;
    IkChainList* requests = nullptr;
    int32_t requestCapacity = 0;
};

class CFPlaybackGraphNode2BoneIK : public CFPlaybackGraphNodeModifier
{
  public:
    void ApplyModifier(AnimRunContext& context) override;
};

class CFPlaybackGraphNodeFootIK : public CFPlaybackGraphNodeModifier
{
  public:
    void ApplyModifier(AnimRunContext& context) override;
};

// Turns the last found bone of its list towards the target while the actor has a step pending (flag 0x20)
// and a look-at factor.
class CFPlaybackGraphNodeHeadLookAt : public CFPlaybackGraphNodeModifier
{
  public:
    void ApplyModifier(AnimRunContext& context) override;

    const float* target = nullptr;
    const char* const* boneNames = nullptr;
    uintptr_t boneCount = 0;
};

class CFDesignerGraphNodeModifier : public CFDesignerGraphNode
{
  public:
    CFDesignerGraphNodeModifier(const char* playbackClass, uint32_t valuesSize);
    bool IsChildActive(int32_t index) override { return index == 0; }
    void ActivateBegin() override;
    void BindPlaybackNode(void* argument) override;
    void SetModifierTarget(uint32_t value);
    ModifierValues* Values() const { return static_cast<ModifierValues*>(values); }

    // The request list the playback node solves (empty capacity: none).
    IkChain requestStorage[2] = {};
    IkLimits limitStorage[1] = {};
    IkChainList requestList{};
    int32_t requestCapacity = 0;
};

class CFDesignerGraphNode2BoneIK : public CFDesignerGraphNodeModifier
{
  public:
    explicit CFDesignerGraphNode2BoneIK(const char* playbackClass = "CFPlaybackGraphNode2BoneIK",
                                        uint32_t valuesSize = sizeof(TwoBoneIkValues));
    TwoBoneIkValues* IkValues() const { return static_cast<TwoBoneIkValues*>(values); }
};

class CFDesignerGraphNode2BoneIKConstrained : public CFDesignerGraphNode2BoneIK
{
  public:
    CFDesignerGraphNode2BoneIKConstrained();
};

// Foot placement code fills requestList (capacity 2); solving takes the actor's pending step (flag 0x20).
class CFDesignerGraphNodeFootIK : public CFDesignerGraphNodeModifier
{
  public:
    CFDesignerGraphNodeFootIK();
    uintptr_t words[2] = {0, 0};
};

// The look-at configuration (outside code) sets boneNames and boneCount; reading the node fields clears them.
class CFDesignerGraphNodeHeadLookAt : public CFDesignerGraphNodeModifier
{
  public:
    CFDesignerGraphNodeHeadLookAt();
    void BindPlaybackNode(void* argument) override;
    HeadLookAtValues* LookAtValues() const { return static_cast<HeadLookAtValues*>(values); }

    const char* const* boneNames = nullptr;
    uintptr_t boneCount = 0;
};

CFDesignerGraphNode* CreateDesignerModifierNode(void* memory);
CFDesignerGraphNode* CreateDesignerHeadLookAtNode(void* memory);
CFPlaybackGraphNode* CreatePlaybackHeadLookAtNode(void* memory);
void HeadLookAtReadValues(CFDesignerGraphNode* node, void* argument);
void HeadLookAtReadNodeFields(CFDesignerGraphNode* node, void* argument);
CFDesignerGraphNode* CreateDesigner2BoneIKNode(void* memory);
CFDesignerGraphNode* CreateDesigner2BoneIKConstrainedNode(void* memory);
CFDesignerGraphNode* CreateDesignerFootIKNode(void* memory);
CFPlaybackGraphNode* CreatePlayback2BoneIKNode(void* memory);
CFPlaybackGraphNode* CreatePlaybackFootIKNode(void* memory);

// The modifier kinds' class hooks.
void ModifierReadValues(CFDesignerGraphNode* node, void* argument);
void ModifierReadNodeFields(CFDesignerGraphNode* node, void* argument);
void TwoBoneIkReadValues(CFDesignerGraphNode* node, void* argument);
void TwoBoneIkReadNodeFields(CFDesignerGraphNode* node, void* argument);
void TwoBoneIkConstrainedReadValues(CFDesignerGraphNode* node, void* argument);
void FootIkReadNodeFields(CFDesignerGraphNode* node, void* argument);
