// Packet header, per-peer channels and reliable delivery: queueing, acknowledgements, the receive filter.
#pragma once

#include <cstdint>

struct NetSession;

// Header offsets (8 bytes, little-endian).
enum : int
{
    NET_HDR_TYPE = 0,
    NET_HDR_FLAGS = 1,
    NET_HDR_LENGTH = 2,
    NET_HDR_SEQUENCE = 4,
    NET_HDR_SENDER = 6,
    NET_HDR_ADDRESSED = 7,
    NET_HEADER_SIZE = 8,
};

// Packet flags.
enum : uint8_t
{
    NET_PKT_RELIABLE = 0x02,
    NET_PKT_LOCAL = 0x08,
    NET_PKT_RELAYED = 0x10,
    NET_PKT_ORDERED = 0x20,
    NET_PKT_RELIABLE_ORDERED = 0x22,
    NET_PKT_SECOND_STREAM = 0x40,
};

// Packet types of the transport.
enum : int
{
    NET_T_DISCOVERY = 0,
    NET_T_DISCOVERY_REPLY = 1,
    NET_T_SEARCH_TIMEOUT = 2,
    NET_T_JOIN = 3,
    NET_T_WELCOME = 4,
    NET_T_WELCOME_ACK = 5,
    NET_T_REJECTED = 6,
    NET_T_JOINED = 7,
    NET_T_DISCONNECTED = 8,
    NET_T_LEAVE = 9,
    NET_T_HOST_LOST = 10,
    NET_T_KEEPALIVE = 11,
    NET_T_PING = 12,
    NET_T_PONG = 13,
    NET_T_ACK = 14,
    NET_T_PEER_JOINED = 15,
    NET_T_PEER_LIST = 16,
    NET_T_PEER_LEFT = 17,
    NET_T_MESH_JOIN = 19,
    NET_T_MESH_WELCOME = 20,
    NET_T_MESH_FULL = 21,
    NET_T_MESH_NEW_PEER = 22,
    NET_T_MESH_LEAVING = 23,
    NET_T_MESH_PING = 24,
    NET_T_MESH_PONG = 25,
    NET_T_USER_JOIN = 26,
    NET_T_USER_JOINED = 27,
    NET_T_USER_LIST = 28,
    NET_T_USER_FULL = 29,
    NET_T_USER_LEAVE = 30,
    NET_T_USER_LEFT = 31,
    NET_T_USER_LEFT_LIST = 32,
    NET_T_USER_LEAVE_REJECTED = 33,
    NET_T_REPLICATION = 35,
    NET_T_READINESS = 36,
    NET_T_MESSAGE = 37,
    NET_T_DESTROYED = 38,
    NET_T_NOT_ACCEPTING = 39,
    NET_T_USER_LEFT_MARKED = 43,
    NET_T_USER_JOIN_REJECTED = 44,
};

struct NetPeerChannel
{
    int32_t index;
    int32_t slotSize; // maxPacketSize + 16
    uint16_t lastUnorderedIn;
    uint16_t unorderedOut;
    uint16_t lastInOrderIn;
    uint16_t orderedOut;
    uint16_t lastSecondIn;
    uint16_t broadcastOut;
    uint8_t* slots; // windowSlots resend slots: u64 sentAt, i32 tries, u32 flags, packet copy
    int32_t queued;
    int32_t* order; // slot numbers of the queued packets, by sequence
    int32_t queuedOrdered;
    uint8_t ackDue;
    int32_t ackEstimate;
};

inline int qNetPacketType(const uint8_t* p)
{
    return p[NET_HDR_TYPE];
}
inline uint16_t qNetPacketLength(const uint8_t* p)
{
    return uint16_t(p[2] | (p[3] << 8));
}
inline uint16_t qNetPacketSequence(const uint8_t* p)
{
    return uint16_t(p[4] | (p[5] << 8));
}
inline void qNetSetSequence(uint8_t* p, uint16_t s)
{
    p[4] = uint8_t(s);
    p[5] = uint8_t(s >> 8);
}
inline bool qNetIsOrdered(uint8_t flags)
{
    return (flags & NET_PKT_RELIABLE_ORDERED) == NET_PKT_RELIABLE_ORDERED;
}
// The counters' next value: the ordered one wraps 0xFFFE to 1, the others 0xFFFD to 1.
inline uint16_t qNetNextOrdered(uint16_t v)
{
    return v >= 0xFFFE ? 1 : uint16_t(v + 1);
}
inline uint16_t qNetNextUnordered(uint16_t v)
{
    return v >= 0xFFFD ? 1 : uint16_t(v + 1);
}

// Writes the header with sequence 0.
void qNetWriteHeader(uint8_t* p, int type, int flags, int length, int sender, int addressed);

// Channels of every slot in one block; 0 on allocation failure.
int qNetAllocChannels(NetSession* session);
void qNetFreeChannels(NetSession* session);
int qNetQueuePacket(NetSession* session, int index, uint8_t* packet);
void qNetBroadcastPacket(NetSession* session, uint8_t* packet);
int qNetSendRaw(NetSession* session, int index, uint8_t* packet, int length);
int qNetSendAck(NetSession* session, int index, uint8_t* packet);
int qNetAckPacket(NetSession* session, uint8_t* packet, int force);
// The acknowledgement's length must cover its list (checked by the receive paths).
int qNetApplyAck(NetSession* session, int senderIndex, const uint8_t* ack);
void qNetResetChannel(NetSession* session, int index);
void qNetFreeHeld(NetSession* session);
// Frees the held packets of one sender of the session.
void qNetFreeHeldFrom(NetSession* session, int senderIndex);
int qNetHeldCount();
// 1 deliver, 0 drop.
int qNetFilterPacket(NetSession* session, int senderIndex, uint8_t* packet);
// Handles the held packets that now follow; handle is the receive path's packet handler.
using NetHandleFn = void (*)(NetSession* session, int senderIndex, uint8_t* packet);
void qNetDeliveryLoop(NetSession* session, int senderIndex, uint8_t flags, NetHandleFn handle);
void qNetSendCumulativeAcks(NetSession* session);
void qNetResendScan(NetSession* session, int index);
// The process-wide loss generator (tests reset it).
void qNetResetLossGenerator();
