// Replicated values: records by kind, the change test, and writing and reading one value in big-endian form.
#include "online/qNetReplicatedValue.h"

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kByteAngle = 0.024543693f; // pi / 128

// Four rows of four floats each; MakeTarget points the write target at them.
float g_defaultMin[16];
float g_defaultStep[16];

// Default tables, maxPacketSize 256, and every other field zeroed, including frame, budget and
// position.
ReplicationWriteTarget MakeTarget()
{
    qNetReplicationDefaultQuantisation(g_defaultMin, g_defaultStep);
    ReplicationWriteTarget t{};
    t.quantMin = g_defaultMin;
    t.quantStep = g_defaultStep;
    t.maxPacketSize = 256;
    return t;
}

// Shared by Write, Read and TestChange; qNetReplicationResetWriteTarget rebuilds it and refills
// the defaults.
ReplicationWriteTarget g_target = MakeTarget();
// Once AddValue's argument checks pass, both are cleared and then set to the object and value just
// added. An allocation failure leaves both null.
ReplicatedObject* g_lastObject = nullptr;
ReplicatedValue* g_lastValue = nullptr;
int (*g_ownIndexSource)() = nullptr;

// AddValue copies both into each value. dataLength is the byte count VariableCrc hashes, so an
// entry of {64, 4} hashes four bytes.
struct KindInfo
{
    uint8_t recordSize;
    uint8_t dataLength;
};

const KindInfo kKinds[16] = {{60, 1},  {60, 2},  {60, 2},  {64, 4}, {64, 4}, {64, 4}, {80, 16}, {76, 16},
                             {76, 16}, {80, 16}, {80, 16}, {80, 16}, {80, 16}, {64, 1}, {64, 1}, {64, 4}};

// QuantRow picks the kind's row of four floats at quantMin + 4 * row and quantStep + 4 * row.
bool Quantised(int kind)
{
    return kind >= REP_QUANTISED_1 && kind <= REP_QUANTISED_4;
}

int QuantRow(int kind)
{
    return kind - REP_QUANTISED_1; // rows 1..4 as 0..3
}

// Values travel big-endian, unlike the little-endian packet header.
void PutBE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void PutBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint16_t GetBE16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
uint32_t GetBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Widens by kind: the byte and unsigned 16-bit kinds zero-extend, the signed 16-bit kind
// sign-extends, and every other kind reads 32 bits.
int32_t ReadInt(const ReplicatedValue* v)
{
    switch (v->kind)
    {
    case REP_BYTE:
        return *static_cast<const uint8_t*>(v->variable);
    case REP_I16:
        return *static_cast<const int16_t*>(v->variable);
    case REP_U16:
        return *static_cast<const uint16_t*>(v->variable);
    default:
        return *static_cast<const int32_t*>(v->variable);
    }
}

// Narrows to the variable's width; a 16-bit kind given 0x12345 stores 0x2345.
void WriteInt(ReplicatedValue* v, int32_t x)
{
    switch (v->kind)
    {
    case REP_BYTE:
        *static_cast<uint8_t*>(v->variable) = uint8_t(x);
        break;
    case REP_I16:
    case REP_U16:
        *static_cast<uint16_t*>(v->variable) = uint16_t(x);
        break;
    default:
        *static_cast<int32_t*>(v->variable) = x;
        break;
    }
}

const float* Floats(const ReplicatedValue* v)
{
    return static_cast<const float*>(v->variable);
}

// Reads the variable as quaternion x, y, z, w and turns it into the three angles that rotations
// compare and send.
void Angles(const ReplicatedValue* v, float out[3])
{
    const float* q = Floats(v);
    Quaternion quat = {q[0], q[1], q[2], q[3]};
    qmQuatToEulerXYZ(quat, &out[0], &out[1], &out[2]);
}

uint32_t VariableCrc(const ReplicatedValue* v)
{
    return qkCrc32(v->variable, v->dataLength, 0);
}

// Counts the set bits of the low four, which is the number of components written: mask 0b1011
// gives 3.
int MaskBits(uint8_t mask)
{
    return __builtin_popcount(mask & 0xF);
}
} // namespace

// Rows 0, 2 and 3 are alike, and row 1 differs in columns 0..2. Column 3 of every row has min 0.
void qNetReplicationDefaultQuantisation(float min[16], float step[16])
{
    for (int row = 0; row < 4; ++row)
    {
        bool second = row == 1;
        for (int c = 0; c < 4; ++c)
        {
            min[row * 4 + c] = c < 3 ? (second ? -10000.0f : -32684.0f) : 0.0f;
            uint32_t bits = c < 3 ? (second ? 0x3E9C409Cu : 0x3F7F58FFu) : 0x37800080u;
            step[row * 4 + c] = std::bit_cast<float>(bits);
        }
    }
}

// NaN and values outside int32 fail the comparisons and give INT32_MIN instead of an undefined
// conversion. Other values truncate toward zero: 3.9 gives 3 and -3.9 gives -3.
int32_t qNetTruncToInt(float v)
{
    if (!(v > -2147483904.0f && v < 2147483648.0f))
        return INT32_MIN;
    return int32_t(v);
}

ReplicationWriteTarget* qNetReplicationWriteTarget()
{
    return &g_target;
}

void qNetReplicationResetWriteTarget()
{
    g_target = MakeTarget();
}

ReplicatedObject* qNetReplicationLastObject()
{
    return g_lastObject;
}

ReplicatedValue* qNetReplicationLastValue()
{
    return g_lastValue;
}

void qNetReplicationSetOwnIndexSource(int (*ownIndex)())
{
    g_ownIndexSource = ownIndex;
}

ReplicatedObject::~ReplicatedObject()
{
    ReplicatedValue* v = values;
    while (v)
    {
        ReplicatedValue* next = v->nextValue;
        qkFree(v);
        v = next;
    }
    values = nullptr;
}

ReplicatedValue* ReplicatedObject::FindValue(int index)
{
    for (ReplicatedValue* v = values; v; v = v->nextValue)
        if (v->index == index)
            return v;
    return nullptr;
}

// Rejects kinds outside 0..15, the unsigned 16- and 32-bit kinds, a null variable and
// nextValueIndex above 32. Index i sets bit i - 1 of valueMask, so index 3 sets bit 2.
ReplicatedValue* ReplicatedObject::AddValue(void* variable, int priorityClass, int kind, int flags)
{
    if (kind < 0 || kind > 15 || kind == REP_U16 || kind == REP_U32 || nextValueIndex > 32 || !variable)
        return nullptr;
    g_lastObject = nullptr;
    g_lastValue = nullptr;
    // An own object still at owner 254 takes the index from the registered source; without a
    // source it stays 254.
    if ((objectFlags & REP_OF_OWN) && owner == 254)
        owner = uint8_t(g_ownIndexSource ? g_ownIndexSource() : 254);
    ReplicatedValue* v = static_cast<ReplicatedValue*>(qkAllocate(sizeof(ReplicatedValue), qkAllocDesc(QK_AD_NETWORK)));
    if (!v)
        return nullptr;
    std::memset(v, 0, sizeof(*v));
    v->variable = variable;
    v->kind = kind;
    v->index = nextValueIndex++;
    valueMask |= 1u << (v->index - 1);
    v->priorityClass = uint8_t(priorityClass);
    v->valueFlags = uint8_t(flags);
    // Pending makes the first TestChange report a full change with mask 15.
    if (!(flags & REP_VF_KEEP_CRC))
        v->valueFlags |= REP_VF_PENDING;
    if (kind == REP_VEC4 || Quantised(kind))
        v->valueFlags |= REP_VF_MASKED;
    v->recordSize = kKinds[kind].recordSize;
    v->dataLength = kKinds[kind].dataLength;
    // The CRC and copies taken here are the baseline that TestChange measures change against.
    v->sentCrc = VariableCrc(v);
    switch (kind)
    {
    case REP_BYTE:
    case REP_I16:
    case REP_I32:
    case REP_MASKED_I32:
        v->copyInt = ReadInt(v);
        break;
    case REP_F32:
        v->copy[0] = Floats(v)[0];
        break;
    case REP_ROTATION:
    case REP_ROTATION_BYTES:
        Angles(v, v->copy);
        break;
    case REP_TEXT:
    case REP_BLOCK:
        break;
    default:
        std::memcpy(v->copy, variable, 16);
        break;
    }
    ReplicatedValue** tail = &values;
    while (*tail)
        tail = &(*tail)->nextValue;
    *tail = v;
    g_lastObject = this;
    g_lastValue = v;
    return v;
}

// Copies the fields that matter for t's kind into v. Setting lastSentFrame to the current frame
// makes TestChange return 0 for v this frame. Without REP_VF_KEEP_CRC, v is then marked pending
// and sent in full.
void ReplicatedValue::CopySettings(const ReplicatedValue* t, ReplicatedValue* v)
{
    v->onReceive = t->onReceive;
    v->minFrames = t->minFrames;
    v->lastSentFrame = g_target.frame;
    v->dataLength = t->dataLength;
    switch (t->kind)
    {
    case REP_BYTE:
    case REP_I16:
    case REP_U16:
    case REP_I32:
    case REP_U32:
    case REP_MASKED_I32:
        v->thresholdInt = t->thresholdInt;
        v->copyInt = t->copyInt;
        break;
    case REP_F32:
        v->threshold = t->threshold;
        v->copy[0] = t->copy[0];
        break;
    case REP_TEXT:
    case REP_BLOCK:
        v->size = t->size;
        break;
    default:
        std::memcpy(v->copy, t->copy, sizeof(v->copy));
        v->threshold = t->threshold;
        break;
    }
    if (t->valueFlags & REP_VF_KEEP_CRC)
        v->sentCrc = t->sentCrc;
    else
        v->valueFlags |= REP_VF_PENDING;
}

// Runs at most once per frame per value: sent this frame gives 0, and tested this frame reuses
// changeMask. Except for texts and blocks, a CRC equal to sentCrc ends the test cheaply; otherwise
// the kind's threshold decides.
int ReplicatedValue::TestChange(ReplicatedValue* v)
{
    int32_t frame = g_target.frame;
    if (v->lastSentFrame == frame)
        return 0;
    if (v->lastTestFrame == frame)
        return v->changeMask != 0;
    v->lastTestFrame = frame;
    v->changeMask = 1;
    v->currentCrc = VariableCrc(v);
    if (v->valueFlags & (REP_VF_PENDING | REP_VF_FORCE))
    {
        v->changeMask = 15;
        return 1;
    }
    // Texts and blocks decide by their own rules, not by their first byte.
    if (v->kind != REP_TEXT && v->kind != REP_BLOCK && v->currentCrc == v->sentCrc)
    {
        v->changeMask = 0;
        return 0;
    }
    // A change below the threshold adopts the current CRC, so the same drift is not compared again
    // until the bytes change. Example: copy 100, value 103 and thresholdInt 5 give d = 3, not
    // above 5, so no change.
    auto unchanged = [v]() {
        v->sentCrc = v->currentCrc;
        v->changeMask = 0;
        return 0;
    };
    switch (v->kind)
    {
    case REP_BYTE:
    case REP_I16:
    case REP_U16:
    case REP_I32:
    case REP_U32:
    {
        int64_t d = int64_t(v->copyInt) - int64_t(ReadInt(v));
        if (d < 0)
            d = -d;
        return d > v->thresholdInt ? 1 : unchanged();
    }
    case REP_F32:
        return std::fabs(v->copy[0] - Floats(v)[0]) > v->threshold ? 1 : unchanged();
    case REP_VEC4:
    {
        uint8_t mask = 0;
        for (int i = 0; i < 4; ++i)
            if (std::fabs(v->copy[i] - Floats(v)[i]) > v->threshold)
                mask |= uint8_t(1 << i);
        v->changeMask = mask;
        return mask ? 1 : unchanged();
    }
    case REP_ROTATION:
    case REP_ROTATION_BYTES:
    {
        float a[3];
        Angles(v, a);
        // Byte rotations use one byte step as the threshold, since a smaller change need not move
        // the byte.
        float t = v->kind == REP_ROTATION ? v->threshold : kByteAngle;
        uint8_t mask = 0;
        for (int i = 0; i < 3; ++i)
            if (std::fabs(v->copy[i] - a[i]) > t)
                mask |= uint8_t(1 << i);
        v->changeMask = mask;
        return mask ? 1 : unchanged();
    }
    case REP_TEXT:
    {
        // A text without size never changes. The last byte is forced to 0 so the CRC stops inside
        // the buffer; dataCrc is the one Write or Read last set.
        if (v->size <= 0)
            return unchanged();
        char* text = static_cast<char*>(v->variable);
        text[v->size - 1] = 0;
        return qkStrCrc32(text, 0, -1) != v->dataCrc ? 1 : unchanged();
    }
    // A block reports a change on every test that gets this far.
    case REP_BLOCK:
        return 1;
    case REP_MASKED_I32:
        // Only bits in thresholdInt count. With 0x0F and copy 0x10, a value of 0x13 differs in
        // 0x03 and changes; a value of 0x20 differs only in 0x30 and does not.
        return ((ReadInt(v) ^ v->copyInt) & v->thresholdInt) ? 1 : unchanged();
    default:
    {
        // A quantised component changes only when it drifts by more than one step; REP_VF_THREE
        // ignores the fourth component.
        const float* step = g_target.quantStep + 4 * QuantRow(v->kind);
        int count = (v->valueFlags & REP_VF_THREE) ? 3 : 4;
        uint8_t mask = 0;
        for (int i = 0; i < count; ++i)
            if (std::fabs(v->copy[i] - Floats(v)[i]) > step[i])
                mask |= uint8_t(1 << i);
        v->changeMask = mask;
        return mask ? 1 : unchanged();
    }
    }
}

// Appends one value at g_target.position within g_target.budget, adding the object's id byte first
// when headerPending is set. Returning 0 leaves the value pending. With no header pending, a
// packet holding maxPacketSize - 21 bytes or more (235 of 256) takes nothing.
int ReplicatedValue::Write(ReplicatedObject* o, ReplicatedValue* v)
{
    ReplicationWriteTarget& t = g_target;
    t.used = 0;
    int b = t.budget;
    if (o->headerPending)
    {
        if (b < 2)
            return 0;
        *t.position++ = o->objectId;
        t.used += 2;
        o->headerPending = 0;
        b -= 2;
    }
    else if (t.packetHolds >= t.maxPacketSize - 21)
    {
        return 0;
    }
    if (v->kind > 15)
    {
        v->valueFlags &= ~REP_VF_PENDING;
        return 1;
    }
    // Rotations and three-component quantised values carry at most three components.
    uint8_t mask = v->changeMask & 0xF;
    if ((v->valueFlags & REP_VF_THREE) && Quantised(v->kind))
        mask &= 0x7;
    if (v->kind == REP_ROTATION || v->kind == REP_ROTATION_BYTES)
        mask &= 0x7;
    // Counts the index byte too: a vector with mask 0b0101 needs 2 + 8 = 10, a quantised value
    // with mask 0b0111 needs 2 + 6 = 8, and 32-bit kinds need 5.
    int need = 0;
    switch (v->kind)
    {
    case REP_BYTE:
        need = 2;
        break;
    case REP_I16:
    case REP_U16:
        need = 3;
        break;
    case REP_VEC4:
    case REP_ROTATION:
        need = 2 + 4 * MaskBits(mask);
        break;
    case REP_ROTATION_BYTES:
        need = 2 + MaskBits(mask);
        break;
    case REP_TEXT:
    case REP_BLOCK:
        need = v->size + 1;
        break;
    default:
        need = Quantised(v->kind) ? 2 + 2 * MaskBits(mask) : 5;
        break;
    }
    // Nothing is written when the budget is short or a text or block has no size.
    if (need > b || (v->kind >= REP_TEXT && v->kind <= REP_BLOCK && v->size <= 0))
        return 0;
    uint8_t* p = t.position;
    *p++ = v->index;
    switch (v->kind)
    {
    case REP_BYTE:
        v->copyInt = ReadInt(v);
        *p++ = uint8_t(v->copyInt);
        break;
    case REP_I16:
    case REP_U16:
        v->copyInt = ReadInt(v);
        PutBE16(p, uint16_t(v->copyInt));
        p += 2;
        break;
    case REP_I32:
    case REP_U32:
    case REP_MASKED_I32:
        v->copyInt = ReadInt(v);
        PutBE32(p, uint32_t(v->copyInt));
        p += 4;
        break;
    case REP_F32:
        v->copy[0] = Floats(v)[0];
        PutBE32(p, std::bit_cast<uint32_t>(v->copy[0]));
        p += 4;
        break;
    case REP_VEC4:
        *p++ = mask;
        for (int i = 0; i < 4; ++i)
            if (mask & (1 << i))
            {
                v->copy[i] = Floats(v)[i];
                PutBE32(p, std::bit_cast<uint32_t>(v->copy[i]));
                p += 4;
            }
        break;
    case REP_ROTATION:
    case REP_ROTATION_BYTES:
    {
        float a[3];
        Angles(v, a);
        *p++ = mask;
        for (int i = 0; i < 3; ++i)
            if (mask & (1 << i))
            {
                v->copy[i] = a[i];
                // The byte form is (angle + pi) / (pi / 128), so 0 becomes 128 and -pi becomes 0.
                // +pi gives 256, which the byte cast turns into 0, the same as -pi.
                if (v->kind == REP_ROTATION)
                {
                    PutBE32(p, std::bit_cast<uint32_t>(a[i]));
                    p += 4;
                }
                else
                {
                    *p++ = uint8_t(qNetTruncToInt((a[i] + kPi) / kByteAngle));
                }
            }
        break;
    }
    case REP_TEXT:
    {
        char* text = static_cast<char*>(v->variable);
        text[v->size - 1] = 0;
        v->dataCrc = qkStrCrc32(text, 0, -1);
        std::memcpy(p, text, size_t(v->size));
        p += v->size;
        break;
    }
    case REP_BLOCK:
        v->dataCrc = qkCrc32(v->variable, size_t(v->size), 0);
        std::memcpy(p, v->variable, size_t(v->size));
        p += v->size;
        break;
    default:
    {
        const float* min = t.quantMin + 4 * QuantRow(v->kind);
        const float* step = t.quantStep + 4 * QuantRow(v->kind);
        *p++ = mask;
        for (int i = 0; i < 4; ++i)
            if (mask & (1 << i))
            {
                v->copy[i] = Floats(v)[i];
                // Sends the count of steps above min, truncated to 16 bits. With min -10 and step
                // 0.5, a value of 2.3 gives 24.6 and is sent as 24, which Read turns back into
                // 2.0.
                PutBE16(p, uint16_t(qNetTruncToInt((v->copy[i] - min[i]) / step[i])));
                p += 2;
            }
        break;
    }
    }
    t.used += int(p - t.position);
    t.position = p;
    v->valueFlags &= ~REP_VF_PENDING;
    return 1;
}

// Parses one value's payload and returns the pointer after it, or null when end comes first.
// REP_VF_COPY_ONLY changes the copies but not the variable. Components missing from a mask keep
// their earlier copy, and the whole copy is written out.
const uint8_t* ReplicatedValue::Read(const uint8_t* p, const uint8_t* end, ReplicatedValue* v)
{
    bool write = !(v->valueFlags & REP_VF_COPY_ONLY);
    auto has = [&](int n) { return end - p >= n; };
    switch (v->kind)
    {
    case REP_BYTE:
        if (!has(1))
            return nullptr;
        v->copyInt = *p++;
        if (write)
            WriteInt(v, v->copyInt);
        return p;
    case REP_I16:
    case REP_U16:
        if (!has(2))
            return nullptr;
        v->copyInt = v->kind == REP_I16 ? int16_t(GetBE16(p)) : GetBE16(p);
        p += 2;
        if (write)
            WriteInt(v, v->copyInt);
        return p;
    case REP_I32:
    case REP_U32:
        if (!has(4))
            return nullptr;
        v->copyInt = int32_t(GetBE32(p));
        p += 4;
        if (write)
            WriteInt(v, v->copyInt);
        return p;
    case REP_MASKED_I32:
    {
        if (!has(4))
            return nullptr;
        int32_t got = int32_t(GetBE32(p));
        p += 4;
        // Only bits in thresholdInt come from the wire: mask 0xFF00, variable 0x1234 and received
        // 0xAB99 leave 0xAB34.
        v->copyInt = got & v->thresholdInt;
        if (write)
        {
            int32_t* var = static_cast<int32_t*>(v->variable);
            *var = (*var & ~v->thresholdInt) | (got & v->thresholdInt);
        }
        return p;
    }
    case REP_F32:
        if (!has(4))
            return nullptr;
        v->copy[0] = std::bit_cast<float>(GetBE32(p));
        p += 4;
        if (write)
            static_cast<float*>(v->variable)[0] = v->copy[0];
        return p;
    case REP_VEC4:
    {
        if (!has(1))
            return nullptr;
        uint8_t mask = *p++;
        for (int i = 0; i < 4; ++i)
            if (mask & (1 << i))
            {
                if (!has(4))
                    return nullptr;
                v->copy[i] = std::bit_cast<float>(GetBE32(p));
                p += 4;
            }
        if (write)
            std::memcpy(v->variable, v->copy, 16);
        return p;
    }
    case REP_ROTATION:
    case REP_ROTATION_BYTES:
    {
        if (!has(1))
            return nullptr;
        uint8_t mask = *p++;
        for (int i = 0; i < 3; ++i)
            if (mask & (1 << i))
            {
                if (v->kind == REP_ROTATION)
                {
                    if (!has(4))
                        return nullptr;
                    v->copy[i] = std::bit_cast<float>(GetBE32(p));
                    p += 4;
                }
                else
                {
                    if (!has(1))
                        return nullptr;
                    // Reverses the byte form: 128 becomes 0 and 0 becomes -pi.
                    v->copy[i] = float(*p++) * kByteAngle - kPi;
                }
            }
        if (write)
        {
            Quaternion q;
            qmQuatFromEulerXYZ(q, v->copy[0], v->copy[1], v->copy[2]);
            float* var = static_cast<float*>(v->variable);
            var[0] = q.x;
            var[1] = q.y;
            var[2] = q.z;
            var[3] = q.w;
        }
        return p;
    }
    case REP_TEXT:
    case REP_BLOCK:
    {
        // Takes exactly size bytes. For a text, recomputing dataCrc makes TestChange treat the
        // received content as unchanged.
        if (v->size <= 0 || !has(v->size))
            return nullptr;
        std::memcpy(v->variable, p, size_t(v->size));
        p += v->size;
        if (v->kind == REP_TEXT)
        {
            char* text = static_cast<char*>(v->variable);
            text[v->size - 1] = 0;
            v->dataCrc = qkStrCrc32(text, 0, -1);
        }
        else
        {
            v->dataCrc = qkCrc32(v->variable, size_t(v->size), 0);
        }
        return p;
    }
    default:
    {
        if (!has(1))
            return nullptr;
        const float* min = g_target.quantMin + 4 * QuantRow(v->kind);
        const float* step = g_target.quantStep + 4 * QuantRow(v->kind);
        uint8_t mask = *p++;
        for (int i = 0; i < 4; ++i)
            if (mask & (1 << i))
            {
                if (!has(2))
                    return nullptr;
                // Reverses Write: the step count times step, plus min.
                v->copy[i] = float(GetBE16(p)) * step[i] + min[i];
                p += 2;
            }
        if (write)
            std::memcpy(v->variable, v->copy, 16);
        return p;
    }
    }
}
