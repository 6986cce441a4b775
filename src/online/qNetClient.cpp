// The client of a star: search, join, the receive pass and its control packets, keep-alives.
#include "online/qNetUserTable.h"
#include "online/qNet_local.h"

namespace
{
// Closes the host slot's socket only when it is not the session's own socket, then marks the slot
// socketless so a later call skips the close. Flags are left for the caller to clear.
void CloseHostSlot(NetSession* s, NetPeer* host)
{
    if (host->socket != PL_SOCKET_NONE && host->socket != s->socket)
        plSocketClose(host->socket);
    host->socket = PL_SOCKET_NONE;
}

// Takes the assigned own index from byte 8 and the session size from byte 10 of the welcome. With
// transport 1 it first returns a 12-byte acknowledgement carrying that index. It then marks the
// session joined, refreshes the host's contact time so the handshake wait does not count as
// silence for the keep-alive check, and posts a local joined notice.
void JoinCompleted(NetSession* s, NetPeer* host, const uint8_t* welcome)
{
    s->ownIndex = welcome[8];
    s->sessionSize = welcome[10];
    if (s->transport == 1)
    {
        uint8_t ack[12] = {};
        qNetWriteHeader(ack, NET_T_WELCOME_ACK, NET_PKT_LOCAL, 12, s->ownIndex, 0);
        ack[8] = s->ownIndex;
        qNetSendDatagram(s, host->socket, ack, 12, &host->address);
    }
    s->flags |= NET_SF_JOINED;
    s->state = NET_STATE_JOINED;
    host->lastContact = qNetNow();
    uint8_t joined[12] = {};
    joined[8] = s->ownIndex;
    qNetNotify(s, joined, NET_T_JOINED, NET_PKT_LOCAL, 12);
    if (NetPeer* own = qNetFindPeer(s, s->ownIndex))
    {
        own->flags |= NET_PF_PRESENT;
        // With session port 51102 and a live host socket, the own entry takes the port that socket
        // is actually bound to, read back from the system, instead of the configured one.
        if (s->port == 51102 && host->socket != PL_SOCKET_NONE)
        {
            PlSockAddr name;
            if (plSocketGetName(host->socket, &name) == 0)
                own->address.port = name.port;
        }
    }
}

// Undoes a join attempt: it closes the host slot, clears its flags and the joined flag, forgets
// the own index and posts the refusal type as an 8-byte local notice.
void Refused(NetSession* s, NetPeer* host, int type)
{
    CloseHostSlot(s, host);
    host->flags = 0;
    s->flags &= ~NET_SF_JOINED;
    s->ownIndex = NET_INDEX_NONE;
    s->state = NET_STATE_REJECTED;
    uint8_t packet[8];
    qNetNotify(s, packet, type, NET_PKT_LOCAL, 8);
}

// Expects the slot index at byte 8 and a 16-byte address at byte 12. An out-of-range slot is
// warned about and dropped. A slot already present is skipped, so a repeated announcement reaches
// the role callback only once.
void PeerJoined(NetSession* s, uint8_t* packet)
{
    if (packet[8] >= s->peerSlots)
    {
        qNetWarn("qNet: peer-joined packet for slot %d dropped\n", packet[8]);
        return;
    }
    NetPeer* peer = qNetFindPeer(s, packet[8]);
    if (!peer || (peer->flags & NET_PF_PRESENT))
        return;
    peer->flags |= NET_PF_PRESENT;
    std::memcpy(&peer->address, packet + 12, 16);
    qNetCallRole(s, packet);
}

// Runs when the host's leave names this client. Every connected slot's socket is closed unless it
// is the shared one, and its flags, misses and channel are reset. Presence is cleared on all slots
// and both counts are set to 1. The role then sees the leave, and a 12-byte local disconnected
// notice is posted.
void Kicked(NetSession* s, uint8_t* packet)
{
    qNetUserKickedLocal(s);
    for (int i = 0; i < s->peerSlots; ++i)
    {
        NetPeer& p = s->peers[i];
        if (p.flags & NET_PF_CONNECTED)
        {
            if (p.socket != PL_SOCKET_NONE && p.socket != s->socket)
                plSocketClose(p.socket);
            p.socket = PL_SOCKET_NONE;
            p.flags = 0;
            p.misses = 0;
            qNetResetChannel(s, p.index);
        }
        p.flags &= ~NET_PF_PRESENT;
    }
    s->flags &= ~NET_SF_JOINED;
    s->ownIndex = NET_INDEX_NONE;
    s->connectedCount = 1;
    s->peerCount = 1;
    s->state = NET_STATE_DISCONNECTED;
    qNetCallRole(s, packet);
    uint8_t local[12] = {};
    qNetNotify(s, local, NET_T_DISCONNECTED, NET_PKT_LOCAL, 12);
}

// A host keep-alive is 20 bytes, or 36 when it carries a ping table; the length alone sets or
// clears the ping-table flag, and any other length is ignored. The offset is half the time since
// the last host contact plus the host time at byte 16. For example, 40 ms and host time 1000 give
// 1020. Byte 9 is the peer count, and byte 20 + i holds slot i's encoded ping.
void Sync(NetSession* s, uint8_t* packet)
{
    int length = qNetPacketLength(packet);
    if (length == 36)
        s->flags |= NET_SF_PING_TABLE;
    else if (length == 20)
        s->flags &= ~NET_SF_PING_TABLE;
    else
    {
        qNetWarn("qNet: sync of %d bytes ignored\n", length);
        return;
    }
    NetPeer* host = qNetFindPeer(s, 0);
    if (!host)
        return;
    // Measured before contact bookkeeping so r is the span since the host was last heard from;
    // misses restart at zero because the host answered.
    int32_t r = qNetMsSince32(host->lastContact);
    host->misses = 0;
    s->peerCount = packet[9];
    if (s->userTable)
        s->userTable->playerCount = packet[9];
    // The host's clock comes from outside: its sum wraps rather than overflows.
    s->clockOffsetMs = int32_t(uint32_t(r / 2) + qNetLoad32(packet + 16));
    s->createdAt = qNetNow();
    host->pingMs = r;
    if (s->flags & NET_SF_PING_TABLE)
        for (int i = 1; i < s->peerSlots; ++i)
            if (NetPeer* p = qNetFindPeer(s, i))
                p->pingMs = qNetDecodePing(packet[20 + i]);
}

// Returns true when the packet's declared length is at least want. Otherwise it warns with type
// and length and returns false, so callers return before reading fields past the end.
bool Need(const uint8_t* packet, int want)
{
    if (qNetPacketLength(packet) >= want)
        return true;
    qNetWarn("qNet: packet type %d of %d bytes dropped\n", packet[0], qNetPacketLength(packet));
    return false;
}
} // namespace

// Dispatches one packet that already passed the receive checks; the sender comes from the header,
// not the unused argument.
void qNetHandleClientPacket(NetSession* s, int senderIndex, uint8_t* packet)
{
    (void)senderIndex;
    int type = packet[NET_HDR_TYPE];
    int sender = packet[NET_HDR_SENDER];
    bool control = type == NET_T_LEAVE || type == NET_T_KEEPALIVE || type == NET_T_PEER_JOINED ||
                   type == NET_T_PEER_LIST || type == NET_T_USER_JOINED || type == NET_T_USER_LIST ||
                   type == NET_T_USER_LEFT || type == NET_T_USER_LEFT_LIST;
    // Session control comes from the host itself, never relayed from another client.
    if (control && sender != 0)
    {
        qNetWarn("qNet: control packet type %d from peer %d dropped\n", type, sender);
        return;
    }
    switch (type)
    {
    case NET_T_LEAVE:
        // A 16-byte leave naming another slot only clears that peer's presence; naming this
        // client's own index means this client was removed.
        if (!Need(packet, 16))
            return;
        if (packet[8] != s->ownIndex)
        {
            if (NetPeer* p = qNetFindPeer(s, packet[8]))
                p->flags &= ~NET_PF_PRESENT;
        }
        else
            Kicked(s, packet);
        return;
    case NET_T_KEEPALIVE:
        Sync(s, packet);
        return;
    case NET_T_PING:
        // Answers with a 16-byte pong to slot 0 that echoes bytes 8 and 9 at bytes 12 and 13, so
        // the pinger can match it.
        if (Need(packet, 10))
        {
            uint8_t pong[16] = {};
            qNetWriteHeader(pong, NET_T_PONG, 0, 16, s->ownIndex, 0);
            pong[12] = packet[8];
            pong[13] = packet[9];
            qNetQueuePacket(s, 0, pong);
        }
        return;
    case NET_T_PONG:
    {
        NetPeer* p = qNetFindPeer(s, sender);
        // A pong counts only when its echoed id matches the low 16 bits of the peer's current ping
        // id. The measured round trip overwrites bytes 8 to 11 before the role sees the packet.
        if (Need(packet, 16) && p && qNetLoad16(packet + 12) == uint16_t(p->pingId))
        {
            int32_t rtt = qNetMsSince32(p->pingSentAt);
            qNetStore32(packet + 8, uint32_t(rtt));
            p->pingMs = rtt;
            qNetCallRole(s, packet);
        }
        return;
    }
    case NET_T_ACK:
        if (!Need(packet, 12))
            return;
        // Byte 11 counts 2-byte sequence numbers after the 12-byte header. Three sequences need 18
        // bytes, so a 16-byte acknowledgement claiming three is dropped.
        if (12 + 2 * packet[11] > qNetPacketLength(packet))
        {
            qNetWarn("qNet: acknowledgement listing %d sequences in %d bytes dropped\n", packet[11],
                     qNetPacketLength(packet));
            return;
        }
        qNetApplyAck(s, 0, packet);
        return;
    case NET_T_PEER_JOINED:
        if (Need(packet, 28))
            PeerJoined(s, packet);
        return;
    case NET_T_PEER_LIST:
    {
        // Count at byte 8, then 20-byte entries with the slot at offset 0 and the address at
        // offsets 4 to 19. The length must match exactly, for example 52 bytes for two entries.
        int length = qNetPacketLength(packet);
        int n = length >= 12 ? packet[8] : -1;
        if (n < 0 || length != 12 + 20 * n)
        {
            qNetWarn("qNet: peer list of %d bytes ignored\n", length);
            return;
        }
        for (int k = 0; k < n; ++k)
        {
            const uint8_t* e = packet + 12 + 20 * k;
            uint8_t one[28] = {};
            // Each entry is rebuilt as a 28-byte local peer-joined packet, with header bytes 4 to
            // 7 copied from the list, so PeerJoined handles it as if it arrived alone.
            qNetWriteHeader(one, NET_T_PEER_JOINED, (packet[1] & 0xDD) | NET_PKT_LOCAL, 28, 0, 0);
            std::memcpy(one + 4, packet + 4, 4);
            one[8] = e[0];
            std::memcpy(one + 12, e + 4, 16);
            if (one[8] >= s->peerSlots)
            {
                qNetWarn("qNet: peer list entry for slot %d dropped\n", one[8]);
                continue;
            }
            PeerJoined(s, one);
        }
        return;
    }
    case NET_T_USER_JOINED:
    case NET_T_USER_LIST:
    case NET_T_USER_LEFT:
    case NET_T_USER_LEFT_LIST:
        qNetUserClientPacket(s, packet);
        return;
    default:
        qNetCallRole(s, packet);
        return;
    }
}

// Without a receive hook the host socket is polled first and the pass ends unless it is readable.
// Up to maxPacketsPerPoll packets are then read. Reading stops early when nothing arrives, or when
// a handler clears the joined flag or marks the session for destruction; Kicked, for example,
// clears joined.
void qNetPoll(NetSession* s, NetPeer* host)
{
    if (!host || !s->clientCallback || !(s->flags & NET_SF_JOINED))
        return;
    if (!s->receiveHook)
    {
        int poll = plSocketPoll(host->socket);
        if (poll <= 0 || !(poll & PL_POLL_READ))
            return;
    }
    uint8_t* buffer = s->receiveBuffer;
    for (int count = 0; count < s->maxPacketsPerPoll; ++count)
    {
        if (!(s->flags & NET_SF_JOINED) || (s->flags & NET_SF_DESTROY_PENDING))
            break;
        PlSockAddr from;
        bool addressed = true;
        int got = qNetReceive(s, host->socket, buffer, int(s->receiveCapacity), &from, &addressed);
        if (got <= 0)
            break;
        ++s->packetsThisPoll;
        if (!qNetCheckReceived(buffer, got, "client"))
            continue;
        int sender = buffer[NET_HDR_SENDER];
        // Only the host's own packets, or packets flagged relayed, are accepted; a sender of
        // NET_INDEX_NONE is always dropped.
        if (sender == NET_INDEX_NONE || (sender != host->index && !(buffer[NET_HDR_FLAGS] & NET_PKT_RELAYED)))
            continue;
        // Everything, relayed packets included, comes from the host's address.
        if (s->transport == 1 && addressed && host->address.port != 0 &&
            (from.address != host->address.address || from.port != host->address.port))
        {
            qNetWarn("qNet: packet from an address other than the host's dropped\n");
            continue;
        }
        // Only packets the host sent itself reset its miss count; relayed ones do not.
        if (sender == host->index)
            host->misses = 0;
        if (!qNetFilterPacket(s, host->index, buffer))
            continue;
        uint8_t flags = buffer[NET_HDR_FLAGS];
        // The acknowledgement is queued before any handling, so it goes out in raw delivery mode
        // too.
        if (flags & NET_PKT_RELIABLE)
            qNetAckPacket(s, buffer, 0);
        // In raw delivery mode the role receives every packet untouched, bypassing client dispatch
        // and the delivery loop.
        if (s->flags & NET_SF_RAW_DELIVERY)
        {
            qkLog("Routing..\n");
            qNetCallRole(s, buffer);
            continue;
        }
        qNetHandleClientPacket(s, host->index, buffer);
        qNetDeliveryLoop(s, host->index, flags, qNetHandleClientPacket);
    }
    // Cumulative acknowledgements are sent only if the pass ended still joined.
    if (s->flags & NET_SF_JOINED)
        qNetSendCumulativeAcks(s);
}

// One search step: a missing slot 0, a cancel or a timeout measured from attemptStart each end the
// search with its own state. Otherwise up to maxPacketsPerPoll packets are read. The first
// 104-byte discovery reply is delivered with its sender's address and ends the step.
void qNetClientSearchStep(NetSession* s)
{
    NetPeer* host = qNetFindPeer(s, 0);
    if (!host)
    {
        s->state = NET_STATE_NO_HOST_SLOT;
        return;
    }
    if (s->cancelSearch)
    {
        CloseHostSlot(s, host);
        s->state = NET_STATE_SEARCH_CANCELLED;
        return;
    }
    if (qNetMsSince(s->attemptStart) > double(s->handshakeTimeoutMs))
    {
        uint8_t packet[8];
        qNetNotify(s, packet, NET_T_SEARCH_TIMEOUT, NET_PKT_LOCAL, 8);
        CloseHostSlot(s, host);
        host->flags = 0;
        s->state = NET_STATE_SEARCH_TIMED_OUT;
        return;
    }
    uint8_t* buffer = s->receiveBuffer;
    for (int count = 0; count < s->maxPacketsPerPoll; ++count)
    {
        PlSockAddr from;
        int got = qNetReceive(s, host->socket, buffer, int(s->receiveCapacity), &from);
        if (got <= 0)
            return;
        if (!qNetCheckReceived(buffer, got, "search"))
            continue;
        // Every packet that passes the checks overwrites the host address, not only discovery
        // replies.
        host->address = from;
        if (buffer[0] == NET_T_DISCOVERY_REPLY && qNetPacketLength(buffer) == 104)
        {
            qNetDeliver(s, buffer, &from, PL_SOCKADDR_SIZE);
            return;
        }
        qkLog("readIndex: %d\n", count);
    }
}

void qNetClientJoinStep(NetSession* s)
{
    NetPeer* host = qNetFindPeer(s, 0);
    if (!host)
    {
        s->state = NET_STATE_NO_HOST_SLOT;
        return;
    }
    // Cleared on each step so waiting through the handshake builds up no misses.
    host->misses = 0;
    if (qNetMsSince(s->attemptStart) > double(s->handshakeTimeoutMs) || s->cancelJoin)
    {
        // On transport 0 the socket is shut down before the rejected notice is posted and the slot
        // is closed.
        if (s->transport == 0 && host->socket != PL_SOCKET_NONE)
            plSocketShutdown(host->socket);
        uint8_t packet[8];
        qNetNotify(s, packet, NET_T_REJECTED, NET_PKT_LOCAL, 8);
        CloseHostSlot(s, host);
        s->state = NET_STATE_NO_HOST_SLOT;
        return;
    }
    uint8_t* buffer = s->receiveBuffer;
    for (int count = 0; count < s->maxPacketsPerPoll; ++count)
    {
        PlSockAddr from;
        int got = qNetReceive(s, host->socket, buffer, int(s->receiveCapacity), &from);
        if (got <= 0)
            return;
        if (!qNetCheckReceived(buffer, got, "join"))
            continue;
        int type = buffer[0];
        int length = qNetPacketLength(buffer);
        if (type == NET_T_WELCOME && length == 16)
        {
            // Index 0 belongs to the host, so a welcome must assign 1 to peerSlots - 1.
            if (buffer[8] == 0 || buffer[8] >= s->peerSlots)
            {
                qNetWarn("qNet: welcome with index %d dropped\n", buffer[8]);
                continue;
            }
            // The welcome's source becomes the host address that qNetPoll later compares incoming
            // packets against.
            if (s->transport == 1)
                host->address = from;
            JoinCompleted(s, host, buffer);
            return;
        }
        if ((type == NET_T_REJECTED || type == NET_T_NOT_ACCEPTING || type == NET_T_USER_JOIN_REJECTED) &&
            length == 8)
        {
            Refused(s, host, type);
            return;
        }
    }
}

// Acts only for the star role with a peer table. As host, each connected non-host peer that stays
// silent past the period gains one miss and a fresh contact time, so it gets one miss per period.
// At the limit, unless peers are kept, it is sent a reliable leave and disconnected. The hosting
// and destroy flags are rechecked on each pass because a disconnect can change them.
void qNetKeepAliveCheck(NetSession* s)
{
    float period = g_net.keepAlivePeriodMs;
    int limit = g_net.keepAliveLimit;
    if (s->role != NET_ROLE_STAR || !s->peers)
        return;
    if (s->flags & NET_SF_HOSTING)
    {
        for (int i = 1; i < s->peerSlots; ++i)
        {
            if (!(s->flags & NET_SF_HOSTING) || (s->flags & NET_SF_DESTROY_PENDING))
                return;
            NetPeer* p = &s->peers[i];
            if (!(p->flags & NET_PF_CONNECTED) || p->index == 0)
                continue;
            if (qNetMsSince(p->lastContact) <= double(period))
                continue;
            ++p->misses;
            p->lastContact = qNetNow();
            if (p->misses >= limit && !(s->flags & NET_SF_KEEP_PEERS))
            {
                int index = p->index;
                uint8_t kick[16] = {};
                qNetWriteHeader(kick, NET_T_LEAVE, NET_PKT_RELIABLE, 16, 0, index);
                kick[8] = uint8_t(index);
                qNetQueuePacket(s, index, kick);
                qNetDisconnectPeer(s, index, 0);
            }
        }
        return;
    }
    if (!(s->flags & NET_SF_JOINED))
        return;
    NetPeer* host = qNetFindPeer(s, 0);
    if (!host)
        return;
    // While incoming packets are ignored, the counters are zeroed and contact refreshed so no
    // silence builds up.
    if (s->flags & NET_SF_IGNORE_INCOMING)
    {
        host->misses = 0;
        s->keepAliveMisses = 0;
        host->lastContact = qNetNow();
        return;
    }
    if (qNetMsSince(host->lastContact) <= double(period))
        return;
    // keepAliveMisses keeps the count before this period's increment. With limit 3, silent periods
    // one and two send keep-alives, and the third reaches the limit.
    s->keepAliveMisses = host->misses;
    ++host->misses;
    if (host->misses < limit || (s->flags & NET_SF_KEEP_PEERS))
    {
        // A keep-alive is 20 bytes, with the own index at byte 8 and the last measured host ping
        // at byte 12.
        uint8_t keep[20] = {};
        qNetWriteHeader(keep, NET_T_KEEPALIVE, 0, 20, s->ownIndex, 0);
        keep[8] = s->ownIndex;
        qNetStore32(keep + 12, uint32_t(host->pingMs));
        qNetQueuePacket(s, 0, keep);
        host->lastContact = qNetNow();
        return;
    }
    // At the limit the count restarts. With report-host-lost only a 40-byte host-lost notice is
    // posted; otherwise slot 0 is disconnected.
    host->misses = 0;
    if (s->flags & NET_SF_REPORT_HOST_LOST)
    {
        uint8_t lost[40] = {};
        lost[8] = NET_INDEX_NONE;
        qNetNotify(s, lost, NET_T_HOST_LOST, 0, 40);
        return;
    }
    qNetLog("qNet: the host stopped answering\n");
    qNetDisconnectPeer(s, 0, 0);
}
