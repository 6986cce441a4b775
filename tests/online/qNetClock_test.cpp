// The network clock: the three-best average, its datagrams, its thread, and the transport without it.
#include "NetTestSupport.h"

#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"
#include "online/qNetClock.h"

using namespace nettest;

namespace
{

class ClockTest : public NetTest
{
  protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // A test before this one may have left the network started, with its clock on another port.
        while (qNetIsStarted())
            qNetStop();
        qNetClockStop();
        qNetClockReset();
        ASSERT_EQ(qkInitThreads(), 1);
        WorkerPool* pool = qkGetKernelWorkerPool();
        qkSetWantedWorkers(pool, 0);
        ASSERT_EQ(qkResizeWorkerPool(pool), 1);
        qNetClockSetPort(0);
    }
    void TearDown() override
    {
        while (qNetIsStarted())
            qNetStop();
        qNetClockStop();
        qNetClockReset();
        qNetClockSetPort(QNET_CLOCK_DEFAULT_PORT);
        qkShutdownThreads();
        NetTest::TearDown();
    }
    // Waits for the clock thread (which sleeps 2 ms a turn) to get somewhere; bounded.
    static bool WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (done())
                return true;
            qkSleep(1);
        }
        return done();
    }
};

TEST_F(ClockTest, OffsetIsTheAverageOfTheThreeShortestRoundTrips)
{
    qNetClockReset();
    struct Sample
    {
        int32_t half;
        int32_t offset;
        int32_t expected;
    };
    // The first two set the offset directly; from the third on the three best are averaged.
    const Sample samples[] = {{5, 10, 10}, {50, 200, 200}, {6, 20, 76}, {7, 30, 20}, {100, 400, 20}};
    int32_t now = 100000;
    for (const Sample& s : samples)
    {
        qNetClockSetRequestSentMs(now - 2 * s.half);
        qNetClockTakeSample(now - s.half - s.offset, now);
        EXPECT_EQ(qNetClockOffsetMs(), s.expected) << s.half;
        now += 1000;
    }
    EXPECT_EQ(qNetClockSampleCount(), 5);
}

TEST_F(ClockTest, AnswersRequestsAndKeepsItsOwnTime)
{
    ASSERT_EQ(qNetStart(0), 1);
    ASSERT_TRUE(qNetClockExists());
    PlSockAddr clock = Loopback(qNetClockGetPort());
    PlSocket sock = plSocketOpen(PL_SOCK_DGRAM);
    PlSockAddr any = Loopback(0);
    ASSERT_EQ(plSocketBind(sock, &any), 0);
    plSocketSetNonBlocking(sock, 1);
    AdvanceMs(1234);
    uint8_t request[12] = {0x0C, 0xC7, 3, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
    ASSERT_EQ(plSocketSendTo(sock, request, 12, &clock), 12);
    uint8_t reply[16] = {};
    int got = -1;
    ASSERT_TRUE(WaitFor([&] { return (got = plSocketRecvFrom(sock, reply, sizeof(reply), nullptr)) > 0; }));
    ASSERT_EQ(got, 12);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 8), Bytes({0x0C, 0xC7, 0, 1, 0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(reply[8] | (reply[9] << 8), 1234);
    // The answerer is the time source: its network time is its local time.
    EXPECT_EQ(qNetClockOffsetMs(), 0);
    ASSERT_TRUE(WaitFor([&] { return qNetClockNetworkMs() == 1234; }));

    // Datagrams of another length or without the mark are ignored.
    uint8_t bad[12] = {0x0D, 0xC7, 3, 0};
    plSocketSendTo(sock, bad, 12, &clock);
    plSocketSendTo(sock, request, 11, &clock);
    plSocketSendTo(sock, request, 12, &clock);
    ASSERT_TRUE(WaitFor([&] { return plSocketRecvFrom(sock, reply, sizeof(reply), nullptr) > 0; }));
    EXPECT_LE(plSocketRecvFrom(sock, reply, sizeof(reply), nullptr), 0);
    plSocketClose(sock);
}

TEST_F(ClockTest, ClientSamplesItsHost)
{
    ASSERT_EQ(qNetStart(0), 1);
    // A client whose host is this machine: the clock asks its own socket and answers itself.
    NetSession* c = qNetCreateSession(0, nullptr, Record, nullptr, nullptr, 0, 0x100000, 4);
    PlSockAddr host = Loopback(1);
    qNetSetPeer(c, 0, PL_SOCKET_NONE, &host);
    c->ownIndex = 2;
    qNetClockSetSession(c);
    ASSERT_TRUE(WaitFor([] { return qNetClockSampleCount() == 1; }));
    // Ten seconds later the module's tick asks again.
    AdvanceMs(10001);
    qNetClockTick();
    ASSERT_TRUE(WaitFor([] { return qNetClockSampleCount() == 2; }));
    EXPECT_EQ(qNetClockOffsetMs(), 0);
    // A destroyed session is forgotten.
    qNetDestroySession(c);
    AdvanceMs(10001);
    qNetClockTick();
}

TEST_F(ClockTest, TransportWorksWithoutTheClockPort)
{
    PlSocket taken = plSocketOpen(PL_SOCK_DGRAM);
    PlSockAddr any = Loopback(0);
    ASSERT_EQ(plSocketBind(taken, &any), 0);
    PlSockAddr name;
    ASSERT_EQ(plSocketGetName(taken, &name), 0);
    qNetClockSetPort(plNetPortOf(name));
    testing::internal::CaptureStderr();
    ASSERT_EQ(qNetStart(0), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(qNetClockExists());
    EXPECT_NE(log.find("no network clock"), std::string::npos) << log;
    EXPECT_EQ(qNetClockNetworkMs(), 0);
    EXPECT_EQ(qNetClockLocalMs(), 0);
    NetSession* h = HookHost(4);
    NetSession* c = HookClient(0, 4);
    EXPECT_TRUE(UpdateUntil([&] { return Joined(c) && h->connectedCount == 2; }));
    // Start twice, stop once: still started.
    ASSERT_EQ(qNetStart(0), 1);
    qNetStop();
    EXPECT_TRUE(qNetIsStarted());
    qNetStop();
    EXPECT_FALSE(qNetIsStarted());
    plSocketClose(taken);
}

} // namespace
