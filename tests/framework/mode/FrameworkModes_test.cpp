// Framework modes: world names and folders, stage and blocking masks, framework flags through the load,
// the settings sector, the sector limit, the Transition mode's events and the mode events.
#include <gtest/gtest.h>

#include <string>

#include "FakeFrameworkWorlds.h"
#include "app/ConfigStore.h"
#include "framework/events/FrameworkEvents.h"
#include "kernel/qkNameHash.h"

using namespace tarsktech::framework::mode;

namespace
{
// Checks the framework mode classes: the world name and folder each mode world picks with or
// without a command-line item, the stage and blocking masks each mode asks for, how framework
// flags rise as a fake world loads, which sector supplies settings and how many sectors are
// gathered, and the events the Transition mode and the mode stack react to or post. The fixture
// creates the ConfigStore and resets the framework settings before each test and destroys the
// store after, so items and project flags set in one test do not reach the next. Tests that load
// worlds build a FakeFrameworkRun first, and tests that post events create the framework event
// channels and destroy them at the end.
class FrameworkModesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Created first so the ConfigStore::Clear and AddItem calls in the tests have a store to
        // write to.
        ConfigStore::Create();
        // Puts project settings back to their reset state, which StageAndBlockingMasks then
        // changes with ApplyProjectSettings.
        ResetFrameworkSettings();
    }
    void TearDown() override { ConfigStore::Destroy(); }
};

// Settings whose class is a mode type derived from Framework_Base_Mode.
class FakeModeSettings : public CFEntityClass
{
  public:
    // Gives the class a mode-type name and stores its hash, while IsA below answers for the base
    // mode's hash instead.
    FakeModeSettings()
    {
        className = "Framework_Global_Mode";
        classHash = qkNameHash(className);
    }
    // True only for the Framework_Base_Mode hash; the settings-sector test relies on this to make
    // a sector count as carrying settings.
    int IsA(uint32_t hash) override { return hash == qkNameHash("Framework_Base_Mode"); }
};
} // namespace

TEST_F(FrameworkModesTest, WorldNamesOptionsAndFolder)
{
    // Each case gives an optional command-line item, a factory for the world, and the name and
    // folder that world must hold once constructed.
    struct Case
    {
        const char* option; // item given on the command line, or null
        CFMode_World* (*make)();
        const char* world;
        const char* folder;
    };
    // The first seven cases run with an empty command line and give each world's default name.
    // Each later case sets one item: its value becomes the name, and for frameworkworldpath=boot
    // the folder becomes boot followed by a backslash while the name stays w_global.
    const Case cases[] = {
        {nullptr, []() -> CFMode_World* { return new BootLoad(); }, "w_bootload", "packages\\"},
        {nullptr, []() -> CFMode_World* { return new Global(); }, "w_global", "packages\\"},
        {nullptr, []() -> CFMode_World* { return new Menu(); }, "w_menu", "packages\\"},
        {nullptr, []() -> CFMode_World* { return new Transition(); }, "w_transition", "packages\\"},
        {nullptr, []() -> CFMode_World* { return new FrontEnd(); }, "w_frontend", "packages\\"},
        {nullptr, []() -> CFMode_World* { return new Game(); }, "w_gamecommon", "packages\\"},
        {nullptr, []() -> CFMode_World* { return new GameLevel(); }, "w_gamelevel", "packages\\"},
        {"menuPackage=m2", []() -> CFMode_World* { return new Menu(); }, "m2", "packages\\"},
        {"frontendPackage=f2", []() -> CFMode_World* { return new FrontEnd(); }, "f2", "packages\\"},
        {"gamePackage=g2", []() -> CFMode_World* { return new Game(); }, "g2", "packages\\"},
        {"gameLevelPackage=l2", []() -> CFMode_World* { return new GameLevel(); }, "l2", "packages\\"},
        {"frameworkworldpath=boot", []() -> CFMode_World* { return new Global(); }, "w_global", "boot\\"},
    };
    for (const Case& c : cases)
    {
        // Cleared each pass so an item from the previous case cannot change this world; the item
        // is added before make() because the name and folder are checked straight after
        // construction.
        ConfigStore::Clear();
        if (c.option)
            ConfigStore::AddItem(c.option);
        CFMode_World* m = c.make();
        // The failure message names the item, or the world name when there is none, so a failing
        // case can be told apart.
        EXPECT_STREQ(m->worldName, c.world) << (c.option ? c.option : c.world);
        EXPECT_STREQ(m->worldFolder, c.folder) << c.world;
        delete m;
    }
}

TEST_F(FrameworkModesTest, StageAndBlockingMasks)
{
    // Expected name, stage mask after keeping the low nine bits, exclusive (blocking) mask, and
    // whether the update stage's state is MODE_STATE_ALWAYS.
    struct Case
    {
        const char* name;
        CFMode* (*make)();
        uint32_t stages;
        uint32_t blocking;
        bool updatesWhenBlocked;
    };
    const Case cases[] = {
        {"Global", []() -> CFMode* { return new Global(); }, 0x8B, 0, true},
        {"Menu", []() -> CFMode* { return new Menu(); }, 0x8A, 0, true},
        {"Transition", []() -> CFMode* { return new Transition(); }, 0x8A, 0, false},
        {"FrontEnd", []() -> CFMode* { return new FrontEnd(); }, 0x8A, 0x08, false},
        {"Game", []() -> CFMode* { return new Game(); }, 0x8A, 0x08, false},
        {"GameLevel", []() -> CFMode* { return new GameLevel(); }, 0x8B, 0x08, false},
        {"ShutdownMode", []() -> CFMode* { return new ShutdownMode(); }, 0x02, 0, false},
    };
    for (const Case& c : cases)
    {
        CFMode* m = c.make();
        EXPECT_STREQ(m->name, c.name);
        // Only the low nine bits are compared, so bits above them in requestedStages do not affect
        // the result.
        EXPECT_EQ(m->requestedStages & 0x1FF, c.stages) << c.name;
        EXPECT_EQ(m->exclusiveStages, c.blocking) << c.name;
        // Only Global and Menu have MODE_STATE_ALWAYS for the update stage in this table.
        EXPECT_EQ(m->states[MODE_STAGE_UPDATE] == MODE_STATE_ALWAYS, c.updatesWhenBlocked) << c.name;
        delete m;
    }
    // GameLevel sets WORLD_SECTORS_FROZEN in its world flags as soon as it is constructed.
    GameLevel level;
    EXPECT_TRUE(level.worldFlags & WORLD_SECTORS_FROZEN);
    // With project flag bit 1 the Game mode only updates and blocks nothing.
    ProjectSettingsData project;
    // Row 2 is the row that yields project flag bit 1 (rows 2, 3, 4, 7 and 16 give bits 1, 2, 7, 5
    // and 8 in the settings tests).
    project.row[2] = 1;
    ApplyProjectSettings(project);
    // Built after ApplyProjectSettings, unlike the Game in the table, which was built with the
    // settings reset in SetUp.
    Game game;
    // 0x82 against 0x8A in the table: the flag drops 0x08 from the requested stages, the same
    // value that leaves the blocking mask.
    EXPECT_EQ(game.requestedStages & 0x1FF, 0x82u);
    EXPECT_EQ(game.exclusiveStages, 0u);
}

TEST_F(FrameworkModesTest, FlagsThroughTheLoadAndModulesOnce)
{
    // Declared first, so it outlives every world built in the test.
    FakeFrameworkRun run;
    FakeWorld<Menu> menu;
    EXPECT_EQ(menu.frameworkFlags, 0);
    menu.WaitForWorldFile(); // ready at once
    // The wait sets only FRAMEWORK_MODE_STARTED; the modules flag is still clear.
    EXPECT_EQ(menu.frameworkFlags, FRAMEWORK_MODE_STARTED);
    EXPECT_TRUE(menu.IsStarted());
    EXPECT_FALSE(menu.AreModulesStarted());
    menu.LoadWorldChunks();
    menu.InitialiseStages();
    // By the time LoadWorldChunks and InitialiseStages have both run, the modules flag joins the
    // started flag.
    EXPECT_EQ(menu.frameworkFlags, FRAMEWORK_MODE_STARTED | FRAMEWORK_MODE_MODULES_STARTED);
    EXPECT_TRUE(menu.AreModulesStarted());

    FakeWorld<FrontEnd> early;
    // Marked before the wait, this world ends with 0x7 straight from WaitForWorldFile, without the
    // chunk and stage calls the menu needed.
    early.frameworkFlags = FRAMEWORK_MODE_EARLY_START;
    early.WaitForWorldFile();
    EXPECT_EQ(early.frameworkFlags, 0x7);

    // A world that is not ready stays at 0.
    FakeWorldScripts()["Transition"].framesToFile = 5;
    // framesToFile = 5 on the Transition script keeps its file from being ready, so a single
    // WaitForWorldFile leaves every flag clear.
    FakeWorld<Transition> late;
    late.WaitForWorldFile();
    EXPECT_EQ(late.frameworkFlags, 0);
}

TEST_F(FrameworkModesTest, SettingsSectorAndSectorLimit)
{
    FakeFrameworkRun run;
    FakeWorld<Menu> world;
    // Before LoadWorldChunks the lookup returns null.
    EXPECT_EQ(world.GetSettingsSector(), nullptr);
    FakeWorldScripts()["Menu"].sectors = 3;
    // The Menu script now asks for three sectors, and one of them becomes mainSector.
    world.LoadWorldChunks();
    ASSERT_NE(world.mainSector, nullptr);
    EXPECT_EQ(world.GetSettingsSector(), world.mainSector); // none carries settings
    // The node after sectorHead holds a sector other than mainSector; a settings class there wins
    // while mainSector has none.
    Sector* second = world.sectorHead->next->sector;
    second->entityClass = CreateEntityClassOf<FakeModeSettings>(nullptr, 16, 0);
    EXPECT_EQ(world.GetSettingsSector(), second);
    // With both qualifying, mainSector is chosen over the second sector.
    world.mainSector->entityClass = CreateEntityClassOf<FakeModeSettings>(nullptr, 16, 0);
    EXPECT_EQ(world.GetSettingsSector(), world.mainSector);

    // 198 added to the 3 loaded makes 201, one more than the gather keeps.
    for (int i = 0; i < 198; ++i)
        WorldAppendSector(&world, new Sector("extra", nullptr, &world));
    FrameworkSectors sectors;
    GatherFrameworkSectors(&world, &sectors);
    EXPECT_EQ(world.sectorCount, 201);
    // The gather stops at 200 of the 201 sectors and puts mainSector at index 0.
    EXPECT_EQ(sectors.count, 200);
    EXPECT_EQ(sectors.sectors[0], world.mainSector);
}

TEST_F(FrameworkModesTest, TransitionModeFollowsTheTransitionEvents)
{
    FakeFrameworkRun run;
    // The channels must exist before the Transition mode initialises, since it then registers its
    // listener on TransitionChannel.
    CreateFrameworkEventChannels();
    {
        // Scoped so the mode is destroyed before the final listener count is checked.
        FakeWorld<Transition> t;
        t.WaitForWorldFile();
        t.LoadWorldChunks();
        t.InitialiseStages();
        ASSERT_NE(t.listener, nullptr);
        EXPECT_EQ(TransitionChannel->GetListenerCount(), 1u);
        TransitionCovered covered;
        TransitionChannel->Post(&covered, 1);
        // TransitionCovered sets the blocking mask to 0x08 and TransitionUncovered clears it.
        EXPECT_EQ(t.exclusiveStages, 0x08u);
        TransitionUncovered uncovered;
        TransitionChannel->Post(&uncovered, 1);
        EXPECT_EQ(t.exclusiveStages, 0u);
        TransitionsIdle idle;
        TransitionChannel->Post(&idle, 1);
        // TransitionsIdle clears the 0xA bits of requestedStages and TransitionRequested sets both
        // again.
        EXPECT_EQ(t.requestedStages & 0xA, 0u);
        TransitionRequested requested;
        TransitionChannel->Post(&requested, 1);
        EXPECT_EQ(t.requestedStages & 0xA, 0xAu);
    }
    // Destroying the mode at the end of the block took its listener off the channel.
    EXPECT_EQ(TransitionChannel->GetListenerCount(), 0u);
    DestroyFrameworkEventChannels();
}

TEST_F(FrameworkModesTest, HandlersRunAroundTheWorldOnce)
{
    // Appends a word per hook to a shared string, so call order and count can be compared as one
    // string.
    struct Handler : FrameworkModeHandler
    {
        std::string* log;
        void PreUpdate() override { *log += "pre "; }
        void PostUpdate() override { *log += "post "; }
        void LateUpdate() override { *log += "late "; }
    };
    FakeFrameworkRun run;
    std::string log;
    Handler h;
    h.log = &log;
    FakeWorld<Menu> menu;
    EXPECT_TRUE(menu.AddHandler(&h));
    // A second add of the same handler also returns true, yet the Update below runs its hooks only
    // once.
    EXPECT_TRUE(menu.AddHandler(&h));
    // One Update runs PreUpdate, PostUpdate and LateUpdate in that order.
    menu.Update();
    EXPECT_EQ(log, "pre post late ");
    // One removal stops every call, even after the handler was added twice.
    menu.RemoveHandler(&h);
    log.clear();
    menu.Update();
    EXPECT_EQ(log, "");
}

namespace
{
// Lines heard from mode events, in arrival order; the test that reads it clears it first.
std::vector<std::string> g_modeEvents;
void HearModeActivated(const FrameworkEvent* e, void*)
{
    // The cast holds because this function is subscribed only for ModeActivatedEvent.
    g_modeEvents.push_back(std::string("activated ") + static_cast<const ModeActivatedEvent*>(e)->mode->name);
}
void HearModeRemoved(const FrameworkEvent* e, void*)
{
    g_modeEvents.push_back(std::string("removed ") + static_cast<const ModeRemovedEvent*>(e)->mode->name);
}
void HearModePause(const FrameworkEvent* e, void*)
{
    const auto* p = static_cast<const ModePauseChangedEvent*>(e);
    // One handler serves both directions; paused picks the word.
    g_modeEvents.push_back(std::string(p->paused ? "paused " : "resumed ") + p->mode->name);
}
} // namespace

TEST_F(FrameworkModesTest, ModeEventsOnTheFrameworkChannel)
{
    FakeFrameworkRun run;
    CreateFrameworkEventChannels();
    g_modeEvents.clear();
    EventListener* l = CreateEventListener(6, 0);
    l->Subscribe<ModeActivatedEvent>(HearModeActivated, nullptr);
    l->Subscribe<ModeRemovedEvent>(HearModeRemoved, nullptr);
    l->Subscribe<ModePauseChangedEvent>(HearModePause, nullptr);
    // Attached before the mode is created so the activation is heard.
    FrameworkChannel->AddListener(l, 0);
    // The mode is named by its fully qualified class name; the create and the later QueueRemove
    // are each followed by ProcessActions.
    CFMode* menu = run.stack.CreateModeByName(nullptr, "tarsktech::framework::mode::Menu", 1, 0);
    ASSERT_NE(menu, nullptr);
    run.stack.ProcessActions();
    menu->OnPauseChanged(true);
    menu->OnPauseChanged(false);
    run.stack.QueueRemove(menu, 0);
    run.stack.ProcessActions();
    // Four events in call order, each naming the Menu mode.
    EXPECT_EQ(g_modeEvents,
              (std::vector<std::string>{"activated Menu", "paused Menu", "resumed Menu", "removed Menu"}));
    // The listener leaves the channel before the channels are destroyed.
    FrameworkChannel->RemoveListener(l);
    DestroyEventListener(l);
    DestroyFrameworkEventChannels();
}

// Popped without the shut-down mode, the Global mode still asks the menus to let go before its channels
// go: menu systems in modes below it must not hold channels that no longer exist.
TEST_F(FrameworkModesTest, TheGlobalModeReleasesTheMenusBeforeItsChannelsGo)
{
    FakeFrameworkRun run;
    CreateFrameworkEventChannels(); // as the Global mode's main sector makes them
    // Static so the captureless lambda below can count into it; reset because a static keeps its
    // value from any earlier run.
    static int released = 0;
    released = 0;
    EventListener* l = CreateEventListener(6, 0);
    l->Subscribe<ReleaseMenus>([](const FrameworkEvent*, void*) { ++released; }, nullptr);
    FrameworkChannel->AddListener(l, 0);
    CFMode* global = run.stack.CreateModeByName(nullptr, "tarsktech::framework::mode::Global", 1, 0);
    ASSERT_NE(global, nullptr);
    run.stack.ProcessActions();
    // Bringing the Global mode up posts no ReleaseMenus.
    EXPECT_EQ(released, 0);
    run.stack.PopAll(true, 0);
    run.stack.ProcessActions();
    // Popping and processing posts ReleaseMenus exactly once.
    EXPECT_EQ(released, 1);
    EXPECT_EQ(FrameworkChannel, nullptr); // gone with the mode
    // FrameworkChannel is already null here, so only the listener is destroyed.
    DestroyEventListener(l);
}
