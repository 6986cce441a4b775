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
    for (const Case& c : cases)
    {
        g_log.clear();
        a->HandleDatagram(c.bytes.data(), c.bytes.size(), 0x7F000001, c.port);
        ASSERT_EQ(g_log.size(), 1u) << c.what;
        EXPECT_NE(g_log[0].find(c.log), std::string::npos) << c.what << ": " << g_log[0];
    }
    EXPECT_EQ(a->GetNumLobbyMembers(lobby), 1) << "no forged join went through";
    std::vector<uint8_t> p2p = plWireP2P(bId, 0, "ab", 2);
    p2p[21] = 1; // channel 256
    g_log.clear();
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
} // namespace
