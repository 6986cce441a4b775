// Online session messages: golden packets per kind and the checks on received ones.
#include "OnlineTestSupport.h"

#include "kernel/qkNameHash.h"
#include "online/qNet_local.h"
#include "online/qOnlineMessages.h"
#include "online/qNetSession.h"

#include <cstring>

namespace onlinetest
{
namespace
{
uint32_t Le32(const uint8_t* p)
{
    // Builds the word from single bytes, lowest first, so the checks read the wire order whatever
    // the host's byte order: bytes 04 03 02 01 give 0x01020304.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
    // Low byte first, so bytes EF BE read as 0xBEEF. The shift is done in int before the value is
    // narrowed to 16 bits.
    return uint16_t(p[0] | p[1] << 8);
}

// Each test starts with the online layer attached and a session of four players, so record and
// sender indices 0 to 3 are in range unless a test raises maxPlayers.
class OnlineMessagesTest : public OnlineTest
{
  protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        // The session is fetched only after attaching and kept for the whole test. The maxPlayers
        // of 4 is the bound that later tests expect senders and record indices to be refused
        // against.
        StartAttached();
        session = qOnlineGetSession();
        session->maxPlayers = 4;
    }
    // Copies the name into a zeroed 64-byte buffer, so it reaches the record terminated and
    // zero-padded. It then gives the record its own index and joinState 4, which the golden
    // player-info packet reads back. Names must stay under 64 bytes.
    void Name(int32_t index, const char* name)
    {
        uint8_t raw[64] = {};
        std::memcpy(raw, name, std::strlen(name));
        qOnlineSetPlayerName(&session->tableA[index], raw);
        session->tableA[index].index = index;
        session->tableA[index].joinState = 4;
    }
    OnlineSession* session = nullptr;
    // The room past ONLINE_MESSAGE_MAX keeps lengths such as n + 4, which are handed to the
    // handlers, inside the buffer.
    uint8_t packet[ONLINE_MESSAGE_MAX + 64] = {};
};

// Checks a 12-byte header. Byte 0 is 37, byte 1 holds the flags, bytes 2 and 3 the total length,
// byte 6 the sender, byte 7 the addressed peer and bytes 8 to 11 the kind. Bytes 4 and 5 are not
// checked. Addressed 255 is what the broadcast builders below write.
void ExpectHeader(const uint8_t* p, int flags, int length, int sender, int addressed, uint32_t kind)
{
    EXPECT_EQ(p[0], 37);
    EXPECT_EQ(p[1], flags);
    EXPECT_EQ(Le16(p + 2), length);
    EXPECT_EQ(p[6], sender);
    EXPECT_EQ(p[7], addressed);
    EXPECT_EQ(Le32(p + 8), kind);
}

TEST_F(OnlineMessagesTest, GoldenPacketsPerKind)
{
    Name(1, "Ann");
    OnlinePlayerRecord& r = session->tableA[1];
    r.peerIndex = 1;
    r.valueA = 0x01020304;
    r.valueB = 7;
    r.privateSlot = 1;
    r.statusBits = 0x8009;
    r.statusValue = 0xBEEF;
    // Player info is kind 0 and takes 12 header bytes plus a 272-byte body. The last argument, 1,
    // lands in byte 6 as the sender.
    ASSERT_EQ(qOnlineBuildPlayerInfo(packet, &r, 1), 284);
    ExpectHeader(packet, 0x22, 284, 1, 0, 0);
    EXPECT_EQ(packet[12], 1);                         // peer index
    EXPECT_EQ(Le16(packet + 12 + 20), u'A');          // wide name
    // The narrow name is compared with its terminator, which shows that the zero padding from Name
    // survives into the body.
    EXPECT_EQ(std::memcmp(packet + 12 + 148, "Ann\0", 4), 0);
    EXPECT_EQ(Le32(packet + 12 + 212), 1u);           // index
    EXPECT_EQ(Le32(packet + 12 + 228), 0x01020304u);  // valueA
    EXPECT_EQ(Le32(packet + 12 + 232), 4u);           // joinState
    EXPECT_EQ(Le32(packet + 12 + 236), 7u);           // valueB
    EXPECT_EQ(Le32(packet + 12 + 256), 1u);           // privateSlot
    EXPECT_EQ(Le16(packet + 12 + 260), 0xBEEF);
    EXPECT_EQ(Le16(packet + 12 + 268), 0x8009);

    // The arguments are the body byte, the sender and the addressed peer: value 1 goes to byte 12,
    // sender 0 and peer 2 go to the header. 12 header bytes plus 1 give 13.
    ASSERT_EQ(qOnlineBuildGameStarting(packet, 1, 0, 2), 13);
    ExpectHeader(packet, 0x22, 13, 0, 2, 1);
    EXPECT_EQ(packet[12], 1);

    // These session fields and state flags feed the nine words compared below. The value 9 stored
    // in attributes[1] comes out as the last word.
    session->publicSlots = 3;
    session->privateSlots = 1;
    session->joinInProgressOption = 1;
    state.hostLossReported = 1;
    state.attributesChanged = 1;
    state.attributes[1] = 9; // attribute 2: match type
    // The body runs to 100 bytes (112 minus 12), but only its first 36 bytes, nine words, are
    // pinned here.
    ASSERT_EQ(qOnlineBuildSettings(packet, 2, 1, 0, 3), 112);
    ExpectHeader(packet, 0x22, 112, 0, 3, 2);
    const uint32_t settings[] = {1, 2, 0, 1, 1, 1, 1, 0, 9};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Le32(packet + 12 + 4 * i), settings[i]) << i;

    // No peer argument is passed, and the header is still addressed to 255. The body is the single
    // word 1, so 12 + 4 = 16.
    ASSERT_EQ(qOnlineBuildGameEnded(packet, 1, 0), 16);
    ExpectHeader(packet, 0x22, 16, 0, 255, 3);
    EXPECT_EQ(Le32(packet + 12), 1u);

    // The status body has 4 bytes per player, so 12 + 4 × 4 = 28. Record 1's slot starts at body
    // offset 4: statusBits at 12+4 and statusValue at 14+4.
    ASSERT_EQ(qOnlineBuildStatus(packet, 4, 0, 255), 28);
    ExpectHeader(packet, 0x22, 28, 0, 255, 14);
    EXPECT_EQ(Le16(packet + 12 + 4), 0x8009);
    EXPECT_EQ(Le16(packet + 14 + 4), 0xBEEF);

    // Host-quit is a bare header and the only kind here with flags 0x08.
    ASSERT_EQ(qOnlineBuildHostQuits(packet, 0), 12);
    ExpectHeader(packet, 0x08, 12, 0, 255, 18);

    const int32_t indices[] = {1};
    // Kind 19 holds a 4-byte count followed by 72-byte entries: a 64-byte name, then index,
    // peerIndex, joinState and the low byte of valueB, then valueA as a 32-bit word at offset 68.
    // One entry gives 16 + 72 = 88.
    ASSERT_EQ(qOnlineBuildRecords(packet, indices, 1, 0, 2), 16 + 72);
    ExpectHeader(packet, 0, 88, 0, 2, 19);
    EXPECT_EQ(Le32(packet + 12), 1u);
    EXPECT_EQ(std::memcmp(packet + 16, "Ann", 4), 0);
    EXPECT_EQ(packet[16 + 64], 1);
    EXPECT_EQ(packet[16 + 65], 1);
    EXPECT_EQ(packet[16 + 66], 4);
    EXPECT_EQ(packet[16 + 67], 7);
    EXPECT_EQ(Le32(packet + 16 + 68), 0x01020304u);

    uint32_t keys[16] = {};
    keys[0] = 0xAAAA0000;
    keys[3] = 0xBBBB0003;
    // Mask 0x9 sets bits 0 and 3, so only keys[0] and keys[3] are packed, in bit order, from byte
    // 20. Two keys give 20 + 8 = 28. Bytes 16 to 19 are not checked.
    ASSERT_EQ(qOnlineBuildAcknowledgement(packet, 0x9, keys, 2), 28);
    ExpectHeader(packet, 0, 28, 2, 0, 20);
    EXPECT_EQ(Le32(packet + 12), 0x9u);
    EXPECT_EQ(Le32(packet + 20), 0xAAAA0000u);
    EXPECT_EQ(Le32(packet + 24), 0xBBBB0003u);
}

TEST_F(OnlineMessagesTest, RecordsPacketCarriesAtMostSevenEntries)
{
    session->maxPlayers = 16;
    int32_t indices[16];
    for (int32_t i = 0; i < 16; ++i)
    {
        Name(i, "P");
        indices[i] = i;
    }
    // Sixteen records are requested but only seven fit: 16 + 7 × 72 = 520. The count word agrees
    // with that.
    EXPECT_EQ(qOnlineBuildRecords(packet, indices, 16, 0, 1), 16 + 504);
    EXPECT_EQ(Le32(packet + 12), 7u);
}

TEST_F(OnlineMessagesTest, HostTakesPlayerInfoOnlyForTheSendersOwnRecord)
{
    OnlinePlayerRecord r{};
    r.index = 2;
    // A name filled to the end with no terminator shows that the stored copy is cut to 63
    // characters and terminated.
    std::memset(r.name, 'Z', sizeof(r.name)); // no terminator
    r.valueA = 5;
    struct Case
    {
        const char* what;
        int sender;
        int32_t index;
        int expected;
    };
    // Only the first case, where the sender owns record 2, is accepted. A different sender
    // claiming record 2 is refused, and so are indices past maxPlayers 4 (even with a matching
    // sender 200), past the table, or below zero.
    const Case cases[] = {
        {"own record", 2, 2, 1},
        {"another's record", 3, 2, 0},
        {"index past maxPlayers", 200, 200, 0},
        {"index past the table", 2, 0x7FFFFFFF, 0},
        {"negative index", 2, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        r.index = c.index;
        const int32_t n = qOnlineBuildPlayerInfo(packet, &r, c.sender);
        EXPECT_EQ(qOnlineHandleHostMessage(packet, uint32_t(n)), c.expected);
    }
    // Only the accepted message reaches the table. Record 2 gets joinState 1 even though r carried
    // 0, and its peerIndex comes from the sender, 2. Record 3 stays unjoined.
    const OnlinePlayerRecord& got = session->tableA[2];
    EXPECT_EQ(got.joinState, 1);
    EXPECT_EQ(got.peerIndex, 2);
    EXPECT_EQ(got.valueA, 5);
    EXPECT_EQ(std::strlen(got.name), 63u); // cut and terminated
    EXPECT_EQ(got.wideName[63], 0);
    EXPECT_EQ(session->tableA[3].joinState, 0);
}

TEST_F(OnlineMessagesTest, AcknowledgementRowsAreBoundedBySender)
{
    uint32_t keys[16] = {};
    keys[1] = 0x1234;
    // The row is chosen by the sender and the column by the mask bit. Mask 0x2 from sender 3 puts
    // keys[1] into syncRows[3].nameKey[1].
    int32_t n = qOnlineBuildAcknowledgement(packet, 0x2, keys, 3);
    EXPECT_EQ(qOnlineHandleHostMessage(packet, uint32_t(n)), 1);
    EXPECT_EQ(session->syncRows[3].nameKey[1], 0x1234u);
    // With maxPlayers 4, every sender from 4 up is refused.
    for (int sender : {4, 16, 200, 254})
    {
        n = qOnlineBuildAcknowledgement(packet, 0x2, keys, sender);
        EXPECT_EQ(qOnlineHandleHostMessage(packet, uint32_t(n)), 0) << sender;
    }
    // More bits than keys: the missing ones read as 0, nothing past the packet.
    n = qOnlineBuildAcknowledgement(packet, 0x2, keys, 1);
    // The packet was built with mask 0x2, so it carries one key, 0x1234. Rewriting the mask's low
    // 16 bits to all ones makes bit 0 take that key, and every later bit reads as 0 rather than as
    // bytes past the length.
    packet[12] = 0xFF;
    packet[13] = 0xFF;
    EXPECT_EQ(qOnlineHandleHostMessage(packet, uint32_t(n)), 1);
    EXPECT_EQ(session->syncRows[1].nameKey[0], 0x1234u);
    EXPECT_EQ(session->syncRows[1].nameKey[1], 0u);
}

TEST_F(OnlineMessagesTest, ClientTakesHostKindsOnlyFromTheHost)
{
    // Every packet is built with sender 0. Only byte 6 is rewritten below, so each kind is tried
    // once from another client and once from the host.
    uint8_t packets[6][ONLINE_MESSAGE_MAX] = {};
    const int32_t indices[] = {1};
    Name(1, "Bo");
    const int32_t lengths[6] = {
        qOnlineBuildGameStarting(packets[0], 1, 0, 1),  qOnlineBuildSettings(packets[1], 0, 0, 0, 1),
        qOnlineBuildGameEnded(packets[2], 1, 0),        qOnlineBuildHostQuits(packets[3], 0),
        qOnlineBuildRecords(packets[4], indices, 1, 0, 1), qOnlineBuildStatus(packets[5], 4, 0, 255),
    };
    session->ownIndex = 1;
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        // From any sender but 0, a client refuses these kinds and leaves flags and subState
        // exactly as they were.
        packets[i][6] = 2; // another client
        const uint32_t flagsBefore = session->flags;
        const int32_t subBefore = session->subState;
        EXPECT_EQ(qOnlineHandleClientMessage(packets[i], uint32_t(lengths[i])), 0);
        EXPECT_EQ(session->flags, flagsBefore);
        EXPECT_EQ(session->subState, subBefore);
        packets[i][6] = 0; // the host
        // The checks after the loop see the combined effect of all six accepted messages, in this
        // order.
        EXPECT_EQ(qOnlineHandleClientMessage(packets[i], uint32_t(lengths[i])), 1);
    }
    EXPECT_TRUE(session->flags & 0x8000); // host quit
    EXPECT_EQ(session->subState, 175);
    EXPECT_EQ(session->state, 7);
    EXPECT_EQ(session->syncNeeded, 1);
}

TEST_F(OnlineMessagesTest, StatusLengthMustMatchMaxPlayers)
{
    session->tableA[2].peerIndex = 2;
    const int32_t n = qOnlineBuildStatus(packet, 4, 2, 0);
    // Byte 12+8 is the start of record 2's 4-byte slot, and its low bit is the ready bit.
    packet[12 + 8] = 0x01; // ready for record 2
    // The header length is rewritten to match each datagram length. That way only the slot count
    // is wrong: one slot short, one slot over, or the header alone.
    for (uint32_t length : {uint32_t(n - 4), uint32_t(n + 4), 12u})
    {
        qNetStore16(packet + 2, uint16_t(length));
        EXPECT_EQ(qOnlineHandleHostMessage(packet, length), 0) << length;
    }
    qNetStore16(packet + 2, uint16_t(n));
    EXPECT_EQ(qOnlineHandleHostMessage(packet, uint32_t(n)), 1);
    EXPECT_EQ(session->tableA[2].ready, 1);
    // The host keeps the received ready bit and adds 0x8000. Later tests show 0x8000 marks a
    // record to go out in the next status send, after which it is cleared.
    EXPECT_EQ(session->tableA[2].statusBits, 0x8001); // passed on
}

TEST_F(OnlineMessagesTest, RecordEntriesPastTheTableAreIgnored)
{
    session->ownIndex = 1;
    const int32_t indices[] = {0};
    Name(0, "Host");
    const int32_t n = qOnlineBuildRecords(packet, indices, 1, 0, 1);
    // The entry's index byte is set to 40, past the table, and its name to Q's. The message as a
    // whole is still accepted, but cleared slot 0 receives nothing.
    packet[16 + 64] = 40; // index 40
    std::memset(packet + 16, 'Q', 64);
    session->tableA[0] = OnlinePlayerRecord{};
    EXPECT_EQ(qOnlineHandleClientMessage(packet, uint32_t(n)), 1);
    EXPECT_EQ(session->tableA[0].name[0], 0);
    // A count word that disagrees with the length is refused.
    qNetStore32(packet + 12, 5);
    // Count 5 with a length that holds one entry is refused outright.
    EXPECT_EQ(qOnlineHandleClientMessage(packet, uint32_t(n)), 0);
}

TEST_F(OnlineMessagesTest, HeaderLengthMustMatchTheDatagram)
{
    const int32_t n = qOnlineBuildHostQuits(packet, 0);
    // The header says 12. A datagram one byte longer, one shorter than the header, or a null
    // packet are all refused.
    EXPECT_EQ(qOnlineHandleClientMessage(packet, uint32_t(n + 1)), 0);
    EXPECT_EQ(qOnlineHandleClientMessage(packet, 11), 0);
    EXPECT_EQ(qOnlineHandleClientMessage(nullptr, 12), 0);
}

// Kind 13: the host's clock plus half its round trip becomes the client's offset; the base is now.
TEST_F(OnlineMessagesTest, ClockTakenOnlyFromTheHost)
{
    NetPeer peers[2] = {};
    peers[0].index = 0;
    peers[0].pingMs = 40;
    peers[1].index = 1;
    NetSession net{};
    net.peers = peers;
    net.peerSlots = 2;
    net.clockOffsetMs = 7;
    session->ownIndex = 1;
    uint8_t clock[17] = {};
    // The header gives length 16: 12 plus a 4-byte clock. The buffer has a 17th byte so the
    // length-17 case below stays inside it.
    qNetWriteHeader(clock, ONLINE_PACKET_TYPE, 0x22, 16, 0, 1);
    clock[8] = 13;
    clock[12] = 0xE8; // 1000 ms
    clock[13] = 0x03;

    EXPECT_EQ(qOnlineHandleClientMessage(clock, 16), 0) << "no transport session";
    session->netSession = &net;
    struct Case
    {
        int sender;
        int length;
        int expected;
    } cases[] = {{2, 16, 0}, {1, 16, 0}, {0, 17, 0}, {0, 15, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sender * 100 + c.length);
        clock[6] = uint8_t(c.sender);
        clock[2] = uint8_t(c.length);
        EXPECT_EQ(qOnlineHandleClientMessage(clock, uint32_t(c.length)), c.expected);
        EXPECT_EQ(net.clockOffsetMs, 7);
    }
    clock[6] = 0;
    clock[2] = 16;
    // The 5 ms advance does not enter the offset. 1000 plus half of peer 0's 40 ms ping gives
    // 1020, and createdAt takes the tick count at handling time.
    AdvanceMs(5);
    EXPECT_EQ(qOnlineHandleClientMessage(clock, 16), 1);
    EXPECT_EQ(net.clockOffsetMs, 1020);
    EXPECT_EQ(net.createdAt, FakeTicks());

    // A time near the top of the range wraps instead of overflowing.
    clock[12] = clock[13] = clock[14] = clock[15] = 0xFF;
    // 0xFFFFFFFF + 20 wraps modulo 2^32 to 19.
    EXPECT_EQ(qOnlineHandleClientMessage(clock, 16), 1);
    EXPECT_EQ(net.clockOffsetMs, 19);

    // The host ignores kind 13; without a host slot the client refuses it.
    EXPECT_EQ(qOnlineHandleHostMessage(clock, 16), 0);
    // Once no peer slot has index 0, the host's ping cannot be looked up. Resetting the offset to
    // 7 first lets the check below show that the refused message wrote nothing.
    peers[0].index = NET_INDEX_ALL;
    net.clockOffsetMs = 7;
    EXPECT_EQ(qOnlineHandleClientMessage(clock, 16), 0);
    EXPECT_EQ(net.clockOffsetMs, 7);
}

// Record 1 has joinState 1 and no name, and its key reads 0. Records 0 and 2, named with joinState
// 4, get qkNameHash of their names, and record 2 is also marked inUse.
TEST_F(OnlineMessagesTest, NameKeysAreNameHashes)
{
    Name(0, "Ann");
    Name(2, "Bo");
    session->tableA[1].joinState = 1;
    qOnlineRefreshNameKeys(0);
    EXPECT_EQ(session->syncRows[0].nameKey[0], qkNameHash("Ann"));
    EXPECT_EQ(session->syncRows[0].nameKey[1], 0u);
    EXPECT_EQ(session->syncRows[0].nameKey[2], qkNameHash("Bo"));
    EXPECT_EQ(session->tableA[2].inUse, 1);
    // Row 16 is past syncRows. The call must return without touching anything.
    qOnlineRefreshNameKeys(16); // outside the rows: nothing
}
} // namespace
} // namespace onlinetest

namespace onlinetest
{
namespace
{
// Each packet handed to the send hook is copied together with its destination index, so it can be
// checked or fed back to a handler after the buffer is reused.
struct SentPacket
{
    int index;
    std::vector<uint8_t> bytes;
};
std::vector<SentPacket> g_sentMessages;

// Reports every byte as sent, so the sender treats each message as delivered. The last argument is
// ignored.
uint32_t CaptureMessage(int index, uint8_t* packet, int length, int)
{
    g_sentMessages.push_back({index, std::vector<uint8_t>(packet, packet + length)});
    return uint32_t(length);
}

// Adds three named records, Host, Cli1 and Cli2, whose peerIndex equals their record index. It
// also installs CaptureMessage and sets userTable and netSession to the addresses of two zeroed
// 64-bit fields.
class PlayerStatusTest : public OnlineMessagesTest
{
  protected:
    void SetUp() override
    {
        OnlineMessagesTest::SetUp();
        g_sentMessages.clear();
        qOnlineSetMessageSendHook(CaptureMessage);
        session->userTable = reinterpret_cast<NetUserTable*>(&fakeTable);
        session->netSession = reinterpret_cast<NetSession*>(&fakeSession);
        for (int32_t i = 0; i < 3; ++i)
        {
            Name(i, i == 0 ? "Host" : i == 1 ? "Cli1" : "Cli2");
            session->tableA[i].peerIndex = uint8_t(i);
        }
    }
    // Removing the hook and both pointers keeps later tests from sending into g_sentMessages or
    // reaching this fixture's fields.
    void TearDown() override
    {
        qOnlineSetMessageSendHook(nullptr);
        session->userTable = nullptr;
        session->netSession = nullptr;
        OnlineMessagesTest::TearDown();
    }
    uint64_t fakeTable = 0, fakeSession = 0;
};

TEST_F(PlayerStatusTest, MasksAndAllReady)
{
    session->ownIndex = 1;
    session->tableA[0].ready = 1;
    session->tableA[1].ready = 1;
    session->tableA[2].statusWord2 = 1;
    session->tableA[2].statusWord3 = 1;
    session->tableA[5].reservedSlot = 1;
    qOnlineUpdatePlayerStatus();
    // Records 0 to 2 are joined, giving mask 0x7. Records 0 and 1 are ready, giving 0x3. Record 2
    // is joined but not ready, so allReady stays 0. Record 5's reservedSlot lies past maxPlayers
    // 4.
    EXPECT_EQ(state.joinedMask, 0x7u);
    EXPECT_EQ(state.lobbyChanged, 1);
    EXPECT_EQ(state.readyMask, 0x3u);
    EXPECT_EQ(state.allReady, 0);
    EXPECT_EQ(state.statusMasks[2], 1u << 2); // by peer index
    EXPECT_EQ(state.statusMasks[3], 1u << 2); // by record index
    EXPECT_EQ(state.statusMasks[0] | state.statusMasks[1] | state.statusMasks[4], 0u);
    EXPECT_EQ(session->tableAValid, 1);
    // The client sent only its own changed record, to the host.
    ASSERT_EQ(g_sentMessages.size(), 1u);
    // The client addresses only peer 0. Its own slot carries 0x8001 (ready plus the changed mark),
    // while record 0's slot is 0 even though record 0 is ready locally.
    EXPECT_EQ(g_sentMessages[0].index, 0);
    EXPECT_EQ(Le16(g_sentMessages[0].bytes.data() + 12 + 4), 0x8001);
    EXPECT_EQ(Le16(g_sentMessages[0].bytes.data() + 12), 0);
    EXPECT_EQ(session->tableA[1].statusBits, 0x01); // changed bit cleared after sending
    // Nothing changed on a client: nothing sent.
    g_sentMessages.clear();
    // The changed mark was cleared by the first send, so a second pass finds nothing to send.
    qOnlineUpdatePlayerStatus();
    EXPECT_TRUE(g_sentMessages.empty());
}

TEST_F(PlayerStatusTest, ReadyToggleReachesOtherClientsThroughTheHost)
{
    // Client 1 presses ready.
    session->ownIndex = 1;
    state.joinedMask = 0x7;
    session->tableA[1].ready = 1;
    qOnlineUpdatePlayerStatus();
    ASSERT_EQ(g_sentMessages.size(), 1u);
    std::vector<uint8_t> fromClient = g_sentMessages[0].bytes;
    // The host takes it and passes it on in its next broadcast.
    session->ownIndex = 0;
    // Clearing record 1 on the host means the ready bit seen afterwards can only come from the
    // client's packet.
    session->tableA[1].ready = 0;
    session->tableA[1].statusBits = 0;
    ASSERT_EQ(qOnlineHandleHostMessage(fromClient.data(), uint32_t(fromClient.size())), 1);
    EXPECT_EQ(session->tableA[1].ready, 1);
    g_sentMessages.clear();
    qOnlineUpdatePlayerStatus();
    ASSERT_EQ(g_sentMessages.size(), 1u);
    // The host's broadcast goes to index -1 and carries record 1's ready bit in its slot.
    EXPECT_EQ(g_sentMessages[0].index, -1); // to all
    std::vector<uint8_t> broadcast = g_sentMessages[0].bytes;
    EXPECT_EQ(Le16(broadcast.data() + 12 + 4) & 0x01, 0x01);
    // Client 2 learns it.
    session->ownIndex = 2;
    session->tableA[1].ready = 0;
    ASSERT_EQ(qOnlineHandleClientMessage(broadcast.data(), uint32_t(broadcast.size())), 1);
    // Applying the host's broadcast sets record 1's ready bit on client 2 without adding 0x8000,
    // so client 2 does not mark record 1 as changed.
    EXPECT_EQ(session->tableA[1].ready, 1);
    EXPECT_EQ(session->tableA[1].statusBits & 0x8000, 0);
}
} // namespace
} // namespace onlinetest

namespace onlinetest
{
namespace
{
// Holds the destination, the count word and each entry's index byte. That byte sits at offset 64
// of each 72-byte entry, after the name.
struct SyncSent
{
    int to;
    uint32_t entries;
    std::vector<uint8_t> indices;
};
std::vector<SyncSent> g_syncSent;

// Only kind ONLINE_MSG_RECORDS is recorded. Every other send is reported as fully sent and
// dropped.
uint32_t RecordRecords(int index, uint8_t* packet, int length, int)
{
    if (Le32(packet + 8) == ONLINE_MSG_RECORDS)
    {
        SyncSent s{index, Le32(packet + 12), {}};
        for (uint32_t i = 0; i < s.entries; ++i)
            s.indices.push_back(packet[16 + 72 * i + 64]);
        g_syncSent.push_back(s);
    }
    return uint32_t(length);
}

// The host's record synchronisation over four players, three of them on connected clients.
class RecordSyncTest : public OnlineMessagesTest
{
  protected:
    // Four peers, all connected and present, with the host at 0. The keys are refreshed into row 0
    // before the hook goes in, so syncRows[0] holds the current name keys that Acknowledge echoes
    // back.
    void SetUp() override
    {
        OnlineMessagesTest::SetUp();
        for (int i = 0; i < 4; ++i)
        {
            peers[i].index = uint8_t(i);
            peers[i].flags = NET_PF_CONNECTED | NET_PF_PRESENT;
        }
        net.peers = peers;
        net.peerSlots = 4;
        session->netSession = &net;
        session->ownIndex = 0;
        const char* names[] = {"Ann", "Bo", "Cy", "Di"};
        for (int i = 0; i < 4; ++i)
            Name(i, names[i]);
        qOnlineRefreshNameKeys(0);
        g_syncSent.clear();
        qOnlineSetMessageSendHook(RecordRecords);
    }
    void TearDown() override
    {
        qOnlineSetMessageSendHook(nullptr);
        OnlineMessagesTest::TearDown();
    }
    // One pass per peer index.
    void Round()
    {
        // Only peers 1 to 3 are clients, so a round gives at most three packets.
        for (int i = 0; i < 4; ++i)
            qOnlineSendRecords();
    }
    // Peer p echoes mask 0xF with the host's own row 0. After that the host's row for p matches
    // its current keys, and the following rounds send nothing to p.
    void Acknowledge(int peer)
    {
        // The buffer holds 20 bytes plus one key per player, the most any acknowledgement can
        // carry.
        uint8_t ack[20 + 4 * ONLINE_MAX_PLAYERS];
        const int32_t n = qOnlineBuildAcknowledgement(ack, 0xF, session->syncRows[0].nameKey, peer);
        ASSERT_EQ(qOnlineHandleHostMessage(ack, uint32_t(n)), 1);
    }
    NetPeer peers[4] = {};
    NetSession net{};
};

TEST_F(RecordSyncTest, AcknowledgedKeysStopTheSendsAndARenameResendsOneEntry)
{
    // Before any acknowledgement, every client gets all four entries, in index order.
    Round();
    ASSERT_EQ(g_syncSent.size(), 3u);
    for (int p = 0; p < 3; ++p)
    {
        EXPECT_EQ(g_syncSent[p].to, p + 1);
        EXPECT_EQ(g_syncSent[p].indices, (std::vector<uint8_t>{0, 1, 2, 3}));
    }

    // Unacknowledged rows wait 1500 ms, then the entries go again.
    g_syncSent.clear();
    // At 1499 ms nothing goes out. At 1500 ms the first round ends the waits and the second sends,
    // so three packets appear across the two rounds.
    AdvanceMs(1499);
    Round();
    EXPECT_TRUE(g_syncSent.empty());
    AdvanceMs(1);
    Round(); // the waits end
    Round();
    EXPECT_EQ(g_syncSent.size(), 3u);

    // Each client acknowledges every key. The two rounds that follow send nothing.
    for (int p = 1; p < 4; ++p)
        Acknowledge(p);
    g_syncSent.clear();
    Round();
    Round();
    EXPECT_TRUE(g_syncSent.empty());

    // The rename changes only record 2's key in row 0, so each client gets a single entry, index
    // 2.
    Name(2, "Zed");
    qOnlineRefreshNameKeys(0);
    Round();
    ASSERT_EQ(g_syncSent.size(), 3u);
    for (const SyncSent& s : g_syncSent)
        EXPECT_EQ(s.indices, (std::vector<uint8_t>{2}));

    // A peer slot that is neither connected nor present is passed over.
    for (int p = 1; p < 4; ++p)
        Acknowledge(p);
    // Peer 3 is cleared of both flags, so after Eve's rename only peers 1 and 2 are sent the
    // entry.
    peers[3].flags = 0;
    Name(1, "Eve");
    qOnlineRefreshNameKeys(0);
    g_syncSent.clear();
    Round();
    EXPECT_EQ(g_syncSent.size(), 2u);
}

TEST_F(RecordSyncTest, APacketCarriesAtMostSevenEntries)
{
    // Ten records exceed the seven-entry cap. Over these ten passes, each of the three clients
    // receives one packet of exactly seven.
    session->maxPlayers = 10;
    const char* names[] = {"E", "F", "G", "H", "I", "J"};
    for (int i = 0; i < 6; ++i)
        Name(4 + i, names[i]);
    qOnlineRefreshNameKeys(0);
    for (int i = 0; i < 10; ++i)
        qOnlineSendRecords();
    ASSERT_EQ(g_syncSent.size(), 3u);
    for (const SyncSent& s : g_syncSent)
        EXPECT_EQ(s.entries, 7u);
}

// A flood of refused messages writes one line a second, the next line carrying the count held back.
TEST_F(OnlineMessagesTest, RefusedMessagesLogOneLineASecond)
{
    // With maxPlayers 4, sender 9 is refused by the host every time.
    const int32_t n = qOnlineBuildHostQuits(packet, 9); // a sender outside the four-player session
    // Captures stderr for the given number of refusals and counts how many lines contain "refused
    // message".
    auto refusedLines = [&](int messages, std::string* text)
    {
        testing::internal::CaptureStderr();
        for (int i = 0; i < messages; ++i)
            EXPECT_EQ(qOnlineHandleHostMessage(packet, uint32_t(n)), 0);
        *text = testing::internal::GetCapturedStderr();
        int lines = 0;
        for (size_t at = text->find("refused message"); at != std::string::npos;
             at = text->find("refused message", at + 1))
            ++lines;
        return lines;
    };
    std::string earlier;
    AdvanceMs(5000);
    // Advancing 5000 ms before and after this call lets any count held back by earlier tests come
    // out here, so the steps start with nothing held back.
    refusedLines(1, &earlier); // carries the count of lines earlier tests had held back
    AdvanceMs(5000);
    struct Step
    {
        const char* what;
        double advanceMs;
        int messages;
        int lines;
        const char* count; // in the line, when one is written
    };
    // 1000 refusals in one second write one line. 50 more, 999 ms later, are still in that second
    // and write none. One more after 1 ms writes a line reporting 999 + 50 = 1049 held back.
    const Step steps[] = {
        {"a flood within one second", 0, 1000, 1, nullptr},
        {"still within it", 999, 50, 0, nullptr},
        {"the next second", 1, 1, 1, "(1049 more dropped)"},
    };
    for (const Step& k : steps)
    {
        AdvanceMs(k.advanceMs);
        std::string text;
        EXPECT_EQ(refusedLines(k.messages, &text), k.lines) << k.what << ": " << text;
        if (k.count)
            EXPECT_NE(text.find(k.count), std::string::npos) << k.what << ": " << text;
        else
            EXPECT_EQ(text.find("more dropped"), std::string::npos) << k.what << ": " << text;
    }
}
} // namespace
} // namespace onlinetest
