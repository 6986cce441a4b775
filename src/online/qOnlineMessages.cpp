// Online session messages: building them byte for byte and applying received ones after checking them.
#include "online/qOnlineMessages.h"

#include "kernel/qkKernel.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "online/qNetPacket.h"
#include "online/qNetSession.h"
#include "online/qNet_local.h"
#include "online/qOnlinePlayerRecord.h"
#include "online/qOnlineSession.h"
#include "platform/plLogLimit.h"

#include <cstring>

namespace
{
// The first 8 bytes are the header written by qNetWriteHeader and bytes 8..11 hold the message
// kind, so each message body here starts at offset 12; a player-info message is that prefix plus
// one packed player block.
constexpr uint32_t kPlayerInfoLength = 12 + ONLINE_PLAYER_BLOCK_SIZE;
// Keeps bits 0x01, 0x02, 0x08, 0x10 and 0x80 and drops 0x8000, the mark that a record's status
// still has to be sent; for example 0x8009 & 0x9B gives 0x09.
constexpr uint32_t kStatusMask = 0x9B;

#define qOnlineMsgLog(...) qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, __VA_ARGS__)

void PutLe32(uint8_t* p, uint32_t v)
{
    qNetStore32(p, v);
}

void PutLe16(uint8_t* p, uint16_t v)
{
    qNetStore16(p, v);
}

// Clamps the session's player count into 1..ONLINE_MAX_PLAYERS (0 gives 1, anything above the
// maximum gives the maximum), so it can bound loops over tableA and checks on senders even when
// maxPlayers holds a bad value.
int32_t MaxPlayersOf(const OnlineSession* s)
{
    return s->maxPlayers < 1 ? 1 : s->maxPlayers > ONLINE_MAX_PLAYERS ? ONLINE_MAX_PLAYERS : s->maxPlayers;
}

// Decodes the four status bits into their words and ignores the rest (0x04, 0x80, 0x8000);
// statusBits itself is left to the caller, which stores either the raw bits or the bits with
// 0x8000 added.
void StatusFromBits(OnlinePlayerRecord& r, uint16_t bits, uint16_t value)
{
    r.ready = (bits & 0x01) ? 1 : 0;
    r.statusWord1 = (bits & 0x02) ? 1 : 0;
    r.statusWord2 = (bits & 0x08) ? 1 : 0;
    r.statusWord3 = (bits & 0x10) ? 1 : 0;
    r.statusValue = value;
}

// An entry of kinds 15 and 19: name (64), index, privateSlot, joinState, valueB (u8 each), valueA.
void ApplyEntry(OnlineSession* s, const uint8_t* e)
{
    const uint8_t index = e[64];
    if (index >= ONLINE_MAX_PLAYERS)
        return; // entries naming an index of 16 or more are ignored
    // Flag 0x2 is OR'ed in, so other bits already set on the record survive an update.
    OnlinePlayerRecord& r = s->tableA[index];
    qOnlineSetPlayerName(&r, e);
    r.privateSlot = e[65];
    r.joinState = e[66];
    r.valueB = e[67];
    r.valueA = int32_t(qNetLoad32(e + 68));
    r.recordFlags |= 0x2;
    r.index = index;
    // A record's index is its player's peer index (the host takes kind 0 only so), which entries omit.
    r.peerIndex = r.joinState == 4 ? index : NET_INDEX_NONE;
}

// A negative index broadcasts to every peer, any other index goes to that one peer; the
// transport's failure value becomes 0, so callers can treat any nonzero result as success, while
// qOnlineSendRecords compares the byte count with the length.
uint32_t SendThroughTransport(int index, uint8_t* packet, int length, int flags)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || !s->netSession)
        return 0;
    const uint32_t sent = index < 0 ? qNetSendAll(s->netSession, ONLINE_PACKET_TYPE, packet, length, flags)
                                    : qNetSendTo(s->netSession, index, ONLINE_PACKET_TYPE, packet, length, flags);
    return sent == uint32_t(-1) ? 0 : sent; // the transport's failure
}

// Every send in this file goes through this pointer; qOnlineSetMessageSendHook can replace it.
OnlineMessageSendFn g_onlineMessageSend = SendThroughTransport;

// The host's peer slot (index 0) of a client's transport session.
const NetPeer* HostPeerOf(const NetSession* net)
{
    // Returns the first peer slot whose index is 0; a session with no peer array yields null.
    for (int i = 0; net->peers && i < net->peerSlots; ++i)
        if (net->peers[i].index == 0)
            return &net->peers[i];
    return nullptr;
}

// Peers may send refused messages as fast as they like: one line a second (main thread only).
PlLogLimit g_refusedLog;

// Always returns 0, the same result as an unknown kind, so a handler reports a refused message as
// not applied; the line is printed only when plLogLimitLine returns nonzero.
int Refuse(const char* side, uint32_t kind, int sender, const char* why)
{
    char line[256];
    const uint64_t nowMs = uint64_t(qkKernelTicksToMilliseconds(qkKernelTicksNow()));
    if (plLogLimitLine(&g_refusedLog, nowMs, line, sizeof(line),
                       "online: %s refused message kind %u from peer %d: %s", side, kind, sender, why))
        qOnlineMsgLog("%s\n", line);
    return 0;
}
} // namespace

// The block is zeroed first so the gaps between fields (bytes 1..3, 224..227, 244..247, 262..267)
// are always sent as zero; the offsets must match the readers, which take the name at 148, index
// at 212, valueA at 228, joinState at 232, valueB at 236 and privateSlot at 256.
void qOnlinePackPlayerBlock(const OnlinePlayerRecord* r, uint8_t* out)
{
    std::memset(out, 0, ONLINE_PLAYER_BLOCK_SIZE);
    // Only one byte is kept for the peer index.
    out[0] = r->peerIndex;
    PutLe32(out + 4, uint32_t(r->ready));
    PutLe32(out + 8, uint32_t(r->inUse));
    PutLe32(out + 12, r->recordFlags);
    PutLe32(out + 16, uint32_t(r->ping));
    for (int i = 0; i < 64; ++i)
        PutLe16(out + 20 + 2 * i, r->wideName[i]);
    std::memcpy(out + 148, r->name, 64);
    PutLe32(out + 212, uint32_t(r->index));
    PutLe32(out + 216, uint32_t(r->reservedSlot));
    PutLe32(out + 220, uint32_t(r->tableBWord));
    PutLe32(out + 228, uint32_t(r->valueA));
    PutLe32(out + 232, uint32_t(r->joinState));
    PutLe32(out + 236, uint32_t(r->valueB));
    PutLe32(out + 240, uint32_t(r->statusWord1));
    PutLe32(out + 248, uint32_t(r->statusWord2));
    PutLe32(out + 252, uint32_t(r->statusWord3));
    PutLe32(out + 256, uint32_t(r->privateSlot));
    PutLe16(out + 260, r->statusValue);
    PutLe16(out + 268, r->statusBits);
    PutLe16(out + 270, r->sentStatusValue);
}

// Copies at most 63 bytes and stops at the first zero, then zero-fills the rest of name, so the
// name is always terminated; wideName takes each of the 64 bytes widened one by one, so "Ann"
// becomes 'A','n','n' followed by 61 zeros.
void qOnlineSetPlayerName(OnlinePlayerRecord* r, const uint8_t* name64)
{
    int n = 0;
    while (n < 63 && name64[n])
    {
        r->name[n] = char(name64[n]);
        ++n;
    }
    std::memset(r->name + n, 0, sizeof(r->name) - size_t(n));
    for (int i = 0; i < 64; ++i)
        r->wideName[i] = char16_t(uint8_t(r->name[i]));
}

// The header's length field is kPlayerInfoLength, which both handlers demand exactly; sender goes
// into the header, and the host checks it against the block's index.
int32_t qOnlineBuildPlayerInfo(uint8_t* out, const OnlinePlayerRecord* record, int sender)
{
    qNetWriteHeader(out, ONLINE_PACKET_TYPE, 0x22, int(kPlayerInfoLength), sender, 0);
    PutLe32(out + 8, ONLINE_MSG_PLAYER_INFO);
    qOnlinePackPlayerBlock(record, out + 12);
    return int32_t(kPlayerInfoLength);
}

// The flag is normalised to 0 or 1 in the single body byte; the client handler requires exactly 13
// bytes and stores that byte in clientFlag.
int32_t qOnlineBuildGameStarting(uint8_t* out, uint8_t flag, int sender, int addressed)
{
    qNetWriteHeader(out, ONLINE_PACKET_TYPE, 0x22, 13, sender, addressed);
    PutLe32(out + 8, ONLINE_MSG_GAME_STARTING);
    out[12] = flag ? 1 : 0;
    return 13;
}

// Fixed 112 bytes whose body is zeroed first, so a missing session or state sends zeros. Slots go
// out as free and used counts, which the client adds back together: 8 public slots with 3 used
// send 5 and 3, and the client stores 8. The 18 attributes fill offsets 40..111 exactly.
int32_t qOnlineBuildSettings(uint8_t* out, int32_t publicUsed, int32_t privateUsed, int sender, int addressed)
{
    const OnlineSession* s = qOnlineGetSession();
    const OnlineState* state = qOnlineGetOnlineState();
    qNetWriteHeader(out, ONLINE_PACKET_TYPE, 0x22, 112, sender, addressed);
    std::memset(out + 8, 0, 104);
    PutLe32(out + 8, ONLINE_MSG_SETTINGS);
    if (s)
    {
        PutLe32(out + 12, uint32_t(s->publicSlots - publicUsed));
        PutLe32(out + 16, uint32_t(publicUsed));
        PutLe32(out + 20, uint32_t(s->privateSlots - privateUsed));
        PutLe32(out + 24, uint32_t(privateUsed));
        PutLe32(out + 32, uint32_t(s->joinInProgressOption));
    }
    if (state)
    {
        PutLe32(out + 28, uint32_t(state->hostLossReported));
        PutLe32(out + 36, uint32_t(state->attributesChanged));
        for (int i = 0; i < 18; ++i)
            PutLe32(out + 40 + 4 * i, uint32_t(state->attributes[i]));
    }
    return 112;
}

// Addressed to every peer; a nonzero quitNotice makes the client also set its flag 0x8000.
int32_t qOnlineBuildGameEnded(uint8_t* out, uint32_t quitNotice, int sender)
{
    qNetWriteHeader(out, ONLINE_PACKET_TYPE, 0x22, 16, sender, NET_INDEX_ALL);
    PutLe32(out + 8, ONLINE_MSG_GAME_ENDED);
    PutLe32(out + 12, quitNotice);
    return 16;
}

// An out-of-range count falls back to ONLINE_MAX_PLAYERS, not to 1 as MaxPlayersOf does. Each
// player takes 4 bytes (bits, then value), so 4 players give 28 bytes; receivers demand exactly 12
// + 4 times their own clamped count, so both sides must agree on maxPlayers.
int32_t qOnlineBuildStatus(uint8_t* out, int32_t maxPlayers, int sender, int addressed)
{
    const OnlineSession* s = qOnlineGetSession();
    if (maxPlayers < 1 || maxPlayers > ONLINE_MAX_PLAYERS)
        maxPlayers = ONLINE_MAX_PLAYERS;
    const int32_t length = 12 + 4 * maxPlayers;
    qNetWriteHeader(out, ONLINE_PACKET_TYPE, 0x22, length, sender, addressed);
    PutLe32(out + 8, ONLINE_MSG_STATUS);
    for (int32_t i = 0; i < maxPlayers; ++i)
    {
        PutLe16(out + 12 + 4 * i, s ? s->tableA[i].statusBits : 0);
        PutLe16(out + 14 + 4 * i, s ? s->tableA[i].statusValue : 0);
    }
    return length;
}

// A bare 12-byte message, the kind and nothing else.
int32_t qOnlineBuildHostQuits(uint8_t* out, int sender)
{
    qNetWriteHeader(out, ONLINE_PACKET_TYPE, 0x08, 12, sender, NET_INDEX_ALL);
    PutLe32(out + 8, ONLINE_MSG_HOST_QUITS);
    return 12;
}

// The header is written last because its length depends on how many entries were packed. Indices
// outside the table are skipped and not counted, and at most ONLINE_RECORDS_PER_PACKET entries are
// taken, so out must hold 16 plus that many entries. The entry layout is the one ApplyEntry reads.
int32_t qOnlineBuildRecords(uint8_t* out, const int32_t* indices, int32_t count, int sender, int addressed)
{
    const OnlineSession* s = qOnlineGetSession();
    int32_t n = 0;
    for (int32_t i = 0; s && i < count && n < ONLINE_RECORDS_PER_PACKET; ++i)
    {
        const int32_t index = indices[i];
        if (index < 0 || index >= ONLINE_MAX_PLAYERS)
            continue;
        const OnlinePlayerRecord& r = s->tableA[index];
        uint8_t* e = out + 16 + ONLINE_PLAYER_ENTRY_SIZE * uint32_t(n);
        std::memcpy(e, r.name, 64);
        e[64] = uint8_t(index);
        e[65] = uint8_t(r.privateSlot);
        e[66] = uint8_t(r.joinState);
        e[67] = uint8_t(r.valueB);
        PutLe32(e + 68, uint32_t(r.valueA));
        ++n;
    }
    const int32_t length = 16 + int32_t(ONLINE_PLAYER_ENTRY_SIZE) * n;
    qNetWriteHeader(out, ONLINE_PACKET_TYPE, 0, length, sender, addressed);
    PutLe32(out + 8, ONLINE_MSG_RECORDS);
    PutLe32(out + 12, uint32_t(n));
    return length;
}

// Keys are packed densely in bit order: a mask with bits 1 and 5 puts keys[1] at offset 20 and
// keys[5] at 24, for a length of 28. The host reads them back in the same order. Mask bits at or
// above ONLINE_MAX_PLAYERS are cleared before the mask is written.
int32_t qOnlineBuildAcknowledgement(uint8_t* out, uint64_t mask, const uint32_t* keys, int sender)
{
    int32_t m = 0;
    for (int i = 0; i < ONLINE_MAX_PLAYERS; ++i)
        if (mask & (uint64_t(1) << i))
            PutLe32(out + 20 + 4 * m++, keys[i]);
    mask &= (uint64_t(1) << ONLINE_MAX_PLAYERS) - 1;
    const int32_t length = 20 + 4 * m;
    qNetWriteHeader(out, ONLINE_PACKET_TYPE, 0, length, sender, 0);
    PutLe32(out + 8, ONLINE_MSG_ACKNOWLEDGE);
    PutLe32(out + 12, uint32_t(mask));
    PutLe32(out + 16, uint32_t(mask >> 32));
    return length;
}

// Fills the row with the name hash of each joined record (joinState 4) and 0 for every other
// record, and marks joined records in use. The host's own row is the reference that
// qOnlineSendRecords compares each peer's acknowledged row against.
void qOnlineRefreshNameKeys(int32_t row)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || row < 0 || row >= ONLINE_MAX_PLAYERS)
        return;
    OnlinePlayerSyncRow& r = s->syncRows[row];
    for (int i = 0; i < ONLINE_MAX_PLAYERS; ++i)
    {
        OnlinePlayerRecord& p = s->tableA[i];
        if (p.joinState == 4)
        {
            p.inUse = 1;
            r.nameKey[i] = qkNameHash(p.name);
        }
        else
            r.nameKey[i] = 0;
    }
    r.waiting = 0;
}

// Returns 1 when the message was applied and 0 on bad framing, an unknown kind or a refusal; the
// header's length field must equal the received length exactly.
int qOnlineHandleHostMessage(const uint8_t* packet, uint32_t length)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || !packet || length < 12 || qNetLoad16(packet + NET_HDR_LENGTH) != length)
        return 0;
    const uint32_t kind = qNetLoad32(packet + 8);
    const int sender = packet[NET_HDR_SENDER];
    const int32_t maxPlayers = MaxPlayersOf(s);
    // Keeping sender below the clamped player count also bounds the syncRows index used by the
    // acknowledgement case.
    if (sender >= maxPlayers)
        return Refuse("host", kind, sender, "sender outside the session");
    switch (kind)
    {
    case ONLINE_MSG_PLAYER_INFO:
    {
        if (length != kPlayerInfoLength)
            return Refuse("host", kind, sender, "length");
        const uint8_t* block = packet + 12;
        const int32_t index = int32_t(qNetLoad32(block + 212));
        // A client describes only its own record: bounded by the session and named by its own index.
        if (index < 0 || index >= maxPlayers || index != sender)
            return Refuse("host", kind, sender, "record index");
        OnlinePlayerRecord& r = s->tableA[index];
        // The block's joinState is ignored: a described record restarts at 1, and
        // qOnlineUpdateLobbyPlayers moves it to 2 and then 4 over its next two calls. The peer
        // index comes from the header, not the block.
        r.joinState = 1;
        qOnlineSetPlayerName(&r, block + 148);
        r.peerIndex = uint8_t(sender);
        r.recordFlags |= 0x2;
        r.privateSlot = int32_t(qNetLoad32(block + 256));
        r.valueB = int32_t(qNetLoad32(block + 236));
        r.valueA = int32_t(qNetLoad32(block + 228));
        // Rebuilds the host's own key row; this record now has joinState 1, so its key stays 0
        // until a refresh made after it reaches 4.
        qOnlineRefreshNameKeys(s->ownIndex);
        s->listBuilt = 0;
        return 1;
    }
    case ONLINE_MSG_STATUS:
    {
        if (length != uint32_t(12 + 4 * maxPlayers))
            return Refuse("host", kind, sender, "length");
        // Only records owned by the sender (peerIndex equal to it) take the entries, so a client
        // cannot change another player's status.
        for (int32_t i = 0; i < maxPlayers; ++i)
        {
            OnlinePlayerRecord& r = s->tableA[i];
            if (r.peerIndex != sender)
                continue;
            const uint16_t bits = qNetLoad16(packet + 12 + 4 * i);
            StatusFromBits(r, bits, qNetLoad16(packet + 14 + 4 * i));
            r.statusBits = uint16_t(bits | 0x8000); // passed on in the host's next broadcast
        }
        return 1;
    }
    case ONLINE_MSG_ACKNOWLEDGE:
    {
        // The body must be the 8-byte mask plus a whole number of 4-byte keys.
        if (length < 20 || (length - 20) % 4 != 0)
            return Refuse("host", kind, sender, "length");
        const uint64_t mask = uint64_t(qNetLoad32(packet + 12)) | uint64_t(qNetLoad32(packet + 16)) << 32;
        OnlinePlayerSyncRow& row = s->syncRows[sender];
        const uint32_t keys = (length - 20) / 4;
        uint32_t next = 0;
        // Keys are taken in mask-bit order; a set bit with no key left, and any clear bit, stores
        // 0. A mask with bits 0 and 2 but one key sets nameKey[0] and leaves nameKey[2] at 0.
        for (int i = 0; i < ONLINE_MAX_PLAYERS; ++i)
        {
            if ((mask & (uint64_t(1) << i)) && next < keys)
                row.nameKey[i] = qNetLoad32(packet + 20 + 4 * next++);
            else
                row.nameKey[i] = 0;
        }
        // Clearing waiting lets qOnlineSendRecords send this peer its next batch without waiting
        // for the 1500 ms timeout.
        row.waiting = 0;
        return 1;
    }
    default:
        return 0;
    }
}

int qOnlineHandleClientMessage(const uint8_t* packet, uint32_t length)
{
    OnlineSession* s = qOnlineGetSession();
    OnlineState* state = qOnlineGetOnlineState();
    if (!s || !state || !packet || length < 12 || qNetLoad16(packet + NET_HDR_LENGTH) != length)
        return 0;
    const uint32_t kind = qNetLoad32(packet + 8);
    const int sender = packet[NET_HDR_SENDER];
    const int32_t maxPlayers = MaxPlayersOf(s);
    const bool fromHost = sender == 0;
    switch (kind)
    {
    case ONLINE_MSG_PLAYER_INFO:
    {
        if (length != kPlayerInfoLength)
            return Refuse("client", kind, sender, "length");
        const uint8_t* block = packet + 12;
        const int32_t index = int32_t(qNetLoad32(block + 212));
        // Unlike the host, the client accepts this kind from any sender and takes the block's
        // joinState as sent.
        if (index < 0 || index >= maxPlayers)
            return Refuse("client", kind, sender, "record index");
        OnlinePlayerRecord& r = s->tableA[index];
        qOnlineSetPlayerName(&r, block + 148);
        r.joinState = int32_t(qNetLoad32(block + 232));
        r.recordFlags |= 0x2;
        r.privateSlot = int32_t(qNetLoad32(block + 256));
        r.valueB = int32_t(qNetLoad32(block + 236));
        r.valueA = int32_t(qNetLoad32(block + 228));
        s->listBuilt = 0;
        return 1;
    }
    case ONLINE_MSG_GAME_STARTING:
        if (!fromHost)
            return Refuse("client", kind, sender, "not from the host");
        if (length != 13)
            return Refuse("client", kind, sender, "length");
        state->clientFlag = packet[12];
        // The current records are copied into tableB with tableBWord zeroed before the machine
        // moves to state 176, sub-state 7.
        std::memcpy(s->tableB, s->tableA, sizeof(s->tableB));
        for (OnlinePlayerRecord& r : s->tableB)
            r.tableBWord = 0;
        qOnlineSetState(176, 7);
        s->flags |= 0x4;
        return 1;
    case ONLINE_MSG_SETTINGS:
    {
        if (!fromHost)
            return Refuse("client", kind, sender, "not from the host");
        if (length != 112)
            return Refuse("client", kind, sender, "length");
        // Totals are rebuilt by adding the free and used counts that qOnlineBuildSettings split
        // apart.
        s->publicSlots = int32_t(qNetLoad32(packet + 12) + qNetLoad32(packet + 16));
        s->privateSlots = int32_t(qNetLoad32(packet + 20) + qNetLoad32(packet + 24));
        state->hostLossReported = int32_t(qNetLoad32(packet + 28));
        s->joinInProgressOption = int32_t(qNetLoad32(packet + 32));
        state->attributesChanged = int32_t(qNetLoad32(packet + 36));
        for (int i = 0; i < 18; ++i)
            state->attributes[i] = int32_t(qNetLoad32(packet + 40 + 4 * i));
        s->flags &= ~0x800u;
        return 1;
    }
    case ONLINE_MSG_GAME_ENDED:
        if (!fromHost)
            return Refuse("client", kind, sender, "not from the host");
        if (length != 16)
            return Refuse("client", kind, sender, "length");
        // Flag 0x80 is always set; 0x8000 is added only when the quit-notice word is nonzero.
        s->flags |= 0x80;
        if (qNetLoad32(packet + 12) != 0)
            s->flags |= 0x8000;
        return 1;
    case ONLINE_MSG_CLOCK:
    {
        if (!fromHost)
            return Refuse("client", kind, sender, "not from the host");
        if (length != 16)
            return Refuse("client", kind, sender, "length");
        NetSession* net = s->netSession;
        const NetPeer* host = net ? HostPeerOf(net) : nullptr;
        if (!host)
            return Refuse("client", kind, sender, "no host peer");
        // The host's time comes from outside: the sum wraps rather than overflows.
        const uint32_t halfTrip = host->pingMs > 0 ? uint32_t(host->pingMs / 2) : 0;
        // A host time of 10000 with an 80 ms ping stores 10040; a ping of zero or less adds
        // nothing, and createdAt is stamped at the same moment.
        net->clockOffsetMs = int32_t(qNetLoad32(packet + 12) + halfTrip);
        net->createdAt = qNetNow();
        return 1;
    }
    case ONLINE_MSG_STATUS:
    {
        if (!fromHost)
            return Refuse("client", kind, sender, "not from the host");
        if (length != uint32_t(12 + 4 * maxPlayers))
            return Refuse("client", kind, sender, "length");
        for (int32_t i = 0; i < maxPlayers; ++i)
        {
            OnlinePlayerRecord& r = s->tableA[i];
            // Records owned by this client keep their local status; entries for the others
            // overwrite bits and value.
            if (r.peerIndex != s->ownIndex)
            {
                const uint16_t bits = qNetLoad16(packet + 12 + 4 * i);
                StatusFromBits(r, bits, qNetLoad16(packet + 14 + 4 * i));
                r.statusBits = bits;
            }
            // Every record in range is then masked, so none keeps the 0x8000 mark after a host
            // status message.
            r.statusBits &= kStatusMask;
        }
        return 1;
    }
    case ONLINE_MSG_RECORDS_ALL:
    case ONLINE_MSG_RECORDS:
    {
        if (!fromHost)
            return Refuse("client", kind, sender, "not from the host");
        // RECORDS_ALL has no count word and its entries start at 12; RECORDS has a count at 12 and
        // entries from 16. For RECORDS, a length of 16 plus two entries gives n = 2, and the count
        // word must say 2.
        const uint32_t first = kind == ONLINE_MSG_RECORDS ? 16 : 12;
        if (length < first || (length - first) % ONLINE_PLAYER_ENTRY_SIZE != 0)
            return Refuse("client", kind, sender, "length");
        const uint32_t n = (length - first) / ONLINE_PLAYER_ENTRY_SIZE;
        if (kind == ONLINE_MSG_RECORDS && qNetLoad32(packet + 12) != n)
            return Refuse("client", kind, sender, "entry count");
        for (uint32_t i = 0; i < n; ++i)
            ApplyEntry(s, packet + first + ONLINE_PLAYER_ENTRY_SIZE * i);
        s->listBuilt = 0;
        // Only the counted form sets syncNeeded.
        if (kind == ONLINE_MSG_RECORDS)
            s->syncNeeded = 1;
        return 1;
    }
    case ONLINE_MSG_HOST_QUITS:
        if (!fromHost)
            return Refuse("client", kind, sender, "not from the host");
        // No length check beyond the 12-byte minimum; any extra bytes are ignored.
        s->flags |= 0x8000;
        qOnlineSetState(175, 7);
        return 1;
    default:
        return 0;
    }
}

void qOnlineSetMessageSendHook(OnlineMessageSendFn send)
{
    // A null hook restores the transport send.
    g_onlineMessageSend = send ? send : SendThroughTransport;
}

// The host (ownIndex 0) sends every record marked 0x8000 to all peers; a client sends only its own
// marked records, and only to the host. Marks are cleared as entries are packed, even if the send
// then fails, and unmarked entries stay zero. Returns 0 when nothing is marked.
int qOnlineSendStatus(int32_t ownIndex)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return 0;
    const int32_t maxPlayers = MaxPlayersOf(s);
    uint8_t packet[12 + 4 * ONLINE_MAX_PLAYERS] = {};
    bool any = false;
    for (int32_t i = 0; i < maxPlayers; ++i)
    {
        OnlinePlayerRecord& r = s->tableA[i];
        const bool take = (r.statusBits & 0x8000) && (ownIndex == 0 || r.peerIndex == ownIndex);
        if (!take)
            continue;
        PutLe16(packet + 12 + 4 * i, r.statusBits);
        PutLe16(packet + 14 + 4 * i, r.statusValue);
        r.statusBits &= kStatusMask;
        any = true;
    }
    if (!any)
        return 0;
    const int32_t length = 12 + 4 * maxPlayers;
    qNetWriteHeader(packet, ONLINE_PACKET_TYPE, 0x22, length, ownIndex, ownIndex == 0 ? NET_INDEX_ALL : 0);
    PutLe32(packet + 8, ONLINE_MSG_STATUS);
    return g_onlineMessageSend(ownIndex == 0 ? -1 : 0, packet, length, 0x22) != 0 ? 1 : 0;
}

// The masks are cleared first, so either early return leaves them zero; entries 0 and 1 of
// statusMasks stay zero on every path.
void qOnlineUpdatePlayerStatus()
{
    OnlineSession* s = qOnlineGetSession();
    OnlineState* state = qOnlineGetOnlineState();
    if (!s || !state)
        return;
    std::memset(state->statusMasks, 0, sizeof(state->statusMasks));
    state->readyMask = 0;
    if (!s->userTable || !s->netSession)
        return;
    uint32_t joined = 0, ready = 0, secondByPeer = 0, thirdByRecord = 0;
    bool allReady = true, changed = false;
    for (int32_t i = 0; i < ONLINE_MAX_PLAYERS; ++i)
    {
        OnlinePlayerRecord& r = s->tableA[i];
        const uint32_t c = 1u << i;
        // A record that is not joined is freed, and if it still holds a reserved slot the lobby
        // cannot count as all ready.
        if (r.joinState != 4)
        {
            r.inUse = 0;
            if (r.reservedSlot)
                allReady = false;
            continue;
        }
        if (!r.inUse)
        {
            r.inUse = 1;
            r.reservedSlot = 0;
        }
        // statusWord1 is cleared on every joined record and statusWord2 only on this side's own
        // records, before the masks and bits are built from them.
        const bool mine = r.peerIndex == s->ownIndex;
        r.newFlag = 0;
        r.statusWord1 = 0;
        if (mine)
            r.statusWord2 = 0;
        joined |= c;
        if (r.ready)
            ready |= c;
        else
            allReady = false;
        // The second mask is indexed by peer and the third by record index; peers at 32 or above
        // are left out because the mask has 32 bits.
        if (r.statusWord2 && r.peerIndex < 32)
            secondByPeer |= 1u << r.peerIndex;
        if (r.statusWord3)
            thirdByRecord |= c;
        if (!mine)
            continue;
        const uint16_t bits = uint16_t((r.ready ? 0x01 : 0) | (r.statusWord1 ? 0x02 : 0) | (r.statusWord2 ? 0x08 : 0) |
                                       (r.statusWord3 ? 0x10 : 0));
        // New bits, or an unchanged set of bits with a new value since the last send, mark the own
        // record with 0x8000; sentStatusValue records the value so the same value is not marked
        // twice.
        if (bits != (r.statusBits & kStatusMask))
        {
            r.statusBits = uint16_t(bits | 0x8000);
            changed = true;
        }
        else if (r.statusValue != r.sentStatusValue)
        {
            r.statusBits |= 0x8000;
            r.sentStatusValue = r.statusValue;
            changed = true;
        }
    }
    // A change in the joined set always flags the lobby as changed and sends status; otherwise the
    // host sends on every call, and a client only when its own record changed.
    if (joined != state->joinedMask)
    {
        state->joinedMask = joined;
        state->lobbyChanged = 1;
        qOnlineSendStatus(s->ownIndex);
    }
    else if (changed || s->ownIndex == 0)
        qOnlineSendStatus(s->ownIndex);
    s->tableAValid = 1;
    state->allReady = allReady ? 1 : 0;
    state->statusMasks[2] = secondByPeer;
    state->statusMasks[3] = thirdByRecord;
    state->readyMask = ready;
}

namespace
{
// Kind 1 (with flag) or kind 2 to each remote joined player's peer, once.
int SendToEachClient(uint32_t kind, uint8_t flag)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || s->ownIndex != 0)
        return 0;
    uint32_t sentTo = 0;
    int sent = 0;
    for (int32_t i = 0; i < MaxPlayersOf(s); ++i)
    {
        const OnlinePlayerRecord& r = s->tableA[i];
        const int peer = r.peerIndex;
        if (r.joinState != 4 || peer == 0 || peer >= ONLINE_MAX_PLAYERS || (sentTo & (1u << peer)))
            continue;
        sentTo |= 1u << peer;
        uint8_t packet[ONLINE_MESSAGE_MAX];
        // Settings are built with no used slots, so the free counts sent equal the totals.
        const int32_t length = kind == ONLINE_MSG_GAME_STARTING ? qOnlineBuildGameStarting(packet, flag, 0, peer)
                                                                : qOnlineBuildSettings(packet, 0, 0, 0, peer);
        if (g_onlineMessageSend(peer, packet, length, 0x22) != 0)
            ++sent;
    }
    return sent;
}
} // namespace

int qOnlineSendGameStarting(uint8_t flag)
{
    return SendToEachClient(ONLINE_MSG_GAME_STARTING, flag);
}

// The packet carries attributesChanged before it is cleared here, so the trigger in
// qOnlineUpdateLobbyPlayers fires once for each change.
int qOnlineSendSettings()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return 0;
    s->listBuilt = 0;
    const int sent = SendToEachClient(ONLINE_MSG_SETTINGS, 0);
    if (OnlineState* state = qOnlineGetOnlineState())
        state->attributesChanged = 0;
    return sent;
}

// Client only. The header's sender is ownIndex, and the host refuses any block whose index differs
// from the sender, so the host accepts the message only when index equals ownIndex. joinState is
// left at 0 because the host sets it to 1 on receipt.
int qOnlineSendPlayerInfo(int32_t index)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || s->ownIndex <= 0 || index < 0 || index >= MaxPlayersOf(s))
        return 0;
    OnlinePlayerRecord r{};
    qOnlineSetPlayerName(&r, reinterpret_cast<const uint8_t*>(s->localPlayer.name));
    r.index = index;
    r.peerIndex = uint8_t(s->ownIndex);
    r.privateSlot = s->localPlayer.joinFlag;
    r.valueB = s->defaultPlayerValue;
    uint8_t packet[12 + ONLINE_PLAYER_BLOCK_SIZE];
    const int32_t length = qOnlineBuildPlayerInfo(packet, &r, s->ownIndex);
    s->listBuilt = 0;
    return g_onlineMessageSend(0, packet, length, 0x22) != 0 ? 1 : 0;
}

int qOnlineSendGameEnded()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || s->ownIndex != 0)
        return 0;
    uint8_t packet[16];
    // The quit-notice word tells clients whether a host-quit message was already sent.
    const int32_t length = qOnlineBuildGameEnded(packet, uint32_t(s->quitNoticeSent), 0);
    return g_onlineMessageSend(-1, packet, length, 0x22) != 0 ? 1 : 0;
}

// quitNoticeSent limits this to one notice per session, and it is set before the send, so a failed
// send is not retried.
int qOnlineSendHostQuit()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || s->ownIndex != 0 || s->quitNoticeSent || !s->userTable || !s->netSession)
        return 0;
    s->quitNoticeSent = 1;
    uint8_t packet[12];
    const int32_t length = qOnlineBuildHostQuits(packet, 0);
    return g_onlineMessageSend(-1, packet, length, 0x08) != 0 ? 1 : 0;
}

int qOnlineSendAcknowledgement()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || s->ownIndex <= 0 || s->ownIndex >= ONLINE_MAX_PLAYERS)
        return 0;
    const OnlinePlayerSyncRow& row = s->syncRows[s->ownIndex];
    // Only nonzero keys set mask bits; the host stores 0 for any clear bit, so a zero key and an
    // absent key end the same.
    uint64_t mask = 0;
    for (int i = 0; i < ONLINE_MAX_PLAYERS; ++i)
        if (row.nameKey[i] != 0)
            mask |= uint64_t(1) << i;
    uint8_t packet[20 + 4 * ONLINE_MAX_PLAYERS];
    const int32_t length = qOnlineBuildAcknowledgement(packet, mask, row.nameKey, s->ownIndex);
    return g_onlineMessageSend(0, packet, length, 0) != 0 ? 1 : 0;
}

void qOnlineSendRecords()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || s->ownIndex != 0 || !s->netSession)
        return;
    const int32_t maxPlayers = MaxPlayersOf(s);
    // One peer is served per call in turn; the cursor is normalised so a negative value still
    // lands in range. With 4 players and a cursor of 3, peer 3 is served and the cursor becomes 0.
    const int32_t peer = ((s->syncPeerCursor % maxPlayers) + maxPlayers) % maxPlayers;
    s->syncPeerCursor = (peer + 1) % maxPlayers;
    const NetPeer* slot = peer == s->ownIndex ? nullptr : qNetFindPeer(s->netSession, peer);
    if (!slot || !(slot->flags & (NET_PF_CONNECTED | NET_PF_PRESENT)))
        return;
    OnlinePlayerSyncRow& row = s->syncRows[peer];
    const OnlinePlayerSyncRow& own = s->syncRows[s->ownIndex];
    // A peer with an unanswered batch is skipped. After 1500 ms the wait is dropped, but the
    // resend happens on that peer's next turn.
    if (row.waiting)
    {
        if (qkKernelTicksToMilliseconds(qNetNow() - row.sentTime) >= 1500.0)
            row.waiting = 0;
        return;
    }
    int32_t indices[ONLINE_RECORDS_PER_PACKET];
    int32_t n = 0;
    int32_t at = ((s->syncRecordCursor % maxPlayers) + maxPlayers) % maxPlayers;
    // Walks at most one full lap from syncRecordCursor, collecting joined records whose host key
    // differs from the key the peer acknowledged. A full batch saves the position so the next
    // batch continues from there; otherwise the walk restarts at 0.
    for (int32_t walked = 0; walked < maxPlayers && n < ONLINE_RECORDS_PER_PACKET; ++walked)
    {
        OnlinePlayerRecord& r = s->tableA[at];
        if (r.joinState == 4)
        {
            r.inUse = 1;
            if (own.nameKey[at] != row.nameKey[at])
            {
                indices[n++] = at;
                row.waiting = 1;
                row.sentTime = qNetNow();
            }
        }
        at = (at + 1) % maxPlayers;
    }
    s->syncRecordCursor = n == ONLINE_RECORDS_PER_PACKET ? at : 0;
    if (n == 0)
        return;
    uint8_t packet[ONLINE_MESSAGE_MAX];
    const int32_t length = qOnlineBuildRecords(packet, indices, n, 0, peer);
    // Success needs the full length to be sent; on any shortfall waiting is cleared so the batch
    // is rebuilt on the peer's next turn.
    if (g_onlineMessageSend(peer, packet, length, 0) == uint32_t(length))
        s->listBuilt = 0;
    else
        row.waiting = 0;
}

// Advances each record one step per call: 1 to 2, 2 to 4 (newly joined), 5 to 0 (slot freed, peer
// index set to 254), 6 back to 4. New joins, freed slots or changed attributes send settings and
// rebuild the host's key row before the record sync step that runs on every call.
void qOnlineUpdateLobbyPlayers()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return;
    bool publish = false;
    for (int32_t i = 0; i < MaxPlayersOf(s); ++i)
    {
        OnlinePlayerRecord& r = s->tableA[i];
        switch (r.joinState)
        {
        case 1:
            r.joinState = 2;
            break;
        case 2:
            r.joinState = 4;
            r.newFlag = 1;
            r.inUse = 1;
            publish = true;
            break;
        case 4:
            r.inUse = 1;
            break;
        case 5:
            r.joinState = 0;
            r.inUse = 0;
            r.peerIndex = 254;
            r.reservedSlot = 0;
            r.newFlag = 0;
            publish = true;
            break;
        case 6:
            r.joinState = 4;
            break;
        default:
            break;
        }
    }
    const OnlineState* state = qOnlineGetOnlineState();
    if (publish || (state && state->attributesChanged))
    {
        qOnlineSendSettings();
        qOnlineRefreshNameKeys(s->ownIndex);
    }
    qOnlineSendRecords();
}
