// Mesh sessions over loopback: joins, a full mesh, direct sends, keep-alives and pings, dropping and leaving.
#include "NetTestSupport.h"

#include "online/qNetMesh.h"

using namespace nettest;

namespace
{

class MeshTest : public NetTest
{
  protected:
    // Flags 0 make a datagram session, and a stream flag here is refused, as the last test shows.
    // Events go to Record, which is where CountEvents and LastEvent find them.
    NetSession* NewPeer() { return qNetCreateSession(0, nullptr, nullptr, Record, nullptr, 0, 0, 16); }
    // Must run before any Join, because Join sends to the address0 that this fills in.
    void Open(int size)
    {
        p0 = NewPeer();
        ASSERT_EQ(qNetMeshOpen(p0, size), 1);
        // The address p0's socket got is read back so that joiners can be sent to it.
        ASSERT_EQ(plSocketGetName(p0->socket, &address0), 0);
    }
    NetSession* Join()
    {
        NetSession* p = NewPeer();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void.
        EXPECT_EQ(qNetMeshJoin(p, &address0), 1);
        // Waits only for the peer to leave the connecting state. A refused join ends idle, not
        // joined, so waiting for JOINED would time out.
        EXPECT_TRUE(UpdateUntil([&] { return p->state != NET_STATE_MESH_CONNECTING; }));
        return p;
    }
    NetSession* p0 = nullptr;
    PlSockAddr address0{};
};

TEST_F(MeshTest, JoinsUntilFullThenTalksDirectly)
{
    // A size of 3 is p0 plus two joiners, so the third Join below finds the mesh full.
    Open(3);
    NetSession* p1 = Join();
    NetSession* p2 = Join();
    ASSERT_EQ(p1->state, NET_STATE_MESH_JOINED);
    ASSERT_EQ(p2->state, NET_STATE_MESH_JOINED);
    EXPECT_EQ(p1->ownIndex, 1);
    EXPECT_EQ(p2->ownIndex, 2);
    // Each count includes the peer itself, so three peers each see 3.
    ASSERT_TRUE(UpdateUntil([&] { return p0->peerCount == 3 && p1->peerCount == 3 && p2->peerCount == 3; }));
    EXPECT_EQ(CountEvents(p2, NET_T_JOINED), 1);
    EXPECT_EQ(CountEvents(p1, NET_T_MESH_NEW_PEER), 2); // peer 0 from the welcome, then peer 2

    // A further join is answered 21.
    NetSession* p3 = Join();
    EXPECT_EQ(p3->state, NET_STATE_IDLE);
    EXPECT_EQ(CountEvents(p3, NET_T_MESH_FULL), 1);
    // A refused joiner also gives up its socket.
    EXPECT_EQ(p3->socket, PL_SOCKET_NONE);

    // Peers send to each other without peer 0.
    uint8_t packet[12] = {};
    packet[8] = 0x42;
    // p1 addresses p2 by its index. The call returns the 12 bytes sent.
    ASSERT_EQ(qNetSendTo(p1, 2, 100, packet, 12, NET_PKT_LOCAL), 12u);
    // One send from p2 must reach both p0 and p1.
    ASSERT_EQ(qNetSendAll(p2, 101, packet, 12, NET_PKT_LOCAL), 12u);
    ASSERT_TRUE(UpdateUntil([&] {
        return CountEvents(p2, 100) == 1 && CountEvents(p0, 101) == 1 && CountEvents(p1, 101) == 1;
    }));
    // The sender byte is p1's own index, showing the packet came straight from p1.
    EXPECT_EQ(LastEvent(p2, 100)->bytes[NET_HDR_SENDER], 1);
}

TEST_F(MeshTest, KeepAlivesMeasurePingsAndDropTheSilent)
{
    Open(4);
    NetSession* p1 = Join();
    NetSession* p2 = Join();
    ASSERT_TRUE(UpdateUntil([&] { return p1->peerCount == 3 && p2->peerCount == 3; }));
    // One period: 20-byte keep-alives go out and pings answer them.
    AdvanceMs(3001);
    qNetUpdateAllSessions();
    // The replies are handled 25 ms later, which is the ping both pairs then report.
    AdvanceMs(25);
    Updates(10);
    EXPECT_EQ(qNetGetPeerPing(p0, 1), 25);
    EXPECT_EQ(qNetGetPeerPing(p1, 2), 25);

    // p2 falls silent: the others drop it after five periods.
    plSocketClose(p2->socket);
    // With no socket p2 neither sends keep-alives nor answers them.
    p2->socket = PL_SOCKET_NONE;
    for (int period = 1; period <= 5; ++period)
    {
        AdvanceMs(3001);
        qNetUpdateSession(p0);
        qNetUpdateSession(p1);
        Updates(5);
        if (period < 5)
        {
            // The count stays 3 for periods 1 to 4. Streaming the period names the one that
            // failed.
            EXPECT_EQ(p0->peerCount, 3) << period;
        }
    }
    EXPECT_EQ(p0->peerCount, 2);
    EXPECT_EQ(p1->peerCount, 2);
    EXPECT_EQ(p1->connectedCount, 2);
}

TEST_F(MeshTest, PeerZeroLeavingClosesEveryPeer)
{
    Open(4);
    NetSession* p1 = Join();
    NetSession* p2 = Join();
    ASSERT_TRUE(UpdateUntil([&] { return p1->peerCount == 3 && p2->peerCount == 3; }));
    // Another peer leaving only lowers the count.
    qNetMeshClose(p2);
    ASSERT_TRUE(UpdateUntil([&] { return p0->peerCount == 2 && p1->peerCount == 2; }));
    EXPECT_EQ(p1->state, NET_STATE_MESH_JOINED);
    qNetMeshClose(p0);
    ASSERT_TRUE(UpdateUntil([&] { return p1->state == NET_STATE_IDLE; }));
    EXPECT_EQ(p1->ownIndex, NET_INDEX_NONE);
    EXPECT_EQ(p1->socket, PL_SOCKET_NONE);
    // One leave event came from p2 and one from p0.
    EXPECT_EQ(CountEvents(p1, NET_T_MESH_LEAVING), 2);
}

TEST_F(MeshTest, MalformedMeshPacketsAreDropped)
{
    Open(4);
    NetSession* p1 = Join();
    ASSERT_EQ(p1->state, NET_STATE_MESH_JOINED);
    // A raw socket bound to port 0 lets the system pick a port. It forges packets straight to p1.
    PlSocket sock = plSocketOpen(PL_SOCK_DGRAM);
    PlSockAddr any = Loopback(0);
    ASSERT_EQ(plSocketBind(sock, &any), 0);
    PlSockAddr a1;
    ASSERT_EQ(plSocketGetName(p1->socket, &a1), 0);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* log;
    };
    std::vector<uint8_t> welcome(400, 0);
    // The fourth argument is the sender. A welcome from 0 is unexpected because p1 has already
    // joined.
    qNetWriteHeader(welcome.data(), NET_T_MESH_WELCOME, 0, 400, 0, 1);
    std::vector<uint8_t> newPeer(36, 0);
    qNetWriteHeader(newPeer.data(), NET_T_MESH_NEW_PEER, 0, 36, 1, 1);
    newPeer[12] = 3;
    // Each case pairs the bytes with a piece of text the drop must write to stderr.
    const Case cases[] = {
        {"new peer too short", Bytes({22, 0, 12, 0, 0, 0, 0, 1, 0, 0, 0, 0}), "of 12 bytes"},
        {"new peer from a non-zero peer", newPeer, "new-peer packet"},
        {"welcome not asked for", welcome, "not asked for"},
        {"length past the datagram", Bytes({11, 0, 40, 0, 0, 0, 0, 1}), "claims"},
    };
    for (const Case& k : cases)
    {
        plSocketSendTo(sock, k.bytes.data(), int(k.bytes.size()), &a1);
        // Capture starts before Updates, because the packet is read and logged while updating.
        testing::internal::CaptureStderr();
        Updates(3);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(k.log), std::string::npos) << k.what << ": " << log;
        // A dropped packet must leave p1's index and count as they were.
        EXPECT_EQ(p1->ownIndex, 1) << k.what;
        EXPECT_EQ(p1->peerCount, 2) << k.what;
    }
    plSocketClose(sock);
}

TEST_F(MeshTest, StreamMeshIsRefused)
{
    testing::internal::CaptureStderr();
    // NET_SF_STREAM in the flags argument makes creation fail, returning null and logging why.
    NetSession* s = qNetCreateSession(0, nullptr, nullptr, Record, nullptr, 0, NET_SF_STREAM, 16);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(log.find("datagram sockets only"), std::string::npos) << log;
}

} // namespace
