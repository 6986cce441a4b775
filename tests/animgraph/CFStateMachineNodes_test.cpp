// State machine nodes: queued events in order, transition points, start states, blend from a clip's finish
// lead.
#include "AnimGraphTestGraph.h"

#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/CFStateMachineNodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
// States 1, 2, 3 and 4: 1 leaves on "Jump" to 2 and on "Run" to 3, on "Fly" to the unknown 9; 2 goes back
// on "Land"; 4 is carried by no link.
AnimStateMachineDescription MachineTestDescription()
{
    AnimStateMachineDescription d;
    // Each entry is a state identifier with its event transitions in order; Fly names state 9,
    // which is not in the table, and Hide names state 4, which exists but is carried by no link.
    d.states = {
        {1, {{"Jump", 2}, {"Run", 3}, {"Fly", 9}, {"Hide", 4}}}, {2, {{"Land", 1}}}, {3, {}}, {4, {}}};
    // initial is a position in states, not an identifier, so 0 starts the machine in state 1,
    // which ReadersAndStartState sees as currentState 0.
    d.initial = 0;
    return d;
}

// A behaviour machine with the same transitions, reading the offered event through the cursor.
struct MachineTestBehaviour : AnimBehaviourMachine
{
    // Edges are keyed by state and event name and hold only Jump, Run and Land, so Fly and Hide
    // never move this machine.
    std::map<std::pair<uint32_t, std::string>, uint32_t> edges{
        {{1, "Jump"}, 2}, {{1, "Run"}, 3}, {{2, "Land"}, 1}};
    uint32_t state = 0;
    bool running = false;
    int updates = 0;
    void InitialiseStages() override {}
    // Reset puts the machine in state 1, the same start as the description's initial entry.
    void Reset() override { state = 1; }
    void SetRunning(bool r) override { running = r; }
    void Update(const AnimFrameLists& lists) override
    {
        ++updates;
        // A null cursor is looked up as the empty name, which no edge uses, so an update with
        // nothing offered leaves the state alone.
        auto it = edges.find({state, lists.eventCursor ? lists.eventCursor : ""});
        // The state moves only while running; updates counts every call, whether or not it moved.
        if (running && it != edges.end())
            state = it->second;
    }
    bool CurrentState(uint32_t& id) const override
    {
        id = state;
        // State 0 means no state, so CurrentState reports false until Reset or SetState.
        return state != 0;
    }
    void SetState(uint32_t id) override { state = id; }
    std::unique_ptr<AnimBehaviourMachine> Clone() const override
    {
        // The clone copies the edges and the current state, so it then moves independently of the
        // object it came from.
        return std::make_unique<MachineTestBehaviour>(*this);
    }
};

// One state machine of the named class over three clip children carrying states 1, 2 and 3.
struct MachineTestGraph
{
    TestGraph g;
    AnimFrameLists lists;
    CFDesignerGraphNodeStateMachine* m;

    explicit MachineTestGraph(const char* className)
        : g({className, "CFDesignerGraphNodeAnim", "CFDesignerGraphNodeAnim", "CFDesignerGraphNodeAnim"},
            {3, 0, 0, 0}, 3)
    {
        m = static_cast<CFDesignerGraphNodeStateMachine*>(g.nodes[0]);
        for (uint32_t i = 0; i < 3; ++i)
        {
            // Link i joins the machine to child node i + 1; its component carries the state
            // identifier i + 1 as four bytes at offset 56, read by DH_READ_LINK_FIELDS, so link 2
            // carries state 3.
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
        // The node component is all zeros, which leaves startState at 0 and childIndex at -1, as
        // the first test checks.
        std::vector<uint8_t> node(128, 0);
        AnimGraphHookArgs a;
        a.component = node.data();
        a.componentSize = 128;
        a.lists = &lists;
        RunDesignerHook(DesignerClasses(), m->buildRecord->classIndex, DH_READ_NODE_FIELDS, m, &a);
        RunDesignerHook(DesignerClasses(), m->buildRecord->classIndex, DH_READ_VALUES, m, &a);
        // Engine kinds are built from the behaviour machine, the table kinds from the description;
        // both carry the same Jump, Run and Land edges.
        if (auto* e = dynamic_cast<CFDesignerGraphNodeStateMachineEngine*>(m))
            e->BuildMachine(MachineTestBehaviour());
        else
            m->BuildMachine(MachineTestDescription());
    }
    void Queue(std::initializer_list<const char*> names)
    {
        // The queue is replaced, not added to, so each decision sees only the names given here.
        lists.eventQueue.clear();
        for (const char* n : names)
            lists.Queue(n, 32);
    }
    int32_t Decide()
    {
        // One begin and end pair makes one decision; the result is the index of the chosen child.
        m->ActivateBegin();
        m->ActivateEnd();
        return m->ChosenIndex();
    }
};
} // namespace

TEST(AnimStateMachine, ReadersAndStartState)
{
    MachineTestGraph t("CFDesignerGraphNodeStateMachine");
    EXPECT_EQ(t.m->MachineValues().childIndex, -1);
    EXPECT_EQ(t.m->MachineValues().startState, 0u);
    EXPECT_EQ(t.m->lists, &t.lists);
    EXPECT_EQ(static_cast<DesignerStateMachineLink*>(t.m->links.entries[2].link)->stateId, 3u);
    ASSERT_EQ(t.m->states.size(), 4u);
    // Transitions are numbered across all states: entry 2 is Fly, whose target 9 matches no state
    // and so becomes -1, while entry 0 (Jump) targets position 1, state 2.
    EXPECT_EQ(t.m->transitions[2].target, -1); // state 9 does not exist
    EXPECT_EQ(t.m->transitions[0].target, 1);
    // Start state 0: the initial state; otherwise the state with that identifier.
    t.m->OnStarted();
    EXPECT_EQ(t.m->currentState, 0);
    EXPECT_EQ(t.m->ChosenIndex(), 0);
    // startState is an identifier: 3 selects the third state and so child index 2.
    t.m->MachineValues().startState = 3;
    t.m->OnStarted();
    EXPECT_EQ(t.m->ChosenIndex(), 2);
    t.m->MachineValues().startState = 77; // unknown: the initial state
    t.m->OnStarted();
    EXPECT_EQ(t.m->ChosenIndex(), 0);
}

TEST(AnimStateMachine, OldestEventWinsForwardNewestForReverse)
{
    struct Case
    {
        const char* className;
        std::vector<const char*> events;
        int32_t child;
    };
    // Forward kinds take the oldest queued event that fires, reverse kinds the newest: Jump then
    // Run gives child 1 forward and child 2 reverse; in Nothing, Run, Jump the unmatched Nothing
    // is passed over and Run fires first.
    const Case cases[] = {
        {"CFDesignerGraphNodeStateMachine", {"Jump", "Run"}, 1},
        {"CFDesignerGraphNodeStateMachineReverse", {"Jump", "Run"}, 2},
        {"CFDesignerGraphNodeStateMachineEngine", {"Jump", "Run"}, 1},
        {"CFDesignerGraphNodeStateMachineEngineReverse", {"Jump", "Run"}, 2},
        {"CFDesignerGraphNodeStateMachine", {"Nothing", "Run", "Jump"}, 2},
        {"CFDesignerGraphNodeStateMachine", {"Fly"}, 0},  // unknown target never fires
        {"CFDesignerGraphNodeStateMachine", {"Land"}, 0}, // not a way out of state 1
        {"CFDesignerGraphNodeStateMachine", {"Hide"}, 0}, // no link carries state 4: keeps the child
        {"CFDesignerGraphNodeStateMachineEngine", {}, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.className << ", " << k.events.size() << " events");
        MachineTestGraph t(k.className);
        t.m->OnStarted();
        t.m->ActivateEnd();
        EXPECT_EQ(t.m->ChosenIndex(), 0);
        t.lists.eventQueue.clear();
        for (const char* n : k.events)
            t.lists.Queue(n, 32);
        EXPECT_EQ(t.Decide(), k.child);
        // With nothing queued the state holds.
        t.lists.eventQueue.clear();
        // After a switch the machine sits in state 2 or 3, and an empty queue keeps that child.
        EXPECT_EQ(t.Decide(), k.child);
    }
}

TEST(AnimStateMachine, TransitionPointDelaysTheForwardTableKind)
{
    for (const char* className :
         {"CFDesignerGraphNodeStateMachine", "CFDesignerGraphNodeStateMachineReverse"})
    {
        SCOPED_TRACE(className);
        const bool reverse = std::strstr(className, "Reverse") != nullptr;
        MachineTestGraph t(className);
        t.m->transitionPoint = t.lists.TransitionPoint("Landing");
        t.m->OnStarted();
        t.m->ActivateEnd();
        t.Queue({"Jump"});
        // The reverse kind ignores the point and switches on the same decision.
        if (reverse)
        {
            EXPECT_EQ(t.Decide(), 1); // at once, the point unused
            EXPECT_EQ(t.m->transitionPoint->state, static_cast<uint32_t>(TRANSITION_IDLE));
            continue;
        }
        // The forward kind keeps child 0 and marks the point WAITING until something else marks it
        // REACHED.
        EXPECT_EQ(t.Decide(), 0);
        EXPECT_EQ(t.m->transitionPoint->state, static_cast<uint32_t>(TRANSITION_WAITING));
        t.Queue({});
        EXPECT_EQ(t.Decide(), 0); // still waiting
        // Setting REACHED by hand stands in for the clip raising the point, so the next decision
        // switches and consumes it.
        t.m->transitionPoint->state = TRANSITION_REACHED;
        EXPECT_EQ(t.Decide(), 1);
        EXPECT_EQ(t.m->transitionPoint->state, static_cast<uint32_t>(TRANSITION_CONSUMED));
        EXPECT_EQ(t.m->pendingTransition, -1);
        // Starting again returns the point to IDLE, so an old REACHED state cannot fire a later
        // transition.
        t.m->OnStarted();
        EXPECT_EQ(t.m->transitionPoint->state, static_cast<uint32_t>(TRANSITION_IDLE));
    }
}

TEST(AnimStateMachine, BlendIsTwiceTheFiringClipsFinishLeadInControllerModeOne)
{
    struct Case
    {
        uint32_t mode;
        bool firingEntry;
        float duration;
    };
    // In mode 1 a firing entry with finishLead 0.25 gives a fade of 0.5; with no entry, or in mode
    // 0, the fade falls back to blendTime 0.3.
    for (const Case& k : {Case{1, true, 0.5f}, Case{1, false, 0.3f}, Case{0, true, 0.3f}})
    {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << ", entry " << k.firingEntry);
        MachineTestGraph t("CFDesignerGraphNodeStateMachine");
        PlaybackNodePool pool(8);
        t.m->snapshotsEnabled = 0;
        t.m->playback = CreatePlaybackNode(t.m->layout, &pool);
        ASSERT_NE(t.m->playback, nullptr);
        t.m->BindPlaybackNode(nullptr);
        t.m->MachineValues().blendTime = 0.3f;
        t.m->controller.mode = k.mode;
        t.m->OnStarted();
        t.m->ActivateEnd();
        AttachSubtree(t.m, &pool);
        if (k.firingEntry)
        {
            SubFrameEntry* e = t.lists.AddSubFrame();
            CopyAnimName(e->name, "Jump");
            e->nameHash = qkNameHash("Jump");
            e->finishLead = 0.25f;
        }
        t.Queue({"Jump"});
        t.m->ActivateBegin();
        // Activate returns 1 when the decision starts a switch on the playback node.
        EXPECT_EQ(t.m->Activate(&pool), 1);
        t.m->ActivateEnd();
        PlaybackLinkEntry* in = t.m->links.entries[1].link->playbackLink;
        ASSERT_NE(in, nullptr);
        EXPECT_FLOAT_EQ(CFPlaybackGraphNodeSwitcher::Fade(in)->fade.duration, k.duration);
        // During the fade both the outgoing and the incoming link stay active.
        EXPECT_EQ(t.m->Playback()->ActiveLinkCount(), 2u);
        // Deciding again without events starts nothing.
        t.Queue({});
        t.m->ActivateBegin();
        // With no event the child holds, so Activate starts nothing and returns 0.
        EXPECT_EQ(t.m->Activate(&pool), 0);
        ReleaseSubtree(t.m, &pool);
        ReleasePlaybackReference(t.m->playback, &pool);
        // Releasing the subtree and the machine's own playback reference must return every pooled
        // node.
        EXPECT_EQ(pool.InUse(), 0u);
    }
}
