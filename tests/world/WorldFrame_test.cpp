// The running world's frame: the active-sector mask, the update batches, the activity test, dormancy,
// scene entry, simulation passes and the script batches.
#include <gtest/gtest.h>

#include "world/BehaviourKinds.h"
#include "world/SectorPasses.h"
#include "world/SectorTestWorld.h"
#include "world/WorldFrame.h"
#include "app/ModeStack.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"
#include "app/contexts/CFCamera.h"

namespace
{
class FrameWorld : public SectorWorld
{
  protected:
    // Builds an update node carrying one user behaviour in the update phase and links it into
    // sector s. The default state is enabled and visible, so passing 0 gives a node the update
    // pass skips.
    CFWorldNode* Updater(const char* name, Sector* s, uint32_t state = NODE_STATE_ENABLED | NODE_STATE_VISIBLE)
    {
        CFWorldNode* n = MakeNode(name, NODE_UPDATE, false, state);
        Attach(n, name, BK_USER, PHASE_UPDATE);
        n->LinkAsSibling(s, nullptr);
        return n;
    }
};
} // namespace

TEST_F(FrameWorld, FortySectorsUseTwoMaskWords)
{
    // The world starts with three sectors, so 37 more give 40 cells. Only sectors 0 and 32 get the
    // record flag, so 40 bits need two 32-bit words, and sector 32 lands on bit 0 of the second
    // word, which makes both words equal 1.
    world->CreateCodeSectors(37); // 3 + 37 = 40
    int32_t i = 0;
    for (WorldSectorCell* c = world->sectorHead; c; c = c->next, ++i)
        c->sector->flags = (i == 32 || i == 0) ? (c->sector->flags | SECTOR_RECORD_0x10)
                                               : (c->sector->flags & ~SECTOR_RECORD_0x10);
    // Checks the walked list length first, so the mask checks below rest on exactly 40 sectors.
    ASSERT_EQ(i, 40);
    RebuildActiveSectorMask(world);
    EXPECT_EQ(ActiveSectorMaskWordCount(), 2);
    EXPECT_EQ(ActiveSectorMaskWord(0), 1u);
    EXPECT_EQ(ActiveSectorMaskWord(1), 1u) << "the 33rd sector is bit 0 of the second word";
    EXPECT_TRUE(IsSectorBitSet(32));
    EXPECT_FALSE(IsSectorBitSet(33));
    // Index 99 lies past both words and still reads as unset.
    EXPECT_FALSE(IsSectorBitSet(99));
}

TEST_F(FrameWorld, UpdatePassRunsActiveNodesInBatchesOfAHundred)
{
    Sector* s = SectorAt(1);
    // 250 enabled nodes split into batches as 100 + 100 + 50.
    for (int i = 0; i < 250; ++i)
        Updater(("n" + std::to_string(i)).c_str(), s);
    Updater("asleep", s, 0); // disabled: not in any batch
    // Static so the capture-free lambda can reach it; cleared because a static outlives one run of
    // the test.
    static std::vector<int32_t> batches;
    batches.clear();
    // The runner records each batch size and still forwards to RunUpdateBatch, so the behaviours
    // really update and log.
    SetUpdateBatchRunner(
        [](BehaviourBlock* const* blocks, int32_t count)
        {
            batches.push_back(count);
            BehaviourBlock::RunUpdateBatch(blocks, count);
        });
    s->Update();
    // Restores the default runner so later tests are not recorded here.
    SetUpdateBatchRunner(nullptr);
    EXPECT_EQ(batches, (std::vector<int32_t>{100, 100, 50}));
    size_t updates = 0;
    // Each enabled node logs one '.update' line, so 250 are expected; the asleep node adds none.
    for (const std::string& line : TakeLog())
        updates += line.find(".update") != std::string::npos;
    EXPECT_EQ(updates, 250u);
    EXPECT_EQ(s->lastPass, SECTOR_PASS_UPDATE);
}

// A node's update calls are pipelined, each behaviour read before the call ahead of it: one that call
// takes out of the node (and might destroy) is not called; one it moves to another entry still is.
TEST_F(FrameWorld, ABehaviourTakenOutByTheUpdateBeforeItIsNotCalled)
{
    struct Case
    {
        int remover;                    // a, b or c (0 to 2) takes out...
        int removed;                    // ...this one in its update
        std::vector<std::string> calls; // the pass's updates
    };
    const Case cases[] = {
        {0, 1, {"a.update"}},                         // c moves into b's entry, already passed
        {1, 0, {"a.update", "b.update", "c.update"}}, // c moves into a's entry and is still called
        {0, 2, {"a.update", "b.update"}},             // the last one goes, nothing moves
    };
    Sector* s = SectorAt(1);
    for (const Case& c : cases)
    {
        CFWorldNode* n = MakeNode("n", NODE_UPDATE);
        ProbeBehaviour* probes[3] = {Attach(n, "a", BK_USER, PHASE_UPDATE),
                                     Attach(n, "b", BK_USER, PHASE_UPDATE),
                                     Attach(n, "c", BK_USER, PHASE_UPDATE)};
        n->LinkAsSibling(s, nullptr);
        // The pointer is taken before the update, so the hook removes that behaviour even after
        // entries shift.
        CFBehaviour* gone = probes[c.removed];
        // Case 0/1: a removes b, c moves into b's entry, which the walk has already passed, so
        // only a is called. Case 1/0: b removes a, c moves into a's entry and is still called
        // after b.
        probes[c.remover]->onUpdate = [n, gone] { n->RemoveBehaviour(gone, false, false); };
        // Drains setup lines so only this pass's calls are compared.
        TakeLog();
        s->Update();
        std::vector<std::string> calls;
        for (const std::string& line : TakeLog())
            if (line.find(".update") != std::string::npos)
                calls.push_back(line);
        EXPECT_EQ(calls, c.calls) << c.remover << " takes out " << c.removed;
        // Clears the hook so it does not act again while the node is released.
        probes[c.remover]->onUpdate = nullptr;
        n->Release();
        // Drains the release's log lines so the next case starts empty.
        TakeLog();
    }
}

TEST_F(FrameWorld, ActivityTestClauses)
{
    Sector* s = SectorAt(1);
    // The sector is marked shown and created so the clauses that need a shown or loaded sector can
    // pass.
    s->flags |= SECTOR_SHOWN | SECTOR_CREATED;
    struct Case
    {
        const char* what;
        uint32_t state;
        bool active;
    };
    const Case cases[] = {
        {"enabled", NODE_STATE_ENABLED, true},
        {"disabled", 0, false},
        {"needs loaded sector (code sector is loaded)", NODE_STATE_ENABLED | 0x20000, true},
        {"needs environment sector", NODE_STATE_ENABLED | 0x10000, false},
        {"needs current room (none, node none)", NODE_STATE_ENABLED | 0x8000, true},
        {"needs shown sector", NODE_STATE_ENABLED | 0x4000, true},
        {"needs in view and visible", NODE_STATE_ENABLED | 0x800, false},
    };
    const NodeActivityContext context = NodeActivityContext::Of(s);
    for (const Case& c : cases)
    {
        CFWorldNode* n = MakeNode(c.what, NODE_UPDATE, false, c.state);
        // The failing clauses are environment sector (none set yet) and in view and visible (this
        // node is not in view).
        EXPECT_EQ(IsNodeActive(n, context), c.active) << c.what;
    }
    // Once s is the environment sector, a fresh context lets the environment clause pass for a
    // node in s.
    world->environmentSector = s;
    CFWorldNode* env = MakeNode("env", NODE_UPDATE, false, NODE_STATE_ENABLED | 0x10000);
    EXPECT_TRUE(IsNodeActive(env, NodeActivityContext::Of(s)));
}

TEST_F(FrameWorld, HiddenSectorPutsShownOnlyNodesToSleepAndShowingWakesThem)
{
    Sector* s = SectorAt(1);
    // Created but not shown, so a node that needs a shown sector must fall asleep on the first
    // update.
    s->flags = (s->flags | SECTOR_CREATED) & ~SECTOR_SHOWN;
    CFWorldNode* n = Updater("watch", s, NODE_STATE_ENABLED | 0x4000);
    TakeLog();
    // The first pass logs only dormant1 and skips the node's update.
    s->Update();
    EXPECT_TRUE(n->StateFlags() & NODE_STATE_DORMANT);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"watch.dormant1"}));
    // Showing the sector wakes the node on the next pass: dormant0 is logged, then the update runs
    // in the same pass.
    s->flags |= SECTOR_SHOWN;
    s->Update();
    EXPECT_FALSE(n->StateFlags() & NODE_STATE_DORMANT);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"watch.dormant0", "watch.update"}));
}

TEST_F(FrameWorld, WakingASectorWakesNoNodeBeforeTheNextUpdate)
{
    Sector* s = SectorAt(1);
    CFWorldNode* n = Updater("sleeper", s);
    // Putting the sector to sleep marks both the sector and its node dormant at once.
    s->SetDormant(1);
    EXPECT_TRUE(s->flags & SECTOR_DORMANT);
    EXPECT_TRUE(n->StateFlags() & NODE_STATE_DORMANT);
    TakeLog();
    // Waking clears only the sector flag; the node stays dormant and logs nothing until the next
    // update wakes and then updates it.
    s->SetDormant(0);
    EXPECT_FALSE(s->flags & SECTOR_DORMANT);
    EXPECT_TRUE(n->StateFlags() & NODE_STATE_DORMANT);
    EXPECT_TRUE(TakeLog().empty());
    s->Update();
    EXPECT_FALSE(n->StateFlags() & NODE_STATE_DORMANT);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"sleeper.dormant0", "sleeper.update"}));
}

TEST_F(FrameWorld, OnlyTheRootSectorPassesSceneEntryOnAndOnlyWithoutFlagOne)
{
    for (int i = 0; i < 3; ++i)
    {
        // One scene-entry node per sector, named s0 to s2 after sector indices 0 to 2.
        CFWorldNode* n = MakeNode(("s" + std::to_string(i)).c_str(), NODE_ENTER_SCENE);
        Attach(n, ("s" + std::to_string(i)).c_str(), BK_USER, PHASE_SCENE);
        n->LinkAsSibling(SectorAt(i), nullptr);
    }
    ASSERT_TRUE(root->flags & SECTOR_ROOT);
    TakeLog();
    // EnterScene on a non-root sector reaches only its own node, s1.
    SectorAt(1)->EnterScene();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"s1.enterscene"}));
    // The root sector reaches the nodes of all three sectors, in sector order.
    root->EnterScene();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"s0.enterscene", "s1.enterscene", "s2.enterscene"}));
    // With WORLD_SECTOR_PACKAGES set, the root's LeaveScene reaches only its own node, s0.
    world->worldFlags |= WORLD_SECTOR_PACKAGES;
    root->LeaveScene();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"s0.leavescene"}));
}

TEST_F(FrameWorld, SimulationPassesStopAtTheFirstDisabledNode)
{
    Sector* s = SectorAt(1);
    // The third node is disabled, so each pass walks o0, o1 and then stops.
    const uint32_t states[] = {NODE_STATE_ENABLED, NODE_STATE_ENABLED, 0, NODE_STATE_ENABLED};
    for (int i = 0; i < 4; ++i)
    {
        CFWorldNode* n = MakeNode(("o" + std::to_string(i)).c_str(), 0, false, states[i]);
        Attach(n, ("o" + std::to_string(i)).c_str(), BK_SIMULATION_OBJECT);
        n->LinkAsSibling(s, nullptr);
    }
    static std::vector<std::pair<CFBehaviour*, int32_t>> steps;
    steps.clear();
    // The hook records each behaviour and the pass it ran in, 0 for pass A and 1 for pass B.
    SetSimulationStepHook([](CFBehaviour* b, int32_t which) { steps.push_back({b, which}); });
    s->SimulationObjectPassA();
    s->SimulationObjectPassB();
    SetSimulationStepHook(nullptr);
    // The kind list puts enabled nodes first, so the disabled one ends the walk after three.
    ASSERT_EQ(steps.size(), 6u);
    // Three steps per pass: steps 0 to 2 come from pass A and step 3 starts pass B.
    EXPECT_EQ(steps[0].second, 0);
    EXPECT_EQ(steps[3].second, 1);
}

TEST_F(FrameWorld, FrozenAndNotUpdatedWorldsNeverRunSectors)
{
    Sector* s = SectorAt(1);
    // The record flag puts s into the active mask, so the world update would run it.
    s->flags |= SECTOR_RECORD_0x10;
    Updater("u", s);
    world->loadState = 4;
    TakeLog();
    // With WORLD_NOT_UPDATED set, World::Update runs no sector and logs nothing.
    world->worldFlags |= WORLD_NOT_UPDATED;
    world->Update();
    EXPECT_TRUE(TakeLog().empty());
    world->worldFlags &= ~WORLD_NOT_UPDATED;
    world->Update();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"u.update"}));
    // After a full update the world's phase is back to none.
    EXPECT_EQ(world->currentPhase, kWorldPhaseNone);
}

TEST_F(FrameWorld, SectorsOutsideTheMaskSleep)
{
    Sector* on = SectorAt(1);
    Sector* off = SectorAt(2);
    on->flags |= SECTOR_RECORD_0x10;
    // Off is left out of the mask, so the world update puts it to sleep instead of updating it.
    off->flags &= ~SECTOR_RECORD_0x10;
    Updater("on", on);
    Updater("off", off);
    TakeLog();
    world->loadState = 4;
    world->Update();
    // On updates its node while off's node only logs dormant1.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"on.update", "off.dormant1"}));
    EXPECT_TRUE(off->flags & SECTOR_DORMANT);
    EXPECT_FALSE(on->flags & SECTOR_DORMANT);
}

TEST_F(FrameWorld, ScriptPassCompletesInBatchesOfForty)
{
    Sector* s = SectorAt(1);
    s->flags |= SECTOR_RECORD_0x10;
    s->activityFlags |= 0x1;
    // 90 script nodes, one script behaviour each.
    for (int i = 0; i < 90; ++i)
    {
        CFWorldNode* n = MakeNode(("lua" + std::to_string(i)).c_str(), NODE_UPDATE);
        Attach(n, "lua", BK_LUA);
        n->LinkAsSibling(s, nullptr);
    }
    static std::vector<int32_t> events; // +1 update, -1 completion
    events.clear();
    // The third callback counts as an update (+1) and returns true; the fourth counts as a
    // completion (-1).
    static const ScriptPassOps ops = {
        [](CFBehaviour*) { return 0; },
        [](CFBehaviour*) {},
        [](CFBehaviour*)
        {
            events.push_back(1);
            return true;
        },
        [](CFBehaviour*) { events.push_back(-1); },
    };
    SetScriptPassOps(&ops);
    RebuildActiveSectorMask(world);
    world->UpdateSectorActivity();
    SetScriptPassOps(nullptr);
    // Runs of updates between completions: 40, 40, then the last 10 after all sectors.
    std::vector<int32_t> runs;
    int32_t run = 0;
    // A run counts updates up to the next completion; completions that follow another completion
    // close no run, since run is already 0.
    for (int32_t e : events)
    {
        if (e > 0)
            ++run;
        else if (run)
        {
            runs.push_back(run);
            run = 0;
        }
    }
    // 90 updates split as 40 + 40 + 10, with the last 10 completed only after every sector.
    EXPECT_EQ(runs, (std::vector<int32_t>{40, 40, 10}));
    // Every script node completes exactly once.
    EXPECT_EQ(std::count(events.begin(), events.end(), -1), 90);
}

namespace
{
// Counts Prepare and RunArgument calls in atomics, since the pool test below may call them from
// worker threads.
class CountingActor : public FrameActor
{
  public:
    void Prepare(int32_t, int32_t) override { prepared.fetch_add(1); }
    void RunArgument(void*, int32_t, int32_t) override { arguments.fetch_add(1); }
    std::atomic<int32_t> prepared{0}, arguments{0};
};
} // namespace

TEST_F(FrameWorld, ActorPrepRunsBothListsAndClearsTheQueuedFlag)
{
    std::vector<CountingActor> actors(50);
    for (CountingActor& a : actors)
        EXPECT_TRUE(QueueActorForPrep(world->frameLists, &a));
    // A second queueing of the same actor returns false, so an actor is prepared once per frame.
    EXPECT_FALSE(QueueActorForPrep(world->frameLists, &actors[0])) << "queued once";
    CountingActor b1, b2;
    int argument = 0;
    // b1 carries the queued flag by hand and an argument, b2 no flag and no argument.
    b1.actorFlags = kActorQueued;
    world->frameLists.listB.push_back({&b1, &argument});
    world->frameLists.listB.push_back({&b2, nullptr});
    world->RunActorPrep();
    for (CountingActor& a : actors)
    {
        EXPECT_EQ(a.prepared.load(), 1);
        EXPECT_FALSE(a.actorFlags.load() & kActorQueued);
    }
    // Only the entry with a non-null argument gets RunArgument.
    EXPECT_EQ(b1.arguments.load(), 1);
    EXPECT_EQ(b2.arguments.load(), 0);
    // The two list B actors are prepared twice between them.
    EXPECT_EQ(b1.prepared.load() + b2.prepared.load(), 2);
    EXPECT_FALSE(b1.actorFlags.load() & kActorQueued);
    // Prep empties both lists, so the next frame starts clean.
    EXPECT_TRUE(world->frameLists.listA.empty());
    EXPECT_TRUE(world->frameLists.listB.empty());
}

namespace
{
// File-scope so the capture-free sink and reader lambdas can reach them.
std::vector<Matrix44> sListened;
CFCamera* sViewCamera = nullptr;
} // namespace

TEST_F(FrameWorld, PausedGroupsStopTheSecondsClockOnly)
{
    ModeStack stack;
    world->owner = &stack;
    // Each world update takes 0.5 seconds and 30 time units from the owner's frame clock.
    stack.SetFrameClock(0.5f, 30.0f);
    world->Update();
    EXPECT_FLOAT_EQ(world->modeSeconds, 0.5f);
    EXPECT_FLOAT_EQ(world->modeTime, 30.0f);
    // With a group paused, modeTime adds another 30 to reach 60 while modeSeconds holds at 0.5.
    stack.SetPausedGroups(true, 0x2);
    world->Update();
    EXPECT_FLOAT_EQ(world->modeSeconds, 0.5f);
    EXPECT_FLOAT_EQ(world->modeTime, 60.0f);
    // The stack is local, so the world must not keep pointing at it.
    world->owner = nullptr;
}

TEST_F(FrameWorld, ListenerFollowsViewportZeroAndNothingWithoutCameras)
{
    sListened.clear();
    SetListenerSink([](const Matrix44* m) { sListened.push_back(*m); });
    CFCamera camera;
    camera.position = {7, 8, 9, 1};
    camera.ownPose.position = camera.position;
    sViewCamera = &camera;
    // Any non-null behaviour reads as the test camera.
    SetCameraBehaviourReader([](CFBehaviour* b) { return b ? sViewCamera : nullptr; });
    world->Update();
    // No active viewport, so no listener matrix is sent.
    EXPECT_TRUE(sListened.empty()) << "no viewport, no camera context";

    CFWorldNode* n = MakeNode("eye");
    ProbeBehaviour* eye = Attach(n, "eye", BK_CAMERA);
    world->viewports[0].camera = eye;
    // Bit 0 of the mask turns on viewport 0, whose camera is the eye behaviour.
    world->activeViewportMask = 1;
    world->Update();
    ASSERT_EQ(sListened.size(), 1u);
    Matrix44 expect;
    camera.GetCameraToWorld(&expect);
    // The listener's translation row matches the camera's camera-to-world transform.
    EXPECT_FLOAT_EQ(sListened[0].m[3][0], expect.m[3][0]);
    EXPECT_FLOAT_EQ(sListened[0].m[3][2], expect.m[3][2]);
    EXPECT_EQ(CurrentCamera, &camera) << "viewport 0's camera becomes active";
    // With WORLD_LISTENER_FIXED set, the update sends no new listener matrix.
    world->worldFlags |= WORLD_LISTENER_FIXED;
    world->Update();
    EXPECT_EQ(sListened.size(), 1u);
    // Clears the global camera state and hooks so later tests start without them.
    world->viewports[0].camera = nullptr;
    world->activeViewportMask = 0;
    CurrentCamera = nullptr;
    SetCameraBehaviourReader(nullptr);
    SetListenerSink(nullptr);
}

namespace
{
// The stages add 1, 10 and 100, so one of each per frame sums to 111 and five frames give 555; a
// missed or doubled stage shows in its own digit.
class CountingAnimation : public FrameAnimation
{
  public:
    void Evaluate() override { steps.fetch_add(1); }
    void Blend() override { steps.fetch_add(10); }
    void Finish() override { steps.fetch_add(100); }
    // trees is a plain int because the tree step runs only on the main thread.
    bool EvaluateActorTree() override
    {
        ++trees; // main thread only
        return true;
    }
    std::atomic<int32_t> steps{0};
    int32_t trees = 0;
};
} // namespace

TEST_F(FrameWorld, PrepLoopsRunOnTheEnginePoolWorkers)
{
    // Starts the threads and task system, creates the engine pool with two workers, then sizes the
    // worker pool to two.
    ASSERT_EQ(qkInitThreads(), 1);
    ASSERT_EQ(qkInitTaskSystem(256, 64, 3), 1);
    ASSERT_EQ(qkCreateTaskPool(kEngineTaskPool, 2, "Engine Task Pool"), 1);
    WorkerPool* pool = qkGetKernelWorkerPool();
    ASSERT_NE(pool, nullptr);
    qkSetWantedWorkers(pool, 2);
    ASSERT_EQ(qkResizeWorkerPool(pool), 1);

    std::vector<CountingActor> actors(300);
    std::vector<CountingAnimation> animations(120);
    // Each of five frames queues 300 actors and 120 animations, and RunAnimationPrep must drain
    // both lists.
    for (int frame = 0; frame < 5; ++frame)
    {
        for (CountingActor& a : actors)
            QueueActorForPrep(world->frameLists, &a);
        for (CountingAnimation& f : animations)
            world->frameLists.animationList.push_back(&f);
        world->RunAnimationPrep();
        EXPECT_TRUE(world->frameLists.animationList.empty());
        EXPECT_TRUE(world->frameLists.listA.empty());
    }
    for (CountingActor& a : actors)
    {
        // Five prepares means each actor was queued and prepared exactly once per frame.
        EXPECT_EQ(a.prepared.load(), 5);
        EXPECT_FALSE(a.actorFlags.load() & kActorQueued);
    }
    for (CountingAnimation& f : animations)
    {
        EXPECT_EQ(f.steps.load(), 555);
        EXPECT_EQ(f.trees, 5);
    }
    qkShutdownThreads();
    qkShutdownTaskSystem();
}

namespace
{
class SyncingActor : public CountingActor
{
  public:
    // Counts syncs and still runs the base sync.
    void SyncTransform(int32_t a, int32_t b) override
    {
        ++syncs;
        FrameActor::SyncTransform(a, b);
    }
    int32_t syncs = 0;
};
// File-scope so the capture-free reader lambda can return it.
SyncingActor* sPropActor = nullptr;
} // namespace

TEST_F(FrameWorld, VisiblePropActorsAreSyncedQueuedOnceAndPrepared)
{
    CFWorldNode* n = MakeNode("prop", NODE_RENDER0 | NODE_UPDATE, true);
    Attach(n, "prop", BK_PROP);
    SyncingActor actor;
    sPropActor = &actor;
    SetPropActorReader([](CFBehaviour*) -> FrameActor* { return sPropActor; });
    // The node enters the draw list while the visibility frame is 3.
    world->visibilityFrame = 3;
    world->AddNodeToDrawList(n, -1, -1);
    // The first collection syncs the actor once, prepares it, sets requestWord to 1 and leaves it
    // unqueued.
    world->CollectVisibleActors();
    EXPECT_EQ(actor.syncs, 1);
    EXPECT_EQ(actor.prepared.load(), 1);
    EXPECT_EQ(actor.requestWord, 1);
    EXPECT_FALSE(actor.actorFlags.load() & kActorQueued);
    // Already synced and without an attachment: not synced again, prepared again next frame.
    world->CollectVisibleActors();
    EXPECT_EQ(actor.syncs, 1);
    EXPECT_EQ(actor.prepared.load(), 2);
    // A stale item brings nothing.
    world->visibilityFrame = 4;
    world->CollectVisibleActors();
    EXPECT_EQ(actor.prepared.load(), 2);
    SetPropActorReader(nullptr);
    sPropActor = nullptr;
}
