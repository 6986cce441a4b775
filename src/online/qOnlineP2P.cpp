// Peer packets carry the transport's datagrams whole; peer indices map to store IDs. Peers are checked:
// a packet's sender byte must be the index bound to the ID it came from, a welcome binds the ID its
// destination address carries, and sessions are accepted from lobby members only.
#include "online/qOnlineP2P.h"

#include "kernel/qkKernel.h"
#include "kernel/services/qkLog.h"
#include "online/qNetReplication.h"
#include "online/qNetUserTable.h"
#include "online/qNet_local.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineLobby.h"
#include "online/qOnlineMessages.h"
#include "online/qOnlineSession.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>

namespace
{
// The listener every hook below works through; null until qOnlineP2PCreateListener runs, and
// qOnlineP2PUseListener can swap it. Its peerSteamId array maps a transport peer index to the user
// ID that packets for that index go to, with index 0 bound to the host.
OnlineP2PListener* g_p2p = nullptr;

#define P2PLog(...) qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, __VA_ARGS__)

// While the lobby is still being joined, only the session's recorded lobby owner is accepted, and
// an ID of 0 never is. Otherwise the ID must appear in the matchmaking member list of the current
// lobby. A missing session, lobby or interface, or a lobby ID of 0, refuses.
bool LobbyMember(uint64_t id)
{
    OnlineSession* s = qOnlineGetSession();
    OnlineLobby* lobby = qOnlineGetLobby();
    ISteamMatchmaking* mm = qOnlineMatchmaking();
    if (!s || !lobby || !mm || lobby->lobbyId == 0)
        return false;
    if (lobby->joining)
        return id != 0 && id == s->lobbyOwner;
    const int32_t members = mm->GetNumLobbyMembers(lobby->lobbyId);
    for (int32_t i = 0; i < members; ++i)
        if (mm->GetLobbyMemberByIndex(lobby->lobbyId, i) == id)
            return true;
    return false;
}

// A session request is closed, not accepted, unless its ID passes LobbyMember. Without the
// networking interface the request is left unanswered.
void OnSessionRequest(void*, const void* payload)
{
    const uint64_t id = static_cast<const P2PSessionRequest_t*>(payload)->remoteId;
    ISteamNetworking* net = qOnlineNetworking();
    if (!net)
        return;
    if (!LobbyMember(id))
    {
        P2PLog("online: a peer session from a user outside the lobby refused\n");
        net->CloseP2PSessionWithUser(id);
        return;
    }
    net->AcceptP2PSessionWithUser(id);
    P2PSessionState_t state{};
    net->GetP2PSessionState(id, &state);
}

void OnConnectFail(void*, const void*) {}

// Installed as each session's spare hook through a cast to void*; it takes no arguments and always
// answers 0.
int Spare()
{
    return 0;
}

// The low half comes from the first four bytes and the high half from the next four, both read
// with qNetLoad32.
uint64_t Load64(const uint8_t* p)
{
    return uint64_t(qNetLoad32(p)) | uint64_t(qNetLoad32(p + 4)) << 32;
}

// The sending ID speaks for the packet's sender byte (a host takes join requests from anyone).
bool SenderMatches(const NetSession* s, uint64_t sender, const uint8_t* packet, uint32_t size)
{
    if (size < NET_HEADER_SIZE)
        return true; // the transport refuses it with its own line
    if (!(s->flags & NET_SF_HOSTING))
        return sender != 0 && sender == g_p2p->peerSteamId[0];
    if (packet[NET_HDR_TYPE] == NET_T_JOIN)
        return true;
    const uint8_t index = packet[NET_HDR_SENDER];
    return index != 0 && index < NET_MAX_PEERS && g_p2p->peerSteamId[index] == sender;
}

// Each callback receives the state's user value, and nothing happens when there is no state or no
// callback.
void P2PGameStarted()
{
    if (OnlineState* st = qOnlineGetOnlineState(); st && st->gameStartedCallback)
        st->gameStartedCallback(st->user);
}

void P2PGameStopped()
{
    if (OnlineState* st = qOnlineGetOnlineState(); st && st->gameStoppedCallback)
        st->gameStoppedCallback(st->user);
}

void P2PShowMenu()
{
    if (OnlineState* st = qOnlineGetOnlineState())
        st->menuVisible = 1;
}

// Both the online state and the lobby are marked changed. Only publish also asks the lobby to
// publish its data. Host events always pass true, and the client's user-joined event passes false.
void MarkLobbyChanged(bool publish)
{
    if (OnlineState* st = qOnlineGetOnlineState())
        st->lobbyChanged = 1;
    if (OnlineLobby* lobby = qOnlineGetLobby())
    {
        lobby->changed = true;
        if (publish)
            lobby->publishNeeded = true;
    }
}

// The first local user slot that is set and not joined joins the table; a further one only as allowed.
void JoinLocalUsers(NetUserTable* table)
{
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    if (!s || !table)
        return;
    const int32_t further = st && st->addLocalUsers > 0 ? 1 : 0;
    int32_t joined = 0;
    for (int32_t i = 0; i < 4 && joined <= further; ++i)
    {
        OnlineLocalPlayer* slot = s->localUserSlots[i];
        if (!slot || slot->present)
            continue;
        if (slot->joinFlag)
            table->tableFlags |= NET_UT_MAY_JOIN;
        else
            table->tableFlags &= ~NET_UT_MAY_JOIN;
        if (!qNetUserJoin(table))
            break;
        slot->present = 1;
        s->localUserIndex = i;
        ++joined;
    }
}

// A record index for a user entry: the owner's own index when free (a client describes the record of its
// own index), else the first record neither in use nor reserved.
int32_t FreeRecord(OnlineSession* s, int owner)
{
    auto freeAt = [&](int32_t i)
    {
        const OnlinePlayerRecord& r = s->tableA[i];
        return !r.inUse && !(r.recordFlags & 0x1) && r.joinState == 0;
    };
    const int32_t count = s->maxPlayers < ONLINE_MAX_PLAYERS ? s->maxPlayers : ONLINE_MAX_PLAYERS;
    if (owner >= 0 && owner < count && freeAt(owner))
        return owner;
    for (int32_t i = 0; i < count; ++i)
        if (freeAt(i))
            return i;
    return -1;
}

// The raw event goes unchanged to the host or the client hook, with the state's user value.
void Forward(bool host, NetSession* session, int type, uint8_t* packet)
{
    OnlineState* st = qOnlineGetOnlineState();
    if (!st)
        return;
    OnlineTransportEventHook hook = host ? st->hostEventHook : st->clientEventHook;
    if (hook)
        hook(session, type, packet, st->user);
}

void ClientGameEnded(OnlineSession* s)
{
    (void)s;
    qOnlineGameEnded();
}
} // namespace

// Any existing listener is destroyed first, so only one pair of callbacks is ever registered. The
// value-initialising new zeroes lastSender and every binding. If the allocation fails, the answer
// is null and g_p2p stays null.
OnlineP2PListener* qOnlineP2PCreateListener()
{
    qOnlineP2PDestroyListener();
    OnlineP2PListener* p = new (std::nothrow) OnlineP2PListener();
    if (!p)
        return nullptr;
    qOnlineListen(&p->sessionRequestListener, P2PSessionRequest_t::callbackId, p, OnSessionRequest);
    qOnlineListen(&p->connectFailListener, P2PSessionConnectFail_t::callbackId, p, OnConnectFail);
    g_p2p = p;
    return p;
}

// Both callbacks are unregistered before the free. Sessions that still hold qOnlineP2PSend and
// qOnlineP2PReceive then get 0 from them, because both check g_p2p.
void qOnlineP2PDestroyListener()
{
    if (!g_p2p)
        return;
    qOnlineStopListening(&g_p2p->connectFailListener);
    qOnlineStopListening(&g_p2p->sessionRequestListener);
    delete g_p2p;
    g_p2p = nullptr;
}

OnlineP2PListener* qOnlineP2PGetListener()
{
    return g_p2p;
}

// Only the pointer changes: no callbacks are registered or removed, and the caller restores the
// answered listener when done.
OnlineP2PListener* qOnlineP2PUseListener(OnlineP2PListener* listener)
{
    OnlineP2PListener* was = g_p2p;
    g_p2p = listener;
    return was;
}

// A welcome is the only packet that creates a binding. Its header length must be 16, the packet at
// least 16 bytes, and a destination address present. Byte 8 names the joiner's index, which must
// be 1 to NET_MAX_PEERS-1, since 0 is the host. Every other packet goes to the binding of its
// addressed byte and is refused when that index is unbound. The answer is length when sent and 0
// otherwise.
int qOnlineP2PSend(NetSession*, PlSocket, const uint8_t* packet, int length, int, const PlSockAddr* to, int,
                   int)
{
    ISteamNetworking* net = qOnlineNetworking();
    if (!g_p2p || !net || !packet || length < NET_HEADER_SIZE)
        return 0;
    uint64_t target = 0;
    if (packet[NET_HDR_TYPE] == NET_T_WELCOME)
    {
        if (qNetLoad16(packet + NET_HDR_LENGTH) != 16 || length < 16 || !to)
            return 0;
        const uint8_t index = packet[8];
        if (index == 0 || index >= NET_MAX_PEERS)
            return 0;
        // The join request's address carries its ID: a resent welcome binds the same ID again.
        target = Load64(to->zero);
        if (target == 0)
            return 0;
        g_p2p->peerSteamId[index] = target;
    }
    else
    {
        const uint8_t index = packet[NET_HDR_ADDRESSED];
        if (index >= NET_MAX_PEERS)
            return 0;
        target = g_p2p->peerSteamId[index];
        if (target == 0)
            return 0;
    }
    return net->SendP2PPacket(target, packet, uint32_t(length), 0, 0) ? length : 0;
}

// The loop reads up to 256 queued packets, so dropped ones do not end the call. It answers 0 when
// the queue is empty or a read fails. An oversized packet of up to 4096 bytes is read into a stack
// buffer and dropped. A larger one ends the call with 0.
int qOnlineP2PReceive(NetSession* s, PlSocket, uint8_t* buffer, int capacity, int, PlSockAddr* from,
                      int* inOutAddressLength)
{
    ISteamNetworking* net = qOnlineNetworking();
    if (!g_p2p || !net || !buffer || capacity <= 0)
        return 0;
    for (int32_t guard = 0; guard < 256; ++guard)
    {
        uint32_t size = 0;
        if (!net->IsP2PPacketAvailable(&size, 0))
            return 0;
        uint64_t sender = 0;
        if (size > uint32_t(capacity))
        {
            // Left queued it would block every later packet: read and dropped instead.
            uint8_t discard[4096];
            if (size > sizeof(discard) || !net->ReadP2PPacket(discard, sizeof(discard), &size, &sender, 0))
                return 0;
            P2PLog("online: a peer packet of %u bytes is larger than the receive buffer (%d); dropped\n",
                   unsigned(size), capacity);
            continue;
        }
        if (!net->ReadP2PPacket(buffer, uint32_t(capacity), &size, &sender, 0))
            return 0;
        // lastSender takes the ID of every packet read here, including packets dropped below.
        g_p2p->lastSender = sender;
        if (size == 0)
            continue;
        if (!SenderMatches(s, sender, buffer, size))
        {
            P2PLog("online: a peer packet whose sender %d is not bound to its user dropped\n",
                   size >= NET_HEADER_SIZE ? int(buffer[NET_HDR_SENDER]) : -1);
            continue;
        }
        // Join-phase packets get a made-up IPv4 address from the session state's remote port and
        // IP, with the sender ID in the zero bytes, low byte first. qOnlineP2PSend reads it back
        // with Load64 when a welcome answers that address. Other types leave from untouched.
        const int type = buffer[NET_HDR_TYPE];
        if (type == NET_T_JOIN || type == NET_T_WELCOME || type == NET_T_WELCOME_ACK)
        {
            P2PSessionState_t state{};
            net->GetP2PSessionState(sender, &state);
            if (from)
            {
                std::memset(from, 0, sizeof(*from));
                from->family = PL_AF_INET;
                from->port = htons(state.remotePort);
                from->address = htonl(state.remoteIp);
                for (int i = 0; i < 8; ++i)
                    from->zero[i] = uint8_t(sender >> (8 * i));
            }
            if (inOutAddressLength)
                *inOutAddressLength = PL_SOCKADDR_SIZE;
        }
        else if (inOutAddressLength)
            *inOutAddressLength = int(size);
        return int(size);
    }
    return 0;
}

// An out-of-range or unbound index is ignored. Clearing the binding makes later sends to that
// index refuse.
void qOnlineP2PClosePeer(NetSession*, int index)
{
    if (!g_p2p || index < 0 || index >= NET_MAX_PEERS || g_p2p->peerSteamId[index] == 0)
        return;
    if (ISteamNetworking* net = qOnlineNetworking())
        net->CloseP2PSessionWithUser(g_p2p->peerSteamId[index]);
    g_p2p->peerSteamId[index] = 0;
}

// The default packet size is raised only around table creation and restored on both paths. After
// creation, the table's session is switched to the peer-packet hooks. The bindings are reset with
// index 0 set to the local ID. Local slots are marked absent so qOnlineJoinHostUser can join them
// again.
int qOnlineCreateHostTable()
{
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    if (!s)
        return 0;
    if (!g_p2p && !qOnlineP2PCreateListener())
        return 0;
    const uint32_t saved = qNetGetDefaultPacketSize();
    qNetSetDefaultPacketSize(ONLINE_HOST_PACKET_SIZE);
    if (!s->ownedTable)
        s->ownedTable = new (std::nothrow) NetUserTable();
    NetUserTable* table = s->ownedTable;
    if (!table || !qNetCreateUserTable(table, ONLINE_TRANSPORT_PORT, s->maxPlayers, NET_UT_STEAM_CLIENT,
                                       st ? st->identityGameId : 0, st ? st->identityVersion : 0,
                                       st && st->clientName ? st->clientName : "", qOnlineHostEvent, 0,
                                       PL_SOCKET_NONE, 0))
    {
        qNetSetDefaultPacketSize(saved);
        // This also deletes the owned table and zeroes the bindings.
        qOnlineCloseUserTable();
        return 0;
    }
    NetSession* net = table->session;
    s->userTable = table;
    s->netSession = net;
    net->flags |= NET_SF_SHARED_SOCKET;
    net->maxTries = 5;
    net->spareHook = reinterpret_cast<void*>(Spare);
    net->sendHook = qOnlineP2PSend;
    net->receiveHook = qOnlineP2PReceive;
    qNetSetDefaultPacketSize(saved);
    std::memset(g_p2p->peerSteamId, 0, sizeof(g_p2p->peerSteamId));
    g_p2p->peerSteamId[0] = qOnlineGetLocalSteamId();
    for (OnlineLocalPlayer* slot : s->localUserSlots)
        if (slot)
            slot->present = 0;
    return 1;
}

// The entry added last gets extra 0, which the host's user-joined handling reads as that entry's
// record index. The lobby recounts even when the join was refused.
int qOnlineJoinHostUser(OnlineLocalPlayer* user)
{
    OnlineSession* s = qOnlineGetSession();
    NetUserTable* table = s ? s->userTable : nullptr;
    if (!user || !table)
        return 0;
    if (user->joinFlag)
        table->tableFlags |= NET_UT_MAY_JOIN;
    else
        table->tableFlags &= ~NET_UT_MAY_JOIN;
    const int joined = qNetUserJoin(table);
    if (joined)
    {
        user->present = 1;
        if (NetUserEntry* e = qNetUserEntry(table, table->lastAdded))
            e->extra = 0;
    }
    qOnlineLobbyRecount(qOnlineGetLobby());
    return joined;
}

// Any previous table is closed first, which also clears the bindings. maxPlayers falls back to 1
// when no default is set. The table is set up locally as a client, and a session is created with
// the client packet size and attached. Index 0 is bound to the lobby owner, so SenderMatches takes
// packets from the owner only. qNetBeginJoin runs last, after the hooks and that binding are in
// place. Any failure closes the table and answers 0.
int qOnlineConnectToHost()
{
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    if (!s)
        return 0;
    if (!g_p2p && !qOnlineP2PCreateListener())
        return 0;
    s->maxPlayers = st && st->defaultMaxPlayers > 0 ? st->defaultMaxPlayers : 1;
    qOnlineCloseUserTable();
    if (!s->ownedTable)
        s->ownedTable = new (std::nothrow) NetUserTable();
    NetUserTable* table = s->ownedTable;
    if (!table)
        return 0;
    qNetUserTableInit(table, ONLINE_TRANSPORT_PORT, s->clientTableName, "Client Lobby", 1, s->maxPlayers);
    table->tableFlags |= NET_UT_STEAM_CLIENT;
    table->used = 0;
    table->playerCount = 1;
    table->ownUsers = 0;
    const uint32_t saved = qNetGetDefaultPacketSize();
    qNetSetDefaultPacketSize(ONLINE_CLIENT_PACKET_SIZE);
    NetSession* net =
        qNetCreateSession(0, nullptr, qOnlineClientEvent, nullptr, nullptr, 0, 0x100200, table->capacity);
    qNetSetDefaultPacketSize(saved);
    if (!net)
    {
        qOnlineCloseUserTable();
        return 0;
    }
    net->spareHook = reinterpret_cast<void*>(Spare);
    net->sendHook = qOnlineP2PSend;
    net->receiveHook = qOnlineP2PReceive;
    table->tableFlags |= 0x1;
    qNetUserTableAttach(table, net);
    if (!qNetUserTableAllocEntries(table))
    {
        qOnlineCloseUserTable();
        return 0;
    }
    net->ownerValue = 0;
    net->state = NET_STATE_JOINING;
    net->sessionSize = 1;
    NetPeer* host = qNetFindPeer(net, 0);
    if (!host)
    {
        qOnlineCloseUserTable();
        return 0;
    }
    host->flags = 6;
    s->userTable = table;
    s->netSession = net;
    net->maxTries = 10;
    std::memset(g_p2p->peerSteamId, 0, sizeof(g_p2p->peerSteamId));
    g_p2p->peerSteamId[0] = s->lobbyOwner;
    for (OnlineLocalPlayer* slot : s->localUserSlots)
        if (slot)
            slot->present = 0;
    qNetBeginJoin(net);
    return 1;
}

// The table is closed through the transport only when it got a session or entries. The local
// user's own ID is never sent a close. Every binding is zeroed either way.
void qOnlineCloseUserTable()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return;
    if (s->ownedTable)
    {
        if (s->ownedTable->session || s->ownedTable->entries)
            qNetUserTableClose(s->ownedTable);
        delete s->ownedTable;
        s->ownedTable = nullptr;
    }
    s->userTable = nullptr;
    s->netSession = nullptr;
    if (g_p2p)
    {
        ISteamNetworking* net = qOnlineNetworking();
        for (uint64_t& id : g_p2p->peerSteamId)
        {
            if (id != 0 && net && id != qOnlineGetLocalSteamId())
                net->CloseP2PSessionWithUser(id);
            id = 0;
        }
    }
}

int qOnlineNetworkGameCreate(int reliable)
{
    return qNetReplicationInit(qOnlineHostEvent, qOnlineClientEvent, 0, 0, reliable);
}

// The game is created only when the replication state is zero. reliable is 0 only when
// unreliableReplication is set.
int qOnlineEnsureNetworkGame()
{
    if (qNetReplicationState())
        return 1;
    const OnlineState* st = qOnlineGetOnlineState();
    return qOnlineNetworkGameCreate(st && st->unreliableReplication ? 0 : 1);
}

int qOnlineHostGame()
{
    const int started = qOnlineStartHostGame();
    if (started)
        P2PGameStarted();
    return started;
}

// Once BeginGame succeeds, the lobby is marked in session unless join-in-progress is allowed. If
// BeginGame fails, host replication has already started, but the lobby's game mark is cleared, the
// state changes and the answer is 0.
int qOnlineStartHostGame()
{
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    if (!s || !s->userTable || !qOnlineEnsureNetworkGame())
        return 0;
    ReplicationSendFn send = st ? st->replicationCallback : nullptr;
    if (!qNetReplicationStartHost(s->userTable, st ? st->identityGameId : 0, st ? st->identityVersion : 0,
                                  s->maxPlayers, "PC Steam Server", send))
        return 0;
    if (qOnlineLobbyBeginGame())
    {
        const bool keepOpen = st && st->joinInProgressAllowed;
        qOnlineLobbySetInSession(keepOpen ? 0 : 1);
        return 1;
    }
    if (OnlineLobby* lobby = qOnlineGetLobby())
        lobby->gameInProgress = false;
    qOnlineSetState(192, 7);
    return 0;
}

// Unlike the host path, a failed lobby BeginGame still answers 1 after clearing the lobby's game
// mark.
int qOnlineStartClientGame()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || !s->userTable || !qOnlineEnsureNetworkGame() || !qNetReplicationStartClient(s->userTable))
        return 0;
    if (!qOnlineLobbyBeginGame())
        if (OnlineLobby* lobby = qOnlineGetLobby())
            lobby->gameInProgress = false;
    return 1;
}

int qOnlineJoinGame()
{
    if (!qOnlineStartClientGame())
        return 0;
    P2PGameStarted();
    qOnlineSetState(177, 0);
    return 1;
}

// The lobby's in-session mark is cleared first. The game-stopped callback and clearing flag bit
// 0x4 happen only when replication was active before the stop. Without a leaderboard table, a
// lobby game in progress ends at once, and otherwise the status update runs.
int qOnlineLeaveGame()
{
    OnlineSession* s = qOnlineGetSession();
    OnlineLobby* lobby = qOnlineGetLobby();
    if (lobby)
        qOnlineLobbySetInSession(0);
    const bool ran = qNetReplicationIsActive() != 0;
    qNetReplicationStop();
    if (ran)
    {
        P2PGameStopped();
        if (s)
            s->flags &= ~0x4u;
    }
    P2PShowMenu();
    if (lobby && qOnlineGetLeaderboardTable())
    {
        // The pass's end runs the end-of-game step or the status update.
        if (!qOnlineLeaderboardUploadRunning())
            qOnlineLeaderboardStartPass();
    }
    else if (lobby)
    {
        if (lobby->gameInProgress)
        {
            qOnlineLobbyEndGame(lobby);
            lobby->gameInProgress = false;
        }
        else
            qOnlineUpdatePlayerStatus();
    }
    return 1;
}

// Unlike qOnlineLeaveGame, this leaves the in-session mark and answers 0 without a lobby. Flag
// 0x400000, set by the client's marked-leave and join-rejected events, ends the lobby game at once
// whatever the leaderboards. Without it, only a game in progress is handled: it ends directly, or
// through a leaderboard pass when a table exists.
int qOnlineGameEnded()
{
    OnlineSession* s = qOnlineGetSession();
    const bool ran = qNetReplicationIsActive() != 0;
    qNetReplicationStop();
    if (ran)
    {
        if (s)
            s->flags &= ~0x4u;
        P2PGameStopped();
    }
    P2PShowMenu();
    OnlineLobby* lobby = qOnlineGetLobby();
    if (!lobby)
        return 0;
    if (s && (s->flags & 0x400000))
    {
        if (lobby->gameInProgress)
        {
            qOnlineLobbyEndGame(lobby);
            lobby->gameInProgress = false;
        }
        else
            qOnlineUpdatePlayerStatus();
    }
    else if (lobby->gameInProgress)
    {
        if (!qOnlineGetLeaderboardTable())
        {
            qOnlineLobbyEndGame(lobby);
            lobby->gameInProgress = false;
        }
        else if (!qOnlineLeaderboardUploadRunning())
            qOnlineLeaderboardStartPass();
    }
    return 1;
}

// Replication updates whenever its state is nonzero, even without a transport session. Pings are
// refreshed only when the ping-table flag was already set. Because the flags mirror the state only
// after that, a change to pingTableWanted affects pings from the next call. A record on peer 0
// always reads 0.
void qOnlineTransportUpkeep()
{
    if (qNetReplicationState())
        qNetReplicationUpdate();
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    if (!s || !s->netSession)
        return;
    NetSession* net = s->netSession;
    if (net->flags & NET_SF_PING_TABLE)
        for (int32_t i = 0; i < s->maxPlayers && i < ONLINE_MAX_PLAYERS; ++i)
        {
            OnlinePlayerRecord& r = s->tableA[i];
            if (r.inUse)
                r.ping = r.peerIndex == 0 ? 0 : qNetGetPeerPing(net, r.peerIndex);
        }
    if (!st)
        return;
    net->flags = st->pingTableWanted ? net->flags | NET_SF_PING_TABLE : net->flags & ~NET_SF_PING_TABLE;
    net->flags =
        st->hostLossReported ? net->flags | NET_SF_REPORT_HOST_LOST : net->flags & ~NET_SF_REPORT_HOST_LOST;
}

void qOnlineHostEvent(NetSession* session, int type, uint8_t* packet, uint32_t)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return;
    switch (type)
    {
    case 0:
        Forward(true, session, type, packet);
        return;
    case NET_T_PEER_JOINED:
        MarkLobbyChanged(true);
        qOnlineLobbyRecount(qOnlineGetLobby());
        s->playerCount = qNetGetPlayerCount(session);
        return;
    // The leaving peer's binding, taken from byte 8, is closed so nothing more is sent to it.
    case NET_T_PEER_LEFT:
        s->listBuilt = 0;
        s->playerCount = qNetGetPlayerCount(session);
        MarkLobbyChanged(true);
        qOnlineP2PClosePeer(session, packet[8]);
        return;
    // The table slot comes from bytes 12 to 15 and the owning peer from byte 8. A valid record
    // index already in the entry's extra is reused. Otherwise a free record is reset and reserved.
    // For example, owner 3 with extra -1 and record 3 free gives record 3. With no free record,
    // only the counts and change marks update, and nothing is recorded.
    case NET_T_USER_JOINED:
    {
        const int slot = int(qNetLoad32(packet + 12));
        const int owner = packet[8];
        NetUserEntry* entry = s->userTable ? qNetUserEntry(s->userTable, slot) : nullptr;
        int32_t record = entry ? entry->extra : -1;
        if (record < 0 || record >= s->maxPlayers || record >= ONLINE_MAX_PLAYERS)
        {
            record = FreeRecord(s, owner);
            if (record < 0)
            {
                s->playerCount = qNetGetPlayerCount(session);
                MarkLobbyChanged(true);
                if (OnlineState* st = qOnlineGetOnlineState())
                    st->attributesChanged = 1;
                return;
            }
            s->tableA[record] = OnlinePlayerRecord{};
            s->tableA[record].reservedSlot = 1;
        }
        if (entry)
            entry->extra = record;
        qNetStore32(packet + 20, uint32_t(record)); // the clients' copies name the record too
        OnlinePlayerRecord& r = s->tableA[record];
        r.recordFlags |= 0x1;
        r.index = record;
        r.peerIndex = uint8_t(owner);
        r.ready = 0;
        r.statusWord1 = r.statusWord2 = r.statusWord3 = 0;
        s->playerCount = qNetGetPlayerCount(session);
        MarkLobbyChanged(true);
        if (OnlineState* st = qOnlineGetOnlineState())
            st->attributesChanged = 1;
        return;
    }
    // The record index written into bytes 20 to 23 at join is marked with flag 0x10 and join state
    // 5, which qOnlineUpdateLobbyPlayers later frees. Then the binding of the peer in byte 8 is
    // closed.
    case NET_T_USER_LEFT:
    case NET_T_USER_LEFT_MARKED:
    {
        const int32_t record = int32_t(qNetLoad32(packet + 20));
        if (record >= 0 && record < s->maxPlayers && record < ONLINE_MAX_PLAYERS)
        {
            s->tableA[record].recordFlags |= 0x10;
            s->tableA[record].joinState = 5;
        }
        MarkLobbyChanged(true);
        s->localPlayerRefreshPending = 1;
        qOnlineP2PClosePeer(session, packet[8]);
        Forward(true, session, type, packet);
        return;
    }
    // The length passed on is read from the packet's header, not from the event's own argument.
    case ONLINE_PACKET_TYPE:
        qOnlineHandleHostMessage(packet, qNetPacketLength(packet));
        return;
    default:
        return;
    }
}

void qOnlineClientEvent(NetSession* session, int type, uint8_t* packet, uint32_t)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return;
    switch (type)
    {
    case 0:
        Forward(false, session, type, packet);
        return;
    case NET_T_WELCOME:
        Forward(false, session, type, packet);
        return;
    // Flag 0x200 is always set; 0x400 is added only when the session state is rejected.
    case NET_T_REJECTED:
        if (session->state == NET_STATE_REJECTED)
            s->flags |= 0x400;
        s->flags |= 0x200;
        return;
    // The local slots are reset so JoinLocalUsers can join them again under the newly assigned
    // index.
    case NET_T_JOINED:
        s->ownIndex = session->ownIndex;
        for (OnlineLocalPlayer* slot : s->localUserSlots)
            if (slot)
                slot->present = 0;
        JoinLocalUsers(s->userTable);
        s->listBuilt = 0;
        s->flags |= 0x20;
        return;
    // With flag 0x80000 clear, 0x100 is added before the game-end step and the forward.
    case NET_T_LEAVE:
        if (session->flags & NET_SF_IGNORE_INCOMING)
            return;
        if (!(s->flags & 0x80000))
            s->flags |= 0x100;
        ClientGameEnded(s);
        Forward(false, session, type, packet);
        return;
    // The peer's users are dropped before its binding is cleared.
    case NET_T_PEER_LEFT:
        qNetUserDropOwner(session, packet[8]);
        qOnlineP2PClosePeer(session, packet[8]);
        return;
    // The record index is the one the host wrote into bytes 20 to 23, and index takes the table
    // slot. When the owner byte is this client's own index, the record becomes the local user's.
    // That user's player info goes to the host, and any further local users may then join.
    case NET_T_USER_JOINED:
    {
        const int32_t record = int32_t(qNetLoad32(packet + 20));
        if (record < 0 || record >= s->maxPlayers || record >= ONLINE_MAX_PLAYERS)
            return;
        OnlinePlayerRecord& r = s->tableA[record];
        r.index = int32_t(qNetLoad32(packet + 12));
        r.ready = 0;
        r.statusWord1 = r.statusWord2 = r.statusWord3 = 0;
        r.peerIndex = packet[8];
        r.recordFlags |= 0x1;
        if (packet[8] == session->ownIndex)
        {
            s->localUserIndex = record;
            qOnlineSendPlayerInfo(record);
            JoinLocalUsers(s->userTable);
        }
        MarkLobbyChanged(false);
        return;
    }
    case NET_T_USER_FULL:
        s->flags |= 0x400 | 0x200 | 0x100;
        return;
    // A marked leave that names this client's own index sets flag 0x400000 first, so
    // qOnlineGameEnded ends the lobby game directly. Any valid record then goes to join state 5,
    // and a sync is requested.
    case NET_T_USER_LEFT:
    case NET_T_USER_LEFT_MARKED:
    {
        const int32_t record = int32_t(qNetLoad32(packet + 20));
        if (type == NET_T_USER_LEFT_MARKED && packet[8] == session->ownIndex)
        {
            s->flags |= 0x400000;
            if (!(s->flags & 0x80000))
                s->flags |= 0x100;
            qOnlineGameEnded();
        }
        if (record >= 0 && record < s->maxPlayers && record < ONLINE_MAX_PLAYERS)
            s->tableA[record].joinState = 5;
        MarkLobbyChanged(true);
        qOnlineUpdatePlayerStatus();
        s->syncNeeded = 1;
        Forward(false, session, type, packet);
        return;
    }
    case ONLINE_PACKET_TYPE:
        qOnlineHandleClientMessage(packet, qNetPacketLength(packet));
        return;
    case NET_T_NOT_ACCEPTING:
        if (session->state == NET_STATE_REJECTED)
            s->flags |= 0x20000;
        s->flags |= 0x200;
        return;
    // The message and the state change always happen. The game-end step and the forward are
    // skipped when the session ignores incoming packets.
    case NET_T_USER_JOIN_REJECTED:
        qOnlineShowMessage(ONLINE_TEXT_NO_PRIVATE_SLOT, 0, 0, 0, ONLINE_TEXT_CANCEL, 7, 166, 0);
        s->flags |= 0x400000;
        qOnlineSetState(175, 7);
        if (!(session->flags & NET_SF_IGNORE_INCOMING))
        {
            if (!(s->flags & 0x80000))
                s->flags |= 0x100;
            ClientGameEnded(s);
            Forward(false, session, type, packet);
        }
        return;
    default:
        return;
    }
}
