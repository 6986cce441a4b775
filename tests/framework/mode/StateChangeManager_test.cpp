// State changes on the fake framework run: the step order, the settle time in updates, the modes
// removed and created per target, a dropped second request and the end of a transitioned change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeFrameworkWorlds.h"
#include "app/ConfigStore.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/StateChangeManager.h"

using namespace tarsktech::framework::mode;

namespace
{
// Shared state for the listener callbacks below. It is reset field by field only through
// events.clear() in SetUp, and frame advances only inside RunChange, so frame counts updates since
// the test's own change began.
struct ChangeRecorder
{
    std::vector<std::string> events;
    int32_t frame = 0;
    // Stays -1 until the done event of step 0 arrives. It then holds r.frame at that moment, which
    // is how the settle time in updates is measured.
    int32_t step0DoneFrame = -1;
    int32_t stops = 0;
    // When true, every StartTransition is answered with TransitionRequested, so the transition
    // counts as taken. AnUntakenTransitionChangesAtOnce clears it to see the change start without
    // waiting.
    bool takeTransitions = true;
    EventListener* listener = nullptr;
};

// Records each step event as "Step(kind,step)" in arrival order, so a whole change can be compared
// with ExpectedOrder in one check.
void CrStep(const FrameworkEvent* e, void* owner)
{
    auto* r = static_cast<ChangeRecorder*>(owner);
    const auto* s = static_cast<const SequenceStepEvent*>(e);
    r->events.push_back("Step(" + std::to_string(s->kind) + "," + std::to_string(s->step) + ")");
}
void CrDone(const FrameworkEvent* e, void* owner)
{
    auto* r = static_cast<ChangeRecorder*>(owner);
    const auto* s = static_cast<const SequenceStepDoneEvent*>(e);
    r->events.push_back("Done(" + std::to_string(s->kind) + "," + std::to_string(s->step) + ")");
    // Only step 0 is timed; later steps of the same change would not overwrite it.
    if (s->step == 0)
        r->step0DoneFrame = r->frame;
}
// Records the end of a change as "Complete(kind)", the last entry ExpectedOrder expects.
void CrComplete(const FrameworkEvent* e, void* owner)
{
    auto* r = static_cast<ChangeRecorder*>(owner);
    r->events.push_back("Complete(" + std::to_string(static_cast<const SequenceCompleteEvent*>(e)->kind) +
                        ")");
}
// Posting TransitionRequested from inside the StartTransition handler is the fake screen taking
// the transition. With takeTransitions false, nothing answers and the manager proceeds without a
// cover.
void CrStart(const FrameworkEvent*, void* owner)
{
    if (static_cast<ChangeRecorder*>(owner)->takeTransitions)
    {
        TransitionRequested requested;
        TransitionChannel->Post(&requested, 1);
    }
}
// Counts StopTransition events, so a test can tell whether a transitioned change stopped its
// transition once, or an untransitioned one never did.
void CrStop(const FrameworkEvent*, void* owner)
{
    ++static_cast<ChangeRecorder*>(owner)->stops;
}

class StateChanges : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The config store is created before the run and destroyed last in TearDown, so it
        // outlives every mode the run builds.
        ConfigStore::Create();
        run = new FakeFrameworkRun();
        // Registers a fake GameLevel world so that the project-flag tests can have the manager
        // create a game level.
        RegisterModeFactory("tarsktech::framework::mode::GameLevel", 16, true, 0,
                            sizeof(FakeWorld<GameLevel>), CreateFrameworkMode<FakeWorld<GameLevel>>, nullptr);
        InstallStateChangeManager();
        run->Start();
        // The listener can only be attached once the run has created StartupChannel, so start-up
        // frames are stepped until it exists.
        ASSERT_TRUE(run->FramesUntil([] { return StartupChannel != nullptr; }));
        // The finishing transition of the start-up is taken and covers at once.
        r.listener = CreateEventListener(7, 0);
        r.listener->Subscribe<SequenceStepEvent>(CrStep, &r);
        r.listener->Subscribe<SequenceStepDoneEvent>(CrDone, &r);
        r.listener->Subscribe<SequenceCompleteEvent>(CrComplete, &r);
        r.listener->Subscribe<StartTransition>(CrStart, &r);
        r.listener->Subscribe<StopTransition>(CrStop, &r);
        StartupChannel->AddListener(r.listener, 0);
        TransitionChannel->AddListener(r.listener, 0);
        ASSERT_TRUE(
            run->FramesUntil([] { return GetStartupSequencer() && GetStartupSequencer()->Finished(); }));
        TransitionCovered covered;
        TransitionChannel->Post(&covered, 1);
        run->Frame();
        // Start-up must be fully over, with BootLoad gone, before a test's change begins.
        ASSERT_EQ(BootLoad::Instance(), nullptr);
        manager = GetStateChangeManager();
        ASSERT_NE(manager, nullptr);
        // Start-up events are dropped, so each test sees only the events of the changes it
        // requests.
        r.events.clear();
    }
    void TearDown() override
    {
        // The channels may already be gone, for instance after
        // ANewGameModeThatNeverLoadsEndsTheRun shuts the run down, so each is checked before
        // removing the listener.
        if (StartupChannel)
            StartupChannel->RemoveListener(r.listener);
        if (TransitionChannel)
            TransitionChannel->RemoveListener(r.listener);
        DestroyEventListener(r.listener);
        delete run;
        // Clears the state change manager's creator so the next SetUp installs a fresh one.
        SetGlobalManagerCreator(kManagerStateChange, nullptr);
        ResetFrameworkSettings();
        ConfigStore::Destroy();
    }
    // Steps frames until the manager stops changing or limit frames have passed, counting each in
    // r.frame. It returns true when the change ended; for example, a change still running after
    // 400 frames returns false.
    bool RunChange(int32_t limit = 400)
    {
        // The manager goes with the Global mode when the run shuts down.
        for (int32_t i = 0; i < limit && GetStateChangeManager() && GetStateChangeManager()->IsChanging();
             ++i)
        {
            ++r.frame;
            run->Frame();
        }
        // A manager that no longer exists counts as finished, since the run has shut down.
        return !GetStateChangeManager() || !GetStateChangeManager()->IsChanging();
    }
    FakeFrameworkRun* run = nullptr;
    StateChangeManager* manager = nullptr;
    ChangeRecorder r;
};

// The full event sequence of one change of kind t, where t is the target requested: 2 for the
// game, 3 for the game level. Steps 1 and 5 post nothing, and step 3 posts only its done event.
std::vector<std::string> ExpectedOrder(int32_t t)
{
    const std::string k = std::to_string(t);
    return {"Step(" + k + ",0)", "Done(" + k + ",0)",  "Step(" + k + ",2)", "Done(" + k + ",2)",
            "Done(" + k + ",3)", "Step(" + k + ",4)",  "Done(" + k + ",4)", "Step(" + k + ",6)",
            "Done(" + k + ",6)", "Complete(" + k + ")"};
}
} // namespace

TEST_F(StateChanges, ToTheGameWithoutTransitionReplacesTheFrontEndInOrder)
{
    ASSERT_NE(FrontEnd::Instance(), nullptr);
    manager->RequestStateChange(kStateChangeGame, 0);
    // Without a transition (0) the change starts at step 0 straight away.
    EXPECT_EQ(manager->step, 0);
    manager->RequestStateChange(kStateChangeFrontEnd, 0); // dropped while the change runs
    // The second request was dropped, so the target is still the game.
    EXPECT_EQ(manager->target, kStateChangeGame);
    ASSERT_TRUE(RunChange());
    EXPECT_EQ(r.events, ExpectedOrder(2));
    EXPECT_GE(r.step0DoneFrame, 45); // three phases of at least 15 updates
    // Step 7 is where the manager rests after a completed change.
    EXPECT_EQ(manager->step, 7);
    EXPECT_EQ(FrontEnd::Instance(), nullptr);
    ASSERT_NE(Game::Instance(), nullptr);
    // Without the project flag, only the game mode is created and no level.
    EXPECT_EQ(GameLevel::Instance(), nullptr);
    // The modes left running, in the run's order, once the front end has been replaced.
    EXPECT_EQ(run->Names(), (std::vector<std::string>{"Game", "Transition", "Menu", "Global"}));
    EXPECT_EQ(r.stops, 0);
}

TEST_F(StateChanges, ProjectFlagOneMakesTheGameAndItsLevelAndWaitsForBoth)
{
    ProjectSettingsData settings;
    settings.row[2] = 1; // project flag bit 1
    ApplyProjectSettings(settings);
    // The level's world file is found only after 20 frames, yet the change must wait for it: the
    // level exists and has started when the change ends.
    FakeWorldScripts()["GameLevel"].framesToFile = 20;
    manager->RequestStateChange(kStateChangeGame, 0);
    ASSERT_TRUE(RunChange());
    EXPECT_EQ(r.events, ExpectedOrder(2));
    ASSERT_NE(Game::Instance(), nullptr);
    ASSERT_NE(GameLevel::Instance(), nullptr);
    EXPECT_TRUE(GameLevel::Instance()->IsStarted());
}

// The change ends (and stops its transition) only once the game's modes have started their modules,
// whichever loads last and however far it got: the game module must exist when the screen uncovers.
TEST_F(StateChanges, StepThreeWaitsForTheModulesOfTheSlowerGameMode)
{
    ProjectSettingsData settings;
    settings.row[2] = 1; // project flag bit 1
    ApplyProjectSettings(settings);
    struct Case
    {
        const char* mode;
        bool slowFile; // else slow stages: the world file found, the modules not yet started
    };
    // Each case slows one mode in one way for 150 frames, well inside RunChange's limit of 400.
    for (const Case& c : {Case{"Game", true}, Case{"Game", false}, Case{"GameLevel", true},
                          Case{"GameLevel", false}})
    {
        SCOPED_TRACE(std::string(c.mode) + (c.slowFile ? " file" : " stages"));
        FakeWorldScript& script = FakeWorldScripts()[c.mode];
        (c.slowFile ? script.framesToFile : script.framesToStages) = 150;
        manager->RequestStateChange(kStateChangeGame, 0);
        ASSERT_TRUE(RunChange());
        ASSERT_NE(Game::Instance(), nullptr);
        ASSERT_NE(GameLevel::Instance(), nullptr);
        EXPECT_TRUE(Game::Instance()->AreModulesStarted());
        EXPECT_TRUE(GameLevel::Instance()->AreModulesStarted());
        // The script is reset before returning to the front end, so the way back is not slowed and
        // the next case starts from the front end.
        script = FakeWorldScript{};
        manager->RequestStateChange(kStateChangeFrontEnd, 0);
        ASSERT_TRUE(RunChange());
        ASSERT_NE(FrontEnd::Instance(), nullptr);
    }
}

TEST_F(StateChanges, GameLevelTargetReplacesTheLevelAndBackToTheFrontEnd)
{
    ProjectSettingsData settings;
    settings.row[2] = 1; // project flag bit 1
    ApplyProjectSettings(settings);
    manager->RequestStateChange(kStateChangeGame, 0);
    ASSERT_TRUE(RunChange());
    // The level built by the first change, checked to exist before asking for a new one.
    GameLevel* first = GameLevel::Instance();
    ASSERT_NE(first, nullptr);
    r.events.clear();
    manager->RequestStateChange(kStateChangeGameLevel, 0);
    ASSERT_TRUE(RunChange());
    // A level change runs the same steps, with kind 3.
    EXPECT_EQ(r.events, ExpectedOrder(3));
    ASSERT_NE(GameLevel::Instance(), nullptr);
    EXPECT_NE(Game::Instance(), nullptr);
    // The game survives a level change; only the level is replaced.
    EXPECT_EQ(run->Names(), (std::vector<std::string>{"Game", "GameLevel", "Transition", "Menu", "Global"}));

    // Going back to the front end removes both the game and its level.
    manager->RequestStateChange(kStateChangeFrontEnd, 0);
    ASSERT_TRUE(RunChange());
    EXPECT_EQ(Game::Instance(), nullptr);
    EXPECT_EQ(GameLevel::Instance(), nullptr);
    EXPECT_NE(FrontEnd::Instance(), nullptr);
}

TEST_F(StateChanges, TransitionedChangeWaitsForTheCoverAndStopsTheTransition)
{
    // With a transition (7), the manager parks at step 7 until the screen is covered.
    manager->RequestStateChange(kStateChangeGame, 7);
    EXPECT_EQ(manager->step, 7);
    // Sixty frames without a cover must produce no step events at all.
    for (int32_t i = 0; i < 60; ++i)
        run->Frame();
    EXPECT_TRUE(r.events.empty()); // nothing before the screen is covered
    TransitionCovered covered;
    TransitionChannel->Post(&covered, 1);
    ASSERT_TRUE(RunChange());
    EXPECT_EQ(r.events, ExpectedOrder(2));
    EXPECT_EQ(r.stops, 1);
    // Bit 0 of changeFlags is clear once the transitioned change has ended.
    EXPECT_EQ(manager->changeFlags & 0x1, 0);
}

TEST_F(StateChanges, AnUntakenTransitionChangesAtOnce)
{
    r.takeTransitions = false;
    // Transition 42 is requested, but nobody takes it, so the change starts at step 0 at once.
    manager->RequestStateChange(kStateChangeGame, 42);
    EXPECT_EQ(manager->step, 0);
    ASSERT_TRUE(RunChange());
    EXPECT_EQ(r.events, ExpectedOrder(2));
    EXPECT_EQ(r.stops, 0);
}

TEST_F(StateChanges, ANewGameModeThatNeverLoadsEndsTheRun)
{
    // The game world is scripted never to load.
    FakeWorldScripts()["Game"].stop = true;
    manager->RequestStateChange(kStateChangeGame, 0);
    // The result is ignored: the run is expected to end rather than the change, within 120 frames.
    RunChange(120);
    // The run ends with exit code 1, and no game mode is left.
    EXPECT_EQ(qkGetExitCode(), 1);
    EXPECT_EQ(Game::Instance(), nullptr);
}
