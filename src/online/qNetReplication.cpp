// The replication manager: its state, players' objects, the session hooks, type 35 and readiness.
#include "online/qNetReplication.h"

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "online/qNetClock.h"
#include "online/qNetReplication_local.h"
#include "online/qNet_local.h"

#include <bit>
#include <new>

NetReplicationState* g_netRep = nullptr;

namespace netrep
{
// Reads or writes one 32-bit slot of the shared state's word array by index; g_netRep must be
// non-null, because nothing here checks it.
uint32_t& W(int n)
{
    return g_netRep->words[n];
}

// Reinterprets the stored bits of slot n as a float without converting them, so SetF followed by F
// gives back the same float exactly.
float F(int n)
{
    return std::bit_cast<float>(g_netRep->words[n]);
}

void SetF(int n, float v)
{
    g_netRep->words[n] = std::bit_cast<uint32_t>(v);
}

// The player count that CommonStart stores in slot 40; Stop sets it back to 0, so loops bounded by
// Players() do nothing once replication has stopped.
int Players()
{
    return int(W(40));
}

bool IsHost()
{
    // Own index 0 in the session counts as the host.
    return g_netRep->session && g_netRep->session->ownIndex == 0;
}

bool BroadcastHost()
{
    // Slot 164 is set only through qNetReplicationSetBroadcast, so this holds only when
    // broadcasting has been switched on and this side is the host.
    return W(164) && IsHost();
}

// Splits b minus 201 by the percentage in slot 52 and thirds of the remainder, adding 67 to each
// part; with b = 256 and p = 82: e = 6, slot 55 = 55*82/100+67 = 112, slot 56 = 55*12/100+67 = 73,
// slot 57 = 55*6/100+67 = 70 (integer division).
void ComputeLimits(int b)
{
    int p = int(W(52));
    int e = (100 - p) / 3;
    W(55) = uint32_t((b - 201) * p / 100 + 67);
    W(56) = uint32_t((b - 201) * 2 * e / 100 + 67);
    W(57) = uint32_t((b - 201) * e / 100 + 67);
}

// Points the write position just past the record's first 18 bytes and marks the record empty.
void ResetRecord(ReplicationPlayer& p)
{
    p.writePos = p.packet + 18;
    p.dataLength = 0;
    p.hasData = 0;
}

// Prepares the write target that ReplicatedValue::Write and Read use: the quantisation tables
// point straight into slots 4..19 (min) and 24..39 (step), so a change to those slots takes effect
// without copying; without a session the packet size falls back to 256.
void SetupTarget(int32_t frame)
{
    ReplicationWriteTarget* t = qNetReplicationWriteTarget();
    t->frame = frame;
    t->quantMin = reinterpret_cast<const float*>(&g_netRep->words[4]);
    t->quantStep = reinterpret_cast<const float*>(&g_netRep->words[24]);
    t->maxPacketSize = g_netRep->session ? int(g_netRep->session->maxPacketSize) : 256;
}

// Linear search by id that returns the first match, or null.
ReplicatedObject* FindObject(ReplicatedObject* list, int id)
{
    for (ReplicatedObject* o = list; o; o = o->next)
        if (o->objectId == id)
            return o;
    return nullptr;
}
} // namespace netrep

using namespace netrep;

namespace
{


// Checks that the pointer is still in the library's session list before Stop touches it, so hooks
// are not restored on a session that has already gone.
bool SessionAlive(const NetSession* s)
{
    for (NetSession* it = qNetFirstSession(); it; it = it->nextSession)
        if (it == s)
            return true;
    return false;
}

// Installed as the own-index source; 254 without a session matches the default owner that
// ReplicatedObject starts with.
int OwnIndexSource()
{
    return g_netRep && g_netRep->session ? g_netRep->session->ownIndex : 254;
}





// Builds the object by placement new in tagged memory, so it has to be released through
// DeleteObject and never through delete.
ReplicatedObject* NewObject(int id)
{
    void* memory = qkNewTagged(sizeof(ReplicatedObject), "ReplicatedObject", __LINE__, 0, 0, 0);
    if (!memory)
        return nullptr;
    ReplicatedObject* o = new (memory) ReplicatedObject();
    o->objectId = uint8_t(id);
    return o;
}

// Runs the destructor explicitly, then hands the memory back to the allocator it came from.
void DeleteObject(ReplicatedObject* o)
{
    o->~ReplicatedObject();
    qkFree(o);
}

// Reads next before deleting each object, because the node is gone once DeleteObject returns.
void DestroyObjects(ReplicationPlayer& p)
{
    ReplicatedObject* o = p.objects;
    while (o)
    {
        ReplicatedObject* next = o->next;
        DeleteObject(o);
        o = next;
    }
    p.objects = nullptr;
}

// Walks to the tail so objects stay in the order they were added; each call costs the length of
// the list.
void Append(ReplicationPlayer& p, ReplicatedObject* o)
{
    ReplicatedObject** tail = &p.objects;
    while (*tail)
        tail = &(*tail)->next;
    *tail = o;
}



// On the host, sets bit i for each connected peer that has not yet sent readiness, so the mask
// lists who is still outstanding and 0 means all have announced; peer 0, the host, is never
// included, and only peers below 32 fit. Off the host, the last received mask is returned
// unchanged.
uint32_t ComputeMask()
{
    NetSession* s = g_netRep->session;
    if (!IsHost() || !s)
        return W(161);
    uint32_t mask = 0;
    for (int i = 1; i < Players() && i < s->peerSlots && i < 32; ++i)
    {
        NetPeer* peer = qNetFindPeer(s, i);
        if (peer && (peer->flags & NET_PF_CONNECTED) && !g_netRep->players[i].announced)
            mask |= 1u << i;
    }
    return mask;
}

// The mask goes at offset 8 of a 16-byte reliable packet to every peer; ClientHook reads it from
// the same offset.
void SendMask()
{
    uint8_t packet[16] = {};
    qNetStore32(packet + 8, W(161));
    qNetSendAll(g_netRep->session, NET_T_READINESS, packet, 16, NET_PKT_RELIABLE_ORDERED);
}

// Sends only when the mask changed unless always is set; PEER_LEFT forces a send.
void RecomputeAndSendMask(bool always)
{
    uint32_t old = W(161);
    W(161) = ComputeMask();
    if (always || W(161) != old)
        SendMask();
}

// Clones each object of player 0's list for player b, together with its values and their settings;
// objects marked REP_OF_OWN are owned by b, and the others keep the template's owner. It stops at
// the first failed allocation, and objects already appended stay on the list.
void CopyObjects(int b)
{
    ReplicationPlayer& to = g_netRep->players[b];
    for (ReplicatedObject* t = g_netRep->players[0].objects; t; t = t->next)
    {
        ReplicatedObject* o = NewObject(t->objectId);
        if (!o)
            return;
        o->objectFlags = t->objectFlags;
        o->owner = (t->objectFlags & REP_OF_OWN) ? uint8_t(b) : t->owner;
        for (ReplicatedValue* v = t->values; v; v = v->nextValue)
            if (ReplicatedValue* nv = o->AddValue(v->variable, v->priorityClass, v->kind, v->valueFlags))
                ReplicatedValue::CopySettings(v, nv);
        Append(to, o);
    }
}

// Indices outside 1..Players()-1 are ignored; a player that already has objects only gets the mask
// rechecked, otherwise it gets fresh copies and stays inactive until its readiness packet arrives.
void Recreate(int b)
{
    if (b <= 0 || b >= Players())
        return;
    ReplicationPlayer& p = g_netRep->players[b];
    if (p.objects)
    {
        RecomputeAndSendMask(false);
        return;
    }
    CopyObjects(b);
    p.active = 0;
}


// Values in a group report through the group head, so a single callback sees the whole group.
void CallReceive(ReplicatedObject* o, ReplicatedValue* v)
{
    ReplicatedValue* target = v->groupHead ? v->groupHead : v;
    if (target->onReceive)
        target->onReceive(o, target);
}

// Handles the replication packet types on the host and passes every other type on to the callback
// given to Init.
void HostHook(NetSession* s, int type, uint8_t* packet, uint32_t userValue)
{
    if (!g_netRep)
        return;
    int length = qNetPacketLength(packet);
    switch (type)
    {
    case NET_T_PEER_JOINED:
        if (length >= 12)
            Recreate(packet[8]);
        return;
    case NET_T_PEER_LEFT:
        if (length >= 12 && packet[8] > 0 && packet[8] < Players())
        {
            ReplicationPlayer& p = g_netRep->players[packet[8]];
            DestroyObjects(p);
            p.active = p.announced = 0;
            RecomputeAndSendMask(true);
        }
        return;
    case NET_T_REPLICATION:
        qNetReplicationReceive(packet[NET_HDR_SENDER], packet);
        return;
    case NET_T_READINESS:
    {
        // The sender must be a client slot, 1..Players()-1; the host's own index 0 is rejected.
        int c = packet[NET_HDR_SENDER];
        if (length < 16 || c <= 0 || c >= Players())
        {
            qNetLog("qNet: readiness packet from %d of %d bytes dropped\n", c, length);
            return;
        }
        ReplicationPlayer& p = g_netRep->players[c];
        if (g_netRep->players[0].active)
            Recreate(c);
        p.active = 1;
        p.announced = 1;
        // The client's checksum arrives at offset 12, where qNetReplicationAnnounce puts it.
        p.checksum = qNetLoad32(packet + 12);
        W(161) = ComputeMask();
        if (g_netRep->players[0].active)
            for (int k = 76; k <= 81; ++k)
                W(k) = uint32_t(c);
        SendMask();
        return;
    }
    default:
        if (g_netRep->hostOther)
            g_netRep->hostOther(s, type, packet, userValue);
        return;
    }
}

// Handles the replication packet types on a client and forwards all other types; on joining, the
// first object of player 0 takes the session's own index as its owner.
void ClientHook(NetSession* s, int type, uint8_t* packet, uint32_t userValue)
{
    if (!g_netRep)
        return;
    switch (type)
    {
    case NET_T_JOINED:
        if (g_netRep->players && g_netRep->players[0].objects)
            g_netRep->players[0].objects->owner = s->ownIndex;
        if (W(146) == REP_WAIT_JOINED)
            W(146) = REP_JOINED;
        return;
    case NET_T_REPLICATION:
        qNetReplicationReceive(packet[NET_HDR_SENDER], packet);
        return;
    case NET_T_READINESS:
        if (qNetPacketLength(packet) >= 16)
            W(161) = qNetLoad32(packet + 8);
        else
            qNetLog("qNet: short readiness packet dropped\n");
        return;
    default:
        if (g_netRep->clientOther)
            g_netRep->clientOther(s, type, packet, userValue);
        return;
    }
}

// Allocates one zeroed block: the player records, rounded up to 16 bytes (3 records of 40 bytes
// take 120, so 128), then one packet buffer of maxPacketSize per player; each record's room is its
// buffer size less 19.
int CommonStart(int players)
{
    NetSession* s = g_netRep->session;
    if (players < 1 || players > 255 || !s || s->maxPacketSize < 64)
        return 0;
    W(40) = uint32_t(players);
    W(95) = s->ownIndex;
    size_t m = s->maxPacketSize;
    size_t recordsSize = (sizeof(ReplicationPlayer) * size_t(players) + 15) & ~size_t(15);
    size_t total = recordsSize + m * size_t(players);
    g_netRep->block = static_cast<uint8_t*>(qkAllocate(total, qkAllocDesc(QK_AD_NETWORK)));
    if (!g_netRep->block)
    {
        W(40) = 0;
        return 0;
    }
    std::memset(g_netRep->block, 0, total);
    g_netRep->players = reinterpret_cast<ReplicationPlayer*>(g_netRep->block);
    for (int i = 0; i < players; ++i)
    {
        ReplicationPlayer& p = g_netRep->players[i];
        p.packet = g_netRep->block + recordsSize + m * size_t(i);
        ResetRecord(p);
        p.packetRoom = int(m) - 19;
    }
    // Run after the records exist, because ComputeMask reads each player's announced flag.
    W(161) = ComputeMask();
    for (int k = 76; k <= 81; ++k)
        W(k) = 0;
    float min[16], step[16];
    qNetReplicationDefaultQuantisation(min, step);
    for (int i = 0; i < 16; ++i)
    {
        SetF(4 + i, min[i]);
        SetF(24 + i, step[i]);
    }
    W(42) = 0;
    // Sets the default rate first; a broadcast host then lowers it to 60, which with slot 158 = 15
    // gives 60*128/15 = 512, capped at 256.
    qNetReplicationSetRate(128);
    W(52) = 82;
    if (BroadcastHost())
    {
        g_netRep->broadcast = static_cast<uint8_t*>(qkAllocate(m + 20, qkAllocDesc(QK_AD_NETWORK)));
        if (g_netRep->broadcast)
            std::memset(g_netRep->broadcast, 0, m + 20);
        qNetReplicationSetRate(60);
    }
    W(156) = 0;
    W(153) = 0;
    W(41) = 1;
    W(88) = 1;
    W(147) = 0;
    W(150) = 0;
    SetupTarget(1);
    // The first object takes id 1 and gets REP_OF_OWN and REP_OF_SERVED (0x14) on top of the
    // default flags.
    if (!g_netRep->players[0].objects)
    {
        ReplicatedObject* o = NewObject(int(W(41)));
        if (o)
        {
            ++W(41);
            o->objectFlags |= 0x14;
            Append(g_netRep->players[0], o);
        }
    }
    // The 64-bit start time is split across slots 48 (low half) and 49 (high half).
    uint64_t now = qNetNow();
    W(48) = uint32_t(now);
    W(49) = uint32_t(now >> 32);
    return 1;
}

// Keeps the session's maxTries in slot 100 for Stop to restore, and raises it to at least 8 while
// replication runs.
void SaveCallbacks(NetSession* s)
{
    W(100) = uint32_t(s->maxTries);
    if (s->maxTries < 8)
        s->maxTries = 8;
}
} // namespace

NetReplicationState* qNetReplicationState()
{
    return g_netRep;
}

ReplicationPlayer* qNetReplicationPlayer(int index)
{
    if (!g_netRep || !g_netRep->players || index < 0 || index >= Players())
        return nullptr;
    return &g_netRep->players[index];
}

// Has to be set before StartHost, because CommonStart reads it through BroadcastHost.
void qNetReplicationSetBroadcast(int on)
{
    if (g_netRep)
        W(164) = on ? 1 : 0;
}

// Frees any earlier state first, so calling Init again replaces it; the state is zeroed before
// use, and a failed network start leaves g_netRep null.
int qNetReplicationInit(NetPacketCallback hostCallback, NetPacketCallback clientCallback, uint32_t value,
                        uint32_t startValue, int reliable)
{
    qNetReplicationShutdown();
    g_netRep = static_cast<NetReplicationState*>(qkAllocate(sizeof(NetReplicationState), qkAllocDesc(QK_AD_NETWORK)));
    if (!g_netRep)
        return 0;
    std::memset(static_cast<void*>(g_netRep), 0, sizeof(*g_netRep));
    if (!qNetIsStarted() && !qNetStart(startValue))
    {
        qkFree(g_netRep);
        g_netRep = nullptr;
        return 0;
    }
    qNetReplicationSetOwnIndexSource(OwnIndexSource);
    g_netRep->hostOther = hostCallback;
    g_netRep->clientOther = clientCallback;
    W(101) = value;
    g_netRep->sendCallback = nullptr;
    W(146) = REP_STOPPED;
    W(83) = 1;
    SetF(50, 1.0f);
    W(158) = 15;
    // With slot 158 = 15, this stores 1000/16 = 62.
    W(159) = 1000 / (W(158) + 1);
    W(160) = 0;
    W(47) = 100;
    W(164) = 0;
    W(162) = reliable ? 1 : 0;
    return 1;
}

// The client installs its hook and keeps the previous client callback; a failed CommonStart undoes
// the hook through Stop.
int qNetReplicationStartClient(const NetUserTable* table)
{
    if (!g_netRep || !table || !table->session || W(146) != REP_STOPPED)
        return 0;
    g_netRep->table = *table;
    NetSession* s = table->session;
    g_netRep->session = s;
    g_netRep->savedClient = s->clientCallback;
    g_netRep->savedHost = nullptr;
    s->clientCallback = ClientHook;
    SaveCallbacks(s);
    W(146) = REP_STARTED;
    if (!CommonStart(table->capacity))
    {
        qNetReplicationStop();
        return 0;
    }
    return 1;
}

int qNetReplicationStartHost(const NetUserTable* table, uint32_t value, uint32_t spare, int players,
                             const char* name, ReplicationSendFn sendCallback)
{
    (void)spare;
    if (!g_netRep || !table || !table->session || W(146) != REP_STOPPED)
        return 0;
    W(145) = value;
    g_netRep->table = *table;
    g_netRep->table.gameId = value;
    // The name is copied up to the field's size, and the rest of the field stays zero.
    std::memset(g_netRep->table.name, 0, sizeof(g_netRep->table.name));
    if (name)
        std::memcpy(g_netRep->table.name, name, strnlen(name, sizeof(g_netRep->table.name)));
    NetSession* s = table->session;
    g_netRep->session = s;
    g_netRep->savedHost = s->hostCallback;
    g_netRep->savedClient = nullptr;
    s->hostCallback = HostHook;
    SaveCallbacks(s);
    W(146) = REP_STARTED;
    if (!CommonStart(players))
    {
        qNetReplicationStop();
        return 0;
    }
    W(147) = 0;
    g_netRep->sendCallback = sendCallback;
    return 1;
}

// Puts back the saved hooks only while they are still the ones installed here and the session is
// still alive, then frees the players' objects and buffers; g_netRep itself stays, so a new start
// can follow.
void qNetReplicationStop()
{
    if (!g_netRep)
        return;
    NetSession* s = g_netRep->session;
    if (W(146) != REP_STOPPED && s && SessionAlive(s))
    {
        if (s->hostCallback == HostHook)
            s->hostCallback = g_netRep->savedHost;
        if (s->clientCallback == ClientHook)
            s->clientCallback = g_netRep->savedClient;
        s->maxTries = int32_t(W(100));
    }
    W(146) = REP_STOPPED;
    if (g_netRep->players)
        for (int i = 0; i < Players(); ++i)
            DestroyObjects(g_netRep->players[i]);
    qkFree(g_netRep->block);
    g_netRep->block = nullptr;
    g_netRep->players = nullptr;
    g_netRep->serving = nullptr;
    qkFree(g_netRep->broadcast);
    g_netRep->broadcast = nullptr;
    g_netRep->session = nullptr;
    W(40) = 0;
    qNetReplicationResetWriteTarget();
}

// Stop has to run before the state is freed, because it reads the saved hooks and the player list
// from that state.
void qNetReplicationShutdown()
{
    if (!g_netRep)
        return;
    qNetReplicationStop();
    qkFree(g_netRep);
    g_netRep = nullptr;
}

int qNetReplicationIsActive()
{
    return g_netRep != nullptr;
}

uint32_t qNetReplicationReadyMask()
{
    return g_netRep ? W(161) : 0;
}

// b = rate*128/slot 158, for example 128*128/15 = 1092; any rate that gives b below 202 (rate 23
// gives 196) is ignored and the previous limits stay.
void qNetReplicationSetRate(int rate)
{
    if (!g_netRep || W(158) == 0)
        return;
    int b = rate * 128 / int(W(158));
    if (BroadcastHost() && b > 256)
        b = 256;
    if (b < 202)
        return;
    W(47) = uint32_t(rate);
    W(44) = uint32_t(b);
    ComputeLimits(b);
}

// Folds in each object's id and six bytes per value, one of them the size of its group ring; for a
// ring of three, the walk counts two steps before it comes back to v, plus one for v, giving 3.
// The walk stops at 64 steps.
uint32_t qNetReplicationChecksum()
{
    if (!g_netRep || !g_netRep->players)
        return 0;
    uint32_t crc = 0;
    for (ReplicatedObject* o = g_netRep->players[0].objects; o; o = o->next)
    {
        crc = qkCrc32(&o->objectId, 1, crc);
        for (ReplicatedValue* v = o->values; v; v = v->nextValue)
        {
            int ring = 0;
            for (ReplicatedValue* g = v->groupNext; g && g != v && ring < 64; g = g->groupNext)
                ++ring;
            if (v->groupNext)
                ++ring;
            uint8_t six[6] = {uint8_t(v->kind), v->index, v->priorityClass, v->recordSize, v->dataLength,
                              uint8_t(ring)};
            crc = qkCrc32(six, 6, crc);
        }
    }
    return crc;
}

// The host checksums its own objects, rebuilds the copies of every active player and sends the
// mask; a client marks its first object for sending and sends its checksum to peer 0.
void qNetReplicationAnnounce()
{
    if (!g_netRep || !g_netRep->players || !g_netRep->session)
        return;
    ReplicationPlayer& p0 = g_netRep->players[0];
    p0.active = 1;
    p0.announced = 1;
    if (IsHost())
    {
        p0.checksum = qNetReplicationChecksum();
        for (int b = 1; b < Players(); ++b)
        {
            ReplicationPlayer& p = g_netRep->players[b];
            if (!p.active)
                continue;
            DestroyObjects(p);
            CopyObjects(b);
        }
        W(161) = ComputeMask();
        SendMask();
    }
    else
    {
        if (p0.objects)
            p0.objects->objectFlags |= REP_OF_SEND;
        uint8_t packet[16] = {};
        qNetStore32(packet + 12, qNetReplicationChecksum());
        qNetSend(g_netRep->session, 0, NET_T_READINESS, packet, 16, NET_PKT_RELIABLE_ORDERED);
    }
    W(147) = 1;
}

void qNetSendGameEnded()
{
    if (!g_netRep || !g_netRep->session || g_netRep->session->ownIndex != 0)
        return;
    uint8_t packet[16] = {};
    qNetStore32(packet + 8, 3);
    qNetSendAll(g_netRep->session, NET_T_MESSAGE, packet, 16, NET_PKT_RELIABLE_ORDERED);
}

// Needs at least 19 bytes: the counts, the time and the extra byte pair come from offsets 8 to 17,
// and the data starts at 18.
void qNetReplicationReceive(int sender, const uint8_t* packet)
{
    int length = qNetPacketLength(packet);
    if (!g_netRep || !g_netRep->players)
        return;
    if (length < 19 || sender < 0 || sender >= Players())
    {
        qNetLog("qNet: replication packet from %d of %d bytes dropped\n", sender, length);
        return;
    }
    ReplicationPlayer& from = g_netRep->players[sender];
    // Counts from outside are kept within bounds: they only feed the loss estimate.
    constexpr int32_t kCountCap = 1 << 24;
    from.bytesFromPlayer = from.bytesFromPlayer + length > kCountCap ? kCountCap : from.bytesFromPlayer + length;
    uint32_t reported = qNetLoad32(packet + 8);
    int32_t& got = from.peerGotRing[W(89) & 7];
    got = reported >= uint32_t(kCountCap - got) ? kCountCap : got + int32_t(reported);
    const uint8_t* data = packet + 18;
    const uint8_t* end = packet + length;
    if (packet[NET_HDR_FLAGS] & NET_PKT_SECOND_STREAM)
    {
        if (length < 22 || ((packet[18] << 8) | packet[19]) != REP_BROADCAST_MARK)
        {
            qNetLog("qNet: replication broadcast without its mark dropped\n");
            return;
        }
        // After the 2-byte mark comes an entry count, then 4-byte entries of peer and size, then
        // the sections back to back; with n = 2, the first section starts at offset 30. Only the
        // section whose peer matches this side's own index is parsed.
        int n = (packet[20] << 8) | packet[21];
        if (22 + 4 * n > length)
        {
            qNetLog("qNet: replication broadcast directory of %d entries dropped\n", n);
            return;
        }
        int offset = 22 + 4 * n;
        const uint8_t* section = nullptr;
        int own = int(W(95));
        for (int k = 0; k < n; ++k)
        {
            const uint8_t* e = packet + 22 + 4 * k;
            int peer = (e[0] << 8) | e[1];
            int size = (e[2] << 8) | e[3];
            if (offset + size > length)
            {
                qNetLog("qNet: replication broadcast section past its packet dropped\n");
                return;
            }
            if (peer == own)
            {
                section = packet + offset;
                end = section + size;
                break;
            }
            offset += size;
        }
        if (!section)
            return;
        data = section;
    }
    uint32_t time = qNetLoad32(packet + 12);
    W(166) = time;
    // On a client, offset 16 selects a slot that gets offset 17's value, and its running average
    // becomes (new + old)/2, so 20 after 10 gives 15.
    if (!IsHost() && packet[16] < NET_MAX_PEERS)
    {
        int e = packet[16];
        W(167 + e) = packet[17];
        W(183 + e) = (packet[17] + W(183 + e)) / 2;
    }
    SetupTarget(int32_t(W(88)));
    // Object ids and value indices are one byte each, and 0 ends a list; an unknown object or
    // value stops the whole packet, because Read needs the value's kind to know how many bytes to
    // skip.
    while (data < end)
    {
        int id = *data++;
        if (id == 0)
            return;
        ReplicatedObject* o = FindObject(g_netRep->players[0].objects, id);
        if (!o)
            return;
        ReplicatedObject* target = o;
        // Values of an object marked REP_OF_OWN are looked up in the first object of the sender's
        // own list, and only once that sender is active.
        if (o->objectFlags & REP_OF_OWN)
        {
            if (!from.active || !from.objects)
                return;
            target = from.objects;
        }
        while (true)
        {
            if (data >= end)
            {
                qNetLog("qNet: replication packet ends inside an object\n");
                return;
            }
            int index = *data++;
            if (index == 0)
                break;
            ReplicatedValue* v = target->FindValue(index);
            if (!v)
                return;
            data = ReplicatedValue::Read(data, end, v);
            if (!data)
            {
                qNetLog("qNet: replication value %d of object %d runs past its packet\n", index, id);
                return;
            }
            if (v->valueFlags & REP_VF_STAMP)
                v->receivedAt = time;
            CallReceive(target, v);
        }
    }
}
