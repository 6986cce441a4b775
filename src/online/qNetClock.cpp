// The network clock: 12-byte requests and replies on its own socket and thread, offsets from the best samples.
#include "online/qNetClock.h"

#include "kernel/qkMemory.h"
#include "kernel/qkModule.h"
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkThread.h"
#include "online/qNet_local.h"

#include <atomic>
#include <mutex>

namespace
{
// kRing samples are kept; kSpare fills empty slots with the largest half-trip so they are never
// chosen as best.
constexpr int kRing = 10;
constexpr int32_t kSpare = 0x7FFFFFFF;

// The request or reply layout is: mark at bytes 0 and 1, sender index at byte 2, kind at byte 3 (0
// request, 1 reply), request id at bytes 4 to 7, time at bytes 8 to 11. from holds the address
// last asked.
struct NetClock
{
    PlSocket socket;
    int active;
    uint8_t buffer[12];
    int bufferSize;
    PlSockAddr from;
    int fromLength;
    int32_t remoteTime;
};

NetClock* g_clock = nullptr;
ThreadRecord* g_thread = nullptr;
uint32_t g_threadId = 0;

std::atomic<int> g_threadRunning{0};
std::atomic<int> g_stopRequested{0};
std::atomic<int> g_requestDue{0};
std::atomic<int> g_sessionSet{0};
std::atomic<int32_t> g_networkTimeMs{0};
std::atomic<int32_t> g_localMs{0};
std::atomic<int32_t> g_offsetMs{0};
// What a request needs of the session, copied on the main thread.
std::atomic<uint32_t> g_hostAddress{0};
std::atomic<uint32_t> g_ownIndex{NET_INDEX_NONE};
std::atomic<uint16_t> g_askPort{QNET_CLOCK_DEFAULT_PORT};
// Binding to port 0 lets the system choose, and qNetClockStart then copies the chosen port into
// g_askPort.
uint16_t g_bindPort = QNET_CLOCK_DEFAULT_PORT;

// Guards the clock's zero and the sample ring, which the main thread resets.
std::mutex g_lock;
uint64_t g_startTicks = 0;
int32_t g_halves[kRing];
int32_t g_offsets[kRing];
int g_ringPos = 0;
int g_samples = 0;
int32_t g_requestSentMs = 0;
uint32_t g_nextRequestId = 0;
uint32_t g_lastRequestId = 0;
uint64_t g_lastRequestTicks = 0;
NetSession* g_session = nullptr;

// Milliseconds since g_startTicks, truncated to 32 bits. It needs g_lock because a reset moves the
// zero.
int32_t LocalMsLocked()
{
    return int32_t(qkKernelTicksToMilliseconds(qNetNow() - g_startTicks));
}

void ResetRingLocked()
{
    for (int i = 0; i < kRing; ++i)
    {
        g_halves[i] = kSpare;
        g_offsets[i] = 0;
    }
    g_ringPos = 0;
    g_samples = 0;
}

// half is half the round trip, and offset is local time at the remote stamp minus remote time. For
// example, sent at 100, answered at 140 with remote 5000 gives half 20 and offset -4880. With up
// to two samples the latest offset stands. From the third on, it is the mean of the three samples
// with the shortest half-trips.
void TakeSampleLocked(int32_t remote, int32_t now)
{
    int32_t half = (now - g_requestSentMs) >> 1;
    int32_t offset = now - half - remote;
    g_offsetMs.store(offset);
    g_halves[g_ringPos] = half;
    g_offsets[g_ringPos] = offset;
    g_ringPos = (g_ringPos + 1) % kRing;
    if (g_samples < kRing)
        ++g_samples;
    if (g_samples <= 2)
        return;
    int best[3] = {-1, -1, -1};
    for (int pick = 0; pick < 3; ++pick)
        for (int i = 0; i < kRing; ++i)
        {
            // Each pick skips indices already chosen; on equal half-trips the lower index wins.
            if (i == best[0] || i == best[1])
                continue;
            if (best[pick] < 0 || g_halves[i] < g_halves[best[pick]])
                best[pick] = i;
        }
    // The sum is taken in 64 bits so three 32-bit offsets cannot overflow before the division.
    int64_t sum = int64_t(g_offsets[best[0]]) + g_offsets[best[1]] + g_offsets[best[2]];
    g_offsetMs.store(int32_t(sum / 3));
}

// Runs on the main thread so the clock thread reads only these atomics, never the session itself.
void UpdateSessionCopy()
{
    if (!g_session)
        return;
    if (NetPeer* host = qNetFindPeer(g_session, 0))
        g_hostAddress.store(host->address.address);
    g_ownIndex.store(g_session->ownIndex);
}

void Receive(NetClock* c)
{
    PlSockAddr from;
    int got = plSocketRecvFrom(c->socket, c->buffer, c->bufferSize, &from);
    if (got != 12 || qNetLoad16(c->buffer) != QNET_CLOCK_MARK)
        return;
    // Kind 0 is a request. The answering machine takes offset 0, and the reply keeps the id at
    // bytes 4 to 7 so the asker can match it.
    if (c->buffer[3] == 0)
    {
        // Requests are answered: this machine is the time source.
        g_offsetMs.store(0);
        int32_t now;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            now = LocalMsLocked();
        }
        c->buffer[2] = 0;
        c->buffer[3] = 1;
        qNetStore32(c->buffer + 8, uint32_t(now));
        plSocketSendTo(c->socket, c->buffer, 12, &from);
        return;
    }
    // Only the latest request's id is accepted, so late replies to earlier requests are discarded.
    if (c->buffer[3] != 1 || qNetLoad32(c->buffer + 4) != g_lastRequestId)
        return;
    // A reply counts only from the address that was asked.
    if (from.address != c->from.address || from.port != c->from.port)
        return;
    c->remoteTime = int32_t(qNetLoad32(c->buffer + 8));
    std::lock_guard<std::mutex> guard(g_lock);
    TakeSampleLocked(c->remoteTime, LocalMsLocked());
}

// Each request gets a new id and records its send time under the lock, which TakeSampleLocked
// later uses to measure the round trip.
void SendRequest(NetClock* c)
{
    uint8_t request[12] = {};
    qNetStore16(request, QNET_CLOCK_MARK);
    request[2] = uint8_t(g_ownIndex.load());
    request[3] = 0;
    uint32_t id = g_nextRequestId++;
    qNetStore32(request + 4, id);
    g_lastRequestId = id;
    PlSockAddr to{};
    to.family = PL_AF_INET;
    to.address = g_hostAddress.load();
    to.port = plNetMakeAddress(0, g_askPort.load()).port;
    c->from = to;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_requestSentMs = LocalMsLocked();
    }
    plSocketSendTo(c->socket, request, 12, &to);
}

// About every 2 ms it takes at most one datagram, sends a request if one is due, then publishes
// local time and network time (local minus offset). The running flag is cleared last so
// qNetClockStop's wait can end.
int32_t ClockThread(ThreadContext*, void* user)
{
    NetClock* c = static_cast<NetClock*>(user);
    while (!g_stopRequested.load(std::memory_order_acquire))
    {
        qkSleep(2);
        if (c->active)
        {
            Receive(c);
            if (g_requestDue.exchange(0))
                SendRequest(c);
        }
        int32_t local;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            local = LocalMsLocked();
        }
        g_localMs.store(local);
        g_networkTimeMs.store(local - g_offsetMs.load());
    }
    g_threadRunning.store(0, std::memory_order_release);
    return QK_THREAD_LEAVE;
}

int TickCallback(void*)
{
    qNetClockTick();
    return 1;
}

int StopCallback(void*)
{
    qNetClockStop();
    return 1;
}
} // namespace

void qNetClockSetPort(uint16_t port)
{
    g_bindPort = port;
    g_askPort.store(port);
}

uint16_t qNetClockGetPort()
{
    return g_askPort.load();
}

// Does nothing if already started. The zero and ring are reset before the socket opens. On a
// failed open, bind or non-blocking switch everything is freed and the times read 0. It registers
// the post-update tick and shutdown stop, and starts the thread only if none is running.
void qNetClockStart()
{
    if (g_clock)
        return;
    NetClock* c = static_cast<NetClock*>(qkAllocate(sizeof(NetClock), qkAllocDesc(QK_AD_NETWORK)));
    if (!c)
        return;
    std::memset(c, 0, sizeof(*c));
    c->bufferSize = 12;
    c->fromLength = PL_SOCKADDR_SIZE;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_startTicks = qNetNow();
        ResetRingLocked();
    }
    c->socket = plSocketOpen(PL_SOCK_DGRAM);
    PlSockAddr any{};
    any.family = PL_AF_INET;
    any.address = qNetGetBindAddress();
    any.port = plNetMakeAddress(0, g_bindPort).port;
    if (c->socket == PL_SOCKET_NONE || plSocketBind(c->socket, &any) != 0 ||
        plSocketSetNonBlocking(c->socket, 1) != 0)
    {
        qNetLog("qNet: no network clock: port %u cannot be bound\n", unsigned(g_bindPort));
        if (c->socket != PL_SOCKET_NONE)
            plSocketClose(c->socket);
        qkFree(c);
        g_networkTimeMs.store(0);
        g_offsetMs.store(0);
        return;
    }
    if (g_bindPort == 0)
    {
        PlSockAddr name;
        if (plSocketGetName(c->socket, &name) == 0)
            g_askPort.store(plNetPortOf(name));
    }
    c->active = 1;
    g_clock = c;
    g_offsetMs.store(0);
    g_localMs.store(0);
    g_networkTimeMs.store(0);
    KernelModuleDesc desc{};
    desc.callbacks[QK_MODULE_POST_UPDATE] = TickCallback;
    desc.callbacks[QK_MODULE_SHUTDOWN] = StopCallback;
    qkRegisterModule(QNET_CLOCK_MODULE_KEY, &desc);
    if (!g_threadRunning.load())
    {
        g_stopRequested.store(0);
        g_requestDue.store(0);
        g_threadRunning.store(1, std::memory_order_release);
        g_thread = qkCreateThread(ClockThread, c, 2, 0, "Network Clock Thread", QK_THREAD_GROUP_DEFAULT, 0, -1,
                                  nullptr);
        if (!g_thread)
            g_threadRunning.store(0);
        else
            g_threadId = g_thread->threadId.load();
    }
    g_lastRequestTicks = 0;
}

// Signals the thread and waits for its flag, then polls up to 500 times at 2 ms until the kernel
// releases the thread's record. The socket is closed only while active.
void qNetClockStop()
{
    if (g_threadRunning.load(std::memory_order_acquire))
    {
        g_stopRequested.store(1, std::memory_order_release);
        while (g_threadRunning.load(std::memory_order_acquire))
            qkSleep(10);
        // The kernel's thread routine still runs briefly after the body returns.
        for (int i = 0; i < 500 && g_thread && qkGetThreadRecord(g_threadId, 1) == g_thread; ++i)
            qkSleep(2);
    }
    g_thread = nullptr;
    if (!g_clock)
        return;
    if (g_clock->active)
        plSocketClose(g_clock->socket);
    qkFree(g_clock);
    g_clock = nullptr;
    g_session = nullptr;
    g_sessionSet.store(0);
    g_networkTimeMs.store(0);
}

int qNetClockExists()
{
    return g_clock != nullptr;
}

// Called each update. It refreshes the session copy and flags a request at most once per 10
// seconds; a zero request time asks at once.
void qNetClockTick()
{
    if (!g_sessionSet.load() || !g_clock)
        return;
    UpdateSessionCopy();
    if (g_lastRequestTicks != 0 && qNetMsSince(g_lastRequestTicks) <= 10000.0)
        return;
    g_requestDue.store(1);
    g_lastRequestTicks = qNetNow();
}

// Flags a request immediately rather than waiting for the next tick.
void qNetClockSetSession(NetSession* session)
{
    if (!g_clock)
        return;
    g_session = session;
    UpdateSessionCopy();
    g_requestDue.store(1);
    g_sessionSet.store(1);
}

// Gives a new zero and an empty ring, and forgets the session so no requests go out until one is
// set again.
void qNetClockReset()
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_startTicks = qNetNow();
        ResetRingLocked();
    }
    g_offsetMs.store(0);
    g_lastRequestTicks = 0;
    g_sessionSet.store(0);
    g_session = nullptr;
}

// Only forgets the session when it is the one in use, so stale callers cannot clear a newer
// session.
void qNetClockForgetSession(NetSession* session)
{
    if (g_session != session)
        return;
    g_session = nullptr;
    g_sessionSet.store(0);
}

int32_t qNetClockLocalMs()
{
    if (!g_clock)
        return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    return LocalMsLocked();
}

int32_t qNetClockNetworkMs()
{
    return g_networkTimeMs.load();
}

int32_t qNetClockOffsetMs()
{
    return g_offsetMs.load();
}

int qNetClockSampleCount()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_samples;
}

// Feeds a sample directly under the same lock. After qNetClockSetRequestSentMs(100), passing
// remote 5000 and now 140 gives offset -4880.
void qNetClockTakeSample(int32_t remoteMs, int32_t nowMs)
{
    std::lock_guard<std::mutex> guard(g_lock);
    TakeSampleLocked(remoteMs, nowMs);
}

void qNetClockSetRequestSentMs(int32_t ms)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_requestSentMs = ms;
}
