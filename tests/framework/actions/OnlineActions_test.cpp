// The game-start, storage, volume, enrolment and online request actions against a recording listener
// per channel, and the online actions over a table-driven published session.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

#include "../menu/MenuItemWorld.h"
#include "ActionWorld.h"
#include "behaviours/ConditionExpression.h"
#include "framework/controller/CController.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItemIndexItem.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuItemValueItem.h"
#include "framework/online/OnlineManager.h"
#include "framework/online/OnlineQueries.h"
#include "framework/user/UserRecord.h"
#include "framework/user/UserSlot.h"
#include "framework/utils/FrameworkSettings.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineServices.h"
#include "platform/online/plStoreService.h"

using actiontest::ActionRun;
using tarsktech::framework::menu::MenuItem_SingleIndexItem;
using tarsktech::framework::menu::MenuItem_StateItem;
using tarsktech::framework::menu::MenuItem_ValueItem;

namespace
{
using Log = std::vector<std::string>;
// Type ids that AddKind gives the item nodes.
constexpr uint32_t kStateItemType = 0x36519061u;
constexpr uint32_t kValueItemType = 0x83F503A4u;
constexpr uint32_t kIndexItemType = 0x54F8A501u;

// The pads passed to Button by the online menu's button callbacks. It is cleared in SetUp.
std::vector<int32_t> g_buttonPads;

// Fixture that records requests from six event channels. It provides a signed-in local actor as
// the current user, a cleared online session, and default project settings.
class OnlineActionWorld : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        actiontest::InstallFakeStockWorld(&fake);
        // Default settings at the start of each test. Tests that change them call
        // ApplyProjectSettings again.
        ApplyProjectSettings(ProjectSettingsData{});
        recorder = CreateEventListener(0, 16);
        recorder->Subscribe<StartGameRequest>(Record, this);
        recorder->Subscribe<MenuStorageRequestEvent>(Record, this);
        recorder->Subscribe<AutoSaveRequest>(Record, this);
        recorder->Subscribe<OptionValueRequest>(Record, this);
        recorder->Subscribe<EnrolmentRerollRequest>(Record, this);
        recorder->Subscribe<EnrolmentRerollCancel>(Record, this);
        recorder->Subscribe<SystemGuideRequest>(Record, this);
        recorder->Subscribe<MatchListRefreshRequest>(Record, this);
        recorder->Subscribe<LobbyKickRequest>(Record, this);
        recorder->Subscribe<ShowDialog>(Record, this);
        // One recorder listens on all six channels, so a test checks one log whatever channel an
        // action posts to.
        for (EventChannel* c : Channels())
            c->AddListener(recorder, 0);
        slot.signInState = 2;
        actor.isRemote = 0;
        actor.slot = &slot;
        userRecord.actingUser = &actor;
        CurrentUser = &userRecord;
        // The session is cleared and installed, and the overlay page is reset, so no earlier
        // test's online state is carried over.
        qOnlineServiceClear(&session);
        qOnlineServiceUse(&session);
        qOnlineServiceResetOverlay();
        g_buttonPads.clear();
    }
    void TearDown() override
    {
        CurrentUser = nullptr;
        qOnlineServiceUse(nullptr);
        // Every menu button callback is unregistered, so no later code reaches Button.
        for (int32_t k = 0; k < ONLINE_MENU_BUTTONS; ++k)
            qOnlineSetMenuButton(k, nullptr);
        ResetOnlineSessionFlags();
        ResetFrameworkSettings();
        // Listeners are taken off only while the channels exist.
        if (FrontEndChannel)
            for (EventChannel* c : Channels())
                c->RemoveListener(recorder);
        DestroyEventListener(recorder);
        ResetStockWorld();
        ItemWorld::TearDown();
    }
    static std::vector<EventChannel*> Channels()
    {
        return {FrontEndChannel, StorageChannel, CoreChannel, EnrolmentChannel, OnlineChannel, DialogChannel};
    }
    static void Record(const FrameworkEvent* event, void* self)
    {
        auto* t = static_cast<OnlineActionWorld*>(self);
        const EventTypeId type = event->GetTypeId();
        // The fixture's actor prints as "user", and any other user prints as its pointer value. A
        // null user therefore prints as "0", as in "start 0 0".
        auto who = [t](const CUser* u)
        { return u == &t->actor ? std::string("user") : std::to_string(intptr_t(u)); };
        std::string line;
        if (type == StartGameRequest::TypeId())
        {
            const auto* e = static_cast<const StartGameRequest*>(event);
            line = "start " + who(e->user) + " " + std::to_string(e->gameType);
        }
        else if (type == MenuStorageRequestEvent::TypeId())
        {
            const auto* e = static_cast<const MenuStorageRequestEvent*>(event);
            line = "load " + who(e->user) + " " + std::to_string(e->word) + " " + std::to_string(e->flag);
        }
        else if (type == AutoSaveRequest::TypeId())
        {
            const auto* e = static_cast<const AutoSaveRequest*>(event);
            line = "auto-save " + who(e->user) + " " + std::to_string(e->on);
        }
        else if (type == OptionValueRequest::TypeId())
        {
            const auto* e = static_cast<const OptionValueRequest*>(event);
            // The volume is printed as a whole percent, truncated: 0.25 becomes "volume 2 25".
            line = "volume " + std::to_string(e->index) + " " + std::to_string(int(e->value * 100.0f));
        }
        else if (type == EnrolmentRerollRequest::TypeId())
            line = "reroll " + std::to_string(static_cast<const EnrolmentRerollRequest*>(event)->player);
        else if (type == EnrolmentRerollCancel::TypeId())
            line = "reroll cancel";
        else if (type == SystemGuideRequest::TypeId())
        {
            const auto* e = static_cast<const SystemGuideRequest*>(event);
            line = "guide " + who(e->user) + " " + std::to_string(e->value);
        }
        else if (type == MatchListRefreshRequest::TypeId())
            line = "refresh";
        else if (type == LobbyKickRequest::TypeId())
            line = "kick " + std::to_string(static_cast<const LobbyKickRequest*>(event)->playerIndex);
        else if (type == ShowDialog::TypeId())
        {
            const auto* e = static_cast<const ShowDialog*>(event);
            line = "dialog " + who(e->user) + " " + std::to_string(e->dialogId);
        }
        // Every subscribed type has a branch above, so each event adds exactly one line.
        t->posted.push_back(line);
    }
    Log Take()
    {
        Log out;
        out.swap(posted);
        return out;
    }
    // Creates an item of kind K on a new node of the fixture's page, placed at 0,0, and records
    // its name under the item's pointer.
    template <class K> K* AddKind(const char* name, uint32_t type)
    {
        auto* k = new K(nullptr);
        CFWorldNode* n = AddNode(sector, page->node, name, type, k);
        Place(n, 0, 0);
        owned.push_back(k);
        names[k] = name;
        return k;
    }
    // An index item with count entries at index.
    MenuItem_SingleIndexItem* IndexItem(uint32_t count, uint32_t index)
    {
        // The count and index are set only after the items are ready.
        auto* x = AddKind<MenuItem_SingleIndexItem>("list", kIndexItemType);
        Ready();
        x->SetEntryCount(count);
        x->SetIndex(index);
        return x;
    }
    // Fills the session's match table in order. Each match gets the given state and a one-letter
    // name by position, so {3, 1, 3} gives a, b and c with states 3, 1 and 3.
    void SetMatches(std::initializer_list<int32_t> states)
    {
        session.matchCount = 0;
        for (int32_t s : states)
        {
            OnlineServiceMatch& m = session.matches[session.matchCount++];
            m.state = s;
            m.hasName = 1;
            m.name[0] = char16_t('a' + session.matchCount - 1);
        }
    }
    // Callback registered for the online menu buttons. It records the pad it is called with.
    static void Button(int32_t pad) { g_buttonPads.push_back(pad); }

    actiontest::FakeStockWorld fake;
    EventListener* recorder = nullptr;
    UserSlot slot{0, 0};
    CUserLocal actor;
    UserRecord userRecord;
    OnlineServiceState session;
    Log posted;
};
} // namespace

// Each request with a local user and game starts allowed: its event on its channel.
TEST_F(OnlineActionWorld, EachRequestPostsItsEvent)
{
    auto* toggle = AddKind<MenuItem_StateItem>("toggle", kStateItemType);
    auto* slider = AddKind<MenuItem_ValueItem>("slider", kValueItemType);
    Ready();
    // The toggle is in state 1 and the slider holds 0.25, which the auto-save and volume cases
    // expect to see in their requests.
    toggle->SetState(1, 0);
    slider->SetValue(0.25f);
    struct Case
    {
        const char* action;
        std::function<void(ActionRun&)> set;
        Log expected;
    };
    const Case cases[] = {
        {"faFramework_Menu_StartLocalGame",
         [](ActionRun& r) { r.Set<uint32_t>("GameType", 3); },
         {"start user 3"}},
        {"faFramework_Menu_StartOnlineGame", nullptr, {"start 0 0"}},
        {"faFramework_LoadGameData", nullptr, {"load user 0 0"}},
        {"faFramework_ToggleAutoSave",
         [&](ActionRun& r) { r.Node("Toggle", toggle->node); },
         {"auto-save user 1"}},
        {"faFramework_ToggleAutoSave",
         [&](ActionRun& r) { r.Node("Toggle", slider->node); },
         {}}, // wrong type
        {"faFramework_Audio_AlterVolume",
         [&](ActionRun& r) { r.Set<uint32_t>("VolumeChannel", 2).Node("Slider", slider->node); },
         {"volume 2 25"}},
        {"faFramework_Audio_AlterVolume", nullptr, {}}, // no slider
        {"faFramework_Enrolment_RerollNewPlayer", nullptr, {"reroll -1"}},
        {"faFramework_Enrolment_RerollCancel", nullptr, {"reroll cancel"}},
        {"faFramework_RequestGuide", nullptr, {"guide user -1"}},
        {"faFramework_Online_RefreshMatchList", nullptr, {"refresh"}},
        {"faFramework_Online_KickUserFromLobby",
         [](ActionRun& r) { r.Set<uint8_t>("PlayerIndex", 5); },
         {"kick 5"}},
    };
    for (const Case& c : cases)
    {
        ActionRun run(c.action, &fake);
        if (c.set)
            c.set(run);
        // Every action returns 0, whether or not it posts.
        EXPECT_EQ(run.Run(), 0) << c.action;
        EXPECT_EQ(Take(), c.expected) << c.action;
    }
}

// The fourth project flag clear stops both game starts; no local user stops the local start and loads.
TEST_F(OnlineActionWorld, GameStartsWaitForTheProjectFlagAndTheUser)
{
    ProjectSettingsData settings;
    // Clearing row 4 of the project settings is what stops both game starts.
    settings.row[4] = 0;
    ApplyProjectSettings(settings);
    for (const char* name : {"faFramework_Menu_StartLocalGame", "faFramework_Menu_StartOnlineGame"})
    {
        ActionRun run(name, &fake);
        run.Run();
        EXPECT_TRUE(Take().empty()) << name;
    }
    ApplyProjectSettings(ProjectSettingsData{});
    // With a remote actor, the local start and the load post nothing, but the online start still
    // posts.
    actor.isRemote = 1;
    for (const char* name : {"faFramework_Menu_StartLocalGame", "faFramework_LoadGameData"})
    {
        ActionRun run(name, &fake);
        run.Run();
        EXPECT_TRUE(Take().empty()) << name;
    }
    ActionRun online("faFramework_Menu_StartOnlineGame", &fake);
    online.Run();
    EXPECT_EQ(Take(), (Log{"start 0 0"}));
    actor.isRemote = 0;
    // The guide takes a remote user too, but needs one.
    CurrentUser = nullptr;
    ActionRun guide("faFramework_RequestGuide", &fake);
    guide.Run();
    EXPECT_TRUE(Take().empty());
}

// Data run before the Global channels exist posts nothing and does not fault.
TEST_F(OnlineActionWorld, RequestsWithoutChannelsDoNothing)
{
    // The recorder is taken off before the channels are destroyed.
    for (EventChannel* c : Channels())
        c->RemoveListener(recorder);
    DestroyFrameworkEventChannels();
    for (const char* name : {"faFramework_Menu_StartLocalGame", "faFramework_Menu_StartOnlineGame",
                             "faFramework_LoadGameData", "faFramework_Enrolment_RerollNewPlayer",
                             "faFramework_Enrolment_RerollCancel", "faFramework_RequestGuide",
                             "faFramework_Online_RefreshMatchList", "faFramework_Online_KickUserFromLobby"})
    {
        ActionRun run(name, &fake);
        EXPECT_EQ(run.Run(), 0) << name;
    }
    EXPECT_TRUE(Take().empty());
    // The channels are made again, so teardown and later tests find them.
    CreateFrameworkEventChannels();
}

// Match starts need a signed-in local user and the session in state 3 allowing it.
TEST_F(OnlineActionWorld, MatchStartsOnlyFromTheMenusState)
{
    // Each case gives a session state, whether the session allows matches, and the slot's sign-in
    // state. It then checks the state and sub-state the action leaves behind.
    struct Case
    {
        const char* action;
        int32_t state;
        int32_t allows;
        int32_t signIn;
        int32_t expectState, expectSub;
    };
    const Case cases[] = {
        {"faFramework_Menu_StartQuickMatch", 3, 1, 2, 57, 9},
        {"faFramework_Menu_StartCustomMatch", 3, 1, 1, 42, 10},
        {"faFramework_Menu_StartCreateMatch", 3, 1, 2, 63, 1},
        {"faFramework_Menu_StartQuickMatch", 4, 1, 2, 4, 0},
        {"faFramework_Menu_StartQuickMatch", 3, 0, 2, 3, 0},
        {"faFramework_Menu_StartCreateMatch", 3, 1, 0, 3, 0}, // not signed in
    };
    for (const Case& c : cases)
    {
        // Each case starts from a cleared session.
        qOnlineServiceClear(&session);
        session.state = c.state;
        session.allowsMatches = c.allows;
        slot.signInState = c.signIn;
        ActionRun run(c.action, &fake);
        run.Run();
        EXPECT_EQ(session.state, c.expectState) << c.action << " " << c.state;
        EXPECT_EQ(session.subState, c.expectSub) << c.action << " " << c.state;
    }
    // No session: nothing to start, nothing faults.
    qOnlineServiceUse(nullptr);
    ActionRun run("faFramework_Menu_StartQuickMatch", &fake);
    EXPECT_EQ(run.Run(), 0);
}

// The online menu's buttons reach the registered call-backs with the slot's pad; pads above 3 become 0;
// the primary cancel first makes the pad the session's input pad.
TEST_F(OnlineActionWorld, MenuButtonsCallTheirCallBacksWithThePad)
{
    for (int32_t k = 0; k < ONLINE_MENU_BUTTONS; ++k)
        qOnlineSetMenuButton(k, Button);
    // Slot identity 2 is the pad each of the four callbacks should receive.
    slot.identity = 2;
    for (const char* name :
         {"faFramework_Menu_OnlineButtonPrimarySelect", "faFramework_Menu_OnlineButtonPrimaryCancel",
          "faFramework_Menu_OnlineButtonSecondarySelect", "faFramework_Menu_OnlineButtonSecondaryCancel"})
    {
        ActionRun run(name, &fake);
        run.Run();
    }
    EXPECT_EQ(g_buttonPads, (std::vector<int32_t>{2, 2, 2, 2}));
    // Only the primary cancel also makes pad 2 the session's input pad.
    EXPECT_EQ(session.inputPad, 2);
    g_buttonPads.clear();
    // Called directly with pad 6, which is above 3, the callback receives pad 0.
    qOnlineMenuPrimarySelect(6);
    EXPECT_EQ(g_buttonPads, (std::vector<int32_t>{0}));
    g_buttonPads.clear();
    // When signed out, the primary select reaches no callback.
    slot.signInState = 0;
    ActionRun run("faFramework_Menu_OnlineButtonPrimarySelect", &fake);
    run.Run();
    EXPECT_TRUE(g_buttonPads.empty());
}

// Error answers move to the offered target only in the error state; no user is needed.
TEST_F(OnlineActionWorld, ErrorAnswersFollowTheirTarget)
{
    // The error state here is state 2. An offered accept target moves the session to 7/70, and an
    // offered cancel target to 8/80.
    struct Case
    {
        const char* action;
        int32_t state;
        bool offered;
        int32_t expectState, expectSub;
    };
    const Case cases[] = {
        {"faFramework_Menu_OnlineButtonErrorAccept", 2, true, 7, 70},
        {"faFramework_Menu_OnlineButtonErrorCancel", 2, true, 8, 80},
        {"faFramework_Menu_OnlineButtonErrorAccept", 2, false, 2, 0},
        {"faFramework_Menu_OnlineButtonErrorCancel", 3, true, 3, 0},
    };
    // No current user, to show the error answers need none.
    CurrentUser = nullptr;
    for (const Case& c : cases)
    {
        qOnlineServiceClear(&session);
        session.state = c.state;
        session.errorAccept = {c.offered ? 1 : 0, 7, 70};
        session.errorCancel = {c.offered ? 1 : 0, 8, 80};
        // Both request flags are set, so a move can be seen clearing them and a non-move can be
        // seen keeping them.
        session.requests[2] = 1;
        session.pendingRequest = 1;
        ActionRun run(c.action, &fake);
        run.Run();
        EXPECT_EQ(session.state, c.expectState) << c.action;
        EXPECT_EQ(session.subState, c.expectSub) << c.action;
        // A case counts as moved only when the state changed, and only then must the flags be
        // cleared.
        const bool moved = c.expectState != c.state;
        EXPECT_EQ(session.requests[2], moved ? 0 : 1) << c.action;
        EXPECT_EQ(session.pendingRequest, moved ? 0 : 1) << c.action;
    }
}

// Joining from a list entry only in state 10, sub-state 55; the entry counts available matches only.
TEST_F(OnlineActionWorld, JoinFromIndexOnlyWhileTheListIsShown)
{
    // A list of three entries, first set to entry 1.
    MenuItem_SingleIndexItem* list = IndexItem(3, 1);
    struct Case
    {
        int32_t state, subState;
        uint32_t entry;
        int32_t joined;
    };
    // With match states {3, 1, 3}, the available matches are list indexes 0 and 2. Entry 1 joins
    // 2, entry 0 joins 0, and entry 2 is past both, so it gives -1. Outside 10/55, the join stays
    // at -7.
    const Case cases[] = {
        {10, 55, 1, 2},                   // the second available match is list index 2
        {10, 55, 0, 0},  {10, 55, 2, -1}, // past the available ones
        {10, 54, 0, -7},                  // untouched
        {9, 55, 0, -7},
    };
    for (const Case& c : cases)
    {
        qOnlineServiceClear(&session);
        SetMatches({3, 1, 3});
        session.state = c.state;
        session.subState = c.subState;
        // -7 is a marker value that shows whether the action wrote the joined match at all.
        session.joinedMatch = -7;
        list->SetIndex(c.entry);
        ActionRun run("faFramework_Online_JoinGame_FromIndex", &fake);
        run.Node("ListItem", list->node);
        run.Run();
        EXPECT_EQ(session.joinedMatch, c.joined) << c.state << "/" << c.subState << " entry " << c.entry;
    }
    // Not an index item: nothing.
    auto* toggle = AddKind<MenuItem_StateItem>("toggle", kStateItemType);
    session.state = 10;
    session.subState = 55;
    session.joinedMatch = -7;
    ActionRun wrong("faFramework_Online_JoinGame_FromIndex", &fake);
    wrong.Node("ListItem", toggle->node);
    wrong.Run();
    EXPECT_EQ(session.joinedMatch, -7);
}

TEST_F(OnlineActionWorld, PrivateSlotsTakeTheSelectedIndex)
{
    // An index item with 5 entries, set to index 3.
    MenuItem_SingleIndexItem* slots = IndexItem(5, 3);
    ActionRun run("faFramework_Online_SetPrivateSlots", &fake);
    run.Node("SlotsItem", slots->node);
    run.Run();
    EXPECT_EQ(session.settings[ONLINE_SERVICE_SETTING_PRIVATE_SLOTS], 3);
    // Setting the private slots also marks the session's settings as changed.
    EXPECT_EQ(session.settingsChanged, 1);
}

// The friends list and the community ask for the service's invite page while signed in.
TEST_F(OnlineActionWorld, InvitePageWhileSignedIn)
{
    struct Case
    {
        const char* action;
        uint32_t pad;
        int32_t signIn;
        const char* page;
    };
    const Case cases[] = {
        {"faFramework_Online_ShowFriendsList", 1, 2, "LobbyInvite"},
        {"faFramework_Online_ShowCommunity", 0, 2, "LobbyInvite"},
        {"faFramework_Online_ShowCommunity", 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        // The overlay page is reset for each case, so an empty page means this run opened nothing.
        qOnlineServiceResetOverlay();
        slot.identity = c.pad;
        slot.signInState = c.signIn;
        ActionRun run(c.action, &fake);
        run.Run();
        EXPECT_STREQ(qOnlineServiceOverlayPage(), c.page) << c.action << " pad " << c.pad;
    }
}

// Achievements open the platform overlay's page, for pad 0 only, while signed in with stats on.
TEST_F(OnlineActionWorld, AchievementsOpenThePlatformOverlayForPadZeroOnly)
{
    // A temporary folder for the store's configuration. It is removed at the end.
    char folder[] = "/tmp/korvo_oa_store_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    PlStoreConfig config;
    config.appId = 480;
    plStoreSetConfigFolder(&config, folder);
    // The port base is spread by process id, so test processes running side by side pick different
    // ranges. For example, pid 3001 gives 3001 % 1500 = 1, so 23000 + 16 = 23016.
    config.portBase = uint16_t(23000 + (getpid() % 1500) * 16);
    plStoreConfigure(config);
    ASSERT_EQ(qOnlineSteamInit(), 1);
    PlStoreService* store = plStoreCurrent();
    ASSERT_NE(store, nullptr);
    struct Case
    {
        uint32_t pad;
        int32_t signIn;
        bool statsOff;
        size_t pages; // the store's overlay pages opened
    };
    const Case cases[] = {
        {0, 2, false, 1},
        {1, 2, false, 0},
        {0, 0, false, 0},
        {0, 2, true, 0},
    };
    // The feature flags are saved and restored after the loop. Setting bit 0x2 is how a case turns
    // stats off.
    const uint32_t flags = OnlineFeatureFlags;
    for (const Case& c : cases)
    {
        store->overlayPages.clear();
        slot.identity = c.pad;
        slot.signInState = c.signIn;
        OnlineFeatureFlags = c.statsOff ? (flags | 0x2) : (flags & ~0x2u);
        ActionRun run("faFramework_ShowAchievements", &fake);
        run.Run();
        ASSERT_EQ(store->overlayPages.size(), c.pages) << "pad " << c.pad << " sign-in " << c.signIn;
        if (c.pages)
            EXPECT_EQ(store->overlayPages[0], "Achievements");
        // Achievements open a store overlay page, never the online service's own overlay page.
        EXPECT_STREQ(qOnlineServiceOverlayPage(), "") << "not the service's own page";
    }
    OnlineFeatureFlags = flags;
    // The store is shut down before its folder is removed.
    qOnlineSteamShutdown();
    std::filesystem::remove_all(folder);
}

// Starting the online menus: a signed-in available user becomes the online user and the session enters
// its menus for the user's account; a signed-out one is told so.
TEST_F(OnlineActionWorld, StartOnlineMenusNeedsAUserWhoMayGoOnline)
{
    slot.identity = 1;
    slot.signInState = 1;
    // Sign-in state 1 is refused: the user is sent dialog 16, and no online user or active session
    // word is set.
    ActionRun refused("faFramework_Menu_StartOnlineMenus", &fake);
    refused.Run();
    EXPECT_EQ(Take(), (Log{"dialog user 16"}));
    EXPECT_EQ(GetOnlineUser(), nullptr);
    EXPECT_EQ(GetOnlineSessionActiveWord(), 0);

    // Once the slot is signed in, the start succeeds. The actor becomes the online user, and the
    // session enters its menus with the slot's identity 1, clearing its pending request.
    slot.signInState = 2;
    session.pendingRequest = 1;
    ActionRun run("faFramework_Menu_StartOnlineMenus", &fake);
    run.Run();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(GetOnlineUser(), &actor);
    EXPECT_EQ(GetOnlineSessionActiveWord(), 1);
    EXPECT_EQ(session.state, ONLINE_SERVICE_STATE_MENUS);
    EXPECT_EQ(session.actingIdentity, 1u);
    EXPECT_EQ(session.pendingRequest, 0);
}

// The expression picks Then or Else; an empty chosen list does nothing; RunNow runs the list to its end
// at once, otherwise the current record steps it on later frames until it is done.
TEST_F(OnlineActionWorld, EvaluateExpressionRunsTheChosenList)
{
    ConditionExpression probe{};
    // Finds out at run time what an empty expression answers, so the cases do not depend on it.
    const bool emptyHolds = TestConditionExpression(&probe, nullptr);
    struct Case
    {
        bool holds;
        bool withElse;
        bool runNow;
        std::vector<std::string> now;   // logged by the action itself
        std::vector<std::string> later; // logged while the record steps
    };
    const Case cases[] = {
        {true, true, true, {"then"}, {}},
        {false, true, true, {"else"}, {}},
        {false, false, true, {}, {}},
        {false, true, false, {}, {"else"}},
    };
    // The record is the current user, and the actor acts for it, so the record steps the deferred
    // lists.
    CurrentUser = &record;
    record.actingUser = &actor;
    for (const Case& c : cases)
    {
        ActionRun run("faFramework_EvaluateExpression", &fake);
        auto* condition = static_cast<ConditionExpression*>(FrameworkActionParam(run.entry, "Condition"));
        ASSERT_NE(condition, nullptr);
        condition->mode = c.holds == emptyHolds ? 0 : 1; // negated flips the empty expression's answer
        auto** thenSlot = static_cast<CFAction**>(FrameworkActionParam(run.entry, "Then"));
        auto** elseSlot = static_cast<CFAction**>(FrameworkActionParam(run.entry, "Else"));
        ASSERT_NE(thenSlot, nullptr);
        ASSERT_NE(elseSlot, nullptr);
        // The probes get 0 when RunNow is set and 3 otherwise.
        CFAction* thenList = Probe("then", c.runNow ? 0 : 3);
        CFAction* elseList = c.withElse ? Probe("else", c.runNow ? 0 : 3) : nullptr;
        *thenSlot = thenList;
        *elseSlot = elseList;
        run.Set<uint8_t>("RunNow", c.runNow ? 1 : 0);
        TakeLog();
        run.Run();
        EXPECT_EQ(TakeLog(), c.now) << c.holds << c.withElse << c.runNow;
        // Six steps per case. After them, the record must have nothing left running, so a deferred
        // list has finished within that time.
        for (int frame = 0; frame < 6; ++frame)
            record.Step();
        EXPECT_EQ(TakeLog(), c.later) << c.holds << c.withElse << c.runNow;
        EXPECT_EQ(record.running.Count(), 0u);
        *thenSlot = nullptr;
        *elseSlot = nullptr;
        thenList->Destroy();
        if (elseList)
            elseList->Destroy();
    }
}

// The item at the position of the user's controller map is highlighted; a map past the items, or a user
// without a second controller, leaves the highlight alone.
TEST_F(OnlineActionWorld, ControllerMapItemHighlightsTheMapsPosition)
{
    AddItem("first", 0, 0);
    AddItem("second", 0, 100);
    Ready();
    ASSERT_EQ(Items().Count(), 2u);
    CController second;
    second.pad = 1;
    // The actor's second controller is the one whose map index picks the item.
    actor.controllerB = &second;
    const struct
    {
        uint32_t map;
        int32_t highlighted; // container position, -1 none
    } rows[] = {{1, 1}, {0, 0}, {2, 0}};
    for (const auto& r : rows)
    {
        second.mapIndex = r.map;
        ActionRun run("faFramework_SetControllerMapItem", &fake);
        run.Node("MapItem", page->node);
        run.Run();
        EXPECT_TRUE(Items().IsHighlighted(Items().At(uint32_t(r.highlighted)))) << r.map;
    }
    actor.controllerB = nullptr;
    // Map index 1 would move the highlight if the controller were read. The highlight staying on
    // item 0 shows that a user without a second controller leaves it alone.
    second.mapIndex = 1;
    ActionRun run("faFramework_SetControllerMapItem", &fake);
    run.Node("MapItem", page->node);
    run.Run();
    EXPECT_TRUE(Items().IsHighlighted(Items().At(0)));
}
