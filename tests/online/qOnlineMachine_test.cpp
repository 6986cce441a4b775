// The session state machine: transitions per state from tables, with a fake lobby seam and recorded sends.
#include "OnlineTestSupport.h"

#include "online/qNetSession.h"
#include "online/qNetUserTable.h"
#include "online/qOnlineLobbyHooks.h"
#include "online/qOnlineMachine.h"
#include "online/qOnlineServices.h"
#include "online/qOnlineMessages.h"
#include "online/qOnlineSlots.h"

#include <cstring>
#include <vector>

namespace onlinetest
{
namespace
{
struct FakeLobby
{
    int32_t stepResult = 0;
    int exists = 0;
    int createOk = 1;
    int32_t listState = 1;
    int32_t listCount = 0;
    int requestOk = 1;
    int userTableOk = 1;
    int hostGameOk = 1;
    int gameReady = 0;
    int joined = -1;
    int leaving = 0;
    OnlineLocalPlayer* hostJoined = nullptr;
};
// The hooks are captureless lambdas, so they reach the canned answers through this global; SetUp
// and the table-driven tests reset it to a fresh FakeLobby, whose defaults are a successful
// create, list state 1, an empty list and joined -1 meaning no entry joined yet.
FakeLobby g_lobby;

// One recorded outgoing packet: the index it went to, the kind read from bytes 8 to 11 and the
// word from bytes 12 to 15.
struct Sent
{
    int to;
    uint32_t kind;
    uint32_t word;
};
// Accumulates across steps until cleared, so tests clear it just before the part whose sends they
// inspect.
std::vector<Sent> g_sent;

// Installed as the send hook in SetUp; the fourth argument is ignored and every packet is assumed
// to be at least 12 bytes long for the kind read.
uint32_t RecordSend(int index, uint8_t* packet, int length, int)
{
    // Packets shorter than 16 bytes have no word, so it stays 0; memcpy reads the fields without
    // needing aligned offsets.
    uint32_t word = 0;
    if (length >= 16)
        std::memcpy(&word, packet + 12, 4);
    uint32_t kind = 0;
    std::memcpy(&kind, packet + 8, 4);
    g_sent.push_back({index, kind, word});
    // Returning the full length makes every send look complete to the machine.
    return uint32_t(length);
}

OnlineLobbyHooks FakeHooks()
{
    OnlineLobbyHooks h{};
    // A create sets exists to createOk, so a failed create also leaves no lobby behind; tests read
    // exists afterwards to see whether one was built.
    h.createLobby = [](int32_t) { return g_lobby.exists = g_lobby.createOk; };
    h.lobbyExists = [] { return g_lobby.exists; };
    h.lobbyStep = [] { return g_lobby.stepResult; };
    // The comma operator records which list entry was joined and still reports success.
    h.joinListEntry = [](int32_t i) { return (g_lobby.joined = i), 1; };
    h.startLeaving = [] { g_lobby.leaving = 1; };
    // Clearing exists here lets the menu tests check that leaving tore the lobby down.
    h.deleteLobbyObjects = [] { g_lobby.exists = 0; };
    h.requestList = [](int32_t) { return g_lobby.requestOk; };
    h.listRequestState = [] { return g_lobby.listState; };
    h.listCount = [] { return g_lobby.listCount; };
    h.createHostUserTable = [] { return g_lobby.userTableOk; };
    h.joinHostUser = [](OnlineLocalPlayer* user) { return (g_lobby.hostJoined = user), 1; };
    h.hostNetworkGame = [] { return g_lobby.hostGameOk; };
    h.networkGameReady = [] { return g_lobby.gameReady; };
    return h;
}

class OnlineMachineTest : public OnlineTest
{
  protected:
    // The session pointer is taken after StartAttached, and one local player is set because the
    // menu entries refuse to act with none.
    void SetUp() override
    {
        OnlineTest::SetUp();
        StartAttached();
        s = qOnlineGetSession();
        s->localPlayerCount = 1;
        g_lobby = FakeLobby{};
        g_sent.clear();
        const OnlineLobbyHooks hooks = FakeHooks();
        qOnlineSetLobbyHooks(&hooks);
        qOnlineSetMessageSendHook(RecordSend);
    }
    // Hooks are removed before the base teardown so no later test sends through this fixture's
    // fakes.
    void TearDown() override
    {
        qOnlineSetLobbyHooks(nullptr);
        qOnlineSetMessageSendHook(nullptr);
        OnlineTest::TearDown();
    }
    // A lobby with its transport: host (own index 0) or a client.
    void InLobby(int32_t ownIndex)
    {
        // Points the session at the fixture-owned table and transport, which live as long as the
        // test; own index 0 makes this side the host.
        s->ownIndex = ownIndex;
        s->userTable = &table;
        s->netSession = &net;
        s->maxPlayers = 4;
    }
    void Join(int32_t index, uint8_t peer)
    {
        // joinState 4 is the value the host gives its own record and the clients it admits, so a
        // record set here counts as a present player.
        s->tableA[index].joinState = 4;
        s->tableA[index].inUse = 1;
        s->tableA[index].peerIndex = peer;
    }
    // Matches any destination and any order; tests that need a count or a target filter g_sent
    // themselves.
    bool SentKind(uint32_t kind) const
    {
        for (const Sent& x : g_sent)
            if (x.kind == kind)
                return true;
        return false;
    }
    OnlineSession* s = nullptr;
    NetUserTable table{};
    NetSession net{};
};

TEST_F(OnlineMachineTest, HostFromTheMenuPassesThroughStateOneForOneFrame)
{
    qOnlineSetState(30, 3);
    ASSERT_EQ(qOnlineMenuHost(), 1);
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->subState, 63);
    qOnlineStepMachine();
    EXPECT_EQ(s->state, 5);
    EXPECT_EQ(s->subState, 63);
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 64);
    EXPECT_STREQ(s->gameName, "TarskTech Test");
    state.attributes[3] = 6; // wanted players
    state.attributes[4] = 9; // private slots, more than the players
    // Sub-state 64 reads the attributes: 6 wanted players gives maxPlayers 6, and the 9 private
    // slots are cut to those 6, leaving 6 - 6 = 0 public slots.
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 65);
    EXPECT_EQ(s->maxPlayers, 6);
    EXPECT_EQ(s->privateSlots, 6);
    EXPECT_EQ(s->publicSlots, 0);
    EXPECT_EQ(s->dialog, ONLINE_DIALOG_CREATING);
    EXPECT_EQ(s->statusTimer.textKey, ONLINE_TEXT_CREATING);
    // While lobbyStep answers 0 the machine stays at 65 and the step returns 1.
    EXPECT_EQ(qOnlineStepMachine(), 1);
    EXPECT_EQ(s->subState, 65);
    // An answer of 2 finishes the lobby; sub-state 66 then hands over to state 7 at 162.
    g_lobby.stepResult = 2;
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 66);
    qOnlineStepMachine();
    EXPECT_EQ(s->state, 7);
    EXPECT_EQ(s->subState, 162);
}

TEST_F(OnlineMachineTest, MenuEntriesActOnlyInTheMenuWithLocalPlayers)
{
    qOnlineSetState(30, 5);
    // In state 5 both menu entries refuse; with zero local players they refuse again, and the
    // refused quick match leaves requestedPlayersDefault at 16.
    EXPECT_EQ(qOnlineMenuHost(), 0);
    EXPECT_EQ(qOnlineMenuQuickMatch(3), 0);
    qOnlineSetState(30, 3);
    s->localPlayerCount = 0;
    EXPECT_EQ(qOnlineMenuHost(), 0);
    EXPECT_EQ(qOnlineMenuQuickMatch(40), 0);
    EXPECT_EQ(s->requestedPlayersDefault, 16);
    s->localPlayerCount = 1;
    // An accepted quick match with -2 players stores 0 and enters state 9 at 57.
    EXPECT_EQ(qOnlineMenuQuickMatch(-2), 1);
    EXPECT_EQ(s->requestedPlayersDefault, 0);
    EXPECT_EQ(s->state, 9);
    EXPECT_EQ(s->subState, 57);
}

// One step of the lobby flow from a sub-state with the fake's answers.
TEST_F(OnlineMachineTest, LobbyFlowTransitions)
{
    // Each row is a starting sub-state, the fake's answers and the expected state, sub-state and
    // message key, where a key of 0 means no message; for example from 52 a finished list (state
    // 5) with 2 entries goes to 43, but with none goes to 53.
    struct Row
    {
        int32_t subState;
        int32_t stepResult;
        int32_t listState;
        int32_t listCount;
        int exists;
        int createOk;
        int requestOk;
        int32_t state;
        int32_t expectSub;
        uint32_t messageKey;
    } rows[] = {
        {43, 0, 1, 0, 0, 1, 1, 5, 45, 0},
        {43, 0, 1, 0, 0, 0, 1, 5, 50, 0},
        {46, 0, 1, 0, 1, 1, 1, 5, 46, 0},
        {46, 2, 1, 0, 1, 1, 1, 5, 49, 0},
        {46, 1, 1, 0, 1, 1, 1, 5, 2, ONLINE_TEXT_LOBBY_FAILED},
        {49, 0, 1, 0, 1, 1, 1, 7, 171, 0},
        {50, 0, 1, 0, 1, 1, 1, 3, 31, 0},
        {51, 0, 1, 0, 0, 1, 1, 5, 52, 0},
        {51, 0, 0, 0, 0, 1, 1, 5, 2, ONLINE_TEXT_CONNECT_FAILED},
        {51, 0, 3, 0, 0, 1, 1, 5, 2, ONLINE_TEXT_NOT_SIGNED_IN},
        {52, 0, 1, 0, 0, 1, 1, 5, 52, 0},
        {52, 0, 4, 0, 0, 1, 1, 5, 53, 0},
        {52, 0, 5, 0, 0, 1, 1, 5, 53, 0},
        {52, 0, 5, 2, 0, 1, 1, 5, 43, 0},
        {52, 0, 7, 0, 0, 1, 1, 5, 2, ONLINE_TEXT_NOT_SIGNED_IN},
        {53, 0, 1, 0, 0, 1, 1, 5, 55, 0},
        {54, 0, 1, 0, 0, 1, 1, 5, 51, 0},
        {59, 0, 1, 0, 0, 1, 0, 5, 2, ONLINE_TEXT_CONNECT_FAILED},
        {56, 0, 1, 0, 0, 1, 0, 5, 50, 0},
        {63, 0, 1, 0, 0, 0, 1, 5, 50, 0},
        {63, 0, 1, 0, 1, 0, 1, 5, 64, 0},
        {65, 1, 1, 0, 1, 1, 1, 5, 2, ONLINE_TEXT_LOBBY_FAILED},
        {66, 0, 1, 0, 1, 1, 1, 7, 162, 0},
        {67, 0, 1, 0, 1, 1, 1, 5, 68, 0},
        {67, 0, 1, 0, 0, 1, 1, 5, 50, 0},
        {68, 0, 1, 0, 1, 1, 1, 5, 68, 0},
        {68, 1, 1, 0, 1, 1, 1, 5, 50, 0},
        {99, 0, 1, 0, 1, 1, 1, 5, 50, 0},
    };
    for (const Row& r : rows)
    {
        // The trace packs sub-state, list state and step result, so the row {52, 0, 5, 2, ...}
        // shows as 52 * 1000 + 5 * 10 + 0 = 52050; listCount, exists and createOk are not in it,
        // so both rows starting at 63 show as 63010.
        SCOPED_TRACE(r.subState * 1000 + r.listState * 10 + r.stepResult);
        // A fresh fake per row keeps one row's joined or leaving record from leaking into the
        // next.
        g_lobby = FakeLobby{};
        g_lobby.stepResult = r.stepResult;
        g_lobby.listState = r.listState;
        g_lobby.listCount = r.listCount;
        g_lobby.exists = r.exists;
        g_lobby.createOk = r.createOk;
        g_lobby.requestOk = r.requestOk;
        // Clearing the message makes rows that expect key 0 fail if a stale key survived from the
        // row before.
        s->message = {};
        // The sub-state comes first and the state second, so this starts the row in state 5 at its
        // sub-state.
        qOnlineSetState(r.subState, 5);
        qOnlineStepMachine();
        EXPECT_EQ(s->state, r.state);
        EXPECT_EQ(s->subState, r.expectSub);
        EXPECT_EQ(s->message.textKey, r.messageKey);
    }
}

TEST_F(OnlineMachineTest, QuickMatchJoinsTheFirstLobbyOrShowsTheEmptyDialog)
{
    qOnlineSetState(30, 3);
    ASSERT_EQ(qOnlineMenuQuickMatch(0), 1);
    qOnlineStepMachine(); // 57
    EXPECT_EQ(s->subState, 58);
    qOnlineStepMachine(); // 58: the list request
    EXPECT_EQ(s->subState, 51);
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 52);
    g_lobby.listState = 5;
    g_lobby.listCount = 3;
    // A finished list with 3 entries selects entry 0 in display slot 4 and goes straight to 43
    // without opening the list dialog.
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 43);
    EXPECT_EQ(s->listShown, 1);
    EXPECT_EQ(state.displaySlots[4].selection, 0);
    EXPECT_NE(s->dialog, ONLINE_DIALOG_LIST);
    qOnlineStepMachine(); // 43: the lobby object
    // Sub-state 45 joins the selected entry, which the fake records as index 0.
    qOnlineStepMachine(); // 45: join the selection
    EXPECT_EQ(g_lobby.joined, 0);
    EXPECT_EQ(s->subState, 46);

    // None found: the empty quick-match dialog, its form chosen by the requested count.
    for (int32_t requested : {0, 4})
    {
        SCOPED_TRACE(requested);
        // customList is cleared so the empty result takes the quick-match path; with no entries 52
        // goes to 53 and 53 to 55, where a non-zero requested count picks the other dialog form.
        s->customList = 0;
        s->requestedPlayersDefault = requested;
        g_lobby.listCount = 0;
        qOnlineSetState(52, 9);
        qOnlineStepMachine();
        EXPECT_EQ(s->subState, 53);
        qOnlineStepMachine();
        EXPECT_EQ(s->subState, 55);
        EXPECT_EQ(s->dialog, requested ? ONLINE_DIALOG_QUICK_EMPTY_COUNT : ONLINE_DIALOG_QUICK_EMPTY);
    }
}

// A client not connected in 30000 ms, or not in table A 12000 ms after connecting, fails by its cause.
TEST_F(OnlineMachineTest, ClientConnectionFailsByCause)
{
    struct Row
    {
        uint32_t cause;
        uint32_t key;
    } rows[] = {{0x400, ONLINE_TEXT_HOST_REJECTED},
                {0x20000, ONLINE_TEXT_HOST_FULL},
                {0x40000, ONLINE_TEXT_HOST_LOST},
                {0, ONLINE_TEXT_CONNECT_FAILED}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.cause);
        s->message = {};
        // Sub-state 171 keeps only the 0x1000 bit of these flags as it moves to 172.
        s->flags = 0x800 | 0x1000;
        qOnlineSetState(171, 7);
        qOnlineStepMachine();
        EXPECT_EQ(s->subState, 172);
        EXPECT_EQ(s->flags, 0x1000u); // masked by the kept flags
        s->flags |= r.cause;
        // One millisecond short of the timeout the machine still waits and the step returns 1; the
        // last millisecond fails it with the key chosen by the cause bit, which is then cleared
        // again.
        AdvanceMs(ONLINE_CONNECT_TIMEOUT_MS - 1);
        EXPECT_EQ(qOnlineStepMachine(), 1);
        EXPECT_EQ(s->subState, 172);
        AdvanceMs(1);
        qOnlineStepMachine();
        EXPECT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
        EXPECT_EQ(s->previousSubState, 1);
        EXPECT_EQ(s->message.textKey, r.key);
        EXPECT_EQ(s->message.cancelState, 7);
        EXPECT_EQ(s->message.cancelSubState, 114);
        EXPECT_EQ(s->flags, 0x1000u);
    }

    // Connected, but the local player never appears in table A.
    s->flags = 0;
    qOnlineSetState(171, 7);
    qOnlineStepMachine();
    // The 0x20 bit marks the client connected, which moves 172 to 179 and sets 0x800 while it
    // waits for its table A entry.
    s->flags |= 0x20;
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 179);
    EXPECT_TRUE(s->flags & 0x800);
    AdvanceMs(ONLINE_TABLE_TIMEOUT_MS - 1);
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 179);
    AdvanceMs(1);
    qOnlineStepMachine();
    // At the table timeout it drops back to 172 with only 0x200 set, and the next step there
    // reports the plain connect failure.
    EXPECT_EQ(s->subState, 172);
    EXPECT_EQ(s->flags, 0x200u);
    qOnlineStepMachine();
    EXPECT_EQ(s->message.textKey, ONLINE_TEXT_CONNECT_FAILED);

    // It appears in time: the lobby.
    s->flags = 0x20;
    qOnlineSetState(172, 7);
    qOnlineStepMachine();
    InLobby(2);
    // With own index 2 joined in table A, the connected client reaches the lobby at 173.
    Join(2, 2);
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 173);
}

TEST_F(OnlineMachineTest, HostWhoseRemotePlayersLeftKeepsPlayingOnlyWithOptionBit3)
{
    for (int32_t options : {0x8, 0})
    {
        SCOPED_TRACE(options);
        InLobby(0);
        // Table A is emptied so the host's own record is the only present player.
        std::memset(s->tableA, 0, sizeof(s->tableA));
        Join(0, 0);
        state.hostOptions = options;
        // 0x4 is the game-running bit, which the start test shows being set when a game begins.
        s->flags = 0x4;
        g_sent.clear();
        s->message = {};
        qOnlineSetState(185, 8);
        EXPECT_EQ(qOnlineStepMachine(), 8);
        if (options)
        {
            // With option bit 3 the lone host stays at 185, and the step returns 8 both before and
            // after a remote player joins.
            EXPECT_EQ(s->subState, 185);
            Join(1, 1);
            EXPECT_EQ(qOnlineStepMachine(), 8);
            EXPECT_EQ(s->subState, 185);
            continue;
        }
        // Without it the machine goes to 191, which sends the game-ended message, shows ALL_LEFT
        // with 170 as the cancel target and clears the game-running bit.
        EXPECT_EQ(s->subState, 191);
        qOnlineStepMachine();
        EXPECT_TRUE(SentKind(ONLINE_MSG_GAME_ENDED));
        EXPECT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
        EXPECT_EQ(s->message.textKey, ONLINE_TEXT_ALL_LEFT);
        EXPECT_EQ(s->message.cancelSubState, 170);
        EXPECT_EQ(s->flags & 0x4, 0u);
    }
}

TEST_F(OnlineMachineTest, LeaveRequests)
{
    InLobby(1);
    qOnlineSetState(173, 7);
    qOnlineShowMessage(ONLINE_TEXT_HOST_QUIT, 0, 0, 0, ONLINE_TEXT_CANCEL, 7, 114, 1);
    const uint32_t flags = s->flags;
    // While a message is showing the client's leave request is refused and leaves the flags as
    // they were.
    EXPECT_EQ(qOnlineRequestLeave(0), 0);
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
    EXPECT_EQ(s->flags, flags);
    qOnlineSetState(173, 7);
    // From 173 the client's request succeeds, moving to 116 and setting 0x80000.
    EXPECT_EQ(qOnlineRequestLeave(0), 1);
    EXPECT_EQ(s->subState, 116);
    EXPECT_TRUE(s->flags & 0x80000);

    // The host: silent sets the quit notice; in the menu nothing; in a game it ends it (189).
    InLobby(0);
    s->flags = 0;
    qOnlineSetState(30, 3);
    // In the menu a silent host request returns 0 but still marks the quit notice as sent.
    EXPECT_EQ(qOnlineRequestLeave(1), 0);
    EXPECT_EQ(s->quitNoticeSent, 1);
    qOnlineSetState(185, 8);
    // During a game the host moves to 189, and a repeated request still returns 1.
    EXPECT_EQ(qOnlineRequestLeave(0), 1);
    EXPECT_EQ(s->subState, 189);
    EXPECT_EQ(qOnlineRequestLeave(0), 1); // already requested
}

// Record 0 becomes the hosting local user (who joins the user table) only when its slot is set; its
// valueA is the local player entry's value and its privateSlot the entry's join flag.
TEST_F(OnlineMachineTest, HostRecordZeroIsTheHostingLocalUser)
{
    struct Case
    {
        bool slotSet;
        int32_t value, joinFlag;
    };
    const Case cases[] = {{true, 7, 1}, {true, -3, 0}, {false, 7, 1}};
    for (const Case& c : cases)
    {
        g_lobby.hostJoined = nullptr;
        std::strcpy(s->localPlayer.name, "Ann");
        s->localPlayer.value = c.value;
        s->localPlayer.joinFlag = c.joinFlag;
        // localUserIndex selects slot 1, so only that slot decides whether record 0 is filled.
        s->localUserIndex = 1;
        s->localUserSlots[1] = c.slotSet ? &s->localPlayer : nullptr;
        s->defaultPlayerValue = 5;
        qOnlineSetState(162, 7);
        qOnlineStepMachine();
        EXPECT_EQ(s->subState, 163);
        EXPECT_EQ(qOnlineSessionStateWord(), 7); // nothing published: the machine's state word
        const OnlinePlayerRecord& r = s->tableA[0];
        if (!c.slotSet)
        {
            EXPECT_EQ(g_lobby.hostJoined, nullptr);
            EXPECT_EQ(r.inUse, 0);
            continue;
        }
        EXPECT_EQ(g_lobby.hostJoined, &s->localPlayer) << c.value;
        EXPECT_EQ(r.valueA, c.value);
        EXPECT_EQ(r.privateSlot, c.joinFlag);
        EXPECT_EQ(r.valueB, 5);
        EXPECT_EQ(r.joinState, 4);
        EXPECT_STREQ(r.name, "Ann");
    }
    // The slot points into the session itself, so it is cleared before the next test sees it.
    s->localUserSlots[1] = nullptr;
}

TEST_F(OnlineMachineTest, HostLobbyStartsAndEndsAGame)
{
    std::strcpy(s->localPlayer.name, "Ann");
    s->localUserSlots[0] = &s->localPlayer;
    qOnlineSetState(162, 7);
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 163);
    EXPECT_EQ(s->tableA[0].joinState, 4);
    EXPECT_STREQ(s->tableA[0].name, "Ann");
    InLobby(0);
    s->tableA[1].joinState = 1; // a client announced itself
    s->tableA[1].peerIndex = 1;
    qOnlineStepMachine(); // 163 runs 164
    EXPECT_EQ(s->subState, 164);
    // Sub-state 164 admits the client that announced itself with joinState 1, raising it to 4 and
    // sending it the settings.
    qOnlineStepMachine();
    EXPECT_EQ(s->tableA[1].joinState, 4);
    EXPECT_TRUE(SentKind(ONLINE_MSG_SETTINGS));

    g_sent.clear();
    ASSERT_EQ(qOnlineHostStartGame(), 1);
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 168);
    // Besides the host's status (its players were listed again), one game-starting message to the client.
    std::vector<Sent> starting;
    for (const Sent& x : g_sent)
        if (x.kind == ONLINE_MSG_GAME_STARTING)
            starting.push_back(x);
    // Exactly one game-starting message goes out, addressed to index 1, the announced client's
    // peer.
    ASSERT_EQ(starting.size(), 1u);
    EXPECT_EQ(starting[0].to, 1);
    EXPECT_EQ(s->tableBValid, 1);
    EXPECT_TRUE(s->flags & 0x4);
    // A second start is refused while the game-running bit is set.
    EXPECT_EQ(qOnlineHostStartGame(), 0); // a game runs
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 168);
    g_lobby.gameReady = 1;
    // The machine waits at 168 until the network game is ready; two more steps then reach state 8
    // at 185 and mark the game state in the host.
    qOnlineStepMachine();
    qOnlineStepMachine();
    EXPECT_EQ(s->state, 8);
    EXPECT_EQ(s->subState, 185);
    EXPECT_EQ(state.isInGameState, 1);

    ASSERT_EQ(qOnlineRequestLeave(0), 1);
    g_sent.clear();
    // The leave request sends the game-ended message and returns to state 7, going 181, 170 and
    // back to the lobby at 164 with both 0x80000 and 0x4 cleared.
    qOnlineStepMachine(); // 189
    EXPECT_TRUE(SentKind(ONLINE_MSG_GAME_ENDED));
    EXPECT_EQ(s->state, 7);
    EXPECT_EQ(s->subState, 181);
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 170);
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 164);
    EXPECT_EQ(s->flags & 0x80004, 0u);
}

TEST_F(OnlineMachineTest, ClientFollowsTheHostsStartAndEnd)
{
    InLobby(1);
    Join(0, 0);
    Join(1, 1);
    qOnlineSetState(173, 7);
    uint8_t packet[ONLINE_MESSAGE_MAX] = {};
    int32_t n = qOnlineBuildGameStarting(packet, 1, 0, 1);
    // A game-starting message takes the client from 173 to 176; steps through 177 then bring it
    // into state 8 at 186, where each step returns 9.
    ASSERT_EQ(qOnlineHandleClientMessage(packet, uint32_t(n)), 1);
    EXPECT_EQ(s->subState, 176);
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 177);
    qOnlineStepMachine();
    EXPECT_EQ(s->state, 8);
    EXPECT_EQ(s->subState, 186);
    EXPECT_EQ(qOnlineStepMachine(), 9);

    // The host quits: kind 3 with a non-zero word shows the message once back in the lobby.
    n = qOnlineBuildGameEnded(packet, 1, 0);
    ASSERT_EQ(qOnlineHandleClientMessage(packet, uint32_t(n)), 1);
    // After the game-ended message one step returns the client to state 7 and shows ALL_LEFT, with
    // 182 as the sub-state to resume and the 0x8004 bits cleared.
    qOnlineStepMachine();
    EXPECT_EQ(s->state, 7);
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
    EXPECT_EQ(s->previousSubState, 182);
    EXPECT_EQ(s->message.textKey, ONLINE_TEXT_ALL_LEFT);
    EXPECT_EQ(s->flags & 0x8004, 0u);
}

TEST_F(OnlineMachineTest, SessionLostShowsItsMessageWhenLeaving)
{
    InLobby(1);
    qOnlineSetState(173, 7);
    // With 0x100 and 0x400000 set the lobby goes through 188 to 166, choosing PLAYER_REMOVED and
    // setting 0x100000.
    s->flags |= 0x100 | 0x400000;
    qOnlineStepMachine(); // 188
    EXPECT_EQ(s->subState, 166);
    EXPECT_EQ(s->message.textKey, ONLINE_TEXT_PLAYER_REMOVED);
    EXPECT_TRUE(s->flags & 0x100000);
    // Sub-state 166 shows the message with 5 and 67 as its cancel target, clears 0x500000 and
    // drops the user table.
    qOnlineStepMachine(); // 166
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
    EXPECT_EQ(s->message.cancelState, 5);
    EXPECT_EQ(s->message.cancelSubState, 67);
    EXPECT_EQ(s->flags & 0x500000, 0u);
    EXPECT_EQ(s->userTable, nullptr);
}

TEST_F(OnlineMachineTest, OnlineMenuTransitions)
{
    // The expected outcome at 29 follows the live sign-in status, so the row stays correct either
    // way.
    const bool signedIn = qOnlineGetSignInStatus(0) == 2;
    struct Row
    {
        int32_t subState;
        int32_t expectState;
        int32_t expectSub;
        // result is the step's return value; only 32 returns non-zero, leaving state 1 idle with
        // 5.
        int32_t result;
    } rows[] = {
        {11, 3, 29, 0},
        {13, 3, 29, 0},
        {22, 3, 32, 0},
        {29, 3, signedIn ? 30 : 21, 0},
        {21, 3, ONLINE_SUBSTATE_MESSAGE, 0},
        {31, 3, 30, 0},
        {32, 1, ONLINE_SUBSTATE_IDLE, 5},
        {77, 3, 77, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.subState);
        InLobby(0);
        g_lobby.exists = 1;
        qOnlineSetState(r.subState, 3);
        EXPECT_EQ(qOnlineStepMachine(), r.result);
        EXPECT_EQ(s->state, r.expectState);
        EXPECT_EQ(s->subState, r.expectSub);
        // Sub-states 13, 31 and 32 tear down both the user table and the lobby objects.
        if (r.subState == 13 || r.subState == 31 || r.subState == 32)
        {
            EXPECT_EQ(s->userTable, nullptr);
            EXPECT_EQ(g_lobby.exists, 0);
        }
    }
    qOnlineSetState(21, 3);
    qOnlineStepMachine();
    // Sub-state 21 reports NOT_SIGNED_IN, and cancelling it leads to 32 in state 3.
    EXPECT_EQ(s->message.textKey, ONLINE_TEXT_NOT_SIGNED_IN);
    EXPECT_EQ(s->message.cancelState, 3);
    EXPECT_EQ(s->message.cancelSubState, 32);
    qOnlineSetState(31, 3);
    qOnlineStepMachine();
    // From 31 the second step, at 30, shows the menu and its dialog.
    qOnlineStepMachine();
    EXPECT_EQ(state.menuShown, 1);
    EXPECT_EQ(s->dialog, ONLINE_DIALOG_MENU);
}

TEST_F(OnlineMachineTest, NoLobbyByDefault)
{
    qOnlineSetLobbyHooks(nullptr);
    qOnlineSetState(63, 5);
    // With no hooks installed, creating a lobby at 63 ends at 50 and hosting at 162 ends at 166.
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 50);
    qOnlineSetState(162, 7);
    qOnlineStepMachine();
    EXPECT_EQ(s->subState, 166);
}
} // namespace
} // namespace onlinetest

namespace onlinetest
{
namespace
{
TEST_F(OnlineMachineTest, HostStartsWhenReadyOnlyWithItsLobbyIdleAndNoGame)
{
    struct Case
    {
        int exists;
        uint32_t transportFlags;
        uint32_t sessionFlags;
        int expected;
    };
    // Each case is lobby exists, transport flags, session flags and the expected result: only an
    // existing lobby with transport bit 0x200000 clear and no game running starts.
    const Case cases[] = {
        {1, 0, 0, 1}, {0, 0, 0, 0}, {1, 0x200000, 0, 0}, {1, 0, 0x4, 0},
    };
    for (const Case& c : cases)
    {
        InLobby(0);
        qOnlineSetState(164, 7);
        g_lobby.exists = c.exists;
        net.flags = c.transportFlags;
        s->flags = c.sessionFlags;
        EXPECT_EQ(qOnlineHostStartWhenReady(), c.expected) << c.exists << " " << c.transportFlags;
        // A successful start moves 164 to 167; a refused one leaves the sub-state alone.
        EXPECT_EQ(s->subState, c.expected ? 167 : 164);
    }
    // The session's pointers to fixture-owned objects are cleared before those objects go away.
    s->userTable = nullptr;
    s->netSession = nullptr;
}
} // namespace
} // namespace onlinetest
