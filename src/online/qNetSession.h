// Network sessions of the transport: start and stop, session records, peer slots, updates and sends.
#pragma once

#include "platform/net/plSocket.h"

#include <cstdint>

struct NetSession;
struct NetPeerChannel;
struct NetMeshPeer;
struct NetUserTable;

// Role callbacks get the session, the packet's type byte, the packet and the session's user value.
using NetPacketCallback = void (*)(NetSession* session, int type, uint8_t* packet, uint32_t userValue);
using NetDiscoveryCallback = void (*)(NetSession* session, int type, uint8_t* packet, uint32_t userValue,
                                      const PlSockAddr* from, int addressLength);
// Replace the datagram send and receive of a role-1 session. The send answers the bytes sent
// (negative on failure); the receive the bytes received (0 or negative when nothing waits).
using NetSendHook = int (*)(NetSession* session, PlSocket socket, const uint8_t* data, int length, int flags,
                            const PlSockAddr* to, int addressLength, int zero);
using NetReceiveHook = int (*)(NetSession* session, PlSocket socket, uint8_t* buffer, int capacity, int zero,
                               PlSockAddr* from, int* inOutAddressLength);

// Session roles.
enum : int32_t
{
    NET_ROLE_NONE = 0,
    NET_ROLE_STAR = 1,
    NET_ROLE_MESH = 2,
};

// Session flags.
enum : uint32_t
{
    NET_SF_RAW_DELIVERY = 0x1,
    NET_SF_STREAM = 0x4,
    NET_SF_NO_RELAY = 0x10,
    NET_SF_HOSTING = 0x20,
    NET_SF_JOINED = 0x40,
    NET_SF_DESTROY_PENDING = 0x80,
    NET_SF_SHARED_SOCKET = 0x200,
    NET_SF_REJECT_JOINS = 0x400,
    NET_SF_KEEP_PEERS = 0x800,
    NET_SF_DOUBLE_BUFFER = 0x1000,
    NET_SF_USER_JOIN_NEEDS_FLAG = 0x4000,
    NET_SF_IGNORE_INCOMING = 0x8000,
    NET_SF_SOCKET_TYPE_0 = 0x10000,
    NET_SF_NO_RAW_SENDS = 0x20000,
    NET_SF_REPORT_HOST_LOST = 0x40000,
    NET_SF_PING_TABLE = 0x80000,
    NET_SF_NO_SOCKET = 0x100000,
    NET_SF_SHORT_HANDSHAKE = 0x400000,
};

// Session states.
enum : int32_t
{
    NET_STATE_SOCKET_OPEN = 2,
    NET_STATE_HOSTING = 3,
    NET_STATE_HANDLING_JOIN = 4,
    NET_STATE_SEARCHING = 5,
    NET_STATE_SEARCH_TIMED_OUT = 6,
    NET_STATE_SEARCH_CANCELLED = 7,
    NET_STATE_JOINING = 8,
    NET_STATE_JOINED = 9,
    NET_STATE_NO_HOST_SLOT = 10,
    NET_STATE_DISCONNECTED = 11,
    NET_STATE_REJECTED = 12,
    NET_STATE_MESH_CONNECTING = 13,
    NET_STATE_MESH_JOINED = 14,
    NET_STATE_IDLE = 15,
};

// Peer flags.
enum : uint32_t
{
    NET_PF_WELCOME_SENT = 0x1,
    NET_PF_CONNECTED = 0x2,
    NET_PF_PRESENT = 0x4,
    NET_PF_RESEND_WELCOME = 0x10,
};

constexpr uint8_t NET_INDEX_NONE = 254;
constexpr uint8_t NET_INDEX_ALL = 255;
constexpr int NET_MAX_PEERS = 16;

struct NetPeer
{
    PlSocket socket; // -1: reached through the session socket
    PlSockAddr address;
    int32_t addressLength;
    uint8_t index; // 255 after release
    uint8_t lossPercent; // simulated loss of packets from this peer
    uint32_t flags;
    int32_t pingMs;
    uint64_t pingSentAt;
    uint64_t lastContact;
    int32_t misses;
    uint32_t pingId;
    int32_t bytesSent, bytesUnsent, sendsComplete, sendsFailed, bytesReceived;
    int32_t packetsReceived, packetsMissing;
};

struct NetSession
{
    int32_t role;
    uint32_t transport; // 1 datagram, 0 stream
    uint32_t port;
    PlSocket socket;
    uint8_t connectedCount;
    uint8_t peerCount;
    uint8_t sessionSize;
    uint8_t ownIndex;
    uint32_t flags;
    int32_t state;
    uint32_t userValue;
    int32_t handshakeTimeoutMs;
    NetDiscoveryCallback discoveryCallback;
    NetPacketCallback hostCallback;
    NetPacketCallback clientCallback;
    NetPacketCallback meshCallback;
    uint32_t ownerValue;
    void* spareHook;
    NetSendHook sendHook;
    NetReceiveHook receiveHook;
    NetUserTable* userTable;
    void* ownedBlock; // freed with qkFree at destruction
    int32_t packetsThisPoll;
    int32_t maxPacketsPerPoll;
    uint8_t peerSlots;
    NetPeer* peers; // peerSlots records, slot i has index i until released
    NetPeerChannel* channels;
    NetSession* prevSession;
    NetSession* nextSession;
    uint32_t cancelSearch;
    uint32_t cancelJoin;
    uint64_t attemptStart;
    uint64_t lastReset;
    uint32_t maxPacketSize;
    uint8_t* receiveBuffer;
    uint32_t receiveCapacity;
    uint8_t* bufferBlock;
    int32_t windowSlots;
    int32_t unread32;
    int32_t resendBaseMs;
    int32_t resendIntervalMs;
    int32_t resendStepMs;
    int32_t resendMaxMs;
    int32_t maxTries;
    uint64_t lastMeshKeepAlive;
    NetMeshPeer* meshPeers;
    int32_t keepAliveMisses;
    uint64_t createdAt;
    int32_t clockMs;
    int32_t clockOffsetMs;
};

// Process-wide start; 1 on success. Main thread only.
int qNetStart(uint32_t value);
void qNetStop();
int qNetIsStarted();
// The local IPv4 address found at start (network order) and its dotted text.
uint32_t qNetLocalAddress();
const char* qNetLocalAddressText();
// The destination text of the replication broadcast (empty after start).
const char* qNetBroadcastAddressText();

// Settings: the address sockets are bound to (network order, 0 any), the packet size and resend
// window new sessions take (the size is kept within 32..1400).
void qNetSetBindAddress(uint32_t address);
uint32_t qNetGetBindAddress();
void qNetSetDefaultPacketSize(uint32_t size);
uint32_t qNetGetDefaultPacketSize();
void qNetSetDefaultWindowSlots(int32_t slots);

// Null for a port above 0xFFFF, a callback combination other than host, client or mesh alone
// (none gives a bare role-0 record), or a failed allocation.
NetSession* qNetCreateSession(uint32_t port, NetPacketCallback hostCallback, NetPacketCallback clientCallback,
                              NetPacketCallback meshCallback, NetDiscoveryCallback discoveryCallback,
                              uint32_t userValue, uint32_t flags, int slots);
// A hosting session with its socket (existingSocket -1 opens one at port); null on failure.
NetSession* qNetOpenSession(uint32_t port, int slots, NetPacketCallback hostCallback, uint32_t userValue,
                            uint32_t flags, PlSocket existingSocket);
// Both defer to the end of the update while sessions are being updated.
void qNetDestroySession(NetSession* session);
void qNetReleaseSession(NetSession* session);
// The kernel module's per-frame update of every session.
void qNetUpdateAllSessions();
void qNetUpdateSession(NetSession* session);
void qNetUpdateSharedSession(NetSession* session);
NetSession* qNetFirstSession();

int qNetGetOwnIndex(const NetSession* session);
int qNetGetPlayerCount(const NetSession* session);
int qNetGetMaxPlayers(const NetSession* session);
NetPeer* qNetFindPeer(NetSession* session, int index);
int qNetGetPeerPing(NetSession* session, int index);
void qNetSetKeepAlive(float intervalMs, int maxMisses);
float qNetGetKeepAlivePeriodMs();
int qNetGetKeepAliveLimit();
int qNetResetPeerStats(NetSession* session, int index);
void qNetSetPeer(NetSession* session, int index, PlSocket socket, const PlSockAddr* address);
void qNetReleasePeer(NetSession* session, int index);
// Discovery callback (with a length), then the role callback. Answers 1.
int qNetDeliver(NetSession* session, uint8_t* packet, const PlSockAddr* address, int addressLength);
// The role callback: host or client callback by own index for role 1, the mesh callback for role 2.
void qNetCallRole(NetSession* session, uint8_t* packet);

// Sends; packet holds length bytes with room for the 8-byte header at its start.
// length, or -1 (as unsigned) on failure.
uint32_t qNetSend(NetSession* session, int index, int type, uint8_t* packet, int length, int flags);
uint32_t qNetSendTo(NetSession* session, int index, int type, uint8_t* packet, int length, int flags);
uint32_t qNetSendAll(NetSession* session, int type, uint8_t* packet, int length, int flags);
void qNetSendJoinRequest(NetSession* session);
// Starts a search (state 5) or a join (state 8) through the host slot set with qNetSetPeer.
void qNetBeginSearch(NetSession* session);
void qNetBeginJoin(NetSession* session);
int qNetDisconnectPeer(NetSession* session, int index, uint32_t reason);
// 1 when hosting stopped, 0 when the session was not hosting or its socket would not close.
int qNetStopHosting(NetSession* session);
int qNetLeave(NetSession* session);
void qNetPoll(NetSession* session, NetPeer* hostSlot);

// Ping bytes of the host's sync.
uint8_t qNetEncodePing(int32_t ms);
int32_t qNetDecodePing(uint8_t b);
