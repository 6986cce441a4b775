// State machines: a behaviour (kind 44) running named elements, states with enter, update and exit
// action lists and conditions choosing the next element from a condition expression.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"
#include "behaviours/ConditionExpression.h"

class ActionContext;
class CFAction;
class CFEntityClass;
class CFStateMachine;
class TokenStream;
struct EventClient;

class StateMachineElement
{
  public:
    // Releases the entity class.
    virtual ~StateMachineElement();
    virtual void Load(TokenStream*) {}
    // Resolves the entity class's references; stage 0 also sets the owner and resolves successors.
    virtual void Bind(CFMode_World* world, CFWorldNode* node, CFStateMachine* machine, int32_t stage);
    // Passed on to the entity class.
    virtual void Activate(void* a, void* b, void* c);
    virtual void Deactivate();
    // Takes one reference of the class (null clears), releasing the one held.
    void SetEntityClass(CFEntityClass* cls);
    virtual void ResetElement() = 0;
    // The next element and code 1 when a transition is taken; code 0 otherwise.
    virtual StateMachineElement* Check(CFWorldNode* node, int* code) = 0;

    void AddRef() { ++refCount; }
    void Release()
    {
        if (--refCount <= 0)
            delete this;
    }

    int32_t refCount = 1;
    uint32_t typeHash = 0;
    uint32_t nameHash = 0;
    CFStateMachine* owner = nullptr;
    int32_t isCondition = 0;
    CFEntityClass* entityClass = nullptr;
};

class StateMachineState : public StateMachineElement
{
  public:
    explicit StateMachineState(uint32_t name);
    ~StateMachineState() override;
    // Ignored integer, successor hash, skip-update-cycle, parallel-update, list count, then the lists.
    void Load(TokenStream* stream) override;
    void Bind(CFMode_World* world, CFWorldNode* node, CFStateMachine* machine, int32_t stage) override;
    void ResetElement() override;
    StateMachineElement* Check(CFWorldNode* node, int* code) override;
    // Hands the running flags of the three lists to the other state, with the timing of the heads.
    void CopyTimingTo(StateMachineState* other) const;
    void Enter();
    void Exit(CFWorldNode* node);
    // Runs the exit list again; true when it has finished and the state left the exiting ring.
    bool ExitUpdate(CFWorldNode* node);

    CFAction* enterList = nullptr;
    CFAction* updateList = nullptr;
    CFAction* exitList = nullptr;
    bool enterRunning = false;
    bool updateRunning = false;
    bool exiting = false;
    int32_t skipUpdateCycle = 0;
    int32_t parallelUpdate = 0;
    StateMachineElement* next = nullptr;
    uint32_t nextHash = 0;
    bool nextUnresolved = false;
    StateMachineState* ringPrev = nullptr;
    StateMachineState* ringNext = nullptr;
    int32_t cycles = 0;
};

struct StateMachineOutcome
{
    StateMachineElement* target;
    uint32_t targetHash;
    bool unresolved;
};

class StateMachineCondition : public StateMachineElement
{
  public:
    explicit StateMachineCondition(uint32_t name);
    ~StateMachineCondition() override;
    // Outcome count, target hashes, values, the expression, check mode and its interval or event.
    void Load(TokenStream* stream) override;
    void Bind(CFMode_World* world, CFWorldNode* node, CFStateMachine* machine, int32_t stage) override;
    void ResetElement() override;
    StateMachineElement* Check(CFWorldNode* node, int* code) override;
    // Outcomes and values, replacing any held.
    void SetOutcomes(const uint32_t* targets, const int32_t* values, int32_t count);

    ConditionExpression expression{};
    int32_t checkMode = 0; // 0 every update, 1 every N updates, 2 every N ms, 3 on an event
    StateMachineOutcome* outcomes = nullptr;
    int32_t* values = nullptr;
    int32_t outcomeCount = 0;
    union
    {
        int32_t updates;
        float milliseconds;
    } interval{0}, elapsed{0};
    char eventName[33] = {};
    bool eventFired = false;
    EventClient* eventClient = nullptr;
    bool eventRegistered = false; // the event was made for this condition
};

// Machine flags.
enum : uint32_t
{
    SM_RUNNING = 0x0001,
    SM_RESTART = 0x0002,
    SM_RESET_AT_ONCE = 0x0008,
    SM_FINISHED = 0x0010,
    SM_HALTED = 0x0020,
    SM_STARTED = 0x0040,
    SM_CLEARED_BY_RESET = 0x0080,
    SM_UNATTACHED = 0x0100,
};

// Pre hooks: list run 1 not finished, 2 finished; list reset non-zero skips; condition 1 false, 2 true.
using StateMachineHook = int (*)(void* subject, CFStateMachine* machine, void* argument);
struct StateMachineHookPair
{
    StateMachineHook function;
    void* argument;
};
enum StateMachineHookId
{
    SM_HOOK_LIST_RUN_PRE,
    SM_HOOK_LIST_RUN_POST,
    SM_HOOK_LIST_RESET_PRE,
    SM_HOOK_LIST_RESET_POST,
    SM_HOOK_CONDITION_PRE,
    SM_HOOK_CONDITION_POST,
    SM_HOOK_CONDITION_RESET_PRE,
    SM_HOOK_CONDITION_RESET_POST,
    SM_HOOK_COUNT,
};

class CFStateMachine : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFStateMachine")

  public:
    explicit CFStateMachine(CFWorldNode* node);
    ~CFStateMachine() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // New elements of the same classes with copied data and lists; the initial element current.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void Reset() override;
    void Update() override;

    // Takes ownership of the element; the array stays sorted by name hash.
    bool AddElement(StateMachineElement* element);
    StateMachineElement* FindElement(uint32_t nameHash) const;
    void GoToState(uint32_t nameHash);
    void EnterState(StateMachineState* state);
    void RestartMachine();
    void ResetQuiet();
    void RunExitingStates();
    bool RunList(CFAction* list, ActionContext* context, bool immediate, int mark);
    void ResetList(CFAction* list);
    bool EvaluateCondition(ConditionExpression* expression, CFWorldNode* node);
    // Sets or clears bit 0x200 of the heads of every state's lists.
    void SetListsImmediate(bool on);
    // Runs the machine to its end in one call (at most 10,000 updates); true when it halted.
    bool ExecComplete(bool immediate);
    CFWorldNode* ContextNode() const { return contextNode ? contextNode : node; }
    // Adopts the other machine's elements, list and class while it runs, keeping the running state
    // and list timing of elements with the same names; the other keeps nothing.
    void TakeOver(CFStateMachine* other);

    // Exiting ring.
    void AddExiting(StateMachineState* state);
    void RemoveExiting(StateMachineState* state);

    uint32_t smFlags = SM_UNATTACHED;
    uint32_t machineKey = 0;
    StateMachineElement** elements = nullptr;
    uint32_t initialHash = 0;
    int32_t elementCount = 0;
    StateMachineState* currentState = nullptr;
    StateMachineElement* currentElement = nullptr;
    StateMachineState* exitingRing = nullptr;
    CFWorldNode* contextNode = nullptr;
    CFAction* machineList = nullptr;
    StateMachineHookPair hooks[SM_HOOK_COUNT] = {};

  private:
    int CallHook(StateMachineHookId id, void* subject);
};

// Installs the machine's side of the stock handlers' seam.
void BehavioursInstallStateMachineServices();

// Reads a machine definition of `stateCount` elements for the node; with 0 nothing is read and no
// machine made. The machine is of the class its entity class names (a registered behaviour class
// deriving from CFStateMachine), else a CFStateMachine; each element keeps its own entity class. An element whose class and fallback class are both unknown cannot be read in step:
// the read stops with a log line and load state 2, as it does for counts beyond the data left.
CFStateMachine* ReadStateMachine(TokenStream* stream, int32_t stateCount, CFWorldNode* node);
