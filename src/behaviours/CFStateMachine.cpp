// State machines: elements, transitions, exit lists, hooks and the stock handlers' machine services.
#include "behaviours/CFStateMachine.h"

#include <cstring>

#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/ActionListBinding.h"
#include "behaviours/BehaviourWorldSeam.h"
#include "world/BehaviourKinds.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkLog.h"
#include "registry/CFActionListEntry.h"
#include "registry/stock/StockWorld.h"
#include "world/CFEntityClass.h"
#include "world/EntityClassRecord.h"
#include "world/TokenStream.h"

namespace
{

// ExecComplete calls Update at most this many times. A machine that has not halted by then is
// logged and reported as unfinished.
constexpr int kMaxCompleteUpdates = 10000;

// Lists and element counts larger than the data left cannot be real.
bool MachineCountFits(TokenStream* stream, int32_t count)
{
    // A negative count fails, and so does one larger than the bytes still unread. Failing sets
    // loadState 2, which the loaders test so they stop reading. For example, a count of 500 with
    // 100 bytes left logs the count and returns false.
    if (count >= 0 && uint64_t(count) <= stream->BytesLeft())
        return true;
    qkLog("StateMachine: count %d exceeds the data left\n", count);
    stream->loadState = 2;
    return false;
}

// A null list is ignored. Otherwise the bit is set or cleared and every other flag is kept.
void SetListBit(CFAction* list, uint32_t bit, bool on)
{
    if (list)
        list->m_flags = on ? list->m_flags | bit : list->m_flags & ~bit;
}

// The copy gets an instance of the element's class: the shared one, or a clone with its values.
void CopyElementClass(const StateMachineElement* from, StateMachineElement* to, void* context,
                      CFWorldNode* node, const AllocDesc* desc)
{
    // Instantiate hands back a class holding a reference. SetEntityClass takes its own reference,
    // and the Release then drops Instantiate's, so the copy ends with exactly one. When
    // Instantiate gives null, the copy keeps no class.
    if (CFEntityClass* cls =
            CFEntityClass::Instantiate(from->entityClass, context, node, const_cast<AllocDesc*>(desc)))
    {
        to->SetEntityClass(cls);
        cls->Release();
    }
}

// A hash of 0 means no successor, and unresolved stays false. A non-zero hash that names no
// element sets unresolved. Check then still reports a transition (code 1) with a null target, and
// Update treats that as the machine finishing.
StateMachineElement* ResolveSuccessor(CFStateMachine* machine, uint32_t hash, bool* unresolved)
{
    *unresolved = false;
    if (!hash || !machine)
        return nullptr;
    StateMachineElement* e = machine->FindElement(hash);
    *unresolved = e == nullptr;
    return e;
}

} // namespace

// --- Elements ---------------------------------------------------------------------------------------

StateMachineElement::~StateMachineElement()
{
    // Drops the element's reference on its class.
    SetEntityClass(nullptr);
}

// References are resolved at every stage. The owning machine is recorded only at stage 0.
void StateMachineElement::Bind(CFMode_World* world, CFWorldNode* node, CFStateMachine* machine, int32_t stage)
{
    if (entityClass)
        entityClass->ResolveReferences(world, node, 0);
    if (stage == 0)
        owner = machine;
}

void StateMachineElement::Activate(void* a, void* b, void* c)
{
    if (entityClass)
        entityClass->Activate(a, b, c);
}

void StateMachineElement::Deactivate()
{
    if (entityClass)
        entityClass->Deactivate();
}

// Setting the class already held does nothing. Otherwise the new class (null allowed) gains a
// reference before the old one loses its own.
void StateMachineElement::SetEntityClass(CFEntityClass* cls)
{
    if (cls == entityClass)
        return;
    if (cls)
        cls->AddRef();
    if (entityClass)
        entityClass->Release();
    entityClass = cls;
}

StateMachineState::StateMachineState(uint32_t name)
{
    // The same name hash CreateElement compares against when choosing which element type to build.
    typeHash = qkNameHash("CFStateMachineState");
    nameHash = name;
}

StateMachineState::~StateMachineState()
{
    // A state owns its three lists and destroys them with itself.
    DestroyActionList(enterList);
    DestroyActionList(updateList);
    DestroyActionList(exitList);
}

// Reads, in order: one unused integer, the successor hash, the skip-update-cycle flag, the
// parallel-update flag and a list count. Then come up to three lists (enter, update, exit), each a
// count followed by its actions. Reading stops early if the stream fails or a count does not fit
// the data.
void StateMachineState::Load(TokenStream* stream)
{
    stream->ReadInt();
    nextHash = stream->ReadHex();
    skipUpdateCycle = stream->ReadInt();
    parallelUpdate = stream->ReadInt();
    const int32_t lists = stream->ReadInt();
    CFAction** slots[3] = {&enterList, &updateList, &exitList};
    for (int32_t i = 0; i < lists && i < 3 && !stream->Failed() && stream->loadState != 2; ++i)
    {
        const int32_t count = stream->ReadInt();
        if (!MachineCountFits(stream, count))
            return;
        *slots[i] = ReadActionList(stream, count, nullptr);
    }
}

// Later stages only pass through the element's Bind. Stage 0 also resolves the successor and binds
// the lists.
void StateMachineState::Bind(CFMode_World* world, CFWorldNode* node, CFStateMachine* machine, int32_t stage)
{
    StateMachineElement::Bind(world, node, machine, stage);
    if (stage != 0)
        return;
    next = ResolveSuccessor(machine, nextHash, &nextUnresolved);
    BindActionList(enterList, world, node);
    BindActionList(updateList, world, node);
    BindActionList(exitList, world, node);
}

// Lists are reset through the owner so its reset hooks see them, and the state leaves the exiting
// ring. Without an owner, only the running flags, the ring links and the cycle count are cleared.
void StateMachineState::ResetElement()
{
    if (owner)
    {
        owner->ResetList(enterList);
        owner->ResetList(updateList);
        owner->ResetList(exitList);
        if (exiting || ringNext)
            owner->RemoveExiting(this);
    }
    enterRunning = updateRunning = exiting = false;
    ringPrev = ringNext = nullptr;
    cycles = 0;
}

void StateMachineState::CopyTimingTo(StateMachineState* other) const
{
    // The countdown always carries over. Remaining repeats carry over only between lists that
    // started with the same repeat count.
    auto hand = [](const CFAction* from, CFAction* to)
    {
        if (!from || !to)
            return;
        to->m_countdown = from->m_countdown;
        if (from->m_initialRepeats == to->m_initialRepeats)
            to->m_remainingRepeats = from->m_remainingRepeats;
    };
    other->enterRunning = enterRunning;
    other->updateRunning = updateRunning;
    hand(enterList, other->enterList);
    hand(updateList, other->updateList);
    hand(exitList, other->exitList);
}

void StateMachineState::Enter()
{
    // Re-entering a state whose exit list is still running drops that state from the exiting ring.
    if (owner && (exiting || ringNext))
        owner->RemoveExiting(this); // its exit list is abandoned
    exiting = false;
    // A state that has an enter or update list needs a bound owner here. The update list starts at
    // once only when updates run in parallel or there is no enter list. Otherwise Check starts it
    // in the step where the enter list finishes.
    if (enterList)
    {
        owner->ResetList(enterList);
        enterRunning = true;
    }
    if (updateList && (parallelUpdate || !enterList))
    {
        owner->ResetList(updateList);
        updateRunning = true;
    }
    cycles = 0;
}

// Returns the successor on every call, but reports code 1 only when the enter list is done, an
// update cycle finished (or skipUpdateCycle is set), and a successor exists or was left
// unresolved. For example, when the enter list finishes, the update list starts and runs once in
// the same step. If it is not yet done, code stays 0 unless skipUpdateCycle is set, and cycles is
// not incremented.
StateMachineElement* StateMachineState::Check(CFWorldNode* node, int* code)
{
    ActionContext context;
    context.node = node;
    context.behaviour = owner;
    if (enterRunning && owner->RunList(enterList, &context, false, 0))
    {
        enterRunning = false;
        if (updateList && !updateRunning)
        {
            owner->ResetList(updateList);
            updateRunning = true;
        }
    }
    // Measured after the enter-list step, so a state with no update list counts a finished cycle
    // on every step once its enter list is done.
    bool cycleDone = !updateRunning;
    if (updateRunning && owner->RunList(updateList, &context, false, 0))
    {
        owner->ResetList(updateList);
        cycleDone = true;
    }
    *code = 0;
    if (!enterRunning && (cycleDone || skipUpdateCycle))
    {
        if (cycleDone)
            ++cycles;
        if (next || nextUnresolved)
            *code = 1;
    }
    return next;
}

// The enter and update lists simply stop. The exit list is reset and run one step. If it has not
// finished, the state joins the owner's exiting ring, and RunExitingStates advances it on later
// steps.
void StateMachineState::Exit(CFWorldNode* node)
{
    enterRunning = updateRunning = false;
    if (!exitList)
        return;
    owner->ResetList(exitList);
    ActionContext context;
    context.node = node;
    context.behaviour = owner;
    if (!owner->RunList(exitList, &context, false, 0))
    {
        exiting = true;
        owner->AddExiting(this);
    }
}

// Runs the exit list one more step and returns false while it is still running. A state with no
// exit list counts as finished at once. Finishing unlinks the state from the ring.
bool StateMachineState::ExitUpdate(CFWorldNode* node)
{
    ActionContext context;
    context.node = node;
    context.behaviour = owner;
    if (exitList && !owner->RunList(exitList, &context, false, 0))
        return false;
    exiting = false;
    owner->RemoveExiting(this);
    return true;
}

StateMachineCondition::StateMachineCondition(uint32_t name)
{
    typeHash = qkNameHash("CFStateMachineCondition");
    nameHash = name;
    // The flag the machine tests to tell conditions from states before casting.
    isCondition = 1;
}

StateMachineCondition::~StateMachineCondition()
{
    // The event is unregistered only when this condition registered it itself. An event that
    // already existed at Bind is left in place.
    if (eventClient)
        qkRemoveEventClient(&eventClient);
    if (eventRegistered)
        qkUnregisterEvent(eventName);
    FreeConditionExpression(&expression);
    delete[] outcomes;
    delete[] values;
}

// Replaces both arrays. Null targets or values give zeros, and a count of zero or less leaves no
// outcomes. A target hash of 0 later resolves to no target.
void StateMachineCondition::SetOutcomes(const uint32_t* targets, const int32_t* v, int32_t count)
{
    delete[] outcomes;
    delete[] values;
    outcomes = count > 0 ? new StateMachineOutcome[size_t(count)] : nullptr;
    values = count > 0 ? new int32_t[size_t(count)] : nullptr;
    outcomeCount = count > 0 ? count : 0;
    for (int32_t i = 0; i < outcomeCount; ++i)
    {
        outcomes[i] = StateMachineOutcome{nullptr, targets ? targets[i] : 0, false};
        values[i] = v ? v[i] : 0;
    }
}

// The layout is the outcome count, then all target hashes, then all values, then the expression,
// then the check mode. Mode 1 reads an update count, mode 2 a millisecond interval, mode 3 an
// event name (one byte of the buffer is kept back). Any other mode reads nothing more.
void StateMachineCondition::Load(TokenStream* stream)
{
    const int32_t count = stream->ReadInt();
    if (!MachineCountFits(stream, count))
        return;
    SetOutcomes(nullptr, nullptr, count);
    for (int32_t i = 0; i < outcomeCount; ++i)
        outcomes[i].targetHash = stream->ReadHex();
    for (int32_t i = 0; i < outcomeCount; ++i)
        values[i] = stream->ReadInt();
    if (!ReadConditionExpression(stream, &expression))
        return;
    checkMode = stream->ReadInt();
    if (checkMode == 1)
        interval.updates = stream->ReadInt();
    else if (checkMode == 2)
        interval.milliseconds = stream->ReadFloat();
    else if (checkMode == 3)
        stream->ReadString(eventName, sizeof eventName - 1);
}

void StateMachineCondition::Bind(CFMode_World* world, CFWorldNode* node, CFStateMachine* machine,
                                 int32_t stage)
{
    StateMachineElement::Bind(world, node, machine, stage);
    if (stage != 0)
        return;
    for (int32_t i = 0; i < outcomeCount; ++i)
        outcomes[i].target = ResolveSuccessor(machine, outcomes[i].targetHash, &outcomes[i].unresolved);
    BindConditionExpression(&expression, world, node);
    // Event mode registers the event when it does not exist yet. It then adds a client whose
    // callback only sets eventFired, which Check consumes. The eventClient test keeps repeated
    // stage-0 binds from adding a second client.
    if (checkMode == 3 && eventName[0] && !eventClient)
    {
        if (!qkEventExists(eventName))
            eventRegistered = qkRegisterEvent(eventName) != 0;
        eventClient = qkAddEventClientCallback(
            eventName,
            [](const char*, const char*, const void*, void* self)
            { static_cast<StateMachineCondition*>(self)->eventFired = true; },
            this, 1);
    }
}

void StateMachineCondition::ResetElement()
{
    // A pre hook that answers non-zero takes the place of the default expression reset. Without an
    // owner, or without that hook, the expression is reset as usual.
    if (!owner || !owner->hooks[SM_HOOK_CONDITION_RESET_PRE].function ||
        !owner->hooks[SM_HOOK_CONDITION_RESET_PRE].function(
            &expression, owner, owner->hooks[SM_HOOK_CONDITION_RESET_PRE].argument))
        ResetConditionExpression(&expression);
    // The post hook runs whenever it is set, whichever way the reset went.
    if (owner && owner->hooks[SM_HOOK_CONDITION_RESET_POST].function)
        owner->hooks[SM_HOOK_CONDITION_RESET_POST].function(
            &expression, owner, owner->hooks[SM_HOOK_CONDITION_RESET_POST].argument);
}

// The check mode decides how often the expression is evaluated. Mode 1 evaluates on every Nth
// call: with an interval of 3, calls one and two return null and the third evaluates and restarts
// the count. Mode 2 sums frame time in milliseconds. Mode 3 evaluates once per fired event. Other
// modes evaluate on every call. A skipped call leaves code 0.
StateMachineElement* StateMachineCondition::Check(CFWorldNode* node, int* code)
{
    *code = 0;
    switch (checkMode)
    {
    case 1:
        if (++elapsed.updates < interval.updates)
            return nullptr;
        elapsed.updates = 0;
        break;
    case 2:
        // The frame step is converted to milliseconds before it is added, matching the interval's
        // unit.
        elapsed.milliseconds += ActionListFrameStep() * 1000.0f;
        if (elapsed.milliseconds < interval.milliseconds)
            return nullptr;
        elapsed.milliseconds = 0;
        break;
    case 3:
        if (!eventFired)
            return nullptr;
        eventFired = false;
        break;
    default:
        break;
    }
    // The expression's result becomes 0 or 1, and the first outcome whose value equals it is
    // taken. For example, values {1, 0} with targets {S1, S2} send a true result to S1. When no
    // value matches, code stays 0.
    const int32_t value = owner->EvaluateCondition(&expression, node) ? 1 : 0;
    for (int32_t i = 0; i < outcomeCount; ++i)
        if (values[i] == value)
        {
            *code = (outcomes[i].target || outcomes[i].unresolved) ? 1 : 0;
            return outcomes[i].target;
        }
    return nullptr;
}

// --- Machine ----------------------------------------------------------------------------------------

CFStateMachine::CFStateMachine(CFWorldNode* owner) : CFBehaviour(owner, BK_STATE_MACHINE)
{
    // The node layer clears SM_UNATTACHED through the seam when a machine joins a node.
    static const bool seamInstalled = (BehavioursInstallWorldSeam(), true);
    (void)seamInstalled;
}

CFStateMachine::~CFStateMachine()
{
    // The ring's members are among the elements, so the ring is only forgotten, not walked.
    exitingRing = nullptr;
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->Release();
    delete[] elements;
    DestroyActionList(machineList);
}

int CFStateMachine::CallHook(StateMachineHookId id, void* subject)
{
    // A missing hook answers 0, which every caller treats as "do the default".
    return hooks[id].function ? hooks[id].function(subject, this, hooks[id].argument) : 0;
}

// Hands this machine's running timing to the other machine's states of the same names. It then
// maps the current state and element across by name, and adopts the other's elements, list,
// initial hash and class, leaving the other empty. States that were running exit lists lose them.
// If no current state or element maps across, the machine is reset.
void CFStateMachine::TakeOver(CFStateMachine* other)
{
    if (!other || other == this)
        return;
    for (int32_t i = 0; i < elementCount; ++i)
    {
        StateMachineElement* mine = elements[i];
        StateMachineElement* theirs = other->FindElement(mine->nameHash);
        if (theirs && !mine->isCondition && !theirs->isCondition)
            static_cast<StateMachineState*>(mine)->CopyTimingTo(static_cast<StateMachineState*>(theirs));
    }
    StateMachineElement* state = currentState ? other->FindElement(currentState->nameHash) : nullptr;
    currentState = state && !state->isCondition ? static_cast<StateMachineState*>(state) : nullptr;
    // The current element may be a condition. When it has no counterpart, the mapped state stands
    // in for it.
    currentElement = currentElement ? other->FindElement(currentElement->nameHash) : nullptr;
    if (!currentElement)
        currentElement = currentState;

    exitingRing = nullptr;
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->Release();
    delete[] elements;
    DestroyActionList(machineList);
    elements = other->elements;
    elementCount = other->elementCount;
    machineList = other->machineList;
    initialHash = other->initialHash;
    other->elements = nullptr;
    other->elementCount = 0;
    other->machineList = nullptr;
    other->currentState = nullptr;
    other->currentElement = nullptr;
    other->exitingRing = nullptr;
    smFlags &= ~0x0004u;
    // Every adopted element now belongs to this machine. Ring links are cleared because the other
    // machine's ring was dropped.
    for (int32_t i = 0; i < elementCount; ++i)
    {
        elements[i]->owner = this;
        if (!elements[i]->isCondition)
        {
            auto* s = static_cast<StateMachineState*>(elements[i]);
            s->exiting = false;
            s->ringPrev = s->ringNext = nullptr;
        }
    }
    if (!currentState || !currentElement)
        Reset();
    // Clearing first means the later call takes a fresh reference even when both machines share
    // the class. The other machine's reference is then dropped.
    CFEntityClass* cls = other->entityClass;
    SetEntityClass(nullptr);
    SetEntityClass(cls);
    other->SetEntityClass(nullptr);
}

// Keeps the element array sorted by name hash for FindElement's binary search. A null element or a
// repeated name is refused, and the caller still owns the element. For example, hashes {10, 30}
// with 20 added give at = 1 and {10, 20, 30}.
bool CFStateMachine::AddElement(StateMachineElement* element)
{
    if (!element || FindElement(element->nameHash))
        return false;
    auto** grown = new StateMachineElement*[size_t(elementCount) + 1];
    int32_t at = 0;
    while (at < elementCount && elements[at]->nameHash < element->nameHash)
        ++at;
    for (int32_t i = 0; i < at; ++i)
        grown[i] = elements[i];
    grown[at] = element;
    for (int32_t i = at; i < elementCount; ++i)
        grown[i + 1] = elements[i];
    delete[] elements;
    elements = grown;
    ++elementCount;
    element->owner = this;
    return true;
}

// Binary search over the sorted array. With no elements, hi starts at -1 and the answer is null.
StateMachineElement* CFStateMachine::FindElement(uint32_t hash) const
{
    int32_t lo = 0, hi = elementCount - 1;
    while (lo <= hi)
    {
        const int32_t mid = (lo + hi) / 2;
        const uint32_t h = elements[mid]->nameHash;
        if (h == hash)
            return elements[mid];
        if (h < hash)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

void CFStateMachine::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // Each element is bound at every stage. Stage 9 then marks the machine running and sets phase
    // flag 0x1.
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->Bind(world, node, this, stage);
    if (stage == 9)
    {
        smFlags |= SM_RUNNING;
        SetPhaseFlags(0x1, 0x1);
    }
}

void CFStateMachine::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviour::Activate(world, a, b);
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->Activate(world, a, b);
}

void CFStateMachine::Deactivate()
{
    CFBehaviour::Deactivate();
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->Deactivate();
}

void CFStateMachine::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                            const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // Copies only into a different state machine. Every element is rebuilt: lists and expression
    // are cloned and the class is instantiated. Successor pointers and event clients are not
    // copied, because the copy's Bind sets them up.
    if (!target || target->kind != BK_STATE_MACHINE || target == this)
        return;
    auto* to = static_cast<CFStateMachine*>(target);
    for (int32_t i = 0; i < elementCount; ++i)
    {
        const StateMachineElement* from = elements[i];
        if (from->isCondition)
        {
            const auto* c = static_cast<const StateMachineCondition*>(from);
            auto* copy = new StateMachineCondition(c->nameHash);
            uint32_t targets[64];
            // The local targets array holds 64 hashes, so a condition copies at most its first 64
            // outcomes and values.
            const int32_t n = c->outcomeCount < 64 ? c->outcomeCount : 64;
            for (int32_t k = 0; k < n; ++k)
                targets[k] = c->outcomes[k].targetHash;
            copy->SetOutcomes(targets, c->values, n);
            CloneConditionExpression(&c->expression, &copy->expression, context, targetNode, desc);
            copy->checkMode = c->checkMode;
            copy->interval = c->interval;
            memcpy(copy->eventName, c->eventName, sizeof copy->eventName);
            CopyElementClass(from, copy, context, targetNode, desc);
            // The target already has an element of this name, so the copy is released.
            if (!to->AddElement(copy))
                copy->Release();
        }
        else
        {
            const auto* s = static_cast<const StateMachineState*>(from);
            auto* copy = new StateMachineState(s->nameHash);
            copy->nextHash = s->nextHash;
            copy->skipUpdateCycle = s->skipUpdateCycle;
            copy->parallelUpdate = s->parallelUpdate;
            copy->enterList = CloneActionList(s->enterList, context, targetNode, desc);
            copy->updateList = CloneActionList(s->updateList, context, targetNode, desc);
            copy->exitList = CloneActionList(s->exitList, context, targetNode, desc);
            CopyElementClass(from, copy, context, targetNode, desc);
            if (!to->AddElement(copy))
                copy->Release();
        }
    }
    to->initialHash = initialHash;
    to->machineKey = machineKey;
    // The copy starts at its initial element with SM_STARTED cleared, so its first Update enters
    // that element if it is a state.
    to->currentElement = to->FindElement(initialHash);
    to->smFlags = smFlags & ~(0x0004u | SM_STARTED);
}

// Restarts now when SM_RESET_AT_ONCE is set. Otherwise SM_RESTART defers the restart to the next
// Update. A halted machine is made running again, or Update would return before seeing the
// restart.
void CFStateMachine::Reset()
{
    smFlags &= ~SM_CLEARED_BY_RESET;
    if (smFlags & SM_RESET_AT_ONCE)
    {
        RestartMachine();
        return;
    }
    if (smFlags & SM_HALTED)
        smFlags = (smFlags & ~SM_HALTED) | SM_RUNNING;
    smFlags |= SM_RESTART;
}

// Forces an immediate restart. SM_RESET_AT_ONCE is left clear afterwards, even if it was set
// before.
void CFStateMachine::ResetQuiet()
{
    smFlags |= SM_RESET_AT_ONCE;
    Reset();
    smFlags &= ~SM_RESET_AT_ONCE;
}

// Each element is reset and the ring dropped. currentState is cleared before entering, so the old
// state's exit list does not run. If the initial element is a condition, no state is entered and
// Update checks from that condition.
void CFStateMachine::RestartMachine()
{
    for (int32_t i = 0; i < elementCount; ++i)
        elements[i]->ResetElement();
    exitingRing = nullptr;
    currentElement = FindElement(initialHash);
    currentState = nullptr;
    if (currentElement && !currentElement->isCondition)
        EnterState(static_cast<StateMachineState*>(currentElement));
    exitingRing = nullptr;
    smFlags = (smFlags & ~(SM_RESTART | SM_FINISHED | SM_HALTED)) | SM_RUNNING | SM_STARTED;
}

// An unknown hash or a condition is ignored. Otherwise the current state's exit list starts before
// the new state is entered.
void CFStateMachine::GoToState(uint32_t hash)
{
    StateMachineElement* e = FindElement(hash);
    if (e && !e->isCondition)
    {
        currentElement = e;
        EnterState(static_cast<StateMachineState*>(e));
    }
}

// A null state means the machine finished. It halts at once only when no exit list is still
// running. Otherwise RunExitingStates halts it once the ring empties.
void CFStateMachine::EnterState(StateMachineState* state)
{
    if (currentState)
        currentState->Exit(ContextNode());
    currentState = state;
    if (state)
        state->Enter();
    else
    {
        smFlags |= SM_FINISHED;
        if (!exitingRing)
            smFlags |= SM_HALTED;
    }
}

// A non-null ringNext means the state is already in the ring. New states go in just before the
// head, at the tail of the circular list. For example, ring {A} plus B gives B.next = A, B.prev =
// A, A.next = B and A.prev = B.
void CFStateMachine::AddExiting(StateMachineState* state)
{
    if (state->ringNext)
        return;
    if (!exitingRing)
    {
        exitingRing = state;
        state->ringPrev = state->ringNext = state;
        return;
    }
    state->ringNext = exitingRing;
    state->ringPrev = exitingRing->ringPrev;
    exitingRing->ringPrev->ringNext = state;
    exitingRing->ringPrev = state;
}

// A state outside the ring is left alone. The sole member empties the ring, and removing the head
// moves the head on to its successor.
void CFStateMachine::RemoveExiting(StateMachineState* state)
{
    if (!state->ringNext)
        return;
    if (state->ringNext == state)
        exitingRing = nullptr;
    else
    {
        state->ringPrev->ringNext = state->ringNext;
        state->ringNext->ringPrev = state->ringPrev;
        if (exitingRing == state)
            exitingRing = state->ringNext;
    }
    state->ringPrev = state->ringNext = nullptr;
}

void CFStateMachine::RunExitingStates()
{
    CFWorldNode* n = ContextNode();
    if (StateMachineState* s = exitingRing)
    {
        // Walk a snapshot count: finished states leave the ring as they go.
        int32_t count = 0;
        for (StateMachineState* t = s; count == 0 || t != s; t = t->ringNext)
            ++count;
        // Each state's successor is taken before ExitUpdate, because a finished state's links are
        // cleared. The loop stops early if the ring empties.
        for (int32_t i = 0; i < count && exitingRing; ++i)
        {
            StateMachineState* next = s->ringNext;
            s->ExitUpdate(n);
            s = next;
        }
    }
    // A finished machine halts only after its last exit list is done. Its current state and
    // element are then cleared.
    if (!exitingRing && (smFlags & SM_FINISHED))
    {
        currentState = nullptr;
        currentElement = nullptr;
        smFlags = (smFlags & ~(SM_RUNNING | SM_FINISHED)) | SM_HALTED;
    }
}

// Does nothing unless running with elements. A pending restart runs first. A machine not yet
// started enters its current element when that is a state. Exiting states advance before the
// transition checks, so exit lists of states left in this step first run in the next one.
void CFStateMachine::Update()
{
    if (!(smFlags & SM_RUNNING) || elementCount == 0)
        return;
    if (smFlags & SM_RESTART)
        RestartMachine();
    if (!(smFlags & SM_STARTED) && currentElement && !currentElement->isCondition)
        EnterState(static_cast<StateMachineState*>(currentElement));
    RunExitingStates();
    if (!(smFlags & (SM_FINISHED | SM_HALTED)) && currentElement)
    {
        StateMachineElement* start = currentElement;
        CFWorldNode* n = ContextNode();
        // A ring of conditions that all pass would never stop: each element is checked once a step.
        for (int32_t guard = 0; guard <= elementCount; ++guard)
        {
            int code = 0;
            StateMachineElement* next = currentElement->Check(n, &code);
            // No transition: control returns to the current state, so the next step starts by
            // checking it.
            if (code == 0)
            {
                if (currentState)
                    currentElement = currentState;
                break;
            }
            // Conditions chain within one step: the next one is checked at once.
            if (next && next->isCondition)
            {
                currentElement = next;
                continue;
            }
            // Reaching a state ends the step. Its enter list first runs in the next Update.
            if (next)
            {
                currentElement = next;
                EnterState(static_cast<StateMachineState*>(next));
                break;
            }
            // Code 1 with no target, from a missing successor or an unresolved hash, finishes the
            // machine.
            if (currentState)
                currentState->Exit(n);
            smFlags |= SM_FINISHED;
            currentState = nullptr;
            if (!exitingRing)
                smFlags |= SM_HALTED;
            break;
        }
        // With no current state, the next step starts again from where this one began. When the
        // guard runs out with a current state, currentElement stays on the last condition reached.
        if (!currentState)
            currentElement = start;
    }
    smFlags |= SM_STARTED;
}

// A pre hook answering 1 reports the list as unfinished and 2 as finished, and the list is not
// run. Immediate mode runs the whole list now with the mark. A null list counts as finished.
// Otherwise one step runs, with ACTION_LIST_RUNNING set until the list finishes. The post hook
// always runs.
bool CFStateMachine::RunList(CFAction* list, ActionContext* context, bool immediate, int mark)
{
    bool finished;
    const int pre = CallHook(SM_HOOK_LIST_RUN_PRE, list);
    if (pre == 1)
        finished = false;
    else if (pre == 2)
        finished = true;
    else if (immediate)
    {
        RunActionListNow(list, context, mark);
        finished = true;
    }
    else if (!list)
        finished = true;
    else
    {
        list->m_flags |= ACTION_LIST_RUNNING;
        finished = UpdateActionList(list, context) != 0;
        if (finished)
            list->m_flags &= ~ACTION_LIST_RUNNING;
    }
    CallHook(SM_HOOK_LIST_RUN_POST, list);
    return finished;
}

void CFStateMachine::ResetList(CFAction* list)
{
    // A non-zero pre hook answer skips the default reset. The post hook still runs.
    if (!CallHook(SM_HOOK_LIST_RESET_PRE, list))
        ResetActionList(list);
    CallHook(SM_HOOK_LIST_RESET_POST, list);
}

bool CFStateMachine::EvaluateCondition(ConditionExpression* expression, CFWorldNode* n)
{
    bool value;
    // Hook answers 1 and 2 force false and true, and the expression is not evaluated.
    const int pre = CallHook(SM_HOOK_CONDITION_PRE, expression);
    if (pre == 1)
        value = false;
    else if (pre == 2)
        value = true;
    else
    {
        ActionContext context;
        context.node = n;
        context.behaviour = this;
        context.GetWorld();
        value = EvaluateConditionExpression(expression, &context);
    }
    CallHook(SM_HOOK_CONDITION_POST, expression);
    return value;
}

void CFStateMachine::SetListsImmediate(bool on)
{
    for (int32_t i = 0; i < elementCount; ++i)
        if (!elements[i]->isCondition)
        {
            auto* s = static_cast<StateMachineState*>(elements[i]);
            // Sets or clears the same bit on all three lists of every state. Conditions have no
            // lists.
            SetListBit(s->enterList, ACTION_INSTANT_LIST_B, on);
            SetListBit(s->updateList, ACTION_INSTANT_LIST_B, on);
            SetListBit(s->exitList, ACTION_INSTANT_LIST_B, on);
        }
}

// Immediate mode marks every state list before the run and clears the bit afterwards. A machine
// with no elements never halts, because Update returns at once. It runs the full count, is logged,
// and the call returns false.
bool CFStateMachine::ExecComplete(bool immediate)
{
    if (immediate)
        SetListsImmediate(true);
    ResetQuiet();
    int32_t updates = 0;
    for (; updates < kMaxCompleteUpdates && !(smFlags & SM_HALTED); ++updates)
        Update();
    if (!(smFlags & SM_HALTED))
        qkLog("faExecCompleteStateMachine: state machine %08X did not finish in %d updates\n", machineKey,
              updates);
    if (immediate)
        SetListsImmediate(false);
    return (smFlags & SM_HALTED) != 0;
}

// --- Stock handlers' seam ---------------------------------------------------------------------------

namespace
{

CFStateMachine* AsMachine(CFBehaviour* b)
{
    // Null or any other kind gives null, so each service answers its empty default.
    return b && b->kind == BK_STATE_MACHINE ? static_cast<CFStateMachine*>(b) : nullptr;
}

StateMachineState* StateAt(CFStateMachine* m, int32_t index)
{
    // Indexes the array sorted by name hash, not definition order. Negative, out-of-range and
    // condition indices give null.
    if (!m || index < 0 || index >= m->elementCount || m->elements[index]->isCondition)
        return nullptr;
    return static_cast<StateMachineState*>(m->elements[index]);
}

class MachineServices : public StockStateMachineServices
{
  public:
    uint32_t Flags(CFBehaviour* b) override { return AsMachine(b) ? AsMachine(b)->smFlags : 0; }
    void SetFlags(CFBehaviour* b, uint32_t flags) override
    {
        if (CFStateMachine* m = AsMachine(b))
            m->smFlags = flags;
    }
    void Reset(CFBehaviour* b) override
    {
        if (CFStateMachine* m = AsMachine(b))
            m->Reset();
    }
    void Update(CFBehaviour* b) override
    {
        if (CFStateMachine* m = AsMachine(b))
            m->Update();
    }
    bool CurrentStateCompletedUpdates(CFBehaviour* b, int32_t* out) override
    {
        CFStateMachine* m = AsMachine(b);
        // cycles counts the update cycles finished since the state was last entered.
        if (!m || !m->currentState)
            return false;
        *out = m->currentState->cycles;
        return true;
    }
    int32_t StateCount(CFBehaviour* b) override { return AsMachine(b) ? AsMachine(b)->elementCount : 0; }
    // Conditions answer as referenced, so their lists (none) are left alone.
    bool StateReferenced(CFBehaviour* b, int32_t state) override
    {
        return StateAt(AsMachine(b), state) == nullptr;
    }
    CFAction* StateList(CFBehaviour* b, int32_t state, int which) override
    {
        StateMachineState* s = StateAt(AsMachine(b), state);
        if (!s)
            return nullptr;
        // 0 is the enter list, 1 the update list, 2 the exit list. Any other value gives null.
        return which == 0 ? s->enterList : which == 1 ? s->updateList : which == 2 ? s->exitList : nullptr;
    }
};

// One stateless instance serves every machine.
MachineServices sMachineServices;

} // namespace

void BehavioursInstallStateMachineServices()
{
    BehavioursInstallWorldSeam();
    StockWorld w{};
    // Only the state-machine services are filled in. The rest of the record stays
    // value-initialised.
    w.stateMachines = &sMachineServices;
    InstallStockWorld(w);
}

// --- Stored definitions -----------------------------------------------------------------------------

namespace
{

// Compact layout: a hash; verbose layout: the name as a token.
uint32_t ReadNameHash(TokenStream* stream, int capacity)
{
    // The verbose name is hashed. Its length is limited by both the capacity given and the
    // 256-byte buffer.
    if (stream->flags & TOKEN_COMPACT_LAYOUT)
        return stream->ReadHex();
    char name[256];
    stream->ReadToken(name, capacity < int(sizeof name) ? capacity : int(sizeof name));
    return qkNameHash(name);
}

// The class the definition names when the factory makes a state machine of it; else a CFStateMachine.
CFStateMachine* CreateMachine(uint32_t classHash, CFWorldNode* owner)
{
    // A class hash of 0 asks for a plain CFStateMachine. A made behaviour that is not a state
    // machine is logged and destroyed. That case, and a failed creation, both fall back to a plain
    // machine.
    const uint32_t machineHash = CFStateMachine::ClassNameHash();
    if (CFBehaviour* made = CreateBehaviour(classHash ? classHash : machineHash, owner, "Unknown", nullptr, nullptr))
    {
        if (made->IsA(machineHash))
            return static_cast<CFStateMachine*>(made);
        qkLog("ReadStateMachine: class %08X is no state machine\n", classHash);
        made->OnDestroy();
        delete made;
    }
    return new CFStateMachine(owner);
}

// Only the two element classes are known. Any other hash gives null, so the reader tries the
// fallback class next.
StateMachineElement* CreateElement(uint32_t classHash, uint32_t key)
{
    static const uint32_t stateHash = qkNameHash("CFStateMachineState");
    static const uint32_t conditionHash = qkNameHash("CFStateMachineCondition");
    if (classHash == stateHash)
        return new StateMachineState(key);
    if (classHash == conditionHash)
        return new StateMachineCondition(key);
    return nullptr;
}

} // namespace

// The layout is: the machine's class record, the machine key (followed by an extra hex word in the
// verbose layout), then for each element its key, class, fallback class, class record and element
// data. A stateCount of 0, or one that does not fit the data, gives null. A read stopped partway
// still returns the machine with the elements read so far.
CFStateMachine* ReadStateMachine(TokenStream* stream, int32_t stateCount, CFWorldNode* owner)
{
    if (!stream || stateCount == 0)
        return nullptr;
    if (!MachineCountFits(stream, stateCount))
        return nullptr;
    auto* world = static_cast<CFMode_World*>(stream->Owner());
    CFEntityClass* entityClass = ReadEntityClass(stream, world, true, false, nullptr);
    auto* machine = CreateMachine(entityClass ? entityClass->runtimeClassHash : 0, owner);
    if (!machine)
    {
        if (entityClass)
            entityClass->Release();
        return nullptr;
    }
    const bool verbose = !(stream->flags & TOKEN_COMPACT_LAYOUT);
    machine->machineKey = ReadNameHash(stream, 256);
    if (verbose)
        stream->ReadHex();
    uint32_t firstKey = 0;
    for (int32_t i = 0; i < stateCount && !stream->Failed(); ++i)
    {
        const uint32_t key = ReadNameHash(stream, 256);
        const uint32_t classHash = ReadNameHash(stream, 64);
        const uint32_t fallbackHash = ReadNameHash(stream, 64);
        StateMachineElement* element = CreateElement(classHash, key);
        if (!element)
            element = CreateElement(fallbackHash, key);
        if (!element)
        {
            qkLog("ReadStateMachine: state %08X has no class to read it\n", key);
            stream->loadState = 2;
            break;
        }
        // The first element read becomes the initial element.
        if (i == 0)
            firstKey = key;
        if (CFEntityClass* stateClass = ReadEntityClass(stream, world, true, false, nullptr))
        {
            element->SetEntityClass(stateClass);
            stateClass->Release();
        }
        element->owner = machine;
        element->Load(stream);
        // Only a repeated key is refused, since new elements always exist here. The machine keeps
        // the first element of that key.
        if (!machine->AddElement(element))
            element->Release(); // a repeated key
        if (stream->loadState == 2)
            break;
    }
    // Only the verbose layout has a trailer: a count of hex words that are skipped, then an action
    // count. An action count of 0 leaves the machine with no list of its own.
    if (verbose && stream->loadState != 2 && !stream->Failed())
    {
        const int32_t ignored = stream->ReadInt();
        if (MachineCountFits(stream, ignored))
        {
            for (int32_t i = 0; i < ignored; ++i)
                stream->ReadHex();
            const int32_t actions = stream->ReadInt();
            if (actions && MachineCountFits(stream, actions))
                machine->machineList = ReadActionList(stream, actions, nullptr);
        }
    }
    // SM_STARTED is unset, so the first Update enters this element if it is a state.
    machine->initialHash = firstKey;
    machine->currentElement = machine->FindElement(firstKey);
    if (entityClass)
    {
        // The machine takes its own reference, and the reader's reference is then dropped.
        machine->SetEntityClass(entityClass);
        entityClass->Release();
    }
    return machine;
}
