// Mode stack: schedule order and exclusivity, queued pushes and removals, pop rules, pausing, events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ClassFactory.h"
#include "app/ModeStack.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkEvent.h"

namespace
{
// Shared call log that every TestMode hook appends to. Tests compare it with expected sequences,
// so SetUp clears it, and PushQueued clears it after each push so that push-time calls are left
// out of the comparisons.
std::vector<std::string> g_log;

// Records each lifecycle and stage callback by name in g_log, so tests can check call order. Stage
// notifications are instead OR-ed into started, stopped and gained, and pause changes are appended
// to pauses. IsReady answers from ready, which lets a test hold a removal open.
class TestMode : public CFMode
{
  public:
    // stages is a bitmask with one bit per MODE_STAGE_* index, for example 1u <<
    // MODE_STAGE_RENDER. With 0 the mode requests no stage, so only its lifecycle calls reach the
    // log.
    explicit TestMode(const char* n, uint32_t stages = MODE_ALL_STAGES) : CFMode(n)
    {
        requestedStages = stages;
    }
    // Logging "delete" here shows exactly when the last reference is released, for example right
    // after "exit" on a removal.
    ~TestMode() override { g_log.push_back(std::string("delete ") + name); }
    void Activate(int32_t) override { g_log.push_back(std::string("activate ") + name); }
    void BeginRemove(int32_t) override { g_log.push_back(std::string("begin ") + name); }
    bool IsReady(int32_t) override { return ready; }
    void Exit(int32_t) override { g_log.push_back(std::string("exit ") + name); }
    void Update() override
    {
        // The base Update runs before the log entry, so whatever the base class does each update
        // still happens.
        CFMode::Update();
        g_log.push_back(std::string("update ") + name);
    }
    void UpdatePaused() override { g_log.push_back(std::string("paused ") + name); }
    void LateUpdate() override { g_log.push_back(std::string("late ") + name); }
    void Render() override { g_log.push_back(std::string("render ") + name); }
    void PostRender() override { g_log.push_back(std::string("post ") + name); }
    void UpdateControllers(float) override { g_log.push_back(std::string("controllers ") + name); }
    void OnStagesStarted(uint32_t s) override { started |= s; }
    void OnStagesStopped(uint32_t s) override { stopped |= s; }
    void OnStageLeadGained(uint32_t s) override
    {
        // The base handler runs first so its own handling of a lead change is kept; gained only
        // accumulates the masks it was told about.
        CFMode::OnStageLeadGained(s);
        gained |= s;
    }
    void OnPauseChanged(bool paused) override { pauses.push_back(paused); }
    void OnPackageEvent(int32_t event, const PackageEventBlock& block) override
    {
        g_log.push_back(std::string("package ") + name + " " + block.eventText);
        lastEvent = event;
    }
    bool ready = true;
    uint32_t started = 0, stopped = 0, gained = 0;
    std::vector<bool> pauses;
    int32_t lastEvent = -1;
};

// Hooks that log the scene bracket, so a test can see which stages run between "begin scene" and
// "end scene".
ModeStackHooks SceneHooks()
{
    ModeStackHooks h;
    h.beginScene = [] { g_log.push_back("begin scene"); };
    h.endScene = [](uint32_t) { g_log.push_back("end scene"); };
    return h;
}

class ModeStackTest : public ::testing::Test
{
  protected:
    void SetUp() override { g_log.clear(); }
    // Pushes through the queue, as the game does, and clears the log.
    TestMode* PushQueued(const char* name, uint32_t stages = MODE_ALL_STAGES)
    {
        auto* m = new TestMode(name, stages);
        EXPECT_TRUE(stack.QueuePush(nullptr, m, 1, 0));
        stack.ProcessActions();
        g_log.clear();
        return m;
    }
    // The two sizes bound the stack depth and the action queue, as FullStackAndFullQueueRefuse
    // shows with 2 and 2. Depth 20 matches what the default constructor gives.
    ModeStack stack{20, 16, 0};
};
} // namespace

TEST_F(ModeStackTest, TwoModesRunStageByStageInsideOneScene)
{
    stack.SetHooks(SceneHooks());
    PushQueued("bottom");
    PushQueued("top");
    // Update runs one stage at a time across all modes, bottom to top, before moving to the next
    // stage. Only the late-update and render stages fall between the scene hooks.
    stack.Update(0);
    std::vector<std::string> expected = {
        // Priorities in [0, 80) lie inside the scene: late update (20) and render (60).
        "controllers bottom", "controllers top", "update bottom", "update top", "begin scene", "late bottom",
        "late top",           "render bottom",   "render top",    "end scene",  "post bottom", "post top",
    };
    EXPECT_EQ(g_log, expected);
    g_log.clear();
    // UpdateWithoutDisplay stops after the update stage, so neither the scene hooks nor any later
    // stage run.
    stack.UpdateWithoutDisplay(0);
    expected = {"controllers bottom", "controllers top", "update bottom", "update top"};
    EXPECT_EQ(g_log, expected);
}

TEST_F(ModeStackTest, ExclusiveAndStateRules)
{
    struct Case
    {
        const char* what;
        uint32_t topExclusive;
        int32_t bottomRenderState;
        int32_t topRenderState;
        std::vector<std::string> renders;
    } cases[] = {
        {"both render", 0, MODE_STATE_NORMAL, MODE_STATE_NORMAL, {"render bottom", "render top"}},
        {"top exclusive hides bottom",
         1u << MODE_STAGE_RENDER,
         MODE_STATE_NORMAL,
         MODE_STATE_NORMAL,
         {"render top"}},
        {"state 1 ignores exclusivity",
         1u << MODE_STAGE_RENDER,
         MODE_STATE_ALWAYS,
         MODE_STATE_NORMAL,
         {"render bottom", "render top"}},
        {"state 2 never runs", 0, 2, MODE_STATE_NORMAL, {"render top"}},
    };
    // Each case gives both modes only the render stage. An exclusive render bit on top hides lower
    // modes unless their state is MODE_STATE_ALWAYS, and state 2 keeps a mode out even with no
    // exclusivity.
    for (const Case& c : cases)
    {
        // A fresh stack for each case, so every case starts with exactly these two modes.
        ModeStack s(20, 16, 0);
        auto* bottom = new TestMode("bottom", 1u << MODE_STAGE_RENDER);
        auto* top = new TestMode("top", 1u << MODE_STAGE_RENDER);
        bottom->states[MODE_STAGE_RENDER] = c.bottomRenderState;
        top->states[MODE_STAGE_RENDER] = c.topRenderState;
        top->exclusiveStages = c.topExclusive;
        s.QueuePush(nullptr, bottom, 1, 0);
        s.QueuePush(nullptr, top, 1, 0);
        s.ProcessActions();
        g_log.clear();
        s.Update(0);
        EXPECT_EQ(g_log, c.renders) << c.what;
        // The top mode leads the render stage in every case, whether or not the bottom one also
        // runs.
        EXPECT_EQ(top->leadStages, 1u << MODE_STAGE_RENDER) << c.what;
    }
}

TEST_F(ModeStackTest, PrioritiesOrderTheScheduleAndLeadsAreNotified)
{
    // Both modes start with the same update priority, so push order decides: a runs first and b,
    // the last to run, leads the stage.
    auto* a = PushQueued("a", 1u << MODE_STAGE_UPDATE);
    auto* b = PushQueued("b", 1u << MODE_STAGE_UPDATE);
    a->priorities[MODE_STAGE_UPDATE] = 10; // a now runs after b and leads the stage
    // Re-setting the update bit marks the stack dirty. The schedule is not rebuilt until the next
    // frame has run.
    a->SetStageMask(1u << MODE_STAGE_UPDATE, 1u << MODE_STAGE_UPDATE);
    EXPECT_TRUE(stack.Dirty());
    stack.UpdateWithoutDisplay(0); // runs the old schedule, then rebuilds
    stack.UpdateWithoutDisplay(0);
    // The first frame still runs a then b; the rebuilt schedule puts a, with priority 10, after b.
    // Lead moves to a, and it is told through OnStageLeadGained and OnStagesStarted.
    std::vector<std::string> expected = {"update a", "update b", "update b", "update a"};
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(a->leadStages, 1u << MODE_STAGE_UPDATE);
    EXPECT_EQ(b->leadStages, 0u);
    EXPECT_TRUE(a->gained & (1u << MODE_STAGE_UPDATE));
    EXPECT_EQ(a->started, 1u << MODE_STAGE_UPDATE);
    // Dropping a's update stage reports OnStagesStopped on the next frame and hands the lead back
    // to b, now the last in the schedule.
    a->ClearStages(1u << MODE_STAGE_UPDATE);
    stack.UpdateWithoutDisplay(0);
    EXPECT_EQ(a->stopped, 1u << MODE_STAGE_UPDATE);
    EXPECT_EQ(b->leadStages, 1u << MODE_STAGE_UPDATE);
}

TEST_F(ModeStackTest, RemoveWaitsUntilReadyAndBeginsOnce)
{
    auto* m = PushQueued("slow", 0);
    m->ready = false;
    // Processing a queued remove calls BeginRemove once. The action then stays queued, and the
    // mode stays on the stack, for as long as IsReady returns false.
    stack.QueueRemove(m, 0);
    stack.QueueRemove(m, 0); // one action only
    EXPECT_EQ(stack.QueuedActions(), 1);
    EXPECT_TRUE(stack.IsRemoveQueued(m));
    EXPECT_TRUE(stack.IsRemoveQueuedByHash(qkNameHash("slow")));
    for (int frame = 0; frame < 3; ++frame)
    {
        stack.UpdateWithoutDisplay(0);
        EXPECT_EQ(stack.QueuedActions(), 1);
        EXPECT_EQ(stack.Count(), 1);
    }
    EXPECT_EQ(g_log, std::vector<std::string>{"begin slow"});
    // A true third argument skips modes with a pending remove; false still finds them.
    EXPECT_EQ(stack.FindModeByName("slow", false, true), nullptr);
    EXPECT_EQ(stack.FindModeByName("slow", false, false), m);
    m->ready = true;
    // Once ready, the remove completes in one frame: Exit, then the stack's release, which deletes
    // the mode here.
    stack.UpdateWithoutDisplay(0);
    EXPECT_EQ(stack.Count(), 0);
    EXPECT_EQ(stack.QueuedActions(), 0);
    std::vector<std::string> expected = {"begin slow", "exit slow", "delete slow"};
    EXPECT_EQ(g_log, expected);
}

TEST_F(ModeStackTest, RemoveByNameAndRemovingAModeBelowTheTop)
{
    PushQueued("a", 0);
    PushQueued("b", 0);
    PushQueued("c", 0);
    stack.QueueRemoveByName("b", 0);
    // Removal is resolved by qkNameHash, and this test expects "b" and "B" to hash alike, so the
    // second request is treated as a duplicate.
    stack.QueueRemoveByName("B", 0); // same hash: ignored
    EXPECT_EQ(stack.QueuedActions(), 1);
    stack.QueueRemoveByName("missing", 0);
    // Removing a middle mode keeps the order of the others, and a name with no matching mode is
    // discarded.
    stack.ProcessActions();
    ASSERT_EQ(stack.Count(), 2);
    EXPECT_STREQ(stack.ModeAt(0)->name, "a");
    EXPECT_STREQ(stack.ModeAt(1)->name, "c");
    EXPECT_EQ(stack.QueuedActions(), 0); // the unresolved remove is dropped
}

TEST_F(ModeStackTest, PopAllKeepsFlaggedModes)
{
    auto* keep = PushQueued("keep", 0);
    keep->flags |= MODE_FLAG_KEEP_ON_POPALL;
    auto* never = PushQueued("never", 0);
    never->flags |= MODE_FLAG_NEVER_POPPED;
    PushQueued("plain", 0);
    // A false argument pops every mode except those flagged MODE_FLAG_KEEP_ON_POPALL or
    // MODE_FLAG_NEVER_POPPED, keeping the survivors' order. A true argument also pops the kept
    // ones, but never a NEVER_POPPED mode.
    stack.PopAll(false, 0);
    ASSERT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.ModeAt(0), keep);
    EXPECT_EQ(stack.ModeAt(1), never);
    stack.PopAll(true, 0);
    ASSERT_EQ(stack.Count(), 1);
    EXPECT_EQ(stack.ModeAt(0), never);
}

TEST_F(ModeStackTest, PushPositionsAndReorders)
{
    auto* a = PushQueued("a", 0);
    auto* b = PushQueued("b", 0);
    // Never pushed; it serves only as a relative that is not on the stack.
    TestMode outsider("outsider", 0);
    auto* c = new TestMode("c", 0);
    stack.QueuePush(&outsider, c, 0, 0); // relative not on the stack, position 0: bottom
    auto* d = new TestMode("d", 0);
    stack.QueuePush(a, d, 1, 0); // above a
    stack.ProcessActions();
    auto names = [&]
    {
        std::string s;
        for (int i = 0; i < stack.Count(); ++i)
            s += stack.ModeAt(i)->name;
        return s;
    };
    // The queued pushes apply in order, giving c at the bottom, then a, then d above a, with b
    // still on top.
    EXPECT_EQ(names(), "cadb");
    struct Case
    {
        int type;
        CFMode* mode;
        const char* order;
    } cases[] = {
        {0, c, "adbc"}, {1, c, "adbc"}, {2, c, "adcb"}, {3, b, "badc"}, {2, b, "badc"}, {1, b, "abdc"},
    };
    for (const Case& k : cases)
    {
        stack.QueueReorder(k.type, k.mode, 0);
        stack.ProcessActions();
        EXPECT_EQ(names(), k.order) << k.type << " " << k.mode->name;
    }
    // QueuePopTo pops everything above a, and a itself when the second argument is true.
    stack.QueuePopTo(a, false, 0);
    stack.ProcessActions();
    EXPECT_EQ(names(), "a");
    stack.QueuePopTo(a, true, 0);
    stack.ProcessActions();
    EXPECT_EQ(stack.Count(), 0);
}

TEST_F(ModeStackTest, FullStackAndFullQueueRefuse)
{
    // A depth of 2 with room for 2 queued actions, so the third push and the third mode each hit a
    // limit.
    ModeStack small(2, 2, 0);
    auto* a = new TestMode("a", 0);
    auto* b = new TestMode("b", 0);
    auto* c = new TestMode("c", 0);
    EXPECT_TRUE(small.QueuePush(nullptr, a, 1, 0));
    EXPECT_TRUE(small.QueuePush(nullptr, b, 1, 0));
    EXPECT_FALSE(small.QueuePush(nullptr, c, 1, 0)); // queue full: no reference added
    // A new mode starts with refCount 1, and a refused QueuePush leaves it unchanged.
    EXPECT_EQ(c->refCount, 1);
    small.ProcessActions();
    EXPECT_TRUE(small.QueuePush(nullptr, c, 1, 0));
    g_log.clear();
    // Only ProcessActions checks the depth, so the push was accepted into the queue and fails
    // here. The reference taken by the queue is released, so the test's Release is the last one
    // and deletes c.
    small.ProcessActions(); // stack full: refused, the queued reference dropped
    EXPECT_EQ(small.Count(), 2);
    EXPECT_EQ(c->refCount, 1);
    c->Release();
    EXPECT_EQ(g_log, std::vector<std::string>{"delete c"});
}

TEST_F(ModeStackTest, ReferencesAndDirectPushes)
{
    auto* m = new TestMode("m", 0);
    m->AddRef(); // the test keeps one
    stack.QueuePush(nullptr, m, 1, 0);
    // Trace: 1 from new, 2 after AddRef, 3 once the queue takes its reference.
    EXPECT_EQ(m->refCount, 3);
    stack.ProcessActions();
    stack.Pop(0);
    EXPECT_EQ(m->refCount, 1); // one for leaving, one for the extra reference
    EXPECT_EQ(m->owner, nullptr);
    m->Release();
    auto* direct = new TestMode("direct", 0);
    direct->flags = 0;
    // Push skips the queue and sets owner at once; pushing a mode already on the stack returns
    // false.
    EXPECT_TRUE(stack.Push(nullptr, direct, 1, 0));
    EXPECT_EQ(direct->owner, &stack);
    EXPECT_EQ(stack.Push(nullptr, direct, 1, 0), false); // already on the stack
    g_log.clear();
    // A direct removal logs no "begin": Exit and the final release follow straight away.
    stack.RemoveMode(direct, 0, false);
    std::vector<std::string> expected = {"exit direct", "delete direct"};
    EXPECT_EQ(g_log, expected);
}

TEST_F(ModeStackTest, CreateModesThroughTheFactory)
{
    // Factories are registered in a global table, which DestroyFactoryTables tears down at the end
    // so later tests start without one.
    CreateModeFactoryTable(4);
    struct Rejected : TestMode
    {
        Rejected() : TestMode("rejected", 0) { flags |= MODE_FLAG_REJECTED; }
    };
    struct Made : TestMode
    {
        Made() : TestMode("CFMode_Made", 0) {}
    };
    RegisterModeFactory("CFMode_Made", 8, true, 0, sizeof(Made), FactoryCreateOf<Made>,
                        FactoryPlacementOf<Made>);
    RegisterModeFactory("CFMode_Rejected", 8, true, 0, sizeof(Rejected), FactoryCreateOf<Rejected>,
                        FactoryPlacementOf<Rejected>);
    // CreateModeByName queues a push. A true second argument to FindModeByName searches queued
    // pushes, so the new mode is found there before ProcessActions and on the stack after it.
    CFMode* made = stack.CreateModeByName(nullptr, "CFMode_Made", 1, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(stack.FindModeByName("CFMode_Made", true, false), made);
    EXPECT_EQ(stack.FindModeByName("CFMode_Made", false, false), nullptr);
    // A mode whose constructor sets MODE_FLAG_REJECTED, or a name with no factory, gives null.
    EXPECT_EQ(stack.CreateModeByName(nullptr, "CFMode_Rejected", 1, 0), nullptr);
    EXPECT_EQ(stack.CreateModeByName(nullptr, "CFMode_Unknown", 1, 0), nullptr);
    stack.ProcessActions();
    EXPECT_EQ(stack.FindModeByName("CFMode_Made", false, false), made);
    DestroyFactoryTables();
}

TEST_F(ModeStackTest, PauseGroupsAndPausedUpdates)
{
    auto* a = PushQueued("a", 1u << MODE_STAGE_UPDATE);
    auto* b = PushQueued("b", 1u << MODE_STAGE_UPDATE);
    b->pauseGroups = 4;
    // Trace: each frame adds 30 to modeTime, and 0.5 to modeSeconds only while no group is paused
    // at all.
    stack.SetFrameClock(0.5f, 30.0f);
    // The stored mask is the union of the groups, 2 | 8 = 10. Only modes caught by it get
    // OnPauseChanged and then UpdatePaused in place of Update; b, in group 4, is neither notified
    // nor paused.
    stack.SetPausedGroups(true, 2 | 8);
    EXPECT_EQ(stack.PausedGroups(), 10u);
    EXPECT_EQ(a->pauses, std::vector<bool>{true});
    EXPECT_TRUE(b->pauses.empty());
    stack.Update(0);
    std::vector<std::string> expected = {"paused a", "update b"};
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(b->modeTime, 30.0f);
    EXPECT_EQ(b->modeSeconds, 0.0f); // seconds only advance with no paused group at all
    stack.SetPausedGroups(false, 2 | 8);
    EXPECT_EQ(a->pauses, (std::vector<bool>{true, false}));
    stack.Update(0);
    EXPECT_EQ(b->modeSeconds, 0.5f);
}

TEST_F(ModeStackTest, PackageEventsReachEveryMode)
{
    PushQueued("a", 0);
    PushQueued("b", 0);
    // Static so that the capture-less lambda can write to it.
    static std::string raised;
    ModeStackHooks hooks;
    hooks.raiseEvent = [](const char* name, const PackageEventBlock& block)
    { raised = std::string(name) + ":" + block.eventText; };
    stack.SetHooks(hooks);
    int calls = 0;
    stack.AddPackageCallback(
        [](const PackageEventBlock& block, void* arg) { *static_cast<int*>(arg) += block.event; }, &calls);
    // Event 7 reaches the raiseEvent hook under "packagecallback" with the number as its text,
    // each mode bottom to top, and each registered callback with its own argument, so calls gains
    // 7.
    stack.OnPackageEvent(7, nullptr, 3);
    EXPECT_EQ(raised, "packagecallback:7");
    std::vector<std::string> expected = {"package a 7", "package b 7"};
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(calls, 7);
}

TEST_F(ModeStackTest, PackageEventsRaiseTheKernelEvent)
{
    PushQueued("a", 0);
    static int seenEvent = -1;
    EventClient* client = qkAddEventClientCallback(
        "packagecallback",
        [](const char*, const char* text, const void* block, void*)
        {
            seenEvent = static_cast<const PackageEventBlock*>(block)->event;
            EXPECT_STREQ(text, "10");
        },
        nullptr, 1);
    ASSERT_NE(client, nullptr);
    // With no raiseEvent hook set, the stack raises the kernel event itself, passing the event
    // number as text and the block as data.
    stack.OnPackageEvent(10, nullptr, 0);
    EXPECT_EQ(seenEvent, 10);
    qkRemoveEventClient(&client);
}

TEST_F(ModeStackTest, WorldModeIsPublishedWhileWorkedOn)
{
    static CFMode* seen = nullptr;
    struct World : TestMode
    {
        World() : TestMode("world", 1u << MODE_STAGE_UPDATE) { flags |= MODE_FLAG_WORLD; }
        // Only captures the published pointer; it neither logs nor calls the base.
        void Update() override { seen = CurrentWorldMode; }
    };
    auto* w = new World();
    stack.QueuePush(nullptr, w, 1, 0);
    stack.ProcessActions();
    stack.UpdateWithoutDisplay(0);
    // CurrentWorldMode points at a MODE_FLAG_WORLD mode only while that mode is being run, and is
    // null again after the update.
    EXPECT_EQ(seen, w);
    EXPECT_EQ(CurrentWorldMode, nullptr);
}

TEST(ModeStackOptions, DefaultsFromTheConfiguration)
{
    ModeStack s;
    EXPECT_EQ(s.Depth(), 20);
    EXPECT_EQ(s.EndSceneFlags(), 0u);
}
