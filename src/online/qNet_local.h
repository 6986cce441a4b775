// Private state and helpers shared by the transport's files.
#pragma once

#include "kernel/qkKernel.h"
#include "kernel/services/qkLog.h"
#include "online/qNetPacket.h"
#include "online/qNetSession.h"

#include <cstdint>
#include <cstring>

struct NetGlobals
{
    NetSession* sessions;
    int updateDepth;
    int startCount;
    uint32_t startValue;
    uint32_t localAddress;
    uint32_t localAddressCopy;
    char localText[32];
    char secondText[32];
    char broadcastText[32];
    float keepAlivePeriodMs;
    int keepAliveLimit;
    uint32_t defaultPacketSize;
    int32_t defaultWindowSlots;
    uint32_t bindAddress;
};

extern NetGlobals g_net;

// Largest packet any session handles; local buffers are this big.
constexpr int NET_MAX_PACKET = 1536;

#define qNetLog(...) qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, __VA_ARGS__)

// A warning about a datagram that was refused. One line per sender per second at most; the next line
// says how many were not logged. The sender is the source of the datagram last received.
void qNetWarn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sets the sender the next warnings are counted against; qNetReceive sets it for every datagram.
void qNetWarnSource(const PlSockAddr* from);
// Forgets every sender's last line (tests).
void qNetResetWarnings();

inline uint64_t qNetNow()
{
    return qkKernelTicksNow();
}
inline double qNetMsSince(uint64_t then)
{
    return qkKernelTicksToMilliseconds(qNetNow() - then);
}

// Whole milliseconds since then, kept within an i32.
inline int32_t qNetMsSince32(uint64_t then)
{
    double ms = qNetMsSince(then);
    return ms >= 2147483647.0 ? INT32_MAX : ms <= 0.0 ? 0 : int32_t(ms);
}

inline uint32_t qNetLoad32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void qNetStore32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void qNetStore16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline uint16_t qNetLoad16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// The slot can take packets: no own socket, or an address with a port.
inline bool qNetPeerTakesPackets(const NetPeer* peer)
{
    return peer->socket == PL_SOCKET_NONE || peer->address.port != 0;
}

// A datagram or stream receive of a role-1 session, through the receive hook when set. addressed (when
// given) says whether from holds the sender's address: a hook that names senders another way (peer
// packets) leaves the address unwritten (family 0) and vouches for the sender byte itself.
int qNetReceive(NetSession* session, PlSocket socket, uint8_t* buffer, int capacity, PlSockAddr* from,
                bool* addressed = nullptr);
// A datagram send through the send hook when set.
int qNetSendDatagram(NetSession* session, PlSocket socket, const uint8_t* data, int length,
                     const PlSockAddr* to);
// Checks a received datagram's header: at least 8 bytes, a length field within what arrived (a warning when not).
bool qNetCheckReceived(const uint8_t* packet, int received, const char* where);
// A local notification packet to the role callback.
void qNetNotify(NetSession* session, uint8_t* packet, int type, int flags, int length);
PlSocket qNetOpenDatagramSocket(const NetSession* session, uint16_t port);

// Host and client passes.
void qNetHostListenerPass(NetSession* session);
void qNetHostSlotPasses(NetSession* session);
void qNetHostSharedPass(NetSession* session);
void qNetHostWelcomeSteps(NetSession* session, bool readSlots);
void qNetHostStreamAccept(NetSession* session);
void qNetClientSearchStep(NetSession* session);
void qNetClientJoinStep(NetSession* session);
void qNetKeepAliveCheck(NetSession* session);
void qNetHandleClientPacket(NetSession* session, int senderIndex, uint8_t* packet);

// User table hooks of the star.
void qNetUserHostPacket(NetSession* session, int senderIndex, uint8_t* packet, const PlSockAddr* from);
bool qNetUserClientPacket(NetSession* session, uint8_t* packet);
void qNetUserDropOwner(NetSession* session, int owner);
void qNetUserKickedLocal(NetSession* session);
void qNetUserSendList(NetSession* session, int index);
void qNetUserDetach(NetSession* session);

// Mesh.
void qNetMeshCreatePeers(NetSession* session);
void qNetMeshFreePeers(NetSession* session);
void qNetMeshUpdate(NetSession* session);
void qNetMeshClose(NetSession* session);
int qNetMeshSend(NetSession* session, int index, const uint8_t* data, int length);
int qNetMeshPeerPing(NetSession* session, int index);
bool qNetMeshPeerInUse(NetSession* session, int index);
