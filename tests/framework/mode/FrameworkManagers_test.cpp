// Framework managers: the manager list, the core manager's frame counter, update list, exit starter and
// framework state, the audio levels and the running-time text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeFrameworkWorlds.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/AudioLevelsManager.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/ScreenFadeManager.h"
#include "framework/mode/SystemOverlayWatcher.h"
#include "framework/mode/Updatable.h"

namespace
{
// Names in the order their Update ran.
std::vector<std::string> g_order;

class NamedManager : public FrameworkManager
{
  public:
    // flags sets managerFlags, so a test can hold a manager back until it is initialised.
    NamedManager(const char* n, uint8_t flags) : FrameworkManager(nullptr), name(n) { managerFlags = flags; }
    void Update() override { g_order.push_back(name); }
    const char* name;
};

class ChannelsFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_order.clear();
        ResetFrameworkSettings();
        CreateFrameworkEventChannels();
    }
    void TearDown() override { DestroyFrameworkEventChannels(); }
};
using ManagerListTest = ChannelsFixture;
using AudioLevels = ChannelsFixture;
} // namespace

TEST_F(ManagerListTest, AnnouncedOnceEachAndUpdatedInOrder)
{
    ManagerList list;
    // Made before Prepare, so its creation passes unheard and it is never listed.
    NamedManager before("before", 0); // made before the list listens: never listed
    // From here on, each manager created is appended to managers.
    list.Prepare();
    {
        // waiting carries MANAGER_UPDATE_WHEN_INITIALISED, so Update skips it until
        // MANAGER_INITIALISED is also set.
        NamedManager a("a", 0), waiting("waiting", MANAGER_UPDATE_WHEN_INITIALISED), b("b", 0);
        ManagerCreated again;
        again.manager = &a;
        // A second ManagerCreated for a is ignored, so the count stays at three.
        ManagerChannel->Post(&again, 1);
        EXPECT_EQ(list.managers.Count(), 3u);
        list.Update();
        // Updates follow creation order and skip waiting.
        EXPECT_EQ(g_order, (std::vector<std::string>{"a", "b"}));
        waiting.managerFlags |= MANAGER_INITIALISED;
        g_order.clear();
        // A manager created after the first updates still joins, at the end of the order.
        NamedManager later("later", 0); // a module made after the Global mode's managers
        list.Update();
        EXPECT_EQ(g_order, (std::vector<std::string>{"a", "waiting", "b", "later"}));
    }
    // Each destructor removes its manager when the scope ends.
    EXPECT_EQ(list.managers.Count(), 0u); // each destruction took its manager out
}

namespace
{
// On its first Update it makes spawn children and deletes destroyVictim, so a test can change the
// update list while the core walks it.
class CountingUpdatable : public Updatable
{
  public:
    void Update() override
    {
        ++updates;
        if (spawn > 0)
        {
            for (int i = 0; i < spawn; ++i)
                children.push_back(new CountingUpdatable());
            spawn = 0;
        }
        if (destroyVictim)
        {
            delete destroyVictim;
            destroyVictim = nullptr;
        }
    }
    int updates = 0;
    int spawn = 0;
    CountingUpdatable* destroyVictim = nullptr;
    std::vector<CountingUpdatable*> children;
};
} // namespace

TEST(CoreManagerTest, FrameCounterUpdateListExitStarterAndState)
{
    FakeFrameworkRun run;
    CreateFrameworkEventChannels();
    CoreManager* core = NewFrameworkObject<CoreManager>(kPoolFrameworkCore, static_cast<CFMode*>(nullptr));
    ASSERT_NE(core, nullptr);
    core->Initialise(nullptr, FrameworkSectors{{}, 0});

    // The update list: six additions in one walk keep five, a removal during the walk is safe.
    {
        // parent, victim and killer each join the core's update list as they are made.
        CountingUpdatable parent;
        parent.spawn = 6;
        auto* victim = new CountingUpdatable();
        CountingUpdatable killer;
        killer.destroyVictim = victim;
        // Three updatables plus the system overlay watcher.
        EXPECT_EQ(core->updateList.Count(), 4u); // with the system overlay watcher
        // During this walk parent adds six and killer deletes victim: 4 - 1 + 5 gives 8 once the
        // walk ends.
        core->Update();
        EXPECT_EQ(core->frameCounter, 1u);
        EXPECT_EQ(parent.updates, 1);
        EXPECT_EQ(killer.updates, 1);
        EXPECT_EQ(core->updateList.Count(), 3u + 5u); // victim gone, five of the six added after the walk
        // Children added during the walk are not updated in that walk.
        for (CountingUpdatable* c : parent.children)
            EXPECT_EQ(c->updates, 0);
        core->Update();
        EXPECT_EQ(core->frameCounter, 2u);
        EXPECT_EQ(parent.children[0]->updates, 1);
        EXPECT_EQ(parent.children[5]->updates, 0); // the sixth was dropped
        // Deleting the children and leaving the scope leaves only the watcher.
        for (CountingUpdatable* c : parent.children)
            delete c;
    }
    EXPECT_EQ(core->updateList.Count(), 1u);

    // The framework state follows the last change; 0 before any.
    EXPECT_EQ(core->stateRecord->state, 0);
    FrameworkStateChanged state;
    state.state = 2;
    FrameworkChannel->Post(&state, 1);
    EXPECT_EQ(core->stateRecord->state, 2);

    // An exit by number fades out for half a second, then quits.
    std::vector<float> fades;
    EventListener* fadeWatch = CreateEventListener(11, 0);
    fadeWatch->Subscribe<ScreenFadeRequest>(
        [](const FrameworkEvent* e, void* owner)
        {
            const auto* f = static_cast<const ScreenFadeRequest*>(e);
            auto* out = static_cast<std::vector<float>*>(owner);
            *out = {float(f->direction), f->fadeTime, float(f->value)};
        },
        &fades);
    StateReportChannel->AddListener(fadeWatch, 0);
    // byName 0 means numberOrName is a number.
    SystemExitRequest exit;
    exit.byName = 0;
    exit.numberOrName = 4;
    FrameworkChannel->Post(&exit, 1);
    // The request carries direction 1, a 0.5 s fade time and value 1.
    EXPECT_EQ(fades, (std::vector<float>{1.0f, 0.5f, 1.0f}));
    EXPECT_EQ(run.display->quit, 0);
    // A second exit while the fade runs changes nothing.
    FrameworkChannel->Post(&exit, 1); // ignored while running
    ScreenFadeDone done;
    // The quit and the ShutdownMode mode only come once ScreenFadeDone arrives.
    StateReportChannel->Post(&done, 1);
    EXPECT_EQ(run.display->quit, 1);
    EXPECT_NE(run.stack.FindModeByName("ShutdownMode", true, false), nullptr);
    StateReportChannel->RemoveListener(fadeWatch);
    DestroyEventListener(fadeWatch);
    DeleteFrameworkObject(core);

    // By name: at once.
    run.display->quit = 0;
    // A second core that is never initialised still handles exit requests.
    CoreManager* second = NewFrameworkObject<CoreManager>(kPoolFrameworkCore, static_cast<CFMode*>(nullptr));
    SystemExitRequest byName;
    byName.byName = 1;
    // By name, numberOrName carries a pointer to the string, and the quit happens at once with no
    // fade.
    byName.numberOrName = reinterpret_cast<intptr_t>("Quit");
    FrameworkChannel->Post(&byName, 1);
    EXPECT_EQ(run.display->quit, 1);
    DeleteFrameworkObject(second);
    DestroyFrameworkEventChannels();
}

TEST_F(AudioLevels, DefaultsRequestsAndClamping)
{
    AudioLevelsManager* levels =
        NewFrameworkObject<AudioLevelsManager>(kPoolAudioLevels, static_cast<CFMode*>(nullptr));
    float values[4] = {};
    QueryOptionValues query;
    query.values = values;
    CoreChannel->Post(&query, 1);
    // Defaults before any change: 0.8, 0.8, 0.6, 0.8.
    EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{0.8f, 0.8f, 0.6f, 0.8f}));

    std::vector<float> heard;
    EventListener* game = CreateEventListener(1, 0); // priority 1: hears after the manager
    game->Subscribe<OptionValuesChanged>(
        [](const FrameworkEvent* e, void* owner)
        {
            const float* v = static_cast<const OptionValuesChanged*>(e)->values;
            *static_cast<std::vector<float>*>(owner) = {v[0], v[1], v[2], v[3]};
        },
        &heard);
    CoreChannel->AddListener(game, 0);
    // The manager stores 0.3 in slot 2 and posts the four levels as OptionValuesChanged.
    OptionValueRequest request;
    request.index = 2;
    request.value = 0.3f;
    CoreChannel->Post(&request, 1);
    EXPECT_EQ(heard, (std::vector<float>{0.8f, 0.8f, 0.3f, 0.8f}));
    EXPECT_EQ(levels->levels[2], 0.3f);

    float set[4] = {1.5f, -0.5f, 0.25f, 1.0f};
    OptionValuesChanged changed;
    changed.values = set;
    // Values from a posted change are clamped to 0..1: 1.5 becomes 1 and -0.5 becomes 0.
    CoreChannel->Post(&changed, 1);
    EXPECT_EQ(std::vector<float>(levels->levels, levels->levels + 4),
              (std::vector<float>{1.0f, 0.0f, 0.25f, 1.0f}));
    // Only indices 0 to 3 are used; 4 is dropped without a post.
    request.index = 4; // out of range: nothing
    heard.clear();
    CoreChannel->Post(&request, 1);
    EXPECT_TRUE(heard.empty());
    CoreChannel->RemoveListener(game);
    DestroyEventListener(game);
    DeleteFrameworkObject(levels);
}

TEST(ScreenFadeStandIn, RunningTimeTextAndFadeAnsweredNextUpdate)
{
    char text[32];
    const std::pair<float, const char*> cases[] = {
        {0.0f, "Running Time 0:00.00"}, {59.9f, "Running Time 0:00.59"}, {3723.0f, "Running Time 1:02.03"}};
    for (const auto& c : cases)
    {
        FormatRunningTime(text, sizeof text, c.first);
        EXPECT_STREQ(text, c.second);
    }
    CreateFrameworkEventChannels();
    ScreenFadeManager* fade = NewFrameworkObject<ScreenFadeManager>(11, static_cast<CFMode*>(nullptr));
    int done = 0;
    EventListener* watch = CreateEventListener(11, 0);
    watch->Subscribe<ScreenFadeDone>([](const FrameworkEvent*, void* owner) { ++*static_cast<int*>(owner); },
                                     &done);
    StateReportChannel->AddListener(watch, 0);
    ScreenFadeRequest request;
    StateReportChannel->Post(&request, 1);
    // The request is answered on the next Update, not during the Post.
    EXPECT_EQ(done, 0);
    fade->Update();
    EXPECT_EQ(done, 1);
    // A second Update with no new request posts nothing.
    fade->Update();
    EXPECT_EQ(done, 1);
    // No time has passed, so the text shows zero.
    EXPECT_STREQ(fade->runningTimeText, "Running Time 0:00.00");
    StateReportChannel->RemoveListener(watch);
    DestroyEventListener(watch);
    DeleteFrameworkObject(fade);
    DestroyFrameworkEventChannels();
}

namespace
{
bool g_overlayShown = false;
bool OverlayShown()
{
    return g_overlayShown;
}
} // namespace

TEST_F(ManagerListTest, SystemOverlayWatcherTellsWhenMessagesMayShow)
{
    g_overlayShown = false;
    // The watcher asks OverlayShown each frame. Before a core exists, IsSystemOverlayActive is
    // false.
    SetSystemOverlayQuery(OverlayShown);
    EXPECT_FALSE(IsSystemOverlayActive());
    CoreManager* core = NewFrameworkObject<CoreManager>(kPoolFrameworkCore, static_cast<CFMode*>(nullptr));
    core->Initialise(nullptr, FrameworkSectors{{}, 0});
    // The core's Initialise creates the watcher.
    ASSERT_NE(GetSystemOverlayWatcher(), nullptr);
    std::vector<int32_t> allowed;
    EventListener* dialogs = CreateEventListener(12, 0);
    dialogs->Subscribe<SystemMessagesAllowed>(
        [](const FrameworkEvent* e, void* owner)
        {
            static_cast<std::vector<int32_t>*>(owner)->push_back(
                static_cast<const SystemMessagesAllowed*>(e)->allowed);
        },
        &allowed);
    EnrolmentChannel->AddListener(dialogs, 0);
    // While the overlay is hidden, the first update posts nothing; only a change posts.
    core->Update();
    g_overlayShown = true;
    core->Update();
    core->Update();
    EXPECT_TRUE(IsSystemOverlayActive());
    g_overlayShown = false;
    core->Update();
    // Showing the overlay posts 0 once, despite two updates, and hiding it posts 1.
    EXPECT_EQ(allowed, (std::vector<int32_t>{0, 1}));
    EnrolmentChannel->RemoveListener(dialogs);
    DestroyEventListener(dialogs);
    DeleteFrameworkObject(core);
    // Deleting the core also removes the watcher.
    EXPECT_EQ(GetSystemOverlayWatcher(), nullptr);
    SetSystemOverlayQuery(nullptr);
}

namespace
{
std::vector<std::string> g_lifecycle;

// A manager that records its creation, initialisation and destruction under its slot's name.
template <GlobalManagerSlot Slot> class SlotManager : public FrameworkManager
{
  public:
    explicit SlotManager(CFMode* owner) : FrameworkManager(owner)
    {
        g_lifecycle.push_back(std::string("new ") + GetGlobalManagerRow(Slot).name);
    }
    ~SlotManager() override
    {
        g_lifecycle.push_back(std::string("delete ") + GetGlobalManagerRow(Slot).name);
    }
    void Initialise(Sector* main, const FrameworkSectors& sectors) override
    {
        FrameworkManager::Initialise(main, sectors);
        g_lifecycle.push_back(std::string("init ") + GetGlobalManagerRow(Slot).name);
    }
};
// Every slot uses the same pool; only the name differs between slots.
template <GlobalManagerSlot Slot> FrameworkManager* CreateSlotManager(CFMode* owner)
{
    return NewFrameworkObject<SlotManager<Slot>>(kPoolFrameworkCore, owner);
}
} // namespace

TEST_F(ManagerListTest, GlobalManagersAreMadeInitialisedAndDestroyedInTheirOrders)
{
    // The real creators are saved so they can be put back at the end.
    GlobalManagerCreateFn saved[kGlobalManagerCount];
    const GlobalManagerCreateFn recorders[kGlobalManagerCount] = {
        CreateSlotManager<kManagerCore>,        CreateSlotManager<kManagerStrings>,
        CreateSlotManager<kManagerAudioLevels>, CreateSlotManager<kManagerGameSave>,
        CreateSlotManager<kManagerScreenFade>,  CreateSlotManager<kManagerOnline>,
        CreateSlotManager<kManagerUsers>,       CreateSlotManager<kManagerDialogs>,
        CreateSlotManager<kManagerStateChange>};
    for (int32_t i = 0; i < kGlobalManagerCount; ++i)
    {
        saved[i] = GetGlobalManagerRow(GlobalManagerSlot(i)).create;
        SetGlobalManagerCreator(GlobalManagerSlot(i), recorders[i]);
    }
    g_lifecycle.clear();
    ManagerList list;
    list.Prepare();
    CreateGlobalManagers(nullptr);
    InitialiseGlobalManagers(nullptr, FrameworkSectors{{}, 0});
    // The list holds all nine in creation order, so index 0 is the core and index 8 is the
    // state-change manager.
    EXPECT_EQ(list.managers.Count(), uint32_t(kGlobalManagerCount));
    EXPECT_EQ(list.managers[0], GetGlobalManager(kManagerCore));
    EXPECT_EQ(list.managers[8], GetGlobalManager(kManagerStateChange));
    DestroyGlobalManagers();
    // Destruction empties both the list and every global slot.
    EXPECT_EQ(list.managers.Count(), 0u);
    for (int32_t i = 0; i < kGlobalManagerCount; ++i)
        EXPECT_EQ(GetGlobalManager(GlobalManagerSlot(i)), nullptr);
    // Creation follows slot order, while initialisation and destruction each follow their own
    // fixed order.
    const std::vector<std::string> expected = {"new CoreManager",
                                               "new FrameworkStringsManager",
                                               "new AudioLevelsManager",
                                               "new GameSaveManager",
                                               "new ScreenFadeManager",
                                               "new OnlineManager",
                                               "new UserManager",
                                               "new DialogManager",
                                               "new StateChangeManager",
                                               "init CoreManager",
                                               "init AudioLevelsManager",
                                               "init UserManager",
                                               "init OnlineManager",
                                               "init ScreenFadeManager",
                                               "init GameSaveManager",
                                               "init DialogManager",
                                               "init FrameworkStringsManager",
                                               "init StateChangeManager",
                                               "delete GameSaveManager",
                                               "delete OnlineManager",
                                               "delete ScreenFadeManager",
                                               "delete UserManager",
                                               "delete DialogManager",
                                               "delete AudioLevelsManager",
                                               "delete FrameworkStringsManager",
                                               "delete CoreManager",
                                               "delete StateChangeManager"};
    EXPECT_EQ(g_lifecycle, expected);
    // The saved creators go back so that later tests build the real managers.
    for (int32_t i = 0; i < kGlobalManagerCount; ++i)
        SetGlobalManagerCreator(GlobalManagerSlot(i), saved[i]);
}
