// State machine nodes over a behaviour state machine: the transition table read from the machine, the
// adapter the engine kinds drive, and both found through the machine source when a graph is attached.
#include "AnimGraphTestGraph.h"

#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/CFAnimClipNode.h"
#include "animgraph/CFStateMachineAdapter.h"
#include "behaviours/CFStateMachine.h"
#include "kernel/services/qkEvent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
StateMachineCondition* EventCondition(uint32_t name, const char* event, std::vector<uint32_t> targets,
                                      std::vector<int32_t> values)
{
    auto* c = new StateMachineCondition(name);
    c->SetOutcomes(targets.data(), values.data(), static_cast<int32_t>(targets.size()));
    c->checkMode = event ? 3 : 0;
    if (event)
        std::strncpy(c->eventName, event, sizeof c->eventName - 1);
    return c;
}

StateMachineState* State(uint32_t name, uint32_t next)
{
    auto* s = new StateMachineState(name);
    s->nextHash = next;
    return s;
}

// States 1, 2, 3 and 4. 1 leaves on "Jump" to 2, else (a condition chained on) on "Run" to 3, and on "Fly"
// to the unknown 9; 2 goes back to 1 on "Land"; 3 and 4 have no way out. Conditions are 100 and up.
std::unique_ptr<CFStateMachine> TestMachine()
{
    auto m = std::unique_ptr<CFStateMachine>(new CFStateMachine(nullptr));
    m->AddElement(State(1, 100));
    m->AddElement(State(2, 110));
    m->AddElement(State(3, 0));
    m->AddElement(State(4, 0));
    m->AddElement(EventCondition(100, "Jump", {2, 101}, {1, 0}));
    m->AddElement(EventCondition(101, "Run", {3, 102}, {1, 0}));
    m->AddElement(EventCondition(102, "Fly", {9}, {1}));
    m->AddElement(EventCondition(110, "Land", {1}, {1}));
    m->initialHash = 1;
    return m;
}

const CFStateMachine* g_testSource = nullptr;
std::string g_askedName;

const CFStateMachine* TestSource(void*, const char* nodeName, uintptr_t)
{
    g_askedName = nodeName;
    return g_testSource;
}

// One state machine of the named class over three clip children carrying states 1, 2 and 3, attached with
// the machine found through the source.
struct AdapterTestGraph
{
    TestGraph g;
    AnimFrameLists lists;
    CFDesignerGraphNodeStateMachine* m;

    explicit AdapterTestGraph(const char* className, const char* transitionPoint = nullptr)
        : g({className, "CFDesignerGraphNodeAnim", "CFDesignerGraphNodeAnim", "CFDesignerGraphNodeAnim"},
            {3, 0, 0, 0}, 3)
    {
        m = static_cast<CFDesignerGraphNodeStateMachine*>(g.nodes[0]);
        for (uint32_t i = 0; i < 3; ++i)
        {
            g.Link(0, i, i + 1);
            std::vector<uint8_t> input(64, 0);
            const uint32_t id = i + 1;
            std::memcpy(&input[56], &id, 4);
            AnimGraphHookArgs a;
            a.component = input.data();
            a.componentSize = 64;
            a.link = static_cast<int32_t>(i);
            RunDesignerHook(DesignerClasses(), m->buildRecord->classIndex, DH_READ_LINK_FIELDS, m, &a);
        }
        // The stored object: with a transition point it is long enough to hold the name at 108.
        std::vector<uint8_t> node(transitionPoint ? 320 : 128, 0);
        std::strcpy(reinterpret_cast<char*>(&node[56]), "Locomotion");
        if (transitionPoint)
            std::strcpy(reinterpret_cast<char*>(&node[108]), transitionPoint);
        AnimGraphHookArgs a;
        a.component = node.data();
        a.componentSize = static_cast<uint32_t>(node.size());
        a.lists = &lists;
        StateMachineAttachToGraph(m, &a);
        RunDesignerHook(DesignerClasses(), m->buildRecord->classIndex, DH_READ_NODE_FIELDS, m, &a);
        RunDesignerHook(DesignerClasses(), m->buildRecord->classIndex, DH_READ_VALUES, m, &a);
        EXPECT_FALSE(a.failed);
    }
    int32_t Decide(std::initializer_list<const char*> names)
    {
        lists.eventQueue.clear();
        for (const char* n : names)
            lists.Queue(n, 32);
        m->ActivateBegin();
        m->ActivateEnd();
        return m->ChosenIndex();
    }
};
} // namespace

TEST(AnimStateMachineAdapter, TheTableComesFromTheMachinesStatesAndEventConditions)
{
    std::unique_ptr<CFStateMachine> machine = TestMachine();
    AnimStateMachineDescription d;
    DescribeStateMachine(*machine, d);
    ASSERT_EQ(d.states.size(), 4u);
    EXPECT_EQ(d.initial, 0);
    const uint32_t ids[] = {1, 2, 3, 4};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(d.states[i].id, ids[i]);
    ASSERT_EQ(d.states[0].transitions.size(), 3u);
    EXPECT_EQ(d.states[0].transitions[0].event, "Jump");
    EXPECT_EQ(d.states[0].transitions[0].target, 2u);
    EXPECT_EQ(d.states[0].transitions[1].event, "Run");
    EXPECT_EQ(d.states[0].transitions[1].target, 3u);
    EXPECT_EQ(d.states[0].transitions[2].target, 9u);
    ASSERT_EQ(d.states[1].transitions.size(), 1u);
    EXPECT_EQ(d.states[1].transitions[0].target, 1u);
    EXPECT_TRUE(d.states[2].transitions.empty());
    // A condition leading back to itself is followed once.
    machine->AddElement(EventCondition(120, "Loop", {120}, {1}));
    static_cast<StateMachineState*>(machine->FindElement(3))->nextHash = 120;
    DescribeStateMachine(*machine, d);
    EXPECT_TRUE(d.states[2].transitions.empty());
}

TEST(AnimStateMachineAdapter, TheMachineMovesOnlyOnTheOfferedEvent)
{
    qkInitEvents();
    std::unique_ptr<CFStateMachine> machine = TestMachine();
    CFStateMachineAdapter original(CloneStateMachine(*machine));
    std::unique_ptr<AnimBehaviourMachine> a = original.Clone();
    ASSERT_NE(a, nullptr);
    a->InitialiseStages();
    a->Reset();
    a->SetRunning(true);
    uint32_t id = 0;
    ASSERT_TRUE(a->CurrentState(id));
    EXPECT_EQ(id, 1u);
    AnimFrameLists lists;
    struct Step
    {
        const char* cursor;
        uint32_t state;
    };
    const Step steps[] = {{"Land", 1}, {nullptr, 1}, {"Jump", 2}, {"Jump", 2}, {nullptr, 2}, {"Land", 1}};
    for (const Step& s : steps)
    {
        lists.eventCursor = s.cursor;
        a->Update(lists);
        ASSERT_TRUE(a->CurrentState(id));
        EXPECT_EQ(id, s.state) << (s.cursor ? s.cursor : "no event");
    }
    // A kernel event of the same name is not an offer: only the cursor moves the machine.
    lists.eventCursor = nullptr;
    qkGenerateEvent("Jump", "", nullptr, 1);
    a->Update(lists);
    ASSERT_TRUE(a->CurrentState(id));
    EXPECT_EQ(id, 1u);
    a->SetState(3);
    ASSERT_TRUE(a->CurrentState(id));
    EXPECT_EQ(id, 3u);
    // Stopped, it holds whatever is offered.
    a->SetRunning(false);
    lists.eventCursor = "Land";
    a->SetState(2);
    a->Update(lists);
    ASSERT_TRUE(a->CurrentState(id));
    EXPECT_EQ(id, 2u);
    // The clone is the adapter's own: the original never ran.
    EXPECT_FALSE(original.CurrentState(id));
}

TEST(AnimStateMachineAdapter, AttachedNodesDecideWithTheFoundMachine)
{
    std::unique_ptr<CFStateMachine> machine = TestMachine();
    g_testSource = machine.get();
    SetAnimStateMachineSource(&TestSource, nullptr);
    struct Case
    {
        const char* className;
        std::vector<const char*> events;
        int32_t child;
    };
    const Case cases[] = {
        {"CFDesignerGraphNodeStateMachine", {"Jump", "Run"}, 1},
        {"CFDesignerGraphNodeStateMachineReverse", {"Jump", "Run"}, 2},
        {"CFDesignerGraphNodeStateMachineEngine", {"Land", "Jump"}, 1},
        {"CFDesignerGraphNodeStateMachineEngineReverse", {"Jump", "Land"}, 1},
        {"CFDesignerGraphNodeStateMachine", {"Fly"}, 0},
        {"CFDesignerGraphNodeStateMachineEngine", {"Nothing"}, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.className);
        AdapterTestGraph t(k.className);
        EXPECT_EQ(g_askedName, "Locomotion");
        t.m->OnStarted();
        t.m->ActivateEnd();
        EXPECT_EQ(t.m->ChosenIndex(), 0);
        t.lists.eventQueue.clear();
        for (const char* n : k.events)
            t.lists.Queue(n, 32);
        t.m->ActivateBegin();
        t.m->ActivateEnd();
        EXPECT_EQ(t.m->ChosenIndex(), k.child);
    }
    // Without a machine the node has no states and keeps no child.
    g_testSource = nullptr;
    AdapterTestGraph empty("CFDesignerGraphNodeStateMachineEngine");
    empty.m->OnStarted();
    EXPECT_EQ(empty.Decide({"Jump"}), -1);
    SetAnimStateMachineSource(nullptr, nullptr);
}

TEST(AnimStateMachineAdapter, TheTransitionPointNameComesFromTheComponent)
{
    std::unique_ptr<CFStateMachine> machine = TestMachine();
    g_testSource = machine.get();
    SetAnimStateMachineSource(&TestSource, nullptr);
    for (const char* point : {"TP1", ""})
    {
        SCOPED_TRACE(point);
        AdapterTestGraph t("CFDesignerGraphNodeStateMachine", point);
        // The first clip child carries the same name at its own field (180).
        auto* clip = static_cast<CFDesignerGraphNodeAnim*>(t.g.nodes[1]);
        std::vector<uint8_t> clipObject(320, 0);
        std::strcpy(reinterpret_cast<char*>(&clipObject[180]), point);
        AnimGraphHookArgs a;
        a.component = clipObject.data();
        a.componentSize = 320;
        a.lists = &t.lists;
        AnimNodeAttachToGraph(clip, &a);
        clip->lists = &t.lists;
        t.m->OnStarted();
        t.m->ActivateEnd();
        if (!point[0])
        {
            EXPECT_EQ(t.m->transitionPoint, nullptr);
            EXPECT_TRUE(t.lists.transitionPoints.empty());
            EXPECT_EQ(t.Decide({"Jump"}), 1); // no record: at once
            continue;
        }
        ASSERT_NE(t.m->transitionPoint, nullptr);
        EXPECT_EQ(t.m->transitionPoint, clip->transitionPoint);
        EXPECT_STREQ(t.m->transitionPoint->name, "TP1");
        EXPECT_EQ(t.Decide({"Jump"}), 0); // waits for the point
        EXPECT_EQ(t.m->transitionPoint->state, static_cast<uint32_t>(TRANSITION_WAITING));
        // The clip raises the point for the oldest queued event.
        t.lists.subFrames.clear();
        SubFrameEntry& e = t.lists.subFrames.emplace_back();
        std::strcpy(e.name, "Jump");
        e.nameHash = qkNameHash("Jump");
        e.transitionPoint = 1;
        e.playback = clip->playback;
        clip->ActivateBegin();
        EXPECT_EQ(t.m->transitionPoint->state, static_cast<uint32_t>(TRANSITION_REACHED));
        EXPECT_EQ(t.Decide({}), 1); // the first decision after the point switches
        EXPECT_EQ(t.m->transitionPoint->state, static_cast<uint32_t>(TRANSITION_CONSUMED));
    }
    SetAnimStateMachineSource(nullptr, nullptr);
}
