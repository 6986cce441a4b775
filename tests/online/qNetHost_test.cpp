// The host of a star on 127.0.0.1: strangers at a slot's port, answers from other addresses, join floods.
#include "NetTestSupport.h"

using namespace nettest;

namespace
{

// Runs a host on loopback and adds raw sockets that play strangers, reading what the host sends
// them into per-socket inboxes.
class HostTest : public NetTest
{
  protected:
    void TearDown() override
    {
        // The base teardown runs before the raw sockets are closed.
        NetTest::TearDown();
        for (PlSocket s : rawSockets)
            plSocketClose(s);
    }
    // A datagram socket of the test's own on 127.0.0.1.
    PlSocket Raw()
    {
        PlSocket s = plSocketOpen(PL_SOCK_DGRAM);
        PlSockAddr any = Loopback(0);
        EXPECT_EQ(plSocketBind(s, &any), 0);
        // Non-blocking, so Inbox can drain a socket and return once nothing waits.
        plSocketSetNonBlocking(s, 1);
        rawSockets.push_back(s);
        return s;
    }
    NetSession* Host(int slots)
    {
        h = qNetOpenSession(0, slots, Record, 0, 0, -1);
        EXPECT_NE(h, nullptr);
        // The host's bound address is the one every client and raw join request is sent to.
        EXPECT_EQ(plSocketGetName(h->socket, &hostAddress), 0);
        return h;
    }
    // A client session on its own socket, joining the host.
    NetSession* Client(int slots)
    {
        // The client gets a socket of its own bound on loopback, with peer 0 set to the host's
        // address; the join only moves on when the test updates.
        NetSession* c = qNetCreateSession(0, nullptr, Record, nullptr, nullptr, 0, 0, slots);
        PlSocket sock = plSocketOpen(PL_SOCK_DGRAM);
        PlSockAddr any = Loopback(0);
        EXPECT_EQ(plSocketBind(sock, &any), 0);
        plSocketSetNonBlocking(sock, 1);
        qNetSetPeer(c, 0, sock, &hostAddress);
        qNetBeginJoin(c);
        return c;
    }
    void SendRaw(PlSocket s, const std::vector<uint8_t>& bytes, const PlSockAddr& to)
    {
        ASSERT_EQ(plSocketSendTo(s, bytes.data(), int(bytes.size()), &to), int(bytes.size()));
    }
    // Reads what waits at a raw socket into its inbox.
    std::vector<std::vector<uint8_t>>& Inbox(PlSocket s)
    {
        // Reads append to the stored inbox, so every count over it is cumulative across calls;
        // sources keeps each datagram's sender at the same position.
        auto& box = inboxes[s];
        uint8_t buffer[NET_MAX_PACKET];
        PlSockAddr from;
        int got;
        while ((got = plSocketRecvFrom(s, buffer, sizeof(buffer), &from)) > 0)
        {
            box.emplace_back(buffer, buffer + got);
            sources[s].push_back(from);
        }
        return box;
    }
    int CountType(PlSocket s, int type)
    {
        int n = 0;
        // The first byte of each datagram is compared with the type.
        for (const auto& d : Inbox(s))
            n += d[0] == type;
        return n;
    }
    int Pending()
    {
        int n = 0;
        // Slot 0 is skipped; a slot counts while it still carries only the welcome-sent mark,
        // since on connection its flags become connected and present.
        for (int i = 1; i < h->peerSlots; ++i)
            n += (qNetFindPeer(h, i)->flags & NET_PF_WELCOME_SENT) != 0;
        return n;
    }
    static std::vector<uint8_t> JoinRequest()
    {
        return Bytes({3, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    static std::vector<uint8_t> Packet(int type, int flags, int length, uint16_t seq, int sender)
    {
        // A zero-filled packet of the given length, with the header and sequence written in.
        std::vector<uint8_t> p(size_t(length), 0);
        qNetWriteHeader(p.data(), type, flags, length, sender, 0);
        qNetSetSequence(p.data(), seq);
        return p;
    }

    NetSession* h = nullptr;
    PlSockAddr hostAddress{};
    std::vector<PlSocket> rawSockets;
    std::map<PlSocket, std::vector<std::vector<uint8_t>>> inboxes;
    std::map<PlSocket, std::vector<PlSockAddr>> sources;
};

TEST_F(HostTest, StrangerAtASlotPortSpeaksForNoPeer)
{
    Host(4);
    NetSession* c = Client(4);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c) && h->connectedCount == 2; }));
    // The client learned its slot's port from the welcome; so can anyone who watches.
    PlSockAddr slotPort = qNetFindPeer(c, 0)->address;
    // The sequence the host last took in order from slot 1, used to forge ordered packets just
    // after and far beyond the real stream.
    uint16_t in = h->channels[1].lastInOrderIn;
    std::vector<uint8_t> leave = Packet(NET_T_LEAVE, NET_PKT_LOCAL, 16, 0, 1);
    leave[8] = 1;
    std::vector<uint8_t> ping = Packet(NET_T_PING, 0, 10, 9, 1);
    // Every forged packet claims sender 1, the client's slot, but arrives from a socket the host
    // never welcomed.
    const std::vector<uint8_t> forged[] = {
        Packet(120, 0, 12, 40, 1),                                           // unordered
        Packet(120, NET_PKT_RELIABLE, 12, 41, 1),                            // reliable
        Packet(120, NET_PKT_RELIABLE_ORDERED, 12, uint16_t(in + 0x9000), 1), // ordered, far ahead
        Packet(120, NET_PKT_RELIABLE_ORDERED, 12, uint16_t(in + 1), 1),      // ordered, the next one
        leave,
        ping,
    };
    PlSocket stranger = Raw();
    for (const auto& p : forged)
        SendRaw(stranger, p, slotPort);
    testing::internal::CaptureStderr();
    // The real peer's ordered traffic behind the forged packets.
    for (int i = 1; i <= 3; ++i)
    {
        uint8_t packet[12] = {};
        packet[8] = uint8_t(i);
        // Each carries its number at byte 8, so the host's events show the order of delivery.
        ASSERT_EQ(qNetSend(c, 0, 121, packet, 12, NET_PKT_RELIABLE_ORDERED), 12u);
    }
    bool delivered = UpdateUntil([&] { return CountEvents(h, 121) == 3; });
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(delivered);
    std::vector<int> markers;
    for (const Event& e : g_events)
        if (e.session == h && e.type == 121)
            markers.push_back(e.bytes[8]);
    // Delivered as 1, 2, 3: the forged packet with sequence in + 1 did not take the real packet's
    // place.
    EXPECT_EQ(markers, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(CountEvents(h, 120), 0);
    EXPECT_EQ(h->connectedCount, 2);
    EXPECT_TRUE(Joined(c));
    // Nothing is left waiting out of order from the packet far ahead.
    EXPECT_EQ(qNetHeldCount(), 0);
    EXPECT_TRUE(Inbox(stranger).empty()); // not even a pong or an acknowledgement
    EXPECT_NE(log.find("not its own"), std::string::npos) << log;
}

TEST_F(HostTest, WelcomeAnswerCountsOnlyFromTheRequester)
{
    Host(4);
    PlSocket joiner = Raw();
    PlSocket stranger = Raw();
    PlSockAddr joinerAddress;
    ASSERT_EQ(plSocketGetName(joiner, &joinerAddress), 0);
    SendRaw(joiner, JoinRequest(), hostAddress);
    ASSERT_TRUE(UpdateUntil([&] { return CountType(joiner, NET_T_WELCOME) == 1; }));
    const std::vector<uint8_t> welcome = Inbox(joiner)[0];
    const PlSockAddr slotPort = sources[joiner][0];
    // The test reads the slot index from byte 8 of the welcome.
    int index = welcome[8];
    NetPeer* slot = qNetFindPeer(h, index);
    ASSERT_NE(slot, nullptr);
    std::vector<uint8_t> answer = Bytes({5, 8, 12, 0, 0, 0, index, 0, index, 0, 0, 0});

    SendRaw(stranger, answer, slotPort);
    // The slot's socket no longer being readable shows the host has taken in the stranger's
    // answer; two more updates give it turns to act on it.
    ASSERT_TRUE(UpdateUntil([&] { return !(plSocketPoll(slot->socket) & PL_POLL_READ); }));
    Updates(2);
    // The slot still waits with the welcome-sent mark and keeps the requester's address.
    EXPECT_EQ(slot->flags, NET_PF_WELCOME_SENT);
    EXPECT_EQ(slot->address.address, joinerAddress.address);
    EXPECT_EQ(slot->address.port, joinerAddress.port);
    EXPECT_EQ(h->connectedCount, 1);
    EXPECT_EQ(CountEvents(h, NET_T_PEER_JOINED), 0);

    SendRaw(joiner, answer, slotPort);
    ASSERT_TRUE(UpdateUntil([&] { return h->connectedCount == 2; }));
    EXPECT_EQ(slot->flags, NET_PF_CONNECTED | NET_PF_PRESENT);
    const Event* joined = LastEvent(h, NET_T_PEER_JOINED);
    ASSERT_NE(joined, nullptr);
    // The joined event carries the joiner's eight-byte address starting at byte 12.
    EXPECT_EQ(std::memcmp(joined->bytes.data() + 12, &joinerAddress, 8), 0);
}

TEST_F(HostTest, JoinFloodHoldsNoSlotForLong)
{
    Host(4);
    // Three requesters that never answer hold slots 1..3 and a real peer is refused.
    PlSocket flood[3] = {Raw(), Raw(), Raw()};
    for (PlSocket s : flood)
        SendRaw(s, JoinRequest(), hostAddress);
    ASSERT_TRUE(UpdateUntil(
        [&]
        {
            int n = 0;
            for (PlSocket s : flood)
                n += CountType(s, NET_T_WELCOME);
            return n == 3;
        }));
    // With four slots and slot 0 not counted, three requests that never answer fill every free
    // slot.
    EXPECT_EQ(Pending(), 3);
    NetSession* refused = Client(4);
    ASSERT_TRUE(UpdateUntil([&] { return refused->state == NET_STATE_REJECTED; }));

    // Five seconds unanswered free the slots, each requester told so.
    AdvanceMs(5001);
    ASSERT_TRUE(UpdateUntil(
        [&]
        {
            int n = 0;
            for (PlSocket s : flood)
                n += CountType(s, NET_T_REJECTED);
            return n == 3;
        }));
    EXPECT_EQ(Pending(), 0);
    NetSession* first = Client(4);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(first); }));

    // One address asking again and again holds one slot and gets the same welcome each time.
    PlSocket repeater = Raw();
    for (int i = 0; i < 3; ++i)
        SendRaw(repeater, JoinRequest(), hostAddress);
    ASSERT_TRUE(UpdateUntil([&] { return CountType(repeater, NET_T_WELCOME) == 3; }));
    // Every repeated request is answered with the same welcome.
    for (const auto& w : Inbox(repeater))
        EXPECT_EQ(w, Inbox(repeater)[0]);
    // The three requests from one address hold a single slot.
    EXPECT_EQ(Pending(), 1);
    NetSession* second = Client(4);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(second); }));
    EXPECT_EQ(h->connectedCount, 3);

    // Asking again does not move the deadline.
    AdvanceMs(4000);
    // This request comes 4000 ms after the repeater's first; 1001 ms later, 5001 ms after that
    // first request, the slot is freed, where a reset deadline would have held it for 5000 ms
    // more.
    SendRaw(repeater, JoinRequest(), hostAddress);
    ASSERT_TRUE(UpdateUntil([&] { return CountType(repeater, NET_T_WELCOME) == 4; }));
    AdvanceMs(1001);
    ASSERT_TRUE(UpdateUntil([&] { return CountType(repeater, NET_T_REJECTED) == 1; }));
    EXPECT_EQ(Pending(), 0);
    EXPECT_TRUE(Joined(first));
    EXPECT_TRUE(Joined(second));
}

} // namespace
