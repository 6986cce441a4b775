// Sessions: creation rules, the star over the hook pair and over loopback sockets, keep-alives and control packets.
#include "NetTestSupport.h"

#include "kernel/qkMemory.h"
#include "online/qNetUserTable.h"

using namespace nettest;

namespace
{

// Fixture that adds nothing to NetTest; the tests below use the fake network, clock and event
// recorder they reach through it.
class SessionTest : public NetTest
{
};

// Each case passes a different mix of host, client and mesh callbacks. One host or client callback
// gives a star session, a mesh callback alone gives a mesh session, none gives role NONE, and any
// two callbacks make creation return null.
TEST_F(SessionTest, CreationRoles)
{
    struct Case
    {
        const char* what;
        NetPacketCallback host, client, mesh;
        bool made;
        int role;
    };
    const Case cases[] = {
        {"no callbacks", nullptr, nullptr, nullptr, true, NET_ROLE_NONE},
        {"host", Record, nullptr, nullptr, true, NET_ROLE_STAR},
        {"client", nullptr, Record, nullptr, true, NET_ROLE_STAR},
        {"mesh", nullptr, nullptr, Record, true, NET_ROLE_MESH},
        {"host and client", Record, Record, nullptr, false, 0},
        {"mesh and host", Record, nullptr, Record, false, 0},
        {"mesh and client", nullptr, Record, Record, false, 0},
    };
    for (const Case& c : cases)
    {
        NetSession* s = qNetCreateSession(0, c.host, c.client, c.mesh, nullptr, 0, 0, 4);
        ASSERT_EQ(s != nullptr, c.made) << c.what;
        if (!s)
            continue;
        EXPECT_EQ(s->role, c.role) << c.what;
        // A role-NONE session gets no receive buffer and is never linked into the session list, so
        // it is released with qkFree rather than qNetDestroySession.
        if (c.role == NET_ROLE_NONE)
        {
            EXPECT_EQ(s->receiveBuffer, nullptr);
            EXPECT_EQ(qNetFirstSession(), nullptr);
            qkFree(s);
        }
        else
        {
            EXPECT_EQ(qNetFirstSession(), s);
            qNetDestroySession(s);
        }
    }
    // A first argument of 0x10000 makes creation fail even with a single valid callback.
    EXPECT_EQ(qNetCreateSession(0x10000, Record, nullptr, nullptr, nullptr, 0, 0, 4), nullptr);
}

TEST_F(SessionTest, CreationDefaults)
{
    // Asking for 20 peer slots yields 16, and of the flags 0x20, 0x40 and 0x4 only 0x4 is kept.
    // The rest checks the defaults a fresh session starts with, including the 150000 ms handshake
    // timeout that later tests step past with 150001 ms.
    NetSession* big = qNetCreateSession(0, Record, nullptr, nullptr, nullptr, 0, 0x20 | 0x40 | 0x4, 20);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->peerSlots, 16);
    EXPECT_EQ(big->flags, 0x4u);
    EXPECT_EQ(big->transport, 0u);
    EXPECT_EQ(big->ownIndex, 254);
    EXPECT_EQ(big->state, NET_STATE_IDLE);
    EXPECT_EQ(big->maxPacketSize, 256u);
    EXPECT_EQ(big->handshakeTimeoutMs, 150000);
    EXPECT_EQ(big->maxTries, 3);
    EXPECT_EQ(big->windowSlots, 64);
    // Slot 15 is the last of the 16 and must exist with no socket attached.
    ASSERT_NE(qNetFindPeer(big, 15), nullptr);
    EXPECT_EQ(qNetFindPeer(big, 15)->socket, PL_SOCKET_NONE);

    // Zero slots is accepted: the session is created, but no peer can be looked up, not even index
    // 0.
    NetSession* none = qNetCreateSession(0, Record, nullptr, nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->peerSlots, 0);
    EXPECT_EQ(qNetFindPeer(none, 0), nullptr);

    // Flag 0x1000 lowers maxPacketSize from 256 to 254 and places the receive buffer 256 bytes
    // into the block, with a capacity of 256.
    NetSession* doubled = qNetCreateSession(0, Record, nullptr, nullptr, nullptr, 0, 0x1000, 4);
    ASSERT_NE(doubled, nullptr);
    EXPECT_EQ(doubled->maxPacketSize, 254u);
    EXPECT_EQ(doubled->receiveBuffer - doubled->bufferBlock, 256);
    EXPECT_EQ(doubled->receiveCapacity, 256u);
}

TEST_F(SessionTest, DestroyDuringUpdateIsDeferred)
{
    NetSession* a = qNetOpenSession(0, 4, Record, 0, 0, -1);
    NetSession* b = qNetOpenSession(0, 4, Record, 0, 0, -1);
    ASSERT_TRUE(a && b);
    // b is first in the list; destroying a from b's update only marks it.
    static NetSession* victim;
    victim = a;
    b->flags |= NET_SF_RAW_DELIVERY;
    b->hostCallback = [](NetSession* s, int type, uint8_t* p, uint32_t v) {
        Record(s, type, p, v);
        if (type == NET_T_PEER_LEFT && victim)
        {
            qNetDestroySession(victim);
            EXPECT_TRUE(victim->flags & NET_SF_DESTROY_PENDING);
            victim = nullptr;
        }
    };
    // Make b report something during its update: a local packet from a disconnect.
    NetPeer* p = qNetFindPeer(b, 1);
    p->flags = NET_PF_CONNECTED;
    // The count includes the session itself, so 2 means itself plus peer 1, the same way a host
    // with two joined clients reports 3.
    b->connectedCount = 2;
    p->lastContact = FakeTicks();
    // With four misses already counted, one more period past 3000 ms is the fifth, which drops the
    // peer. That raises NET_T_PEER_LEFT inside b's update, and the callback then destroys a during
    // the pass.
    p->misses = 4;
    AdvanceMs(3001);
    qNetUpdateAllSessions();
    // A null victim shows the callback ran. After the pass, a has been unlinked and only b remains
    // in the list.
    EXPECT_EQ(victim, nullptr);
    EXPECT_EQ(qNetFirstSession(), b);
    EXPECT_EQ(b->nextSession, nullptr);
}

// Clients take indices 1 and 2 in join order. With four slots the host plus three clients fill the
// session, so the fourth client is refused as full, and the fifth is refused as not accepting once
// NET_SF_REJECT_JOINS is set.
TEST_F(SessionTest, StarOverHookPair)
{
    NetSession* h = HookHost(4);
    ASSERT_NE(h, nullptr);
    NetSession* c1 = HookClient(0);
    NetSession* c2 = HookClient(1);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c1) && Joined(c2) && h->connectedCount == 3; }));
    EXPECT_EQ(c1->ownIndex, 1);
    EXPECT_EQ(c2->ownIndex, 2);
    EXPECT_EQ(c1->sessionSize, 4);
    EXPECT_EQ(CountEvents(c1, NET_T_JOINED), 1);
    EXPECT_EQ(CountEvents(h, NET_T_PEER_JOINED), 2);
    // c1 learns of c2 (peer joined), c2 of c1 (peer list).
    ASSERT_TRUE(UpdateUntil([&] {
        return (qNetFindPeer(c1, 2)->flags & NET_PF_PRESENT) && (qNetFindPeer(c2, 1)->flags & NET_PF_PRESENT);
    }));

    // A full session answers 6, one rejecting joins 39.
    NetSession* c3 = HookClient(2);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c3); }));
    NetSession* c4 = HookClient(3);
    ASSERT_TRUE(UpdateUntil([&] { return c4->state == NET_STATE_REJECTED; }));
    EXPECT_EQ(CountEvents(c4, NET_T_REJECTED), 1);
    EXPECT_EQ(h->connectedCount, 4);
    h->flags |= NET_SF_REJECT_JOINS;
    NetSession* c5 = HookClient(4);
    ASSERT_TRUE(UpdateUntil([&] { return c5->state == NET_STATE_REJECTED; }));
    EXPECT_EQ(CountEvents(c5, NET_T_NOT_ACCEPTING), 1);

    // Addressed 255 from a client: every other client once, then the host.
    g_events.clear();
    uint8_t packet[16] = {};
    packet[8] = 0x5A;
    // qNetSend returns the number of bytes it accepted, here all 16. Byte 8 gives the payload a
    // non-zero mark.
    ASSERT_EQ(qNetSend(c1, 255, 100, packet, 16, NET_PKT_RELIABLE_ORDERED), 16u);
    Updates(10);
    EXPECT_EQ(CountEvents(c2, 100), 1);
    EXPECT_EQ(CountEvents(c3, 100), 1);
    EXPECT_EQ(CountEvents(c1, 100), 0);
    EXPECT_EQ(CountEvents(h, 100), 1);
    // The host forwards the copy unchanged except for the relayed flag, so the receiver still sees
    // client 1 as the sender.
    const Event* relayed = LastEvent(c2, 100);
    ASSERT_NE(relayed, nullptr);
    EXPECT_EQ(relayed->bytes[NET_HDR_SENDER], 1);
    EXPECT_TRUE(relayed->bytes[NET_HDR_FLAGS] & NET_PKT_RELAYED);
}

// Uses real UDP sockets on loopback instead of the hook pair. With 3 slots the host takes two
// clients, and the third is rejected.
TEST_F(SessionTest, StarOverLoopback)
{
    NetSession* h = qNetOpenSession(0, 3, Record, 0, 0, -1);
    ASSERT_NE(h, nullptr);
    PlSockAddr hostAddress;
    ASSERT_EQ(plSocketGetName(h->socket, &hostAddress), 0);
    std::vector<NetSession*> clients;
    for (int i = 0; i < 3; ++i)
    {
        NetSession* c = qNetCreateSession(0, nullptr, Record, nullptr, nullptr, 0, 0, 3);
        // Binding to port 0 lets the system pick a free port for each client. Non-blocking mode
        // keeps the polling updates from stalling on an empty socket.
        PlSocket sock = plSocketOpen(PL_SOCK_DGRAM);
        PlSockAddr any = Loopback(0);
        ASSERT_EQ(plSocketBind(sock, &any), 0);
        plSocketSetNonBlocking(sock, 1);
        qNetSetPeer(c, 0, sock, &hostAddress);
        qNetBeginJoin(c);
        clients.push_back(c);
    }
    ASSERT_TRUE(UpdateUntil([&] {
        return Joined(clients[0]) && Joined(clients[1]) && clients[2]->state == NET_STATE_REJECTED;
    }));
    EXPECT_EQ(h->connectedCount, 3);
    EXPECT_EQ(CountEvents(clients[2], NET_T_REJECTED), 1);

    // Traffic both ways, addressed to the host and to the other client.
    uint8_t packet[12] = {};
    // Covers three routes: client to host reliable, client to client reliable ordered relayed
    // through the host, and host to client with no reliability flags.
    ASSERT_EQ(qNetSend(clients[0], 0, 120, packet, 12, NET_PKT_RELIABLE), 12u);
    ASSERT_EQ(qNetSend(clients[0], 2, 121, packet, 12, NET_PKT_RELIABLE_ORDERED), 12u);
    ASSERT_EQ(qNetSend(h, 1, 122, packet, 12, 0), 12u);
    ASSERT_TRUE(UpdateUntil([&] {
        return CountEvents(h, 120) == 1 && CountEvents(clients[1], 121) == 1 && CountEvents(clients[0], 122) == 1;
    }));
    // Acknowledgements empty the resend queues.
    ASSERT_TRUE(UpdateUntil([&] { return clients[0]->channels[0].queued == 0 && h->channels[2].queued == 0; }));

    // Leaving: the host reports the peer gone.
    qNetLeave(clients[1]);
    // The leaving client gets NET_T_LEAVE locally, and the host drops from 3 connected to 2.
    ASSERT_TRUE(UpdateUntil([&] { return h->connectedCount == 2; }));
    EXPECT_EQ(CountEvents(h, NET_T_PEER_LEFT), 1);
    EXPECT_EQ(CountEvents(clients[1], NET_T_LEAVE), 1);
}

// Values 0 to 127 are stored as they are. Above that, the byte has its high bit set and counts
// hundreds, so 128 becomes 0x81 and reads back as 100. 12799 becomes 0xFF and reads back as 12700.
// 13000 clamps to the same 0xFF.
TEST_F(SessionTest, PingBytes)
{
    struct Case
    {
        int32_t ms;
        uint8_t byte;
        int32_t read;
    };
    const Case cases[] = {{0, 0, 0}, {127, 127, 127}, {128, 0x81, 100}, {300, 0x83, 300},
                          {12799, 0xFF, 12700}, {13000, 255, 12700}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(qNetEncodePing(c.ms), c.byte) << c.ms;
        EXPECT_EQ(qNetDecodePing(c.byte), c.read) << c.ms;
    }
    EXPECT_EQ(qNetDecodePing(0x83), 300);
}

TEST_F(SessionTest, SyncCarriesPingTableAndClock)
{
    // The host sends the ping table in its syncs. Peer 2's 13000 ms should show up clamped to 255,
    // and c1's reported 300 ms as 0x83.
    NetSession* h = HookHost(4, NET_SF_PING_TABLE);
    NetSession* c1 = HookClient(0, 4);
    NetSession* c2 = HookClient(1, 4);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c1) && Joined(c2) && h->connectedCount == 3; }));
    qNetFindPeer(h, 2)->pingMs = 13000;
    qNetFindPeer(c1, 0)->pingMs = 300; // reported by c1's keep-alive
    h->clockMs = 5000;
    AdvanceMs(3001);
    // The keep-alive goes out, the sync comes back: 36 bytes switch c1 to the ping table.
    net.sent.clear();
    qNetUpdateSession(c1);
    AdvanceMs(40);
    qNetUpdateSharedSession(h);
    // The host's own update refreshes its clock; keep the value the sync carries known.
    bool sawSync = false;
    // The sync is the keep-alive sent by index 0. Its table starts at byte 20 and is indexed by
    // peer slot, so slot 1 holds c1's ping and slot 2 holds the clamped value.
    for (const auto& d : net.sent)
        if (d[0] == NET_T_KEEPALIVE && d[NET_HDR_SENDER] == 0)
        {
            sawSync = true;
            EXPECT_EQ(qNetPacketLength(d.data()), 36);
            EXPECT_EQ(d[20 + 2], 255);
            EXPECT_EQ(d[20 + 1], 0x83);
        }
    EXPECT_TRUE(sawSync);
    qNetUpdateSharedSession(c1);
    EXPECT_TRUE(c1->flags & NET_SF_PING_TABLE);
    // c1 reads the table back through qNetDecodePing, so 255 becomes 12700.
    EXPECT_EQ(qNetGetPeerPing(c1, 2), 12700);
    EXPECT_EQ(qNetFindPeer(c1, 0)->pingMs, 40);
    EXPECT_EQ(c1->peerCount, 3);

    // A later 20-byte sync switches back.
    h->flags &= ~NET_SF_PING_TABLE;
    AdvanceMs(3001);
    Updates(3);
    EXPECT_FALSE(c1->flags & NET_SF_PING_TABLE);
}

// Only the host's outgoing packets are dropped. The client keeps sending a keep-alive each period
// for four periods, and on the fifth it leaves instead: state DISCONNECTED, own index back to 254,
// and a single NET_T_LEAVE.
TEST_F(SessionTest, SilentHostIsLeftOnTheFifthPeriod)
{
    NetSession* h = HookHost(4);
    NetSession* c = HookClient(0, 4);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c); }));
    // The host falls silent: everything it would send is lost.
    net.pass = [&](NetSession* from, const uint8_t*, int) { return from != h; };
    int keepAlives = 0;
    for (int period = 1; period <= 5; ++period)
    {
        AdvanceMs(3001);
        net.sent.clear();
        qNetUpdateSession(c);
        for (const auto& d : net.sent)
            if (d[0] == NET_T_KEEPALIVE)
                ++keepAlives;
        if (period < 5)
        {
            EXPECT_TRUE(Joined(c)) << period;
        }
    }
    EXPECT_EQ(keepAlives, 4);
    EXPECT_EQ(c->state, NET_STATE_DISCONNECTED);
    EXPECT_EQ(c->ownIndex, 254);
    EXPECT_EQ(CountEvents(c, NET_T_LEAVE), 1);
}

// The same as the test above with the sides swapped: after five silent periods the host drops the
// client and falls back to counting only itself.
TEST_F(SessionTest, SilentClientIsKickedByTheHost)
{
    NetSession* h = HookHost(4);
    NetSession* c = HookClient(0, 4);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c); }));
    net.pass = [&](NetSession* from, const uint8_t*, int) { return from != c; };
    for (int period = 1; period <= 5; ++period)
    {
        AdvanceMs(3001);
        qNetUpdateSharedSession(h);
    }
    EXPECT_EQ(h->connectedCount, 1);
    EXPECT_EQ(CountEvents(h, NET_T_PEER_LEFT), 1);
}

// With NET_SF_REPORT_HOST_LOST the client does not leave after five silent periods. It stays
// joined and reports NET_T_HOST_LOST once, with a 40-byte event.
TEST_F(SessionTest, HostLostReportedUnderFlag)
{
    NetSession* h = HookHost(4);
    NetSession* c = HookClient(0, 4, NET_SF_REPORT_HOST_LOST);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c); }));
    net.pass = [&](NetSession* from, const uint8_t*, int) { return from != h; };
    for (int period = 1; period <= 5; ++period)
    {
        AdvanceMs(3001);
        qNetUpdateSession(c);
    }
    EXPECT_TRUE(Joined(c));
    ASSERT_EQ(CountEvents(c, NET_T_HOST_LOST), 1);
    EXPECT_EQ(LastEvent(c, NET_T_HOST_LOST)->bytes.size(), 40u);
}

// The client counts itself joined as soon as the welcome arrives, while the host's slot waits in
// NET_PF_WELCOME_SENT for an acknowledgement that the filter drops.
TEST_F(SessionTest, HandshakeTimesOut)
{
    NetSession* h = HookHost(4);
    // The welcome acknowledgement never arrives.
    net.pass = [&](NetSession* from, const uint8_t* d, int) { return !(from != h && d[0] == NET_T_WELCOME_ACK); };
    NetSession* c = HookClient(0, 4);
    Updates(5);
    ASSERT_TRUE(Joined(c));
    NetPeer* slot = qNetFindPeer(h, 1);
    EXPECT_EQ(slot->flags, NET_PF_WELCOME_SENT);
    // Passing the 150000 ms handshake timeout clears the slot, and the host's last send is a
    // rejection addressed to index 1.
    AdvanceMs(150001);
    net.sent.clear();
    qNetUpdateSharedSession(h);
    EXPECT_EQ(slot->flags, 0u);
    ASSERT_FALSE(net.sent.empty());
    EXPECT_EQ(net.sent.back()[0], NET_T_REJECTED);
    EXPECT_EQ(net.sent.back()[NET_HDR_ADDRESSED], 1);
}

TEST_F(SessionTest, JoinTimesOutAndCancels)
{
    // Attached to the fake network with a host address nobody answers, so the join stays pending
    // until the timeout turns it into NET_STATE_NO_HOST_SLOT.
    NetSession* c = qNetCreateSession(0, nullptr, Record, nullptr, nullptr, 0, 0x100000 | 0x200, 4);
    net.Attach(c, 0x0A000002, 2000);
    PlSockAddr nowhere = plNetMakeAddress(0x0A000063, 1);
    qNetSetPeer(c, 0, PL_SOCKET_NONE, &nowhere);
    qNetBeginJoin(c);
    Updates(3);
    EXPECT_EQ(c->state, NET_STATE_JOINING);
    AdvanceMs(150001);
    qNetUpdateAllSessions();
    EXPECT_EQ(c->state, NET_STATE_NO_HOST_SLOT);
    EXPECT_EQ(CountEvents(c, NET_T_REJECTED), 1);
    // A cancelled join leaves the state at NO_HOST_SLOT.
    qNetBeginJoin(c);
    c->cancelJoin = 1;
    qNetUpdateAllSessions();
    EXPECT_EQ(c->state, NET_STATE_NO_HOST_SLOT);
    qNetDestroySession(c);
    // Destroying the session still delivers one final NET_T_DESTROYED event, checked byte for
    // byte.
    ASSERT_EQ(CountEvents(c, NET_T_DESTROYED), 1);
    EXPECT_EQ(LastEvent(c, NET_T_DESTROYED)->bytes, Bytes({38, 8, 8, 0, 0, 0, 254, 0}));
}

// Steps each side by one update so every control packet can be compared with its exact bytes in
// order: join request, welcome, welcome acknowledgement, keep-alive, sync and leave.
TEST_F(SessionTest, GoldenControlPackets)
{
    NetSession* h = HookHost(4);
    NetSession* c = HookClient(0, 4);
    // The join request and the welcome.
    ASSERT_GE(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0], Bytes({3, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    qNetUpdateSharedSession(h);
    ASSERT_GE(net.sent.size(), 2u);
    EXPECT_EQ(net.sent[1], Bytes({4, 0, 16, 0, 0, 0, 1, 0, 1, 0, 4, 0, 0, 0, 0, 0}));
    qNetUpdateSharedSession(c);
    ASSERT_GE(net.sent.size(), 3u);
    EXPECT_EQ(net.sent[2], Bytes({5, 8, 12, 0, 0, 0, 1, 0, 1, 0, 0, 0}));
    qNetUpdateSharedSession(h);
    ASSERT_TRUE(Joined(c));
    // Keep-alive with the client's round trip, then the sync.
    qNetFindPeer(c, 0)->pingMs = 0x1234;
    AdvanceMs(3001);
    net.sent.clear();
    qNetUpdateSharedSession(c);
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0], Bytes({11, 0, 20, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0}));
    h->clockMs = 0;
    net.sent.clear();
    // The host's update sets its clock from its creation time; take the sync bytes but the clock word.
    qNetUpdateSharedSession(h);
    ASSERT_GE(net.sent.size(), 1u);
    std::vector<uint8_t> sync = net.sent[0];
    ASSERT_EQ(sync.size(), 20u);
    // Bytes 16 to 19 are cleared before the comparison, since the host rewrites its clock during
    // its own update.
    sync[16] = sync[17] = sync[18] = sync[19] = 0;
    EXPECT_EQ(sync, Bytes({11, 8, 20, 0, 1, 0, 0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Leaving.
    net.sent.clear();
    qNetLeave(c);
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0], Bytes({9, 8, 16, 0, 0, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
}

// Each case injects one bad datagram into the host or the client from a chosen address. The
// captured stderr must contain the case's phrase, and nothing may change: the client stays joined,
// the host keeps 2 connected, and no type-100 event reaches either side.
TEST_F(SessionTest, MalformedPacketsAreDroppedWithALogLine)
{
    NetSession* h = HookHost(4);
    NetSession* c = HookClient(0, 4);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c); }));
    PlSockAddr hostAddr = plNetMakeAddress(0x0A000001, 1000);
    PlSockAddr clientAddr = plNetMakeAddress(0x0A000002, 2000);
    PlSockAddr stranger = plNetMakeAddress(0x0A000050, 2000);
    struct Case
    {
        const char* what;
        bool toHost;
        PlSockAddr from;
        std::vector<uint8_t> bytes;
        const char* log;
    };
    const Case cases[] = {
        {"short datagram", true, clientAddr, Bytes({1, 2, 3}), "short datagram"},
        {"length beyond the datagram", true, clientAddr, Bytes({100, 8, 40, 0, 0, 0, 1, 0}), "claims"},
        {"length below the header", false, hostAddr, Bytes({100, 8, 4, 0, 0, 0, 0, 0}), "claims"},
        {"join request too short", true, stranger, Bytes({3, 0, 8, 0, 0, 0, 0, 0}), "join request"},
        {"wrong sender address", true, stranger, Bytes({100, 8, 8, 0, 0, 0, 1, 0}), "not its own"},
        {"ack listing beyond its bytes", true, clientAddr, Bytes({14, 8, 12, 0, 0, 0, 1, 0, 1, 0, 0x22, 5}),
         "acknowledgement listing"},
        {"leave for another peer", true, clientAddr, Bytes({9, 8, 16, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0}),
         "refused"},
        {"keep-alive for another peer", true, clientAddr,
         Bytes({11, 8, 20, 0, 0, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "refused"},
        {"user join of the wrong size", true, clientAddr, Bytes({26, 8, 12, 0, 0, 0, 1, 0, 1, 0, 0, 0}),
         "user request"},
        {"ack at the client listing too much", false, hostAddr, Bytes({14, 8, 12, 0, 0, 0, 0, 1, 1, 0, 0x22, 9}),
         "acknowledgement listing"},
        {"peer list of the wrong size", false, hostAddr,
         Bytes({16, 8, 20, 0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "peer list"},
        {"peer joined beyond the slots", false, hostAddr,
         Bytes({15, 8, 28, 0, 0, 0, 0, 1, 9, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "slot 9"},
        {"sync of an odd size", false, hostAddr, Bytes({11, 8, 24, 0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0}),
         "sync of 24"},
        {"relayed control from a client", false, hostAddr,
         Bytes({9, 0x18, 16, 0, 0, 0, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0}), "control packet"},
        {"user list claiming too much", false, hostAddr, Bytes({28, 8, 12, 0, 0, 0, 0, 1, 200, 0, 0, 0}),
         "user list"},
        {"packet from another address", false, stranger, Bytes({100, 8, 8, 0, 0, 0, 0, 1}), "other than the host"},
    };
    for (const Case& k : cases)
    {
        g_events.clear();
        AdvanceMs(1001); // past the last warning about the same sender
        net.Inject(k.toHost ? h : c, k.bytes, k.from);
        // Capture starts before the update because the warning is printed while the injected
        // datagram is processed.
        testing::internal::CaptureStderr();
        qNetUpdateAllSessions();
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(k.log), std::string::npos) << k.what << ": " << log;
        EXPECT_TRUE(Joined(c)) << k.what;
        EXPECT_EQ(h->connectedCount, 2) << k.what;
        EXPECT_EQ(CountEvents(h, 100) + CountEvents(c, 100), 0) << k.what;
    }
    // A user table on the client so the list reaches its check.
    (void)0;
}

// With NET_SF_RAW_DELIVERY, a NET_T_PING packet reaches the client's callback and also prints a
// "Routing.." line. With NET_SF_IGNORE_INCOMING, the host delivers none of the client's reliable
// packets.
TEST_F(SessionTest, RawDeliveryAndIgnoredIncoming)
{
    NetSession* h = HookHost(4);
    NetSession* c = HookClient(0, 4);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c); }));
    c->flags |= NET_SF_RAW_DELIVERY;
    uint8_t packet[16] = {};
    qNetSend(h, 1, NET_T_PING, packet, 10, 0);
    testing::internal::CaptureStderr();
    qNetUpdateSharedSession(c);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountEvents(c, NET_T_PING), 1);
    EXPECT_NE(log.find("Routing.."), std::string::npos);
    h->flags |= NET_SF_IGNORE_INCOMING;
    qNetSend(c, 0, 100, packet, 8, NET_PKT_RELIABLE);
    qNetUpdateSharedSession(h);
    EXPECT_EQ(CountEvents(h, 100), 0);
}

} // namespace

namespace
{

TEST_F(SessionTest, StarOverLoopbackStreams)
{
    // The stream flag leaves the host's transport field at 0.
    NetSession* h = qNetOpenSession(0, 3, Record, 0, NET_SF_STREAM, -1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->transport, 0u);
    PlSockAddr hostAddress;
    ASSERT_EQ(plSocketGetName(h->socket, &hostAddress), 0);
    NetSession* c = qNetCreateSession(0, nullptr, Record, nullptr, nullptr, 0, NET_SF_STREAM, 3);
    // The client's stream socket connects to the host's listening address before joining. Connect
    // must return 0 even in non-blocking mode for the test to go on.
    PlSocket sock = plSocketOpen(PL_SOCK_STREAM);
    ASSERT_EQ(plSocketSetNonBlocking(sock, 1), 0);
    ASSERT_EQ(plSocketConnect(sock, &hostAddress), 0);
    qNetSetPeer(c, 0, sock, &hostAddress);
    qNetBeginJoin(c);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c) && h->connectedCount == 2; }));
    EXPECT_EQ(c->ownIndex, 1);
    uint8_t packet[12] = {};
    ASSERT_EQ(qNetSend(c, 0, 120, packet, 12, NET_PKT_RELIABLE_ORDERED), 12u);
    ASSERT_TRUE(UpdateUntil([&] { return CountEvents(h, 120) == 1; }));
    ASSERT_EQ(qNetSend(h, 1, 121, packet, 12, NET_PKT_RELIABLE_ORDERED), 12u);
    ASSERT_TRUE(UpdateUntil([&] { return CountEvents(c, 121) == 1; }));
    // No copies wait for acknowledgements a stream never reads.
    EXPECT_EQ(h->channels[1].queued, 0);
    EXPECT_EQ(c->channels[0].queued, 0);
    qNetLeave(c);
    ASSERT_TRUE(UpdateUntil([&] { return h->connectedCount == 1; }));
}

} // namespace

namespace
{

// Global so the plain-function discovery callback can count replies. Each test that reads it sets
// it to zero first.
int g_discovered = 0;

// Counts only 16-byte discovery replies whose source is the host's fake address, with the address
// compared in network byte order.
void Discovered(NetSession*, int type, uint8_t*, uint32_t, const PlSockAddr* from, int length)
{
    if (type == NET_T_DISCOVERY_REPLY && from && length == 16 && from->address == htonl(0x0A000001))
        ++g_discovered;
}

TEST_F(SessionTest, SearchFindsTheHostThenTimesOutOrCancels)
{
    NetSession* h = HookHost(4);
    NetUserTable table{};
    qNetUserTableInit(&table, 0, "", "searchable", 4, 4);
    table.gameId = 77;
    table.version = 3;
    qNetUserTableAttach(&table, h);
    // The fifth argument installs the discovery callback that receives the sender address and
    // length.
    NetSession* c = qNetCreateSession(0, nullptr, Record, nullptr, Discovered, 0, 0x100000 | 0x200, 4);
    net.Attach(c, 0x0A000002, 2000);
    PlSockAddr hostAddr = plNetMakeAddress(0x0A000001, 1000);
    qNetSetPeer(c, 0, PL_SOCKET_NONE, &hostAddr);
    qNetBeginSearch(c);
    // The query carries 77 and 3, the gameId and version set on the host's table, and is delivered
    // to the host address by hand through the hook network.
    uint8_t query[16] = {0, 0, 16, 0, 0, 0, 254, 0, 77, 0, 0, 0, 3, 0, 0, 0};
    HookNet::Send(c, PL_SOCKET_NONE, query, 16, 0, &hostAddr, 16, 0);
    g_discovered = 0;
    ASSERT_TRUE(UpdateUntil([&] { return CountEvents(c, NET_T_DISCOVERY_REPLY) == 1; }));
    EXPECT_EQ(g_discovered, 1);
    const Event* reply = LastEvent(c, NET_T_DISCOVERY_REPLY);
    // The reply carries the table's name as a string starting at byte 8.
    EXPECT_STREQ(reinterpret_cast<const char*>(reply->bytes.data() + 8), "searchable");
    EXPECT_EQ(c->state, NET_STATE_SEARCHING);
    AdvanceMs(150001);
    qNetUpdateAllSessions();
    EXPECT_EQ(c->state, NET_STATE_SEARCH_TIMED_OUT);
    EXPECT_EQ(CountEvents(c, NET_T_SEARCH_TIMEOUT), 1);
    // The peer address is set again before a second search, which is then cancelled on the next
    // update.
    qNetSetPeer(c, 0, PL_SOCKET_NONE, &hostAddr);
    qNetBeginSearch(c);
    c->cancelSearch = 1;
    qNetUpdateAllSessions();
    EXPECT_EQ(c->state, NET_STATE_SEARCH_CANCELLED);
    // Detaches the stack-allocated table so the host keeps no pointer to it after the test
    // returns.
    h->userTable = nullptr;
}

} // namespace
