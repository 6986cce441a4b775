// Replicated objects and values: the 16 value kinds, their change test and their big-endian encoding.
#pragma once

#include <cstdint>

struct ReplicatedObject;
struct ReplicatedValue;

using ReplicatedReceiveFn = void (*)(ReplicatedObject* object, ReplicatedValue* value);

// Value kinds.
enum : int32_t
{
    REP_BYTE = 0,
    REP_I16 = 1,
    REP_U16 = 2,
    REP_I32 = 3,
    REP_U32 = 4,
    REP_F32 = 5,
    REP_VEC4 = 6,
    REP_ROTATION = 7,
    REP_ROTATION_BYTES = 8,
    REP_QUANTISED_1 = 9,
    REP_QUANTISED_2 = 10,
    REP_QUANTISED_3 = 11,
    REP_QUANTISED_4 = 12,
    REP_TEXT = 13,
    REP_BLOCK = 14,
    REP_MASKED_I32 = 15,
};

// Value flags.
enum : uint8_t
{
    REP_VF_PENDING = 0x01,
    REP_VF_FORCE = 0x02,
    REP_VF_COPY_ONLY = 0x04,
    REP_VF_KEEP_CRC = 0x10,
    REP_VF_MASKED = 0x20,
    REP_VF_THREE = 0x40,
    REP_VF_STAMP = 0x80,
};

// Object flags.
enum : uint32_t
{
    REP_OF_TEMPLATE = 0x01,
    REP_OF_SEND = 0x02,
    REP_OF_OWN = 0x04,
    REP_OF_SERVED = 0x10,
    REP_OF_ONCE_PER_FRAME = 0x20,
};

struct ReplicatedValue
{
    void* variable;
    uint32_t sentCrc;
    uint32_t currentCrc;
    int32_t kind;
    uint8_t index;
    uint8_t priorityClass;
    uint8_t valueFlags;
    ReplicatedValue* nextValue;
    ReplicatedReceiveFn onReceive;
    int32_t minFrames;
    int32_t lastSentFrame;
    int32_t lastTestFrame;
    uint8_t changeMask;
    uint8_t recordSize;
    uint8_t dataLength;
    uint32_t receivedAt;
    ReplicatedValue* groupNext;
    ReplicatedValue* groupHead;
    // Kind data: the last sent copy and the thresholds.
    int32_t copyInt;      // kinds 0-4, 15
    int32_t thresholdInt; // kinds 0-4; the mask of kind 15
    float copy[4];        // kinds 5-12 (angles of 7 and 8)
    float threshold;      // kinds 5-7
    int32_t size;         // kinds 13, 14
    uint32_t dataCrc;     // kinds 13, 14

    static void CopySettings(const ReplicatedValue* from, ReplicatedValue* to);
    static int TestChange(ReplicatedValue* value);
    // 1 written (or nothing to write), 0 out of room.
    static int Write(ReplicatedObject* object, ReplicatedValue* value);
    // The position after the value's data, or null when the data runs past end.
    static const uint8_t* Read(const uint8_t* data, const uint8_t* end, ReplicatedValue* value);
};

struct ReplicatedObject
{
    virtual ~ReplicatedObject();
    ReplicatedValue* values = nullptr;
    ReplicatedObject* next = nullptr;
    uint8_t owner = 254;
    uint8_t objectId = 0;
    uint8_t nextValueIndex = 1;
    uint32_t sentMask = 0;
    uint32_t valueMask = 0;
    uint32_t objectFlags = 3;
    uint32_t headerPending = 0;
    uint32_t blockOffset = 0;

    // Null for a kind above 15, kinds 2 and 4, or a full object.
    ReplicatedValue* AddValue(void* variable, int priorityClass, int kind, int flags);
    ReplicatedValue* FindValue(int index);
};

// Where Write puts its bytes: set by the replication manager around each write.
struct ReplicationWriteTarget
{
    uint8_t* position;  // the next byte of the packet
    int budget;         // bytes the write may use (room and bandwidth)
    int used;           // bytes counted by the last write
    bool bandwidthLimit; // the budget is the bandwidth's, not the packet's
    int packetHolds;    // bytes already in the packet
    int maxPacketSize;
    int32_t frame;      // the manager's frame counter
    const float* quantMin;  // 16 floats: rows 1..4, four components
    const float* quantStep; // 16 floats
};

ReplicationWriteTarget* qNetReplicationWriteTarget();
// Back to the default quantisation table (the manager's table goes with its state).
void qNetReplicationResetWriteTarget();
// The object and value added last (cleared by each AddValue before it adds).
ReplicatedObject* qNetReplicationLastObject();
ReplicatedValue* qNetReplicationLastValue();
// The own index used for objects with REP_OF_OWN (254 without a session).
void qNetReplicationSetOwnIndexSource(int (*ownIndex)());

// The quantisation table replication starts with: rows 1..4 (kinds 9..12), four components each.
void qNetReplicationDefaultQuantisation(float min[16], float step[16]);

// Float to int as the SSE conversion does: out of range or NaN gives INT32_MIN.
int32_t qNetTruncToInt(float v);
