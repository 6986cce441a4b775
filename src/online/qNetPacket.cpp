// Reliable delivery: channels, the resend queue, acknowledgements, the receive filter and the hold buffer.
#include "online/qNetPacket.h"

#include "kernel/qkMemory.h"
#include "online/qNet_local.h"

namespace
{
// Room for out-of-order packets of one sender. The same number sizes the acknowledgement's list in
// qNetSendAck and bounds how far ahead qNetFilterPacket holds a packet, which is kHoldCapacity +
// 1.
constexpr int kHoldCapacity = 64;
// Store sets this bit on the slot it fills and looks for the first slot without it; Release and
// qNetResetChannel clear it.
constexpr uint32_t kSlotInUse = 1;

// qNetFilterPacket allocates copy, and only DropFirstHeld frees it.
struct HeldPacket
{
    uint8_t* copy;
    int sender;
    uint16_t sequence;
};

// Out-of-order packets of the ordered stream: one session and one sender at a time.
struct HoldBuffer
{
    // Kept sorted by wrapping sequence, so packets[0] is the one qNetDeliveryLoop compares with
    // the next expected number.
    HeldPacket packets[kHoldCapacity];
    int count;
    // Owner while count is above 0; nobody else can add packets until the buffer empties, and
    // DropFirstHeld clears session when the last packet goes.
    NetSession* session;
    int sender;
} g_hold;

// Seed of the simulated loss, shared by every session and peer; setting it back to 1 repeats the
// same drop pattern.
uint32_t g_lossSeed = 1;


// How far the ordered sequence s lies after e in the ring 1..0xFFFE (0: the same; e 0 stands before 1).
constexpr int kOrderedSpace = 0xFFFE;
// Example: e = 5, s = 7 gives 2; e = 0xFFFE, s = 1 gives 1, because 0xFFFE reduces to 0. e = 5, s
// = 3 gives 0xFFFC, which is near the ring size and so reads as behind.
int OrderedAhead(uint16_t s, uint16_t e)
{
    return ((int(s) % kOrderedSpace) - (int(e) % kOrderedSpace) + kOrderedSpace) % kOrderedSpace;
}

// g lies after s in the wrapping sequence space.
bool After(uint16_t g, uint16_t s)
{
    // Half the 16-bit space decides direction: g = 2, s = 0xFFF0 differ by 0xFFEE, at least
    // 0x8000, so 2 counts as after across the wrap.
    return (g > s && g - s < 0x8000) || (g < s && s - g >= 0x8000);
}

uint8_t* SlotAt(NetPeerChannel* ch, int slot)
{
    return ch->slots + size_t(slot) * size_t(ch->slotSize);
}
// Each slot opens with 16 bytes: the u64 send time at 0, the i32 tries at 8 and the u32 flags at
// 12. The packet copy follows.
uint8_t* SlotPacket(uint8_t* slot)
{
    return slot + 16;
}
uint64_t& SlotSentAt(uint8_t* slot)
{
    return *reinterpret_cast<uint64_t*>(slot);
}
int32_t& SlotTries(uint8_t* slot)
{
    return *reinterpret_cast<int32_t*>(slot + 8);
}
uint32_t& SlotFlags(uint8_t* slot)
{
    return *reinterpret_cast<uint32_t*>(slot + 12);
}

// Null when the session has no channels (a mesh, or no peer slots) or index is outside
// 0..peerSlots-1; callers then give up.
NetPeerChannel* Channel(NetSession* s, int index)
{
    if (!s->channels || index < 0 || index >= s->peerSlots)
        return nullptr;
    return &s->channels[index];
}

// Returns 0 and changes nothing when the packet exceeds maxPacketSize, when windowSlots copies are
// already queued, or when no free slot is found.
int Store(NetSession* s, NetPeerChannel* ch, const uint8_t* packet)
{
    int length = qNetPacketLength(packet);
    if (uint32_t(length) > s->maxPacketSize || ch->queued >= s->windowSlots)
        return 0;
    int free = -1;
    for (int i = 0; i < s->windowSlots; ++i)
        if (!(SlotFlags(SlotAt(ch, i)) & kSlotInUse))
        {
            free = i;
            break;
        }
    if (free < 0)
        return 0;
    uint8_t* slot = SlotAt(ch, free);
    SlotSentAt(slot) = qNetNow();
    SlotTries(slot) = 0;
    SlotFlags(slot) = kSlotInUse;
    std::memcpy(SlotPacket(slot), packet, size_t(length));
    uint16_t seq = qNetPacketSequence(packet);
    // Inserts before the first queued packet with a later sequence, so order stays sorted: with 5
    // and 7 queued, a new 6 lands between them. A number that wrapped to 1 goes after 0xFFFE
    // entries, since their difference is at least 0x8000.
    int at = ch->queued;
    for (int i = 0; i < ch->queued; ++i)
    {
        uint16_t g = qNetPacketSequence(SlotPacket(SlotAt(ch, ch->order[i])));
        if (g > seq && g - seq < 0x8000)
        {
            at = i;
            break;
        }
    }
    std::memmove(ch->order + at + 1, ch->order + at, size_t(ch->queued - at) * sizeof(int32_t));
    ch->order[at] = free;
    ++ch->queued;
    if (qNetIsOrdered(packet[NET_HDR_FLAGS]))
        ++ch->queuedOrdered;
    return 1;
}

// Later order entries shift down one, so the entry after the released one takes position at; a
// caller walking order must not skip it.
void Release(NetPeerChannel* ch, int at)
{
    uint8_t* slot = SlotAt(ch, ch->order[at]);
    if (qNetIsOrdered(SlotPacket(slot)[NET_HDR_FLAGS]))
        --ch->queuedOrdered;
    SlotFlags(slot) = 0;
    std::memmove(ch->order + at, ch->order + at + 1, size_t(ch->queued - at - 1) * sizeof(int32_t));
    --ch->queued;
}

void CountReceived(NetSession* s, int senderIndex, int length, int missing)
{
    if (NetPeer* peer = qNetFindPeer(s, senderIndex))
    {
        ++peer->packetsReceived;
        peer->bytesReceived += length;
        peer->packetsMissing += missing;
    }
}

// Needs count above 0.
void DropFirstHeld()
{
    qkFree(g_hold.packets[0].copy);
    std::memmove(&g_hold.packets[0], &g_hold.packets[1], size_t(g_hold.count - 1) * sizeof(HeldPacket));
    --g_hold.count;
    if (g_hold.count == 0)
        g_hold.session = nullptr;
}

// One send of a queued or fresh packet: role 1 to the slot, role 2 through the mesh.
int SendOut(NetSession* s, int index, uint8_t* packet, int length)
{
    if (s->role == NET_ROLE_MESH)
        return qNetMeshSend(s, index, packet, length);
    return qNetSendRaw(s, index, packet, length);
}

// Steps 2 to 5 of a queued send.
int QueueOne(NetSession* s, NetPeerChannel* ch, int index, uint8_t* packet)
{
    // Numbers the packet on its stream, overwriting the buffer's sequence field, keeps a copy when
    // copies are kept, then sends once.
    uint8_t flags = packet[NET_HDR_FLAGS];
    // Restored when an unreliable packet does not go out whole, so the next packet reuses the
    // number and the receiver counts no gap.
    uint16_t savedUnordered = ch->unorderedOut;
    // A stream delivers by itself and its acknowledgements are not read: keeping copies would only
    // fill the window.
    bool keep = s->transport == 1 || s->role == NET_ROLE_MESH;
    if (qNetIsOrdered(flags))
    {
        // Restored when no copy can be kept, so the ordered stream gets no hole. Otherwise the
        // receiver would hold every later ordered packet waiting for this number.
        uint16_t saved = ch->orderedOut;
        ch->orderedOut = qNetNextOrdered(ch->orderedOut);
        qNetSetSequence(packet, ch->orderedOut);
        if (keep && !Store(s, ch, packet))
        {
            ch->orderedOut = saved;
            return 0;
        }
    }
    else
    {
        ch->unorderedOut = qNetNextUnordered(ch->unorderedOut);
        qNetSetSequence(packet, ch->unorderedOut);
        if ((flags & NET_PKT_RELIABLE) && keep && !Store(s, ch, packet))
        {
            ch->unorderedOut = savedUnordered;
            return 0;
        }
    }
    int length = qNetPacketLength(packet);
    int sent = SendOut(s, ch->index, packet, length);
    // A reliable packet reports success even after a short or failed send; when a copy was kept,
    // qNetResendScan sends it again.
    if (sent == length || (flags & NET_PKT_RELIABLE))
        return 1;
    ch->unorderedOut = savedUnordered;
    return 0;
}
} // namespace

void qNetWriteHeader(uint8_t* p, int type, int flags, int length, int sender, int addressed)
{
    p[NET_HDR_TYPE] = uint8_t(type);
    p[NET_HDR_FLAGS] = uint8_t(flags);
    qNetStore16(p + NET_HDR_LENGTH, uint16_t(length));
    qNetStore16(p + NET_HDR_SEQUENCE, 0);
    p[NET_HDR_SENDER] = uint8_t(sender);
    p[NET_HDR_ADDRESSED] = uint8_t(addressed);
}

// One allocation holds the channel array, padded to 16, then each channel's slots and order array.
// With maxPacketSize 500 and a window of 4, slotSize is (500 + 16 + 7) & ~7 = 520, and each
// channel takes 4 * 520 + 4 * 4 = 2096 bytes.
int qNetAllocChannels(NetSession* s)
{
    int n = s->peerSlots;
    // A mesh has no sequenced streams, so no channels.
    if (n == 0 || s->role == NET_ROLE_MESH)
    {
        s->channels = nullptr;
        return 1;
    }
    // The window is forced to at least one slot and written back, so Store and the scans always
    // have a real slot.
    int window = s->windowSlots > 0 ? s->windowSlots : 1;
    s->windowSlots = window;
    size_t slotSize = (s->maxPacketSize + 16 + 7) & ~size_t(7);
    size_t perChannel = size_t(window) * slotSize + size_t(window) * sizeof(int32_t);
    size_t head = (size_t(n) * sizeof(NetPeerChannel) + 15) & ~size_t(15);
    size_t total = head + size_t(n) * perChannel;
    uint8_t* block = static_cast<uint8_t*>(qkAllocate(total, qkAllocDesc(QK_AD_NETWORK), QK_KIND_RAW, 16));
    if (!block)
        return 0;
    std::memset(block, 0, total);
    s->channels = reinterpret_cast<NetPeerChannel*>(block);
    uint8_t* cursor = block + head;
    for (int i = 0; i < n; ++i)
    {
        NetPeerChannel& ch = s->channels[i];
        ch.index = i;
        ch.slotSize = int32_t(slotSize);
        ch.slots = cursor;
        cursor += size_t(window) * slotSize;
        ch.order = reinterpret_cast<int32_t*>(cursor);
        cursor += size_t(window) * sizeof(int32_t);
    }
    return 1;
}

void qNetFreeChannels(NetSession* s)
{
    qkFree(s->channels);
    s->channels = nullptr;
}

// Returns 0 unless the session is hosting or joined and index has a channel; for a star, the peer
// must also exist and take packets.
int qNetQueuePacket(NetSession* s, int index, uint8_t* packet)
{
    if (!s || !(s->flags & (NET_SF_HOSTING | NET_SF_JOINED)))
        return 0;
    NetPeerChannel* ch = Channel(s, index);
    if (!ch)
        return 0;
    if (s->role == NET_ROLE_STAR)
    {
        NetPeer* peer = qNetFindPeer(s, index);
        if (!peer || !qNetPeerTakesPackets(peer))
            return 0;
    }
    return QueueOne(s, ch, index, packet);
}

// Queues one buffer to each connected peer except index 0, rewriting its addressed byte each time.
// Each QueueOne numbers the buffer on that peer's channel; failures are ignored.
void qNetBroadcastPacket(NetSession* s, uint8_t* packet)
{
    if (!s->peers)
        return;
    for (int i = s->peerSlots - 1; i >= 0; --i)
    {
        NetPeer& peer = s->peers[i];
        if (!(peer.flags & NET_PF_CONNECTED) || peer.index == 0 || peer.index >= s->peerSlots)
            continue;
        packet[NET_HDR_ADDRESSED] = peer.index;
        if (NetPeerChannel* ch = Channel(s, peer.index))
            QueueOne(s, ch, peer.index, packet);
    }
}

// Returns the bytes sent, or -1. A partial send counts as failed and adds the shortfall to
// bytesUnsent, but still returns the count sent.
int qNetSendRaw(NetSession* s, int index, uint8_t* packet, int length)
{
    if (s->flags & NET_SF_NO_RAW_SENDS)
        return -1;
    if (s->role == NET_ROLE_MESH)
        return qNetMeshSend(s, index, packet, length);
    if (index != NET_INDEX_ALL)
    {
        NetPeer* peer = qNetFindPeer(s, index);
        if (!peer)
            return -1;
        int sent;
        if (s->transport == 1)
            sent = qNetSendDatagram(s, peer->socket, packet, length, &peer->address);
        else
            sent = plSocketSend(peer->socket, packet, length);
        if (sent < 0)
        {
            ++peer->sendsFailed;
        }
        else
        {
            peer->bytesSent += sent;
            if (sent == length)
                ++peer->sendsComplete;
            else
                ++peer->sendsFailed;
            peer->bytesUnsent += length - sent;
        }
        return sent;
    }
    // Only index 0 sends to all: it goes to indices 1 up to connectedCount - 1 and restores the
    // addressed byte after each. It returns length only when every send went out whole.
    if (s->ownIndex != 0)
        return -1;
    uint8_t saved = packet[NET_HDR_ADDRESSED];
    bool all = true;
    for (int i = 1; i < s->connectedCount; ++i)
    {
        packet[NET_HDR_ADDRESSED] = uint8_t(i);
        if (qNetSendRaw(s, i, packet, length) != length)
            all = false;
        packet[NET_HDR_ADDRESSED] = saved;
    }
    return all ? length : -1;
}

// Layout: header, the acknowledged sequence at 8, that packet's flags at 10, the list count at 11,
// then this sender's held sequences. The list lets the other side release copies that arrived out
// of order.
int qNetSendAck(NetSession* s, int index, uint8_t* packet)
{
    NetPeerChannel* ch = Channel(s, index);
    if (!ch)
        return 0;
    ch->unorderedOut = qNetNextUnordered(ch->unorderedOut);
    uint8_t ack[12 + 2 * kHoldCapacity];
    int n = 0;
    int sender = packet[NET_HDR_SENDER];
    if (g_hold.session == s && g_hold.count > 0 && g_hold.sender == sender)
    {
        n = g_hold.count;
        // The list is cut to what fits in maxPacketSize: 100 bytes leave room for (100 - 12) / 2 =
        // 44 entries, and a size below 12 leaves none.
        int room = (int(s->maxPacketSize) - 12) / 2;
        if (n > room)
            n = room < 0 ? 0 : room;
    }
    qNetWriteHeader(ack, NET_T_ACK, 0, 12 + 2 * n, s->ownIndex, sender);
    qNetStore16(ack + 8, qNetPacketSequence(packet));
    ack[10] = packet[NET_HDR_FLAGS];
    ack[11] = uint8_t(n);
    for (int k = 0; k < n; ++k)
        qNetStore16(ack + 12 + 2 * k, g_hold.packets[k].sequence);
    if (!qNetQueuePacket(s, sender, ack))
        return 0;
    // ackDue is cleared only after the acknowledgement is queued, so a failed one is retried by
    // qNetSendCumulativeAcks.
    ch->ackDue = 0;
    return 1;
}

// Unless force is set, ordered packets wait for the cumulative acknowledgement. A joined peer
// other than 0 acknowledges through index 0, with the sender byte set to 0 for the call and
// restored afterwards.
int qNetAckPacket(NetSession* s, uint8_t* packet, int force)
{
    if (!force && qNetIsOrdered(packet[NET_HDR_FLAGS]))
        return 1;
    if ((s->flags & NET_SF_JOINED) && s->ownIndex != 0)
    {
        uint8_t saved = packet[NET_HDR_SENDER];
        packet[NET_HDR_SENDER] = 0;
        int result = qNetSendAck(s, 0, packet);
        packet[NET_HDR_SENDER] = saved;
        return result;
    }
    return qNetSendAck(s, packet[NET_HDR_SENDER], packet);
}

// Entry k = 0 is the acknowledged sequence and entries 1..n are the listed held ones. Only copies
// on the acknowledgement's stream are touched, and each listed sequence releases at most one copy.
int qNetApplyAck(NetSession* s, int senderIndex, const uint8_t* ack)
{
    NetPeerChannel* ch = Channel(s, senderIndex);
    if (!ch)
        return 0;
    // The acknowledged stream: ordered acknowledgements release ordered copies, the others the rest.
    bool orderedAck = qNetIsOrdered(ack[10]);
    int n = ack[11];
    int released = 0;
    for (int k = 0; k <= n; ++k)
    {
        uint16_t s16 = k == 0 ? qNetLoad16(ack + 8) : qNetLoad16(ack + 12 + 2 * (k - 1));
        int i = 0;
        while (i < ch->queued)
        {
            uint8_t* pkt = SlotPacket(SlotAt(ch, ch->order[i]));
            if (qNetIsOrdered(pkt[NET_HDR_FLAGS]) != orderedAck)
            {
                ++i;
                continue;
            }
            uint16_t g = qNetPacketSequence(pkt);
            bool release = g == s16;
            // Only the ordered stream is acknowledged cumulatively.
            if (!release && k == 0 && orderedAck)
            {
                // With s16 = 10 and ordered copies 8, 9, 10, 11, back is 2, 1 and -1, and 10
                // matches, so 8, 9 and 10 go while 11 stays. Across the wrap, s16 = 2 releases g =
                // 0xFFFD, since g - s16 exceeds 0x7FFF.
                int back = int(s16) - int(g);
                release = (back >= 1 && back <= 0x7FFE) || (int(g) - int(s16) > 0x7FFF);
            }
            if (!release)
            {
                ++i;
                continue;
            }
            // Release moved the next entry into position i, so i is not advanced.
            Release(ch, i);
            ++released;
            s->resendIntervalMs = s->resendBaseMs;
            if (k >= 1)
                break;
        }
    }
    // Smoothed count of copies released per acknowledgement. Above the released count it drops by
    // a quarter of the gap (8 with 0 released gives 6); otherwise it rises by one and a half times
    // the gap plus 1 (2 with 4 released gives 6).
    int w = ch->ackEstimate;
    int j = released;
    if (w > j)
        w = w - (w - j) / 4;
    else if (w != 0 || j != 0)
        w = (3 * (j - w)) / 2 + w + 1;
    ch->ackEstimate = w < 0 ? 0 : w;
    return 1;
}

// Leaves the hold buffer alone; qNetFreeHeldFrom clears a sender's held packets.
void qNetResetChannel(NetSession* s, int index)
{
    NetPeerChannel* ch = Channel(s, index);
    if (!ch)
        return;
    ch->queued = 0;
    ch->queuedOrdered = 0;
    ch->ackDue = 0;
    ch->ackEstimate = 0;
    // Every stream starts again: a slot taken by a new peer must not inherit old numbers.
    ch->lastUnorderedIn = 0;
    ch->unorderedOut = 0;
    ch->lastInOrderIn = 0;
    ch->orderedOut = 0;
    ch->lastSecondIn = 0;
    ch->broadcastOut = 0;
    for (int i = 0; i < s->windowSlots; ++i)
        SlotFlags(SlotAt(ch, i)) = 0;
}

void qNetFreeHeld(NetSession* s)
{
    if (g_hold.session != s)
        return;
    while (g_hold.count > 0)
        DropFirstHeld();
    g_hold.session = nullptr;
}

void qNetFreeHeldFrom(NetSession* s, int senderIndex)
{
    if (g_hold.session == s && g_hold.sender == senderIndex)
        qNetFreeHeld(s);
}

int qNetHeldCount()
{
    return g_hold.count;
}

void qNetResetLossGenerator()
{
    g_lossSeed = 1;
}

// Senders outside the slot range and sessions without channels pass unfiltered, and local packets
// only update statistics. The ordered stream delivers the next number, holds later ones and drops
// the rest. The two unordered streams drop anything not newer than the last number seen.
int qNetFilterPacket(NetSession* s, int senderIndex, uint8_t* packet)
{
    if (senderIndex < 0 || senderIndex >= s->peerSlots)
        return 1;
    NetPeer* peer = qNetFindPeer(s, senderIndex);
    if (peer && peer->lossPercent)
    {
        g_lossSeed = g_lossSeed * 214013u + 2531011u;
        // Bits 16..30 of the seed give 0..32767. Taken mod 100, a lossPercent of 25 drops the
        // packet when the remainder is 0..24.
        if (((g_lossSeed >> 16) & 0x7FFF) % 100 < peer->lossPercent)
            return 0;
    }
    uint8_t flags = packet[NET_HDR_FLAGS];
    int length = qNetPacketLength(packet);
    if (flags & NET_PKT_LOCAL)
    {
        CountReceived(s, senderIndex, length, 0);
        return 1;
    }
    NetPeerChannel* ch = Channel(s, senderIndex);
    if (!ch)
        return 1;
    uint16_t seq = qNetPacketSequence(packet);
    if (qNetIsOrdered(flags))
    {
        // Sequences run 1..0xFFFE; 0 and 0xFFFF are never sent on this stream.
        if (seq == 0 || seq == 0xFFFF)
        {
            qNetWarn("qNet: ordered packet with sequence %u from peer %d dropped\n", unsigned(seq),
                     senderIndex);
            return 0;
        }
        uint16_t e = ch->lastInOrderIn;
        int ahead = OrderedAhead(seq, e);
        // The last delivered packet or one before it, on either side of the wrap: a duplicate.
        if (ahead == 0 || ahead >= kOrderedSpace - 0x7FFF)
        {
            // Acknowledging the duplicate again lets the sender release its copy when the earlier
            // acknowledgement was lost.
            qNetAckPacket(s, packet, 1);
            return 0;
        }
        // Nothing legitimate runs further ahead than the hold buffer can bridge: holding it would
        // only block the stream.
        if (ahead > kHoldCapacity + 1)
        {
            qNetWarn("qNet: ordered packet %u from peer %d is %d ahead of %u; dropped\n", unsigned(seq),
                     senderIndex, ahead, unsigned(e));
            return 0;
        }
        // The next number is delivered now, and a held copy of it at the front is discarded.
        // ackDue lets qNetSendCumulativeAcks acknowledge it, and qNetDeliveryLoop handles held
        // packets that now follow.
        if (ahead == 1)
        {
            CountReceived(s, senderIndex, length, 0);
            if (g_hold.count > 0 && g_hold.session == s && g_hold.sender == senderIndex &&
                g_hold.packets[0].sequence == seq)
                DropFirstHeld();
            ch->lastInOrderIn = seq;
            ch->ackDue = 1;
            return 1;
        }
        // One session and sender at a time: a gap packet from anyone else is dropped and left for
        // its sender to resend.
        if (g_hold.count > 0 && (g_hold.session != s || g_hold.sender != senderIndex))
            return 0;
        if (g_hold.count >= kHoldCapacity)
            return 0;
        // Finds the first held packet after seq and drops an exact duplicate: with 5 and 7 held, a
        // new 6 goes at position 1.
        int at = g_hold.count;
        for (int i = 0; i < g_hold.count; ++i)
        {
            uint16_t g = g_hold.packets[i].sequence;
            if (g == seq)
                return 0;
            if (After(g, seq) && at == g_hold.count)
                at = i;
        }
        uint8_t* copy = static_cast<uint8_t*>(qkAllocate(size_t(length) + 8, qkAllocDesc(QK_AD_NETWORK)));
        if (!copy)
            return 0;
        std::memcpy(copy, packet, size_t(length));
        std::memmove(&g_hold.packets[at + 1], &g_hold.packets[at], size_t(g_hold.count - at) * sizeof(HeldPacket));
        g_hold.packets[at] = {copy, senderIndex, seq};
        ++g_hold.count;
        g_hold.session = s;
        g_hold.sender = senderIndex;
        return 0;
    }
    if (flags & NET_PKT_SECOND_STREAM)
    {
        if (ch->lastSecondIn == 0)
            ch->lastSecondIn = uint16_t(seq - 1);
        uint16_t last = ch->lastSecondIn;
        // After 0xFFFD the sender wraps to 1. With last 0xFFFD and seq 1 the distance exceeds
        // 0x7FFF, so 1 is taken as newer; last 10 and seq 13 count 2 missing.
        if (seq <= last && last - seq <= 0x7FFF)
            return 0;
        CountReceived(s, senderIndex, length, seq > last ? seq - last - 1 : seq - last + 0xFFFD);
        ch->lastSecondIn = seq >= 0xFFFE ? 0 : seq;
        return 1;
    }
    uint16_t last = ch->lastUnorderedIn;
    if (seq <= last && last - seq <= 0x7FFF)
        return 0;
    CountReceived(s, senderIndex, length, seq > last ? seq - last - 1 : seq - last + 0xFFFD);
    ch->lastUnorderedIn = seq >= 0xFFFE ? 0 : seq;
    return 1;
}

// Only reliable ordered, non-local packets can have held successors. The front packet is taken
// only when it follows lastInOrderIn, where 0xFFFE is followed by 1.
void qNetDeliveryLoop(NetSession* s, int senderIndex, uint8_t flags, NetHandleFn handle)
{
    if ((flags & NET_PKT_LOCAL) || !(flags & NET_PKT_RELIABLE_ORDERED))
        return;
    uint8_t local[NET_MAX_PACKET];
    while (g_hold.count > 0 && g_hold.session == s && g_hold.sender == senderIndex)
    {
        NetPeerChannel* ch = Channel(s, senderIndex);
        if (!ch || g_hold.packets[0].sequence != (ch->lastInOrderIn % 0xFFFE) + 1)
            return;
        int length = qNetPacketLength(g_hold.packets[0].copy);
        if (length > NET_MAX_PACKET)
            return;
        // The copy to local keeps the data for handle after DropFirstHeld frees the held copy.
        std::memcpy(local, g_hold.packets[0].copy, size_t(length));
        ch->lastInOrderIn = g_hold.packets[0].sequence;
        ch->ackDue = 1;
        DropFirstHeld();
        handle(s, senderIndex, local);
        if (s->flags & NET_SF_DESTROY_PENDING)
            return;
    }
}

// For each channel with ackDue, sends an acknowledgement for a header-only ordered packet carrying
// lastInOrderIn. One acknowledgement then covers the whole delivered run.
void qNetSendCumulativeAcks(NetSession* s)
{
    if (!s->channels)
        return;
    for (int i = 0; i < s->peerSlots; ++i)
    {
        NetPeerChannel& ch = s->channels[i];
        if (!ch.ackDue)
            continue;
        uint8_t fake[NET_HEADER_SIZE];
        qNetWriteHeader(fake, NET_T_ACK, NET_PKT_RELIABLE_ORDERED, NET_HEADER_SIZE, i, 0);
        qNetSetSequence(fake, ch.lastInOrderIn);
        qNetSendAck(s, i, fake);
    }
}

// Walks queued copies in sequence order and resends those older than resendIntervalMs; j counts
// the ordered copies seen so far.
void qNetResendScan(NetSession* s, int index)
{
    NetPeerChannel* ch = Channel(s, index);
    if (!ch)
        return;
    int j = 0;
    int i = 0;
    while (i < ch->queued)
    {
        uint8_t* slot = SlotAt(ch, ch->order[i]);
        uint8_t* pkt = SlotPacket(slot);
        bool ordered = qNetIsOrdered(pkt[NET_HDR_FLAGS]);
        if (ordered)
            ++j;
        if (qNetMsSince(SlotSentAt(slot)) <= double(s->resendIntervalMs))
        {
            ++i;
            continue;
        }
        // After maxTries sends, an unordered copy is simply dropped. An ordered one disconnects
        // the peer, since the stream cannot pass the missing packet.
        if (SlotTries(slot) >= s->maxTries)
        {
            Release(ch, i);
            if (ordered)
            {
                qNetLog("qNet: peer %d gave no acknowledgement after %d tries\n", index, s->maxTries);
                qNetDisconnectPeer(s, index, 1);
                return;
            }
            ++i; // the entry moving into this place waits for the next scan
            continue;
        }
        // With a nonzero ackEstimate, only that many leading ordered copies are resent per scan.
        if (ordered && ch->ackEstimate != 0 && j > ch->ackEstimate)
        {
            ++i;
            continue;
        }
        // Unordered resends take a fresh number, because the receiver drops any number not newer
        // than its last one.
        if (!ordered)
        {
            ch->unorderedOut = qNetNextUnordered(ch->unorderedOut);
            qNetSetSequence(pkt, ch->unorderedOut);
        }
        int length = qNetPacketLength(pkt);
        // A star member other than 0 sends everything through index 0.
        int dest = s->role == NET_ROLE_STAR && s->ownIndex != 0 ? 0 : pkt[NET_HDR_ADDRESSED];
        // Tries and send time advance only on a complete send, so a failed send is retried next
        // scan without using a try.
        if (SendOut(s, dest, pkt, length) == length)
        {
            ++SlotTries(slot);
            SlotSentAt(slot) = qNetNow();
        }
        ++i;
    }
    // Backoff per scan, which qNetApplyAck resets. With a step of 50 and a maximum of 400, an
    // interval of 100 becomes 150, 200 and so on, then stays at 400.
    s->resendIntervalMs += s->resendStepMs;
    if (s->resendIntervalMs > s->resendMaxMs)
        s->resendIntervalMs = s->resendMaxMs;
}
