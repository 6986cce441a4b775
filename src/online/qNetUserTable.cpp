// The network user table: entries, the host's join and leave handling, announcements and lists.
#include "online/qNetUserTable.h"

#include "kernel/qkMemory.h"
#include "kernel/qkString.h"
#include "online/qNet_local.h"

namespace
{
// Fills bytes 8 to 23 of a single-entry packet and leaves the 8-byte header to the caller. Byte 8
// holds the owner, 9 to 11 are zero, and the slot, value and extra follow as little-endian 32-bit
// words at 12, 16 and 20. These 16 bytes match one list entry from BuildLists, so SplitList can
// rebuild a single packet from a list entry.
void FillUserPacket(uint8_t* p, const NetUserEntry& e, int slot)
{
    p[8] = e.owner;
    p[9] = p[10] = p[11] = 0;
    qNetStore32(p + 12, uint32_t(slot));
    qNetStore32(p + 16, uint32_t(e.value));
    qNetStore32(p + 20, uint32_t(e.extra));
}

// The owner's notification, then the same packet reliable and ordered to every connected client.
void Tell(NetSession* s, uint8_t* packet, int type, int localFlags)
{
    // The local notification goes first, to the role callback. Forwarding happens only when the
    // session is hosting and has a peer array. Peer slot 0 is skipped, and so is any connected
    // peer whose index is 0.
    qNetNotify(s, packet, type, localFlags, 24);
    if (!s->peers || !(s->flags & NET_SF_HOSTING))
        return;
    for (int i = s->peerSlots - 1; i >= 1; --i)
    {
        NetPeer& p = s->peers[i];
        if (!(p.flags & NET_PF_CONNECTED) || p.index == 0)
            continue;
        // Each peer gets its own copy because qNetWriteHeader stamps that peer's index into the
        // header. The caller's packet stays as it was notified.
        uint8_t copy[24];
        std::memcpy(copy, packet, 24);
        qNetWriteHeader(copy, type, NET_PKT_RELIABLE_ORDERED, 24, 0, p.index);
        qNetQueuePacket(s, p.index, copy);
    }
}

// Sends a reply reliably and in order to the one peer named by index.
void Reply(NetSession* s, int index, int type, uint8_t* packet, int length)
{
    qNetSendTo(s, index, type, packet, length, NET_PKT_RELIABLE_ORDERED);
}

// Splits a type-28 or type-32 list into single packets of the given type.
void SplitList(NetSession* s, uint8_t* packet, int singleType)
{
    // The packet needs a 12-byte header with the entry count at byte 8, then exactly n entries of
    // 16 bytes. For example, length 44 allows (44-12)/16 = 2, so n=2 passes (12+32 = 44) and n=3
    // is refused. Testing n against that bound first keeps 16*n from overflowing.
    int length = qNetPacketLength(packet);
    if (length < 12)
        return;
    uint32_t n = qNetLoad32(packet + 8);
    if (n > uint32_t((length - 12) / 16) || length != int(12 + 16 * n))
    {
        qNetWarn("qNet: user list of %d bytes claiming %u entries ignored\n", length, n);
        return;
    }
    // Without a table the list is validated, then dropped without a warning.
    if (!s->userTable)
        return;
    for (uint32_t k = 0; k < n; ++k)
    {
        const uint8_t* e = packet + 12 + 16 * k;
        uint8_t one[24] = {};
        // The flags come from the list's byte 1 masked with 0xDD, plus NET_PKT_LOCAL, and bytes 4
        // to 7 are copied from the list header. singleType is never a list type, so
        // qNetUserClientPacket handles these without splitting again.
        qNetWriteHeader(one, singleType, (packet[1] & 0xDD) | NET_PKT_LOCAL, 24, 0, 0);
        std::memcpy(one + 4, packet + 4, 4);
        one[8] = e[0];
        std::memcpy(one + 12, e + 4, 12);
        qNetUserClientPacket(s, one);
        // The role callback reached through qNetUserClientPacket can mark the session for
        // destruction. The remaining entries are then not dispatched.
        if (s->flags & NET_SF_DESTROY_PENDING)
            return;
    }
}

// Builds lists of entries (type 28 or 32) and hands each full packet to send.
template <typename Send>
void BuildLists(NetSession* s, int type, const int* slots, int count, Send send)
{
    // Packs 16-byte entries after a 12-byte header. Before adding an entry it flushes when at
    // least one entry is pending and length+16 >= maxPacketSize. With maxPacketSize 60, length
    // grows 12, 28, 44, and the third entry (44+16 = 60) flushes a 44-byte packet of two entries
    // first.
    NetUserTable* t = s->userTable;
    uint8_t packet[NET_MAX_PACKET];
    int length = 12;
    uint32_t n = 0;
    // Writes the final length and count into the header and hands the packet to send. It then
    // resets so the same buffer is refilled.
    auto flush = [&]() {
        qNetWriteHeader(packet, type, NET_PKT_RELIABLE_ORDERED, length, 0, 0);
        qNetStore32(packet + 8, n);
        send(packet);
        length = 12;
        n = 0;
    };
    for (int k = 0; k < count; ++k)
    {
        if (n > 0 && uint32_t(length + 16) >= s->maxPacketSize)
            flush();
        const NetUserEntry& e = t->entries[slots[k]];
        uint8_t* out = packet + length;
        out[0] = e.owner;
        out[1] = out[2] = out[3] = 0;
        qNetStore32(out + 4, uint32_t(slots[k]));
        qNetStore32(out + 8, uint32_t(e.value));
        qNetStore32(out + 12, uint32_t(e.extra));
        length += 16;
        ++n;
    }
    // Sends the last partial packet. A count of 0 sends nothing at all.
    if (n > 0)
        flush();
}
} // namespace

// Flag 0x40 clears the double-buffer bit that 0x08 may have set. Table and session are linked both
// ways only after the session opens and the entries are allocated. On any failure the table is
// left with playerCount 0, and a session opened here is destroyed.
NetUserTable* qNetCreateUserTable(NetUserTable* t, uint32_t port, int slots, uint32_t flags, uint32_t gameId,
                                  uint32_t version, const char* name, NetPacketCallback hostCallback,
                                  uint32_t userValue, PlSocket existingSocket, uint32_t ownerValue)
{
    std::memset(t, 0, sizeof(*t));
    uint32_t sessionFlags = 0;
    if (flags & 0x08)
        sessionFlags |= NET_SF_DOUBLE_BUFFER;
    if (flags & 0x40)
        sessionFlags = (sessionFlags & ~NET_SF_DOUBLE_BUFFER) | NET_SF_SOCKET_TYPE_0;
    if (flags & 0x80)
        sessionFlags |= NET_SF_NO_SOCKET;
    if (flags & 0x100)
        sessionFlags |= NET_SF_SHORT_HANDSHAKE;
    NetSession* s = qNetOpenSession(port, slots, hostCallback, userValue, sessionFlags, existingSocket);
    if (!s)
    {
        t->playerCount = 0;
        return nullptr;
    }
    t->session = s;
    t->playerCount = 1;
    if (name)
        qkStrCopyN(t->name, name, sizeof(t->name));
    t->gameId = gameId;
    t->version = version;
    t->sessionSize = s->sessionSize;
    t->capacity = slots < 0 ? 0 : slots;
    // NET_UT_GIVES_SLOTS makes qNetUserJoin assign slots locally instead of asking a host.
    t->tableFlags = flags | NET_UT_GIVES_SLOTS | 0x1;
    if (!qNetUserTableAllocEntries(t))
    {
        qNetDestroySession(s);
        t->session = nullptr;
        t->playerCount = 0;
        return nullptr;
    }
    s->ownerValue = ownerValue;
    s->userTable = t;
    return t;
}

// Leaves tableFlags at zero and session and entries null. The caller attaches a session and
// allocates entries, and because NET_UT_GIVES_SLOTS is clear, qNetUserJoin sends join requests to
// index 0.
void qNetUserTableInit(NetUserTable* t, uint32_t port, const char* hostText, const char* name, int sessionSize,
                       int capacity)
{
    std::memset(t, 0, sizeof(*t));
    if (hostText)
        qkStrCopyN(t->hostText, hostText, sizeof(t->hostText));
    if (name)
        qkStrCopyN(t->name, name, sizeof(t->name));
    t->port = port;
    t->playerCount = 1;
    t->sessionSize = sessionSize;
    t->used = 0;
    t->capacity = capacity < 0 ? 0 : capacity;
}

// A capacity of 0 succeeds with entries left null, which the lookup functions treat as an empty
// table. Zeroing means no entry starts with NET_UE_USED.
int qNetUserTableAllocEntries(NetUserTable* t)
{
    if (t->capacity <= 0)
        return 1;
    size_t size = sizeof(NetUserEntry) * size_t(t->capacity);
    t->entries = static_cast<NetUserEntry*>(qkAllocate(size, qkAllocDesc(QK_AD_NETWORK)));
    if (!t->entries)
        return 0;
    std::memset(t->entries, 0, size);
    return 1;
}

void qNetUserTableAttach(NetUserTable* t, NetSession* s)
{
    t->session = s;
    if (s)
        s->userTable = t;
}

// NET_UT_CLOSING makes repeated calls return at once. The session's back link is cleared before
// qNetDestroySession, so the destroy path sees no table. Afterwards tableFlags holds only
// NET_UT_CLOSING, which also drops NET_UT_GIVES_SLOTS.
int qNetUserTableClose(NetUserTable* t)
{
    if (t->tableFlags & NET_UT_CLOSING)
        return 1;
    t->tableFlags |= NET_UT_CLOSING;
    NetSession* s = t->session;
    if (s)
        s->userTable = nullptr;
    t->session = nullptr;
    qNetDestroySession(s);
    t->used = 0;
    t->tableFlags = NET_UT_CLOSING;
    qkFree(t->entries);
    t->entries = nullptr;
    return 1;
}

// Returns the lowest slot without NET_UE_USED. It returns -1 when entries is null or when used has
// reached capacity, without scanning.
int qNetUserFindFree(const NetUserTable* t)
{
    if (!t->entries || t->used >= t->capacity)
        return -1;
    for (int i = 0; i < t->capacity; ++i)
        if (!(t->entries[i].entryFlags & NET_UE_USED))
            return i;
    return -1;
}

// This bounds check is the only guard that qNetUserAdd, qNetUserCheck, qNetUserRemove and the
// announce functions rely on.
NetUserEntry* qNetUserEntry(NetUserTable* t, int slot)
{
    if (!t->entries || slot < 0 || slot >= t->capacity)
        return nullptr;
    return &t->entries[slot];
}

// Refuses an occupied slot, a bad slot or a full table. The owner is stored as a byte. An entry
// owned by this machine's own index also gets NET_UE_OWN and is counted in ownUsers, which
// qNetUserRemove decrements again.
int qNetUserAdd(NetUserTable* t, int slot, int owner, int32_t value, int32_t extra)
{
    NetUserEntry* e = qNetUserEntry(t, slot);
    if (!e || (e->entryFlags & NET_UE_USED) || t->used >= t->capacity)
        return 0;
    std::memset(e, 0, sizeof(*e));
    e->owner = uint8_t(owner);
    e->slot = slot;
    e->value = value;
    e->extra = extra;
    e->entryFlags = NET_UE_USED;
    if (t->session && owner == t->session->ownIndex)
    {
        e->entryFlags |= NET_UE_OWN;
        ++t->ownUsers;
    }
    ++t->used;
    return 1;
}

// A value of -1 matches any value. NET_UE_USED is not tested, so callers that need a live entry
// check that bit themselves.
int qNetUserCheck(NetUserTable* t, int slot, int owner, int32_t value)
{
    NetUserEntry* e = qNetUserEntry(t, slot);
    return e && e->owner == uint8_t(owner) && (value == -1 || e->value == value);
}

// Clears only the NET_UE_USED bit; owner, value and extra stay in place. The announce-left and
// drop paths that run after removal still fill their packets from the entry.
int qNetUserRemove(NetUserTable* t, int slot)
{
    NetUserEntry* e = qNetUserEntry(t, slot);
    if (!e || !(e->entryFlags & NET_UE_USED))
        return 0;
    e->entryFlags &= ~NET_UE_USED;
    if (e->entryFlags & NET_UE_OWN)
        --t->ownUsers;
    --t->used;
    return 1;
}

// On a table that gives slots, the new user's value is ownUsers before it is added, so the first
// local user gets 0 and the second gets 1. Otherwise a 24-byte request goes to index 0 with the
// own index at byte 8, the NET_UT_MAY_JOIN bit as 1 or 0 at byte 9, slot -1, value ownUsers and
// extra -1. It succeeds only if all 24 bytes are sent.
int qNetUserJoin(NetUserTable* t)
{
    NetSession* s = t->session;
    if (!s || s->ownIndex == NET_INDEX_NONE || t->used >= t->capacity)
        return 0;
    if (t->tableFlags & NET_UT_GIVES_SLOTS)
    {
        int slot = qNetUserFindFree(t);
        if (slot < 0 || !qNetUserAdd(t, slot, s->ownIndex, t->ownUsers, -1))
            return 0;
        qNetUserAnnounce(t, slot);
        t->lastAdded = slot;
        return 1;
    }
    uint8_t request[24] = {};
    request[8] = s->ownIndex;
    request[9] = (t->tableFlags & NET_UT_MAY_JOIN) ? 1 : 0;
    qNetStore32(request + 12, uint32_t(-1));
    qNetStore32(request + 16, uint32_t(t->ownUsers));
    qNetStore32(request + 20, uint32_t(-1));
    return qNetSend(s, 0, NET_T_USER_JOIN, request, 24, NET_PKT_RELIABLE_ORDERED) == 24;
}

void qNetUserAnnounce(NetUserTable* t, int slot)
{
    NetUserEntry* e = qNetUserEntry(t, slot);
    if (!e || !t->session)
        return;
    uint8_t packet[24] = {};
    FillUserPacket(packet, *e, slot);
    Tell(t->session, packet, NET_T_USER_JOINED, 0x0A);
}

// A marked entry is reported once as NET_T_USER_LEFT_MARKED, and the mark is cleared here.
void qNetUserAnnounceLeft(NetUserTable* t, int slot)
{
    NetUserEntry* e = qNetUserEntry(t, slot);
    if (!e || !t->session)
        return;
    int type = NET_T_USER_LEFT;
    if (e->entryFlags & NET_UE_REPORT_MARKED)
    {
        e->entryFlags &= ~NET_UE_REPORT_MARKED;
        type = NET_T_USER_LEFT_MARKED;
    }
    uint8_t packet[24] = {};
    FillUserPacket(packet, *e, slot);
    Tell(t->session, packet, type, NET_PKT_LOCAL);
}

// Accepts only 24-byte requests. For a join, the requester is the connected peer whose first 16
// address bytes match from, and it must equal sender. A null from leaves the requester at -1, and
// the join is dropped. Bytes 6 and 8 are then overwritten with the requester, so the owner the
// client claimed is not used.
void qNetUserHostPacket(NetSession* s, int sender, uint8_t* packet, const PlSockAddr* from)
{
    NetUserTable* t = s->userTable;
    if (qNetPacketLength(packet) != 24)
    {
        qNetWarn("qNet: user request type %d of %d bytes dropped\n", packet[0], qNetPacketLength(packet));
        return;
    }
    if (!t)
    {
        qNetDeliver(s, packet, nullptr, 0);
        return;
    }
    if (packet[0] == NET_T_USER_JOIN)
    {
        int requester = -1;
        for (int i = 1; i < s->peerSlots && from; ++i)
        {
            NetPeer& p = s->peers[i];
            if ((p.flags & NET_PF_CONNECTED) && std::memcmp(&p.address, from, 16) == 0)
            {
                requester = p.index;
                break;
            }
        }
        if (requester < 0 || requester != sender)
        {
            qNetWarn("qNet: user join from an unknown address dropped\n");
            return;
        }
        packet[6] = uint8_t(requester);
        packet[8] = uint8_t(requester);
        int32_t value = int32_t(qNetLoad32(packet + 16));
        // A repeated join with the same owner and value is ignored without a reply.
        for (int i = 0; i < t->capacity; ++i)
        {
            const NetUserEntry& e = t->entries[i];
            if ((e.entryFlags & NET_UE_USED) && e.owner == requester && e.value == value)
                return;
        }
        uint8_t reply[16] = {};
        reply[8] = uint8_t(requester);
        qNetStore32(reply + 12, uint32_t(value));
        // Byte 9 carries the client's NET_UT_MAY_JOIN bit. Sessions with
        // NET_SF_USER_JOIN_NEEDS_FLAG refuse a join without it.
        if ((s->flags & NET_SF_USER_JOIN_NEEDS_FLAG) && packet[9] == 0)
        {
            Reply(s, requester, NET_T_USER_JOIN_REJECTED, reply, 16);
            return;
        }
        int slot = qNetUserFindFree(t);
        if (slot < 0 || !qNetUserAdd(t, slot, requester, value, -1))
        {
            Reply(s, requester, NET_T_USER_FULL, reply, 16);
            return;
        }
        qNetUserAnnounce(t, slot);
        return;
    }
    // Leave request.
    int owner = packet[8];
    // A leave needs the owner byte to equal sender and the entry to match. qNetUserCheck
    // bounds-checks slot before entries[slot] is read, so the order of the conditions matters. A
    // value of -1 matches any value.
    int slot = int32_t(qNetLoad32(packet + 12));
    int32_t value = int32_t(qNetLoad32(packet + 16));
    if (owner == sender && qNetUserCheck(t, slot, owner, value) && (t->entries[slot].entryFlags & NET_UE_USED))
    {
        qNetUserRemove(t, slot);
        qNetUserAnnounceLeft(t, slot);
        return;
    }
    // The rejection reply is 20 bytes: owner, slot and value.
    uint8_t reply[20] = {};
    reply[8] = uint8_t(owner);
    qNetStore32(reply + 12, uint32_t(slot));
    qNetStore32(reply + 16, uint32_t(value));
    Reply(s, sender, NET_T_USER_LEAVE_REJECTED, reply, 20);
}

// List packets are split into single joined or left packets, which come back through this
// function. A joined packet reaches the role callback only when qNetUserAdd succeeds, so
// duplicates and bad slots are not reported. Any other type is passed to the callback whether or
// not an entry matched.
bool qNetUserClientPacket(NetSession* s, uint8_t* packet)
{
    NetUserTable* t = s->userTable;
    int type = packet[0];
    if (type == NET_T_USER_LIST || type == NET_T_USER_LEFT_LIST)
    {
        SplitList(s, packet, type == NET_T_USER_LIST ? NET_T_USER_JOINED : NET_T_USER_LEFT);
        return true;
    }
    if (qNetPacketLength(packet) < 24)
    {
        qNetWarn("qNet: user packet type %d of %d bytes dropped\n", type, qNetPacketLength(packet));
        return true;
    }
    int owner = packet[8];
    int slot = int32_t(qNetLoad32(packet + 12));
    int32_t value = int32_t(qNetLoad32(packet + 16));
    int32_t extra = int32_t(qNetLoad32(packet + 20));
    if (type == NET_T_USER_JOINED)
    {
        if (t && qNetUserAdd(t, slot, owner, value, extra))
            qNetCallRole(s, packet);
        return true;
    }
    if (t && qNetUserCheck(t, slot, owner, value))
        qNetUserRemove(t, slot);
    qNetCallRole(s, packet);
    return true;
}

// Collects at most 256 slots, the size of the local array. Each entry is removed and notified
// locally, then all removed slots are broadcast in NET_T_USER_LEFT_LIST packets.
void qNetUserDropOwner(NetSession* s, int owner)
{
    NetUserTable* t = s->userTable;
    if (!t || !t->entries)
        return;
    int slots[256];
    int count = 0;
    for (int i = 0; i < t->capacity && count < 256; ++i)
    {
        NetUserEntry& e = t->entries[i];
        if (!(e.entryFlags & NET_UE_USED) || e.owner != uint8_t(owner))
            continue;
        qNetUserRemove(t, i);
        slots[count++] = i;
        uint8_t local[24] = {};
        FillUserPacket(local, e, i);
        qNetNotify(s, local, NET_T_USER_LEFT, 0x0A, 24);
    }
    BuildLists(s, NET_T_USER_LEFT_LIST, slots, count, [s](uint8_t* packet) { qNetBroadcastPacket(s, packet); });
}

// Empties the table with a local left notification per entry and sends nothing to peers.
void qNetUserKickedLocal(NetSession* s)
{
    NetUserTable* t = s->userTable;
    if (!t || !t->entries)
        return;
    for (int i = 0; i < t->capacity; ++i)
    {
        NetUserEntry& e = t->entries[i];
        if (!(e.entryFlags & NET_UE_USED))
            continue;
        qNetUserRemove(t, i);
        uint8_t local[24] = {};
        FillUserPacket(local, e, i);
        qNetNotify(s, local, NET_T_USER_LEFT, 0x0A, 24);
    }
}

// Lists every used entry, up to 256, to one index. Each packet's addressed byte is set to that
// index before it is queued.
void qNetUserSendList(NetSession* s, int index)
{
    NetUserTable* t = s->userTable;
    if (!t || !t->entries)
        return;
    int slots[256];
    int count = 0;
    for (int i = 0; i < t->capacity && count < 256; ++i)
        if (t->entries[i].entryFlags & NET_UE_USED)
            slots[count++] = i;
    BuildLists(s, NET_T_USER_LIST, slots, count, [s, index](uint8_t* packet) {
        packet[NET_HDR_ADDRESSED] = uint8_t(index);
        qNetQueuePacket(s, index, packet);
    });
}

// Unlinks both directions and leaves the table's entries as they are.
void qNetUserDetach(NetSession* s)
{
    if (s->userTable)
    {
        s->userTable->session = nullptr;
        s->userTable = nullptr;
    }
}
