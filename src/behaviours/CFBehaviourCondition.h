// A node's condition behaviour: watches a condition expression at a chosen rate and runs one of two
// action lists by its value, with optional repeats and holds after the true list.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"
#include "behaviours/ConditionExpression.h"

class CFAction;
struct EventClient;

// Updates (integer) or seconds (float), as the mode that uses it says.
union ConditionSpan
{
    int32_t updates;
    float seconds;
};

struct ConditionRequirement
{
    uint32_t nameHash;
    uint32_t handle; // 0xFFFF until bound
    int32_t requiredState;
};

class CFBehaviourCondition : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourCondition")

  public:
    enum : int32_t
    {
        RUN_WAITING = 0,
        RUN_HOLDING = 1,
        RUN_RUNNING = 2,
    };
    // Answers of Step.
    enum : int32_t
    {
        STEP_NOTHING = 0,
        STEP_FIRST_REPEAT = 1,
        STEP_HOLD_OVER = 2,
        STEP_BUSY = 3,
        STEP_DISABLED = 5,
        STEP_READY = 6,
    };

    explicit CFBehaviourCondition(CFWorldNode* node) : CFBehaviour(node, BK_CONDITION) {}
    ~CFBehaviourCondition() override;

    void Load(TokenStream* stream) override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void ShutdownStage(int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void Reset() override;
    void OnEnabledChanged(int32_t enabled) override;

    // One watch step, run by the sector's condition pass.
    int32_t Step();

    // Replaces a list (owned from then on).
    void SetList(bool whichTrue, CFAction* list);

    int32_t enabled = 1;
    int32_t words[2] = {};
    int32_t runState = RUN_WAITING;
    int32_t checkMode = 0;
    ConditionSpan interval = {};
    ConditionSpan elapsed = {};
    ConditionExpression expression = {};
    int32_t trueCount = 0;
    CFAction* trueList = nullptr;
    int32_t falseCount = 0;
    CFAction* falseList = nullptr;
    int32_t requirementCount = 0;
    ConditionRequirement* requirements = nullptr;
    int32_t repeatMode = 1;
    int32_t holdMode = 0;
    int32_t repeatCount = 0;
    int32_t remainingRepeats = 0;
    ConditionSpan hold = {};
    int32_t rearmAfterRepeats = 0;
    int32_t lastResult = 0;
    int32_t edgeOption = 0;
    char eventName[33] = {};
    EventClient* eventClient = nullptr;
    bool eventRegistered = false;
    bool eventFired = false;

  private:
    CFMode_World* NodeWorld();
    bool RequirementsMet();
    bool Evaluate();
    // Runs the list once as its owner; true when it has finished (or there is none).
    bool RunList(CFAction* list);
    void DisableNode();
    void DropEvent();
};

// A group of trigger zones (and nested groups): a point is inside when any member contains it.
class CFBehaviourGroup : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourGroup")

  public:
    explicit CFBehaviourGroup(CFWorldNode* node) : CFBehaviour(node, BK_GROUP) {}
    ~CFBehaviourGroup() override;

    void Load(TokenStream* stream) override;
    // Stage 0 binds the member names to nodes and leaves the update phases.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    bool Contains(const Vec4& point);
    // The member node at the index, or null.
    CFWorldNode* Member(int32_t index);
    // Room for `capacity` members, none in use; false without memory.
    bool Reserve(int32_t capacity);

    int32_t memberCount = 0;
    int32_t lastIndex = -1;
    int32_t capacity = 0;
    uint32_t* memberNames = nullptr;   // name hashes
    uint32_t* memberHandles = nullptr; // bound handles (0xFFFF: none)
};

// Both classes, the sector's condition pass and the stock seam's condition and group services.
bool RegisterConditionAndGroupClasses();
void BehavioursInstallConditionServices();
