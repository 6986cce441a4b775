// Replicated values (kinds, encodings, change test) and the replication manager (budget, gate, type 35).
#include "NetTestSupport.h"

#include "kernel/qkMemory.h"
#include "kernel/qmQuaternion.h"
#include "online/qNetClock.h"
#include "online/qNetReplication.h"

#include <bit>
#include <cmath>

using namespace nettest;

namespace
{

// Writes one value of a fresh object into a buffer; returns the bytes after the object id.
std::vector<uint8_t> WriteOne(ReplicatedObject& o, ReplicatedValue* v, int frame = 1)
{
    uint8_t buffer[300] = {};
    ReplicationWriteTarget* t = qNetReplicationWriteTarget();
    t->position = buffer;
    t->budget = 250;
    t->packetHolds = 18;
    t->maxPacketSize = 256;
    t->frame = frame;
    o.headerPending = 1;
    EXPECT_EQ(ReplicatedValue::TestChange(v), 1);
    EXPECT_EQ(ReplicatedValue::Write(&o, v), 1);
    return std::vector<uint8_t>(buffer + 1, t->position);
}

TEST(ReplicatedValueTest, KindsEncodeByteExactAndRoundTrip)
{
    struct Case
    {
        const char* what;
        int kind;
        std::vector<float> in; // the variable's words (floats, or integers below)
        std::vector<uint8_t> wire;
    };
    int32_t i32 = 0x01020304;
    int16_t i16 = -2;
    uint8_t u8 = 0x7F;
    float f = 1.0f;
    float vec[4] = {1.0f, -2.0f, 0.5f, 0.0f};
    float quantised[4] = {-32684.0f, -32000.0f, 0.0f, 0.0f};
    ReplicatedObject o;
    struct Var
    {
        void* variable;
        int kind;
        std::vector<uint8_t> wire;
    };
    const Var vars[] = {
        {&u8, REP_BYTE, {1, 0x7F}},
        {&i16, REP_I16, {2, 0xFF, 0xFE}},
        {&i32, REP_I32, {3, 1, 2, 3, 4}},
        {&f, REP_F32, {4, 0x3F, 0x80, 0, 0}},
        {vec, REP_VEC4, {5, 0x0F, 0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0}},
        {quantised, REP_QUANTISED_1, {6, 0x0F, 0, 0, 0x02, 0xAD, 0x7F, 0xFF, 0, 0}},
        {&i32, REP_MASKED_I32, {7, 1, 2, 3, 4}},
    };
    for (const Var& var : vars)
    {
        ReplicatedValue* v = o.AddValue(var.variable, 1, var.kind, 0);
        ASSERT_NE(v, nullptr) << var.kind;
        if (var.kind == REP_MASKED_I32)
            v->thresholdInt = -1;
        EXPECT_EQ(WriteOne(o, v), var.wire) << "kind " << var.kind;
    }
    // Read each back into a second object bound to fresh variables.
    int32_t i32b = 0;
    int16_t i16b = 0;
    uint8_t u8b = 0;
    float fb = 0, vecb[4] = {}, qb[4] = {};
    void* back[] = {&u8b, &i16b, &i32b, &fb, vecb, qb};
    ReplicatedObject r;
    for (int k = 0; k < 6; ++k)
    {
        ReplicatedValue* v = r.AddValue(back[k], 1, vars[k].kind, 0);
        const std::vector<uint8_t>& w = vars[k].wire;
        const uint8_t* end = w.data() + w.size();
        EXPECT_EQ(ReplicatedValue::Read(w.data() + 1, end, v), end) << k;
        // One byte short is refused.
        EXPECT_EQ(ReplicatedValue::Read(w.data() + 1, end - 1, v), nullptr) << k;
    }
    EXPECT_EQ(u8b, 0x7F);
    EXPECT_EQ(i16b, -2);
    EXPECT_EQ(i32b, 0x01020304);
    EXPECT_EQ(fb, 1.0f);
    EXPECT_EQ(std::vector<float>(vecb, vecb + 4), std::vector<float>(vec, vec + 4));
    EXPECT_EQ(qb[0], -32684.0f);
    EXPECT_NEAR(qb[1], quantised[1], 1.0f);
    // Kinds 2 and 4 cannot be added, nor a kind above 15.
    EXPECT_EQ(o.AddValue(&i16, 1, REP_U16, 0), nullptr);
    EXPECT_EQ(o.AddValue(&i32, 1, REP_U32, 0), nullptr);
    EXPECT_EQ(o.AddValue(&i32, 1, 16, 0), nullptr);
}

TEST(ReplicatedValueTest, RotationsAsAnglesAndAngleBytes)
{
    ReplicatedObject o;
    Quaternion q;
    qmQuatFromEulerXYZ(q, 0.0f, 0.0f, 0.0f);
    float identity[4] = {q.x, q.y, q.z, q.w};
    ReplicatedValue* bytes = o.AddValue(identity, 1, REP_ROTATION_BYTES, 0);
    EXPECT_EQ(WriteOne(o, bytes), (std::vector<uint8_t>{1, 7, 128, 128, 128}));
    float half[4] = {1.0f, 0.0f, 0.0f, 0.0f}; // half a turn about x: the angle is pi or -pi
    ReplicatedValue* minus = o.AddValue(half, 1, REP_ROTATION_BYTES, 0);
    std::vector<uint8_t> wire = WriteOne(o, minus);
    ASSERT_EQ(wire.size(), 5u);
    EXPECT_EQ(wire[2], 0); // -pi (or pi, the same turn) is byte 0

    // Byte 128 reads as angle 0, byte 0 as -pi.
    float out[4] = {};
    ReplicatedObject r;
    ReplicatedValue* rv = r.AddValue(out, 1, REP_ROTATION_BYTES, 0);
    const uint8_t data[] = {7, 128, 128, 0};
    EXPECT_EQ(ReplicatedValue::Read(data, data + 4, rv), data + 4);
    EXPECT_EQ(rv->copy[0], 0.0f);
    EXPECT_EQ(rv->copy[2], -3.1415927f);

    // Kind 7 round trip through the angles.
    Quaternion turn;
    qmQuatFromEulerXYZ(turn, 0.3f, -0.4f, 1.2f);
    float var[4] = {turn.x, turn.y, turn.z, turn.w};
    ReplicatedValue* angles = o.AddValue(var, 1, REP_ROTATION, 0);
    wire = WriteOne(o, angles);
    ASSERT_EQ(wire.size(), 14u);
    float got[4] = {};
    ReplicatedValue* back = r.AddValue(got, 1, REP_ROTATION, 0);
    ReplicatedValue::Read(wire.data() + 1, wire.data() + wire.size(), back);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], var[i], 1e-5f);
}

TEST(ReplicatedValueTest, MaskedIntegerChangesOnlyMaskedBits)
{
    int32_t sent = 0x12345678;
    ReplicatedObject o;
    ReplicatedValue* v = o.AddValue(&sent, 1, REP_MASKED_I32, 0);
    v->thresholdInt = 0xFFFF;
    std::vector<uint8_t> wire = WriteOne(o, v);
    int32_t target = int32_t(0xAAAAAAAA);
    ReplicatedObject r;
    ReplicatedValue* rv = r.AddValue(&target, 1, REP_MASKED_I32, 0);
    rv->thresholdInt = 0xFFFF;
    ReplicatedValue::Read(wire.data() + 1, wire.data() + wire.size(), rv);
    EXPECT_EQ(uint32_t(target), 0xAAAA5678u);
    EXPECT_EQ(rv->copyInt, 0x5678);
}

TEST(ReplicatedValueTest, SmallDriftsAccumulateAgainstTheLastSentCopy)
{
    float x = 10.0f;
    ReplicatedObject o;
    ReplicatedValue* v = o.AddValue(&x, 1, REP_F32, 0);
    v->threshold = 1.0f;
    WriteOne(o, v, 1);
    v->sentCrc = v->currentCrc;
    v->lastSentFrame = 1;
    qNetReplicationWriteTarget()->frame = 2;
    x = 10.6f;
    EXPECT_EQ(ReplicatedValue::TestChange(v), 0);
    uint32_t followed = v->sentCrc;
    EXPECT_EQ(followed, v->currentCrc);
    qNetReplicationWriteTarget()->frame = 3;
    x = 11.2f;
    EXPECT_EQ(ReplicatedValue::TestChange(v), 1);
    // The same frame answers from the cache; the frame of the send answers 0.
    EXPECT_EQ(ReplicatedValue::TestChange(v), 1);
    v->lastSentFrame = 3;
    EXPECT_EQ(ReplicatedValue::TestChange(v), 0);
}

TEST(ReplicatedValueTest, QuantisedMinimumIsZeroAndOutOfRoomFails)
{
    float v4[4] = {-32684.0f, -32684.0f, -32684.0f, 0.0f};
    ReplicatedObject o;
    ReplicatedValue* v = o.AddValue(v4, 1, REP_QUANTISED_1, REP_VF_THREE);
    EXPECT_EQ(WriteOne(o, v), (std::vector<uint8_t>{1, 7, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::bit_cast<uint32_t>(0.9974517f), 0x3F7F58FFu);
    // A budget too small for the value fails and leaves it pending.
    v->valueFlags |= REP_VF_PENDING;
    uint8_t buffer[8];
    ReplicationWriteTarget* t = qNetReplicationWriteTarget();
    t->position = buffer;
    t->budget = 5;
    t->frame = 9;
    o.headerPending = 1;
    ASSERT_EQ(ReplicatedValue::TestChange(v), 1);
    EXPECT_EQ(ReplicatedValue::Write(&o, v), 0);
    EXPECT_TRUE(v->valueFlags & REP_VF_PENDING);
}

class ReplicationTest : public NetTest
{
  protected:
    void SetUp() override
    {
        NetTest::SetUp();
        qNetClockSetPort(0);
        ASSERT_EQ(qNetReplicationInit(Record, Record, 1, 0, 1), 1);
    }
    void TearDown() override
    {
        qNetReplicationShutdown();
        NetTest::TearDown();
        while (qNetIsStarted())
            qNetStop();
    }
    void StartStar()
    {
        h = HookHost(4);
        ASSERT_NE(h, nullptr);
        c = HookClient(0, 4);
        ASSERT_TRUE(UpdateUntil([&] { return Joined(c) && h->connectedCount == 2; }));
        hostTable = {};
        hostTable.session = h;
        hostTable.capacity = 4;
    }
    NetSession* h = nullptr;
    NetSession* c = nullptr;
    NetUserTable hostTable{};
};

TEST_F(ReplicationTest, RateGivesBudgetAndPassLimits)
{
    StartStar();
    ASSERT_EQ(qNetReplicationStartHost(&hostTable, 5, 0, 4, "game", nullptr), 1);
    NetReplicationState* st = qNetReplicationState();
    qNetReplicationSetRate(128);
    EXPECT_EQ(st->words[44], 1092u);
    EXPECT_EQ(st->words[55], 797u);
    EXPECT_EQ(st->words[56], 173u);
    EXPECT_EQ(st->words[57], 120u);
    EXPECT_EQ(st->words[159], 62u);
    // A rate whose budget is below 202 changes nothing.
    qNetReplicationSetRate(20);
    EXPECT_EQ(st->words[44], 1092u);
    EXPECT_EQ(st->words[47], 128u);
    EXPECT_EQ(h->maxTries, 8);
    qNetReplicationStop();
    EXPECT_EQ(h->maxTries, 3);
    EXPECT_EQ(h->hostCallback, Record);
}

TEST_F(ReplicationTest, ValuesTravelHostToClientAndBack)
{
    StartStar();
    ASSERT_EQ(qNetReplicationStartHost(&hostTable, 5, 0, 4, "game", nullptr), 1);
    // The client's manager runs in this process too, so exercise the host side against raw packets.
    int32_t score = 41;
    ReplicatedObject* shared = qNetReplicationPlayer(0)->objects;
    ASSERT_NE(shared, nullptr);
    ReplicatedValue* v = shared->AddValue(&score, 1, REP_I32, 0);
    ASSERT_NE(v, nullptr);
    // The shared object is per player (flag 0x04); copies for the client hold the same variable.
    qNetReplicationAnnounce();
    EXPECT_EQ(qNetReplicationReadyMask(), 2u); // the client has not announced
    // The client announces: type 36 with its checksum.
    uint8_t ready[16] = {};
    uint32_t sum = qNetReplicationChecksum();
    std::memcpy(ready + 12, &sum, 4);
    qNetSend(c, 0, NET_T_READINESS, ready, 16, NET_PKT_RELIABLE_ORDERED);
    ASSERT_TRUE(UpdateUntil([&] { return qNetReplicationReadyMask() == 0; }));
    ASSERT_TRUE(qNetReplicationPlayer(1)->active);

    // The client's own copy is not sent back to it; a second, shared object is.
    ReplicatedObject* world = nullptr;
    {
        // Objects beyond the first come from the owner; add one the host owns.
        NetReplicationState* st = qNetReplicationState();
        world = new (qkNewTagged(sizeof(ReplicatedObject), "test", 0, 0, 0, 0)) ReplicatedObject();
        world->objectId = uint8_t(st->words[41]++);
        world->objectFlags = 0x13;
        world->owner = 0;
        ReplicatedObject* last = qNetReplicationPlayer(0)->objects;
        while (last->next)
            last = last->next;
        last->next = world;
    }
    int32_t level = 7;
    ASSERT_NE(world->AddValue(&level, 1, REP_I32, 0), nullptr);
    qNetReplicationAnnounce(); // copies the new object for the active client
    net.sent.clear();
    AdvanceMs(63);
    qNetReplicationUpdate();
    std::vector<uint8_t> packet;
    for (const auto& d : net.sent)
        if (d[0] == NET_T_REPLICATION)
            packet = d;
    ASSERT_FALSE(packet.empty());
    EXPECT_EQ(packet[NET_HDR_ADDRESSED], 1);
    EXPECT_EQ(packet[NET_HDR_FLAGS], NET_PKT_RELIABLE_ORDERED);
    // Object 2, value 1 = 7, end of object, end of list.
    std::vector<uint8_t> data(packet.begin() + 18, packet.end());
    EXPECT_EQ(data, (std::vector<uint8_t>{2, 1, 0, 0, 0, 7, 0, 0}));
    EXPECT_EQ(qNetPacketLength(packet.data()), 7 + 19);

    // Within 62 ms nothing happens.
    level = 9;
    net.sent.clear();
    AdvanceMs(30);
    qNetReplicationUpdate();
    EXPECT_TRUE(net.sent.empty());
    AdvanceMs(40);
    qNetReplicationUpdate();
    EXPECT_FALSE(net.sent.empty());

    // A type 35 from the client writes the host's variables for its own object.
    uint8_t in[32] = {};
    qNetWriteHeader(in, NET_T_REPLICATION, NET_PKT_RELIABLE, 26, 1, 0);
    in[18] = 1;  // object 1 (per player)
    in[19] = 1;  // value 1
    in[20] = 0;
    in[21] = 0;
    in[22] = 0x01;
    in[23] = 0x00; // 256
    in[24] = 0;
    in[25] = 0;
    qNetReplicationReceive(1, in);
    EXPECT_EQ(score, 256);
}

TEST_F(ReplicationTest, MalformedReplicationPacketsAreDropped)
{
    StartStar();
    ASSERT_EQ(qNetReplicationStartHost(&hostTable, 5, 0, 4, "game", nullptr), 1);
    int32_t score = 1;
    ReplicatedObject* world = new (qkNewTagged(sizeof(ReplicatedObject), "test", 0, 0, 0, 0)) ReplicatedObject();
    world->objectId = 2;
    world->objectFlags = 0x13;
    qNetReplicationPlayer(0)->objects->next = world;
    world->AddValue(&score, 1, REP_I32, 0);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> tail; // after the 18-byte head
        int flags;
        const char* log;
    };
    const Case cases[] = {
        {"value past the end", {2, 1, 0, 0}, 0, "runs past"},
        {"object without end", {2}, 0, "ends inside"},
        {"broadcast without its mark", {0x12, 0x44, 0, 0}, 0x40, "mark"},
        {"directory beyond the packet", {0x12, 0x43, 0, 9}, 0x40, "directory"},
        {"section beyond the packet", {0x12, 0x43, 0, 1, 0, 0, 0, 40}, 0x40, "section"},
    };
    for (const Case& k : cases)
    {
        std::vector<uint8_t> p(18, 0);
        p.insert(p.end(), k.tail.begin(), k.tail.end());
        qNetWriteHeader(p.data(), NET_T_REPLICATION, k.flags, int(p.size()), 1, 0);
        testing::internal::CaptureStderr();
        qNetReplicationReceive(1, p.data());
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(k.log), std::string::npos) << k.what << ": " << log;
    }
    testing::internal::CaptureStderr();
    std::vector<uint8_t> small(10, 0);
    qNetWriteHeader(small.data(), NET_T_REPLICATION, 0, 10, 1, 0);
    qNetReplicationReceive(1, small.data());
    qNetReplicationReceive(9, small.data());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("dropped"), std::string::npos);
    EXPECT_EQ(score, 1);
}

TEST_F(ReplicationTest, BroadcastCarriesTheMarkAndDirectory)
{
    StartStar();
    qNetReplicationSetBroadcast(1);
    ASSERT_EQ(qNetReplicationStartHost(&hostTable, 5, 0, 4, "game", nullptr), 1);
    NetReplicationState* st = qNetReplicationState();
    EXPECT_LE(st->words[44], 256u);
    int32_t level = 3;
    ReplicatedObject* world = new (qkNewTagged(sizeof(ReplicatedObject), "test", 0, 0, 0, 0)) ReplicatedObject();
    world->objectId = uint8_t(st->words[41]++);
    world->objectFlags = 0x13;
    world->owner = 0;
    qNetReplicationPlayer(0)->objects->next = world;
    world->AddValue(&level, 1, REP_I32, 0);
    qNetReplicationAnnounce();
    uint8_t ready[16] = {};
    qNetSend(c, 0, NET_T_READINESS, ready, 16, NET_PKT_RELIABLE_ORDERED);
    ASSERT_TRUE(UpdateUntil([&] { return qNetReplicationReadyMask() == 0; }));
    // Pass 1 goes out reliable per player; move the value to pass 2 so the broadcast carries it.
    for (ReplicatedValue* v = qNetReplicationPlayer(1)->objects->next->values; v; v = v->nextValue)
        v->priorityClass = 2;
    net.sent.clear();
    AdvanceMs(63);
    qNetReplicationUpdate();
    std::vector<uint8_t> packet;
    for (const auto& d : net.sent)
        if (d[0] == NET_T_REPLICATION)
            packet = d;
    ASSERT_FALSE(packet.empty());
    EXPECT_EQ(packet[NET_HDR_FLAGS], NET_PKT_SECOND_STREAM);
    EXPECT_EQ(packet[18], 0x12);
    EXPECT_EQ(packet[19], 0x43);
    EXPECT_EQ(packet[20], 0);
    EXPECT_EQ(packet[21], 1);
    EXPECT_EQ(packet[22], 0);
    EXPECT_EQ(packet[23], 1); // the section of peer 1
    int size = (packet[24] << 8) | packet[25];
    EXPECT_EQ(size, 8);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 26, packet.begin() + 26 + size),
              (std::vector<uint8_t>{2, 1, 0, 0, 0, 3, 0, 0}));
    EXPECT_EQ(packet.back(), 0);

    // Without a send hook the empty broadcast address is no address: refused with a log line.
    h->sendHook = nullptr;
    level = 4;
    AdvanceMs(63);
    testing::internal::CaptureStderr();
    qNetReplicationUpdate();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no broadcast address"), std::string::npos) << log;
    h->sendHook = HookNet::Send;
}

TEST_F(ReplicationTest, ClientAnnouncesThenSendsItsOwnObject)
{
    StartStar();
    NetUserTable clientTable{};
    clientTable.session = c;
    clientTable.capacity = 4;
    ASSERT_EQ(qNetReplicationStartClient(&clientTable), 1);
    EXPECT_EQ(c->maxTries, 8);
    int16_t health = -300;
    ReplicatedObject* own = qNetReplicationPlayer(0)->objects;
    ASSERT_NE(own->AddValue(&health, 1, REP_I16, 0), nullptr);
    EXPECT_EQ(own->owner, 1); // an object of its own takes the session's index
    qNetReplicationAnnounce();
    ASSERT_TRUE(UpdateUntil([&] { return CountEvents(h, NET_T_READINESS) == 1; }));
    const Event* ready = LastEvent(h, NET_T_READINESS);
    uint32_t sum = 0;
    std::memcpy(&sum, ready->bytes.data() + 12, 4);
    EXPECT_EQ(sum, qNetReplicationChecksum());
    // The host's mask holds the client back until it clears.
    uint8_t mask[16] = {};
    mask[8] = 2;
    qNetSend(h, 1, NET_T_READINESS, mask, 16, NET_PKT_RELIABLE_ORDERED);
    ASSERT_TRUE(UpdateUntil([&] { return qNetReplicationReadyMask() == 2; }));
    AdvanceMs(63);
    qNetReplicationUpdate();
    Updates(3);
    EXPECT_EQ(CountEvents(h, NET_T_REPLICATION), 0);
    mask[8] = 0;
    qNetSend(h, 1, NET_T_READINESS, mask, 16, NET_PKT_RELIABLE_ORDERED);
    ASSERT_TRUE(UpdateUntil([&] { return qNetReplicationReadyMask() == 0; }));
    AdvanceMs(63);
    qNetReplicationUpdate();
    ASSERT_TRUE(UpdateUntil([&] { return CountEvents(h, NET_T_REPLICATION) == 1; }));
    const Event* data = LastEvent(h, NET_T_REPLICATION);
    EXPECT_EQ(data->bytes[NET_HDR_SENDER], 1);
    EXPECT_EQ(std::vector<uint8_t>(data->bytes.begin() + 18, data->bytes.end()),
              (std::vector<uint8_t>{1, 1, 0xFE, 0xD4, 0, 0}));
    // Other packet types reach the owner's client callback.
    uint8_t other[12] = {};
    qNetSend(h, 1, 120, other, 12, 0);
    ASSERT_TRUE(UpdateUntil([&] { return CountEvents(c, 120) == 1; }));
    qNetReplicationStop();
    EXPECT_EQ(c->clientCallback, Record);
    EXPECT_EQ(c->maxTries, 3);
}

TEST_F(ReplicationTest, GroupsGoAllTogetherOrNotAtAll)
{
    StartStar();
    ASSERT_EQ(qNetReplicationStartHost(&hostTable, 5, 0, 4, "game", nullptr), 1);
    NetReplicationState* st = qNetReplicationState();
    st->words[163] = 1;
    ReplicatedObject* world = new (qkNewTagged(sizeof(ReplicatedObject), "test", 0, 0, 0, 0)) ReplicatedObject();
    world->objectId = uint8_t(st->words[41]++);
    world->objectFlags = 0x13;
    world->owner = 0;
    qNetReplicationPlayer(0)->objects->next = world;
    int32_t a = 1, b = 2, c3 = 3;
    world->AddValue(&a, 1, REP_I32, 0);
    world->AddValue(&b, 1, REP_I32, 0);
    world->AddValue(&c3, 1, REP_I32, 0);
    qNetReplicationAnnounce();
    uint8_t ready[16] = {};
    qNetSend(c, 0, NET_T_READINESS, ready, 16, NET_PKT_RELIABLE_ORDERED);
    ASSERT_TRUE(UpdateUntil([&] { return qNetReplicationReadyMask() == 0; }));
    // Ring the client's copies: a -> b -> c -> a.
    ReplicatedObject* copy = qNetReplicationPlayer(1)->objects->next;
    ReplicatedValue* va = copy->FindValue(1);
    ReplicatedValue* vb = copy->FindValue(2);
    ReplicatedValue* vc = copy->FindValue(3);
    va->groupNext = vb;
    vb->groupNext = vc;
    vc->groupNext = va;
    va->groupHead = vb->groupHead = vc->groupHead = va;
    AdvanceMs(63);
    qNetReplicationUpdate(); // the first send of everything
    // Only b changes: a, b and c go out together.
    b = 20;
    net.sent.clear();
    AdvanceMs(63);
    qNetReplicationUpdate();
    std::vector<uint8_t> packet;
    for (const auto& d : net.sent)
        if (d[0] == NET_T_REPLICATION)
            packet = d;
    ASSERT_FALSE(packet.empty());
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 18, packet.end()),
              (std::vector<uint8_t>{2, 2, 0, 0, 0, 20, 3, 0, 0, 0, 3, 1, 0, 0, 0, 1, 0, 0}));
    // A budget too small for the whole group sends none of it.
    a = 10;
    // A rate this low gives a budget under 202, which leaves these limits: room for a section, the
    // object id and two of the three values in pass 1, nothing in the others.
    st->words[47] = 1;
    st->words[55] = 47 + 2 + 5 + 5;
    st->words[56] = st->words[57] = 0;
    net.sent.clear();
    AdvanceMs(63);
    qNetReplicationUpdate();
    for (const auto& d : net.sent)
        EXPECT_NE(d[0], NET_T_REPLICATION);
    EXPECT_GE(st->words[72], 1u);
}

TEST_F(ReplicationTest, UnreportedDeliveryShrinksThePlayersRoom)
{
    StartStar();
    ASSERT_EQ(qNetReplicationStartHost(&hostTable, 5, 0, 4, "game", nullptr), 1);
    NetReplicationState* st = qNetReplicationState();
    ReplicatedObject* world = new (qkNewTagged(sizeof(ReplicatedObject), "test", 0, 0, 0, 0)) ReplicatedObject();
    world->objectId = uint8_t(st->words[41]++);
    world->objectFlags = 0x13;
    world->owner = 0;
    qNetReplicationPlayer(0)->objects->next = world;
    int32_t level = 0;
    world->AddValue(&level, 1, REP_I32, 0);
    qNetReplicationAnnounce();
    uint8_t ready[16] = {};
    qNetSend(c, 0, NET_T_READINESS, ready, 16, NET_PKT_RELIABLE_ORDERED);
    ASSERT_TRUE(UpdateUntil([&] { return qNetReplicationReadyMask() == 0; }));
    ReplicationPlayer* p = qNetReplicationPlayer(1);
    EXPECT_EQ(p->packetRoom, 256 - 19);
    // Seven frames of data the client never reports receiving, then the statistics frame.
    for (int frame = 1; frame <= 8; ++frame)
    {
        level = frame;
        AdvanceMs(63);
        qNetReplicationUpdate();
    }
    EXPECT_EQ(st->words[89], 0u);
    EXPECT_EQ(p->lossPercent, 100.0f);
    // 237 shrinks by an eighth to 208: three passes of 67 bytes and the rest shared 82 / 12 / 6.
    EXPECT_EQ(p->packetRoom, 208);
    EXPECT_EQ(p->passLimit[0], 72);
    EXPECT_EQ(p->passLimit[1], 72);
    EXPECT_EQ(p->passLimit[2], 67);
    EXPECT_EQ(p->passLimit[3], 67);
}

} // namespace
