// Feeds datagrams through the receive hooks of a joined host and client of the transport, with replication
// running on the host. Input: records {byte target (bit 0: client), byte milliseconds to step, u16 length,
// bytes}; the rest of a short record is taken as it is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "kernel/qkKernel.h"
#include "kernel/qkMemory.h"
#include "kernel/qkModule.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkSemaphore.h"
#include "kernel/services/qkThread.h"
#include "online/qNetReplication.h"
#include "online/qNetSession.h"
#include "online/qNetUserTable.h"

// The kernel services the transport touches, without a kernel.
namespace
{
// The fake clock in ticks; qkKernelTicksToMilliseconds counts 1,000,000 ticks per millisecond, and
// Build does not reset it, so time only moves forward across inputs.
uint64_t g_now = 1000000000000ull;
}

uint64_t qkKernelTicksNow()
{
    return g_now;
}
double qkKernelTicksToMilliseconds(uint64_t ticks)
{
    return double(ticks) / 1000000.0;
}
int qkRegisterEvent(const char*)
{
    return 1;
}
void qkUnregisterEvent(const char*) {}
int qkRegisterModule(uint32_t, const KernelModuleDesc*)
{
    return 1;
}
int qkRemoveModule(uint32_t, int)
{
    return 1;
}
void qkSleep(uint32_t) {}
ThreadRecord* qkCreateThread(ThreadFunction, void*, int32_t, size_t, const char*, uint32_t, uint32_t, int64_t,
                             ThreadCallback)
{
    return nullptr;
}
ThreadRecord* qkGetThreadRecord(uint32_t, int)
{
    return nullptr;
}
const char* qkGetAllocCategory(KernelHeap*)
{
    return "Network";
}
// The name hash's language suffixes belong to the resource table, which is not here.
int qkGetLanguage()
{
    return 0;
}
const char* qkGetLanguageName(int)
{
    return nullptr;
}
// Goes to qkAllocate with a 16-byte alignment, ignoring the tag arguments.
void* qkNewTagged(size_t size, const char*, int, uint32_t, uint32_t, uint32_t)
{
    return qkAllocate(size, nullptr, 0, 16, nullptr, 0, 0);
}

namespace
{
// One direction's queue of datagrams waiting to be received.
struct Box
{
    std::deque<std::vector<uint8_t>> datagrams;
};

NetSession* g_host = nullptr;
NetSession* g_client = nullptr;
Box g_toHost, g_toClient;
const PlSockAddr kHost = plNetMakeAddress(0x0A000001, 1000);
const PlSockAddr kClient = plNetMakeAddress(0x0A000002, 2000);

// Whatever the host sends lands in the client's box, and whatever any other session sends lands in
// the host's; past 256 queued the datagram is dropped, yet its full length is still reported as
// sent.
int Send(NetSession* s, PlSocket, const uint8_t* data, int length, int, const PlSockAddr*, int, int)
{
    Box& box = s == g_host ? g_toClient : g_toHost;
    if (box.datagrams.size() < 256)
        box.datagrams.emplace_back(data, data + length);
    return length;
}

// Takes the oldest datagram for this session, cut to capacity, and names the other side as its
// sender; an empty box and an empty datagram both give 0.
int Receive(NetSession* s, PlSocket, uint8_t* buffer, int capacity, int, PlSockAddr* from, int*)
{
    Box& box = s == g_host ? g_toHost : g_toClient;
    if (box.datagrams.empty())
        return 0;
    std::vector<uint8_t> d = std::move(box.datagrams.front());
    box.datagrams.pop_front();
    int n = int(d.size()) < capacity ? int(d.size()) : capacity;
    if (n > 0)
        std::memcpy(buffer, d.data(), size_t(n));
    *from = s == g_host ? kClient : kHost;
    return n;
}

void Quiet(NetSession*, int, uint8_t*, uint32_t) {}

NetUserTable g_hostTable, g_clientTable;
int32_t g_values[4];
float g_vector[4];
char g_text[16];

// Rebuilds a joined pair for each input: boxes emptied, host opened, client created and pointed at
// kHost, with both hooks set before any update so their traffic passes through Send and Receive;
// six update passes run the join, then replication starts on the host with the values below
// registered on player 0's object.
void Build()
{
    g_toHost.datagrams.clear();
    g_toClient.datagrams.clear();
    qNetUserTableInit(&g_hostTable, 0, "", "fuzz", 4, 4);
    qNetUserTableAllocEntries(&g_hostTable);
    g_host = qNetOpenSession(0, 4, Quiet, 0, 0x100000 | 0x200 | 0x80000, -1);
    g_host->sendHook = Send;
    g_host->receiveHook = Receive;
    g_hostTable.tableFlags = 0x80000001;
    qNetUserTableAttach(&g_hostTable, g_host);
    g_client = qNetCreateSession(0, nullptr, Quiet, nullptr, nullptr, 0, 0x100000 | 0x200, 4);
    g_client->sendHook = Send;
    g_client->receiveHook = Receive;
    qNetUserTableInit(&g_clientTable, 0, "", "", 4, 4);
    qNetUserTableAllocEntries(&g_clientTable);
    qNetUserTableAttach(&g_clientTable, g_client);
    qNetSetPeer(g_client, 0, PL_SOCKET_NONE, &kHost);
    qNetBeginJoin(g_client);
    for (int i = 0; i < 6; ++i)
        qNetUpdateAllSessions();
    qNetUserJoin(&g_hostTable);
    qNetReplicationInit(Quiet, Quiet, 0, 0, 1);
    qNetReplicationStartHost(&g_hostTable, 1, 0, 4, "fuzz", nullptr);
    ReplicatedObject* o = qNetReplicationPlayer(0)->objects;
    o->AddValue(&g_values[0], 1, REP_I32, 0);
    o->AddValue(g_vector, 1, REP_VEC4, 0);
    o->AddValue(g_vector, 2, REP_QUANTISED_1, 0);
    o->AddValue(g_vector, 2, REP_ROTATION_BYTES, 0);
    // The text value is told its buffer holds 16 bytes, the size of g_text.
    if (ReplicatedValue* t = o->AddValue(g_text, 3, REP_TEXT, 0))
        t->size = sizeof(g_text);
    if (ReplicatedValue* m = o->AddValue(&g_values[1], 3, REP_MASKED_I32, 0))
        m->thresholdInt = 0xFFFF;
    qNetReplicationAnnounce();
    if (ReplicationPlayer* p = qNetReplicationPlayer(1))
        p->active = 1;
}

// Replication shuts down before the sessions it runs on are destroyed; sessions are removed until
// none is left, then both tables' entries are freed.
void TearDown()
{
    qNetReplicationShutdown();
    while (NetSession* s = qNetFirstSession())
        qNetDestroySession(s);
    qkFree(g_hostTable.entries);
    qkFree(g_clientTable.entries);
    g_host = g_client = nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Build();
    size_t at = 0;
    int records = 0;
    // At most 64 records: records++ < 64 passes for counts 0 to 63.
    while (at < size && records++ < 64)
    {
        size_t left = size - at;
        bool toClient = data[at] & 1;
        std::vector<uint8_t> d;
        if (left >= 4)
        {
            // A full record steps the clock by its millisecond byte (30 adds 30,000,000 ticks) and
            // takes up to length bytes; a length past the end is cut, so {0, 30, 16, 0} with 5
            // bytes left delivers those 5 to the host.
            g_now += uint64_t(data[at + 1]) * 1000000ull;
            size_t length = size_t(data[at + 2] | (data[at + 3] << 8));
            at += 4;
            if (length > size - at)
                length = size - at;
            d.assign(data + at, data + at + length);
            at += length;
        }
        else
        {
            // With under 4 bytes left, the remainder, target byte included, becomes one datagram
            // with no clock step.
            d.assign(data + at, data + size);
            at = size;
        }
        (toClient ? g_toClient : g_toHost).datagrams.push_back(d);
        // One session pass and one replication pass per record, so each datagram is taken up
        // before the next is queued.
        qNetUpdateAllSessions();
        qNetReplicationUpdate();
    }
    TearDown();
    return 0;
}
