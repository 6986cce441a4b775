// The host of a star: discovery replies, joins and welcomes, receive passes, relaying and control packets.
#include "kernel/qkMemory.h"
#include "online/qNetUserTable.h"
#include "online/qNet_local.h"

namespace
{
// A joining peer answers the welcome within this, or its slot is freed for the next.
constexpr int32_t kWelcomeAnswerMs = 5000;

bool SameAddress(const PlSockAddr& a, const PlSockAddr& b)
{
    return a.address == b.address && a.port == b.port;
}

void SendFromSession(NetSession* s, uint8_t* packet, int length, const PlSockAddr* to)
{
    qNetSendDatagram(s, s->socket, packet, length, to);
}

// Replies only when at least 16 bytes arrived, the header also claims at least 16, and the query's
// game id (bytes 8–11) and version (bytes 12–15) equal the user table's. A session without a user
// table never answers. The 104-byte reply carries the 64-byte name at 8, port at 72, peer count at
// 88, session size at 92, player count at 96 and player limit at 100. Bytes 76–87 stay zero. It is
// sent from the shared socket because the asker holds no slot.
void DiscoveryReply(NetSession* s, const uint8_t* query, int received, const PlSockAddr* from)
{
    NetUserTable* table = s->userTable;
    if (!table || received < 16 || qNetPacketLength(query) < 16)
        return;
    if (qNetLoad32(query + 8) != table->gameId || qNetLoad32(query + 12) != table->version)
        return;
    uint8_t reply[104] = {};
    qNetWriteHeader(reply, NET_T_DISCOVERY_REPLY, NET_PKT_LOCAL, 104, 0, NET_INDEX_NONE);
    std::memcpy(reply + 8, table->name, 64);
    qNetStore32(reply + 72, s->port);
    qNetStore32(reply + 88, s->peerCount);
    qNetStore32(reply + 92, s->sessionSize);
    qNetStore32(reply + 96, uint32_t(qNetGetPlayerCount(s)));
    qNetStore32(reply + 100, uint32_t(qNetGetMaxPlayers(s)));
    SendFromSession(s, reply, 104, from);
}

// Rebuilds the same 16-byte welcome JoinRequest sends: the slot index at byte 8 and the session
// size at byte 10. On transport 1 it goes as a datagram from the slot's socket to the recorded
// address. Otherwise it is a plain send on the slot's stream socket.
void SendWelcome(NetSession* s, NetPeer* slot)
{
    uint8_t welcome[16] = {};
    qNetWriteHeader(welcome, NET_T_WELCOME, 0, 16, slot->index, 0);
    welcome[8] = slot->index;
    welcome[10] = s->sessionSize;
    if (s->transport == 1)
        qNetSendDatagram(s, slot->socket, welcome, 16, &slot->address);
    else
        plSocketSend(slot->socket, welcome, 16);
}

// A join must be exactly 16 bytes by both count and header. Slot 0 belongs to the host, so both
// searches start at 1 and stop below sessionSize.
void JoinRequest(NetSession* s, const uint8_t* packet, int received, const PlSockAddr* from)
{
    if (received < 16 || qNetPacketLength(packet) != 16)
    {
        qNetWarn("qNet: join request of %d bytes dropped\n", received);
        return;
    }
    s->state = NET_STATE_HANDLING_JOIN;
    NetPeer* slot = nullptr;
    for (int i = 1; i < s->sessionSize; ++i)
    {
        NetPeer* p = qNetFindPeer(s, i);
        // One pending join per address: a repeated request gets the same welcome again, no second slot,
        // and keeps its first deadline.
        if (p && (p->flags & NET_PF_WELCOME_SENT) && SameAddress(p->address, *from))
        {
            SendWelcome(s, p);
            s->state = NET_STATE_IDLE;
            return;
        }
    }
    // The first slot that is neither pending nor connected takes the joiner.
    for (int i = 1; i < s->sessionSize; ++i)
    {
        NetPeer* p = qNetFindPeer(s, i);
        if (p && !(p->flags & (NET_PF_WELCOME_SENT | NET_PF_CONNECTED)))
        {
            slot = p;
            break;
        }
    }
    // With no free slot, the joiner gets NOT_ACCEPTING when joins are switched off and REJECTED
    // when the session is merely full. The reply goes from the shared socket.
    if (!slot)
    {
        uint8_t reply[8];
        qNetWriteHeader(reply, (s->flags & NET_SF_REJECT_JOINS) ? NET_T_NOT_ACCEPTING : NET_T_REJECTED,
                        NET_PKT_LOCAL, 8, 0, NET_INDEX_NONE);
        SendFromSession(s, reply, 8, from);
        return;
    }
    PlSocket sock = s->socket;
    // Without a shared socket, each joiner gets its own datagram socket on a system-chosen port.
    // Reading its name back checks that the socket is usable. On failure nothing is sent to the
    // joiner and the slot stays free.
    if (!(s->flags & NET_SF_SHARED_SOCKET))
    {
        sock = qNetOpenDatagramSocket(s, 0);
        PlSockAddr name;
        if (sock == PL_SOCKET_NONE || plSocketGetName(sock, &name) != 0)
        {
            qNetLog("qNet: no socket for a joining client\n");
            if (sock != PL_SOCKET_NONE)
                plSocketClose(sock);
            return;
        }
    }
    // The slot is filled before the welcome is sent. lastContact starts the answer window that
    // qNetHostWelcomeSteps measures.
    slot->socket = sock;
    slot->address = *from;
    slot->addressLength = PL_SOCKADDR_SIZE;
    slot->misses = 0;
    slot->lastContact = qNetNow();
    qNetResetChannel(s, slot->index);
    slot->flags |= NET_PF_WELCOME_SENT;
    // While a join is pending under a short handshake, the timeout drops to 5000 ms. CompleteJoin
    // raises it to 150000 ms.
    if (s->flags & NET_SF_SHORT_HANDSHAKE)
        s->handshakeTimeoutMs = 5000;
    uint8_t welcome[16] = {};
    qNetWriteHeader(welcome, NET_T_WELCOME, 0, 16, slot->index, 0);
    welcome[8] = slot->index;
    welcome[10] = s->sessionSize;
    // The welcome leaves through sock, which is the slot's own socket unless sockets are shared.
    // State returns to idle only when all 16 bytes were sent.
    if (qNetSendDatagram(s, sock, welcome, 16, &slot->address) == 16)
        s->state = NET_STATE_IDLE;
}

// Queues a copy of a list packet to one index (the original keeps its bytes).
void QueueCopy(NetSession* s, int index, const uint8_t* packet)
{
    // Only as many bytes as the header's length are copied, so the length must not exceed
    // NET_MAX_PACKET. The addressed byte is rewritten so each recipient's copy names that
    // recipient.
    uint8_t copy[NET_MAX_PACKET];
    int length = qNetPacketLength(packet);
    std::memcpy(copy, packet, size_t(length));
    copy[NET_HDR_ADDRESSED] = uint8_t(index);
    qNetQueuePacket(s, index, copy);
}

// Turns a pending slot into a connected one and counts it. It then raises a local PEER_JOINED with
// the index at byte 8 and the 16-byte address at byte 12. The notification's flag value depends on
// whether the socket is shared.
void CompleteJoin(NetSession* s, NetPeer* slot)
{
    slot->flags = (slot->flags & ~NET_PF_WELCOME_SENT) | NET_PF_CONNECTED | NET_PF_PRESENT;
    ++s->connectedCount;
    uint8_t packet[NET_MAX_PACKET] = {};
    packet[8] = slot->index;
    std::memcpy(packet + 12, &slot->address, 16);
    qNetNotify(s, packet, NET_T_PEER_JOINED, (s->flags & NET_SF_SHARED_SOCKET) ? 0x08 : 0x0A, 28);
    // If the session is marked for destruction by then, nothing is sent to peers.
    if (s->flags & NET_SF_DESTROY_PENDING)
        return;
    // Every other connected peer gets a reliable, ordered PEER_JOINED about the newcomer,
    // addressed to that peer.
    for (int i = 1; i < s->peerSlots; ++i)
    {
        NetPeer* p = qNetFindPeer(s, i);
        if (!p || p == slot || !(p->flags & NET_PF_CONNECTED))
            continue;
        uint8_t joined[28] = {};
        qNetWriteHeader(joined, NET_T_PEER_JOINED, NET_PKT_RELIABLE_ORDERED, 28, 0, i);
        joined[8] = slot->index;
        std::memcpy(joined + 12, &slot->address, 16);
        qNetQueuePacket(s, i, joined);
    }
    // The peer list, in as many packets as the size allows.
    int length = 12;
    // Each entry is 20 bytes after a 12-byte header: the index at +0 and the address at +4. A
    // packet is flushed when one more entry would reach maxPacketSize. For example, with a limit
    // of 100 the length goes 12, 32, 52, 72, 92; then 92+20=112 ≥ 100, so four entries go out and
    // a new packet starts. The n > 0 test keeps every packet non-empty.
    int n = 0;
    for (int i = 1; i < s->peerSlots; ++i)
    {
        NetPeer* p = qNetFindPeer(s, i);
        if (!p || p == slot || !(p->flags & NET_PF_CONNECTED))
            continue;
        if (n > 0 && uint32_t(length + 20) >= s->maxPacketSize)
        {
            qNetWriteHeader(packet, NET_T_PEER_LIST, NET_PKT_RELIABLE_ORDERED, length, 0, slot->index);
            packet[8] = uint8_t(n);
            QueueCopy(s, slot->index, packet);
            length = 12;
            n = 0;
        }
        uint8_t* e = packet + length;
        std::memset(e, 0, 20);
        e[0] = p->index;
        std::memcpy(e + 4, &p->address, 16);
        length += 20;
        ++n;
    }
    if (n > 0)
    {
        qNetWriteHeader(packet, NET_T_PEER_LIST, NET_PKT_RELIABLE_ORDERED, length, 0, slot->index);
        packet[8] = uint8_t(n);
        packet[9] = packet[10] = packet[11] = 0;
        QueueCopy(s, slot->index, packet);
    }
    // With a user table, the newcomer also gets the user list, and the table's player count
    // follows connectedCount.
    if (s->userTable)
    {
        qNetUserSendList(s, slot->index);
        s->userTable->playerCount = s->connectedCount;
    }
    if (s->flags & NET_SF_SHORT_HANDSHAKE)
        s->handshakeTimeoutMs = 150000;
}

// Answers a keep-alive with 20 bytes: the peer's index at 8, the connected count at 9 and the host
// clock at 16. With the ping-table flag the packet is 36 bytes and adds one encoded ping per
// existing peer at 20+index. That fits only while NET_MAX_PEERS is at most 16.
void SendSync(NetSession* s, NetPeer* slot)
{
    bool table = (s->flags & NET_SF_PING_TABLE) != 0;
    int length = table ? 36 : 20;
    uint8_t sync[36] = {};
    qNetWriteHeader(sync, NET_T_KEEPALIVE, NET_PKT_LOCAL, length, 0, slot->index);
    sync[8] = slot->index;
    sync[9] = s->connectedCount;
    qNetStore32(sync + 16, uint32_t(s->clockMs));
    if (table)
        for (int i = 0; i < NET_MAX_PEERS; ++i)
            if (NetPeer* p = qNetFindPeer(s, i))
                sync[20 + i] = qNetEncodePing(p->pingMs);
    qNetQueuePacket(s, slot->index, sync);
}

// exact demands the length equal want; otherwise it must be at least want. A mismatch is logged
// and the caller drops the packet.
bool NeedLength(const uint8_t* packet, int want, bool exact)
{
    int length = qNetPacketLength(packet);
    if (exact ? length == want : length >= want)
        return true;
    qNetWarn("qNet: packet type %d of %d bytes dropped\n", packet[0], length);
    return false;
}

void HandleControl(NetSession* s, int sender, uint8_t* packet)
{
    // Any packet from a known sender counts as contact and clears its missed keep-alives before
    // the type is looked at.
    NetPeer* from = qNetFindPeer(s, sender);
    if (from)
        from->misses = 0;
    switch (packet[NET_HDR_TYPE])
    {
    // This path completes joins only on a shared socket; slots with their own socket complete in
    // qNetHostWelcomeSteps. The answer must be exactly 12 bytes, name the sender at byte 8, and
    // the peer must still be pending.
    case NET_T_WELCOME_ACK:
        if ((s->flags & NET_SF_SHARED_SOCKET) && NeedLength(packet, 12, true) && packet[8] == sender && from &&
            (from->flags & NET_PF_WELCOME_SENT))
            CompleteJoin(s, from);
        break;
    case NET_T_LEAVE:
        if (!NeedLength(packet, 16, false))
            break;
        // A peer leaves for itself only.
        if (packet[8] != sender)
        {
            qNetWarn("qNet: leave for peer %d from peer %d refused\n", packet[8], sender);
            break;
        }
        // The 32-bit value at byte 12 is passed to the disconnect as its reason, then the sender's
        // channel is reset.
        qNetDisconnectPeer(s, sender, qNetLoad32(packet + 12));
        qNetResetChannel(s, sender);
        break;
    case NET_T_KEEPALIVE:
        if (!NeedLength(packet, 20, false))
            break;
        if (packet[8] != sender || !from)
        {
            qNetWarn("qNet: keep-alive for peer %d from peer %d refused\n", packet[8], sender);
            break;
        }
        // The peer reports its measured ping at byte 12. The host stores it, refreshes contact and
        // answers with a sync.
        from->pingMs = int32_t(qNetLoad32(packet + 12));
        from->lastContact = qNetNow();
        from->misses = 0;
        SendSync(s, from);
        break;
    case NET_T_PING:
        if (NeedLength(packet, 10, false))
        {
            // Bytes 8–9 of the ping are echoed at 12–13 of a 16-byte PONG addressed back to the
            // sender.
            uint8_t pong[16] = {};
            qNetWriteHeader(pong, NET_T_PONG, 0, 16, 0, sender);
            pong[12] = packet[8];
            pong[13] = packet[9];
            qNetQueuePacket(s, sender, pong);
        }
        break;
    case NET_T_PONG:
        // Only a pong whose bytes 12–13 equal the low 16 bits of the peer's current pingId counts.
        // The round trip is written into bytes 8–11 so the role callback reads it from the packet.
        if (NeedLength(packet, 16, false) && from && qNetLoad16(packet + 12) == uint16_t(from->pingId))
        {
            int32_t rtt = qNetMsSince32(from->pingSentAt);
            qNetStore32(packet + 8, uint32_t(rtt));
            from->pingMs = rtt;
            qNetCallRole(s, packet);
        }
        break;
    case NET_T_ACK:
        if (s->transport == 1 && NeedLength(packet, 12, false))
        {
            // Byte 11 counts the 2-byte sequences listed after the 12-byte header. For example, a
            // count of 5 needs at least 22 bytes.
            if (12 + 2 * packet[11] > qNetPacketLength(packet))
            {
                qNetWarn("qNet: acknowledgement listing %d sequences in %d bytes dropped\n", packet[11],
                         qNetPacketLength(packet));
                break;
            }
            qNetApplyAck(s, sender, packet);
        }
        break;
    case NET_T_USER_JOIN:
    case NET_T_USER_LEAVE:
        // The sender's recorded address is passed along, or null when the sender has no peer
        // record.
        qNetUserHostPacket(s, sender, packet, from ? &from->address : nullptr);
        break;
    default:
        qNetDeliver(s, packet, nullptr, 0);
        break;
    }
}

void RelayAndHandle(NetSession* s, int sender, uint8_t* packet)
{
    // Reliable but unordered packets are acknowledged at once.
    uint8_t flags = packet[NET_HDR_FLAGS];
    if ((flags & NET_PKT_RELIABLE) && !qNetIsOrdered(flags))
        qNetAckPacket(s, packet, 0);
    if (s->flags & NET_SF_RAW_DELIVERY)
    {
        qNetDeliver(s, packet, nullptr, 0);
        return;
    }
    if (s->flags & NET_SF_IGNORE_INCOMING)
        return;
    // On a shared socket, packets whose sender is 0 are never relayed. With relaying off, a packet
    // addressed to a peer is neither forwarded nor handled.
    bool relay = !(s->flags & NET_SF_NO_RELAY) && (!(s->flags & NET_SF_SHARED_SOCKET) || sender != 0);
    uint8_t addressed = packet[NET_HDR_ADDRESSED];
    if (relay && addressed != 0)
    {
        // The relayed flag is set before copying so every copy carries it.
        packet[NET_HDR_FLAGS] |= NET_PKT_RELAYED;
        if (addressed == NET_INDEX_ALL)
        {
            // Copies go to indices 1 up to connectedCount − 1, skipping the sender. Zeroing the
            // addressed byte afterwards lets the host handle the broadcast too.
            for (int i = 1; i < s->connectedCount; ++i)
                if (i != sender)
                    QueueCopy(s, i, packet);
            packet[NET_HDR_ADDRESSED] = 0;
        }
        else
        {
            QueueCopy(s, addressed, packet);
        }
    }
    if (packet[NET_HDR_ADDRESSED] == 0)
        HandleControl(s, sender, packet);
}

// Matches the delivery loop's callback shape, so packets it releases take the same
// relay-and-handle path as fresh ones.
void HandleHeldAtHost(NetSession* s, int sender, uint8_t* packet)
{
    RelayAndHandle(s, sender, packet);
}

// One receive pass over a client's own socket (slot) or the shared socket (slot null).
void ReceivePass(NetSession* s, NetPeer* slot)
{
    // Without a host callback, nothing is read.
    if (!s->hostCallback)
        return;
    PlSocket sock = slot ? slot->socket : s->socket;
    uint8_t* buffer = s->receiveBuffer;
    for (int count = 0; count < s->maxPacketsPerPoll; ++count)
    {
        // Hosting can stop or destruction can be flagged by a handler during this loop, so both
        // are checked before every read.
        if (!(s->flags & NET_SF_HOSTING) || (s->flags & NET_SF_DESTROY_PENDING))
            break;
        PlSockAddr from;
        bool addressed = true;
        // When qNetReceive reports no source address (addressed false), the address checks below
        // are skipped.
        int got = qNetReceive(s, sock, buffer, int(s->receiveCapacity), &from, &addressed);
        if (got <= 0)
            break;
        ++s->packetsThisPoll;
        if (!qNetCheckReceived(buffer, got, "host"))
            continue;
        int sender = buffer[NET_HDR_SENDER];
        if (!slot)
        {
            // Discovery and join requests are handled before any sender check because their
            // senders hold no slot yet.
            int type = buffer[NET_HDR_TYPE];
            if (type == NET_T_DISCOVERY)
            {
                DiscoveryReply(s, buffer, got, &from);
                continue;
            }
            if (type == NET_T_JOIN)
            {
                JoinRequest(s, buffer, got, &from);
                continue;
            }
            if (sender == NET_INDEX_NONE)
                continue;
            // On one shared socket the sending address names the slot.
            NetPeer* bySender = qNetFindPeer(s, sender);
            // On the shared socket, the sender byte must name a nonzero slot that is connected or
            // pending. Its recorded address must also match the source.
            if (!bySender || sender == 0 || !(bySender->flags & (NET_PF_CONNECTED | NET_PF_WELCOME_SENT)) ||
                (addressed && !SameAddress(bySender->address, from)))
            {
                qNetWarn("qNet: packet from peer %d at an address not its own dropped\n", sender);
                continue;
            }
            bySender->misses = 0;
        }
        else if (sender != slot->index || sender == NET_INDEX_NONE)
        {
            qNetWarn("qNet: packet with sender %d on the socket of peer %d dropped\n", sender, slot->index);
            continue;
        }
        else if (s->transport == 1 && addressed && !SameAddress(slot->address, from))
        {
            // A slot's port is no secret: only its peer's address speaks for it.
            qNetWarn("qNet: packet on the socket of peer %d from an address not its own dropped\n",
                     slot->index);
            continue;
        }
        // The flags are read before relaying because RelayAndHandle may set the relayed bit in the
        // buffer. The delivery loop needs them as received.
        if (!qNetFilterPacket(s, sender, buffer))
            continue;
        uint8_t flags = buffer[NET_HDR_FLAGS];
        RelayAndHandle(s, sender, buffer);
        qNetDeliveryLoop(s, sender, flags, HandleHeldAtHost);
    }
    // Acknowledgements gathered during the pass go out once at its end.
    if (s->flags & NET_SF_HOSTING)
        qNetSendCumulativeAcks(s);
}
} // namespace

void qNetHostListenerPass(NetSession* s)
{
    // A receive hook stands in for the socket, so reading proceeds without one and without
    // polling.
    if (s->socket == PL_SOCKET_NONE && !s->receiveHook)
        return;
    if (!s->receiveHook && !(plSocketPoll(s->socket) & PL_POLL_READ))
        return;
    uint8_t* buffer = s->receiveBuffer;
    for (int count = 0; count < s->maxPacketsPerPoll; ++count)
    {
        PlSockAddr from;
        int got = qNetReceive(s, s->socket, buffer, int(s->receiveCapacity), &from);
        if (got <= 0)
            break;
        ++s->packetsThisPoll;
        if (!qNetCheckReceived(buffer, got, "listener"))
            continue;
        int type = buffer[NET_HDR_TYPE];
        // Types 193 to 252 are skipped. Only discovery and join are acted on; every other type is
        // read and ignored.
        if (type >= 193 && type <= 252)
            continue;
        if (type == NET_T_DISCOVERY)
            DiscoveryReply(s, buffer, got, &from);
        else if (type == NET_T_JOIN)
            JoinRequest(s, buffer, got, &from);
    }
    // The state is idle after every pass, whatever JoinRequest left it as.
    s->state = NET_STATE_IDLE;
}

void qNetHostSlotPasses(NetSession* s)
{
    for (int i = 1; i < s->peerSlots; ++i)
    {
        if (!(s->flags & NET_SF_HOSTING) || (s->flags & NET_SF_DESTROY_PENDING))
            return;
        NetPeer* p = &s->peers[i];
        // Only connected peers with a socket of their own are read here. Pending slots are read in
        // qNetHostWelcomeSteps, and the shared socket in qNetHostSharedPass.
        if (!(p->flags & NET_PF_CONNECTED) || p->socket == PL_SOCKET_NONE || p->socket == s->socket)
            continue;
        // With a receive hook, every slot is treated as readable without polling.
        int poll = s->receiveHook ? PL_POLL_READ : plSocketPoll(p->socket);
        if (poll < 0 || (poll & PL_POLL_EXCEPTION))
        {
            // A poll error or exception disconnects that peer with reason 1, and the other slots
            // are still served.
            qNetDisconnectPeer(s, p->index, 1);
            continue;
        }
        if (poll & PL_POLL_READ)
            ReceivePass(s, p);
    }
}

void qNetHostSharedPass(NetSession* s)
{
    // With a receive hook and the no-socket flag, the shared pass reads through the hook and skips
    // every socket check.
    if (!(s->receiveHook && (s->flags & NET_SF_NO_SOCKET)))
    {
        if (s->socket == PL_SOCKET_NONE && !s->receiveHook)
            return;
        if (!s->receiveHook)
        {
            int poll = plSocketPoll(s->socket);
            if (poll < 0 || (poll & PL_POLL_EXCEPTION))
            {
                // An error on the shared socket ends hosting as a whole, not just one peer.
                qNetLog("qNet: error on the shared socket; hosting stops\n");
                qNetStopHosting(s);
                return;
            }
            if (!(poll & PL_POLL_READ))
                return;
        }
    }
    ReceivePass(s, nullptr);
}

// Walks pending slots. With readSlots, it reads one datagram from a slot's own socket. A datagram
// from another address is dropped. Any read datagram of 12 bytes whose byte 8 is the slot's index
// completes the join, whatever its type. Other datagrams read here are discarded.
void qNetHostWelcomeSteps(NetSession* s, bool readSlots)
{
    for (int i = 1; i < s->sessionSize && i < s->peerSlots; ++i)
    {
        if (!(s->flags & NET_SF_HOSTING) || (s->flags & NET_SF_DESTROY_PENDING))
            return;
        NetPeer* p = qNetFindPeer(s, i);
        if (!p || !(p->flags & NET_PF_WELCOME_SENT))
            continue;
        if (readSlots && p->socket != PL_SOCKET_NONE && p->socket != s->socket)
        {
            uint8_t buffer[NET_MAX_PACKET];
            PlSockAddr from;
            int got = qNetReceive(s, p->socket, buffer, int(sizeof(buffer)), &from);
            if (got > 0 && !SameAddress(p->address, from))
            {
                qNetWarn(
                    "qNet: welcome answer for peer %d from an address other than the request's dropped\n",
                    p->index);
            }
            else if (got >= 12 && qNetPacketLength(buffer) == 12 && buffer[8] == p->index)
            {
                CompleteJoin(s, p);
                continue;
            }
        }
        // The window is the smaller of the handshake timeout and 5000 ms. A 3000 ms timeout gives
        // 3000; the short handshake's 5000 gives 5000.
        int32_t answerMs =
            s->handshakeTimeoutMs < kWelcomeAnswerMs ? s->handshakeTimeoutMs : kWelcomeAnswerMs;
        if (qNetMsSince(p->lastContact) <= double(answerMs))
            continue;
        // A slot flagged for resending gets exactly one more welcome and a fresh window, because
        // the flag is cleared here.
        if (p->flags & NET_PF_RESEND_WELCOME)
        {
            p->flags &= ~NET_PF_RESEND_WELCOME;
            p->lastContact = qNetNow();
            SendWelcome(s, p);
            continue;
        }
        // Otherwise the join fails: the joiner is sent REJECTED and the slot's address is cleared,
        // so the slot is free for the next joiner.
        p->flags &= ~NET_PF_WELCOME_SENT;
        uint8_t reject[8];
        qNetWriteHeader(reject, NET_T_REJECTED, NET_PKT_LOCAL, 8, 0, p->index);
        qNetSendDatagram(s, p->socket, reject, 8, &p->address);
        // The slot's own socket goes with the failed join instead of leaking.
        if (p->socket != PL_SOCKET_NONE && p->socket != s->socket)
            plSocketClose(p->socket);
        p->socket = PL_SOCKET_NONE;
        std::memset(&p->address, 0, sizeof(p->address));
    }
}

// Accepts at most one stream connection per call, switched to non-blocking.
void qNetHostStreamAccept(NetSession* s)
{
    if (s->socket == PL_SOCKET_NONE || !(plSocketPoll(s->socket) & PL_POLL_READ))
        return;
    PlSockAddr from;
    PlSocket sock = plSocketAccept(s->socket, &from);
    if (sock == PL_SOCKET_NONE)
        return;
    plSocketSetNonBlocking(sock, 1);
    for (int i = 1; i < s->sessionSize && i < s->peerSlots; ++i)
    {
        NetPeer* p = qNetFindPeer(s, i);
        if (!p || (p->flags & NET_PF_CONNECTED))
            continue;
        p->socket = sock;
        p->address = from;
        p->misses = 0;
        p->lastContact = qNetNow();
        qNetResetChannel(s, p->index);
        SendWelcome(s, p);
        ++s->connectedCount;
        // A stream peer counts as connected as soon as the welcome is sent, with no answer
        // awaited. Its flags are replaced outright.
        p->flags = NET_PF_CONNECTED | NET_PF_PRESENT;
        if (s->userTable)
            s->userTable->playerCount = s->connectedCount;
        return;
    }
    // With no free slot, the connection is refused and its socket closed at once.
    uint8_t reject[8];
    qNetWriteHeader(reject, NET_T_REJECTED, 0, 8, 0, NET_INDEX_NONE);
    plSocketSend(sock, reject, 8);
    plSocketClose(sock);
}
