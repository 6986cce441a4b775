// The lobby object and list over the scripted store service, and the peer hooks against golden packets
// with a second service instance as the remote peer.
#include "OnlineTestSupport.h"

#include "online/qNetReplication.h"
#include "online/qNetSession.h"
#include "online/qNetUserTable.h"
#include "online/qOnlineLobby.h"
#include "online/qOnlineLobbyHooks.h"
#include "online/qOnlineP2P.h"
#include "support/WaitUntil.h"

#include <arpa/inet.h>

#include <cstring>
#include <memory>

namespace onlinetest
{
namespace
{
class LobbyTest : public OnlineTest
{
  protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        PlStoreConfig config = Config();
        // A 30 ms wait for the lobby list keeps the list tests short.
        config.listWaitMs = 30;
        plStoreConfigure(config);
        StartAttached();
        s = qOnlineGetSession();
        // Every test starts with a session of 4 players, all 4 slots public.
        s->maxPlayers = 4;
        s->publicSlots = 4;
    }
    void TearDown() override
    {
        // A test that started a game leaves the lobby's network part running: end it, and the transport
        // it started, so the next test meets none.
        qOnlineLobbyEndNetwork();
        qOnlineLobbyDeleteObjects();
        qOnlineP2PDestroyListener();
        // qNetStop is called until the transport reports it has stopped, at most 16 times, so
        // teardown cannot loop for ever.
        for (int guard = 0; qNetIsStarted() && guard < 16; ++guard)
            qNetStop();
        OnlineTest::TearDown();
    }
    // Runs the callbacks and the lobby step until the step reports (non-zero).
    int32_t StepUntilDone()
    {
        // Each try runs the pending callbacks first, so store results reach the lobby before its
        // step.
        int32_t result = 0;
        WaitUntil(
            [&]
            {
                SteamAPI_RunCallbacks();
                result = qOnlineLobbyStep();
                // A step result of 0 means the step is still waiting for the store.
                return result != 0;
            });
        return result;
    }
    OnlineSession* s = nullptr;
};

TEST(LobbyName, NumberFromTheEngineClock)
{
    struct Case
    {
        uint64_t ms;
        int32_t number;
    };
    // The cases fit hours times 100 plus minutes: 3900000 ms is 1 h 5 min and gives 105, 90000000
    // ms is 25 h and gives 2500, and 59999 ms is still 0.
    const Case cases[] = {{0, 0}, {59999, 0}, {60000, 1}, {3599000, 59}, {3900000, 105}, {90000000, 2500}};
    for (const Case& c : cases)
        EXPECT_EQ(qOnlineLobbyNameNumber(c.ms), c.number) << c.ms;
}

TEST_F(LobbyTest, HostingPublishesTheDataKeys)
{
    // The fake clock counts nanoseconds: 3900 s is 3900000 ms, so the lobby name ends in 105.
    g_fakeNs = 3900ull * 1000000000ull; // 1 h 5 min
    s->playerCount = 1;
    // Attribute indexes 1, 3 and 4 are published as Attr2, Attr4 and Attr5.
    state.attributes[1] = 3; // Attr2, always
    state.attributes[3] = 9; // Attr4, published
    // A first descriptor byte of 1 publishes Attr4; Attr5 has none, so its key stays empty.
    state.attributeDescriptors[3][0] = 1;
    state.attributes[4] = 2; // Attr5, not published
    OnlineLobby* lobby = qOnlineLobbyCreate(4);
    ASSERT_NE(lobby, nullptr);
    qOnlineLobbyHost(lobby);
    // The first step returns 0 while the create request is with the store.
    EXPECT_EQ(qOnlineLobbyStep(), 0) << "waiting for the store";
    // A step result of 2 means the store created the lobby.
    ASSERT_EQ(StepUntilDone(), 2);
    EXPECT_EQ(lobby->lobbyState, ONLINE_LOBBY_CREATED);
    EXPECT_TRUE(lobby->created);
    const std::string name = std::string(Service()->GetPersonaName()) + "'s lobby 105";
    struct Key
    {
        const char* key;
        std::string value;
    };
    const Key keys[] = {{"name", name}, {"insession", "0"}, {"maxplayers", "4"}, {"noofplayers", "1"},
                        {"Attr2", "3"}, {"Attr4", "9"},     {"Attr5", ""},       {"Attr3", ""}};
    for (const Key& k : keys)
        EXPECT_EQ(Service()->GetLobbyData(lobby->lobbyId, k.key), k.value) << k.key;
    // Leaving a created lobby returns 1 and moves it to LEAVING.
    EXPECT_EQ(qOnlineLobbyBeginLeave(lobby), 1);
    EXPECT_EQ(lobby->lobbyState, ONLINE_LOBBY_LEAVING);
}

TEST_F(LobbyTest, ACreateTheStoreRefusesEndsWithNoLobby)
{
    // A session of 0 players makes the store refuse the create.
    s->maxPlayers = 0;
    OnlineLobby* lobby = qOnlineLobbyCreate(1);
    qOnlineLobbyHost(lobby);
    // The refusal ends the step with 1, leaving no lobby ID and the state at NONE.
    EXPECT_EQ(StepUntilDone(), 1);
    EXPECT_EQ(lobby->lobbyId, 0u);
    EXPECT_EQ(lobby->lobbyState, ONLINE_LOBBY_NONE);
}

TEST_F(LobbyTest, RecountSetsSlotsAndTheNoPrivateSlotFlag)
{
    // The net session is attached so that the recount has a session whose join flag it can set.
    NetSession* net = qNetCreateSession(0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(net, nullptr);
    s->netSession = net;
    struct Case
    {
        int32_t privateSlots, publicSlots;
        std::vector<int> privateFlags; // one joined player each
        int32_t privateUsed, publicUsed, publicFree, privateFree;
        bool needsPrivate;
    };
    // In these cases the flag is set exactly when no public slot is free. For example, with 2
    // private and 2 public slots, three players on private flags use both private slots and one
    // public slot, leaving 1 public slot free, so the flag stays clear.
    const Case cases[] = {
        {0, 4, {0}, 0, 1, 3, 0, false},   {0, 2, {0, 0}, 0, 2, 0, 0, true},
        {1, 1, {0, 1}, 1, 1, 0, 0, true}, {2, 2, {1, 1, 1}, 2, 1, 1, 0, false},
        {1, 3, {1}, 1, 0, 3, 0, false},
    };
    OnlineLobby* lobby = qOnlineLobbyCreate(4);
    for (const Case& c : cases)
    {
        // The player table is cleared for each case, so the joined players of one case do not
        // carry into the next.
        std::memset(s->tableA, 0, sizeof(s->tableA));
        s->privateSlots = c.privateSlots;
        s->publicSlots = c.publicSlots;
        for (size_t i = 0; i < c.privateFlags.size(); ++i)
        {
            // joinState 4 marks the entry as a joined player.
            s->tableA[i].joinState = 4;
            s->tableA[i].privateSlot = c.privateFlags[i];
        }
        EXPECT_EQ(qOnlineLobbyRecount(lobby), 0);
        EXPECT_EQ(lobby->privateUsed, c.privateUsed);
        EXPECT_EQ(lobby->publicUsed, c.publicUsed);
        EXPECT_EQ(lobby->publicFree, c.publicFree);
        EXPECT_EQ(lobby->privateFree, c.privateFree);
        EXPECT_EQ((net->flags & NET_SF_USER_JOIN_NEEDS_FLAG) != 0, c.needsPrivate) << c.publicSlots;
    }
    // The session is detached before it is destroyed.
    s->netSession = nullptr;
    qNetDestroySession(net);
}

TEST_F(LobbyTest, AListKeepsTwentyAndReadsItsDataWithBounds)
{
    ISteamMatchmaking* mm = Service();
    std::vector<uint64_t> ids;
    for (int i = 0; i < 21; ++i)
    {
        // 21 lobbies are created from this instance, one more than the list keeps.
        mm->CreateLobby(2, 4);
        SteamAPI_RunCallbacks();
    }
    OnlineLobbyList* list = qOnlineLobbyListCreate();
    ASSERT_NE(list, nullptr);
    // customList 1 asks for the custom list.
    s->customList = 1;
    // Own lobbies are listed like any other: their IDs come back from a list with no filters.
    mm->RequestLobbyList();
    SteamAPI_RunCallbacks();
    // Each ID is read as soon as it appears; otherwise the loop waits up to 2 for the next one,
    // over at most 40 tries.
    for (int i = 0; i < 40 && ids.size() < 21; ++i)
    {
        const uint64_t id = Service()->GetLobbyByIndex(int32_t(ids.size()));
        if (id)
            ids.push_back(id);
        else
            WaitUntil(
                [&]
                {
                    SteamAPI_RunCallbacks();
                    return Service()->GetLobbyByIndex(int32_t(ids.size())) != 0;
                },
                2);
    }
    ASSERT_EQ(ids.size(), 21u);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        mm->SetLobbyData(ids[i], "insession", "0");
        // Lobby 0 gets no name, so the list shows it as pending.
        if (i == 0)
            continue; // no name yet
        mm->SetLobbyData(ids[i], "name", ("lobby " + std::to_string(i)).c_str());
    }
    // "0x10" is read as 16, and a player count of 99 is then clamped to that 16.
    mm->SetLobbyData(ids[1], "maxplayers", "0x10"); // base detection
    mm->SetLobbyData(ids[1], "noofplayers", "99");  // clamped to the maximum
    mm->SetLobbyData(ids[2], "maxplayers", "400");  // clamped to the session's size
    // "-12abc" reads as -12, into attributes[5].
    mm->SetLobbyData(ids[2], "Attr6", "-12abc");
    testing::internal::CaptureStderr();
    // The stderr capture catches the list's log line.
    ASSERT_EQ(qOnlineLobbyListRequest(list), 1);
    EXPECT_EQ(qOnlineLobbyListRequest(list), 0) << "one request at a time";
    int32_t listState = 1;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            SteamAPI_RunCallbacks();
            listState = qOnlineLobbyListState(list);
            return listState != 1;
        }));
    const std::string log = testing::internal::GetCapturedStderr();
    // State 4 with 20 entries, while the log reports all 21 found.
    EXPECT_EQ(listState, 4);
    ASSERT_EQ(list->count, 20);
    EXPECT_NE(log.find("21 lobbies found"), std::string::npos) << log;
    // Any one of the 21 may be the one left out, so at least two of the three lobbies checked must
    // be present.
    int32_t pending = -1, first = -1, second = -1; // one of the 21 is left out
    for (int32_t i = 0; i < list->count; ++i)
    {
        if (list->entries[i].lobbyId == ids[0])
            pending = i;
        if (list->entries[i].lobbyId == ids[1])
            first = i;
        if (list->entries[i].lobbyId == ids[2])
            second = i;
    }
    EXPECT_GE(int(pending >= 0) + int(first >= 0) + int(second >= 0), 2);
    if (pending >= 0)
        EXPECT_EQ(std::string(list->entries[pending].name),
                  "Pending:" + std::to_string(int32_t(uint32_t(ids[0]))));
    if (first >= 0)
    {
        EXPECT_EQ(list->entries[first].maxPlayers, 16);
        EXPECT_EQ(list->entries[first].playerCount, 16);
    }
    if (second >= 0)
    {
        EXPECT_EQ(list->entries[second].maxPlayers, ONLINE_MAX_PLAYERS);
        EXPECT_EQ(list->entries[second].attributes[5], -12);
    }
    // A pending entry takes its name once the lobby data arrives.
    if (pending >= 0)
    {
        // Lobby data set after the list was read still reaches the entry: its name changes.
        mm->SetLobbyData(ids[0], "name", "late");
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                SteamAPI_RunCallbacks();
                return std::string(list->entries[pending].name) == "late";
            }));
    }
}

// The peer hooks against golden packets, with a second service as the remote peer.
class PeerHooksTest : public LobbyTest
{
  protected:
    void SetUp() override
    {
        LobbyTest::SetUp();
        // The second service plays the remote peer and must be valid before any packet is sent.
        remote = std::make_unique<PlStoreService>(Config());
        ASSERT_TRUE(remote->IsValid());
        ASSERT_NE(qOnlineP2PCreateListener(), nullptr);
        host = NetSession{};
        // The host session carries only the hosting flag.
        host.flags = NET_SF_HOSTING;
    }
    void TearDown() override
    {
        remote.reset();
        LobbyTest::TearDown();
    }
    void RemoteSends(std::vector<uint8_t> packet)
    {
        // Packets go from the remote to this machine's ID on channel 0.
        ASSERT_TRUE(
            remote->SendP2PPacket(Service()->GetSteamID(), packet.data(), uint32_t(packet.size()), 0, 0));
    }
    int Receive(uint8_t* buffer, int capacity, PlSockAddr* from, int* length)
    {
        int got = 0;
        WaitUntil(
            [&]
            {
                SteamAPI_RunCallbacks();
                // Each try runs callbacks and then polls the receive hook; a result of 0 after the
                // wait means nothing arrived.
                got = qOnlineP2PReceive(&host, -1, buffer, capacity, 0, from, length);
                return got != 0;
            },
            2);
        return got;
    }
    std::vector<uint8_t> RemoteReads()
    {
        std::vector<uint8_t> out(2048);
        uint32_t size = 0;
        uint64_t sender = 0;
        // A timeout or a failed read returns an empty vector, which no expected packet can match.
        if (!WaitUntil([&] { return remote->IsP2PPacketAvailable(&size, 0); }, 2) ||
            !remote->ReadP2PPacket(out.data(), uint32_t(out.size()), &size, &sender, 0))
            return {};
        EXPECT_EQ(sender, Service()->GetSteamID());
        out.resize(size);
        return out;
    }
    std::unique_ptr<PlStoreService> remote;
    NetSession host{};
};

TEST_F(PeerHooksTest, JoinWelcomeAndDataPacketsAsTheTransportSeesThem)
{
    const uint64_t remoteId = remote->GetSteamID();
    // A 16-byte join packet of type 3.
    const std::vector<uint8_t> join = {3, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t buffer[512];
    PlSockAddr from;
    // length goes in as the address buffer size and comes back as the address length.
    int length = 16;

    // Not a member of this machine's lobby: the session is refused and nothing arrives.
    testing::internal::CaptureStderr();
    RemoteSends(join);
    // With no lobby, the peer session is refused and logged as outside the lobby.
    EXPECT_EQ(Receive(buffer, sizeof(buffer), &from, &length), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outside the lobby"), std::string::npos);

    // The lobby's owner (this machine joined it) is accepted.
    OnlineLobby* lobby = qOnlineLobbyCreate(4);
    lobby->joining = true;
    // The lobby ID is built from the remote's instance slot, and the remote is recorded as the
    // lobby's owner.
    lobby->lobbyId = plWireMakeLobbyId(5, remote->InstanceSlot());
    s->lobbyOwner = remoteId;
    RemoteSends(join);
    // The 0xAB fill shows which address fields the receive writes.
    std::memset(&from, 0xAB, sizeof(from));
    ASSERT_EQ(Receive(buffer, sizeof(buffer), &from, &length), 16);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(from.family, PL_AF_INET);
    EXPECT_EQ(ntohs(from.port), remote->LoopbackPort());
    // The address is loopback at the remote's loopback port.
    EXPECT_EQ(ntohl(from.address), 0x7F000001u);
    uint64_t carried = 0;
    // The eight zero bytes carry the sender's 64-bit ID, byte i at bits 8*i.
    for (int i = 0; i < 8; ++i)
        carried |= uint64_t(from.zero[i]) << (8 * i);
    EXPECT_EQ(carried, remoteId);
    EXPECT_EQ(qOnlineP2PGetListener()->lastSender, remoteId);

    // A 16-byte welcome to index 3 binds index 3 to the ID its address carries.
    const std::vector<uint8_t> welcome = {4, 0, 16, 0, 0, 0, 3, 0, 3, 0, 4, 0, 0, 0, 0, 0};
    // Sending the welcome to that address binds index 3 to the remote's ID, and the remote
    // receives the same bytes.
    EXPECT_EQ(qOnlineP2PSend(&host, -1, welcome.data(), 16, 0, &from, 16, 0), 16);
    EXPECT_EQ(qOnlineP2PGetListener()->peerSteamId[3], remoteId);
    EXPECT_EQ(RemoteReads(), welcome);
    std::vector<uint8_t> shortWelcome = welcome;
    shortWelcome[2] = 12;
    // With the third byte set to 12 instead of 16, the send fails with 0.
    EXPECT_EQ(qOnlineP2PSend(&host, -1, shortWelcome.data(), 16, 0, &from, 16, 0), 0);
    const std::vector<uint8_t> data = {35, 0, 12, 0, 1, 0, 0, 3, 9, 8, 7, 6};
    // A type-35 packet with no address goes to the peer named by its eighth byte, here the bound
    // index 3.
    EXPECT_EQ(qOnlineP2PSend(&host, -1, data.data(), 12, 0, nullptr, 16, 0), 12);
    EXPECT_EQ(RemoteReads(), data);
    std::vector<uint8_t> unbound = data;
    unbound[7] = 5;
    // Index 5 is not bound, so the send fails with 0.
    EXPECT_EQ(qOnlineP2PSend(&host, -1, unbound.data(), 12, 0, nullptr, 16, 0), 0);

    // A type-35 packet leaves the address alone and gives its length as the address length.
    const std::vector<uint8_t> fromPeer = {35, 0, 12, 0, 1, 0, 3, 0, 1, 2, 3, 4};
    RemoteSends(fromPeer);
    std::memset(&from, 0xAB, sizeof(from));
    length = 16;
    ASSERT_EQ(Receive(buffer, sizeof(buffer), &from, &length), 12);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 12), fromPeer);
    // The reported address length is the packet's 12 bytes, and the family keeps its 0xAB fill.
    EXPECT_EQ(length, 12);
    EXPECT_EQ(from.family, 0xABAB);

    // A sender byte not bound to the sending user, and a packet larger than the buffer, are dropped
    // with a line each; the packet behind them still arrives.
    std::vector<uint8_t> forged = fromPeer;
    // Sender byte 2 is not bound to the remote, whose index is 3.
    forged[6] = 2;
    // 600 bytes do not fit the 512-byte buffer.
    std::vector<uint8_t> large(600, 0);
    large[0] = 35;
    large[6] = 3;
    RemoteSends(forged);
    RemoteSends(large);
    RemoteSends(fromPeer);
    testing::internal::CaptureStderr();
    ASSERT_EQ(Receive(buffer, 512, &from, &length), 12);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("not bound"), std::string::npos) << log;
    EXPECT_NE(log.find("larger than the receive buffer"), std::string::npos) << log;

    // Closing peer 3 clears its binding.
    qOnlineP2PClosePeer(&host, 3);
    EXPECT_EQ(qOnlineP2PGetListener()->peerSteamId[3], 0u);
}
} // namespace
} // namespace onlinetest

namespace onlinetest
{
namespace
{
TEST_F(LobbyTest, LeaveAndEndGameMoveTheLobbyState)
{
    struct Case
    {
        int32_t from;
        int leaveResult;
        int32_t afterLeave;
        int32_t afterEndGame;
    };
    // EndGame only moves a CREATED lobby, to GAME_ENDED; leaving from BUSY or READY goes straight
    // to NONE, and leaving an ended game returns 0.
    const Case cases[] = {
        {ONLINE_LOBBY_NONE, 1, ONLINE_LOBBY_LEAVING, ONLINE_LOBBY_NONE},
        {ONLINE_LOBBY_BUSY, 1, ONLINE_LOBBY_NONE, ONLINE_LOBBY_NONE},
        {ONLINE_LOBBY_READY, 1, ONLINE_LOBBY_NONE, ONLINE_LOBBY_NONE},
        {ONLINE_LOBBY_LEAVING, 1, ONLINE_LOBBY_LEAVING, ONLINE_LOBBY_LEAVING},
        {ONLINE_LOBBY_CREATED, 1, ONLINE_LOBBY_LEAVING, ONLINE_LOBBY_GAME_ENDED},
        {ONLINE_LOBBY_GAME_ENDED, 0, ONLINE_LOBBY_GAME_ENDED, ONLINE_LOBBY_GAME_ENDED},
    };
    OnlineLobby* lobby = qOnlineLobbyCreate(4);
    for (const Case& c : cases)
    {
        lobby->lobbyState = c.from;
        EXPECT_EQ(qOnlineLobbyBeginLeave(lobby), c.leaveResult) << c.from;
        EXPECT_EQ(lobby->lobbyState, c.afterLeave) << c.from;
        // The state is reset so that EndGame starts from the same state as the leave did.
        lobby->lobbyState = c.from;
        EXPECT_EQ(qOnlineLobbyEndGame(lobby), 0);
        EXPECT_EQ(lobby->lobbyState, c.afterEndGame) << c.from;
    }
    // A game that ended goes back to the created lobby on the next step.
    lobby->created = true;
    lobby->gameInProgress = true;
    lobby->lobbyState = ONLINE_LOBBY_GAME_ENDED;
    // The step returns 1, goes back to CREATED and clears gameInProgress.
    EXPECT_EQ(qOnlineLobbyStep(), 1);
    EXPECT_EQ(lobby->lobbyState, ONLINE_LOBBY_CREATED);
    EXPECT_FALSE(lobby->gameInProgress);
    EXPECT_EQ(qOnlineLobbyBeginGame(), 1);
    // A second BeginGame in the same game returns 0.
    EXPECT_EQ(qOnlineLobbyBeginGame(), 0) << "once per game";
}

TEST_F(LobbyTest, PublishedListShowsTheSelectedLobbyOrTheNoLobbiesText)
{
    s->listShown = 0;
    qOnlineLobbyListPublish();
    // With no list to show, the no-lobbies text is published.
    EXPECT_EQ(s->statusTimer.textKey, ONLINE_TEXT_NO_LOBBIES);
    OnlineLobbyList* list = qOnlineLobbyListCreate();
    list->count = 2;
    std::strcpy(list->entries[0].name, "Ann's lobby 105");
    list->entries[0].playerCount = 1;
    list->entries[0].maxPlayers = 4;
    std::strcpy(list->entries[1].name, "Bo's lobby 7");
    list->entries[1].playerCount = 3;
    list->entries[1].maxPlayers = 12;
    list->entries[1].attributes[1] = 2;
    list->entries[1].attributes[5] = 6;
    // The selection is set on slot 4 before publishing and must survive it.
    state.displaySlots[4].selection = 1;
    s->listShown = 0;
    qOnlineLobbyListPublish();
    // listShown becomes 1 after publishing.
    EXPECT_EQ(s->listShown, 1);
    EXPECT_EQ(state.listCount, 2);
    ASSERT_NE(state.listRecords[1], nullptr);
    EXPECT_EQ(state.listRecords[1]->kind, 3);
    EXPECT_STREQ(state.listRecords[1]->name, "Bo's lobby 7");
    EXPECT_EQ(qOnlineGetListRecordKind(1), 3);
    // Index 2 is past the count of 2 and reads as kind 0.
    EXPECT_EQ(qOnlineGetListRecordKind(2), 0);
    // No text table: the labels are empty and the numbers follow as "%S %2d / %2d" and "%S %d".
    ASSERT_EQ(state.displaySlots[5].count, 3);
    const char16_t* const* texts = static_cast<const char16_t* const*>(state.displaySlots[5].items);
    // With an empty label, "%S %2d / %2d" gives " " + " 3" + " / " + "12".
    EXPECT_EQ(std::u16string(texts[0]), u"  3 / 12");
    // attributes[1] and [5] become " 2" and " 6".
    EXPECT_EQ(std::u16string(texts[1]), u" 2");
    EXPECT_EQ(std::u16string(texts[2]), u" 6");
    EXPECT_EQ(state.displaySlots[4].count, 2);
    EXPECT_EQ(state.displaySlots[4].selection, 1);
}

TEST_F(LobbyTest, HostTableAndClientConnectionTakeTheirSettings)
{
    // The default packet size is read first and checked again after each table, so that neither
    // table changes it.
    const uint32_t packetSize = qNetGetDefaultPacketSize();
    state.clientName = "PC host";
    ASSERT_EQ(qOnlineCreateHostTable(), 1);
    NetSession* host = s->netSession;
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->port, ONLINE_TRANSPORT_PORT);
    EXPECT_TRUE(host->flags & NET_SF_SHARED_SOCKET);
    EXPECT_TRUE(host->flags & NET_SF_NO_SOCKET);
    EXPECT_EQ(host->maxTries, 5);
    EXPECT_EQ(host->maxPacketSize, ONLINE_HOST_PACKET_SIZE);
    EXPECT_STREQ(s->userTable->name, "PC host");
    EXPECT_EQ(host->sendHook, qOnlineP2PSend);
    EXPECT_EQ(host->receiveHook, qOnlineP2PReceive);
    EXPECT_EQ(qNetGetDefaultPacketSize(), packetSize);
    // The table is made empty; the hosting user joins it on its own, may-join following its join flag.
    EXPECT_EQ(s->userTable->used, 0);
    s->localPlayer.joinFlag = 1;
    // The join flag of 1 sets the may-join flag on the table.
    ASSERT_EQ(qOnlineJoinHostUser(&s->localPlayer), 1);
    EXPECT_EQ(s->userTable->used, 1);
    EXPECT_EQ(s->localPlayer.present, 1);
    EXPECT_TRUE(s->userTable->tableFlags & NET_UT_MAY_JOIN);
    const NetUserEntry* own = qNetUserEntry(s->userTable, s->userTable->lastAdded);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->entryFlags & NET_UE_OWN);
    EXPECT_EQ(own->extra, 0);
    // A null player is refused with 0.
    EXPECT_EQ(qOnlineJoinHostUser(nullptr), 0);
    qOnlineCloseUserTable();
    // Closing the table also clears the session's net session.
    EXPECT_EQ(s->netSession, nullptr);
    EXPECT_EQ(qOnlineJoinHostUser(&s->localPlayer), 0); // no table

    s->lobbyOwner = 0x0110000100000025ull;
    // The client connection goes to the stored lobby owner.
    ASSERT_EQ(qOnlineConnectToHost(), 1);
    NetSession* client = s->netSession;
    ASSERT_NE(client, nullptr);
    // Both bits 0x100200 must be set.
    EXPECT_EQ(client->flags & 0x100200u, 0x100200u);
    EXPECT_EQ(client->state, NET_STATE_JOINING);
    EXPECT_EQ(client->maxTries, 10);
    EXPECT_EQ(client->maxPacketSize, ONLINE_CLIENT_PACKET_SIZE);
    EXPECT_EQ(qNetFindPeer(client, 0)->flags, 6u);
    EXPECT_STREQ(s->userTable->name, "Client Lobby");
    // Peer 0 is bound to the lobby owner's ID.
    EXPECT_EQ(qOnlineP2PGetListener()->peerSteamId[0], s->lobbyOwner);
    EXPECT_EQ(qNetGetDefaultPacketSize(), packetSize);
    qOnlineCloseUserTable();
}
} // namespace
} // namespace onlinetest

namespace onlinetest
{
namespace
{
TEST_F(LobbyTest, StartingAGameClosesTheLobbyUnlessJoiningStaysAllowed)
{
    struct Case
    {
        int32_t joinInProgressAllowed;
        const char* inSession;
    };
    // When joining during play is not allowed, the lobby publishes "insession" as 1; when it is
    // allowed, it stays 0.
    const Case cases[] = {{0, "1"}, {1, "0"}};
    for (const Case& c : cases)
    {
        state.joinInProgressAllowed = c.joinInProgressAllowed;
        OnlineLobby* lobby = qOnlineLobbyCreate(4);
        qOnlineLobbyHost(lobby);
        ASSERT_EQ(StepUntilDone(), 2);
        ASSERT_EQ(qOnlineCreateHostTable(), 1);
        ASSERT_EQ(qOnlineStartHostGame(), 1);
        EXPECT_STREQ(Service()->GetLobbyData(lobby->lobbyId, "insession"), c.inSession);
        EXPECT_TRUE(lobby->gameInProgress);
        qOnlineLeaveGame();
        // Leaving the game sets "insession" back to 0 and the lobby to GAME_ENDED.
        EXPECT_STREQ(Service()->GetLobbyData(lobby->lobbyId, "insession"), "0");
        EXPECT_EQ(lobby->lobbyState, ONLINE_LOBBY_GAME_ENDED);
        // Each case ends by tearing everything down, so the second case hosts a new lobby.
        qNetReplicationShutdown();
        qOnlineCloseUserTable();
        qOnlineLobbyDeleteObjects();
    }
}
} // namespace
} // namespace onlinetest

namespace onlinetest
{
namespace
{
TEST_F(LobbyTest, AnEmptyQuickMatchCanSearchAgain)
{
    // customList 0 asks for the quick-match list.
    s->customList = 0;
    OnlineLobbyList* list = qOnlineLobbyListCreate();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        ASSERT_EQ(qOnlineLobbyListRequest(list), 1) << attempt;
        int32_t listState = 1;
        ASSERT_TRUE(WaitUntil(
            [&]
            {
                SteamAPI_RunCallbacks();
                listState = qOnlineLobbyListState(list);
                return listState != 1;
            }));
        // An empty search ends in state 5 with no entries, and the second request must still be
        // accepted.
        EXPECT_EQ(listState, 5);
        EXPECT_EQ(list->count, 0);
    }
}
} // namespace
} // namespace onlinetest

namespace onlinetest
{
namespace
{
// An accepted invitation leaves the menu and joins the invitation's lobby, owned by another instance.
TEST_F(LobbyTest, AnAcceptedInvitationJoinsThatLobby)
{
    auto owner = std::make_unique<PlStoreService>(Config());
    ASSERT_TRUE(owner->IsValid());
    uint64_t lobbyId = 0;
    OnlineListener created;
    created.callbackId = LobbyCreated_t::callbackId;
    // The call-result handler writes the new lobby's ID into lobbyId.
    created.owner = &lobbyId;
    created.resultHandler = [](void* to, const void* payload, bool)
    { *static_cast<uint64_t*>(to) = static_cast<const LobbyCreated_t*>(payload)->lobbyId; };
    SteamAPI_RegisterCallResult(&created, owner->CreateLobby(2, 4));
    owner->RunCallbacks();
    ASSERT_NE(lobbyId, 0u);

    // The lobby layer is installed and the local player refreshed before the invitation arrives.
    qOnlineInstallLobbyLayer();
    qOnlineRefreshLocalPlayer();
    qOnlineSetState(30, 3);
    GameLobbyJoinRequested_t invitation{lobbyId, owner->GetSteamID()};
    // The invitation is posted as a callback on this machine's service, naming the owner's lobby.
    Service()->PostCallback(GameLobbyJoinRequested_t::callbackId, &invitation, sizeof(invitation));
    const bool joined = WaitUntil(
        [&]
        {
            qOnlineUpdate();
            owner->RunCallbacks();
            return s->state == 7;
        });
    // The hooks are removed before the assertions, so a failing assertion cannot leave them
    // installed.
    qOnlineSetLobbyHooks(nullptr);
    ASSERT_TRUE(joined) << s->state << " " << s->subState;
    EXPECT_EQ(s->requestedLobby, lobbyId);
    EXPECT_EQ(s->invitationJoin, 1) << "a second invitation is ignored until this one is in the lobby";
    ASSERT_NE(qOnlineGetLobby(), nullptr);
    EXPECT_EQ(qOnlineGetLobby()->lobbyId, lobbyId);
    EXPECT_EQ(s->lobbyOwner, owner->GetSteamID());
    // Two members means this machine entered the owner's lobby.
    EXPECT_EQ(owner->GetNumLobbyMembers(lobbyId), 2);
    qOnlineCloseUserTable();
}
} // namespace
} // namespace onlinetest

namespace onlinetest
{
namespace
{
// A host takes peer sessions from the members of its lobby only.
TEST_F(PeerHooksTest, AHostAcceptsLobbyMembersOnly)
{
    OnlineLobby* lobby = qOnlineLobbyCreate(4);
    qOnlineLobbyHost(lobby);
    ASSERT_EQ(StepUntilDone(), 2);
    const std::vector<uint8_t> join = {3, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t buffer[512];
    PlSockAddr from;
    int length = 16;
    testing::internal::CaptureStderr();
    RemoteSends(join);
    // The remote is not yet a member of the hosted lobby, so its join is refused.
    EXPECT_EQ(Receive(buffer, sizeof(buffer), &from, &length), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outside the lobby"), std::string::npos);

    OnlineListener entered;
    uint32_t response = 0;
    entered.callbackId = LobbyEnter_t::callbackId;
    entered.owner = &response;
    // The handler stores the join response; 1 means the remote entered.
    entered.resultHandler = [](void* to, const void* payload, bool)
    { *static_cast<uint32_t*>(to) = static_cast<const LobbyEnter_t*>(payload)->response; };
    SteamAPI_RegisterCallResult(&entered, remote->JoinLobby(lobby->lobbyId));
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            SteamAPI_RunCallbacks();
            remote->RunCallbacks();
            return response != 0;
        }));
    ASSERT_EQ(response, 1u);
    RemoteSends(join);
    // As a member, the remote's 16-byte join is received.
    EXPECT_EQ(Receive(buffer, sizeof(buffer), &from, &length), 16);
}
} // namespace
} // namespace onlinetest
