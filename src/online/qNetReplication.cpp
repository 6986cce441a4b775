// The replication manager: players' objects, the per-frame passes within a byte budget, type 35 and readiness.
#include "online/qNetReplication.h"

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "online/qNetClock.h"
#include "online/qNet_local.h"

#include <bit>
#include <new>

namespace
{
NetReplicationState* g_rep = nullptr;

uint32_t& W(int n)
{
    return g_rep->words[n];
}
float F(int n)
{
    return std::bit_cast<float>(g_rep->words[n]);
}
void SetF(int n, float v)
{
    g_rep->words[n] = std::bit_cast<uint32_t>(v);
}

bool SessionAlive(const NetSession* s)
{
    for (NetSession* it = qNetFirstSession(); it; it = it->nextSession)
        if (it == s)
            return true;
    return false;
}

int OwnIndexSource()
{
    return g_rep && g_rep->session ? g_rep->session->ownIndex : 254;
}

int Players()
{
    return int(W(40));
}

bool IsHost()
{
    return g_rep->session && g_rep->session->ownIndex == 0;
}

bool BroadcastHost()
{
    return W(164) && IsHost();
}

void ComputeLimits(int b)
{
    int p = int(W(52));
    int e = (100 - p) / 3;
    W(55) = uint32_t((b - 201) * p / 100 + 67);
    W(56) = uint32_t((b - 201) * 2 * e / 100 + 67);
    W(57) = uint32_t((b - 201) * e / 100 + 67);
}

ReplicatedObject* NewObject(int id)
{
    void* memory = qkNewTagged(sizeof(ReplicatedObject), "ReplicatedObject", __LINE__, 0, 0, 0);
    if (!memory)
        return nullptr;
    ReplicatedObject* o = new (memory) ReplicatedObject();
    o->objectId = uint8_t(id);
    return o;
}

void DeleteObject(ReplicatedObject* o)
{
    o->~ReplicatedObject();
    qkFree(o);
}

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

void Append(ReplicationPlayer& p, ReplicatedObject* o)
{
    ReplicatedObject** tail = &p.objects;
    while (*tail)
        tail = &(*tail)->next;
    *tail = o;
}

void ResetRecord(ReplicationPlayer& p)
{
    p.writePos = p.packet + 18;
    p.dataLength = 0;
    p.hasData = 0;
}

void SetupTarget(int32_t frame)
{
    ReplicationWriteTarget* t = qNetReplicationWriteTarget();
    t->frame = frame;
    t->quantMin = reinterpret_cast<const float*>(&g_rep->words[4]);
    t->quantStep = reinterpret_cast<const float*>(&g_rep->words[24]);
    t->maxPacketSize = g_rep->session ? int(g_rep->session->maxPacketSize) : 256;
}

uint32_t ComputeMask()
{
    NetSession* s = g_rep->session;
    if (!IsHost() || !s)
        return W(161);
    uint32_t mask = 0;
    for (int i = 1; i < Players() && i < s->peerSlots && i < 32; ++i)
    {
        NetPeer* peer = qNetFindPeer(s, i);
        if (peer && (peer->flags & NET_PF_CONNECTED) && !g_rep->players[i].announced)
            mask |= 1u << i;
    }
    return mask;
}

void SendMask()
{
    uint8_t packet[16] = {};
    qNetStore32(packet + 8, W(161));
    qNetSendAll(g_rep->session, NET_T_READINESS, packet, 16, NET_PKT_RELIABLE_ORDERED);
}

void RecomputeAndSendMask(bool always)
{
    uint32_t old = W(161);
    W(161) = ComputeMask();
    if (always || W(161) != old)
        SendMask();
}

void CopyObjects(int b)
{
    ReplicationPlayer& to = g_rep->players[b];
    for (ReplicatedObject* t = g_rep->players[0].objects; t; t = t->next)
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

void Recreate(int b)
{
    if (b <= 0 || b >= Players())
        return;
    ReplicationPlayer& p = g_rep->players[b];
    if (p.objects)
    {
        RecomputeAndSendMask(false);
        return;
    }
    CopyObjects(b);
    p.active = 0;
}

ReplicatedObject* FindObject(ReplicatedObject* list, int id)
{
    for (ReplicatedObject* o = list; o; o = o->next)
        if (o->objectId == id)
            return o;
    return nullptr;
}

void CallReceive(ReplicatedObject* o, ReplicatedValue* v)
{
    ReplicatedValue* target = v->groupHead ? v->groupHead : v;
    if (target->onReceive)
        target->onReceive(o, target);
}

// Serves one player in pass k; false when the pass is full.
bool ServePlayer(int k, int i, int limit, bool resume)
{
    ReplicationPlayer& rec = g_rep->players[i];
    int own = int(W(95));
    if (!rec.active || i == own)
        return true;
    int cost = rec.hasData ? 0 : 47;
    if (int(W(43)) + cost > limit)
        return false;
    W(43) += uint32_t(cost);
    int before = rec.dataLength;
    int32_t frame = int32_t(W(88));
    int room = int(g_rep->session->maxPacketSize) - 19;
    ReplicatedObject* o = resume ? rec.resumeObject[k] : rec.objects;
    ReplicatedValue* startValue = resume ? rec.resumeValue[k] : nullptr;
    if (resume && !o)
    {
        W(43) -= uint32_t(cost);
        return true;
    }
    rec.resumeObject[k] = nullptr;
    rec.resumeValue[k] = nullptr;
    bool full = false;
    for (; o && !full; o = o->next)
    {
        if ((o->objectFlags & (REP_OF_SEND | REP_OF_SERVED)) != (REP_OF_SEND | REP_OF_SERVED))
            continue;
        o->headerPending = 1;
        bool wrote = false;
        ReplicatedValue* v = startValue && resume ? startValue : o->values;
        startValue = nullptr;
        for (; v; v = v->nextValue)
        {
            if (v->priorityClass != k && !W(84))
                continue;
            if (v->minFrames && frame - v->lastSentFrame < v->minFrames)
                continue;
            if (IsHost() ? o->owner == i : o->owner != own)
                continue;
            uint32_t bit = 1u << (v->index - 1);
            if ((o->objectFlags & REP_OF_ONCE_PER_FRAME) && (o->sentMask & bit))
                continue;
            if (!ReplicatedValue::TestChange(v))
                continue;
            ReplicationWriteTarget* t = qNetReplicationWriteTarget();
            t->position = rec.writePos;
            int roomLeft = room - rec.dataLength;
            int bandwidth = limit - int(W(43));
            t->budget = roomLeft < bandwidth ? roomLeft : bandwidth;
            t->bandwidthLimit = bandwidth <= roomLeft;
            t->packetHolds = 18 + rec.dataLength;
            bool header = o->headerPending != 0;
            if (!ReplicatedValue::Write(o, v))
            {
                if (header && !o->headerPending)
                    o->headerPending = 1; // the id went in without a value: take it back
                if (t->bandwidthLimit)
                    W(71) = 1;
                W(65 + k) = 1;
                rec.resumeObject[k] = o;
                rec.resumeValue[k] = v;
                ++W(72);
                full = true;
                break;
            }
            rec.writePos = t->position;
            rec.dataLength += t->used;
            W(43) += uint32_t(t->used);
            v->sentCrc = v->currentCrc;
            v->lastSentFrame = frame;
            o->sentMask |= bit;
            wrote = true;
        }
        if (wrote)
            *rec.writePos++ = 0;
        if (full)
            break;
    }
    if (rec.dataLength == before)
        W(43) -= uint32_t(cost);
    else
        rec.hasData = 1;
    return !full;
}

void RunPass(int k, int limit, bool resume)
{
    int n = Players();
    int start = int(W(75 + k));
    W(82) = uint32_t(k);
    for (int j = 0; j < n; ++j)
    {
        int i = (start + 1 + j) % n;
        W(73) = uint32_t(i);
        g_rep->serving = &g_rep->players[i];
        if (!ServePlayer(k, i, limit, resume))
        {
            W(75 + k) = uint32_t(i);
            return;
        }
    }
}

void FinishPacketHeader(int i, ReplicationPlayer& rec)
{
    uint8_t* p = rec.packet;
    qNetStore32(p + 8, uint32_t(rec.bytesFromPlayer));
    rec.bytesFromPlayer = 0;
    qNetStore32(p + 12, uint32_t(qNetClockNetworkMs()));
    p[16] = p[17] = 0;
    if (i != 0)
    {
        int e = rec.pingTurn + 1;
        if (e >= Players() || e >= NET_MAX_PEERS)
            e = 0;
        rec.pingTurn = uint8_t(e);
        int ping = qNetGetPeerPing(g_rep->session, e);
        p[16] = uint8_t(e);
        p[17] = uint8_t(ping);
        if (IsHost())
        {
            W(167 + e) = uint32_t(ping);
            W(183 + e) = uint32_t((ping + int(W(183 + e))) / 2);
        }
    }
}

void SendPlayer(int i, int flags)
{
    ReplicationPlayer& rec = g_rep->players[i];
    if (rec.dataLength < 3)
    {
        ResetRecord(rec);
        return;
    }
    *rec.writePos++ = 0;
    int length = rec.dataLength + 19;
    FinishPacketHeader(i, rec);
    SetF(152, F(152) + float(length + 28));
    rec.sentRing[W(89) & 7] += length;
    ++W(42);
    ++W(87);
    qNetSend(g_rep->session, i, NET_T_REPLICATION, rec.packet, length, flags);
    ResetRecord(rec);
}

void SendBroadcast()
{
    NetSession* s = g_rep->session;
    uint8_t* b = g_rep->broadcast;
    int capacity = int(s->maxPacketSize) + 20;
    int own = int(W(95));
    int n = 0;
    int sectionsSize = 0;
    int included[NET_MAX_PEERS];
    for (int i = 0; i < Players() && n < NET_MAX_PEERS; ++i)
    {
        ReplicationPlayer& rec = g_rep->players[i];
        if (i == own || !rec.active || rec.dataLength < 3)
            continue;
        int size = rec.dataLength + 1;
        if (22 + 4 * (n + 1) + sectionsSize + size + 1 > capacity)
            continue;
        included[n++] = i;
        sectionsSize += size;
    }
    if (n == 0)
        return;
    std::memset(b, 0, size_t(capacity));
    int length = 22 + 4 * n + sectionsSize + 1;
    qNetWriteHeader(b, NET_T_REPLICATION, NET_PKT_SECOND_STREAM, length, own, 0);
    NetPeerChannel* ch = s->channels;
    if (ch)
    {
        ch->broadcastOut = qNetNextUnordered(ch->broadcastOut);
        qNetSetSequence(b, ch->broadcastOut);
    }
    qNetStore32(b + 12, uint32_t(qNetClockNetworkMs()));
    b[18] = uint8_t(REP_BROADCAST_MARK >> 8);
    b[19] = uint8_t(REP_BROADCAST_MARK & 0xFF);
    b[20] = uint8_t(n >> 8);
    b[21] = uint8_t(n);
    uint8_t* out = b + 22 + 4 * n;
    for (int k = 0; k < n; ++k)
    {
        ReplicationPlayer& rec = g_rep->players[included[k]];
        int size = rec.dataLength + 1;
        uint8_t* e = b + 22 + 4 * k;
        e[0] = uint8_t(included[k] >> 8);
        e[1] = uint8_t(included[k]);
        e[2] = uint8_t(size >> 8);
        e[3] = uint8_t(size);
        std::memcpy(out, rec.packet + 18, size_t(rec.dataLength));
        out[rec.dataLength] = 0;
        out += size;
        rec.sentRing[W(89) & 7] += size;
        ResetRecord(rec);
    }
    *out = 0;
    SetF(152, F(152) + float(length + 28));
    ++W(42);
    PlSockAddr to{};
    uint32_t address = 0;
    if (s->sendHook)
    {
        if (plNetParseAddress(qNetBroadcastAddressText(), &address))
        {
            to.family = PL_AF_INET;
            to.address = address;
        }
        s->sendHook(s, s->socket, b, length, 0, &to, PL_SOCKADDR_SIZE, 0);
        return;
    }
    if (!plNetParseAddress(qNetBroadcastAddressText(), &address))
    {
        qNetLog("qNet: no broadcast address; the replication broadcast is not sent\n");
        return;
    }
    PlSockAddr name{};
    plSocketGetName(s->socket, &name);
    to.family = PL_AF_INET;
    to.address = address;
    to.port = name.port;
    plSocketSendTo(s->socket, b, length, &to);
}

void Statistics()
{
    int b = int(W(44));
    int m = int(g_rep->session->maxPacketSize);
    int p = int(W(52));
    int e = (100 - p) / 3;
    for (int i = 0; i < Players(); ++i)
    {
        ReplicationPlayer& rec = g_rep->players[i];
        int r = rec.packetRoom;
        if (i == int(W(95)))
        {
            r = b;
            rec.lossPercent = 0.0f;
            rec.smoothedSent = float(b);
        }
        else if (rec.active)
        {
            int s = 0, g = 0;
            for (int k = 0; k < 8; ++k)
            {
                s += rec.sentRing[k];
                g += rec.peerGotRing[k];
                rec.sentRing[k] = rec.peerGotRing[k] = 0;
            }
            rec.smoothedSent = 0.75f * rec.smoothedSent + 0.25f * (float(s) / 8.0f);
            rec.smoothedPeerGot = 0.75f * rec.smoothedPeerGot + 0.25f * (float(g) / 8.0f);
            if (rec.smoothedSent > 2.0f)
                rec.lossPercent = 100.0f - rec.smoothedPeerGot / (rec.smoothedSent / 100.0f);
            else
                rec.lossPercent *= 0.5f;
        }
        if (r > b || r == 0)
            r = b;
        if (rec.lossPercent <= 4.0f)
        {
            int grow = 1 + qNetTruncToInt((float(r) - rec.smoothedPeerGot) / 2.0f);
            r += grow < 0 ? -grow : grow;
        }
        else
        {
            int shrink = qNetTruncToInt((float(r) - rec.smoothedPeerGot) / 8.0f);
            r -= shrink < 0 ? -shrink : shrink;
        }
        if (r > b)
            r = b;
        if (r > m - 19)
            r = m - 19;
        int n = r / 67;
        if (n == 0)
        {
            n = 1;
            r = 69;
        }
        if (n > 3)
            n = 3;
        rec.passLimit[0] = rec.passLimit[1] = p * (r - 67 * n) / 100 + 67;
        if (n > 1)
            rec.passLimit[2] = 2 * e * (r - 67 * n) / 100 + 67;
        if (n > 2)
            rec.passLimit[3] = e * (r - 67 * n) / 100 + 67;
        rec.packetRoom = r;
    }
}

void HostHook(NetSession* s, int type, uint8_t* packet, uint32_t userValue)
{
    if (!g_rep)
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
            ReplicationPlayer& p = g_rep->players[packet[8]];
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
        int c = packet[NET_HDR_SENDER];
        if (length < 16 || c <= 0 || c >= Players())
        {
            qNetLog("qNet: readiness packet from %d of %d bytes dropped\n", c, length);
            return;
        }
        ReplicationPlayer& p = g_rep->players[c];
        if (g_rep->players[0].active)
            Recreate(c);
        p.active = 1;
        p.announced = 1;
        p.checksum = qNetLoad32(packet + 12);
        W(161) = ComputeMask();
        if (g_rep->players[0].active)
            for (int k = 76; k <= 81; ++k)
                W(k) = uint32_t(c);
        SendMask();
        return;
    }
    default:
        if (g_rep->hostOther)
            g_rep->hostOther(s, type, packet, userValue);
        return;
    }
}

void ClientHook(NetSession* s, int type, uint8_t* packet, uint32_t userValue)
{
    if (!g_rep)
        return;
    switch (type)
    {
    case NET_T_JOINED:
        if (g_rep->players && g_rep->players[0].objects)
            g_rep->players[0].objects->owner = s->ownIndex;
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
        if (g_rep->clientOther)
            g_rep->clientOther(s, type, packet, userValue);
        return;
    }
}

int CommonStart(int players)
{
    NetSession* s = g_rep->session;
    if (players < 1 || players > 255 || !s || s->maxPacketSize < 64)
        return 0;
    W(40) = uint32_t(players);
    W(95) = s->ownIndex;
    size_t m = s->maxPacketSize;
    size_t recordsSize = (sizeof(ReplicationPlayer) * size_t(players) + 15) & ~size_t(15);
    size_t total = recordsSize + m * size_t(players);
    g_rep->block = static_cast<uint8_t*>(qkAllocate(total, qkAllocDesc(QK_AD_NETWORK)));
    if (!g_rep->block)
    {
        W(40) = 0;
        return 0;
    }
    std::memset(g_rep->block, 0, total);
    g_rep->players = reinterpret_cast<ReplicationPlayer*>(g_rep->block);
    for (int i = 0; i < players; ++i)
    {
        ReplicationPlayer& p = g_rep->players[i];
        p.packet = g_rep->block + recordsSize + m * size_t(i);
        ResetRecord(p);
        p.packetRoom = int(m) - 19;
    }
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
    qNetReplicationSetRate(128);
    W(52) = 82;
    if (BroadcastHost())
    {
        g_rep->broadcast = static_cast<uint8_t*>(qkAllocate(m + 20, qkAllocDesc(QK_AD_NETWORK)));
        if (g_rep->broadcast)
            std::memset(g_rep->broadcast, 0, m + 20);
        qNetReplicationSetRate(60);
    }
    W(156) = 0;
    W(153) = 0;
    W(41) = 1;
    W(88) = 1;
    W(147) = 0;
    W(150) = 0;
    SetupTarget(1);
    if (!g_rep->players[0].objects)
    {
        ReplicatedObject* o = NewObject(int(W(41)));
        if (o)
        {
            ++W(41);
            o->objectFlags |= 0x14;
            Append(g_rep->players[0], o);
        }
    }
    uint64_t now = qNetNow();
    W(48) = uint32_t(now);
    W(49) = uint32_t(now >> 32);
    return 1;
}

void SaveCallbacks(NetSession* s)
{
    W(100) = uint32_t(s->maxTries);
    if (s->maxTries < 8)
        s->maxTries = 8;
}
} // namespace

NetReplicationState* qNetReplicationState()
{
    return g_rep;
}

ReplicationPlayer* qNetReplicationPlayer(int index)
{
    if (!g_rep || !g_rep->players || index < 0 || index >= Players())
        return nullptr;
    return &g_rep->players[index];
}

void qNetReplicationSetBroadcast(int on)
{
    if (g_rep)
        W(164) = on ? 1 : 0;
}

int qNetReplicationInit(NetPacketCallback hostCallback, NetPacketCallback clientCallback, uint32_t value,
                        uint32_t startValue, int reliable)
{
    qNetReplicationShutdown();
    g_rep = static_cast<NetReplicationState*>(qkAllocate(sizeof(NetReplicationState), qkAllocDesc(QK_AD_NETWORK)));
    if (!g_rep)
        return 0;
    std::memset(static_cast<void*>(g_rep), 0, sizeof(*g_rep));
    if (!qNetIsStarted() && !qNetStart(startValue))
    {
        qkFree(g_rep);
        g_rep = nullptr;
        return 0;
    }
    qNetReplicationSetOwnIndexSource(OwnIndexSource);
    g_rep->hostOther = hostCallback;
    g_rep->clientOther = clientCallback;
    W(101) = value;
    g_rep->sendCallback = nullptr;
    W(146) = REP_STOPPED;
    W(83) = 1;
    SetF(50, 1.0f);
    W(158) = 15;
    W(159) = 1000 / (W(158) + 1);
    W(160) = 0;
    W(47) = 100;
    W(164) = 0;
    W(162) = reliable ? 1 : 0;
    return 1;
}

int qNetReplicationStartClient(const NetUserTable* table)
{
    if (!g_rep || !table || !table->session || W(146) != REP_STOPPED)
        return 0;
    g_rep->table = *table;
    NetSession* s = table->session;
    g_rep->session = s;
    g_rep->savedClient = s->clientCallback;
    g_rep->savedHost = nullptr;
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
    if (!g_rep || !table || !table->session || W(146) != REP_STOPPED)
        return 0;
    W(145) = value;
    g_rep->table = *table;
    g_rep->table.gameId = value;
    std::memset(g_rep->table.name, 0, sizeof(g_rep->table.name));
    if (name)
        std::memcpy(g_rep->table.name, name, strnlen(name, sizeof(g_rep->table.name)));
    NetSession* s = table->session;
    g_rep->session = s;
    g_rep->savedHost = s->hostCallback;
    g_rep->savedClient = nullptr;
    s->hostCallback = HostHook;
    SaveCallbacks(s);
    W(146) = REP_STARTED;
    if (!CommonStart(players))
    {
        qNetReplicationStop();
        return 0;
    }
    W(147) = 0;
    g_rep->sendCallback = sendCallback;
    return 1;
}

void qNetReplicationStop()
{
    if (!g_rep)
        return;
    NetSession* s = g_rep->session;
    if (W(146) != REP_STOPPED && s && SessionAlive(s))
    {
        if (s->hostCallback == HostHook)
            s->hostCallback = g_rep->savedHost;
        if (s->clientCallback == ClientHook)
            s->clientCallback = g_rep->savedClient;
        s->maxTries = int32_t(W(100));
    }
    W(146) = REP_STOPPED;
    if (g_rep->players)
        for (int i = 0; i < Players(); ++i)
            DestroyObjects(g_rep->players[i]);
    qkFree(g_rep->block);
    g_rep->block = nullptr;
    g_rep->players = nullptr;
    g_rep->serving = nullptr;
    qkFree(g_rep->broadcast);
    g_rep->broadcast = nullptr;
    g_rep->session = nullptr;
    W(40) = 0;
    qNetReplicationResetWriteTarget();
}

void qNetReplicationShutdown()
{
    if (!g_rep)
        return;
    qNetReplicationStop();
    qkFree(g_rep);
    g_rep = nullptr;
}

int qNetReplicationIsActive()
{
    return g_rep != nullptr;
}

uint32_t qNetReplicationReadyMask()
{
    return g_rep ? W(161) : 0;
}

void qNetReplicationSetRate(int rate)
{
    if (!g_rep || W(158) == 0)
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

uint32_t qNetReplicationChecksum()
{
    if (!g_rep || !g_rep->players)
        return 0;
    uint32_t crc = 0;
    for (ReplicatedObject* o = g_rep->players[0].objects; o; o = o->next)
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

void qNetReplicationAnnounce()
{
    if (!g_rep || !g_rep->players || !g_rep->session)
        return;
    ReplicationPlayer& p0 = g_rep->players[0];
    p0.active = 1;
    p0.announced = 1;
    if (IsHost())
    {
        p0.checksum = qNetReplicationChecksum();
        for (int b = 1; b < Players(); ++b)
        {
            ReplicationPlayer& p = g_rep->players[b];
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
        qNetSend(g_rep->session, 0, NET_T_READINESS, packet, 16, NET_PKT_RELIABLE_ORDERED);
    }
    W(147) = 1;
}

void qNetSendGameEnded()
{
    if (!g_rep || !g_rep->session || g_rep->session->ownIndex != 0)
        return;
    uint8_t packet[16] = {};
    qNetStore32(packet + 8, 3);
    qNetSendAll(g_rep->session, NET_T_MESSAGE, packet, 16, NET_PKT_RELIABLE_ORDERED);
}

void qNetReplicationReceive(int sender, const uint8_t* packet)
{
    int length = qNetPacketLength(packet);
    if (!g_rep || !g_rep->players)
        return;
    if (length < 19 || sender < 0 || sender >= Players())
    {
        qNetLog("qNet: replication packet from %d of %d bytes dropped\n", sender, length);
        return;
    }
    ReplicationPlayer& from = g_rep->players[sender];
    from.bytesFromPlayer += length;
    from.peerGotRing[W(89) & 7] += int32_t(qNetLoad32(packet + 8));
    const uint8_t* data = packet + 18;
    const uint8_t* end = packet + length;
    if (packet[NET_HDR_FLAGS] & NET_PKT_SECOND_STREAM)
    {
        if (length < 22 || ((packet[18] << 8) | packet[19]) != REP_BROADCAST_MARK)
        {
            qNetLog("qNet: replication broadcast without its mark dropped\n");
            return;
        }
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
    if (!IsHost() && packet[16] < NET_MAX_PEERS)
    {
        int e = packet[16];
        W(167 + e) = packet[17];
        W(183 + e) = (packet[17] + W(183 + e)) / 2;
    }
    SetupTarget(int32_t(W(88)));
    while (data < end)
    {
        int id = *data++;
        if (id == 0)
            return;
        ReplicatedObject* o = FindObject(g_rep->players[0].objects, id);
        if (!o)
            return;
        ReplicatedObject* target = o;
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

void qNetReplicationUpdate()
{
    if (!g_rep)
        return;
    SetF(152, 0.0f);
    W(72) = 0;
    NetSession* s = g_rep->session;
    if (W(146) != REP_STARTED || W(161) != 0 || !s || (s->flags & NET_SF_IGNORE_INCOMING))
        return;
    uint64_t last = (uint64_t(W(49)) << 32) | W(48);
    double t = qkKernelTicksToMilliseconds(qNetNow() - last);
    if (t < double(W(159) + W(160)))
        return;
    uint64_t now = qNetNow();
    W(48) = uint32_t(now);
    W(49) = uint32_t(now >> 32);
    double c = t - double(W(160));
    float interval = float((c / 1000.0) * 0.1 + double(F(50)) * 0.9);
    SetF(50, interval < 1.0f ? interval : 1.0f);
    SetF(51, float(1000.0 / c));
    int b = qNetTruncToInt(float(W(47) * 128) * F(50));
    if (BroadcastHost() && b > 512)
        b = 512;
    if (b >= 202)
    {
        W(44) = uint32_t(b);
        ComputeLimits(b);
    }
    if (Players() == 0)
        return;
    W(95) = s->ownIndex;
    if (s->ownIndex == NET_INDEX_NONE || !g_rep->players[0].active)
        return;
    W(84) = W(83) ? 0 : 1;
    W(89) = W(88) % 8;
    if (W(89) == 0)
        Statistics();
    ++W(88);
    for (int k = 60; k <= 69; ++k)
        W(k) = 0;
    W(87) = 0;
    SetupTarget(int32_t(W(88)));
    for (int i = 0; i < Players(); ++i)
    {
        ReplicationPlayer& p = g_rep->players[i];
        ResetRecord(p);
        for (int k = 0; k < 4; ++k)
            p.passBytes[k] = 0;
    }
    for (ReplicatedObject* o = g_rep->players[0].objects; o; o = o->next)
        o->sentMask = 0;
    for (int i = 1; i < Players(); ++i)
        for (ReplicatedObject* o = g_rep->players[i].objects; o; o = o->next)
            o->sentMask = 0;
    // Pass 1 goes out at once, reliable.
    W(43) = 0;
    RunPass(1, int(W(55)), false);
    int firstFlags = W(162) ? NET_PKT_RELIABLE_ORDERED : NET_PKT_RELIABLE;
    for (int i = 0; i < Players(); ++i)
        if (g_rep->players[i].hasData && i != int(W(95)))
            SendPlayer(i, firstFlags);
    if (!W(84))
    {
        W(61) = 0;
        const int limits[4] = {0, int(W(56)), int(W(57)), int(W(57))};
        for (int round = 0; round < 2; ++round)
            for (int k = 2; k <= 4; ++k)
            {
                W(43) = W(61);
                RunPass(k, limits[k - 1], round == 1);
                W(61) = W(43);
            }
    }
    if (BroadcastHost() && g_rep->broadcast)
        SendBroadcast();
    else
        for (int i = 0; i < Players(); ++i)
            if (i != int(W(95)) && g_rep->players[i].active)
                SendPlayer(i, 0);
    if (W(44) != 0)
    {
        SetF(153, F(152) * 0.1f + F(153) * 0.9f);
        if (F(153) > 0.1f)
            SetF(154, F(153) / (float(W(44)) / 100.0f) * 0.1f + F(154) * 0.9f);
        else
            SetF(154, 0.0f);
    }
    if (IsHost() && g_rep->sendCallback)
        for (int b2 = 1; b2 < Players(); ++b2)
        {
            if (!g_rep->players[b2].active)
                continue;
            for (ReplicatedObject* t0 = g_rep->players[0].objects; t0; t0 = t0->next)
            {
                if (!(t0->objectFlags & REP_OF_TEMPLATE))
                    continue;
                ReplicatedObject* copy = FindObject(g_rep->players[b2].objects, t0->objectId);
                if (!copy)
                    continue;
                if (g_rep->sendCallback(b2, t0, W(103)))
                    copy->objectFlags |= REP_OF_SEND;
                else
                    copy->objectFlags &= ~REP_OF_SEND;
            }
        }
}
