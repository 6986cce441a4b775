// The three menu hosts: their announcement on ManagerChannel, the main menus' game pause, and their
// updates after the framework releases the menus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/menu/MenuTestWorld.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/GameSaveManager.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/mode/ManagerList.h"
#include "framework/transition/DialogBox.h"
#include "framework/transition/DialogManager.h"
#include "framework/transition/MainMenuModule.h"
#include "framework/transition/TransitionMenuModule.h"
#include "framework/utils/FrameworkSettings.h"

namespace
{
class HostWorld : public menutest::MenuWorld
{
  protected:
    // Saves every global manager creator and clears all but the core manager's before creating and
    // initialising the managers; TearDown puts the saved creators back, and a listener on
    // GameChannel records each GamePauseRequest's paused value.
    void SetUp() override
    {
        MenuWorld::SetUp();
        ResetFrameworkSettings();
        // The Global mode's core manager alone answers the framework state.
        for (int32_t i = 0; i < kGlobalManagerCount; ++i)
        {
            saved[i] = GetGlobalManagerRow(GlobalManagerSlot(i)).create;
            if (i != kManagerCore)
                SetGlobalManagerCreator(GlobalManagerSlot(i), nullptr);
        }
        CreateGlobalManagers(nullptr);
        InitialiseGlobalManagers(nullptr, FrameworkSectors{{}, 0});
        ASSERT_NE(GetCoreManager(), nullptr);
        pauses = CreateEventListener(0, 4);
        pauses->Subscribe<GamePauseRequest>(
            [](const FrameworkEvent* e, void* self) {
                static_cast<HostWorld*>(self)->paused.push_back(
                    static_cast<const GamePauseRequest*>(e)->paused);
            },
            this);
        GameChannel->AddListener(pauses, 0);
    }
    void TearDown() override
    {
        DestroyMainMenuModule();
        GameChannel->RemoveListener(pauses);
        DestroyEventListener(pauses);
        DestroyGlobalManagers();
        for (int32_t i = 0; i < kGlobalManagerCount; ++i)
            SetGlobalManagerCreator(GlobalManagerSlot(i), saved[i]);
        ResetFrameworkSettings();
        MenuWorld::TearDown();
    }
    void SetState(int32_t state)
    {
        FrameworkStateChanged e;
        e.state = state;
        FrameworkChannel->Post(&e, 1);
    }
    // Applies project settings with every byte zero except the fourth, which carries the on flag.
    void SetPauseThroughModes(bool on)
    {
        ProjectSettingsData d;
        for (uint8_t& r : d.row)
            r = 0;
        d.row[3] = on ? 1 : 0;
        ApplyProjectSettings(d);
    }
    template <class E> void PostMenu()
    {
        E e;
        MenuChannel->Post(&e, 0);
    }

    GlobalManagerCreateFn saved[kGlobalManagerCount] = {};
    EventListener* pauses = nullptr;
    std::vector<int32_t> paused;
};

// Trace: state 2 without modes asks once to pause (1) and once to resume (0) although the start is
// posted twice; state 1 asks nothing; state 2 through modes asks nothing and sets the owner's low
// exclusive-stage byte to 2 while open, back to 0 on stop.
TEST_F(HostWorld, MainMenusPauseTheGameOnceWhileOpen)
{
    struct Case
    {
        int32_t state;
        bool throughModes;
        std::vector<int32_t> requests;
        uint32_t blockWhileOpen;
    };
    const Case cases[] = {{2, false, {1, 0}, 0}, {1, false, {}, 0}, {2, true, {}, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.state) + (c.throughModes ? " through modes" : ""));
        paused.clear();
        SetPauseThroughModes(c.throughModes);
        SetState(c.state);
        StartMainMenuModule(owner, nullptr);
        MainMenuModule* m = GetMainMenuModule();
        ASSERT_NE(m, nullptr);
        PostMenu<MenuSystemStartedEvent>();
        PostMenu<MenuSystemStartedEvent>(); // a second start changes nothing
        EXPECT_EQ(owner->exclusiveStages & 0xFF, c.blockWhileOpen);
        PostMenu<MenuSystemStoppedEvent>();
        EXPECT_EQ(paused, c.requests);
        EXPECT_EQ(owner->exclusiveStages & 0xFF, 0u);
        // The module is destroyed in each case so the next StartMainMenuModule builds a fresh one.
        DestroyMainMenuModule();
    }
}

// The list is prepared before any host starts so it counts all three announcements; the hosts'
// menu systems differ in name and priority, 75 for transitions and 100 for dialogs.
TEST_F(HostWorld, HostsAreAnnouncedAndRunOnAfterTheMenusAreReleased)
{
    ManagerList list;
    list.Prepare();
    Sector* plain = AddSector(owner, "plain", false, false);
    FrameworkSectors sectors{{plain}, 1};
    StartMainMenuModule(owner, plain);
    auto* transitions =
        NewFrameworkObject<TransitionMenuModule>(kPoolTransitions, static_cast<CFMode*>(owner));
    transitions->Initialise(plain, sectors);
    auto* dialogs = NewFrameworkObject<DialogManager>(kPoolFadesDialogsOverlays, static_cast<CFMode*>(owner));
    dialogs->Initialise(plain, sectors);
    EXPECT_EQ(list.managers.Count(), 3u);
    ASSERT_NE(GetMainMenuModule()->menuSystem, nullptr);
    ASSERT_NE(transitions->menuSystem, nullptr);
    ASSERT_NE(dialogs->dialogBox, nullptr);
    ASSERT_NE(dialogs->dialogBox->menuSystem, nullptr);
    EXPECT_STREQ(GetMainMenuModule()->menuSystem->name, "Main Menus");
    EXPECT_EQ(transitions->menuSystem->priority, 75);
    EXPECT_EQ(dialogs->dialogBox->menuSystem->priority, 100);

    ReleaseMenus release;
    // One ReleaseMenus on FrameworkChannel clears all three hosts' menu systems; three list
    // updates afterwards still run, with no dialog showing.
    FrameworkChannel->Post(&release, 0);
    EXPECT_EQ(GetMainMenuModule()->menuSystem, nullptr);
    EXPECT_EQ(transitions->menuSystem, nullptr);
    EXPECT_EQ(dialogs->dialogBox->menuSystem, nullptr);
    for (int i = 0; i < 3; ++i)
        list.Update();
    EXPECT_FALSE(IsDialogShowing());

    // Deleting the hosts empties the list and leaves GetDialogBox with nothing to return.
    DeleteFrameworkObject(dialogs);
    DeleteFrameworkObject(transitions);
    DestroyMainMenuModule();
    EXPECT_EQ(list.managers.Count(), 0u);
    EXPECT_EQ(GetDialogBox(), nullptr);
}

// Only a load that went through refreshes the option items (each refresh asks for the four levels).
TEST_F(HostWorld, MainMenusRefreshTheirOptionsAfterALoadOnly)
{
    struct Case
    {
        int32_t kind, result;
        int queries;
    };
    // Only kind 2 with result 0 gives a query; kind 2 with results 1 or 2, and every kind 1
    // record, give none.
    const Case cases[] = {{2, 0, 1}, {2, 1, 0}, {2, 2, 0}, {1, 0, 0}, {1, 2, 0}};
    int queries = 0;
    // The counter listens on CoreChannel and counts QueryOptionValues events, reset to zero before
    // each record is posted.
    EventListener* counter = CreateEventListener(0, 2);
    counter->Subscribe<QueryOptionValues>([](const FrameworkEvent*, void* n) { ++*static_cast<int*>(n); },
                                          &queries);
    CoreChannel->AddListener(counter, 0);
    StartMainMenuModule(owner, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", result " + std::to_string(c.result));
        queries = 0;
        StorageOperationRecord record{c.kind, c.result, nullptr, 0};
        StorageOperationEnded ended;
        ended.operation = &record;
        StorageChannel->Post(&ended, 0);
        EXPECT_EQ(queries, c.queries);
    }
    DestroyMainMenuModule();
    CoreChannel->RemoveListener(counter);
    DestroyEventListener(counter);
}
} // namespace
