// Mesh sessions: joins at peer 0, new-peer announcements, leaving, keep-alives and the ping pair.
#include "online/qNetMesh.h"

#include "kernel/qkMemory.h"
#include "online/qNet_local.h"

namespace
{
// Size of the stack buffer each mesh receive reads into; it holds the 400-byte welcome.
constexpr int kMeshBuffer = 1024;

bool MeshConnected(const NetSession* s)
{
    // Hosting peer 0 and having joined both count as connected.
    return (s->flags & (NET_SF_HOSTING | NET_SF_JOINED)) != 0;
}

void MeshSendTo(NetSession* s, const uint8_t* data, int length, const PlSockAddr* to)
{
    // Without a socket, nothing is sent, and the send result is never checked.
    if (s->socket != PL_SOCKET_NONE)
        plSocketSendTo(s->socket, data, length, to);
}

void MeshPacket(NetSession* s, uint8_t* p, int type, int length, int addressed)
{
    // Zeroes the whole packet before the header, so unused fields go out as zero. The sender is
    // always this peer's index.
    std::memset(p, 0, size_t(length));
    qNetWriteHeader(p, type, 0, length, s->ownIndex, addressed);
}

// Only peer 0, while hosting, admits joiners. The joiner is refused as full when peerCount has
// reached sessionSize or no slot from 1 up is free.
void MeshAdmit(NetSession* s, const PlSockAddr& from)
{
    if (s->ownIndex != 0 || !(s->flags & NET_SF_HOSTING))
        return;
    if (s->peerCount >= s->sessionSize)
    {
        uint8_t full[12];
        MeshPacket(s, full, NET_T_MESH_FULL, 12, NET_INDEX_NONE);
        MeshSendTo(s, full, 12, &from);
        return;
    }
    NetMeshPeer* slot = nullptr;
    for (int i = 1; i < NET_MAX_PEERS; ++i)
    {
        NetMeshPeer* p = qNetMeshFindPeer(s, i);
        if (p && !p->inUse)
        {
            slot = p;
            break;
        }
    }
    if (!slot)
    {
        uint8_t full[12];
        MeshPacket(s, full, NET_T_MESH_FULL, 12, NET_INDEX_NONE);
        MeshSendTo(s, full, 12, &from);
        return;
    }
    // The count is raised before the welcome so its byte 12 includes the newcomer.
    ++s->peerCount;
    uint8_t welcome[400];
    MeshPacket(s, welcome, NET_T_MESH_WELCOME, 400, slot->index);
    welcome[8] = slot->index;
    welcome[12] = s->peerCount;
    // Each in-use peer fills a 24-byte entry at 16+24×index: a nonzero flag, the index at +4 and
    // the address at +8. Index 3, for example, sits at 88. Sixteen entries end exactly at 400.
    for (int i = 0; i < NET_MAX_PEERS; ++i)
    {
        NetMeshPeer* p = qNetMeshFindPeer(s, i);
        if (!p || !p->inUse)
            continue;
        uint8_t* e = welcome + 16 + 24 * i;
        qNetStore32(e, 1);
        e[4] = p->index;
        std::memcpy(e + 8, &p->address, 16);
    }
    uint8_t news[36];
    MeshPacket(s, news, NET_T_MESH_NEW_PEER, 36, NET_INDEX_ALL);
    news[12] = slot->index;
    std::memcpy(news + 16, &from, 16);
    // Every in-use peer except peer 0 itself hears of the newcomer, at byte 12 (index) and 16
    // (address).
    for (int i = 1; i < NET_MAX_PEERS; ++i)
    {
        NetMeshPeer* p = qNetMeshFindPeer(s, i);
        if (p && p->inUse && i != s->ownIndex)
            MeshSendTo(s, news, 36, &p->address);
    }
    MeshSendTo(s, welcome, 400, &from);
    // The same news is then raised locally, flagged as local, before the newcomer is marked in
    // use.
    news[NET_HDR_FLAGS] = NET_PKT_LOCAL;
    qNetCallRole(s, news);
    // The slot is taken only now, so the newcomer is absent from its own welcome list and from the
    // news loop.
    qNetMeshSetPeer(s, slot->index, &from);
}

void MeshWelcome(NetSession* s, uint8_t* packet, const PlSockAddr& from)
{
    NetMeshPeer* zero = qNetMeshFindPeer(s, 0);
    // A welcome counts only while connecting, and only from the address peer 0 was reached at.
    if (s->state != NET_STATE_MESH_CONNECTING || !zero || from.address != zero->address.address ||
        from.port != zero->address.port)
    {
        qNetLog("qNet: mesh welcome not asked for dropped\n");
        return;
    }
    int own = packet[8];
    if (own == 0 || own >= NET_MAX_PEERS)
    {
        qNetLog("qNet: mesh welcome with index %d dropped\n", own);
        return;
    }
    // The peer count is capped at NET_MAX_PEERS whatever the packet claims.
    s->peerCount = packet[12] > NET_MAX_PEERS ? NET_MAX_PEERS : packet[12];
    zero->inUse = 1;
    zero->lastHeard = qNetNow();
    s->ownIndex = uint8_t(own);
    uint8_t local[36] = {};
    qNetWriteHeader(local, NET_T_JOINED, NET_PKT_LOCAL, 12, s->ownIndex, 0);
    local[8] = s->ownIndex;
    qNetCallRole(s, local);
    // Every used entry other than this peer's own becomes a known peer and a local NEW_PEER
    // notification. Addresses are forced to the IPv4 family.
    for (int i = 0; i < NET_MAX_PEERS; ++i)
    {
        const uint8_t* e = packet + 16 + 24 * i;
        int index = e[4];
        if (!qNetLoad32(e) || index >= NET_MAX_PEERS || index == own)
            continue;
        PlSockAddr address;
        std::memcpy(&address, e + 8, 16);
        address.family = PL_AF_INET;
        // Peer 0 stays at the address it was reached through.
        if (index != 0)
            qNetMeshSetPeer(s, index, &address);
        else
            address = zero->address;
        std::memset(local, 0, sizeof(local));
        qNetWriteHeader(local, NET_T_MESH_NEW_PEER, NET_PKT_LOCAL, 36, s->ownIndex, 0);
        local[12] = uint8_t(index);
        std::memcpy(local + 16, &address, 16);
        qNetCallRole(s, local);
    }
    s->flags |= NET_SF_JOINED;
    s->state = NET_STATE_MESH_JOINED;
    s->lastMeshKeepAlive = qNetNow();
}

void MeshDispatch(NetSession* s, uint8_t* packet, const PlSockAddr& from)
{
    int type = packet[NET_HDR_TYPE];
    int length = qNetPacketLength(packet);
    int sender = packet[NET_HDR_SENDER];
    // Checks a minimum length only; longer packets pass.
    auto need = [&](int want) {
        if (length >= want)
            return true;
        qNetLog("qNet: mesh packet type %d of %d bytes dropped\n", type, length);
        return false;
    };
    switch (type)
    {
    case NET_T_MESH_JOIN:
        if (need(8))
            MeshAdmit(s, from);
        return;
    case NET_T_MESH_WELCOME:
        if (need(400))
            MeshWelcome(s, packet, from);
        return;
    case NET_T_MESH_FULL:
        // A full reply only matters while connecting. It closes the socket and returns to idle
        // before the role is told.
        if (need(12) && s->state == NET_STATE_MESH_CONNECTING)
        {
            plSocketClose(s->socket);
            s->socket = PL_SOCKET_NONE;
            s->state = NET_STATE_IDLE;
            qNetCallRole(s, packet);
        }
        return;
    case NET_T_KEEPALIVE:
        // A keep-alive marks its sender as heard and starts a ping round. pingSentAt is stamped
        // and a MESH_PING goes back with the target at byte 8 and this peer's index at byte 9.
        if (need(12))
            if (NetMeshPeer* p = qNetMeshFindPeer(s, sender))
            {
                p->misses = 0;
                p->lastHeard = qNetNow();
                p->pingSentAt = qNetNow();
                uint8_t ping[12];
                MeshPacket(s, ping, NET_T_MESH_PING, 12, sender);
                ping[8] = uint8_t(sender);
                ping[9] = s->ownIndex;
                qNetMeshSend(s, sender, ping, 12);
            }
        return;
    case NET_T_ACK:
        return; // a mesh has no sequenced streams
    case NET_T_MESH_NEW_PEER:
    {
        if (!need(32))
            return;
        int index = packet[12];
        // Only peer 0 may announce peers, and never this peer itself.
        if (sender != 0 || index >= NET_MAX_PEERS || index == s->ownIndex)
        {
            qNetLog("qNet: mesh new-peer packet for %d from %d dropped\n", index, sender);
            return;
        }
        PlSockAddr address;
        std::memcpy(&address, packet + 16, 16);
        address.family = PL_AF_INET;
        NetMeshPeer* p = qNetMeshFindPeer(s, index);
        // The count rises only when the slot was free, so repeated announcements of one peer do
        // not inflate it.
        bool fresh = p && !p->inUse;
        qNetMeshSetPeer(s, index, &address);
        if (fresh)
            ++s->peerCount;
        qNetCallRole(s, packet);
        return;
    }
    case NET_T_MESH_LEAVING:
    {
        if (!need(12))
            return;
        int index = packet[8];
        NetMeshPeer* p = qNetMeshFindPeer(s, index);
        // A peer may announce only its own leaving. A repeat is ignored because inUse is already
        // clear.
        if (index != sender || !p || !p->inUse)
            return;
        p->inUse = 0;
        --s->peerCount;
        qNetCallRole(s, packet);
        qNetResetChannel(s, index);
        // Losing peer 0 ends the mesh. For a joiner, clearing JOINED first means qNetMeshClose
        // sends no leaving packets.
        if (index == 0)
        {
            s->flags &= ~NET_SF_JOINED;
            qNetMeshClose(s);
        }
        return;
    }
    case NET_T_MESH_PING:
        if (need(12))
        {
            uint8_t pong[12];
            // Byte 9 names the pinger, and the pong goes back to it.
            int to = packet[9];
            MeshPacket(s, pong, NET_T_MESH_PONG, 12, to);
            pong[8] = uint8_t(to);
            pong[9] = s->ownIndex;
            qNetMeshSend(s, to, pong, 12);
        }
        return;
    case NET_T_MESH_PONG:
        if (need(12))
            if (NetMeshPeer* p = qNetMeshFindPeer(s, packet[9]))
                p->pingMs = qNetMsSince32(p->pingSentAt);
        return;
    default:
        // Unknown types go to the role unless the sender byte is NET_INDEX_NONE.
        if (sender != NET_INDEX_NONE)
            qNetCallRole(s, packet);
        return;
    }
}

void MeshReceivePass(NetSession* s)
{
    uint8_t buffer[kMeshBuffer];
    for (int count = 0; count < s->maxPacketsPerPoll; ++count)
    {
        // Dispatch can close the socket or flag destruction, so both are checked before each read.
        if (s->socket == PL_SOCKET_NONE || (s->flags & NET_SF_DESTROY_PENDING))
            return;
        PlSockAddr from;
        int got = plSocketRecvFrom(s->socket, buffer, kMeshBuffer, &from);
        if (got <= 0)
            return;
        qNetWarnSource(&from);
        ++s->packetsThisPoll;
        if (!qNetCheckReceived(buffer, got, "mesh"))
            continue;
        if (!qNetFilterPacket(s, buffer[NET_HDR_SENDER], buffer))
            continue;
        if (s->flags & NET_SF_RAW_DELIVERY)
        {
            qNetCallRole(s, buffer);
            continue;
        }
        MeshDispatch(s, buffer, from);
    }
}

void MeshKeepAliveCheck(NetSession* s)
{
    // Each full period of silence adds a miss and restarts that peer's timer. At the limit, the
    // peer is dropped. For example, with a 1000 ms period and a limit of 3, a peer silent for
    // about 3 s is removed.
    float period = qNetGetKeepAlivePeriodMs();
    for (int i = 0; i < NET_MAX_PEERS; ++i)
    {
        NetMeshPeer* p = qNetMeshFindPeer(s, i);
        if (!p || !p->inUse || i == s->ownIndex)
            continue;
        if (qNetMsSince(p->lastHeard) <= double(period))
            continue;
        ++p->misses;
        p->lastHeard = qNetNow();
        if (p->misses >= qNetGetKeepAliveLimit())
        {
            p->inUse = 0;
            --s->peerCount;
        }
    }
    // One keep-alive per period goes to each in-use peer, with the addressed byte rewritten per
    // target.
    if (qNetMsSince(s->lastMeshKeepAlive) <= double(period))
        return;
    uint8_t keep[20];
    MeshPacket(s, keep, NET_T_KEEPALIVE, 20, 0);
    for (int i = 0; i < NET_MAX_PEERS; ++i)
    {
        NetMeshPeer* p = qNetMeshFindPeer(s, i);
        if (p && p->inUse && i != s->ownIndex)
        {
            keep[NET_HDR_ADDRESSED] = uint8_t(i);
            qNetMeshSend(s, i, keep, 20);
        }
    }
    s->lastMeshKeepAlive = qNetNow();
}

PlSocket MeshOpenSocket(NetSession* s)
{
    return qNetOpenDatagramSocket(s, uint16_t(s->port));
}
} // namespace

// Creates every slot with its index and no socket. If allocation fails, meshPeers stays null and
// qNetMeshOpen and qNetMeshJoin refuse.
void qNetMeshCreatePeers(NetSession* s)
{
    size_t size = sizeof(NetMeshPeer) * NET_MAX_PEERS;
    s->meshPeers = static_cast<NetMeshPeer*>(qkAllocate(size, qkAllocDesc(QK_AD_NETWORK)));
    if (!s->meshPeers)
        return;
    std::memset(s->meshPeers, 0, size);
    for (int i = 0; i < NET_MAX_PEERS; ++i)
    {
        s->meshPeers[i].index = uint8_t(i);
        s->meshPeers[i].exists = 1;
        s->meshPeers[i].socket = PL_SOCKET_NONE;
        s->meshPeers[i].addressLength = PL_SOCKADDR_SIZE;
    }
}

void qNetMeshFreePeers(NetSession* s)
{
    qkFree(s->meshPeers);
    s->meshPeers = nullptr;
}

NetMeshPeer* qNetMeshFindPeer(NetSession* s, int index)
{
    // Returns null for a missing table, an out-of-range index or a slot whose exists flag is
    // clear.
    if (!s->meshPeers || index < 0 || index >= NET_MAX_PEERS || !s->meshPeers[index].exists)
        return nullptr;
    return &s->meshPeers[index];
}

bool qNetMeshPeerInUse(NetSession* s, int index)
{
    NetMeshPeer* p = qNetMeshFindPeer(s, index);
    return p && p->inUse;
}

int qNetMeshPeerPing(NetSession* s, int index)
{
    NetMeshPeer* p = qNetMeshFindPeer(s, index);
    // Reports 0 while the mesh is neither hosted nor joined.
    return p && MeshConnected(s) ? p->pingMs : 0;
}

int qNetMeshOpen(NetSession* s, int sessionSize)
{
    if (s->role != NET_ROLE_MESH || !s->meshPeers)
        return 0;
    PlSocket sock = MeshOpenSocket(s);
    if (sock == PL_SOCKET_NONE)
    {
        qNetLog("qNet: cannot open the mesh socket\n");
        return 0;
    }
    s->socket = sock;
    // Clamps the size to 1..NET_MAX_PEERS; 0 becomes 1 and 40 becomes NET_MAX_PEERS.
    s->sessionSize = uint8_t(sessionSize < 1 ? 1 : sessionSize > NET_MAX_PEERS ? NET_MAX_PEERS : sessionSize);
    s->ownIndex = 0;
    s->peerCount = 1;
    s->flags |= NET_SF_HOSTING;
    s->state = NET_STATE_MESH_JOINED;
    PlSockAddr own{};
    // Peer 0's own entry takes the address the socket was bound to.
    plSocketGetName(sock, &own);
    qNetMeshSetPeer(s, 0, &own);
    s->lastMeshKeepAlive = qNetNow();
    return 1;
}

int qNetMeshJoin(NetSession* s, const PlSockAddr* peer0)
{
    if (s->role != NET_ROLE_MESH || !s->meshPeers || !peer0)
        return 0;
    PlSocket sock = MeshOpenSocket(s);
    if (sock == PL_SOCKET_NONE)
        return 0;
    s->socket = sock;
    NetMeshPeer* zero = qNetMeshFindPeer(s, 0);
    if (!zero)
        return 0;
    zero->address = *peer0;
    // The attempt start is the base for the handshake timeout checked in qNetMeshUpdate.
    s->attemptStart = qNetNow();
    s->state = NET_STATE_MESH_CONNECTING;
    uint8_t join[8];
    // The join carries NET_INDEX_NONE as its sender because no index is assigned yet.
    qNetWriteHeader(join, NET_T_MESH_JOIN, 0, 8, NET_INDEX_NONE, 0);
    MeshSendTo(s, join, 8, peer0);
    return 1;
}

int qNetMeshSend(NetSession* s, int index, const uint8_t* data, int length)
{
    NetMeshPeer* p = qNetMeshFindPeer(s, index);
    if (!p || s->socket == PL_SOCKET_NONE)
        return -1;
    // Transport 0 uses connected sends: peer 0 uses each peer's own socket, others the session
    // socket. Other transports send to the peer's recorded address.
    if (s->transport == 0)
        return plSocketSend((s->flags & NET_SF_HOSTING) ? p->socket : s->socket, data, length);
    return plSocketSendTo(s->socket, data, length, &p->address);
}

// Marks the slot in use and resets its statistics. peerCount is left to the caller.
void qNetMeshSetPeer(NetSession* s, int index, const PlSockAddr* address)
{
    NetMeshPeer* p = qNetMeshFindPeer(s, index);
    if (!p)
        return;
    p->address = *address;
    p->addressLength = PL_SOCKADDR_SIZE;
    p->inUse = 1;
    p->misses = 0;
    p->pingMs = 0;
    p->lastHeard = qNetNow();
}

void qNetMeshRemovePeer(NetSession* s, int index)
{
    NetMeshPeer* p = qNetMeshFindPeer(s, index);
    if (!p)
        return;
    // Closes the peer's own socket before the entry is zeroed; the index is then restored.
    if (p->socket != PL_SOCKET_NONE)
        plSocketClose(p->socket);
    std::memset(p, 0, sizeof(*p));
    p->index = uint8_t(index);
    p->socket = PL_SOCKET_NONE;
    if (s->peerCount > 0)
        --s->peerCount;
}

void qNetMeshClose(NetSession* s)
{
    // Leaving packets go out only while connected, each addressed to its recipient.
    if (MeshConnected(s))
    {
        uint8_t leaving[12];
        MeshPacket(s, leaving, NET_T_MESH_LEAVING, 12, NET_INDEX_ALL);
        leaving[8] = s->ownIndex;
        for (int i = 0; i < NET_MAX_PEERS; ++i)
        {
            NetMeshPeer* p = qNetMeshFindPeer(s, i);
            if (p && p->inUse && i != s->ownIndex)
            {
                leaving[NET_HDR_ADDRESSED] = uint8_t(i);
                qNetMeshSend(s, i, leaving, 12);
            }
        }
    }
    if (s->socket != PL_SOCKET_NONE)
        plSocketClose(s->socket);
    s->socket = PL_SOCKET_NONE;
    // Channels are reset and peers removed only after the socket is closed, and the session fields
    // then return to their idle values.
    for (int i = 0; i < NET_MAX_PEERS; ++i)
        qNetResetChannel(s, i);
    for (int i = 0; i < NET_MAX_PEERS; ++i)
        qNetMeshRemovePeer(s, i);
    s->flags &= ~(NET_SF_HOSTING | NET_SF_JOINED);
    s->port = 51101;
    s->ownIndex = NET_INDEX_NONE;
    s->state = NET_STATE_IDLE;
    s->connectedCount = 1;
    s->peerCount = 1;
}

void qNetMeshUpdate(NetSession* s)
{
    // Packets are read only on transport 1 and only when the socket polls readable.
    if (s->transport == 1 && s->socket != PL_SOCKET_NONE && (plSocketPoll(s->socket) & PL_POLL_READ))
        MeshReceivePass(s);
    if (MeshConnected(s) && !(s->flags & NET_SF_DESTROY_PENDING))
        MeshKeepAliveCheck(s);
    // A join that gets no answer within the handshake timeout gives up: the socket is closed and
    // the state returns to idle.
    if (s->state == NET_STATE_MESH_CONNECTING && qNetMsSince(s->attemptStart) > double(s->handshakeTimeoutMs))
    {
        s->state = NET_STATE_IDLE;
        if (s->socket != PL_SOCKET_NONE)
            plSocketClose(s->socket);
        s->socket = PL_SOCKET_NONE;
    }
    // The connected count mirrors the mesh peer count after every update.
    s->connectedCount = s->peerCount;
}
