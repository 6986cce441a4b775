// The lobby object: a store lobby hosted or joined, its data keys, its slot counts and its per-frame step.
#include "online/qOnlineLobby.h"

#include "kernel/qkKernel.h"
#include "kernel/services/qkLog.h"
#include "online/qNetClock.h"
#include "online/qNetSession.h"
#include "online/qNetUserTable.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineP2P.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// The one current lobby: qOnlineLobbyCreate destroys any earlier one first, and
// qOnlineLobbyDestroy clears this only when handed the same object.
OnlineLobby* g_lobby = nullptr;

// The platform's rule for a valid ID (universe, account type and, per type, account and instance).
bool IsValidSteamId(uint64_t id)
{
    // The 64 bits split into universe (top 8 bits), type (next 4), instance (next 20) and account
    // (low 32), and each part is checked against the ranges below.
    const uint32_t universe = uint32_t(id >> 56);
    const uint32_t type = uint32_t(id >> 52) & 0xF;
    const uint32_t instance = uint32_t(id >> 32) & 0xFFFFF;
    const uint32_t account = uint32_t(id);
    if (universe < 1 || universe > 5 || type < 1 || type > 10)
        return false;
    // Types 1, 7 and 3 add checks on account and instance. Any other type from 2 to 10 passes on
    // universe and type alone.
    if (type == 1)
        return account != 0 && instance <= 4;
    if (type == 7)
        return account != 0 && instance == 0;
    if (type == 3)
        return account != 0;
    return true;
}

uint64_t NowTicks()
{
    return qkKernelTicksNow();
}

// Any int32 fits in 16 bytes as decimal text: at most 11 characters plus the terminator. With no
// matchmaking interface, nothing is written.
void SetData(uint64_t lobbyId, const char* key, int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(value));
    if (ISteamMatchmaking* mm = qOnlineMatchmaking())
        mm->SetLobbyData(lobbyId, key, text);
}

// Runs from OnlineListener::RunResult, or directly from qOnlineLobbyHost with a null payload and
// ioFailure true when no call was made. Only result 1 keeps the ID and publishes the first data.
// Every path sets callDone so the step can leave busy.
void OnCreated(void* owner, const void* payload, bool ioFailure)
{
    OnlineLobby* lobby = static_cast<OnlineLobby*>(owner);
    const LobbyCreated_t* created = static_cast<const LobbyCreated_t*>(payload);
    if (!ioFailure && created && created->result == 1)
    {
        lobby->lobbyId = created->lobbyId;
        qOnlineLobbyPublish(lobby, 1);
    }
    else
        lobby->lobbyId = 0;
    lobby->callDone = true;
}

// Runs the same two ways as OnCreated, but for a join. Only response 1 keeps the ID and records
// the owner. A failure leaves lobbyId 0, which the step turns into result 1.
void OnEntered(void* owner, const void* payload, bool ioFailure)
{
    OnlineLobby* lobby = static_cast<OnlineLobby*>(owner);
    const LobbyEnter_t* enter = static_cast<const LobbyEnter_t*>(payload);
    if (!ioFailure && enter && enter->response == 1)
    {
        lobby->lobbyId = enter->lobbyId;
        OnlineSession* s = qOnlineGetSession();
        ISteamMatchmaking* mm = qOnlineMatchmaking();
        if (s && mm)
            s->lobbyOwner = mm->GetLobbyOwner(enter->lobbyId);
    }
    else
        lobby->lobbyId = 0;
    lobby->callDone = true;
}

void OnGameCreated(void*, const void*) {}

// Hosting and joining alike: slot counts from the session, counters cleared, recounted.
void Prepare(OnlineLobby* lobby)
{
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    if (s)
    {
        s->joinedByInvite = 0;
        lobby->privateFree = s->privateSlots;
        lobby->publicFree = s->publicSlots;
        s->privateUsed = 0;
        s->publicUsed = 0;
    }
    lobby->matchType = st ? st->attributes[1] : 0;
    lobby->privateUsed = lobby->publicUsed = 0;
    // Runs after the counters are zeroed, so the count comes only from the session's table. It
    // overwrites the free counts above unless there is no session or maxPlayers is 0.
    qOnlineLobbyRecount(lobby);
}

// Unregisters only a call that is still pending. RunResult zeroes pendingCall when its own call
// arrives, so a finished call is never unregistered twice.
void CancelCall(OnlineListener* listener)
{
    if (listener->pendingCall)
        SteamAPI_UnregisterCallResult(listener, listener->pendingCall);
    listener->pendingCall = 0;
}

// Drops any earlier call first, so one listener holds at most one registration. When call is 0,
// nothing is registered and the caller runs the handler itself as a failure.
void StartCall(OnlineListener* listener, int32_t id, uint64_t call, void* owner,
               OnlineCallResultHandler handler)
{
    CancelCall(listener);
    listener->owner = owner;
    listener->resultHandler = handler;
    listener->callbackId = id;
    if (call == 0)
        return;
    listener->pendingCall = call;
    SteamAPI_RegisterCallResult(listener, call);
}
} // namespace

// Example: 3,725,000 ms is 3725 s. (3725 / 60) % 60 gives 2 minutes and 3725 / 3600 gives 1 hour,
// so the result is 2 + 100 = 102.
int32_t qOnlineLobbyNameNumber(uint64_t milliseconds)
{
    const uint64_t s = milliseconds / 1000;
    return int32_t((s / 60) % 60 + 100 * (s / 3600));
}

OnlineLobby* qOnlineGetLobby()
{
    return g_lobby;
}

// Replaces any current lobby, which also leaves that lobby's store lobby. rowBuffer holds
// max(maxPlayers, 1) zeroed ints. If allocation fails, null is returned and no lobby is current.
OnlineLobby* qOnlineLobbyCreate(int32_t maxPlayers)
{
    if (g_lobby)
        qOnlineLobbyDestroy(g_lobby);
    OnlineLobby* lobby = new (std::nothrow) OnlineLobby();
    if (!lobby)
        return nullptr;
    const int32_t rows = maxPlayers < 1 ? 1 : maxPlayers;
    lobby->rowBuffer = new (std::nothrow) int32_t[size_t(rows)]();
    if (!lobby->rowBuffer)
    {
        delete lobby;
        return nullptr;
    }
    lobby->changed = true;
    lobby->publishNeeded = true;
    lobby->stepResult = -1;
    lobby->stateTime = NowTicks();
    lobby->createResult.callbackId = LobbyCreated_t::callbackId;
    lobby->enterResult.callbackId = LobbyEnter_t::callbackId;
    qOnlineListen(&lobby->gameCreatedListener, LobbyGameCreated_t::callbackId, lobby, OnGameCreated);
    if (OnlineSession* s = qOnlineGetSession())
    {
        s->syncNeeded = 0;
        lobby->privateFree = s->privateSlots;
        lobby->publicFree = s->publicSlots;
    }
    g_lobby = lobby;
    return lobby;
}

// Sets the state and the change flag first. Every listener is then stopped or cancelled before the
// object is freed, so dispatch keeps no registration pointing into it.
void qOnlineLobbyDestroy(OnlineLobby* lobby)
{
    if (!lobby)
        return;
    lobby->lobbyState = ONLINE_LOBBY_NONE;
    if (OnlineState* st = qOnlineGetOnlineState())
        st->lobbyChanged = 1;
    if (OnlineSession* s = qOnlineGetSession())
        s->syncNeeded = 0;
    qOnlineStopListening(&lobby->gameCreatedListener);
    CancelCall(&lobby->enterResult);
    CancelCall(&lobby->createResult);
    // A lobby still held is left, so that it does not outlive its object in later lists.
    if (lobby->lobbyId != 0 && IsValidSteamId(lobby->lobbyId))
        if (ISteamMatchmaking* mm = qOnlineMatchmaking())
            mm->LeaveLobby(lobby->lobbyId);
    delete[] lobby->rowBuffer;
    if (g_lobby == lobby)
        g_lobby = nullptr;
    delete lobby;
}

// Always returns 0; the outcome arrives through qOnlineLobbyStep. callDone is cleared before the
// call because a failed request runs OnCreated at once and sets it true. Clearing it afterwards
// would stall the step.
int qOnlineLobbyHost(OnlineLobby* lobby)
{
    if (!lobby)
        return 0;
    Prepare(lobby);
    qOnlineLeaderboardClearPending();
    lobby->callDone = false;
    OnlineSession* s = qOnlineGetSession();
    ISteamMatchmaking* mm = qOnlineMatchmaking();
    const uint64_t call = mm ? mm->CreateLobby(2, s ? s->maxPlayers : 1) : 0;
    StartCall(&lobby->createResult, LobbyCreated_t::callbackId, call, lobby, OnCreated);
    if (call == 0)
        OnCreated(lobby, nullptr, true);
    lobby->lobbyState = ONLINE_LOBBY_BUSY;
    lobby->joining = false;
    return 0;
}

// Always returns 0. A null entry still goes through: no call is made, OnEntered runs as a failure,
// and the next step reports 1.
int qOnlineLobbyJoin(OnlineLobby* lobby, const LobbyListEntry* entry)
{
    if (!lobby)
        return 0;
    // The entry's attribute block (changed word and attributes 1 to 18) becomes the session's.
    if (OnlineState* st = qOnlineGetOnlineState(); st && entry)
    {
        st->attributesChanged = entry->attributesChanged;
        std::memcpy(st->attributes, entry->attributes, sizeof(st->attributes));
    }
    Prepare(lobby);
    // A join is requested only while no create call is pending. The state becomes busy and joining
    // either way.
    if (!lobby->createResult.pendingCall)
    {
        lobby->callDone = false;
        ISteamMatchmaking* mm = qOnlineMatchmaking();
        const uint64_t call = mm && entry ? mm->JoinLobby(entry->lobbyId) : 0;
        StartCall(&lobby->enterResult, LobbyEnter_t::callbackId, call, lobby, OnEntered);
        if (call == 0)
            OnEntered(lobby, nullptr, true);
    }
    lobby->lobbyState = ONLINE_LOBBY_BUSY;
    lobby->joining = true;
    return 0;
}

// Returns 0 while a call is outstanding or the state is ready, and 2 only on the step that leaves
// busy with a valid ID. Every other case returns 1, including when there is no lobby. The
// leaderboard upload step runs whenever a lobby exists.
int32_t qOnlineLobbyStep()
{
    OnlineLobby* lobby = g_lobby;
    if (!lobby)
        return 1;
    int32_t result = 1;
    switch (lobby->lobbyState)
    {
    case ONLINE_LOBBY_BUSY:
        if (!lobby->callDone)
        {
            result = 0;
            break;
        }
        lobby->stateTime = NowTicks();
        if (lobby->lobbyId != 0 && IsValidSteamId(lobby->lobbyId))
        {
            lobby->created = true;
            lobby->lobbyState = ONLINE_LOBBY_CREATED;
            result = 2;
        }
        else
        {
            lobby->created = false;
            lobby->lobbyState = ONLINE_LOBBY_NONE;
            result = 1;
        }
        break;
    case ONLINE_LOBBY_READY:
        result = 0;
        break;
    // Only a created lobby goes back to created, with gameInProgress cleared, so
    // qOnlineLobbyBeginGame accepts the next game.
    case ONLINE_LOBBY_GAME_ENDED:
        if (lobby->created)
        {
            lobby->gameInProgress = false;
            if (OnlineState* st = qOnlineGetOnlineState())
                st->lobbyChanged = 1;
            lobby->lobbyState = ONLINE_LOBBY_CREATED;
        }
        result = 1;
        break;
    default:
        result = 1;
        break;
    }
    lobby->stepResult = result;
    qOnlineLeaderboardUploadStep();
    return result;
}

// Returns 0 only for an ended game, which must first go back to created through the step. None or
// created move to leaving with a new timestamp, and busy or ready fall back to none. The store
// lobby is left elsewhere.
int qOnlineLobbyBeginLeave(OnlineLobby* lobby)
{
    if (!lobby)
        return 1;
    switch (lobby->lobbyState)
    {
    case ONLINE_LOBBY_NONE:
    case ONLINE_LOBBY_CREATED:
        lobby->lobbyState = ONLINE_LOBBY_LEAVING;
        lobby->stateTime = NowTicks();
        return 1;
    case ONLINE_LOBBY_BUSY:
    case ONLINE_LOBBY_READY:
        lobby->lobbyState = ONLINE_LOBBY_NONE;
        if (OnlineState* st = qOnlineGetOnlineState())
            st->lobbyChanged = 1;
        return 1;
    case ONLINE_LOBBY_GAME_ENDED:
        return 0;
    default:
        return 1;
    }
}

// Busy or ready is abandoned to none. Created becomes game ended, which the next step turns back
// into created. Other states stay as they are. Always returns 0.
int qOnlineLobbyEndGame(OnlineLobby* lobby)
{
    if (!lobby)
        return 0;
    OnlineState* st = qOnlineGetOnlineState();
    if (lobby->lobbyState == ONLINE_LOBBY_BUSY || lobby->lobbyState == ONLINE_LOBBY_READY)
    {
        lobby->lobbyState = ONLINE_LOBBY_NONE;
        if (st)
            st->lobbyChanged = 1;
    }
    else if (lobby->lobbyState == ONLINE_LOBBY_CREATED)
    {
        lobby->lobbyState = ONLINE_LOBBY_GAME_ENDED;
        if (st)
            st->lobbyChanged = 1;
    }
    return 0;
}

// Does nothing until a lobby ID exists. OnCreated passes first as 1, which writes name and
// insession once. Counts and attributes are rewritten on every call.
void qOnlineLobbyPublish(OnlineLobby* lobby, int first)
{
    ISteamMatchmaking* mm = qOnlineMatchmaking();
    if (!lobby || !mm || lobby->lobbyId == 0)
        return;
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    if (first)
    {
        ISteamFriends* friends = qOnlineFriends();
        const char* persona = friends ? friends->GetPersonaName() : "";
        char name[ONLINE_LOBBY_NAME_SIZE];
        std::snprintf(name, sizeof(name), "%s's lobby %d", persona ? persona : "",
                      int(qOnlineLobbyNameNumber(uint64_t(qkKernelTicksToMilliseconds(NowTicks())))));
        mm->SetLobbyData(lobby->lobbyId, "name", name);
        mm->SetLobbyData(lobby->lobbyId, "insession", "0");
    }
    SetData(lobby->lobbyId, "maxplayers", s ? s->maxPlayers : 0);
    SetData(lobby->lobbyId, "noofplayers", s ? s->playerCount : 0);
    if (!st)
        return;
    char key[16];
    // Key numbers are 1-based: AttrN holds attributes[N - 1]. Attr2 is always written. From Attr4
    // on, only attributes whose descriptor byte 0 is non-zero are published.
    std::snprintf(key, sizeof(key), "Attr%d", 2);
    SetData(lobby->lobbyId, key, st->attributes[1]);
    for (int32_t n = 4; n <= ONLINE_ATTRIBUTES; ++n)
    {
        if (!st->attributeDescriptors[n - 1][0])
            continue;
        std::snprintf(key, sizeof(key), "Attr%d", int(n));
        SetData(lobby->lobbyId, key, st->attributes[n - 1]);
    }
}

// qOnlineLobbyListRequest filters searches on this key against 0, so this value decides whether
// those searches match the lobby.
void qOnlineLobbySetInSession(int inSession)
{
    if (g_lobby && g_lobby->lobbyId != 0)
        if (ISteamMatchmaking* mm = qOnlineMatchmaking())
            mm->SetLobbyData(g_lobby->lobbyId, "insession", inSession ? "1" : "0");
}

// Returns 1 without counting when there is no lobby, no session or maxPlayers is 0; otherwise
// returns 0. Only records in join state 4 count. Private-slot holders beyond privateSlots count as
// public.
int qOnlineLobbyRecount(OnlineLobby* lobby)
{
    OnlineSession* s = qOnlineGetSession();
    if (!lobby || !s || s->maxPlayers == 0)
        return 1;
    int32_t joined = 0, privateHeld = 0;
    s->localJoined = 0;
    s->hostJoined = 0;
    for (int32_t i = 0; i < s->maxPlayers && i < ONLINE_MAX_PLAYERS; ++i)
    {
        const OnlinePlayerRecord& r = s->tableA[i];
        if (r.joinState != 4)
            continue;
        ++joined;
        if (r.peerIndex == s->ownIndex)
            ++s->localJoined;
        if (r.peerIndex == 0)
            ++s->hostJoined;
        if (r.privateSlot)
            ++privateHeld;
    }
    // Example: privateSlots 2, publicSlots 4, five joined, three of them private. This gives
    // privateUsed 2, publicUsed 3, privateFree 0 and publicFree 4 + 2 - 5 = 1.
    lobby->privateUsed = privateHeld < s->privateSlots ? privateHeld : s->privateSlots;
    lobby->publicUsed = joined - lobby->privateUsed;
    lobby->privateFree = s->privateSlots - lobby->privateUsed;
    lobby->publicFree = s->publicSlots + lobby->privateUsed - joined;
    s->privateUsed = lobby->privateUsed;
    s->publicUsed = lobby->publicUsed;
    if (s->netSession)
    {
        s->playerCount = qNetGetPlayerCount(s->netSession);
        if (lobby->publicFree == 0)
            s->netSession->flags |= NET_SF_USER_JOIN_NEEDS_FLAG;
        else
            s->netSession->flags &= ~NET_SF_USER_JOIN_NEEDS_FLAG;
    }
    return 0;
}

// Returns 1 only when a game starts. Returns 0 with no lobby, or while a game is in progress until
// the game-ended step clears the flag.
int qOnlineLobbyBeginGame()
{
    if (!g_lobby || g_lobby->gameInProgress)
        return 0;
    // Scores set before a networked game are not sent.
    qOnlineLeaderboardStopPass();
    qOnlineLeaderboardClearPending();
    g_lobby->gameInProgress = true;
    return 1;
}

void qOnlineLobbyEndNetwork()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return;
    if (s->userTable)
    {
        // The store lobby is left only while a user table is open. Zeroing lobbyId keeps
        // qOnlineLobbyDestroy from leaving it again.
        if (g_lobby && g_lobby->lobbyId != 0 && IsValidSteamId(g_lobby->lobbyId))
        {
            if (ISteamMatchmaking* mm = qOnlineMatchmaking())
                mm->LeaveLobby(g_lobby->lobbyId);
            g_lobby->lobbyId = 0;
        }
        qOnlineCloseUserTable();
    }
    s->tableAValid = 0;
    s->tableBValid = 0;
    OnlineState* st = qOnlineGetOnlineState();
    s->maxPlayers = st && st->defaultMaxPlayers > 0 ? st->defaultMaxPlayers : 1;
    s->lobbyOwner = 0;
    qNetClockReset();
}

// The list is destroyed before the lobby. customList 1 makes the next list result report state 4
// rather than 5.
void qOnlineLobbyDeleteObjects()
{
    if (OnlineSession* s = qOnlineGetSession())
    {
        s->invitationJoin = 0;
        s->customList = 1;
    }
    qOnlineLobbyListDestroy(qOnlineGetLobbyList());
    qOnlineLobbyDestroy(g_lobby);
}

void qOnlineShowInviteOverlay()
{
    if (!g_lobby)
        return;
    if (ISteamFriends* friends = qOnlineFriends())
        friends->ActivateGameOverlay("LobbyInvite");
}

void qOnlineLobbyInvitation(const GameLobbyJoinRequested_t* request)
{
    OnlineSession* s = qOnlineGetSession();
    // Ignored while an invitation join is already under way. A routed request only raises the
    // event; otherwise the session machine's state is set directly.
    if (!request || (s && s->invitationJoin))
        return;
    if (s)
        s->requestedLobby = request->lobbyId;
    if (qOnlineRoutesJoinRequests())
    {
        qOnlineSendEvent(ONLINE_EVENT_INVITE_ACCEPTED); // nothing when no callback is set
        return;
    }
    if (s)
        qOnlineSetState(217, 5);
}
