// The online modes without a world: options, stage masks, the start and activation steps, opening the
// menu, the back node rule, the entry points and the destructor's shut-down.
#include "online/OnlineTestSupport.h"

#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "registry/WorldSystem.h"
#include "framework/online/CFMode_Online.h"
#include "framework/online/CFWorldNodeOnlineButton.h"
#include "framework/online/CFWorldNodeOnlineMenu.h"
#include "kernel/qkNameHash.h"
#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineLobby.h"
#include "world/CFBehaviour.h"

#include <cstring>
#include <string>

using namespace onlinetest;

namespace
{
// Creates a ConfigStore only when none exists and remembers doing so, so TearDown destroys only a
// store this fixture made, and does it before the base teardown runs.
class OnlineModeTest : public OnlineTest
{
  protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        if (!ConfigStore::Instance())
        {
            ConfigStore::Create();
            ownStore = true;
        }
    }
    void TearDown() override
    {
        if (ownStore)
            ConfigStore::Destroy();
        OnlineTest::TearDown();
    }
    bool ownStore = false;
};

TEST_F(OnlineModeTest, WorldComesFromTheOptionsAndStageMasks)
{
    {
        // While a PC online mode is alive both mode getters return it; once it leaves this scope
        // both return null.
        CFMode_PCOnline mode;
        EXPECT_NE(std::string(mode.worldName).find("w_online"), std::string::npos) << mode.worldName;
        EXPECT_NE(std::string(mode.worldFolder).find("packages"), std::string::npos) << mode.worldFolder;
        EXPECT_EQ(mode.requestedStages & 0x8Bu, 0x8Bu);
        EXPECT_EQ(mode.requestedStages & 0xCu, 0xCu);
        EXPECT_EQ(mode.requestedStages & 0x100u, 0u);
        EXPECT_EQ(qOnlineGetPCOnlineMode(), &mode);
        EXPECT_EQ(qOnlineGetOnlineMode(), &mode);
    }
    EXPECT_EQ(qOnlineGetPCOnlineMode(), nullptr);
    EXPECT_EQ(qOnlineGetOnlineMode(), nullptr);
    // The "olw" and "olp" options replace the default world name and folder; the name is expected
    // back in lower case, "w_Other" becoming "w_other".
    ConfigStore::Set("olw", "w_Other", true);
    ConfigStore::Set("olp", "fixtures", true);
    CFMode_PCOnline mode;
    EXPECT_NE(std::string(mode.worldName).find("w_other"), std::string::npos) << mode.worldName;
    EXPECT_NE(std::string(mode.worldFolder).find("fixtures"), std::string::npos) << mode.worldFolder;
    CFMode_Online plain;
    // The plain online mode requests the 0x8B stages but not bit 0x4, which the PC mode requests.
    EXPECT_EQ(plain.requestedStages & 0x8Bu, 0x8Bu);
    EXPECT_EQ(plain.requestedStages & 0x4u, 0u);
}

TEST_F(OnlineModeTest, StartFillsTheRecordAndActivationRunsItsSteps)
{
    StartAttached();
    CFMode_PCOnline mode;
    OnlineState record{};
    // Start fills in the record's callbacks, one shared callback for session ended and game
    // stopped, and copies the default player count into attribute 3.
    mode.Start(&record);
    EXPECT_NE(record.gameStartedCallback, nullptr);
    EXPECT_EQ(record.sessionEndedCallback, record.gameStoppedCallback);
    EXPECT_NE(record.replicationCallback, nullptr);
    EXPECT_GE(record.defaultMaxPlayers, 1);
    EXPECT_EQ(record.attributes[3], record.defaultMaxPlayers);
    EXPECT_EQ(mode.activationRequest, 1);
    // Activation goes to step 1, then step 2, and stays at step 2 on later calls while the load
    // state stays as it is.
    const int32_t steps[] = {1, 2, 2};
    for (int32_t expected : steps)
    {
        mode.StepActivation();
        EXPECT_EQ(mode.activationStep, expected);
    }
    // A load state of 2 lets step 2 advance to step 3.
    mode.loadState = 2; // the world stopped and no text resource came
    mode.StepActivation();
    EXPECT_EQ(mode.activationStep, 3);
    // With the mode marked active, the next step clears active and returns the step to 0.
    mode.active = 1;
    mode.StepActivation();
    EXPECT_EQ(mode.active, 0);
    EXPECT_EQ(mode.activationStep, 0);
    // Step 5 advances to 6, and the call after that returns to 0.
    mode.activationStep = 5;
    mode.StepActivation();
    EXPECT_EQ(mode.activationStep, 6);
    mode.StepActivation();
    EXPECT_EQ(mode.activationStep, 0);
    mode.Start(nullptr);
    EXPECT_EQ(mode.active, 0);
}

TEST_F(OnlineModeTest, OpeningTheMenuWhileBusyReturnsZero)
{
    StartAttached();
    CFMode_PCOnline mode;
    // qOnlineOpenMenu refuses with 0 while the mode is inactive and while stepResult is 0, which
    // also makes qOnlineIsBusy true.
    mode.onlineState = &state;
    EXPECT_EQ(qOnlineOpenMenu(0), 0); // not active
    mode.active = 1;
    mode.stepResult = 0; // busy
    EXPECT_TRUE(qOnlineIsBusy());
    EXPECT_EQ(qOnlineOpenMenu(0), 0);
    mode.stepResult = 4;
    EXPECT_FALSE(qOnlineIsBusy());
    // With stepResult 4 the menu opens for controller 2, setting session state 3 and sub-state 29,
    // and the mode then counts as busy, so a second open returns 0.
    EXPECT_EQ(qOnlineOpenMenu(2), 1);
    EXPECT_EQ(mode.controllerIndex, 2);
    EXPECT_EQ(qOnlineGetSession()->state, 3);
    EXPECT_EQ(qOnlineGetSubState(), 29);
    EXPECT_TRUE(qOnlineIsBusy());
    EXPECT_EQ(qOnlineOpenMenu(0), 0); // already open
}

TEST_F(OnlineModeTest, BackNodeRuleInSubStates186And220)
{
    StartAttached();
    CFMode_PCOnline mode;
    const struct
    {
        // In sub-states 186 and 220 the menu flag is always cleared; elsewhere a stepResult of 0
        // keeps it as it was, while 4 sets it even from 0.
        int32_t menuOpen, stepResult, subState, expectOpen;
    } cases[] = {
        {1, 0, 186, 0}, {1, 0, 220, 0}, {1, 0, 30, 1}, {0, 0, 30, 0},
        {0, 4, 30, 1},  {0, 4, 220, 0}, {0, 4, 186, 0}, {1, 4, 220, 0},
    };
    for (const auto& c : cases)
    {
        mode.menuOpen = c.menuOpen;
        mode.stepResult = c.stepResult;
        qOnlineGetSession()->subState = c.subState;
        mode.ApplyBackNodeRule();
        EXPECT_EQ(mode.menuOpen, c.expectOpen) << c.menuOpen << " " << c.stepResult << " " << c.subState;
    }
}

TEST_F(OnlineModeTest, WithoutAMenuNodeNothingIsBoundAndTheLayerRuns)
{
    StartAttached();
    CFMode_PCOnline mode;
    mode.onlineState = &state;
    // With no menu node in the world, binding leaves the mode not ready and every element slot
    // null, yet an active mode's update still returns 4.
    mode.BindMenu();
    EXPECT_EQ(mode.ready, 0);
    for (COnlineMenuNode* e : mode.elements)
        EXPECT_EQ(e, nullptr);
    mode.active = 1;
    EXPECT_EQ(qOnlineUpdate(), 4);
}

TEST_F(OnlineModeTest, DestructorDestroysTheBoardsAndShutsTheClientDown)
{
    PlStoreConfig config = Config();
    plStoreAddConfigBoard(&config, "Leaderboard_total_stars");
    plStoreConfigure(config);
    StartAttached();
    // One configured board is created while the mode lives, so its destructor has a table to
    // destroy.
    const OnlineBoardRecord boards[] = {{0, "Leaderboard_total_stars"}};
    {
        CFMode_PCOnline mode;
        ASSERT_EQ(qOnlineCreateLeaderboards(1, boards), 1);
    }
    EXPECT_EQ(qOnlineGetLeaderboardTable(), nullptr);
    EXPECT_FALSE(qOnlineIsInitialised());
    EXPECT_EQ(qOnlineGetSession(), nullptr);
    EXPECT_TRUE(g_sleeps.empty()); // the local store service stops within the shut-down
}

// A dialog button binds the element's own button of its channel, failing that another element's.
TEST_F(OnlineModeTest, ButtonsFallBackToAnotherElementsButtonOfTheChannel)
{
    // Element and button objects are built without nodes; FindButton is tested on them directly.
    CFWorldNodeOnlineMenu list(nullptr), menu(nullptr);
    CFWorldNodeOnlineButton own(nullptr), other(nullptr), unset(nullptr);
    own.channelId = 3;
    other.channelId = 7;
    list.childButtons[0] = &unset; // a button without a channel binds nothing
    list.childButtons[1] = &own;
    list.childButtonCount = 2;
    menu.childButtons[0] = &other;
    menu.childButtonCount = 1;
    // Without a mode registered only the element's own buttons are searched, so channel 7, which
    // only menu's button has, is not found.
    EXPECT_EQ(list.FindButton(7), nullptr); // no mode: only its own buttons
    CFMode_PCOnline mode;
    mode.elements[4] = &list;
    mode.elements[1] = &menu;
    const struct
    {
        int32_t channel;
        CFWorldNodeOnlineButton* expected;
    } cases[] = {{3, &own}, {7, &other}, {9, nullptr}, {-1, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(list.FindButton(c.channel), c.expected) << c.channel;
    // The fallback finds list's button for menu, so it searches other elements' buttons and not
    // only lower slots.
    EXPECT_EQ(menu.FindButton(3), &own);
    mode.elements[4] = nullptr;
    mode.elements[1] = nullptr;
}

TEST_F(OnlineModeTest, LeaveAndHostEntryPoints)
{
    // Before any start, leave returns 0, the sub-state reads 0 and there is no host.
    EXPECT_EQ(qOnlineRequestLeaveIfActive(0), 0);
    EXPECT_EQ(qOnlineGetSubState(), 0);
    EXPECT_FALSE(qOnlineIsHost());
    StartAttached();
    EXPECT_EQ(qOnlineGetSubState(), ONLINE_SUBSTATE_IDLE);
    ASSERT_NE(qOnlineLobbyCreate(4), nullptr);
    // Creating a lobby makes this side the host, but a lobby marked as joining is not hosted.
    EXPECT_TRUE(qOnlineIsHost());
    qOnlineGetLobby()->joining = true;
    EXPECT_FALSE(qOnlineIsHost());
    qOnlineLobbyDeleteObjects();
}

TEST(OnlineClasses, RegistrationMakesTheModesAndBehavioursKnown)
{
    // The world system and mode factory table must exist before registration; the test checks that
    // two modes and three behaviour classes are found by name hash.
    InitWorldSystem();
    CreateModeFactoryTable(8);
    qOnlineRegisterClasses();
    EXPECT_NE(FindModeFactory(qkNameHash("CFMode_Online")), nullptr);
    EXPECT_NE(FindModeFactory(qkNameHash("CFMode_PCOnline")), nullptr);
    EXPECT_NE(FindBehaviourClass(qkNameHash("CFWorldNodeOnlineMenu")), nullptr);
    EXPECT_NE(FindBehaviourClass(qkNameHash("CFWorldNodeOnlineButton")), nullptr);
    EXPECT_NE(FindBehaviourClass(qkNameHash("tarsktech::framework::online::COnlineMenuNode")), nullptr);
    ShutdownWorldSystem();
}
} // namespace
