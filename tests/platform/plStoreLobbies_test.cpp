// The local store service between two instances of one process: lobbies, lists with filters, joins, data
// updates, an owner going away, peer packets, and damaged datagrams refused whole.
#include "platform/online/plStoreService.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<std::string> g_log;

void KeepLog(const char* line)
{
    g_log.emplace_back(line);
}

size_t LinesWith(const char* text)
{
    size_t n = 0;
    for (const std::string& line : g_log)
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// A stepped service clock.
uint64_t g_nowMs = 0;
uint64_t SteppedMs()
{
    return g_nowMs;
}

// A user identity of a slot (and so of that slot's port).
uint64_t UserOfSlot(uint32_t serial, int32_t slot)
{
    return plWireMakeUserId(serial << 4, slot);
}

// Payloads of one callback id, in arrival order.
class Recorder final : public StoreCallbackBase
{
  public:
    Recorder(int32_t id, size_t payloadSize) : size(payloadSize) { SteamAPI_RegisterCallback(this, id); }
    ~Recorder() override { SteamAPI_UnregisterCallback(this); }
    void Run(const void* payload) override { Keep(payload); }
    void RunResult(const void* payload, bool, uint64_t) override { Keep(payload); }
    void Keep(const void* payload)
    {
        const uint8_t* p = static_cast<const uint8_t*>(payload);
        seen.emplace_back(p, p + size);
    }
    template <typename T> T Last() const
    {
        T out{};
        std::memcpy(&out, seen.back().data(), sizeof(T));
        return out;
    }
    std::vector<std::vector<uint8_t>> seen;
    size_t size;
};

// A call result kept by handle.
class Result final : public StoreCallbackBase
{
  public:
    void Run(const void*) override {}
    void RunResult(const void* payload, bool, uint64_t) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(payload);
        bytes.assign(p, p + size);
    }
    void Expect(int32_t id, uint64_t call, size_t payloadSize)
    {
        bytes.clear();
        size = payloadSize;
        callbackId = id;
        SteamAPI_RegisterCallResult(this, call);
    }
    template <typename T> T As() const
    {
        T out{};
        std::memcpy(&out, bytes.data(), sizeof(T));
        return out;
    }
    std::vector<uint8_t> bytes;
    size_t size = 0;
};

uint16_t PortBase()
{
    return uint16_t(30000 + (getpid() % 1500) * 16);
}

class StoreLobbiesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_log.clear();
        plStoreSetLogHook(KeepLog);
        PlStoreConfig config;
        config.appId = 480;
        config.portBase = PortBase();
        config.listWaitMs = 50;
        config.joinWaitMs = 2000;
        a = std::make_unique<PlStoreService>(config);
        b = std::make_unique<PlStoreService>(config);
        ASSERT_TRUE(a->IsValid() && b->IsValid());
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        plStoreSetLogHook(nullptr);
    }
    void Run()
    {
        if (a)
            a->RunCallbacks();
        if (b)
            b->RunCallbacks();
    }
    bool RunUntil(const std::function<bool()>& done)
    {
        return WaitUntil(
            [&]
            {
                Run();
                return done();
            });
    }
    uint64_t MakeLobby(PlStoreService& owner, int32_t max = 4)
    {
        Result created;
        created.Expect(LobbyCreated_t::callbackId, owner.CreateLobby(2, max), sizeof(LobbyCreated_t));
        EXPECT_TRUE(RunUntil([&] { return !created.bytes.empty(); }));
        return created.As<LobbyCreated_t>().lobbyId;
    }
    std::vector<uint64_t> List(PlStoreService& who)
    {
        Result list;
        list.Expect(LobbyMatchList_t::callbackId, who.RequestLobbyList(), sizeof(LobbyMatchList_t));
        EXPECT_TRUE(RunUntil([&] { return !list.bytes.empty(); }));
        std::vector<uint64_t> ids;
        for (uint32_t i = 0; i < list.As<LobbyMatchList_t>().lobbiesMatching; ++i)
            ids.push_back(who.GetLobbyByIndex(int32_t(i)));
        return ids;
    }
    std::unique_ptr<PlStoreService> a, b;
};

TEST_F(StoreLobbiesTest, ListsFilterJoinsAndFollowTheOwner)
{
    const uint64_t lobby = MakeLobby(*a);
    ASSERT_TRUE(plWireIsLobbyId(lobby));
    EXPECT_FALSE(plWireIsUserId(lobby));
    ASSERT_TRUE(a->SetLobbyData(lobby, "insession", "0"));
    ASSERT_TRUE(a->SetLobbyData(lobby, "Attr2", "7"));
    EXPECT_FALSE(b->SetLobbyData(lobby, "insession", "1")) << "only the owner sets data";

    struct Case
    {
        const char* key;
        int32_t value;
        bool listed;
    };
    const Case cases[] = {{"insession", 0, true},
                          {"insession", 1, false},
                          {"Attr2", 7, true},
                          {"Attr2", 8, false},
                          {"missing", 0, false}};
    for (const Case& c : cases)
    {
        b->AddRequestLobbyListNumericalFilter(c.key, c.value, 0);
        const std::vector<uint64_t> ids = List(*b);
        EXPECT_EQ(ids.size() == 1 && ids[0] == lobby, c.listed) << c.key << " = " << c.value;
    }
    EXPECT_STREQ(b->GetLobbyData(lobby, "Attr2"), "7");

    Result enter;
    enter.Expect(LobbyEnter_t::callbackId, b->JoinLobby(lobby), sizeof(LobbyEnter_t));
    ASSERT_TRUE(RunUntil([&] { return !enter.bytes.empty(); }));
    EXPECT_EQ(enter.As<LobbyEnter_t>().response, 1u);
    EXPECT_EQ(b->GetLobbyOwner(lobby), a->GetSteamID());
    EXPECT_EQ(a->GetNumLobbyMembers(lobby), 2);
    EXPECT_EQ(a->GetLobbyMemberByIndex(lobby, 1), b->GetSteamID());

    Recorder updates(LobbyDataUpdate_t::callbackId, sizeof(LobbyDataUpdate_t));
    ASSERT_TRUE(a->SetLobbyData(lobby, "insession", "1"));
    ASSERT_TRUE(RunUntil([&] { return std::string(b->GetLobbyData(lobby, "insession")) == "1"; }));
    b->AddRequestLobbyListNumericalFilter("insession", 0, 0);
    EXPECT_TRUE(List(*b).empty()) << "a lobby in session is no longer found";

    // The owner goes away: the member hears of it and the lobby is no longer listed.
    updates.seen.clear();
    a.reset();
    ASSERT_TRUE(RunUntil(
        [&]
        {
            for (const auto& seen : updates.seen)
            {
                LobbyDataUpdate_t u{};
                std::memcpy(&u, seen.data(), sizeof(u));
                if (u.lobbyId == lobby && u.success == 0)
                    return true;
            }
            return false;
        }));
    EXPECT_EQ(b->GetLobbyOwner(lobby), 0u);
    EXPECT_TRUE(List(*b).empty());
}

TEST_F(StoreLobbiesTest, AFullLobbyRefusesAndAMissingOneIsNoLobby)
{
    const uint64_t lobby = MakeLobby(*a, 1);
    Result enter;
    enter.Expect(LobbyEnter_t::callbackId, b->JoinLobby(lobby), sizeof(LobbyEnter_t));
    ASSERT_TRUE(RunUntil([&] { return !enter.bytes.empty(); }));
    EXPECT_EQ(enter.As<LobbyEnter_t>().response, 4u);
    enter.Expect(LobbyEnter_t::callbackId, b->JoinLobby(plWireMakeLobbyId(77, a->InstanceSlot())),
                 sizeof(LobbyEnter_t));
    ASSERT_TRUE(RunUntil([&] { return !enter.bytes.empty(); }));
    EXPECT_EQ(enter.As<LobbyEnter_t>().response, 2u);
    Result created;
    created.Expect(LobbyCreated_t::callbackId, a->CreateLobby(2, 0), sizeof(LobbyCreated_t));
    ASSERT_TRUE(RunUntil([&] { return !created.bytes.empty(); }));
    EXPECT_NE(created.As<LobbyCreated_t>().result, 1);
    EXPECT_EQ(created.As<LobbyCreated_t>().lobbyId, 0u);
}

TEST_F(StoreLobbiesTest, PeerPacketsWaitForTheSessionAndCarryTheirSender)
{
    Recorder requests(P2PSessionRequest_t::callbackId, sizeof(P2PSessionRequest_t));
    const uint8_t payload[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(b->SendP2PPacket(a->GetSteamID(), payload, sizeof(payload), 0, 0));
    ASSERT_TRUE(RunUntil([&] { return !requests.seen.empty(); }));
    EXPECT_EQ(requests.Last<P2PSessionRequest_t>().remoteId, b->GetSteamID());
    uint32_t size = 0;
    EXPECT_FALSE(a->IsP2PPacketAvailable(&size, 0)) << "held until accepted";
    ASSERT_TRUE(a->AcceptP2PSessionWithUser(b->GetSteamID()));
    ASSERT_TRUE(a->IsP2PPacketAvailable(&size, 0));
    EXPECT_EQ(size, sizeof(payload));
    uint8_t small[2];
    EXPECT_FALSE(a->ReadP2PPacket(small, sizeof(small), &size, nullptr, 0)) << "too small leaves it queued";
    uint8_t got[16];
    uint64_t from = 0;
    ASSERT_TRUE(a->ReadP2PPacket(got, sizeof(got), &size, &from, 0));
    EXPECT_EQ(from, b->GetSteamID());
    EXPECT_EQ(std::vector<uint8_t>(got, got + size),
              std::vector<uint8_t>(payload, payload + sizeof(payload)));
    P2PSessionState_t state{};
    ASSERT_TRUE(a->GetP2PSessionState(b->GetSteamID(), &state));
    EXPECT_EQ(state.remoteIp, 0x7F000001u);
    EXPECT_EQ(state.remotePort, b->LoopbackPort());
    // Sending first accepts: the answer is readable at once.
    ASSERT_TRUE(a->SendP2PPacket(b->GetSteamID(), payload, 3, 0, 1));
    ASSERT_TRUE(RunUntil([&] { return b->IsP2PPacketAvailable(&size, 1); }));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(b->IsP2PPacketAvailable(&size, 0)) << "channels are apart";
}

// Damaged or forged datagrams are refused whole, each with a log line, and change nothing.
TEST_F(StoreLobbiesTest, DamagedDatagramsAreRefusedWithALogLine)
{
    const uint64_t lobby = MakeLobby(*a);
    ASSERT_TRUE(a->SetLobbyData(lobby, "name", "x"));
    Run();
    const uint64_t bId = b->GetSteamID();
    const std::vector<uint8_t> join = plWireLobbyMessage(PL_WIRE_JOIN, bId, lobby);
    auto with = [](std::vector<uint8_t> d, size_t at, uint8_t v)
    {
        d[at] = v;
        return d;
    };
    std::vector<uint8_t> trailing = join;
    trailing.push_back(0);
    std::vector<uint8_t> cut(join.begin(), join.end() - 1);
    PlWireLobby forged;
    forged.id = lobby;
    forged.owner = bId;
    forged.maxMembers = 4;
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t port;
        const char* log;
    };
    const Case cases[] = {
        {"short", std::vector<uint8_t>(join.begin(), join.begin() + 10), b->LoopbackPort(), "short"},
        {"bad magic", with(join, 0, 'X'), b->LoopbackPort(), "not a store"},
        {"bad version", with(join, 4, 9), b->LoopbackPort(), "not a store"},
        {"unknown kind", with(join, 6, 99), b->LoopbackPort(), "unknown kind"},
        {"body longer than sent", cut, b->LoopbackPort(), "body length"},
        {"trailing byte", trailing, b->LoopbackPort(), "body length"},
        {"sender no user", with(join, 15, 0x70), b->LoopbackPort(), "no user"},
        {"lobby id no lobby", with(join, 27, 0x10), b->LoopbackPort(), "out of range"},
        {"forged sender port", join, uint16_t(b->LoopbackPort() + 1), "claiming"},
        {"lobby data from a non-owner", plWireSnapshot(bId, 0, forged), b->LoopbackPort(),
         "other than the owner"},
    };
    g_nowMs = 1000000;
    a->clockMs = SteppedMs;
    for (const Case& c : cases)
    {
        g_log.clear();
        g_nowMs += PL_LOG_LIMIT_INTERVAL_MS; // one line a second of dropped datagrams
        a->HandleDatagram(c.bytes.data(), c.bytes.size(), 0x7F000001, c.port);
        ASSERT_EQ(g_log.size(), 1u) << c.what;
        EXPECT_NE(g_log[0].find(c.log), std::string::npos) << c.what << ": " << g_log[0];
    }
    EXPECT_EQ(a->GetNumLobbyMembers(lobby), 1) << "no forged join went through";
    std::vector<uint8_t> p2p = plWireP2P(bId, 0, "ab", 2);
    p2p[21] = 1; // channel 256
    g_log.clear();
    g_nowMs += PL_LOG_LIMIT_INTERVAL_MS;
    a->HandleDatagram(p2p.data(), p2p.size(), 0x7F000001, b->LoopbackPort());
    EXPECT_EQ(g_log.size(), 1u);
    // Every truncation of a valid lobby snapshot is refused.
    PlWireLobby real;
    real.id = lobby;
    real.owner = a->GetSteamID();
    real.maxMembers = 4;
    real.members = {a->GetSteamID()};
    real.data = {{"name", "x"}};
    const std::vector<uint8_t> snapshot = plWireSnapshot(a->GetSteamID(), 0, real);
    for (size_t n = 0; n < snapshot.size(); ++n)
    {
        PlWireMessage m;
        std::vector<uint8_t> part(snapshot.begin(), snapshot.begin() + long(n));
        EXPECT_FALSE(plWireParse(part.data(), part.size(), &m, nullptr)) << n;
    }
    PlWireMessage whole;
    ASSERT_TRUE(plWireParse(snapshot.data(), snapshot.size(), &whole, nullptr));
    EXPECT_EQ(whole.lobby.data, real.data);
}

// A flood of damaged datagrams writes one line a second; the next carries the count held back.
TEST_F(StoreLobbiesTest, DroppedDatagramLinesAreLimitedToOneASecond)
{
    g_nowMs = 1000000;
    a->clockMs = SteppedMs;
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'd', 'a', 't', 'a', 'g', 'r', 'a', 'm'};
    for (int i = 0; i < 1000; ++i)
        a->HandleDatagram(junk.data(), junk.size(), 0x7F000001, b->LoopbackPort());
    EXPECT_EQ(g_log.size(), 1u);
    g_nowMs += PL_LOG_LIMIT_INTERVAL_MS;
    const std::vector<uint8_t> forged =
        plWireLobbyMessage(PL_WIRE_JOIN, b->GetSteamID(), plWireMakeLobbyId(1, a->InstanceSlot()));
    a->HandleDatagram(forged.data(), forged.size(), 0x7F000001, uint16_t(b->LoopbackPort() + 1));
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_NE(g_log[1].find("claiming"), std::string::npos) << g_log[1];
    EXPECT_NE(g_log[1].find("(999 more dropped)"), std::string::npos) << g_log[1];
}

// One process holds a port and has one user: joins from a port in the names of other users are refused,
// so one process cannot fill a lobby. A port that went quiet may speak for a new user.
TEST_F(StoreLobbiesTest, APortSpeaksForOneUser)
{
    g_nowMs = 1000000;
    a->clockMs = SteppedMs;
    const uint64_t lobby = MakeLobby(*a, 4);
    Result enter;
    enter.Expect(LobbyEnter_t::callbackId, b->JoinLobby(lobby), sizeof(LobbyEnter_t));
    ASSERT_TRUE(RunUntil([&] { return !enter.bytes.empty(); }));
    ASSERT_EQ(enter.As<LobbyEnter_t>().response, 1u);
    ASSERT_EQ(a->GetNumLobbyMembers(lobby), 2);

    const int32_t bSlot = b->InstanceSlot();
    int32_t free = 0; // a port no process of this test holds
    while (free == a->InstanceSlot() || free == bSlot)
        ++free;
    auto join = [&](uint64_t user)
    {
        const std::vector<uint8_t> d = plWireLobbyMessage(PL_WIRE_JOIN, user, lobby);
        a->HandleDatagram(d.data(), d.size(), 0x7F000001, a->PortOf(user));
    };
    struct Case
    {
        const char* what;
        uint64_t user;
        int32_t members; // after its join
    };
    const Case cases[] = {
        {"b's port in another user's name", UserOfSlot(0x123, bSlot), 2},
        {"and another", UserOfSlot(0x456, bSlot), 2},
        {"a quiet port's first user", UserOfSlot(0x789, free), 3},
        {"that port in a second user's name", UserOfSlot(0x78A, free), 3},
        {"and a third", UserOfSlot(0x78B, free), 3},
    };
    for (const Case& c : cases)
    {
        join(c.user);
        EXPECT_EQ(a->GetNumLobbyMembers(lobby), c.members) << c.what;
    }
    EXPECT_GE(LinesWith("not its own"), 1u);
    EXPECT_EQ(a->GetLobbyMemberByIndex(lobby, 1), b->GetSteamID());
    EXPECT_EQ(a->GetLobbyMemberByIndex(lobby, 2), UserOfSlot(0x789, free));
}

// A member that stops answering leaves once the keep-alive time has passed; one that answers stays.
TEST_F(StoreLobbiesTest, AQuietMemberLeavesAfterTheKeepAliveTime)
{
    g_nowMs = 1000000;
    a->clockMs = SteppedMs;
    b->clockMs = SteppedMs;
    const uint64_t lobby = MakeLobby(*a, 4);
    Result enter;
    enter.Expect(LobbyEnter_t::callbackId, b->JoinLobby(lobby), sizeof(LobbyEnter_t));
    ASSERT_TRUE(RunUntil([&] { return !enter.bytes.empty(); }));
    ASSERT_EQ(enter.As<LobbyEnter_t>().response, 1u);
    // A member at a port where no process answers.
    int32_t quietSlot = 0;
    while (quietSlot == a->InstanceSlot() || quietSlot == b->InstanceSlot())
        ++quietSlot;
    const uint64_t quiet = UserOfSlot(0x321, quietSlot);
    const std::vector<uint8_t> join = plWireLobbyMessage(PL_WIRE_JOIN, quiet, lobby);
    a->HandleDatagram(join.data(), join.size(), 0x7F000001, a->PortOf(quiet));
    ASSERT_EQ(a->GetNumLobbyMembers(lobby), 3);
    Run();

    // Half the keep-alive time on: b asks its owner for the data, and hears back.
    Recorder updates(LobbyDataUpdate_t::callbackId, sizeof(LobbyDataUpdate_t));
    g_nowMs += PL_STORE_KEEP_ALIVE_MS / 2;
    ASSERT_TRUE(RunUntil([&] { return !updates.seen.empty(); }));
    EXPECT_EQ(a->GetNumLobbyMembers(lobby), 3) << "not yet";

    g_log.clear();
    g_nowMs += PL_STORE_KEEP_ALIVE_MS / 2;
    a->RunCallbacks();
    ASSERT_EQ(a->GetNumLobbyMembers(lobby), 2) << "the quiet member left";
    EXPECT_EQ(a->GetLobbyMemberByIndex(lobby, 0), a->GetSteamID());
    EXPECT_EQ(a->GetLobbyMemberByIndex(lobby, 1), b->GetSteamID());
    EXPECT_EQ(LinesWith("stopped answering"), 1u);
    // b keeps answering, and the others hear that the quiet one left.
    ASSERT_TRUE(RunUntil([&] { return b->GetNumLobbyMembers(lobby) == 2; }));
    for (int step = 0; step < 4; ++step)
    {
        g_nowMs += PL_STORE_KEEP_ALIVE_MS / 4;
        updates.seen.clear();
        ASSERT_TRUE(RunUntil([&] { return !updates.seen.empty(); }));
    }
    EXPECT_EQ(a->GetNumLobbyMembers(lobby), 2);
}

// Peer packets from many unaccepted users: the held users and bytes stay bounded, the oldest going first,
// with one line a second about it. Three rounds of fifteen users, the last with five times the packets.
TEST_F(StoreLobbiesTest, PacketsOfUnacceptedUsersStayBounded)
{
    g_nowMs = 1000000;
    a->clockMs = SteppedMs;
    std::vector<uint8_t> payload(4000);
    std::vector<uint64_t> senders;
    for (uint32_t round = 0; round < 3; ++round)
    {
        g_nowMs += PL_STORE_KEEP_ALIVE_MS; // the ports went quiet: each may speak for a new user
        for (int32_t slot = 0; slot < PL_STORE_INSTANCE_SLOTS; ++slot)
        {
            if (slot == a->InstanceSlot())
                continue;
            const uint64_t sender = UserOfSlot(round * 100 + uint32_t(slot) + 1, slot);
            senders.push_back(sender);
            for (uint8_t i = 0; i < (round == 2 ? 40 : 8); ++i)
            {
                payload[0] = i;
                payload[1] = uint8_t(senders.size());
                const std::vector<uint8_t> d = plWireP2P(sender, 0, payload.data(), uint32_t(payload.size()));
                a->HandleDatagram(d.data(), d.size(), 0x7F000001, a->PortOf(sender));
            }
        }
    }
    ASSERT_GT(15 * 40 * payload.size(), PL_STORE_MAX_HELD_BYTES) << "the last round is over the cap";
    EXPECT_LE(a->HeldPeerBytes(), PL_STORE_MAX_HELD_BYTES);
    EXPECT_GT(a->HeldPeerBytes(), PL_STORE_MAX_HELD_BYTES - 4096);
    P2PSessionState_t state{};
    EXPECT_FALSE(a->GetP2PSessionState(senders.front(), &state)) << "the oldest sender was dropped";
    uint32_t size = 0;
    const uint64_t firstOfLastRound = senders[senders.size() - 15];
    ASSERT_TRUE(a->GetP2PSessionState(firstOfLastRound, &state)) << "one of the sixteen newest senders";
    ASSERT_TRUE(a->AcceptP2PSessionWithUser(firstOfLastRound));
    EXPECT_FALSE(a->IsP2PPacketAvailable(&size, 0)) << "its packets were among the oldest";
    ASSERT_TRUE(a->GetP2PSessionState(senders.back(), &state));
    ASSERT_TRUE(a->AcceptP2PSessionWithUser(senders.back()));
    uint8_t got[4096];
    uint64_t from = 0;
    for (uint8_t i = 0; i < 40; ++i)
    {
        ASSERT_TRUE(a->ReadP2PPacket(got, sizeof(got), &size, &from, 0)) << int(i);
        EXPECT_EQ(from, senders.back());
        EXPECT_EQ(got[0], i) << "the newest are kept, in order";
        EXPECT_EQ(size, payload.size());
    }
    EXPECT_FALSE(a->IsP2PPacketAvailable(&size, 0));
    EXPECT_LE(LinesWith("store peers"), 3u);
    EXPECT_GE(LinesWith("store peers"), 1u);
    // Closing a waiting sender lets go of its bytes.
    const size_t before = a->HeldPeerBytes();
    ASSERT_TRUE(a->CloseP2PSessionWithUser(senders[senders.size() - 2]));
    EXPECT_EQ(a->HeldPeerBytes(), before - 40 * payload.size());
}
} // namespace
