// The client layer: start-up, the per-frame step, the sign-in watch and its messages, local names.
#include "OnlineTestSupport.h"

#include "kernel/qkString.h"

#include <cstring>

namespace onlinetest
{
namespace
{
// No setup of its own: each test starts the service or the attached client itself.
class OnlineClientTest : public OnlineTest
{
};

TEST_F(OnlineClientTest, StartUpTable)
{
    // A second start returns 1 without touching the service again.
    ASSERT_EQ(qOnlineSteamInit(), 1);
    PlStoreService* first = Service();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->notificationPosition, 1);
    EXPECT_EQ(qOnlineGetAppId(), 480u);
    EXPECT_EQ(qOnlineGetLocalSteamId(), first->GetSteamID());
    // -7 is something start-up would never set, so it shows whether the second start touched the
    // service.
    first->notificationPosition = -7;
    EXPECT_EQ(qOnlineSteamInit(), 1);
    EXPECT_EQ(Service(), first);
    EXPECT_EQ(first->notificationPosition, -7);
    qOnlineSteamShutdown();
    EXPECT_FALSE(qOnlineIsInitialised());
    EXPECT_EQ(Service(), nullptr);
    // The local service has stopped within the shut-down: nothing is waited for.
    EXPECT_TRUE(g_sleeps.empty());

    // Application id 0 undoes the start: no service, no interfaces, the game runs on.
    Configure(0);
    // With application id 0, start-up fails and undoes itself: every interface getter answers null
    // and the local id is 0.
    EXPECT_EQ(qOnlineSteamInit(), 0);
    EXPECT_FALSE(qOnlineIsInitialised());
    EXPECT_EQ(Service(), nullptr);
    EXPECT_EQ(qOnlineUser(), nullptr);
    EXPECT_EQ(qOnlineFriends(), nullptr);
    EXPECT_EQ(qOnlineUserStats(), nullptr);
    EXPECT_EQ(qOnlineGetLocalSteamId(), 0u);
}

TEST_F(OnlineClientTest, FeatureFlagsAllOn)
{
    // A zero flag word leaves every feature on.
    EXPECT_EQ(OnlineFeatureFlags, 0u);
    EXPECT_TRUE(qOnlineIsMultiplayerEnabled());
    EXPECT_TRUE(qOnlineIsStatsEnabled());
    EXPECT_TRUE(qOnlineIsPCOnlineEnabled());
}

TEST_F(OnlineClientTest, LocalSteamIdIsAValidIndividualId)
{
    ASSERT_EQ(qOnlineSteamInit(), 1);
    const uint64_t id = qOnlineGetLocalSteamId();
    EXPECT_EQ(id >> 56, 1u);              // universe
    EXPECT_EQ((id >> 52) & 0xF, 1u);      // individual
    EXPECT_LE((id >> 32) & 0xFFFFF, 4u);  // instance
    EXPECT_NE(id & 0xFFFFFFFFu, 0u);      // account id
    // The low four bits of the account id equal the service's instance slot.
    EXPECT_EQ(uint32_t(id) & 0xF, uint32_t(Service()->InstanceSlot()));
}

TEST_F(OnlineClientTest, UpdateWithoutStateDispatchesNothing)
{
    ASSERT_EQ(qOnlineSteamInit(), 1);
    qOnlineSetEventCallback(RecordEvent, nullptr);
    GameOverlayActivated_t active{1};
    Service()->PostCallback(GameOverlayActivated_t::callbackId, &active, sizeof(active));
    // Without attached state each step answers 4 and holds back queued callbacks: 500 steps of 100
    // ms deliver neither the overlay change nor any event.
    for (int i = 0; i < 500; ++i)
    {
        AdvanceMs(100);
        EXPECT_EQ(qOnlineUpdate(), 4);
    }
    EXPECT_EQ(qOnlineIsOverlayActive(), 0);
    EXPECT_TRUE(g_events.empty());
    // Attached, the next step delivers it.
    ASSERT_EQ(qOnlineAttach(&state), 1);
    // The overlay callback queued before the attach is delivered on the first attached step.
    EXPECT_EQ(qOnlineUpdate(), 4); // idle
    EXPECT_EQ(qOnlineIsOverlayActive(), 1);
}

TEST_F(OnlineClientTest, SessionNeedsGameStartedCallback)
{
    ASSERT_EQ(qOnlineSteamInit(), 1);
    // Attaching needs a game-started callback; without one, no session is made.
    state.gameStartedCallback = nullptr;
    EXPECT_EQ(qOnlineAttach(&state), 0);
    EXPECT_EQ(qOnlineGetSession(), nullptr);
}

TEST_F(OnlineClientTest, FirstFrameNotifiesEvenWhenSignedIn)
{
    StartAttached();
    qOnlineSetEventCallback(RecordEvent, nullptr);
    qOnlineUpdate();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].code, ONLINE_EVENT_SIGN_IN_CHANGED);
    // Status 2 is signed in; the first step always reports it, even though nothing changed.
    EXPECT_EQ(qOnlineGetSignInStatus(0), 2);
    qOnlineUpdate();
    qOnlineUpdate();
    EXPECT_EQ(g_events.size(), 1u); // unchanged status: no further call
}

struct SignOutCase
{
    int32_t state;
    bool signedInBefore;
    bool ends;
    uint32_t key;
};

TEST_F(OnlineClientTest, SignOutByStateTable)
{
    // States 3, 5, 7, 8, 9 and 10 end the session on sign-out, and 1, 18 and 24 do not. The text
    // depends on whether the user was signed in before.
    const SignOutCase cases[] = {
        {3, true, true, ONLINE_TEXT_SIGNED_OUT},      {5, true, true, ONLINE_TEXT_SIGNED_OUT},
        {7, true, true, ONLINE_TEXT_SIGNED_OUT},      {8, true, true, ONLINE_TEXT_SIGNED_OUT},
        {9, true, true, ONLINE_TEXT_SIGNED_OUT},      {10, true, true, ONLINE_TEXT_SIGNED_OUT},
        {5, false, true, ONLINE_TEXT_NOT_SIGNED_IN},  {8, false, true, ONLINE_TEXT_NOT_SIGNED_IN},
        {1, true, false, 0},                          {24, true, false, 0},
        {18, true, false, 0},                         {1, false, false, 0},
    };
    for (const SignOutCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " signed in before " << c.signedInBefore);
        StartAttached();
        qOnlineSetEventCallback(RecordEvent, nullptr);
        g_events.clear();
        // The signed-in case lets one step record the signed-in status. Otherwise the user is
        // logged off before the first step, so no sign-in is ever seen.
        if (c.signedInBefore)
            qOnlineUpdate();
        else
            Service()->loggedOn = false;
        // Sub-state 55 in the state under test; 55 is what previousSubState must keep.
        qOnlineSetState(55, c.state);
        OnlineSession* s = qOnlineGetSession();
        // A marker bit: an ended session must clear it, and one left running must keep it.
        s->flags = 0x100;
        if (c.signedInBefore)
        {
            Service()->loggedOn = false;
            // Only the event for the loss of sign-in is counted.
            g_events.clear();
        }
        qOnlineUpdate();
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0].code, ONLINE_EVENT_SIGN_IN_CHANGED);
        EXPECT_EQ(qOnlineGetSignInStatus(0), 0);
        if (c.ends)
        {
            EXPECT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
            EXPECT_EQ(s->previousSubState, 55);
            EXPECT_EQ(s->message.textKey, c.key);
            EXPECT_EQ(s->message.acceptTextKey, 0u);
            EXPECT_EQ(s->message.cancelTextKey, ONLINE_TEXT_CANCEL);
            // Cancelling the message leads to state 3, sub-state 32, which the menu's back button
            // also uses.
            EXPECT_EQ(s->message.cancelState, 3);
            EXPECT_EQ(s->message.cancelSubState, 32);
            EXPECT_EQ(s->flags & 0x100, 0u); // ended
            EXPECT_EQ(state.menuVisible, 1);
        }
        else
        {
            EXPECT_EQ(s->subState, 55);
            EXPECT_EQ(s->message.textKey, 0u);
            EXPECT_EQ(s->flags, 0x100u);
        }
        qOnlineSteamShutdown();
        EXPECT_EQ(qOnlineGetSession(), nullptr);
        EXPECT_EQ(qOnlineGetOnlineState(), nullptr);
        // State is reset and the game-started callback restored, since the next case's attach
        // needs it.
        state = OnlineState{};
        state.gameStartedCallback = NoGame;
    }
}

TEST_F(OnlineClientTest, ClientStoppingCountsAsSignOut)
{
    StartAttached();
    qOnlineUpdate();
    qOnlineSetState(60, 7);
    // A client that has stopped is handled as a sign-out from state 7.
    Service()->clientRunning = false;
    EXPECT_EQ(qOnlineIsClientRunning(0), 0);
    qOnlineUpdate();
    EXPECT_EQ(qOnlineGetSession()->message.textKey, ONLINE_TEXT_SIGNED_OUT);
}

TEST_F(OnlineClientTest, LocalUserNames)
{
    char16_t a[80], b[80];
    int32_t capA = 80, capB = 80;
    // No session: empty names.
    ASSERT_EQ(qOnlineSteamInit(), 1);
    // Filled with 'x' so the test can see that the names were emptied.
    a[0] = b[0] = u'x';
    qOnlineGetLocalUserName(0, a, b, &capA, &capB);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(capA, 0);
    EXPECT_EQ(capB, 0);

    ASSERT_EQ(qOnlineAttach(&state), 1);
    const char* persona = Service()->GetPersonaName();
    // The persona name is cut at 64 characters.
    const int32_t expected = int32_t(std::min<size_t>(std::strlen(persona), 64));
    capA = 80;
    capB = 80;
    qOnlineGetLocalUserName(0, a, b, &capA, &capB);
    EXPECT_EQ(capA, expected);
    EXPECT_EQ(capB, expected);
    for (int32_t i = 0; i < expected; ++i)
        EXPECT_EQ(a[i], char16_t(uint8_t(persona[i])));
    EXPECT_EQ(a[expected], 0);

    // A second local user gets empty names of length 0.
    capA = 80;
    capB = 80;
    a[0] = b[0] = u'x';
    qOnlineGetLocalUserName(1, a, b, &capA, &capB);
    EXPECT_EQ(capA, 0);
    EXPECT_EQ(capB, 0);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(b[0], 0);

    // A small buffer is cut and terminated; an absent one reports 0.
    char16_t small[3] = {u'x', u'x', u'x'};
    int32_t capSmall = 3, capNone = 50;
    // A 3-unit buffer holds two characters and a terminator, and the length reports what was kept;
    // an absent buffer reports 0.
    qOnlineGetLocalUserName(0, small, nullptr, &capSmall, &capNone);
    EXPECT_EQ(small[2], 0);
    EXPECT_EQ(capSmall, int32_t(qkWStrLen(small)));
    EXPECT_EQ(capNone, 0);
}

TEST_F(OnlineClientTest, LocalPlayerRefresh)
{
    StartAttached();
    OnlineSession* s = qOnlineGetSession();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_IDLE);
    // The refresh is only flagged at attach time and carried out by the next step.
    EXPECT_EQ(s->localPlayerRefreshPending, 1);
    qOnlineUpdate();
    EXPECT_EQ(s->localPlayerRefreshPending, 0);
    EXPECT_EQ(s->localPlayerCount, 1);
    EXPECT_EQ(s->localUserSlots[0], &s->localPlayer);
    // The name field holds 63 characters plus a terminator.
    EXPECT_STREQ(s->localPlayer.name, std::string(Service()->GetPersonaName()).substr(0, 63).c_str());
    EXPECT_EQ(s->localPlayer.name[63], 0);
    EXPECT_EQ(s->localPlayer.steamId, Service()->GetSteamID());
    // The join flag is 0 while the join-mode word is -1, and 1 once the word is 0 and the player
    // is refreshed.
    EXPECT_EQ(s->localPlayer.joinFlag, 0); // join-mode word -1
    s->joinModeWord = 0;
    qOnlineRefreshLocalPlayer();
    EXPECT_EQ(s->localPlayer.joinFlag, 1);
}

TEST_F(OnlineClientTest, InvitationRoutingAndNullCallback)
{
    StartAttached();
    qOnlineSetEventCallback(RecordEvent, nullptr);
    qOnlineUpdate();
    g_events.clear();
    // With routing on, a join request is passed to the game as an accepted invitation.
    qOnlineSetJoinRequestRouting(1);
    GameLobbyJoinRequested_t join{};
    join.lobbyId = 0x0186000000000001ull;
    Service()->PostCallback(GameLobbyJoinRequested_t::callbackId, &join, sizeof(join));
    qOnlineUpdate();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].code, ONLINE_EVENT_INVITE_ACCEPTED);
    // A null callback also clears the routing.
    qOnlineSetEventCallback(nullptr, nullptr);
    EXPECT_FALSE(qOnlineRoutesJoinRequests());
    qOnlineSetEventCallback(RecordEvent, nullptr);
    Service()->PostCallback(GameLobbyJoinRequested_t::callbackId, &join, sizeof(join));
    qOnlineUpdate();
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(OnlineClientTest, MessageStateStepsAnswerZero)
{
    StartAttached();
    qOnlineUpdate();
    // The last argument 1 shows the message at once.
    qOnlineShowMessage(0x1234, 0, 0, 0, ONLINE_TEXT_CANCEL, 3, 32, 1);
    EXPECT_EQ(qOnlineUpdate(), 0);
    EXPECT_EQ(qOnlineGetInterface()->stepResult, 0);
}

TEST_F(OnlineClientTest, ShutdownUnregistersListeners)
{
    StartAttached();
    qOnlineSteamShutdown();
    ASSERT_EQ(qOnlineSteamInit(), 1);
    ASSERT_EQ(qOnlineAttach(&state), 1);
    qOnlineUpdate();
    // Exactly one 331 listener again: a stale one would have been freed and still be called.
    GameOverlayActivated_t active{1};
    Service()->PostCallback(GameOverlayActivated_t::callbackId, &active, sizeof(active));
    qOnlineUpdate();
    EXPECT_EQ(qOnlineIsOverlayActive(), 1);
}
} // namespace
} // namespace onlinetest
