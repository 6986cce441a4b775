// The behaviour state machine behind the engine-driven state machine nodes, and the transition table the
// table-driven nodes build from the same kind of machine.
#pragma once

#include "animgraph/CFStateMachineNodes.h"

#include <cstdint>
#include <memory>

class CFStateMachine;

// Drives one CFStateMachine it owns through the calls the graph makes: stage initialisation, reset,
// running flag, update with the graph's event cursor, current state, set state and clone. While the cursor
// names an event, the machine's event conditions of that name count as fired for the update.
class CFStateMachineAdapter : public AnimBehaviourMachine
{
  public:
    explicit CFStateMachineAdapter(CFStateMachine* machine);
    ~CFStateMachineAdapter() override;

    void InitialiseStages() override;
    void Reset() override;
    void SetRunning(bool running) override;
    void Update(const AnimFrameLists& lists) override;
    bool CurrentState(uint32_t& id) const override;
    void SetState(uint32_t id) override;
    std::unique_ptr<AnimBehaviourMachine> Clone() const override;

    CFStateMachine* Machine() const { return m_machine; }

  private:
    CFStateMachine* m_machine;
};

// A copy of the machine's elements (no node), or null.
CFStateMachine* CloneStateMachine(const CFStateMachine& machine);

// The transition table's description: the machine's states in element order, the initial state, and per
// state the transitions of the event conditions that follow it (each outcome that is a state; conditions
// reached from a condition are followed once).
void DescribeStateMachine(const CFStateMachine& machine, AnimStateMachineDescription& out);

// Where a state machine node finds its machine: by the node's name (the component's text at 56) and the
// use key of its graph use. Answers a machine the caller does not own, or null.
using AnimStateMachineSource = const CFStateMachine* (*)(void* user, const char* nodeName, uintptr_t useKey);
void SetAnimStateMachineSource(AnimStateMachineSource source, void* user);
const CFStateMachine* FindAnimStateMachine(const char* nodeName, uintptr_t useKey);

// The state machine kinds' AttachToGraph: the table kinds build their table from the found machine, the
// engine kinds keep a clone of it. Every kind finds or creates the transition point record named by the
// component's 64-byte text at 108 (empty: none).
void StateMachineAttachToGraph(CFDesignerGraphNode* node, void* argument);
