// Network sessions: the transport's start and stop, session records and peer slots, the per-frame updates.
#include "online/qNetSession.h"

#include "kernel/qkMemory.h"
#include "kernel/qkModule.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkSemaphore.h"
#include "online/qNetClock.h"
#include "online/qNetUserTable.h"
#include "online/qNet_local.h"

// Shared state for every session: the list head, the update nesting depth that defers destruction,
// the start count, the local address texts, and the defaults new sessions copy when they are
// created (3000 ms keep-alive period, 5 allowed misses, 256-byte packets, 64 window slots).
NetGlobals g_net = {.sessions = nullptr,
                    .updateDepth = 0,
                    .startCount = 0,
                    .startValue = 0,
                    .localAddress = 0,
                    .localAddressCopy = 0,
                    .localText = "0.0.0.0",
                    .secondText = "",
                    .broadcastText = "",
                    .keepAlivePeriodMs = 3000.0f,
                    .keepAliveLimit = 5,
                    .defaultPacketSize = 256,
                    .defaultWindowSlots = 64,
                    .bindAddress = 0};

namespace
{
// Key of the per-frame module; qNetStart registers it on the first start and qNetStop removes it
// on the last stop.
constexpr uint32_t kNetModuleKey = 0x200;

// Post-update hook of the kernel module: each frame it runs one pass over all sessions.
int UpdateAllCallback(void*)
{
    qNetUpdateAllSessions();
    return 1;
}

// Answers 0 when the platform layer will not start, and qNetStart then undoes its module and event
// registration.
int StartSockets()
{
    if (!plNetStartup())
        return 0;
    // The platform fills localText (within its size) and answers the address; the same value is
    // also kept in localAddressCopy.
    g_net.localAddress = plNetLocalAddress(g_net.localText, sizeof(g_net.localText));
    g_net.localAddressCopy = g_net.localAddress;
    g_net.secondText[0] = 0;
    g_net.broadcastText[0] = 0;
    return 1;
}

// Removes s from the doubly linked session list and repairs the head when s has no predecessor.
// With both links cleared, a second call on an unlinked record that is not the head changes
// nothing.
void Unlink(NetSession* s)
{
    if (s->prevSession)
        s->prevSession->nextSession = s->nextSession;
    else if (g_net.sessions == s)
        g_net.sessions = s->nextSession;
    if (s->nextSession)
        s->nextSession->prevSession = s->prevSession;
    s->prevSession = s->nextSession = nullptr;
}

// Immediate teardown, run only when no update is in progress. A search or join in progress gets
// its cancel flag and one more step first, so that step runs with the cancel set before the
// sockets and peers go away.
void DestroyNow(NetSession* s)
{
    if (s->state == NET_STATE_SEARCHING)
    {
        s->cancelSearch = 1;
        qNetClientSearchStep(s);
    }
    else if (s->state == NET_STATE_JOINING)
    {
        s->cancelJoin = 1;
        qNetClientJoinStep(s);
    }
    qkFree(s->ownedBlock);
    s->ownedBlock = nullptr;
    // Hosting is stopped and a join is left before any socket is closed. Slot sockets equal to the
    // session socket are skipped so that socket is closed once, just below.
    if (s->role == NET_ROLE_STAR)
    {
        if (s->flags & NET_SF_HOSTING)
            qNetStopHosting(s);
        if (s->flags & NET_SF_JOINED)
            qNetLeave(s);
        // Sockets the slots still own (a client's host slot, per-client sockets).
        for (int i = 0; i < s->peerSlots && s->peers; ++i)
            if (s->peers[i].socket != PL_SOCKET_NONE && s->peers[i].socket != s->socket)
            {
                plSocketClose(s->peers[i].socket);
                s->peers[i].socket = PL_SOCKET_NONE;
            }
        if (s->socket != PL_SOCKET_NONE)
        {
            plSocketClose(s->socket);
            s->socket = PL_SOCKET_NONE;
        }
    }
    else if (s->role == NET_ROLE_MESH)
    {
        qNetMeshClose(s);
    }
    qNetUserDetach(s);
    qNetClockForgetSession(s);
    // Only sessions with a role callback were given peers and channels; a bare role-0 record has
    // none to free.
    if (s->hostCallback || s->clientCallback || s->meshCallback)
    {
        qkFree(s->peers);
        s->peers = nullptr;
        qNetMeshFreePeers(s);
        qNetFreeChannels(s);
    }
    qNetFreeHeld(s);
    // Unlinking before the final notice means the callback no longer reaches this session through
    // the list.
    Unlink(s);
    qkFree(s->bufferBlock);
    s->bufferBlock = nullptr;
    s->receiveBuffer = nullptr;
    s->maxPacketSize = 0;
    uint8_t packet[NET_HEADER_SIZE];
    // A header-only local packet tells the role callback that the session is gone; it is the last
    // use of s before its memory is freed.
    qNetWriteHeader(packet, NET_T_DESTROYED, NET_PKT_LOCAL, NET_HEADER_SIZE, s->ownIndex, 0);
    qNetCallRole(s, packet);
    qkFree(s);
}
} // namespace

// Reference-counted start. Every call registers the error event, and each qNetStop call
// unregisters it once. Only the first start registers the module, brings up sockets and starts the
// clock. startCount becomes 1 only after all of these succeed, so a failed first start leaves it
// at 0.
int qNetStart(uint32_t value)
{
    if (!qkRegisterEvent(QK_EVENT_NETWORK_ERROR))
        return 0;
    if (g_net.startCount > 0)
    {
        ++g_net.startCount;
        return 1;
    }
    KernelModuleDesc desc{};
    desc.callbacks[QK_MODULE_POST_UPDATE] = UpdateAllCallback;
    qkRegisterModule(kNetModuleKey, &desc);
    g_net.startValue = value;
    if (!StartSockets())
    {
        qkRemoveModule(kNetModuleKey, 1);
        qkUnregisterEvent(QK_EVENT_NETWORK_ERROR);
        return 0;
    }
    qNetClockStart();
    g_net.startCount = 1;
    return 1;
}

// One last update runs first; at depth 0 it also destroys sessions already marked destroy-pending.
// The clock module, the frame module and the platform sockets go only when the count falls from 1
// to 0.
void qNetStop()
{
    qNetUpdateAllSessions();
    if (g_net.startCount > 0)
    {
        --g_net.startCount;
        if (g_net.startCount == 0)
        {
            qkRemoveModule(QNET_CLOCK_MODULE_KEY, 1);
            // The per-frame module goes with the last stop, so no update runs on a stopped transport.
            qkRemoveModule(kNetModuleKey, 1);
            plNetCleanup();
        }
    }
    // Matches the event registration that each qNetStart call makes.
    qkUnregisterEvent(QK_EVENT_NETWORK_ERROR);
}

int qNetIsStarted()
{
    return g_net.startCount > 0;
}

uint32_t qNetLocalAddress()
{
    return g_net.localAddress;
}

const char* qNetLocalAddressText()
{
    return g_net.localText;
}

const char* qNetBroadcastAddressText()
{
    return g_net.broadcastText;
}

void qNetSetBindAddress(uint32_t address)
{
    g_net.bindAddress = address;
}

uint32_t qNetGetBindAddress()
{
    return g_net.bindAddress;
}

void qNetSetDefaultPacketSize(uint32_t size)
{
    // Clamps to 32..1400: 16 gives 32, 2000 gives 1400 and 512 stays 512. Only sessions created
    // afterwards take the new size.
    g_net.defaultPacketSize = size < 32 ? 32 : size > 1400 ? 1400 : size;
}

uint32_t qNetGetDefaultPacketSize()
{
    return g_net.defaultPacketSize;
}

void qNetSetDefaultWindowSlots(int32_t slots)
{
    // Clamps to 1..1024: 0 gives 1 and 5000 gives 1024.
    g_net.defaultWindowSlots = slots < 1 ? 1 : slots > 1024 ? 1024 : slots;
}

// The callbacks decide the role. Host or client alone gives a star session, and mesh alone gives a
// mesh session. No callback at all gives a zeroed role-0 record with no buffer, which is never
// linked into the session list. Any other mix answers null.
NetSession* qNetCreateSession(uint32_t port, NetPacketCallback hostCallback, NetPacketCallback clientCallback,
                              NetPacketCallback meshCallback, NetDiscoveryCallback discoveryCallback,
                              uint32_t userValue, uint32_t flags, int slots)
{
    if (port > 0xFFFF)
        return nullptr;
    NetSession* s = static_cast<NetSession*>(qkAllocate(sizeof(NetSession), nullptr));
    if (!s)
        return nullptr;
    std::memset(s, 0, sizeof(*s));
    s->socket = PL_SOCKET_NONE;
    s->createdAt = qNetNow();
    if (!hostCallback && !clientCallback && !meshCallback)
    {
        s->role = NET_ROLE_NONE;
        s->ownIndex = NET_INDEX_NONE;
        return s;
    }
    // Exactly one of host and client, with no mesh callback: (host != null) differs from (client
    // != null) only then.
    if ((hostCallback != nullptr) != (clientCallback != nullptr) && !meshCallback)
        s->role = NET_ROLE_STAR;
    else if (meshCallback && !hostCallback && !clientCallback)
    {
        // Over streams a mesh could never be joined: peer 0 would release each connection it accepts and
        // read only its listening socket, so no join request would ever reach it.
        if (flags & NET_SF_STREAM)
        {
            qNetLog("qNet: a mesh runs over datagram sockets only\n");
            qkFree(s);
            return nullptr;
        }
        s->role = NET_ROLE_MESH;
    }
    else
    {
        qkFree(s);
        return nullptr;
    }
    // Example with the 256 default: without double buffering the block is 256 bytes, receiving
    // starts at its start, and both limits are 256. With double buffering the block is 512 bytes,
    // receiving starts at offset 256 with capacity 256, and maxPacketSize becomes 254.
    s->maxPacketSize = g_net.defaultPacketSize;
    uint32_t blockSize = s->maxPacketSize;
    if (flags & NET_SF_DOUBLE_BUFFER)
        blockSize *= 2;
    s->bufferBlock = static_cast<uint8_t*>(qkAllocate(blockSize, qkAllocDesc(QK_AD_NETWORK)));
    if (!s->bufferBlock)
    {
        qkFree(s);
        return nullptr;
    }
    std::memset(s->bufferBlock, 0, blockSize);
    s->receiveBuffer = s->bufferBlock;
    s->receiveCapacity = s->maxPacketSize;
    if (flags & NET_SF_DOUBLE_BUFFER)
    {
        s->receiveBuffer = s->bufferBlock + s->maxPacketSize;
        s->maxPacketSize -= 2;
    }
    s->windowSlots = g_net.defaultWindowSlots;
    s->port = port;
    s->hostCallback = hostCallback;
    s->clientCallback = clientCallback;
    s->meshCallback = meshCallback;
    s->discoveryCallback = discoveryCallback;
    s->userValue = userValue;
    // The hosting and joined bits are stripped from the caller's flags, so only opening a session
    // (or joining) can set them.
    s->flags = flags & ~(NET_SF_HOSTING | NET_SF_JOINED);
    s->transport = (flags & NET_SF_STREAM) ? 0 : 1;
    s->ownIndex = NET_INDEX_NONE;
    // Both counts start at 1, so a fresh session counts itself.
    s->connectedCount = 1;
    s->peerCount = 1;
    s->state = NET_STATE_IDLE;
    s->handshakeTimeoutMs = 150000;
    s->resendBaseMs = 3000;
    s->resendIntervalMs = 3000;
    s->resendStepMs = 200;
    s->resendMaxMs = 5000;
    s->maxTries = 3;
    s->maxPacketsPerPoll = 16;
    // Clamped to 0..16 before the uint8_t cast: 20 gives 16 and -3 gives 0. With 0 slots, peers
    // stays null and qNetFindPeer always answers null.
    s->peerSlots = uint8_t(slots < 0 ? 0 : slots > NET_MAX_PEERS ? NET_MAX_PEERS : slots);
    s->unread32 = 32;
    s->ownerValue = 0;
    // Star slots start with no socket and with index equal to position; mesh peers live in a
    // separate list and leave peers null.
    if (s->role == NET_ROLE_STAR && s->peerSlots > 0)
    {
        s->peers = static_cast<NetPeer*>(qkAllocate(sizeof(NetPeer) * s->peerSlots, qkAllocDesc(QK_AD_NETWORK)));
        if (!s->peers)
        {
            qkFree(s->bufferBlock);
            qkFree(s);
            return nullptr;
        }
        std::memset(s->peers, 0, sizeof(NetPeer) * s->peerSlots);
        for (int i = 0; i < s->peerSlots; ++i)
        {
            s->peers[i].socket = PL_SOCKET_NONE;
            s->peers[i].addressLength = PL_SOCKADDR_SIZE;
            s->peers[i].index = uint8_t(i);
        }
    }
    else if (s->role == NET_ROLE_MESH)
    {
        qNetMeshCreatePeers(s);
    }
    if (!qNetAllocChannels(s))
    {
        qNetLog("qNet: no memory for the channels of a session\n");
        // Not yet in the list, so it goes at once even during an update.
        qkFree(s->peers);
        qNetMeshFreePeers(s);
        qkFree(s->bufferBlock);
        qkFree(s);
        return nullptr;
    }
    // New sessions go to the head, so an update pass that is already running never reaches a
    // session created during it.
    s->nextSession = g_net.sessions;
    if (g_net.sessions)
        g_net.sessions->prevSession = s;
    g_net.sessions = s;
    // Zeroes the counters of every slot and stamps lastReset.
    qNetResetPeerStats(s, NET_INDEX_ALL);
    return s;
}

// The socket is the default type only when type-0 is requested without double buffering, and a
// datagram socket otherwise. It is bound to the configured bind address and port, and made
// non-blocking. On any failure it is closed and PL_SOCKET_NONE is answered; the session itself is
// left untouched.
PlSocket qNetOpenDatagramSocket(const NetSession* s, uint16_t port)
{
    int type = (s->flags & NET_SF_SOCKET_TYPE_0) && !(s->flags & NET_SF_DOUBLE_BUFFER) ? PL_SOCK_DEFAULT
                                                                                         : PL_SOCK_DGRAM;
    PlSocket sock = plSocketOpen(type);
    if (sock == PL_SOCKET_NONE)
        return sock;
    PlSockAddr any{};
    any.family = PL_AF_INET;
    any.address = g_net.bindAddress;
    any.port = plNetMakeAddress(0, port).port;
    if (plSocketBind(sock, &any) != 0 || plSocketSetNonBlocking(sock, 1) != 0)
    {
        plSocketClose(sock);
        return PL_SOCKET_NONE;
    }
    return sock;
}

// Creates a star session with only a host callback and makes it a host. sessionSize takes the slot
// count, which qNetGetMaxPlayers reports. An existing socket is adopted as is, without binding.
// NO_SOCKET lets a failed open continue with no socket. A stream socket must also listen (backlog
// 16). Every later failure goes through qNetReleaseSession, because the session is already linked
// and may have to wait for the end of an update.
NetSession* qNetOpenSession(uint32_t port, int slots, NetPacketCallback hostCallback, uint32_t userValue,
                            uint32_t flags, PlSocket existingSocket)
{
    NetSession* s = qNetCreateSession(port, hostCallback, nullptr, nullptr, nullptr, userValue, flags, slots);
    if (!s)
        return nullptr;
    s->sessionSize = s->peerSlots;
    s->port = port;
    s->state = NET_STATE_SOCKET_OPEN;
    if (existingSocket != PL_SOCKET_NONE)
    {
        s->socket = existingSocket;
    }
    else
    {
        PlSocket sock = plSocketOpen(s->transport == 0 ? PL_SOCK_STREAM
                                     : (flags & NET_SF_SOCKET_TYPE_0) && !(flags & NET_SF_DOUBLE_BUFFER)
                                         ? PL_SOCK_DEFAULT
                                         : PL_SOCK_DGRAM);
        if (sock == PL_SOCKET_NONE && !(flags & NET_SF_NO_SOCKET))
        {
            qNetLog("qNet: cannot open the session socket\n");
            qNetReleaseSession(s);
            return nullptr;
        }
        if (sock != PL_SOCKET_NONE)
        {
            PlSockAddr any{};
            any.family = PL_AF_INET;
            any.address = g_net.bindAddress;
            any.port = plNetMakeAddress(0, uint16_t(port)).port;
            if (plSocketBind(sock, &any) != 0)
            {
                qNetLog("qNet: cannot bind the session socket to port %u\n", port);
                // The new socket is not yet stored in s->socket, so destruction would not close
                // it; it is closed here.
                plSocketClose(sock);
                qNetReleaseSession(s);
                return nullptr;
            }
            s->socket = sock;
        }
    }
    if (s->socket != PL_SOCKET_NONE)
    {
        if (s->transport == 0 && plSocketListen(s->socket, 16) != 0)
        {
            qNetReleaseSession(s);
            return nullptr;
        }
        if (plSocketSetNonBlocking(s->socket, 1) != 0)
        {
            qNetReleaseSession(s);
            return nullptr;
        }
    }
    // Slot 0 stands for the host itself: no socket, a zero address, connected and present.
    if (NetPeer* self = qNetFindPeer(s, 0))
    {
        self->socket = PL_SOCKET_NONE;
        std::memset(&self->address, 0, sizeof(self->address));
        self->flags = NET_PF_CONNECTED | NET_PF_PRESENT;
    }
    s->flags |= NET_SF_HOSTING;
    // Own index 0 makes qNetCallRole choose the host callback.
    s->ownIndex = 0;
    s->state = NET_STATE_HOSTING;
    s->lastReset = qNetNow();
    return s;
}

// A null session is ignored. Inside an update pass the session is only marked, and
// qNetUpdateAllSessions destroys it once the depth is back to 0. This keeps the list link that the
// pass is about to follow valid.
void qNetDestroySession(NetSession* s)
{
    if (!s)
        return;
    if (g_net.updateDepth > 0)
    {
        s->flags |= NET_SF_DESTROY_PENDING;
        return;
    }
    DestroyNow(s);
}

void qNetReleaseSession(NetSession* s)
{
    qNetDestroySession(s);
}

NetSession* qNetFirstSession()
{
    return g_net.sessions;
}

// The depth is raised around each session's update, so destroy calls from its callbacks only mark
// sessions. The next link is read after the update but before any destruction. A session marked
// after the pass has moved beyond it waits for the next pass.
void qNetUpdateAllSessions()
{
    NetSession* s = g_net.sessions;
    while (s)
    {
        ++g_net.updateDepth;
        if (!(s->flags & NET_SF_DESTROY_PENDING))
        {
            if (s->flags & NET_SF_SHARED_SOCKET)
                qNetUpdateSharedSession(s);
            else
                qNetUpdateSession(s);
        }
        --g_net.updateDepth;
        NetSession* next = s->nextSession;
        // A pass started from inside a callback runs with the depth still above 0, so only the
        // outermost pass destroys.
        if (g_net.updateDepth == 0 && (s->flags & NET_SF_DESTROY_PENDING))
            DestroyNow(s);
        s = next;
    }
}

namespace
{
// Datagram sessions scan each connected slot for resends. The loop stops as soon as a scan ends
// hosting and joining or marks the session for destruction. The keep-alive check then runs only
// while the session still hosts or is joined.
void ConnectedScans(NetSession* s)
{
    if (s->transport == 1 && s->peers)
        for (int i = 0; i < s->peerSlots; ++i)
        {
            if (!(s->flags & (NET_SF_HOSTING | NET_SF_JOINED)) || (s->flags & NET_SF_DESTROY_PENDING))
                break;
            if (s->peers[i].flags & NET_PF_CONNECTED)
                qNetResendScan(s, s->peers[i].index);
        }
    if (s->flags & (NET_SF_HOSTING | NET_SF_JOINED))
        qNetKeepAliveCheck(s);
}

// Milliseconds since creation plus the offset, summed in unsigned arithmetic so it wraps instead
// of overflowing a signed value: 4000 ms since creation with an offset of -1000 gives 3000.
// qkSleep(0) then yields after each session's update.
void Finish(NetSession* s)
{
    s->clockMs = int32_t(uint32_t(int64_t(qNetMsSince(s->createdAt))) + uint32_t(s->clockOffsetMs));
    qkSleep(0);
}
} // namespace

// Search and join steps come first, unless the session has no socket. A star host runs its slot
// passes and then either accepts streams or reads the listener and sends welcomes. A joined client
// polls through host slot 0. A mesh session updates while hosting, joined or connecting. The clock
// is refreshed in every case.
void qNetUpdateSession(NetSession* s)
{
    if (!(s->flags & NET_SF_NO_SOCKET))
    {
        if (s->state == NET_STATE_SEARCHING)
            qNetClientSearchStep(s);
        else if (s->state == NET_STATE_JOINING)
            qNetClientJoinStep(s);
    }
    if (s->role == NET_ROLE_STAR && (s->flags & (NET_SF_HOSTING | NET_SF_JOINED)))
    {
        if (!(s->flags & NET_SF_NO_SOCKET))
        {
            if (s->flags & NET_SF_HOSTING)
            {
                qNetHostSlotPasses(s);
                if (s->transport == 0)
                    qNetHostStreamAccept(s);
                else
                {
                    qNetHostListenerPass(s);
                    qNetHostWelcomeSteps(s, true);
                }
            }
            else
            {
                qNetPoll(s, qNetFindPeer(s, 0));
            }
        }
        ConnectedScans(s);
    }
    else if (s->role == NET_ROLE_MESH &&
             ((s->flags & (NET_SF_HOSTING | NET_SF_JOINED)) || s->state == NET_STATE_MESH_CONNECTING))
    {
        qNetMeshUpdate(s);
    }
    Finish(s);
}

// Like qNetUpdateSession, but a receive hook also allows the socket steps without a socket.
// Welcome steps run only if the shared pass left the session hosting. There is no mesh branch.
void qNetUpdateSharedSession(NetSession* s)
{
    bool socketSteps = !(s->flags & NET_SF_NO_SOCKET) || s->receiveHook;
    if (socketSteps)
    {
        if (s->state == NET_STATE_SEARCHING)
            qNetClientSearchStep(s);
        else if (s->state == NET_STATE_JOINING)
            qNetClientJoinStep(s);
    }
    if (s->role == NET_ROLE_STAR && (s->flags & (NET_SF_HOSTING | NET_SF_JOINED)))
    {
        if (socketSteps)
        {
            if (s->flags & NET_SF_HOSTING)
            {
                qNetHostSharedPass(s);
                if (s->flags & NET_SF_HOSTING)
                    qNetHostWelcomeSteps(s, false);
            }
            else
            {
                qNetPoll(s, qNetFindPeer(s, 0));
            }
        }
        ConnectedScans(s);
    }
    Finish(s);
}

int qNetGetOwnIndex(const NetSession* s)
{
    return s ? s->ownIndex : NET_INDEX_NONE;
}

// A user table decides when present. Otherwise only a hosting or joined session counts: with
// peerCount 1 and connectedCount 3 the answer is 3, and with peerCount 4 it is 4.
int qNetGetPlayerCount(const NetSession* s)
{
    if (!s)
        return 0;
    if (s->userTable)
        return s->userTable->used;
    if (s->flags & (NET_SF_HOSTING | NET_SF_JOINED))
        return s->peerCount == 1 ? s->connectedCount : s->peerCount;
    return 0;
}

// Without a user table the answer is sessionSize, which qNetOpenSession sets to the slot count.
int qNetGetMaxPlayers(const NetSession* s)
{
    if (!s)
        return 0;
    if (s->userTable)
        return s->userTable->capacity;
    return s->sessionSize;
}

// Slots are matched by their stored index, not their position, and the index is truncated to a
// byte. Released slots carry 255, so they match only a search for 255.
NetPeer* qNetFindPeer(NetSession* s, int index)
{
    if (!s || !s->peers)
        return nullptr;
    uint8_t want = uint8_t(index);
    for (int i = 0; i < s->peerSlots; ++i)
        if (s->peers[i].index == want)
            return &s->peers[i];
    return nullptr;
}

// A host reports ping only for connected slots. A joined client reports it for present slots, or
// for any slot when the ping table flag is set.
int qNetGetPeerPing(NetSession* s, int index)
{
    if (!s)
        return 0;
    if (s->role == NET_ROLE_MESH)
        return qNetMeshPeerPing(s, index);
    NetPeer* peer = qNetFindPeer(s, index);
    if (!peer)
        return 0;
    if (s->flags & NET_SF_HOSTING)
        return (peer->flags & NET_PF_CONNECTED) ? peer->pingMs : 0;
    if (s->flags & NET_SF_JOINED)
        return ((peer->flags & NET_PF_PRESENT) || (s->flags & NET_SF_PING_TABLE)) ? peer->pingMs : 0;
    return 0;
}

// An interval of 0 or less, or a miss limit of 1 or less, leaves the old value: (0, 3) keeps the
// period and sets the limit to 3.
void qNetSetKeepAlive(float intervalMs, int maxMisses)
{
    if (intervalMs > 0.0f)
        g_net.keepAlivePeriodMs = intervalMs;
    if (maxMisses > 1)
        g_net.keepAliveLimit = maxMisses;
}

float qNetGetKeepAlivePeriodMs()
{
    return g_net.keepAlivePeriodMs;
}

int qNetGetKeepAliveLimit()
{
    return g_net.keepAliveLimit;
}

// NET_INDEX_ALL matches every slot. The answer is 1 when at least one slot matched, and lastReset
// is stamped even when none did.
int qNetResetPeerStats(NetSession* s, int index)
{
    s->lastReset = qNetNow();
    int done = 0;
    for (int i = 0; i < s->peerSlots && s->peers; ++i)
    {
        NetPeer& p = s->peers[i];
        if (index != NET_INDEX_ALL && p.index != uint8_t(index))
            continue;
        p.bytesSent = p.bytesUnsent = p.sendsComplete = p.sendsFailed = p.bytesReceived = 0;
        p.packetsReceived = p.packetsMissing = 0;
        done = 1;
    }
    return done;
}

// The slot becomes connected and present, with misses and ping reset. A null address zeroes the
// stored address.
void qNetSetPeer(NetSession* s, int index, PlSocket socket, const PlSockAddr* address)
{
    NetPeer* peer = qNetFindPeer(s, index);
    if (!peer)
        return;
    peer->socket = socket;
    if (address)
        peer->address = *address;
    else
        std::memset(&peer->address, 0, sizeof(peer->address));
    peer->flags = NET_PF_CONNECTED | NET_PF_PRESENT;
    peer->addressLength = PL_SOCKADDR_SIZE;
    peer->misses = 0;
    peer->pingMs = 0;
}

// Closes the slot's socket only when it is the slot's own; the session socket stays open. Index
// 255 makes the slot unfindable by its old index.
void qNetReleasePeer(NetSession* s, int index)
{
    NetPeer* peer = qNetFindPeer(s, index);
    if (!peer)
        return;
    peer->flags = 0;
    if (peer->socket != PL_SOCKET_NONE && peer->socket != s->socket)
        plSocketClose(peer->socket);
    peer->socket = PL_SOCKET_NONE;
    peer->misses = 0;
    peer->index = 255;
    std::memset(&peer->address, 0, sizeof(peer->address));
}

// A star session at own index 0 is the host and gets the host callback; any other index gets the
// client callback. Role 0 gets no callback.
void qNetCallRole(NetSession* s, uint8_t* packet)
{
    NetPacketCallback cb = nullptr;
    if (s->role == NET_ROLE_STAR)
        cb = s->ownIndex == 0 ? s->hostCallback : s->clientCallback;
    else if (s->role == NET_ROLE_MESH)
        cb = s->meshCallback;
    if (cb)
        cb(s, packet[NET_HDR_TYPE], packet, s->userValue);
}

// The discovery callback runs only when an address length is given, and always before the role
// callback.
int qNetDeliver(NetSession* s, uint8_t* packet, const PlSockAddr* address, int addressLength)
{
    if (s->discoveryCallback && addressLength)
        s->discoveryCallback(s, packet[NET_HDR_TYPE], packet, s->userValue, address, addressLength);
    qNetCallRole(s, packet);
    return 1;
}

// Writes the header into the caller's buffer, with the session's own index as sender, then
// dispatches it locally.
void qNetNotify(NetSession* s, uint8_t* packet, int type, int flags, int length)
{
    qNetWriteHeader(packet, type, flags, length, s->ownIndex, 0);
    qNetCallRole(s, packet);
}

namespace
{
// Reads at most one packet. With a receive hook, the caller's zeroed address shows whether the
// hook wrote one.
int ReceiveOne(NetSession* s, PlSocket socket, uint8_t* buffer, int capacity, PlSockAddr* from, bool* addressed)
{
    if (s->receiveHook)
    {
        int length = PL_SOCKADDR_SIZE;
        int got = s->receiveHook(s, socket, buffer, capacity, 0, from, &length);
        // The address length says nothing here (a 16-byte packet gives 16): an address is written or not.
        *addressed = from->family != 0;
        return got;
    }
    if (socket == PL_SOCKET_NONE)
        return -1;
    if (s->transport == 0 && s->role == NET_ROLE_STAR)
    {
        // A stream has no datagram edges: take one whole packet by its length, or nothing yet.
        int got = plSocketPeek(socket, buffer, NET_HEADER_SIZE);
        // A peek of 0 bytes answers 0 (nothing yet). A partial header or an error answers -1.
        if (got < NET_HEADER_SIZE)
            return got == 0 ? 0 : -1;
        int length = qNetPacketLength(buffer);
        if (length < NET_HEADER_SIZE || length > capacity)
            return plSocketRecvFrom(socket, buffer, capacity, from); // garbage: taken and refused
        // The packet is taken only once all of it has arrived. If 100 of 200 bytes are queued, -1
        // is answered and they stay queued.
        if (plSocketPeek(socket, buffer, length) < length)
            return -1;
        return plSocketRecvFrom(socket, buffer, length, from);
    }
    return plSocketRecvFrom(socket, buffer, capacity, from);
}
} // namespace

// The address is zeroed first, so a hook that writes none leaves family 0. Non-hook reads always
// report an address as written.
int qNetReceive(NetSession* s, PlSocket socket, uint8_t* buffer, int capacity, PlSockAddr* from, bool* addressed)
{
    std::memset(from, 0, sizeof(*from));
    bool written = true;
    int got = ReceiveOne(s, socket, buffer, capacity, from, &written);
    if (addressed)
        *addressed = written;
    if (got > 0)
        qNetWarnSource(from);
    return got;
}

// A send hook receives every send, including those with no address. Without a hook, a missing
// address, or one whose address and port are both zero, is refused with -1.
int qNetSendDatagram(NetSession* s, PlSocket socket, const uint8_t* data, int length, const PlSockAddr* to)
{
    if (s->sendHook)
        return s->sendHook(s, socket, data, length, 0, to, PL_SOCKADDR_SIZE, 0);
    if (!to || (to->address == 0 && to->port == 0))
    {
        qNetLog("qNet: no address to send to\n");
        return -1;
    }
    return plSocketSendTo(socket, data, length, to);
}

// Example: 20 bytes received under a header claiming 24 are dropped. A claim of 16 with 20
// received passes, because trailing bytes are allowed.
bool qNetCheckReceived(const uint8_t* packet, int received, const char* where)
{
    if (received < NET_HEADER_SIZE)
    {
        qNetWarn("qNet: %s: short datagram of %d bytes dropped\n", where, received);
        return false;
    }
    int length = qNetPacketLength(packet);
    if (length < NET_HEADER_SIZE || length > received)
    {
        qNetWarn("qNet: %s: packet type %d claims %d bytes, %d arrived; dropped\n", where, packet[0], length,
                 received);
        return false;
    }
    return true;
}

// Values below 128 are sent as is, with negatives becoming 0. Larger values are sent in hundreds
// with the top bit set: 450 gives 0x84, which decodes to 400. From 12800 up, the answer is 255,
// which decodes to 12700.
uint8_t qNetEncodePing(int32_t ms)
{
    if (ms < 128)
        return uint8_t(ms < 0 ? 0 : ms);
    if (ms / 100 < 128)
        return uint8_t(0x80 | (ms / 100));
    return 255;
}

// Inverse of qNetEncodePing, exact only below 128: 199 encodes to 1 and decodes to 100.
int32_t qNetDecodePing(uint8_t b)
{
    return (b & 0x80) ? (b & 0x7F) * 100 : b;
}
