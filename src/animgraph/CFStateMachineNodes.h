// State machine nodes: switchers whose child is the current state, changed by queued named events through a
// transition table or a behaviour state machine.
#pragma once

#include "animgraph/AnimFrameLists.h"
#include "animgraph/CFSwitcherNodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct StateMachineValues : SwitcherValues
{
    uint32_t startState = 0; // 0: the table's initial state
};

// What a transition table is built from: states in order, each with its transitions in order.
struct AnimStateMachineDescription
{
    struct Transition
    {
        std::string event;
        uint32_t target; // state identifier
    };
    struct State
    {
        uint32_t id;
        std::vector<Transition> transitions;
    };
    std::vector<State> states;
    int32_t initial = 0; // index into states
};

// The behaviour state machine an engine kind drives; only these calls are used.
class AnimBehaviourMachine
{
  public:
    virtual ~AnimBehaviourMachine() = default;
    virtual void InitialiseStages() = 0;
    virtual void Reset() = 0;
    virtual void SetRunning(bool running) = 0;
    // One update; the machine reads the offered event through the graph's event cursor.
    virtual void Update(const AnimFrameLists& lists) = 0;
    // The current state's identifier; false without a current state.
    virtual bool CurrentState(uint32_t& id) const = 0;
    virtual void SetState(uint32_t id) = 0;
    virtual std::unique_ptr<AnimBehaviourMachine> Clone() const = 0;
};

struct AnimStateRecord
{
    uint32_t id;
    int16_t firstTransition;
    int16_t transitionCount;
};

struct AnimTransitionRecord
{
    uint32_t eventHash;
    int32_t target; // state index, -1 unknown
};

class CFDesignerGraphNodeStateMachine : public CFDesignerGraphNodeSwitcher
{
  public:
    CFDesignerGraphNodeStateMachine();
    int32_t ChosenIndex() const override { return chosen >= 0 ? chosen : currentIndex; }
    bool IsChildActive(int32_t index) override { return index >= 0 && index == ChosenIndex(); }
    void OnStarted() override;
    void ActivateBegin() override;
    int32_t Activate(void* argument) override;
    void ActivateEnd() override;
    void ValidateValues() override;
    void CopyStateFrom(const CFDesignerGraphNode& other, void* argument) override;

    virtual void BuildMachine(const AnimStateMachineDescription& description);
    virtual void ReleaseMachine() {}
    // Oldest first for the forward kinds.
    virtual bool NewestFirst() const { return false; }
    virtual bool UsesTransitionPoint() const { return true; }

    StateMachineValues& MachineValues() const { return *static_cast<StateMachineValues*>(values); }
    int32_t StateIndex(uint32_t id) const;
    // The first child whose link carries the state identifier (0 without a current state), or -1.
    void ResolveChild(uint32_t stateId);
    // Remembers the finish lead of the first sub-frame entry named by the hash.
    void FindFiringEntry(uint32_t hash);

    std::vector<AnimStateRecord> states;
    std::vector<AnimTransitionRecord> transitions;
    int16_t currentState = -1;
    int16_t initialState = -1;
    bool hasFiringEntry = false;
    float firingFinishLead = 0.0f;
    TransitionPointRecord* transitionPoint = nullptr;
    int32_t pendingTransition = -1;
};

class CFDesignerGraphNodeStateMachineReverse : public CFDesignerGraphNodeStateMachine
{
  public:
    bool NewestFirst() const override { return true; }
    bool UsesTransitionPoint() const override { return false; }
};

class CFDesignerGraphNodeStateMachineEngine : public CFDesignerGraphNodeStateMachine
{
  public:
    void OnStarted() override;
    void ActivateBegin() override;
    void CopyStateFrom(const CFDesignerGraphNode& other, void* argument) override;
    bool UsesTransitionPoint() const override { return false; }
    // Keeps a clone of the machine.
    void BuildMachine(const AnimBehaviourMachine& machine);
    void ReleaseMachine() override { machine.reset(); }

    std::unique_ptr<AnimBehaviourMachine> machine;
};

class CFDesignerGraphNodeStateMachineEngineReverse : public CFDesignerGraphNodeStateMachineEngine
{
  public:
    bool NewestFirst() const override { return true; }
};

CFDesignerGraphNode* CreateDesignerStateMachineNode(void* memory);
CFDesignerGraphNode* CreateDesignerStateMachineReverseNode(void* memory);
CFDesignerGraphNode* CreateDesignerStateMachineEngineNode(void* memory);
CFDesignerGraphNode* CreateDesignerStateMachineEngineReverseNode(void* memory);

// The state machine kinds' class hooks.
void StateMachineDetachFromGraph(CFDesignerGraphNode* node, void* argument);
void StateMachineReadValues(CFDesignerGraphNode* node, void* argument);
void StateMachineReadNodeFields(CFDesignerGraphNode* node, void* argument);
void StateMachineReadLinkFields(CFDesignerGraphNode* node, void* argument);
