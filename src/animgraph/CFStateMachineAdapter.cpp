// The behaviour state machine adapter and the transition table description read from a machine.
#include "animgraph/CFStateMachineAdapter.h"

#include "animgraph/AnimGraphHooks.h"
#include "behaviours/CFStateMachine.h"
#include "kernel/services/qkEvent.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace
{
// Component offset of the transition point name: after the switcher's fields (92 to 107), 64 bytes.
constexpr uint32_t kTransitionPointAt = 108;
constexpr int32_t kFirstStage = 0;
constexpr int32_t kLastStage = 9;

std::atomic<AnimStateMachineSource> g_source{nullptr};
std::atomic<void*> g_sourceUser{nullptr};

bool EventCondition(const StateMachineElement* e)
{
    return e && e->isCondition && static_cast<const StateMachineCondition*>(e)->checkMode == 3;
}

// The transitions a condition leads to: event conditions give one per outcome that is a state.
void CollectTransitions(const CFStateMachine& machine, const StateMachineElement* element, const char* event,
                        std::vector<const StateMachineElement*>& seen,
                        std::vector<AnimStateMachineDescription::Transition>& out)
{
    if (!element || !element->isCondition)
        return;
    for (const StateMachineElement* s : seen)
        if (s == element)
            return;
    seen.push_back(element);
    const auto* c = static_cast<const StateMachineCondition*>(element);
    const char* name = EventCondition(c) && c->eventName[0] ? c->eventName : event;
    for (int32_t i = 0; i < c->outcomeCount; ++i)
    {
        const StateMachineElement* target =
            c->outcomes[i].target ? c->outcomes[i].target : machine.FindElement(c->outcomes[i].targetHash);
        if (target && target->isCondition)
            CollectTransitions(machine, target, name, seen, out);
        else if (name && name[0] && c->outcomes[i].targetHash)
            out.push_back({name, c->outcomes[i].targetHash}); // a name no element has: never fires
    }
}
} // namespace

CFStateMachineAdapter::CFStateMachineAdapter(CFStateMachine* machine) : m_machine(machine) {}

CFStateMachineAdapter::~CFStateMachineAdapter()
{
    delete m_machine;
}

void CFStateMachineAdapter::InitialiseStages()
{
    if (!m_machine)
        return;
    for (int32_t stage = kFirstStage; stage <= kLastStage; ++stage)
        m_machine->InitialiseStage(nullptr, stage);
    // Graph events reach the machine only through the cursor, on the worker that updates the graph: the
    // kernel event clients the binding made would set the flags from the main thread.
    for (int32_t i = 0; i < m_machine->elementCount; ++i)
        if (EventCondition(m_machine->elements[i]))
        {
            auto* c = static_cast<StateMachineCondition*>(m_machine->elements[i]);
            if (c->eventClient)
                qkRemoveEventClient(&c->eventClient);
            if (c->eventRegistered)
                qkUnregisterEvent(c->eventName);
            c->eventRegistered = false;
        }
}

void CFStateMachineAdapter::Reset()
{
    if (m_machine)
        m_machine->ResetQuiet(); // restarts at once: the initial state is current before the first update
}

void CFStateMachineAdapter::SetRunning(bool running)
{
    if (!m_machine)
        return;
    if (running)
        m_machine->smFlags |= SM_RUNNING;
    else
        m_machine->smFlags &= ~SM_RUNNING;
}

void CFStateMachineAdapter::Update(const AnimFrameLists& lists)
{
    if (!m_machine)
        return;
    std::vector<StateMachineCondition*> fired;
    if (const char* cursor = lists.eventCursor)
        for (int32_t i = 0; i < m_machine->elementCount; ++i)
            if (EventCondition(m_machine->elements[i]))
            {
                auto* c = static_cast<StateMachineCondition*>(m_machine->elements[i]);
                if (c->eventName[0] && std::strncmp(c->eventName, cursor, sizeof c->eventName) == 0 &&
                    !c->eventFired)
                {
                    c->eventFired = true;
                    fired.push_back(c);
                }
            }
    m_machine->Update();
    // An offered event that no condition checked is not kept for a later offer.
    for (StateMachineCondition* c : fired)
        c->eventFired = false;
}

bool CFStateMachineAdapter::CurrentState(uint32_t& id) const
{
    if (!m_machine || !m_machine->currentState)
        return false;
    id = m_machine->currentState->nameHash;
    return true;
}

void CFStateMachineAdapter::SetState(uint32_t id)
{
    if (m_machine)
        m_machine->GoToState(id);
}

std::unique_ptr<AnimBehaviourMachine> CFStateMachineAdapter::Clone() const
{
    CFStateMachine* copy = m_machine ? CloneStateMachine(*m_machine) : nullptr;
    if (!copy)
        return nullptr;
    return std::make_unique<CFStateMachineAdapter>(copy);
}

CFStateMachine* CloneStateMachine(const CFStateMachine& machine)
{
    auto* copy = new CFStateMachine(nullptr);
    if (!copy)
        return nullptr;
    const_cast<CFStateMachine&>(machine).CopyTo(copy, nullptr, nullptr, nullptr);
    return copy;
}

void DescribeStateMachine(const CFStateMachine& machine, AnimStateMachineDescription& out)
{
    out.states.clear();
    out.initial = -1;
    for (int32_t i = 0; i < machine.elementCount; ++i)
    {
        const StateMachineElement* e = machine.elements[i];
        if (!e || e->isCondition)
            continue;
        if (e->nameHash == machine.initialHash)
            out.initial = static_cast<int32_t>(out.states.size());
        AnimStateMachineDescription::State state{e->nameHash, {}};
        const auto* s = static_cast<const StateMachineState*>(e);
        const StateMachineElement* next = s->next ? s->next : machine.FindElement(s->nextHash);
        std::vector<const StateMachineElement*> seen;
        CollectTransitions(machine, next, nullptr, seen, state.transitions);
        out.states.push_back(std::move(state));
    }
}

void SetAnimStateMachineSource(AnimStateMachineSource source, void* user)
{
    g_sourceUser = user;
    g_source = source;
}

const CFStateMachine* FindAnimStateMachine(const char* nodeName, uintptr_t useKey)
{
    const AnimStateMachineSource source = g_source.load();
    return source ? source(g_sourceUser.load(), nodeName ? nodeName : "", useKey) : nullptr;
}

void StateMachineAttachToGraph(CFDesignerGraphNode* node, void* argument)
{
    auto* m = dynamic_cast<CFDesignerGraphNodeStateMachine*>(node);
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!m || !a)
        return;
    // The transition point the node waits on, shared by name with the clip nodes (an empty name: none).
    char point[64] = {};
    if (a->component && a->componentSize >= kTransitionPointAt + 64)
        a->Text(kTransitionPointAt, 64, point);
    m->transitionPoint = a->lists ? a->lists->TransitionPoint(point) : nullptr;
    char name[64] = {};
    if (a->component && a->componentSize >= 56 + 32)
        a->Text(56, 32, name);
    const CFStateMachine* found = FindAnimStateMachine(name, m->useKey);
    if (!found)
        return; // no machine: no states, the node keeps its previous child
    if (auto* engine = dynamic_cast<CFDesignerGraphNodeStateMachineEngine*>(m))
    {
        // The node keeps its own clone; the one made here only carries the found machine to it.
        CFStateMachine* copy = CloneStateMachine(*found);
        if (!copy)
            return;
        const CFStateMachineAdapter description(copy);
        engine->BuildMachine(description);
        return;
    }
    AnimStateMachineDescription description;
    DescribeStateMachine(*found, description);
    m->BuildMachine(description);
}
