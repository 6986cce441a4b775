// Two session machines in one process, host and client, over the transport's in-memory hook pair: they
// meet, exchange settings, records and status, and start and end a game.
#include "NetTestSupport.h"

#include "online/qNetUserTable.h"
#include "online/qOnlineLobbyHooks.h"
#include "online/qOnlineMachine.h"
#include "online/qOnlineMessages.h"
#include "online/qOnlineSession.h"
#include "online/qOnlineSlots.h"

#include <cstring>
#include <memory>

namespace nettest
{
namespace
{
struct Peer
{
    OnlineSession session{};
    OnlineState state{};
    NetUserTable table{};
    NetSession* net = nullptr;
    int started = 0;
    int stopped = 0;
    int announced = 0;
};
Peer* g_host = nullptr;
Peer* g_client = nullptr;
HookNet* g_net = nullptr;

Peer& Current()
{
    return qOnlineGetSession() == &g_host->session ? *g_host : *g_client;
}

void Use(Peer& p)
{
    qOnlineUseSession(&p.session, &p.state);
}

void Started(void* user)
{
    ++static_cast<Peer*>(user)->started;
}

void Stopped(void* user)
{
    ++static_cast<Peer*>(user)->stopped;
}

// Type-37 packets to the machine they arrived at, as the peer transport hands them on.
void HostPackets(NetSession*, int type, uint8_t* packet, uint32_t)
{
    if (type != ONLINE_PACKET_TYPE)
        return;
    OnlineSession* was = qOnlineGetSession();
    Use(*g_host);
    qOnlineHandleHostMessage(packet, qNetPacketLength(packet));
    qOnlineUseSession(was, was == &g_host->session ? &g_host->state : &g_client->state);
}

void ClientPackets(NetSession*, int type, uint8_t* packet, uint32_t)
{
    if (type != ONLINE_PACKET_TYPE)
        return;
    OnlineSession* was = qOnlineGetSession();
    Use(*g_client);
    qOnlineHandleClientMessage(packet, qNetPacketLength(packet));
    qOnlineUseSession(was, was == &g_host->session ? &g_host->state : &g_client->state);
}

// The lobby and peer-transport seam for both peers: the lobby is made at once; the transport is real.
OnlineLobbyHooks TwoPeerHooks()
{
    OnlineLobbyHooks h{};
    h.createLobby = [](int32_t) { return 1; };
    h.lobbyExists = [] { return 1; };
    h.lobbyStep = []() -> int32_t {
        Peer& p = Current();
        if (&p == g_host)
            return 2;
        // The client announces itself once the transport has joined.
        if (p.net && p.net->state == NET_STATE_JOINED && !p.announced)
        {
            p.announced = 1;
            p.session.ownIndex = p.net->ownIndex;
            p.session.flags |= 0x20;
            qOnlineSendPlayerInfo(p.session.ownIndex);
        }
        return 0;
    };
    h.createHostUserTable = [] {
        Peer& p = Current();
        p.net = qNetOpenSession(0, 4, HostPackets, 0, 0x100000 | 0x200, -1);
        if (!p.net)
            return 0;
        g_net->Attach(p.net, 0x0A000001, 1000);
        p.session.netSession = p.net;
        p.session.userTable = &p.table;
        return 1;
    };
    h.connectToHost = [] {
        Peer& p = Current();
        p.net = qNetCreateSession(0, nullptr, ClientPackets, nullptr, nullptr, 0, 0x100000 | 0x200, 16);
        g_net->Attach(p.net, 0x0A000002, 2000);
        PlSockAddr host = plNetMakeAddress(0x0A000001, 1000);
        qNetSetPeer(p.net, 0, PL_SOCKET_NONE, &host);
        qNetBeginJoin(p.net);
        p.session.netSession = p.net;
        p.session.userTable = &p.table;
        return 1;
    };
    h.hostNetworkGame = [] { return 1; };
    h.networkGameReady = [] { return 1; };
    return h;
}

class TwoPeersTest : public NetTest
{
  protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // The online messages need room for seven records (520 bytes), as the peer transport's sessions have.
        savedPacketSize = qNetGetDefaultPacketSize();
        qNetSetDefaultPacketSize(1200);
        host = std::make_unique<Peer>();
        client = std::make_unique<Peer>();
        g_host = host.get();
        g_client = client.get();
        g_net = &net;
        Prepare(*host, "Ann");
        Prepare(*client, "Bo");
        const OnlineLobbyHooks hooks = TwoPeerHooks();
        qOnlineSetLobbyHooks(&hooks);
    }
    void TearDown() override
    {
        qOnlineSetLobbyHooks(nullptr);
        qOnlineUseSession(nullptr, nullptr);
        NetTest::TearDown();
        qNetSetDefaultPacketSize(savedPacketSize);
        g_host = g_client = nullptr;
        g_net = nullptr;
    }
    void Prepare(Peer& p, const char* name)
    {
        p.state.gameStartedCallback = Started;
        p.state.gameStoppedCallback = Stopped;
        p.state.user = &p;
        p.state.defaultMaxPlayers = 4;
        p.session.maxPlayers = 4;
        p.session.joinModeWord = -1;
        p.session.localPlayerCount = 1;
        std::strcpy(p.session.localPlayer.name, name);
        p.session.localUserSlots[0] = &p.session.localPlayer;
        Use(p);
        qOnlineResetSlots();
    }
    // One frame: the transport, then each machine.
    void Frame()
    {
        AdvanceMs(10);
        qNetUpdateAllSessions();
        Use(*host);
        qOnlineStepMachine();
        Use(*client);
        qOnlineStepMachine();
    }
    bool FramesUntil(const std::function<bool()>& done, int frames = 200)
    {
        for (int i = 0; i < frames; ++i)
        {
            if (done())
                return true;
            Frame();
        }
        return done();
    }
    std::unique_ptr<Peer> host, client;
    uint32_t savedPacketSize = 256;
};

TEST_F(TwoPeersTest, MeetExchangeAndPlayAGame)
{
    OnlineSession& h = host->session;
    OnlineSession& c = client->session;
    Use(*host);
    qOnlineSetState(63, 5);
    ASSERT_TRUE(FramesUntil([&] { return h.subState == 164; }));
    Use(*client);
    qOnlineSetState(171, 7);

    // They meet: the client is in the host's table, and the records reach the client.
    ASSERT_TRUE(FramesUntil([&] { return c.subState == 173 && h.tableA[1].joinState == 4; }));
    EXPECT_STREQ(h.tableA[1].name, "Bo");
    EXPECT_EQ(h.tableA[1].peerIndex, 1);
    ASSERT_TRUE(FramesUntil([&] { return c.tableA[0].joinState == 4; }));
    EXPECT_STREQ(c.tableA[0].name, "Ann");
    EXPECT_STREQ(c.tableA[1].name, "Bo");
    EXPECT_EQ(c.publicSlots + c.privateSlots, 4); // the host's settings

    // The client acknowledges every key: the host's sync rows agree and nothing more is sent.
    ASSERT_TRUE(FramesUntil([&] {
        return std::memcmp(h.syncRows[1].nameKey, h.syncRows[0].nameKey, sizeof(h.syncRows[0].nameKey)) == 0;
    }));

    // The client's ready mark reaches the host through the status messages.
    Use(*client);
    qOnlineSetReady(1);
    ASSERT_TRUE(FramesUntil([&] { return h.tableA[1].ready == 1; }));

    // The host starts the game; both reach their in-game sub-states.
    Use(*host);
    ASSERT_EQ(qOnlineHostStartGame(), 1);
    ASSERT_TRUE(FramesUntil([&] { return h.subState == 185 && c.subState == 186; }));
    EXPECT_EQ(h.state, 8);
    EXPECT_EQ(c.state, 8);
    EXPECT_EQ(host->started, 1);
    EXPECT_EQ(client->started, 1);
    EXPECT_EQ(c.tableBValid, 0); // taken at the start, valid again only on the host
    EXPECT_STREQ(c.tableB[0].name, "Ann");

    // The host ends it: both return to their lobbies.
    Use(*host);
    ASSERT_EQ(qOnlineRequestLeave(0), 1);
    ASSERT_TRUE(FramesUntil([&] { return h.subState == 164 && c.subState == 173; }));
    EXPECT_EQ(h.state, 7);
    EXPECT_EQ(c.state, 7);
    EXPECT_EQ(host->stopped, 1);
    EXPECT_EQ(client->stopped, 1);
    EXPECT_EQ(c.flags & 0x4, 0u);
    EXPECT_EQ(h.tableA[1].ready, 0);
}
} // namespace
} // namespace nettest
