// 64-byte messages client to host over loopback: the transport (unreliable and reliable ordered) against a
// plain UDP sendto/recvfrom loop, in batches of 16 (one receive pass of the host).
#include "online/qNetSession.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

namespace
{
// Each timed iteration sends one batch and then drains it.
constexpr int kBatch = 16;
constexpr int kSize = 64;

PlSocket Bound()
{
    PlSocket s = plSocketOpen(PL_SOCK_DGRAM);
    PlSockAddr any = plNetMakeAddress(0x7F000001, 0);
    plSocketBind(s, &any);
    // Non-blocking, so the receive loops spin instead of waiting.
    plSocketSetNonBlocking(s, 1);
    return s;
}

void BM_PlainUdp(benchmark::State& state)
{
    PlSocket a = Bound();
    PlSocket b = Bound();
    PlSockAddr to;
    // The second socket's bound address is the target of every send.
    plSocketGetName(b, &to);
    uint8_t message[kSize] = {};
    uint8_t in[256];
    int64_t received = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            plSocketSendTo(a, message, kSize, &to);
        // Counts only successful receives, so it spins until exactly kBatch datagrams have
        // arrived.
        for (int got = 0; got < kBatch;)
            if (plSocketRecvFrom(b, in, sizeof(in), nullptr) > 0)
                ++got;
        received += kBatch;
    }
    state.SetItemsProcessed(received);
    plSocketClose(a);
    plSocketClose(b);
}
BENCHMARK(BM_PlainUdp)->MinWarmUpTime(0.2);

// Global so Count, which gets no user pointer, can tally deliveries.
int64_t g_delivered = 0;

void Count(NetSession*, int type, uint8_t*, uint32_t)
{
    // Only type 100, the type every qNetSend below uses, is counted.
    if (type == 100)
        ++g_delivered;
}

void Transport(benchmark::State& state, int flags)
{
    qNetSetBindAddress(htonl(0x7F000001));
    NetSession* h = qNetOpenSession(0, 4, Count, 0, 0, -1);
    PlSockAddr hostAddress;
    plSocketGetName(h->socket, &hostAddress);
    NetSession* c = qNetCreateSession(0, nullptr, Count, nullptr, nullptr, 0, 0, 4);
    qNetSetPeer(c, 0, Bound(), &hostAddress);
    qNetBeginJoin(c);
    // Pumps every session up to 1000 times until the client has joined and the host reports two
    // connections.
    for (int i = 0; i < 1000 && !(c->state == NET_STATE_JOINED && h->connectedCount == 2); ++i)
        qNetUpdateAllSessions();
    if (c->state != NET_STATE_JOINED)
    {
        state.SkipWithError("no join over loopback");
        return;
    }
    uint8_t message[kSize] = {};
    g_delivered = 0;
    for (auto _ : state)
    {
        // The target is relative to the running total, so earlier deliveries do not end this
        // batch's wait.
        int64_t want = g_delivered + kBatch;
        for (int i = 0; i < kBatch; ++i)
            qNetSend(c, 0, 100, message, kSize, flags);
        while (g_delivered < want)
        {
            // The host is pumped until the whole batch has reached Count.
            qNetUpdateSession(h);
            if (flags & 0x02)
                qNetUpdateSession(c); // takes the acknowledgements that empty the resend window
        }
    }
    // Items come from deliveries counted by Count, not from sends.
    state.SetItemsProcessed(g_delivered);
    qNetDestroySession(c);
    qNetDestroySession(h);
}

void BM_TransportUnreliable(benchmark::State& state)
{
    Transport(state, 0);
}
BENCHMARK(BM_TransportUnreliable)->MinWarmUpTime(0.2);

void BM_TransportReliableOrdered(benchmark::State& state)
{
    Transport(state, 0x22);
}
BENCHMARK(BM_TransportReliableOrdered)->MinWarmUpTime(0.2);
} // namespace
