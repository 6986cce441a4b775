// Reliable delivery over the hook pair: counters, holding out-of-order packets, acknowledgements, resends, loss.
#include "NetTestSupport.h"

using namespace nettest;

namespace
{

// Each test calls Join first. Host h and client c then share the hook network, and the join's
// events and datagrams are cleared so counts start from zero.
class PacketTest : public NetTest
{
  protected:
    void Join()
    {
        h = HookHost(4);
        ASSERT_NE(h, nullptr);
        c = HookClient(0, 4);
        ASSERT_TRUE(UpdateUntil([&] { return Joined(c) && h->connectedCount == 2; }));
        g_events.clear();
        net.sent.clear();
    }
    // Sends from the client with every datagram kept back; returns them.
    std::vector<std::vector<uint8_t>> Capture(const std::function<void()>& send)
    {
        std::vector<std::vector<uint8_t>> caught;
        // Returning true lets a datagram through. The client's datagrams are copied and held back,
        // and all others pass.
        net.pass = [&](NetSession* from, const uint8_t* d, int n) {
            if (from != c)
                return true;
            caught.emplace_back(d, d + n);
            return false;
        };
        send();
        // The hook captures the local caught by reference, so it must be cleared before returning.
        net.pass = nullptr;
        return caught;
    }
    void ToHost(const std::vector<uint8_t>& d) { net.Inject(h, d, plNetMakeAddress(0x0A000002, 2000)); }
    // Byte 8 holds the marker the senders wrote, listed in delivery order.
    std::vector<int> HostTypes()
    {
        std::vector<int> types;
        for (const Event& e : g_events)
            if (e.session == h)
                types.push_back(e.bytes[8]);
        return types;
    }
    // Sender byte 0 keeps only the host's acknowledgements, not the client's.
    std::vector<std::vector<uint8_t>> AcksFromHost()
    {
        std::vector<std::vector<uint8_t>> acks;
        for (const auto& d : net.sent)
            if (d[0] == NET_T_ACK && d[NET_HDR_SENDER] == 0)
                acks.push_back(d);
        return acks;
    }
    // Goes to index 0, the host. The result is uint32_t(-1) when the send is refused.
    uint32_t SendOrdered(int marker)
    {
        uint8_t packet[12] = {};
        packet[8] = uint8_t(marker);
        return qNetSend(c, 0, 100, packet, 12, NET_PKT_RELIABLE_ORDERED);
    }
    NetSession* h = nullptr;
    NetSession* c = nullptr;
};

TEST_F(PacketTest, CountersWrap)
{
    // Ordered numbers skip 0xFFFF and 0, so 0xFFFE is followed by 1. Unordered numbers stop at
    // 0xFFFD instead.
    EXPECT_EQ(qNetNextOrdered(0xFFFD), 0xFFFE);
    EXPECT_EQ(qNetNextOrdered(0xFFFE), 1);
    EXPECT_EQ(qNetNextUnordered(0xFFFC), 0xFFFD);
    EXPECT_EQ(qNetNextUnordered(0xFFFD), 1);
    Join();
    // The client's channel 0 leads to the host. The host keeps channel 1 for the client at index
    // 1.
    NetPeerChannel& out = c->channels[0];
    // Starting at 0xFFFD makes the two sends straddle the wrap.
    out.orderedOut = 0xFFFD;
    auto sent = Capture([&] {
        SendOrdered(1);
        SendOrdered(2);
    });
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(qNetPacketSequence(sent[0].data()), 0xFFFE);
    EXPECT_EQ(qNetPacketSequence(sent[1].data()), 1);
    // The receiver expects 1 after 0xFFFE.
    h->channels[1].lastInOrderIn = 0xFFFD;
    ToHost(sent[0]);
    ToHost(sent[1]);
    // One update delivers both, in order.
    qNetUpdateSharedSession(h);
    EXPECT_EQ(HostTypes(), (std::vector<int>{1, 2}));
    EXPECT_EQ(h->channels[1].lastInOrderIn, 1);

    // The unordered counter: a send, then an acknowledgement (two numbers), then a resend.
    out.unorderedOut = 0xFFFC;
    uint8_t packet[12] = {};
    sent = Capture([&] { qNetSend(c, 0, 101, packet, 12, NET_PKT_RELIABLE); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(qNetPacketSequence(sent[0].data()), 0xFFFD);
    uint8_t fromHost[12] = {};
    // A reliable packet from sender 0 for the client to acknowledge.
    qNetWriteHeader(fromHost, 100, NET_PKT_RELIABLE, 12, 0, 1);
    sent = Capture([&] { qNetSendAck(c, 0, fromHost); });
    ASSERT_EQ(sent.size(), 1u);
    // The acknowledgement takes the next unordered number, 1, so the counter moves on to 2.
    EXPECT_EQ(qNetPacketSequence(sent[0].data()), 2); // 1 is taken and replaced
    // 5001 ms is past the resend time of the packet sent above.
    AdvanceMs(5001);
    sent = Capture([&] { qNetResendScan(c, 0); });
    int resent = 0;
    for (const auto& d : sent)
        if (d[0] == 101)
        {
            ++resent;
            // The resend takes a fresh number, 3, instead of reusing 0xFFFD.
            EXPECT_EQ(qNetPacketSequence(d.data()), 3);
        }
    // The filter on type 101 leaves out any other datagram the scan sends.
    EXPECT_EQ(resent, 1);
}

TEST_F(PacketTest, OutOfOrderPacketsAreHeldThenDeliveredInOnePass)
{
    Join();
    auto sent = Capture([&] {
        for (int i = 1; i <= 6; ++i)
            SendOrdered(i);
    });
    ASSERT_EQ(sent.size(), 6u);
    // Sequences 1 to 3 arrive in order and are delivered in the same update.
    for (int i = 0; i < 3; ++i)
        ToHost(sent[i]);
    qNetUpdateSharedSession(h);
    EXPECT_EQ(HostTypes(), (std::vector<int>{1, 2, 3}));
    // One cumulative acknowledgement for the pass, of 3.
    auto acks = AcksFromHost();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(Le16(acks[0].data() + 8), 3);
    g_events.clear();
    net.sent.clear();

    // 5 and 6 arrive with 4 missing. They are held, and no acknowledgement goes out while the gap
    // is open.
    ToHost(sent[4]);
    ToHost(sent[5]);
    qNetUpdateSharedSession(h);
    EXPECT_TRUE(HostTypes().empty());
    EXPECT_EQ(qNetHeldCount(), 2);
    EXPECT_TRUE(AcksFromHost().empty());

    // Filling the gap with 4 releases the held 5 and 6 in the same update.
    ToHost(sent[3]);
    qNetUpdateSharedSession(h);
    EXPECT_EQ(HostTypes(), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(qNetHeldCount(), 0);
    acks = AcksFromHost();
    ASSERT_EQ(acks.size(), 1u);
    // Byte 8 carries the highest number delivered, 6, and byte 10 the stream. Byte 11 counts the
    // listed held numbers, here none, so the packet has the bare 12 bytes.
    EXPECT_EQ(acks[0].size(), 12u);
    EXPECT_EQ(Le16(acks[0].data() + 8), 6);
    EXPECT_EQ(acks[0][10], NET_PKT_RELIABLE_ORDERED);
    EXPECT_EQ(acks[0][11], 0);

    // The acknowledgement releases every queued copy at the client.
    EXPECT_EQ(c->channels[0].queued, 6);
    qNetUpdateSharedSession(c);
    EXPECT_EQ(c->channels[0].queued, 0);
    EXPECT_EQ(c->channels[0].queuedOrdered, 0);
}

TEST_F(PacketTest, DuplicatesAreAcknowledgedAgainNotDelivered)
{
    Join();
    auto sent = Capture([&] {
        SendOrdered(1);
        SendOrdered(2);
    });
    ToHost(sent[0]);
    ToHost(sent[1]);
    qNetUpdateSharedSession(h);
    g_events.clear();
    net.sent.clear();
    // The host has already delivered 1 and 2. The repeat of 1 is acknowledged under its own
    // number, 1, and not delivered.
    ToHost(sent[0]);
    qNetUpdateSharedSession(h);
    EXPECT_TRUE(HostTypes().empty());
    auto acks = AcksFromHost();
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(Le16(acks[0].data() + 8), 1);

    // An unordered reliable duplicate is dropped by the unordered stream.
    uint8_t packet[12] = {};
    packet[8] = 9;
    sent = Capture([&] { qNetSend(c, 0, 100, packet, 12, NET_PKT_RELIABLE); });
    // The same datagram twice yields one delivery.
    ToHost(sent[0]);
    ToHost(sent[0]);
    g_events.clear();
    qNetUpdateSharedSession(h);
    EXPECT_EQ(HostTypes(), (std::vector<int>{9}));
}

// Where the ordered stream puts one packet, with the receiver at every side of the wrap.
TEST_F(PacketTest, OrderedFilterAcrossTheWrap)
{
    // The outcome is judged by events, the held count, acknowledgements and lastInOrderIn, checked
    // below.
    enum Outcome
    {
        Delivered,
        Duplicate, // acknowledged again, not delivered
        Held,      // not acknowledged until the gap fills
        Dropped,   // neither delivered, held nor acknowledged
    };
    struct Case
    {
        const char* what;
        uint16_t last; // lastInOrderIn
        uint16_t seq;
        Outcome outcome;
    };
    // Numbers within 0x41 ahead are held: 0x100 holds 0x141 but drops 0x142. The duplicate cases
    // show that a number far enough ahead, like 0x9100 from 0x100, counts as behind. 0 and 0xFFFF
    // never occur and are dropped.
    const Case cases[] = {
        {"first packet", 0, 1, Delivered},
        {"next", 40, 41, Delivered},
        {"next before the wrap", 0xFFFD, 0xFFFE, Delivered},
        {"next after the wrap", 0xFFFE, 1, Delivered},
        {"the last one again", 3, 3, Duplicate},
        {"one before the last", 3, 2, Duplicate},
        {"late copy from before the wrap", 3, 0xFFFB, Duplicate},
        {"last packet before the wrap, after it", 1, 0xFFFE, Duplicate},
        {"half the space behind", 0x8000, 2, Duplicate},
        {"0x9000 ahead", 0x100, 0x9100, Duplicate},
        {"late copy, receiver before the wrap", 0xFFFE, 0xFFFD, Duplicate},
        {"one gap", 40, 42, Held},
        {"one gap across the wrap", 0xFFFE, 2, Held},
        {"gap straddling the wrap", 0xFFFD, 1, Held},
        {"as far ahead as can be held", 0x100, 0x141, Held},
        {"beyond the receive window", 0x100, 0x142, Dropped},
        {"beyond the window across the wrap", 0xFFF0, 0x1000, Dropped},
        {"sequence 0", 7, 0, Dropped},
        {"sequence 0xFFFF", 0xFFFE, 0xFFFF, Dropped},
    };
    Join();
    NetPeerChannel& in = h->channels[1];
    for (const Case& k : cases)
    {
        // Each case sets the receiver's position directly instead of building it up with earlier
        // packets.
        in.lastInOrderIn = k.last;
        g_events.clear();
        net.sent.clear();
        std::vector<uint8_t> packet(12, 0);
        // Sender 1 to index 0, as if from the client.
        qNetWriteHeader(packet.data(), 100, NET_PKT_RELIABLE_ORDERED, 12, 1, 0);
        qNetSetSequence(packet.data(), k.seq);
        packet[8] = 1;
        ToHost(packet);
        qNetUpdateSharedSession(h);
        int acksOfSeq = 0;
        for (const auto& a : AcksFromHost())
            if (Le16(a.data() + 8) == k.seq)
                ++acksOfSeq;
        EXPECT_EQ(HostTypes(), k.outcome == Delivered ? std::vector<int>{1} : std::vector<int>{}) << k.what;
        EXPECT_EQ(qNetHeldCount(), k.outcome == Held ? 1 : 0) << k.what;
        EXPECT_EQ(acksOfSeq, k.outcome == Delivered || k.outcome == Duplicate ? 1 : 0) << k.what;
        EXPECT_EQ(in.lastInOrderIn, k.outcome == Delivered ? k.seq : k.last) << k.what;

        // The stream goes on: the packet after the last delivered one still arrives.
        uint16_t next = qNetNextOrdered(in.lastInOrderIn);
        g_events.clear();
        qNetSetSequence(packet.data(), next);
        packet[8] = 2;
        ToHost(packet);
        qNetUpdateSharedSession(h);
        ASSERT_FALSE(HostTypes().empty()) << k.what;
        // Only the first event is checked. A held packet of the case may follow once the gap
        // fills, as 42 does after 41.
        EXPECT_EQ(HostTypes()[0], 2) << k.what;
        // Discards anything still held, so the next case starts with a held count of 0.
        qNetFreeHeld(h);
    }
}

TEST_F(PacketTest, AcknowledgementListsHeldPackets)
{
    Join();
    auto sent = Capture([&] {
        for (int i = 1; i <= 4; ++i)
            SendOrdered(i);
    });
    // 2 is missing, so 1 is delivered and 3 and 4 are held.
    ToHost(sent[0]);
    ToHost(sent[2]);
    ToHost(sent[3]);
    qNetUpdateSharedSession(h);
    EXPECT_EQ(qNetHeldCount(), 2);
    // A duplicate of 1 is acknowledged with the held 3 and 4 listed: 12 + 2n bytes.
    net.sent.clear();
    ToHost(sent[0]);
    qNetUpdateSharedSession(h);
    auto acks = AcksFromHost();
    ASSERT_EQ(acks.size(), 1u);
    // 12 bytes plus 2 for each of the two listed numbers.
    ASSERT_EQ(acks[0].size(), 16u);
    EXPECT_EQ(qNetPacketLength(acks[0].data()), 16);
    EXPECT_EQ(acks[0][11], 2);
    EXPECT_EQ(Le16(acks[0].data() + 12), 3);
    EXPECT_EQ(Le16(acks[0].data() + 14), 4);
    // The client lets go of 1, 3 and 4 and keeps the missing 2.
    qNetUpdateSharedSession(c);
    // Only 2, which nothing acknowledged, is still queued.
    ASSERT_EQ(c->channels[0].queued, 1);
    net.sent.clear();
    AdvanceMs(5001);
    qNetResendScan(c, 0);
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(qNetPacketSequence(net.sent[0].data()), 2);
}

TEST_F(PacketTest, AnUnorderedAckReleasesNoOrderedPacket)
{
    Join();
    auto sent = Capture([&] {
        SendOrdered(1);
        SendOrdered(2);
        SendOrdered(3);
    });
    ASSERT_EQ(c->channels[0].queued, 3);
    // An acknowledgement of an unordered reliable packet numbered 50.
    uint8_t ack[12] = {};
    // Sender 0. Byte 8 is the number 50, and byte 10 marks the unordered reliable stream.
    qNetWriteHeader(ack, NET_T_ACK, 0, 12, 0, 1);
    ack[8] = 50;
    ack[10] = NET_PKT_RELIABLE;
    // It is accepted, but the three ordered copies stay queued.
    EXPECT_EQ(qNetApplyAck(c, 0, ack), 1);
    EXPECT_EQ(c->channels[0].queued, 3);
    // The same acknowledgement on channel 9 returns 0.
    EXPECT_EQ(qNetApplyAck(c, 9, ack), 0);
}

TEST_F(PacketTest, OrderedPacketGivenUpAfterThreeTriesDisconnects)
{
    Join();
    // Everything from the client is dropped, so no acknowledgement ever comes.
    net.pass = [&](NetSession* from, const uint8_t*, int) { return from != c; };
    SendOrdered(1);
    int resends = 0;
    // Ten rounds is a bound. The loop ends early once the client has disconnected.
    for (int round = 0; round < 10 && Joined(c); ++round)
    {
        AdvanceMs(5001);
        net.sent.clear();
        qNetResendScan(c, 0);
        for (const auto& d : net.sent)
            if (d[0] == 100)
                ++resends;
    }
    // Three resends, then the ordered packet is given up and the session disconnects.
    EXPECT_EQ(resends, 3);
    EXPECT_FALSE(Joined(c));
    EXPECT_EQ(c->state, NET_STATE_DISCONNECTED);
}

TEST_F(PacketTest, UnorderedPacketGivenUpSilently)
{
    Join();
    net.pass = [&](NetSession* from, const uint8_t*, int) { return from != c; };
    uint8_t packet[12] = {};
    qNetSend(c, 0, 100, packet, 12, NET_PKT_RELIABLE);
    for (int round = 0; round < 5; ++round)
    {
        AdvanceMs(5001);
        qNetResendScan(c, 0);
    }
    // An unordered packet that is given up leaves the session joined and the queue empty.
    EXPECT_TRUE(Joined(c));
    EXPECT_EQ(c->channels[0].queued, 0);
}

TEST_F(PacketTest, ResendIntervalGrowsAndResetsOnAck)
{
    Join();
    // Each scan raises the interval by 200 ms: 3000 becomes 3200.
    c->resendIntervalMs = 3000;
    qNetResendScan(c, 0);
    EXPECT_EQ(c->resendIntervalMs, 3200);
    for (int i = 0; i < 20; ++i)
        qNetResendScan(c, 0);
    // Twenty more steps would reach 7200, but the interval stops at 5000.
    EXPECT_EQ(c->resendIntervalMs, 5000);
    SendOrdered(1);
    qNetUpdateSharedSession(h);
    qNetUpdateSharedSession(c);
    EXPECT_EQ(c->channels[0].queued, 0);
    EXPECT_EQ(c->resendIntervalMs, 3200); // back to 3000 by the acknowledgement, one step since
}

TEST_F(PacketTest, FullWindowRejectsAndPutsTheCounterBack)
{
    Join();
    // All client datagrams are dropped, so nothing acknowledged frees the window.
    net.pass = [&](NetSession* from, const uint8_t*, int) { return from != c; };
    for (int i = 0; i < 64; ++i)
        ASSERT_NE(SendOrdered(i), uint32_t(-1));
    // 64 sends from 0 move the counter to 64 without reaching the wrap.
    EXPECT_EQ(c->channels[0].orderedOut, 64);
    // The 65th send is refused, and the number it took is given back.
    EXPECT_EQ(SendOrdered(99), uint32_t(-1));
    EXPECT_EQ(c->channels[0].orderedOut, 64);
    uint8_t big[300] = {};
    // A 300-byte send is refused as well.
    EXPECT_EQ(qNetSend(c, 0, 100, big, 300, 0), uint32_t(-1));
}

TEST_F(PacketTest, TotalLossDropsEveryPacketFirst)
{
    Join();
    // The loss is set on the host's record of peer 1, so it applies to what the host receives.
    qNetFindPeer(h, 1)->lossPercent = 100;
    uint8_t packet[12] = {};
    qNetSend(c, 0, 100, packet, 12, NET_PKT_LOCAL);
    qNetSend(c, 0, 100, packet, 12, NET_PKT_RELIABLE_ORDERED);
    qNetSend(c, 0, 100, packet, 12, 0);
    int before = qNetFindPeer(h, 1)->packetsReceived;
    qNetUpdateSharedSession(h);
    EXPECT_TRUE(HostTypes().empty());
    // Lost packets count nowhere. Received counts and the ordered position stay as they were.
    EXPECT_EQ(qNetFindPeer(h, 1)->packetsReceived, before);
    EXPECT_EQ(h->channels[1].lastInOrderIn, 0);

    // 30 percent: the engine's generator from seed 1 decides, the same every run.
    qNetResetLossGenerator();
    qNetFindPeer(h, 1)->lossPercent = 30;
    for (int i = 0; i < 20; ++i)
        qNetSend(c, 0, 100, packet, 12, 0);
    qNetUpdateSharedSession(h);
    // The second update reads any of the twenty not handled by the first.
    qNetUpdateSharedSession(h);
    uint32_t x = 1;
    int expected = 0;
    for (int i = 0; i < 20; ++i)
    {
        // Steps the generator the same way as the engine. From seed 1 the first value is 2745024,
        // and (2745024 >> 16) & 0x7FFF = 41. Since 41 % 100 = 41 is at least 30, that packet is
        // kept.
        x = x * 214013u + 2531011u;
        if (((x >> 16) & 0x7FFF) % 100 >= 30)
            ++expected;
    }
    EXPECT_EQ(int(HostTypes().size()), expected);
}

TEST_F(PacketTest, RelayedOrderedStreamStaysInOrderWithReordering)
{
    Join();
    // The second client sits at index 2, the address the stash below looks for.
    NetSession* c2 = HookClient(1, 4);
    ASSERT_TRUE(UpdateUntil([&] { return Joined(c2) && h->connectedCount == 3; }));
    g_events.clear();
    // Host to c2 traffic is reversed in pairs on the way.
    std::vector<std::vector<uint8_t>> stash;
    net.pass = [&](NetSession* from, const uint8_t* d, int n) {
        // Only the host's relayed type 100 datagrams for index 2 are stashed. Everything else
        // passes.
        if (from == h && d[0] == 100 && d[NET_HDR_ADDRESSED] == 2)
        {
            stash.emplace_back(d, d + n);
            return false;
        }
        return true;
    };
    for (int i = 1; i <= 6; ++i)
        SendOrdered(i); // c1 to the host
    uint8_t packet[12] = {};
    for (int i = 1; i <= 6; ++i)
    {
        packet[8] = uint8_t(i);
        // Addressed to index 2, so the host relays these.
        qNetSend(c, 2, 100, packet, 12, NET_PKT_RELIABLE_ORDERED);
    }
    qNetUpdateSharedSession(h);
    net.pass = nullptr;
    ASSERT_EQ(stash.size(), 6u);
    PlSockAddr hostAddr = plNetMakeAddress(0x0A000001, 1000);
    // Injecting the stash backwards reverses the order of all six.
    for (int i = 5; i >= 0; --i)
        net.Inject(c2, stash[i], hostAddr);
    qNetUpdateSharedSession(c2);
    std::vector<int> got;
    for (const Event& e : g_events)
        if (e.session == c2 && e.type == 100)
            got.push_back(e.bytes[8]);
    // The receiver's ordered stream puts them back as 1 to 6 within a single update.
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

} // namespace
