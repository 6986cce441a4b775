// State machine nodes: transition tables, deciding from the queued events, transition points and fades.
#include "animgraph/CFStateMachineNodes.h"

#include "animgraph/AnimGraphHooks.h"
#include "animgraph/AnimNodeKinds.h"
#include "kernel/qkNameHash.h"

#include <new>

// Passes the size of StateMachineValues so the node's values block has room for startState after
// the switcher's own values.
CFDesignerGraphNodeStateMachine::CFDesignerGraphNodeStateMachine()
    : CFDesignerGraphNodeSwitcher(sizeof(StateMachineValues))
{
}

// Linear scan, so with duplicate identifiers the first state wins; an identifier not in the table
// gives -1.
int32_t CFDesignerGraphNodeStateMachine::StateIndex(uint32_t id) const
{
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].id == id)
            return static_cast<int32_t>(i);
    return -1;
}

// Flattens the description into one transition array: each state's transitions sit together, and
// its record keeps the first index and the count. For example, state A with two transitions and B
// with one give A {0, 2} and B {2, 1}. Targets are resolved only after every state is in, because
// a transition may name a state that comes later in the description.
void CFDesignerGraphNodeStateMachine::BuildMachine(const AnimStateMachineDescription& d)
{
    states.clear();
    transitions.clear();
    std::vector<uint32_t> targetIds;
    for (const AnimStateMachineDescription::State& s : d.states)
    {
        // Once a state would push either array past the 16-bit range, that state and every state
        // after it are dropped, not only the overflowing one.
        if (transitions.size() + s.transitions.size() > 0x7FFF || states.size() >= 0x7FFF)
            break; // the records hold 16-bit indices
        AnimStateRecord r{s.id, static_cast<int16_t>(transitions.size()),
                          static_cast<int16_t>(s.transitions.size())};
        for (const AnimStateMachineDescription::Transition& t : s.transitions)
        {
            transitions.push_back(AnimTransitionRecord{qkNameHash(t.event.c_str()), -1});
            targetIds.push_back(t.target);
        }
        states.push_back(r);
    }
    // Transitions naming a dropped or unknown state get target -1, and ActivateBegin never picks
    // them.
    for (size_t i = 0; i < transitions.size(); ++i)
        transitions[i].target = StateIndex(targetIds[i]);
    // An out-of-range initial index, such as 5 with three kept states or any negative value, falls
    // back to state 0, or to -1 when the table is empty.
    initialState = d.initial >= 0 && static_cast<size_t>(d.initial) < states.size()
                       ? static_cast<int16_t>(d.initial)
                       : (states.empty() ? -1 : 0);
}

// A nonzero startState picks the state with that identifier; 0 or an identifier not in the table
// falls back to initialState. Any pending or waiting transition from the previous run is cleared.
void CFDesignerGraphNodeStateMachine::OnStarted()
{
    CFDesignerGraphNodeSwitcher::OnStarted();
    controller.current = nullptr;
    // values may be null, which reads as "no start state".
    const uint32_t start = values ? MachineValues().startState : 0;
    const int32_t byId = start ? StateIndex(start) : -1;
    currentState = static_cast<int16_t>(byId >= 0 ? byId : initialState);
    if (transitionPoint)
        transitionPoint->state = TRANSITION_IDLE;
    pendingTransition = -1;
    chosen = -1;
    ResolveChild(currentState >= 0 ? states[static_cast<size_t>(currentState)].id : 0);
}

// Sets chosen to the first link carrying the identifier, skipping null links, or leaves it at -1
// so ChosenIndex falls back to currentIndex.
void CFDesignerGraphNodeStateMachine::ResolveChild(uint32_t stateId)
{
    chosen = -1;
    for (uint32_t i = 0; i < links.count; ++i)
    {
        auto* link = static_cast<DesignerStateMachineLink*>(links.entries[i].link);
        if (link && link->stateId == stateId)
        {
            chosen = static_cast<int32_t>(i);
            return;
        }
    }
}

// Only sets the fields on a match, so callers clear hasFiringEntry before calling.
void CFDesignerGraphNodeStateMachine::FindFiringEntry(uint32_t hash)
{
    if (!lists)
        return;
    for (const SubFrameEntry& e : lists->subFrames)
        if (e.nameHash == hash)
        {
            hasFiringEntry = true;
            firingFinishLead = e.finishLead;
            return;
        }
}

// Runs in two phases when a transition point is in use. The first frame that matches an event only
// marks the point WAITING and remembers the transition. A later frame that finds the point REACHED
// applies the transition, marks it CONSUMED and skips the queue for that frame. Kinds without a
// transition point change state at once. Every exit re-resolves the child from currentState.
void CFDesignerGraphNodeStateMachine::ActivateBegin()
{
    chosen = -1;
    hasFiringEntry = false;
    auto resolve = [this]
    { ResolveChild(currentState >= 0 ? states[static_cast<size_t>(currentState)].id : 0); };
    if (currentState < 0 || static_cast<size_t>(currentState) >= states.size())
        return resolve();
    TransitionPointRecord* tp = UsesTransitionPoint() ? transitionPoint : nullptr;
    if (tp && tp->state == TRANSITION_REACHED)
    {
        if (pendingTransition >= 0 && static_cast<size_t>(pendingTransition) < transitions.size())
            currentState = static_cast<int16_t>(transitions[static_cast<size_t>(pendingTransition)].target);
        tp->state = TRANSITION_CONSUMED;
        pendingTransition = -1;
        return resolve();
    }
    if (!lists)
        return resolve();
    const AnimStateRecord& s = states[static_cast<size_t>(currentState)];
    const size_t n = lists->eventQueue.size();
    int32_t winner = -1;
    uint32_t winnerHash = 0;
    // Stops at the first queued event that any transition of the current state accepts; within
    // that event, table order decides. With queue [a, b] and transitions on b then a, forward
    // kinds take a and reverse kinds take b.
    for (size_t k = 0; k < n && winner < 0; ++k)
    {
        const AnimEventName& e = lists->eventQueue[NewestFirst() ? n - 1 - k : k];
        const uint32_t h = qkNameHash(e.text);
        for (int32_t t = s.firstTransition; t < s.firstTransition + s.transitionCount; ++t)
        {
            const AnimTransitionRecord& r = transitions[static_cast<size_t>(t)];
            if (r.eventHash == h && r.target >= 0)
            {
                winner = t;
                winnerHash = h;
                break;
            }
        }
    }
    if (winner < 0)
        return resolve();
    if (tp)
    {
        tp->state = TRANSITION_WAITING;
        pendingTransition = winner;
    }
    else
        currentState = static_cast<int16_t>(transitions[static_cast<size_t>(winner)].target);
    // Looks for the sub-frame entry named by the winning event so that Activate can size the blend
    // from its finish lead.
    FindFiringEntry(winnerHash);
    resolve();
}

// Returns 0 with nothing to do. The blend is the configured time, or, in controller mode 1 with a
// firing entry, twice its finish lead (a lead of 0.25 gives 0.5). A consumed transition point
// passes its event name and hash to Switch as the marker.
int32_t CFDesignerGraphNodeStateMachine::Activate(void* argument)
{
    if (chosen < 0 || chosen == currentIndex || static_cast<uint32_t>(chosen) >= links.count)
        return 0;
    float blend = values && MachineValues().blendTime > 0.0f ? MachineValues().blendTime : 0.0f;
    if (controller.mode == 1 && hasFiringEntry)
        blend = 2.0f * firingFinishLead;
    const bool consumed =
        UsesTransitionPoint() && transitionPoint && transitionPoint->state == TRANSITION_CONSUMED;
    Switch(chosen, blend, static_cast<PlaybackNodeAllocator*>(argument),
           consumed ? transitionPoint->eventName : nullptr, consumed ? transitionPoint->eventNameHash : 0);
    return 1;
}

void CFDesignerGraphNodeStateMachine::ActivateEnd()
{
    // A state no link carries keeps the child shown.
    if (chosen >= 0)
        currentIndex = chosen;
}

void CFDesignerGraphNodeStateMachine::ValidateValues()
{
    CFDesignerGraphNodeSwitcher::ValidateValues();
}

// The other node's child index is looked up in this node's own links, then mapped to a state
// through this table. A state identifier this table lacks leaves currentState unchanged.
void CFDesignerGraphNodeStateMachine::CopyStateFrom(const CFDesignerGraphNode& other, void* argument)
{
    CFDesignerGraphNodeSwitcher::CopyStateFrom(other, argument);
    if (const auto* o = dynamic_cast<const CFDesignerGraphNodeStateMachine*>(&other))
    {
        const int32_t child = o->ChosenIndex();
        if (child >= 0 && static_cast<uint32_t>(child) < links.count)
        {
            const uint32_t id = static_cast<DesignerStateMachineLink*>(links.entries[child].link)->stateId;
            const int32_t index = StateIndex(id);
            if (index >= 0)
                currentState = static_cast<int16_t>(index);
        }
    }
}

// Calls the switcher's OnStarted rather than the table kind's, so the table fields are left alone.
// Without a machine, chosen stays -1 and the shown child is kept.
void CFDesignerGraphNodeStateMachineEngine::OnStarted()
{
    CFDesignerGraphNodeSwitcher::OnStarted();
    controller.current = nullptr;
    chosen = -1;
    if (!machine)
        return;
    machine->Reset();
    machine->SetRunning(true);
    if (values && MachineValues().startState)
        machine->SetState(MachineValues().startState);
    uint32_t id = 0;
    if (machine->CurrentState(id))
        ResolveChild(id);
}

// Offers queued events one at a time through the event cursor, one machine update per event. It
// stops at the first update that changes the state or its presence; for example, with [a, b], if a
// leaves the state alone and b changes it, the firing entry is looked up by b. An empty queue runs
// no update at all.
void CFDesignerGraphNodeStateMachineEngine::ActivateBegin()
{
    chosen = -1;
    hasFiringEntry = false;
    if (!machine)
        return;
    if (lists)
    {
        const size_t n = lists->eventQueue.size();
        for (size_t k = 0; k < n; ++k)
        {
            const AnimEventName& e = lists->eventQueue[NewestFirst() ? n - 1 - k : k];
            uint32_t before = 0, after = 0;
            const bool had = machine->CurrentState(before);
            lists->eventCursor = e.text;
            machine->Update(*lists);
            // The cursor is cleared after each update, so nothing read later sees a stale event.
            lists->eventCursor = nullptr;
            const bool has = machine->CurrentState(after);
            if (had != has || before != after)
            {
                FindFiringEntry(qkNameHash(e.text));
                break;
            }
        }
    }
    uint32_t id = 0;
    if (machine->CurrentState(id))
        ResolveChild(id);
}

// Casts to the table base class, which the engine kinds derive from, so a table node or an engine
// node can be the source.
void CFDesignerGraphNodeStateMachineEngine::CopyStateFrom(const CFDesignerGraphNode& other, void* argument)
{
    CFDesignerGraphNodeSwitcher::CopyStateFrom(other, argument);
    const auto* o = dynamic_cast<const CFDesignerGraphNodeStateMachine*>(&other);
    const int32_t child = o ? o->ChosenIndex() : -1;
    if (machine && child >= 0 && static_cast<uint32_t>(child) < links.count)
        machine->SetState(static_cast<DesignerStateMachineLink*>(links.entries[child].link)->stateId);
}

// A null clone leaves the node without a machine, and then every engine method above returns
// early.
void CFDesignerGraphNodeStateMachineEngine::BuildMachine(const AnimBehaviourMachine& description)
{
    machine = description.Clone();
    if (machine)
    {
        machine->InitialiseStages();
        machine->Reset();
        machine->SetRunning(true);
    }
}

// Each creator constructs its node in place in caller-supplied memory, which must be large enough
// and suitably aligned for the class.
CFDesignerGraphNode* CreateDesignerStateMachineNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeStateMachine();
}
CFDesignerGraphNode* CreateDesignerStateMachineReverseNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeStateMachineReverse();
}
CFDesignerGraphNode* CreateDesignerStateMachineEngineNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeStateMachineEngine();
}
CFDesignerGraphNode* CreateDesignerStateMachineEngineReverseNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeStateMachineEngineReverse();
}

// Only the engine kinds free anything here (their clone); the table kinds' ReleaseMachine is
// empty, so their tables stay.
void StateMachineDetachFromGraph(CFDesignerGraphNode* node, void*)
{
    if (auto* m = dynamic_cast<CFDesignerGraphNodeStateMachine*>(node))
        m->ReleaseMachine();
}

// startState 0 makes OnStarted use the table's initial state.
void StateMachineReadValues(CFDesignerGraphNode* node, void*)
{
    auto* m = dynamic_cast<CFDesignerGraphNodeStateMachine*>(node);
    if (!m || !m->values)
        return;
    m->MachineValues().childIndex = -1;
    m->MachineValues().startState = 0;
}

void StateMachineReadNodeFields(CFDesignerGraphNode* node, void* argument)
{
    auto* m = dynamic_cast<CFDesignerGraphNodeStateMachine*>(node);
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (m && a && a->lists)
        m->lists = a->lists;
}

// The 32-bit word at 56 of the link's component becomes the state identifier that ResolveChild and
// CopyStateFrom match.
void StateMachineReadLinkFields(CFDesignerGraphNode* node, void* argument)
{
    if (!argument || !static_cast<AnimGraphHookArgs*>(argument)->component)
        return; // a link without an input component keeps its defaults
    auto* m = dynamic_cast<CFDesignerGraphNodeStateMachine*>(node);
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!m || !a || a->link < 0 || static_cast<uint32_t>(a->link) >= m->links.count)
        return;
    static_cast<DesignerStateMachineLink*>(m->links.entries[a->link].link)->stateId = a->U32(56);
}
