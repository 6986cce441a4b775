// The owner's sends, join requests, disconnects, leaving and the end of hosting.
#include "online/qNetUserTable.h"
#include "online/qNet_local.h"

namespace
{
// All bits set is the failure result of the send functions.
constexpr uint32_t kFailed = uint32_t(-1);

// A session counts as live only while hosting or joined.
bool Live(const NetSession* s)
{
    return s && (s->flags & (NET_SF_HOSTING | NET_SF_JOINED));
}

bool HasSocket(const NetSession* s, const NetPeer& p)
{
    return p.socket != PL_SOCKET_NONE || s->sendHook;
}
} // namespace

uint32_t qNetSend(NetSession* s, int index, int type, uint8_t* packet, int length, int flags)
{
    // The length must cover the header and fit maxPacketSize. Outside mesh mode, the host delivers
    // a packet addressed to itself locally with the LOCAL flag and queues others per peer. A
    // client queues everything for player 0, leaving the target index in the header.
    if (!Live(s) || length < NET_HEADER_SIZE || uint32_t(length) > s->maxPacketSize)
        return kFailed;
    if (s->role == NET_ROLE_MESH)
        return qNetSendTo(s, index, type, packet, length, flags);
    qNetWriteHeader(packet, type, flags, length, s->ownIndex, index);
    if (s->ownIndex == 0)
    {
        if (index == 0)
        {
            packet[NET_HDR_FLAGS] |= NET_PKT_LOCAL;
            qNetDeliver(s, packet, nullptr, 0);
            return uint32_t(length);
        }
        return qNetQueuePacket(s, index, packet) ? uint32_t(length) : kFailed;
    }
    return qNetQueuePacket(s, 0, packet) ? uint32_t(length) : kFailed;
}

uint32_t qNetSendTo(NetSession* s, int index, int type, uint8_t* packet, int length, int flags)
{
    if (!Live(s) || length < NET_HEADER_SIZE || uint32_t(length) > s->maxPacketSize)
        return kFailed;
    // The header is written first. An index outside 0..15 returns the length without queuing
    // anything.
    qNetWriteHeader(packet, type, flags, length, s->ownIndex, index);
    if (index == NET_INDEX_NONE || index > 15 || index < 0)
        return uint32_t(length);
    if (s->role == NET_ROLE_MESH)
        return qNetMeshSend(s, index, packet, length) == length ? uint32_t(length) : kFailed;
    return qNetQueuePacket(s, index, packet) ? uint32_t(length) : kFailed;
}

uint32_t qNetSendAll(NetSession* s, int type, uint8_t* packet, int length, int flags)
{
    if (!Live(s) || length < NET_HEADER_SIZE)
        return kFailed;
    if (s->role == NET_ROLE_MESH)
    {
        // In mesh mode, the addressed byte is rewritten for each peer in use and the length is
        // returned whatever the sends do. The maxPacketSize check only applies to the other roles.
        qNetWriteHeader(packet, type, flags, length, s->ownIndex, NET_INDEX_ALL);
        for (int i = 0; i < NET_MAX_PEERS; ++i)
            if (i != s->ownIndex && qNetMeshPeerInUse(s, i))
            {
                packet[NET_HDR_ADDRESSED] = uint8_t(i);
                qNetMeshSend(s, i, packet, length);
            }
        return uint32_t(length);
    }
    if (uint32_t(length) > s->maxPacketSize)
        return kFailed;
    qNetWriteHeader(packet, type, flags, length, s->ownIndex, NET_INDEX_ALL);
    if (s->ownIndex == 0)
    {
        // The host walks its slots from the top down to 1, skipping unconnected peers and indexes
        // that are 0 or out of range, and ignores queue results.
        for (int i = s->peerSlots - 1; i >= 1; --i)
        {
            NetPeer* p = &s->peers[i];
            if (!(p->flags & NET_PF_CONNECTED) || p->index == 0 || p->index >= s->peerSlots)
                continue;
            packet[NET_HDR_ADDRESSED] = p->index;
            qNetQueuePacket(s, p->index, packet);
        }
        return uint32_t(length);
    }
    return qNetQueuePacket(s, 0, packet) ? uint32_t(length) : kFailed;
}

void qNetSendJoinRequest(NetSession* s)
{
    NetPeer* host = qNetFindPeer(s, 0);
    if (!host)
        return;
    uint8_t request[16] = {};
    // A 16-byte join packet goes straight to the host's peer 0 address, bypassing the queue.
    qNetWriteHeader(request, NET_T_JOIN, 0, 16, 0, 0);
    request[6] = 0;
    qNetSendDatagram(s, host->socket, request, 16, &host->address);
}

void qNetBeginSearch(NetSession* s)
{
    s->cancelSearch = 0;
    s->attemptStart = qNetNow();
    s->state = NET_STATE_SEARCHING;
}

void qNetBeginJoin(NetSession* s)
{
    s->cancelJoin = 0;
    s->attemptStart = qNetNow();
    s->state = NET_STATE_JOINING;
    // Over a stream the host welcomes the connection itself.
    if (s->transport == 1)
        qNetSendJoinRequest(s);
}

int qNetDisconnectPeer(NetSession* s, int index, uint32_t reason)
{
    // The host drops the player's ownerships in the user table before anything else. Every path
    // returns 1.
    if (s->ownIndex == 0 && (s->flags & NET_SF_HOSTING) && s->userTable)
        qNetUserDropOwner(s, index);
    NetPeer* slot = qNetFindPeer(s, index);
    if (!slot)
        return 1;
    slot->misses = 0;
    if (!(slot->flags & NET_PF_CONNECTED))
        return 1;
    uint8_t leave[16] = {};
    // A joined client leaving tells the host with its index and the reason. It then releases every
    // peer, resets counts to 1 and hands the same leave packet to its own role handler as a local
    // event.
    if ((s->flags & NET_SF_JOINED) && s->ownIndex != 0)
    {
        qNetWriteHeader(leave, NET_T_LEAVE, NET_PKT_LOCAL, 16, s->ownIndex, 0);
        leave[8] = s->ownIndex;
        qNetStore32(leave + 12, reason);
        qNetSendRaw(s, 0, leave, 16);
        s->flags &= ~NET_SF_JOINED;
        s->ownIndex = NET_INDEX_NONE;
        s->state = NET_STATE_DISCONNECTED;
        for (int i = 0; i < s->peerSlots; ++i)
        {
            qNetReleasePeer(s, s->peers[i].index);
            qNetResetChannel(s, i);
        }
        s->connectedCount = 1;
        s->peerCount = 1;
        leave[NET_HDR_FLAGS] = NET_PKT_LOCAL;
        qNetCallRole(s, leave);
        return 1;
    }
    if (!(s->flags & NET_SF_HOSTING))
        return 1;
    // The host tells each connected peer, other than index 0, that has a socket or a send hook
    // which index left.
    qNetWriteHeader(leave, NET_T_LEAVE, NET_PKT_LOCAL, 16, 0, index);
    leave[8] = uint8_t(index);
    qNetStore32(leave + 12, reason);
    for (int i = 0; i < s->peerSlots; ++i)
    {
        NetPeer& p = s->peers[i];
        if ((p.flags & NET_PF_CONNECTED) && p.index != 0 && HasSocket(s, p))
            qNetSendRaw(s, p.index, leave, 16);
    }
    // On transport 0, a linger of 0 before shutdown drops unsent data on the leaving peer's
    // socket.
    if (s->transport == 0 && slot->socket != PL_SOCKET_NONE)
    {
        plSocketSetLinger(slot->socket, 1, 0);
        plSocketShutdown(slot->socket);
    }
    if (index != 0)
    {
        if (!(s->flags & NET_SF_SHARED_SOCKET) && slot->socket != PL_SOCKET_NONE && slot->socket != s->socket)
            plSocketClose(slot->socket);
        qNetFreeHeldFrom(s, index);
    }
    else if (slot->socket != PL_SOCKET_NONE && slot->socket != s->socket)
    {
        plSocketClose(slot->socket);
    }
    // The slot is cleared and the connected count drops by one and is mirrored into the user
    // table. A local PEER_LEFT notice carries the index in byte 8.
    slot->socket = PL_SOCKET_NONE;
    slot->flags = 0;
    slot->misses = 0;
    std::memset(&slot->address, 0, sizeof(slot->address));
    qNetResetChannel(s, index);
    --s->connectedCount;
    s->state = NET_STATE_DISCONNECTED;
    if (s->userTable)
        s->userTable->playerCount = s->connectedCount;
    uint8_t left[12] = {};
    left[8] = uint8_t(index);
    qNetNotify(s, left, NET_T_PEER_LEFT, NET_PKT_LOCAL, 12);
    return 1;
}

int qNetStopHosting(NetSession* s)
{
    if (!s || !(s->flags & NET_SF_HOSTING))
        return 0;
    // Each connected peer is dropped with reason 2. If closing the listening socket fails, 0 is
    // returned with the hosting flag still set.
    for (int i = 1; i < s->sessionSize; ++i)
    {
        NetPeer* p = qNetFindPeer(s, i);
        if (p && (p->flags & NET_PF_CONNECTED))
            qNetDisconnectPeer(s, i, 2);
    }
    if (s->socket != PL_SOCKET_NONE)
    {
        if (plSocketClose(s->socket) != 0)
            return 0;
        s->socket = PL_SOCKET_NONE;
    }
    s->flags &= ~NET_SF_HOSTING;
    s->ownIndex = NET_INDEX_NONE;
    s->connectedCount = 1;
    s->peerCount = 1;
    s->state = NET_STATE_DISCONNECTED;
    return 1;
}

int qNetLeave(NetSession* s)
{
    if (!s || !(s->flags & NET_SF_JOINED))
        return 0;
    // Channels are reset before the host slot is disconnected with reason 2.
    for (int i = 0; i < s->peerSlots; ++i)
        qNetResetChannel(s, i);
    qNetDisconnectPeer(s, 0, 2);
    return 1;
}
