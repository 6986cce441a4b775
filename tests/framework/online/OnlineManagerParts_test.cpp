// The online manager's parts over a table-driven published session: the page follower's moves, the load
// synchroniser's hold on the transition, and the players watcher's announcements and screen messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPageOnline.h"
#include "framework/online/OnlineLoadSync.h"
#include "framework/online/OnlineManager.h"
#include "framework/online/OnlinePageFollower.h"
#include "framework/online/OnlineQueries.h"
#include "framework/online/SessionPlayersWatcher.h"
#include "framework/user/CUser.h"
#include "framework/user/UserSlot.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineServices.h"
#include "online/qOnlineSession.h"

namespace
{
using Log = std::vector<std::string>;
// The fake framework state read through FakeState. SetUp resets it to 0 for every test.
int32_t g_state = 0;
int32_t FakeState()
{
    return g_state;
}
// Remote users by player index 0 to 3. FakeUserOf returns null for any other index, and g_local
// for any local lookup.
CUser* g_remote[4];
CUser* g_local = nullptr;
CUser* FakeUserOf(int32_t player, bool local)
{
    return local ? g_local : (player >= 0 && player < 4 ? g_remote[player] : nullptr);
}

class OnlineManagerParts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CreateFrameworkEventChannels();
        // The session table is cleared and published, so every query in the parts reads this
        // test's session.
        qOnlineServiceClear(&session);
        qOnlineServiceUse(&session);
        recorder = CreateEventListener(0, 10);
        recorder->Subscribe<MoveToPage>(Record, this);
        recorder->Subscribe<ExitTransition>(Record, this);
        recorder->Subscribe<UserJoinedChanged>(Record, this);
        recorder->Subscribe<LobbyUserChanged>(Record, this);
        recorder->Subscribe<ShowScreenMessage>(Record, this);
        recorder->Subscribe<LeaveOnlinePages>(Record, this);
        recorder->Subscribe<OnlineSessionEnded>(Record, this);
        recorder->Subscribe<OnlineSessionReady>(Record, this);
        recorder->Subscribe<ExitGameRequest>(Record, this);
        for (EventChannel* c : {MenuChannel, TransitionChannel, UserChannel, OnlineChannel, DialogChannel, GameChannel})
            c->AddListener(recorder, 0);
        // Globals shared with earlier tests are reset: the framework state and the online user.
        g_state = 0;
        SetOnlineUser(nullptr);
    }
    void TearDown() override
    {
        for (EventChannel* c : {MenuChannel, TransitionChannel, UserChannel, OnlineChannel, DialogChannel, GameChannel})
            c->RemoveListener(recorder);
        DestroyEventListener(recorder);
        qOnlineServiceUse(nullptr);
        DestroyFrameworkEventChannels();
    }
    // Turns each recorded event into one text line, so a test can compare what was posted with a
    // list. Events of any other type are skipped.
    static void Record(const FrameworkEvent* e, void* self)
    {
        auto* t = static_cast<OnlineManagerParts*>(self);
        const EventTypeId type = e->GetTypeId();
        char line[96];
        if (type == MoveToPage::TypeId())
        {
            const auto* m = static_cast<const MoveToPage*>(e);
            std::snprintf(line, sizeof line, "move %d %d", m->pageId, m->replace);
        }
        else if (type == ExitTransition::TypeId())
            std::snprintf(line, sizeof line, "exit transition");
        else if (type == LeaveOnlinePages::TypeId())
            std::snprintf(line, sizeof line, "leave online pages");
        else if (type == OnlineSessionEnded::TypeId())
            std::snprintf(line, sizeof line, "session ended");
        else if (type == OnlineSessionReady::TypeId())
            std::snprintf(line, sizeof line, "session ready");
        else if (type == ExitGameRequest::TypeId())
            std::snprintf(line, sizeof line, "exit game");
        else if (type == UserJoinedChanged::TypeId())
            std::snprintf(line, sizeof line, "joined %d", static_cast<const UserJoinedChanged*>(e)->joined);
        else if (type == LobbyUserChanged::TypeId())
            std::snprintf(line, sizeof line, "lobby %d", static_cast<const LobbyUserChanged*>(e)->joined);
        else if (type == ShowScreenMessage::TypeId())
        {
            const auto* m = static_cast<const ShowScreenMessage*>(e);
            // The string argument is read as UTF-16, and only its first unit is printed, or '-'
            // when there is none, next to textReference[1] in hex.
            const auto* name = reinterpret_cast<const char16_t*>(m->stringArgument);
            std::snprintf(line, sizeof line, "message %08X %c", m->textReference[1],
                          name ? char(name[0]) : '-');
        }
        else
            return;
        t->posted.push_back(line);
    }
    // Hands back everything posted since the last call and empties the record, so each check sees
    // only new events.
    Log Take()
    {
        Log out;
        out.swap(posted);
        return out;
    }
    static void Post(EventChannel* c, const FrameworkEvent& e) { PostIfChannel(c, e); }

    OnlineServiceState session;
    EventListener* recorder = nullptr;
    Log posted;
};
} // namespace

// The follower moves in the game (flag for the lobby page), only remembers in the front end outside
// its lobby state, and never moves for a state without a page.
TEST_F(OnlineManagerParts, PageFollowerMovesByFrameworkState)
{
    OnlinePageFollower follower;
    // The follower reads the framework state from g_state, which each case sets to the state it
    // also announces.
    follower.frameworkState = FakeState;
    struct Case
    {
        int32_t frameworkState; // also announced
        int32_t frontEnd;
        int32_t onlineState;
        Log expected;
        int32_t remembered;
    };
    // One row per run of announcements: framework state, front end state, online state, the lines
    // expected and the page remembered afterwards. For example, in framework state 1 with front
    // end state 0, online state 4 posts nothing but still remembers page 15.
    const Case cases[] = {
        {2, 0, 4, {"move 15 1"}, 15},
        {2, 0, 3, {"move 11 0"}, 11},
        {1, 0, 4, {}, 15},
        {1, 2, 4, {"move 15 1"}, 15},
        {2, 0, 5, {}, 42},
        {3, 0, 4, {}, 15},
    };
    for (const Case& c : cases)
    {
        g_state = c.frameworkState;
        FrameworkStateChanged state;
        state.state = c.frameworkState;
        Post(FrameworkChannel, state);
        FrontEndStateChanged frontEnd;
        frontEnd.state = c.frontEnd;
        Post(FrontEndChannel, frontEnd);
        OnlineStateEntered entered;
        entered.state = c.onlineState;
        Post(OnlineChannel, entered);
        EXPECT_EQ(Take(), c.expected) << c.frameworkState << "/" << c.onlineState;
        EXPECT_EQ(GetCurrentOnlinePage(), c.remembered);
    }
}

// The transition that covers an online game's start ends only once every peer has loaded.
TEST_F(OnlineManagerParts, LoadSyncHoldsTheTransitionUntilPeersHaveLoaded)
{
    OnlineLoadSync sync;
    // Session state 4 counts as an active session for the load synchroniser.
    session.state = 4;
    Post(FrontEndChannel, UserJoined{});
    Post(StartupChannel, SequenceCompleteEvent{});
    // A join followed by the start-up's completion tells the session once that this peer has
    // loaded.
    EXPECT_EQ(session.loadedNotified, 1);
    session.peersLoading = 2;
    sync.Update();
    sync.Update();
    // With two peers still loading, updates post nothing and the transition stays.
    EXPECT_TRUE(Take().empty());
    session.peersLoading = 0;
    sync.Update();
    sync.Update();
    // Once no peer is loading, exactly one exit transition is posted across these updates.
    EXPECT_EQ(Take(), (Log{"exit transition"}));
    // Without an active session a start holds nothing.
    session.state = ONLINE_SERVICE_STATE_IDLE;
    Post(FrontEndChannel, UserJoined{});
    Post(StartupChannel, SequenceCompleteEvent{});
    sync.Update();
    EXPECT_TRUE(Take().empty());
}

// A remote player joining and leaving is announced with its screen messages; a local one without.
TEST_F(OnlineManagerParts, PlayersWatcherAnnouncesJoinsAndLeaves)
{
    // The remote user gets a slot so the watcher can set its sign-in state.
    UserSlot remoteSlot(1, 0);
    CUser remote;
    remote.slot = &remoteSlot;
    CUserLocal local;
    g_remote[1] = &remote;
    g_local = &local;
    SessionPlayersWatcher watcher;
    watcher.userOf = FakeUserOf;
    watcher.frameworkState = FakeState;
    g_state = 1;
    session.memberCount = 2;
    // Member 0 is present and named "l"; member 1 is present and filled in below.
    session.members[0] = {1, 0, 0, 1, 0, {u'l'}};
    session.members[1] = {1, 1, 0, 0, 0, {}};
    for (char16_t& c : session.members[1].name)
        c = u'r'; // no terminator
    watcher.Update();
    // Both present members are announced with joined and lobby events, but only the remote one,
    // named "r", gets a screen message.
    EXPECT_EQ(Take(), (Log{"joined 1", "lobby 1", "joined 1", "lobby 1", "message 640FBD98 r"}));
    // The remote user is bound to its session index 1, and its slot's sign-in state becomes 2.
    EXPECT_EQ(remote.memberIndex, 1);
    EXPECT_EQ(remoteSlot.signInState, 2);
    watcher.Update();
    // An update with the same members posts nothing.
    EXPECT_TRUE(Take().empty());

    g_state = 2;
    session.members[1].present = 0;
    watcher.Update();
    // Member 1 gone: its leave is announced, with a message of its own.
    EXPECT_EQ(Take(), (Log{"joined 0", "lobby 0", "message A4E2CC59 r"}));
    // The departed user is unbound to -1 and its slot signed out to 0.
    EXPECT_EQ(remote.memberIndex, -1);
    EXPECT_EQ(remoteSlot.signInState, 0);

    // Player 0 gone: everyone counts as gone.
    session.members[1].present = 1;
    // Member 1 rejoins; those events are discarded before player 0 leaves.
    watcher.Update();
    Take();
    session.members[0].present = 0;
    watcher.Update();
    EXPECT_EQ(Take(), (Log{"lobby 0", "joined 0", "lobby 0", "message A4E2CC59 r"}));
}

TEST_F(OnlineManagerParts, NameBuffersRunOutAndStayTerminated)
{
    SessionPlayersWatcher watcher;
    // A name that fills every unit, with no terminator.
    char16_t longName[ONLINE_SERVICE_NAME_UNITS];
    for (char16_t& c : longName)
        c = u'n';
    // Exactly kPlayerNameBuffers buffers can be taken. Each cuts the name to leave its last unit
    // as 0.
    for (int i = 0; i < kPlayerNameBuffers; ++i)
    {
        PlayerNameBuffer* b = watcher.TakeNameBuffer(longName);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->name[ONLINE_SERVICE_NAME_UNITS - 1], 0);
    }
    // Once every buffer is taken, the next request gets null.
    EXPECT_EQ(watcher.TakeNameBuffer(longName), nullptr);
}

// The manager builds its parts only with online play on and follows the session's activity.
TEST_F(OnlineManagerParts, ManagerBuildsItsPartsWithOnlinePlay)
{
    // Flag 0x4 builds neither the load synchroniser nor the page follower; flags 0 builds both.
    for (uint32_t flags : {0x4u, 0u})
    {
        OnlineFeatureFlags = flags;
        OnlineManager* manager =
            NewFrameworkObject<OnlineManager>(kPoolOnline, static_cast<CFMode*>(nullptr));
        ASSERT_NE(manager, nullptr);
        manager->Initialise(nullptr, FrameworkSectors{{}, 0});
        EXPECT_EQ(manager->loadSync != nullptr, flags == 0);
        EXPECT_EQ(manager->pageFollower != nullptr, flags == 0);
        session.state = 3;
        manager->Update();
        // Session state 3 sets the published active word to 1, and idle sets it back to 0,
        // whatever the flags.
        EXPECT_EQ(GetOnlineSessionActiveWord(), 1);
        session.state = ONLINE_SERVICE_STATE_IDLE;
        manager->Update();
        EXPECT_EQ(GetOnlineSessionActiveWord(), 0);
        DeleteFrameworkObject(manager);
    }
    // The feature flags are global, so they are set back to 0 for later tests.
    OnlineFeatureFlags = 0;
}

using tarsktech::framework::menu::MenuPage;
using tarsktech::framework::menu::MenuPage_OnlineGameList;
using tarsktech::framework::menu::MenuPage_OnlinePage;

namespace
{
MenuPage* g_topPage = nullptr;
MenuPage* FakeTopPage()
{
    return g_topPage;
}
} // namespace

// An online page on top of the main menus is told to leave once per visit; another page, or none,
// starts a new visit.
TEST_F(OnlineManagerParts, PageFollowerLeavesOnlinePagesOncePerVisit)
{
    OnlinePageFollower follower;
    // The follower reads the top page from g_topPage instead of the real menus.
    follower.currentPage = FakeTopPage;
    MenuPage_OnlinePage online(nullptr);
    MenuPage_OnlineGameList gameList(nullptr);
    MenuPage plain(nullptr);
    struct Step
    {
        MenuPage* top;
        Log expected;
    };
    // Traced: online tells it to leave; online again and then the game list stay in the same
    // visit; none ends the visit; the game list tells it to leave; a plain page ends the visit;
    // online tells it to leave again.
    const Step steps[] = {
        {&online, {"leave online pages"}}, {&online, {}}, {&gameList, {}}, {nullptr, {}},
        {&gameList, {"leave online pages"}}, {&plain, {}}, {&online, {"leave online pages"}},
    };
    for (const Step& s : steps)
    {
        g_topPage = s.top;
        follower.Update();
        EXPECT_EQ(Take(), s.expected);
    }
    // A new menu system starts a new visit.
    Post(MenuChannel, MenuSystemStartedEvent{});
    follower.Update();
    EXPECT_EQ(Take(), Log{"leave online pages"});
    // The top page is cleared, so no later test sees this test's page.
    g_topPage = nullptr;
}

// The session context's callbacks reach the manager; an ended session waits for a framework state in
// which the game can be left; a game that exits while a session game runs tells the online layer once.
TEST_F(OnlineManagerParts, SessionContextCallbacksAndLeavingTheEndedGame)
{
    // Flags 0 build the manager's parts, as in ManagerBuildsItsPartsWithOnlinePlay.
    OnlineFeatureFlags = 0;
    SetOnlineManagerFrameworkState(FakeState);
    OnlineState* handed = nullptr;
    // The lambda captures nothing, so it reaches the local pointer through this static.
    static OnlineState** s_handed;
    s_handed = &handed;
    SetOnlineContextHandover([](OnlineState* context) { *s_handed = context; });
    OnlineManager* manager = NewFrameworkObject<OnlineManager>(kPoolOnline, static_cast<CFMode*>(nullptr));
    ASSERT_NE(manager, nullptr);
    manager->Initialise(nullptr, FrameworkSectors{{}, 0});
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed, manager->sessionContext);
    EXPECT_EQ(handed->user, manager);
    // One callback serves both the session ending and the game stopping.
    EXPECT_EQ(handed->sessionEndedCallback, handed->gameStoppedCallback);

    handed->gameStartedCallback(handed->user);
    EXPECT_EQ(Take(), Log{"session ready"});
    // Starting the game posts "session ready" and marks a game start as pending.
    EXPECT_EQ(manager->gameStartPending, 1);
    // The game exits with word 0: the online layer is told once the game ended.
    GameExiting exiting;
    exiting.word = 1;
    Post(GameChannel, exiting);
    // An exit with word 1 leaves the flags untouched.
    EXPECT_EQ(manager->flags, 0u);
    exiting.word = 0;
    Post(GameChannel, exiting);
    // An exit with word 0 sets the told-game-ended flag.
    EXPECT_EQ(manager->flags, ONLINE_MANAGER_TOLD_GAME_ENDED);

    handed->sessionEndedCallback(handed->user);
    EXPECT_EQ(Take(), Log{"session ended"});
    // The ended session is announced and remembered in the flags, so it can be left later.
    EXPECT_NE(manager->flags & ONLINE_MANAGER_SESSION_ENDED, 0u);
    // No front end, no game module, a state without a game: the flags wait for the next update.
    for (int32_t frameworkState : {0, 1, 2, 3, 4})
    {
        g_state = frameworkState;
        // None of framework states 0 to 4 lets the ended game be left, and the session-ended flag
        // stays set for a later update.
        EXPECT_FALSE(manager->LeaveEndedGame()) << frameworkState;
        EXPECT_NE(manager->flags & ONLINE_MANAGER_SESSION_ENDED, 0u);
    }
    EXPECT_EQ(Take(), Log{});
    DeleteFrameworkObject(manager);
    // The handover and the framework state query are cleared, so no later test reaches this
    // manager.
    SetOnlineContextHandover(nullptr);
    SetOnlineManagerFrameworkState(nullptr);
}
