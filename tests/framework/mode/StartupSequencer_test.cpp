// The start-up sequence on a fake mode stack: step events in order, the finishing transition, the
// front end skipped, boot states skipped or never starting the steps, a stopped world and a quit
// during boot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeFrameworkWorlds.h"
#include "app/ConfigStore.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrameworkShutdown.h"
#include "kernel/qkKernel.h"

using namespace tarsktech::framework::mode;

namespace
{
// Records every sequence event as text, with its kind in the parallel kinds list;
// startedTransition stays -1 until a StartTransition arrives.
struct Recorder
{
    std::vector<std::string> events;
    std::vector<int32_t> kinds;
    int32_t startedTransition = -1;
    bool answerRequests = true; // plays the transition module: a start is taken
    EventListener* listener = nullptr;
};

// Every step event must carry its createdModes list.
void RecStep(const FrameworkEvent* e, void* owner)
{
    auto* r = static_cast<Recorder*>(owner);
    const auto* s = static_cast<const SequenceStepEvent*>(e);
    r->events.push_back("Step(" + std::to_string(s->step) + ")");
    r->kinds.push_back(s->kind);
    EXPECT_NE(s->createdModes, nullptr);
}
void RecDone(const FrameworkEvent* e, void* owner)
{
    auto* r = static_cast<Recorder*>(owner);
    const auto* s = static_cast<const SequenceStepDoneEvent*>(e);
    r->events.push_back("Done(" + std::to_string(s->step) + ")");
    r->kinds.push_back(s->kind);
}
void RecComplete(const FrameworkEvent* e, void* owner)
{
    auto* r = static_cast<Recorder*>(owner);
    r->events.push_back("Complete");
    r->kinds.push_back(static_cast<const SequenceCompleteEvent*>(e)->kind);
}
// When answerRequests is set, it replies with TransitionRequested on the same channel, so the
// sequencer sees its start taken.
void RecStartTransition(const FrameworkEvent* e, void* owner)
{
    auto* r = static_cast<Recorder*>(owner);
    r->startedTransition = static_cast<const StartTransition*>(e)->transition;
    if (r->answerRequests)
    {
        TransitionRequested requested;
        TransitionChannel->Post(&requested, 1);
    }
}

// One listener serves both channels; Detach must remove it from both before destroying it.
void Attach(Recorder* r)
{
    r->listener = CreateEventListener(7, 0);
    r->listener->Subscribe<SequenceStepEvent>(RecStep, r);
    r->listener->Subscribe<SequenceStepDoneEvent>(RecDone, r);
    r->listener->Subscribe<SequenceCompleteEvent>(RecComplete, r);
    r->listener->Subscribe<StartTransition>(RecStartTransition, r);
    StartupChannel->AddListener(r->listener, 0);
    TransitionChannel->AddListener(r->listener, 0);
}

void Detach(Recorder* r)
{
    // Either channel may already be gone when the run has ended, so each is checked first.
    if (StartupChannel)
        StartupChannel->RemoveListener(r->listener);
    if (TransitionChannel)
        TransitionChannel->RemoveListener(r->listener);
    DestroyEventListener(r->listener);
    r->listener = nullptr;
}

// The last target and transition passed to the game change request hook; it stays empty until the
// hook is called.
std::vector<int32_t> g_gameChange;
void RecordGameChange(int32_t target, int32_t transition)
{
    g_gameChange = {target, transition};
}

// A boot state that runs for a number of updates.
class FakeBootState : public StartupBootState
{
  public:
    FakeBootState(int32_t updates, bool startsSteps) : left(updates), starts(startsSteps) {}
    void Initialise(const FrameworkSectors&) override { ++initialised; }
    // Counts down only while the sequencer has set bit 0 of bootFlags, so first(3, ...) stops
    // running after three such updates.
    void Update() override
    {
        if ((bootFlags & 1) && left > 0)
            --left;
    }
    void OnPackageEvent(int32_t, const PackageEventBlock&) override {}
    void Enter() override { ++entered; }
    void StepsDone() override { ++stepsDone; }
    bool IsRunning() const override { return left > 0; }
    bool StartsSteps() const override { return starts; }
    int32_t left;
    bool starts;
    int32_t initialised = 0, entered = 0, stepsDone = 0;
};

std::vector<FakeBootState*> g_bootStates;
int32_t g_collected = 0;
// Counts its calls, copies at most capacity states, and always returns the full count, so a call
// with a null out only asks for the size. With two states and a capacity of 1, it copies one and
// returns 2.
int32_t CollectFakeBootStates(Sector*, StartupBootState** out, int32_t capacity)
{
    ++g_collected;
    for (int32_t i = 0; out && i < capacity && i < int32_t(g_bootStates.size()); ++i)
        out[i] = g_bootStates[size_t(i)];
    return int32_t(g_bootStates.size());
}

class StartupSequence : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test gets its own config store, and the globals are cleared so nothing carries over
        // from the last test.
        ConfigStore::Create();
        g_gameChange.clear();
        g_bootStates.clear();
        g_collected = 0;
    }
    void TearDown() override
    {
        // One test destroys the listener itself and nulls it, so detaching happens only while it
        // is still attached.
        if (recorder.listener)
            Detach(&recorder);
        ConfigStore::Destroy();
    }
    // Runs until the channels exist, then records.
    void StartAndRecord(FakeFrameworkRun& run)
    {
        run.Start();
        ASSERT_TRUE(run.FramesUntil([] { return StartupChannel != nullptr; }));
        // Events posted before the listener is attached here are not recorded.
        Attach(&recorder);
    }
    Recorder recorder;
};
} // namespace

TEST_F(StartupSequence, WholeStartUpThenTheTransitionCoversAndBootLoadGoes)
{
    FakeFrameworkRun run;
    FakeWorldScripts()["BootLoad"].finishTransition = -1; // no settings block: the default 3
    // These frame counts delay when the Global and Menu worlds finish.
    FakeWorldScripts()["Global"].framesToFile = 2;
    FakeWorldScripts()["Menu"].framesToFile = 3;
    StartAndRecord(run);
    ASSERT_TRUE(
        run.FramesUntil([&] { return !recorder.events.empty() && recorder.events.back() == "Complete"; }));
    const std::vector<std::string> expected = {"Done(1)", "Step(2)", "Done(2)", "Done(3)",
                                               "Step(4)", "Done(4)", "Step(5)", "Done(5)",
                                               "Step(6)", "Done(6)", "Complete"};
    EXPECT_EQ(recorder.events, expected);
    for (int32_t kind : recorder.kinds)
        EXPECT_EQ(kind, kStartupSequenceKind);
    // One more frame after Complete starts the finishing transition, 3 by default.
    run.Frame();
    EXPECT_EQ(recorder.startedTransition, 3);
    ASSERT_NE(BootLoad::Instance(), nullptr);
    EXPECT_EQ(run.Names(),
              (std::vector<std::string>{"FrontEnd", "BootLoad", "Transition", "Menu", "Global"}));
    // Every mode ran its stages once; the Global mode's managers were made once.
    EXPECT_EQ(static_cast<FakeWorld<Global>*>(Global::Instance())->stageRuns, 1);
    EXPECT_NE(GetCoreManager(), nullptr);

    TransitionCovered covered;
    TransitionChannel->Post(&covered, 1);
    // Once the transition covers, BootLoad asks for these stages and queues itself for removal;
    // the next frame removes it along with the sequencer.
    EXPECT_EQ(BootLoad::Instance()->requestedStages & 0x1FF, 0x82u);
    EXPECT_TRUE(run.stack.IsRemoveQueued(BootLoad::Instance()));
    run.Frame();
    EXPECT_EQ(BootLoad::Instance(), nullptr);
    EXPECT_EQ(GetStartupSequencer(), nullptr);
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"FrontEnd", "Transition", "Menu", "Global"}));
    EXPECT_EQ(run.display->pendingStarts, 1); // the game's start stays pending until the shut-down
}

TEST_F(StartupSequence, FinishTransitionComesFromTheBootLoadSettings)
{
    FakeFrameworkRun run;
    FakeWorldScripts()["BootLoad"].finishTransition = 11;
    StartAndRecord(run);
    ASSERT_TRUE(run.FramesUntil([&] { return recorder.startedTransition != -1; }));
    EXPECT_EQ(recorder.startedTransition, 11);
}

TEST_F(StartupSequence, SkipFrontEndChangesToTheGameWithTransitionNine)
{
    ConfigStore::AddItem("SkipFrontEnd");
    ApplyDebugSettings(GetDebugSettings());
    SetStartupGameChangeRequest(RecordGameChange);
    FakeFrameworkRun run;
    // The run's construction reset the debug settings and the hook, so both are applied again
    // before it starts.
    ApplyDebugSettings(GetDebugSettings()); // the run reset the record
    SetStartupGameChangeRequest(RecordGameChange);
    StartAndRecord(run);
    ASSERT_TRUE(run.FramesUntil([&] { return !g_gameChange.empty(); }));
    // Skipping the front end asks for game target 2 with transition 9, and never starts a
    // transition or a FrontEnd world.
    EXPECT_EQ(g_gameChange, (std::vector<int32_t>{2, 9}));
    EXPECT_EQ(recorder.startedTransition, -1);
    EXPECT_EQ(FrontEnd::Instance(), nullptr);
    // Nobody took the change: BootLoad goes at once rather than staying for ever.
    run.Frame();
    EXPECT_EQ(BootLoad::Instance(), nullptr);
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"Transition", "Menu", "Global"}));
}

TEST_F(StartupSequence, BootStatesAndSkipBoot)
{
    struct Case
    {
        const char* name;
        bool skipBoot;
        bool startsSteps;
        bool stepsStartAtInitialise;
    };
    const Case cases[] = {
        {"a state that starts the steps", false, true, true},
        {"no state starts them: they start when the last ends", false, false, false},
        {"SkipBoot: no states, steps at once", true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // first runs for three counted updates; second runs for fifty and never starts the steps.
        FakeBootState first(3, c.startsSteps), second(50, false);
        g_bootStates = {&first, &second};
        g_collected = 0;
        FakeFrameworkRun run;
        if (c.skipBoot)
            GetDebugSettings()->flags |= kDebugSkipBoot;
        SetBootStateCollector(CollectFakeBootStates);
        run.Start();
        ASSERT_TRUE(run.FramesUntil([] { return GetStartupSequencer() != nullptr; }));
        StartupSequencer* s = GetStartupSequencer();
        EXPECT_EQ(s->steps->runState == 1, c.stepsStartAtInitialise);
        // Without SkipBoot the collector is called twice; with it, not at all.
        EXPECT_EQ(g_collected, c.skipBoot ? 0 : 2);
        EXPECT_EQ(s->bootStates.Count(), c.skipBoot ? 0u : 2u);
        if (!c.skipBoot)
        {
            EXPECT_EQ(first.initialised, 1);
            EXPECT_EQ(first.entered, 1);
            // Bit 2 of bootFlags is set exactly when the state starts the steps.
            EXPECT_EQ((first.bootFlags & 0x4) != 0, c.startsSteps);
        }
        // The sequence always finishes and BootLoad goes.
        ASSERT_TRUE(run.FramesUntil([] { return BootLoad::Instance() == nullptr; }));
        if (!c.skipBoot)
        {
            EXPECT_EQ(second.entered, 1);
            // StepsDone reaches one state when a state started the steps, and none otherwise.
            EXPECT_EQ(first.stepsDone + second.stepsDone, c.startsSteps ? 1 : 0);
        }
    }
}

TEST_F(StartupSequence, AStoppedWorldEndsTheRunWithExitCodeOne)
{
    FakeFrameworkRun run;
    // A stopped Menu world ends the run before step 3: the stack empties, the exit code is 1, quit
    // is set and no start stays pending.
    FakeWorldScripts()["Menu"].stop = true;
    StartAndRecord(run);
    ASSERT_TRUE(run.FramesUntil([&] { return run.stack.Count() == 0; }));
    EXPECT_EQ(qkGetExitCode(), 1);
    EXPECT_EQ(run.display->quit, 1);
    EXPECT_EQ(run.display->pendingStarts, 0);
    // The sequence never got past step 3.
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_EQ(recorder.events.back(), "Done(2)");
    EXPECT_EQ(ManagerChannel, nullptr);
    // The channels are gone by now, so the listener is destroyed directly, and nulling it keeps
    // TearDown from detaching it.
    recorder.listener = (DestroyEventListener(recorder.listener), nullptr);
}

TEST_F(StartupSequence, QuitDuringBootEndsTheRun)
{
    struct Case
    {
        const char* name;
        bool bootLoadReady;
    };
    for (const Case& c : {Case{"before the BootLoad world", false}, Case{"while the boot states play", true}})
    {
        SCOPED_TRACE(c.name);
        FakeBootState endless(1000000, false);
        g_bootStates = {&endless};
        FakeFrameworkRun run;
        SetBootStateCollector(CollectFakeBootStates);
        // A huge framesToFile keeps the BootLoad world from becoming ready, so the quit comes
        // before it; 0 makes it ready while the endless boot state plays.
        FakeWorldScripts()["BootLoad"].framesToFile = c.bootLoadReady ? 0 : 1000000;
        run.Start();
        for (int i = 0; i < 5; ++i)
            run.Frame();
        EXPECT_EQ(Global::Instance(), nullptr);
        run.display->quit = 1;
        ASSERT_TRUE(run.FramesUntil([&] { return run.stack.Count() == 0; }));
        EXPECT_EQ(run.display->pendingStarts, 0);
    }
}

TEST_F(StartupSequence, TwoQuitRequestsMakeOneShutdownMode)
{
    FakeFrameworkRun run;
    run.Start();
    ASSERT_TRUE(run.FramesUntil([] { return Global::Instance() && Global::Instance()->IsStarted(); }));
    EXPECT_EQ(run.display->pendingStarts, 1);
    run.display->quit = 1;
    // A second shutdown request must neither give the game's start back again nor create a second
    // shutdown mode.
    StartShutdown();
    StartShutdown();
    // The game's start is given back once; the shut-down mode holds one of its own while it exists.
    EXPECT_EQ(run.display->pendingStarts, 1);
    run.Frame();
    run.Frame();
    int32_t shutdowns = 0;
    for (const std::string& n : run.Names())
        shutdowns += n == "ShutdownMode";
    EXPECT_LE(shutdowns, 1);
    ASSERT_TRUE(run.FramesUntil([&] { return run.stack.Count() == 0; }));
    // Once the stack empties, the shutdown mode's own start is released too, and the core manager
    // and manager channel are gone.
    EXPECT_EQ(run.display->pendingStarts, 0);
    EXPECT_EQ(GetCoreManager(), nullptr);
    EXPECT_EQ(ManagerChannel, nullptr);
}
