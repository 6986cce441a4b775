// State machines: transitions through states and conditions, exit lists, rate limits, completion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "../support/TokenWriter.h"
#include "world/BehaviourKinds.h"
#include "behaviours/CFStateMachine.h"
#include "kernel/qkNameHash.h"
#include "world/TokenStream.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkEvent.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/stock/StockWorld.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystem.h"
#include "registry/WorldSystemHooks.h"
#include "world/CFEntityClass.h"

namespace
{

// A successor that names no element: the transition finishes the machine. (Hash 0 means no successor:
// the state stays.)
constexpr uint32_t kEnd = 0xDEAD;

// Labels of trace entries in the order their handler ran; SetUp clears it, so each test compares a
// whole sequence.
std::vector<std::string> gTrace;

// Action entry that carries only a label; CopyParamsTo passes the label on, so a copied list
// records the same text as its source.
class TraceAction : public CFAction
{
  public:
    TraceAction() : CFAction(0) {}
    void CopyParamsTo(CFActionListEntry* target, void*, void*, void*) override
    {
        // The cast assumes the target was made by the same record's factory, which for
        // gTraceRecord always makes a TraceAction.
        static_cast<TraceAction*>(target)->label = label;
    }
    std::string label;
};

// Handler of gTraceRecord: it records the entry's label and returns 0 on every run, so each run of
// a list adds one trace line.
int TraceHandler(CFActionListEntry* e)
{
    gTrace.push_back(static_cast<TraceAction*>(e)->label);
    return 0;
}

// Pairs TraceHandler with a factory for TraceAction entries under the name "faTrace". The
// verbose-layout test copies this record into a registered table under another name.
ActionTableRecord gTraceRecord{
    &TraceHandler, 0x3333,
    [](const AllocDesc* d) -> CFActionListEntry* { return CreateActionEntry<TraceAction>(d); }, "faTrace"};

// A list of one entry that runs `repeats` times, once an update (period 1 frame).
CFAction* TraceList(const std::string& label, uint16_t repeats = 1)
{
    auto* e = CreateActionEntry<TraceAction>(nullptr);
    e->label = label;
    // The entry is made without a descriptor, so its record, timing and repeat count are filled in
    // by hand.
    e->m_record = &gTraceRecord;
    // A period counted in frames and set to 1 makes the list run once in each update while it has
    // runs left.
    e->m_flags = ACTION_PERIOD_IN_FRAMES;
    e->m_period.frames = 1;
    // The TakeOver test reads m_remainingRepeats as 3 after two runs of a list built here with 5.
    e->m_initialRepeats = repeats;
    // The reset comes after every field is set, so the list starts from this repeat count.
    ResetActionList(e);
    return e;
}

// The answer AnswerCondition returns and the number of times it was asked. Tests read the count to
// see when, and how often, a condition is evaluated.
bool gConditionValue = false;
int gConditionCalls = 0;
// Returns 1 for true and 0 for false, the two values Condition gives its outcomes.
int AnswerCondition(CFActionListEntry*)
{
    ++gConditionCalls;
    return gConditionValue ? 1 : 0;
}
// Empty entry type: the leaf needs an instance, but the answer comes only from gConditionValue.
class FixedCondition : public CFActionListEntry
{
  public:
    FixedCondition() : CFActionListEntry(0) {}
};
ActionTableRecord gConditionRecord{
    &AnswerCondition, 0x4444,
    [](const AllocDesc* d) -> CFActionListEntry* { return CreateActionEntry<FixedCondition>(d); }, "ffFixed"};

// Builds an expression of a single leaf that reaches AnswerCondition through gConditionRecord; the
// storage for its one child comes from qkAllocate.
ConditionExpression OneLeaf()
{
    ConditionExpression x{7, 0, 1, 0, 0, qkAllocate(sizeof(ConditionChild))};
    // Zeroes the child, so every field not set below starts at zero.
    memset(x.children, 0, sizeof(ConditionChild));
    auto* c = static_cast<ConditionChild*>(x.children);
    c->leaf.record = &gConditionRecord;
    c->leaf.instance = CreateActionEntry<FixedCondition>(nullptr);
    return x;
}

// Creates a state with the given key and successor (0 keeps the state, kEnd finishes the machine)
// and optional enter, update and exit lists. It adds the state to the machine and returns it, so a
// test can change more fields.
StateMachineState* State(CFStateMachine& m, uint32_t name, uint32_t next, CFAction* enter = nullptr,
                         CFAction* update = nullptr, CFAction* exit = nullptr)
{
    auto* s = new StateMachineState(name);
    s->nextHash = next;
    s->enterList = enter;
    s->updateList = update;
    s->exitList = exit;
    m.AddElement(s);
    return s;
}

// Creates a condition whose answer 1 selects ifTrue and answer 0 selects ifFalse, evaluated
// through OneLeaf. A test can still change the values afterwards, as values[1] = 99 does below.
StateMachineCondition* Condition(CFStateMachine& m, uint32_t name, uint32_t ifTrue, uint32_t ifFalse)
{
    auto* c = new StateMachineCondition(name);
    const uint32_t targets[2] = {ifTrue, ifFalse};
    const int32_t values[2] = {1, 0};
    c->SetOutcomes(targets, values, 2);
    c->expression = OneLeaf();
    m.AddElement(c);
    return c;
}

// Puts the machine at its initial element as a loaded definition would, initialises it and marks
// it running, so the next Update enters the initial state.
void Start(CFStateMachine& m, uint32_t initial)
{
    m.initialHash = initial;
    m.currentElement = m.FindElement(initial); // as a loaded definition leaves it
    m.InitialiseStage(nullptr, 0);
    m.smFlags |= SM_RUNNING;
}

// Clears the trace and the condition globals before each test; the fixture's machine has no node.
class StateMachineTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gTrace.clear();
        gConditionValue = false;
        gConditionCalls = 0;
    }
    CFStateMachine machine{nullptr};
};

} // namespace

// Update 1 runs state 1's one-run enter list and moves to 2. Update 2 runs 2's update list once;
// kEnd names no element, so 2's exit list runs in the same update. The machine ends both finished
// and halted, with no current state.
TEST_F(StateMachineTest, StatesFollowTheirSuccessors)
{
    State(machine, 1, 2, TraceList("enter 1"));
    State(machine, 2, kEnd, nullptr, TraceList("update 2"), TraceList("exit 2"));
    Start(machine, 1);
    machine.Update(); // enters 1, runs its enter list, leaves for 2 once it finished
    EXPECT_EQ(gTrace, (std::vector<std::string>{"enter 1"}));
    EXPECT_EQ(machine.currentState, machine.FindElement(2));
    machine.Update(); // a cycle of 2's update list, then no successor: exit list runs at once
    EXPECT_EQ(gTrace, (std::vector<std::string>{"enter 1", "update 2", "exit 2"}));
    EXPECT_NE(machine.smFlags & SM_FINISHED, 0u);
    EXPECT_NE(machine.smFlags & SM_HALTED, 0u);
    EXPECT_EQ(machine.currentState, nullptr);
}

TEST_F(StateMachineTest, SkipUpdateCycleLeavesAfterTheEnterList)
{
    // Builds the same machine twice, differing only in skipUpdateCycle.
    for (int skip : {0, 1})
    {
        SCOPED_TRACE(skip);
        CFStateMachine m(nullptr);
        StateMachineState* s = State(m, 1, 2, TraceList("enter"), TraceList("update", 3));
        s->skipUpdateCycle = skip;
        // State 2 keeps itself (successor 0), so the loop ends only when the machine leaves state
        // 1; the bound of 10 stops a machine that never leaves.
        State(m, 2, 0);
        Start(m, 1);
        int updates = 0;
        do
        {
            m.Update();
            ++updates;
        } while (m.currentState == m.FindElement(1) && updates < 10);
        // Without skipping the three-run update list (started in the update the enter list ends) must
        // finish one cycle first.
        EXPECT_EQ(updates, skip ? 1 : 3);
    }
}

// Condition 5 answers true, so one Update goes 1 → 5 → 2. The second machine checks its condition
// only every third update: over nine updates AnswerCondition is called three times. False matches
// no outcome value, so the machine stays on state 1, both as current state and as current element.
TEST_F(StateMachineTest, ConditionsChainWithinOneUpdateAndRateLimit)
{
    State(machine, 1, 5);
    State(machine, 2, 0, TraceList("two", 1));
    State(machine, 3, 0, TraceList("three", 1));
    Condition(machine, 5, 2, 3);
    Start(machine, 1);
    gConditionValue = true;
    machine.Update();
    EXPECT_EQ(machine.currentState, machine.FindElement(2)) << "through the condition in one update";

    CFStateMachine limited(nullptr);
    State(limited, 1, 5);
    State(limited, 2, 0, TraceList("two", 5));
    StateMachineCondition* c = Condition(limited, 5, 2, 0x77); // false names nothing
    // The scenario test below shows that with this mode and interval the first check falls in the
    // third update.
    c->checkMode = 1;
    c->interval.updates = 3;
    c->values[1] = 99; // false selects no outcome: stays
    Start(limited, 1);
    gConditionCalls = 0;
    gConditionValue = false;
    for (int i = 0; i < 9; ++i)
        limited.Update();
    EXPECT_EQ(gConditionCalls, 3) << "every third check";
    EXPECT_EQ(limited.currentState, limited.FindElement(1));
    EXPECT_EQ(limited.currentElement, limited.FindElement(1));
}

// With an exit list of two runs, the machine is finished but not halted after update 1. Update 2
// ends the list, sets SM_HALTED and clears SM_FINISHED and SM_RUNNING.
TEST_F(StateMachineTest, TwoUpdateExitListLeavesFinishedThenHalted)
{
    State(machine, 1, kEnd, nullptr, nullptr, TraceList("exit", 2));
    Start(machine, 1);
    machine.Update();
    EXPECT_NE(machine.smFlags & SM_FINISHED, 0u);
    EXPECT_EQ(machine.smFlags & SM_HALTED, 0u);
    machine.Update();
    EXPECT_NE(machine.smFlags & SM_HALTED, 0u);
    EXPECT_EQ(machine.smFlags & (SM_FINISHED | SM_RUNNING), 0u);
}

// State 1's exit list of five runs keeps running on exitingRing after the machine has moved to 2.
// When 2 leads back to 1, entering 1 drops that unfinished exit list and leaves exitingRing empty.
TEST_F(StateMachineTest, EnteringAStateAbandonsItsRunningExitList)
{
    State(machine, 1, 2, nullptr, nullptr, TraceList("exit 1", 5));
    State(machine, 2, 1, TraceList("enter 2"));
    Start(machine, 1);
    machine.Update(); // 1 -> 2, exit list of 1 keeps running
    EXPECT_EQ(machine.exitingRing, machine.FindElement(1));
    machine.Update(); // 2 finishes its enter list and goes back to 1
    EXPECT_EQ(machine.currentState, machine.FindElement(1));
    EXPECT_EQ(machine.exitingRing, nullptr);
}

// With true, ExecComplete runs the machine to its halt within one call. The trace holds each label
// once, although the lists were built with 3, 2, 4 and 3 runs. The instant-list bit used during
// the call is cleared afterwards.
TEST_F(StateMachineTest, ExecCompleteWithImmediateListsHaltsInOneCall)
{
    State(machine, 1, 2, TraceList("a", 3), TraceList("a update", 2));
    State(machine, 2, 3, TraceList("b", 4));
    State(machine, 3, kEnd, nullptr, nullptr, TraceList("c exit", 3));
    Start(machine, 1);
    EXPECT_TRUE(machine.ExecComplete(true));
    EXPECT_NE(machine.smFlags & SM_HALTED, 0u);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"a", "a update", "b", "c exit"}));
    auto* s = static_cast<StateMachineState*>(machine.FindElement(1));
    EXPECT_EQ(s->enterList->m_flags & ACTION_INSTANT_LIST_B, 0u) << "bits cleared again";

    // A machine that never halts stops after the bound.
    CFStateMachine loop(nullptr);
    // Two states that lead to each other never halt, so ExecComplete(false) returns false once it
    // reaches its bound.
    State(loop, 1, 2);
    State(loop, 2, 1);
    Start(loop, 1);
    EXPECT_FALSE(loop.ExecComplete(false));
}

// Both pre hooks return 2. The update list then counts as finished without TraceHandler running,
// and the condition is passed without AnswerCondition being called. The machine still reaches
// state 2, the condition's first target.
TEST_F(StateMachineTest, HooksDecideListsAndConditions)
{
    State(machine, 1, 5, nullptr, TraceList("update", 1));
    State(machine, 2, 0);
    Condition(machine, 5, 2, 0x99);
    // Each hook is a function paired with a context pointer; these lambdas ignore their arguments.
    machine.hooks[SM_HOOK_LIST_RUN_PRE] = {[](void*, CFStateMachine*, void*) { return 2; }, nullptr};
    machine.hooks[SM_HOOK_CONDITION_PRE] = {[](void*, CFStateMachine*, void*) { return 2; }, nullptr};
    Start(machine, 1);
    machine.Update();
    EXPECT_TRUE(gTrace.empty()) << "the list counted as finished without running";
    EXPECT_EQ(gConditionCalls, 0);
    EXPECT_EQ(machine.currentState, machine.FindElement(2));
}

// On a halted machine, Reset only sets SM_RESTART and SM_RUNNING and leaves the restart to a later
// update. ResetQuiet restarts at once: it clears both SM_RESTART and SM_HALTED and makes state 1
// current again.
TEST_F(StateMachineTest, ResetIsDeferredUnlessQuiet)
{
    State(machine, 1, kEnd);
    Start(machine, 1);
    machine.Update();
    ASSERT_NE(machine.smFlags & SM_HALTED, 0u);
    machine.Reset();
    EXPECT_NE(machine.smFlags & SM_RESTART, 0u);
    EXPECT_NE(machine.smFlags & SM_RUNNING, 0u);
    machine.ResetQuiet();
    EXPECT_EQ(machine.smFlags & (SM_RESTART | SM_HALTED), 0u);
    EXPECT_EQ(machine.currentState, machine.FindElement(1));
}

// With a count of 0, ReadStateMachine returns null and reads no token. Each form writes two states
// out of key order: the reader keeps the first state in the file as the initial element and sorts
// the elements by key. The trailing 0x4242 checks that exactly the record was consumed.
TEST(StateMachineRecords, DefinitionReadsInEveryForm)
{
    {
        TokenWriter w(TokenWriter::Binary);
        w.Int(5);
        TokenStream s(nullptr, w.Bytes().data(), w.Size());
        EXPECT_EQ(ReadStateMachine(&s, 0, nullptr), nullptr);
        EXPECT_EQ(s.Position(), 0u) << "no states: nothing read";
    }
    const uint32_t stateClass = qkNameHash("CFStateMachineState");
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        TokenWriter w(form);
        w.String("<noentclass>").Hex(0xAB); // machine class, key
        // State 0x20 first in the file, then 0x10; each: key, class, fallback, class record, data.
        w.Hex(0x20).Hex(stateClass).Hex(0).String("<noentclass>");
        // The state's data: nextHash 0x10, then skipUpdateCycle 1, as the expectations below read
        // them.
        w.Int(0).Hex(0x10).Int(1).Int(0).Int(0);
        // Class 0x1234 is not registered, so this state is made through the fallback stateClass.
        w.Hex(0x10).Hex(0x1234).Hex(stateClass).String("<noentclass>"); // through the fallback
        w.Int(0).Hex(0).Int(0).Int(0).Int(0);
        w.Int(0x4242);
        // Binary streams need TOKEN_BINARY; text streams take 0.
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        s.flags |= TOKEN_COMPACT_LAYOUT;
        CFStateMachine* m = ReadStateMachine(&s, 2, nullptr);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(s.ReadInt(), 0x4242);
        EXPECT_EQ(m->machineKey, 0xABu);
        ASSERT_EQ(m->elementCount, 2);
        EXPECT_EQ(m->elements[0]->nameHash, 0x10u) << "sorted by key";
        EXPECT_EQ(m->initialHash, 0x20u);
        EXPECT_EQ(m->currentElement, m->FindElement(0x20));
        auto* first = static_cast<StateMachineState*>(m->FindElement(0x20));
        EXPECT_EQ(first->nextHash, 0x10u);
        EXPECT_EQ(first->skipUpdateCycle, 1);
        delete m;
    }
    {
        TokenWriter w(TokenWriter::Binary);
        // Neither 0x1 nor 0x2 names a known class, so the state cannot be read. loadState becomes
        // 2, but a machine is still returned and must be deleted. The same bytes read with a count
        // of 100000 give null and the same load state.
        w.String("<noentclass>").Hex(0xAB).Hex(0x20).Hex(0x1).Hex(0x2).Int(0);
        TokenStream s(nullptr, w.Bytes().data(), w.Size());
        s.flags |= TOKEN_COMPACT_LAYOUT;
        CFStateMachine* m = ReadStateMachine(&s, 1, nullptr);
        EXPECT_EQ(s.loadState, 2) << "no class can read the state";
        delete m;
        TokenStream t(nullptr, w.Bytes().data(), w.Size());
        EXPECT_EQ(ReadStateMachine(&t, 100000, nullptr), nullptr);
        EXPECT_EQ(t.loadState, 2);
    }
}

// After two updates the old update list has three of its five runs left. TakeOver moves incoming's
// elements into machine and leaves incoming empty. It keeps state 1 current, its update list
// running and its count at 3. The next three updates run the new list's label, and then the
// machine moves on to 2.
TEST_F(StateMachineTest, TakeOverKeepsTheRunningStateAndTiming)
{
    State(machine, 1, 2, nullptr, TraceList("old update", 5));
    State(machine, 2, kEnd);
    Start(machine, 1);
    machine.Update();
    machine.Update(); // two of five runs done

    CFStateMachine incoming(nullptr);
    State(incoming, 1, 2, nullptr, TraceList("new update", 5));
    State(incoming, 2, kEnd);
    incoming.initialHash = 1;
    incoming.InitialiseStage(nullptr, 0); // bound as a new definition is before it is handed over
    machine.TakeOver(&incoming);
    EXPECT_EQ(incoming.elementCount, 0);
    ASSERT_EQ(machine.elementCount, 2);
    auto* s = static_cast<StateMachineState*>(machine.FindElement(1));
    EXPECT_EQ(machine.currentState, s);
    EXPECT_EQ(s->owner, &machine);
    EXPECT_TRUE(s->updateRunning);
    EXPECT_EQ(s->updateList->m_remainingRepeats, 3);
    gTrace.clear();
    for (int i = 0; i < 3; ++i)
        machine.Update();
    EXPECT_EQ(gTrace, (std::vector<std::string>(3, "new update")));
    EXPECT_EQ(machine.currentState, machine.FindElement(2));
}

// checkMode 3 waits for the named event, so three updates pass without AnswerCondition being
// called. After qkGenerateEvent, the next update evaluates the condition once and moves to 2. Both
// outcomes name 2, so the answer does not matter.
TEST_F(StateMachineTest, EventConditionWaitsForItsEvent)
{
    // The event service is initialised before any condition waits on an event.
    qkInitEvents();
    State(machine, 1, 5);
    State(machine, 2, 0);
    StateMachineCondition* c = Condition(machine, 5, 2, 2);
    c->checkMode = 3;
    strcpy(c->eventName, "sm_test_go");
    Start(machine, 1);
    for (int i = 0; i < 3; ++i)
        machine.Update();
    EXPECT_EQ(gConditionCalls, 0);
    EXPECT_EQ(machine.currentState, machine.FindElement(1));
    qkGenerateEvent("sm_test_go", "", nullptr, 1);
    machine.Update();
    EXPECT_EQ(gConditionCalls, 1);
    EXPECT_EQ(machine.currentState, machine.FindElement(2));
}

// The source machine has already run an update before CopyTo. The copy still gets its own element
// objects, starts at initial element 1, keeps machineKey and has SM_STARTED clear. After
// InitialiseStage, its first update runs state 1's enter list and, with the condition now true,
// reaches 2.
TEST_F(StateMachineTest, CopyMakesItsOwnElementsAndStartsAtTheInitialOne)
{
    State(machine, 1, 5, TraceList("enter 1"));
    State(machine, 2, 0);
    Condition(machine, 5, 2, 1);
    Start(machine, 1);
    machine.machineKey = 0x77;
    machine.Update();
    CFStateMachine copy(nullptr);
    machine.CopyTo(&copy, nullptr, nullptr, nullptr);
    ASSERT_EQ(copy.elementCount, 3);
    EXPECT_NE(copy.FindElement(1), machine.FindElement(1));
    EXPECT_EQ(copy.currentElement, copy.FindElement(1));
    EXPECT_EQ(copy.machineKey, 0x77u);
    EXPECT_EQ(copy.smFlags & SM_STARTED, 0u);
    copy.InitialiseStage(nullptr, 0);
    gTrace.clear();
    gConditionValue = true;
    copy.Update();
    EXPECT_EQ(gTrace, (std::vector<std::string>{"enter 1"}));
    EXPECT_EQ(copy.currentState, copy.FindElement(2));
}

namespace
{

// Derived machine registered under "CFTestMachine", so a definition naming that class is made as
// this type.
class CFTestMachine : public CFStateMachine
{
    KORVO_BEHAVIOUR_CLASS(CFStateMachine, "CFTestMachine")

  public:
    explicit CFTestMachine(CFWorldNode* n) : CFStateMachine(n) {}
};

// A behaviour of kind BK_STATE_MACHINE that does not derive from CFStateMachine; a definition
// naming it yields a plain CFStateMachine.
class NotAMachine : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFTestNotAMachine")

  public:
    explicit NotAMachine(CFWorldNode* n) : CFBehaviour(n, BK_STATE_MACHINE) {}
};

// Type records of the element and machine data; the world system's instance hooks.
class MachineClassTest : public ::testing::Test
{
  protected:
    // Clears earlier registrations and installs the entity class hooks. It then registers the two
    // behaviour classes in a factory table of 16 and the two data records.
    void SetUp() override
    {
        ClearTypeRegistry();
        ResetWorldSystemHooks();
        WorldInstallEntityClassHooks();
        CreateBehaviourFactoryTable(16);
        RegisterBehaviourClass("CFTestMachine", sizeof(CFTestMachine), alignof(CFTestMachine), 0,
                               CreateBehaviourOf<CFTestMachine>);
        RegisterBehaviourClass("CFTestNotAMachine", sizeof(NotAMachine), alignof(NotAMachine), 0,
                               CreateBehaviourOf<NotAMachine>);
        RegisterTypeTable(2, records, nullptr);
    }
    void TearDown() override
    {
        ClearTypeRegistry();
        ResetWorldSystemHooks();
        for (TypeTableRecord& r : records)
            r.refKey = r.refDataHash = 0;
    }
    // Machine record naming its class, key 0xAB, one state 0x20 with its own data record.
    static void Definition(TokenWriter& w, const char* machineClass)
    {
        // Machine data record naming machineClass, followed by the machine key 0xAB.
        w.String("CFTestMachineData").Int(1).Hex(qkNameHash(machineClass)).Hex(0).Hex(7).Int(0);
        w.Hex(0xAB);
        w.Hex(0x20).Hex(qkNameHash("CFStateMachineState")).Hex(0);
        // The element's own data record; its 9 comes back as the element data's layoutHash.
        w.String("CFTestElementData").Int(1).Hex(0).Hex(0).Hex(9).Int(0);
        w.Int(0).Hex(0).Int(0).Int(0).Int(0);
    }
    // Both records create plain CFEntityClass instances and differ only in name.
    TypeTableRecord records[2] = {
        {CreateEntityClassOf<CFEntityClass>, 4u << 16, "CFTestMachineData", 0, 0, 0, 0, nullptr},
        {CreateEntityClassOf<CFEntityClass>, 4u << 16, "CFTestElementData", 0, 0, 0, 0, nullptr},
    };
};

} // namespace

// For each form and class name: only CFTestMachine gives the derived type, every result is a
// CFStateMachine, and its class keeps the named hash. The element gets its own data holding the
// reader's single reference. Activate and Deactivate move that data's users 0 → 1 → 0, and CopyTo
// clones a separate instance.
TEST_F(MachineClassTest, MachinesTakeTheirNamedClassAndElementsKeepTheirData)
{
    struct Case
    {
        const char* machineClass;
        bool derived; // made as the named class
    };
    const Case cases[] = {
        {"CFTestMachine", true},
        {"CFStateMachine", false},
        {"CFTestNotAMachine", false}, // a behaviour, but no state machine
        {"CFTestUnknownClass", false},
    };
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.machineClass << " form " << form);
            TokenWriter w(form);
            Definition(w, c.machineClass);
            w.Int(0x4242);
            TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
            s.flags |= TOKEN_COMPACT_LAYOUT;
            CFStateMachine* m = ReadStateMachine(&s, 1, nullptr);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(s.ReadInt(), 0x4242);
            EXPECT_EQ(m->IsA(CFTestMachine::ClassNameHash()), c.derived);
            EXPECT_TRUE(m->IsA(CFStateMachine::ClassNameHash()));
            ASSERT_NE(m->entityClass, nullptr);
            EXPECT_EQ(m->entityClass->runtimeClassHash, qkNameHash(c.machineClass));
            ASSERT_EQ(m->elementCount, 1);
            CFEntityClass* data = m->elements[0]->entityClass;
            ASSERT_NE(data, nullptr);
            EXPECT_NE(data, m->entityClass);
            EXPECT_EQ(data->layoutHash, 9u) << "the element's own record";
            EXPECT_EQ(data->refCount, 1) << "the reader's reference was handed over";

            m->Activate(nullptr, nullptr, nullptr);
            EXPECT_EQ(data->users, 1) << "activation reaches the elements' data";
            CFStateMachine copy(nullptr);
            m->CopyTo(&copy, nullptr, nullptr, nullptr);
            ASSERT_EQ(copy.elementCount, 1);
            ASSERT_NE(copy.elements[0]->entityClass, nullptr);
            EXPECT_NE(copy.elements[0]->entityClass, data) << "an own instance is cloned";
            m->Deactivate();
            EXPECT_EQ(data->users, 0);
            // OnDestroy runs before delete, as in the verbose-layout test.
            m->OnDestroy();
            delete m;
        }
}

// Registers a table under 0x7AB1E whose slot 1 is gTraceRecord renamed "faTraceRead", the name the
// verbose machine list refers to by hash. Each form is read in both the compact and the verbose
// layout with the same results; only the verbose layout carries a machine list.
TEST_F(MachineClassTest, DefinitionsReadTheSameInTheVerboseLayout)
{
    InitActionRegistries();
    ActionTableRecord table[2] = {{nullptr, 0, nullptr, nullptr}, gTraceRecord};
    table[1].name = "faTraceRead";
    ASSERT_NE(RegisterActionTable(0x7AB1E, 2, table), nullptr);
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (bool verbose : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "form " << form << " verbose " << verbose);
            TokenWriter w(form);
            // The machine's class record (a class without parameters: one end token when verbose).
            w.EntityClassRecord("CFTestMachineData", 1, "CFTestMachine", 7, verbose ? 1 : 0, verbose);
            if (verbose)
                w.String("end").String("machineKey").Hex(0);
            else
                w.Hex(qkNameHash("machineKey"));
            // "second" is written first and names "first" as its successor. CFMissingStateClass is
            // not registered, so the CFStateMachineState fallback makes each state.
            for (const char* key : {"second", "first"})
            {
                w.StateHeader(key, "CFMissingStateClass", "CFStateMachineState", verbose);
                w.EntityClassRecord("CFTestElementData", 1, "", 9, verbose ? 1 : 0, verbose);
                if (verbose)
                    w.String("end");
                w.Int(0).Hex(key[0] == 's' ? qkNameHash("first") : 0).Int(0).Int(0).Int(0);
            }
            if (verbose)
            {
                w.Int(2).Hex(1).Hex(2).Int(1); // two ignored hashes, then a machine list of one action
                w.Int(0).ActionRecord(qkNameHash("faTraceRead"), 0x7AB1E, -1, 0, 0, 0, 0, 1, 0, 1, 0, true);
            }
            w.Int(0x4242);
            TokenStream s(nullptr, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
            // Only the non-verbose stream is flagged as the compact layout.
            if (!verbose)
                s.flags |= TOKEN_COMPACT_LAYOUT;
            CFStateMachine* m = ReadStateMachine(&s, 2, nullptr);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(s.ReadInt(), 0x4242);
            EXPECT_EQ(s.loadState, 0);
            EXPECT_TRUE(m->IsA(CFTestMachine::ClassNameHash()));
            EXPECT_EQ(m->machineKey, qkNameHash("machineKey"));
            ASSERT_EQ(m->elementCount, 2);
            EXPECT_EQ(m->initialHash, qkNameHash("second")) << "the first state in the file";
            auto* second = static_cast<StateMachineState*>(m->FindElement(qkNameHash("second")));
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->nextHash, qkNameHash("first"));
            EXPECT_EQ(second->typeHash, qkNameHash("CFStateMachineState")) << "made by the fallback class";
            EXPECT_NE(second->entityClass, nullptr);
            EXPECT_EQ(m->machineList != nullptr, verbose);
            m->OnDestroy();
            delete m;
        }
    // The action registries opened at the top are shut down after every case.
    ShutdownActionRegistries();
}

// Each scenario builds a machine, sets the condition's answer and starts at state 1. It then
// checks the current state and the finished and halted flags after each update in turn.
TEST_F(StateMachineTest, ScenariosUpdateByUpdate)
{
    struct After
    {
        uint32_t state; // current state's key, 0 for none
        bool finished;
        bool halted;
    };
    struct Scenario
    {
        const char* name;
        void (*build)(CFStateMachine& m);
        bool conditionValue;
        std::vector<After> updates;
    };
    const Scenario scenarios[] = {
        {"a state without lists moves on in its first update",
         [](CFStateMachine& m)
         {
             State(m, 1, 2);
             State(m, 2, 0);
         },
         false,
         {{2, false, false}, {2, false, false}}},
        {"a transition to nothing without an exit list halts at once",
         [](CFStateMachine& m) { State(m, 1, kEnd); }, false, {{0, true, true}}},
        {"a two-update exit list: finished, then halted",
         [](CFStateMachine& m) { State(m, 1, kEnd, nullptr, nullptr, TraceList("exit", 2)); }, false,
         {{0, true, false}, {0, false, true}}},
        {"through a condition to the state it selects in one update",
         [](CFStateMachine& m)
         {
             State(m, 1, 5);
             State(m, 2, 0);
             State(m, 3, 0);
             Condition(m, 5, 2, 3);
         },
         false,
         {{3, false, false}}},
        {"a condition checked every third update",
         [](CFStateMachine& m)
         {
             State(m, 1, 5);
             State(m, 2, 0);
             // With a true answer, the machine waits on 1 and moves to 2 in the third update, when
             // the condition is first checked.
             StateMachineCondition* c = Condition(m, 5, 2, 0x77);
             c->checkMode = 1;
             c->interval.updates = 3;
         },
         true,
         {{1, false, false}, {1, false, false}, {2, false, false}}},
        {"an update list of two runs holds the state for two updates",
         [](CFStateMachine& m)
         {
             State(m, 1, 2, nullptr, TraceList("update", 2));
             State(m, 2, 0);
         },
         false,
         {{1, false, false}, {2, false, false}}},
    };
    for (const Scenario& sc : scenarios)
    {
        SCOPED_TRACE(sc.name);
        CFStateMachine m(nullptr);
        sc.build(m);
        gConditionValue = sc.conditionValue;
        Start(m, 1);
        for (size_t u = 0; u < sc.updates.size(); ++u)
        {
            m.Update();
            const After& want = sc.updates[u];
            // A null current state compares as key 0.
            EXPECT_EQ(m.currentState ? m.currentState->nameHash : 0u, want.state) << "update " << u + 1;
            EXPECT_EQ((m.smFlags & SM_FINISHED) != 0, want.finished) << "update " << u + 1;
            EXPECT_EQ((m.smFlags & SM_HALTED) != 0, want.halted) << "update " << u + 1;
        }
    }
}
