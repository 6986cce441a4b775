// The lobby seam's "no lobby" answers until the lobby and peer transport layers provide their own.
#include "online/qOnlineLobbyHooks.h"

namespace
{
// Each default answers as if no lobby layer exists: creations and requests are refused with 0, and
// nothing is reported as existing.
int NoCreate(int32_t)
{
    return 0;
}
int No()
{
    return 0;
}
// For lobbyStep, 1 is a failed step. The same function serves listRequestState, where 1 reads as
// still waiting.
int32_t NoLobbyStep()
{
    return 1;
}
int NoIndex(int32_t)
{
    return 0;
}
void Nothing() {}
// The only default that reports success: ensureNetworkGame answers 1 even with no transport.
int Yes()
{
    return 1;
}
int NoLobbyId(uint64_t)
{
    return 0;
}
int NoUser(OnlineLocalPlayer*)
{
    return 0;
}

// Fills every member, so the table returned by qOnlineLobby never holds a null function.
OnlineLobbyHooks Defaults()
{
    OnlineLobbyHooks h{};
    h.createLobby = NoCreate;
    h.lobbyExists = No;
    h.lobbyStep = NoLobbyStep;
    h.lobbyIsJoining = No;
    h.createSteamLobby = No;
    h.joinListEntry = NoIndex;
    h.startLeaving = Nothing;
    h.deleteLobbyObjects = Nothing;
    h.endLobbyNetwork = Nothing;
    h.requestList = NoIndex;
    h.listRequestState = NoLobbyStep;
    h.listCount = No;
    h.publishList = Nothing;
    h.listFromInvitation = NoLobbyId;
    h.createHostUserTable = No;
    h.joinHostUser = NoUser;
    h.connectToHost = No;
    h.closeUserTable = Nothing;
    h.ensureNetworkGame = Yes;
    h.hostNetworkGame = No;
    h.joinNetworkGame = Nothing;
    h.networkGameReady = No;
    h.leaveNetworkGame = Nothing;
    return h;
}

// Built during static initialisation, so qOnlineLobby answers with the defaults before any hooks
// are set.
OnlineLobbyHooks g_lobbyHooks = Defaults();

} // namespace

// Resets to the defaults first, so members absent from this record revert instead of keeping hooks
// from an earlier call. A null record restores all defaults. Each non-null member then replaces
// its default.
void qOnlineSetLobbyHooks(const OnlineLobbyHooks* hooks)
{
    g_lobbyHooks = Defaults();
    if (!hooks)
        return;
    OnlineLobbyHooks& h = g_lobbyHooks;
    if (hooks->createLobby)
        h.createLobby = hooks->createLobby;
    if (hooks->lobbyExists)
        h.lobbyExists = hooks->lobbyExists;
    if (hooks->lobbyStep)
        h.lobbyStep = hooks->lobbyStep;
    if (hooks->lobbyIsJoining)
        h.lobbyIsJoining = hooks->lobbyIsJoining;
    if (hooks->createSteamLobby)
        h.createSteamLobby = hooks->createSteamLobby;
    if (hooks->joinListEntry)
        h.joinListEntry = hooks->joinListEntry;
    if (hooks->startLeaving)
        h.startLeaving = hooks->startLeaving;
    if (hooks->deleteLobbyObjects)
        h.deleteLobbyObjects = hooks->deleteLobbyObjects;
    if (hooks->endLobbyNetwork)
        h.endLobbyNetwork = hooks->endLobbyNetwork;
    if (hooks->requestList)
        h.requestList = hooks->requestList;
    if (hooks->listRequestState)
        h.listRequestState = hooks->listRequestState;
    if (hooks->listCount)
        h.listCount = hooks->listCount;
    if (hooks->publishList)
        h.publishList = hooks->publishList;
    if (hooks->listFromInvitation)
        h.listFromInvitation = hooks->listFromInvitation;
    if (hooks->createHostUserTable)
        h.createHostUserTable = hooks->createHostUserTable;
    if (hooks->joinHostUser)
        h.joinHostUser = hooks->joinHostUser;
    if (hooks->connectToHost)
        h.connectToHost = hooks->connectToHost;
    if (hooks->closeUserTable)
        h.closeUserTable = hooks->closeUserTable;
    if (hooks->ensureNetworkGame)
        h.ensureNetworkGame = hooks->ensureNetworkGame;
    if (hooks->hostNetworkGame)
        h.hostNetworkGame = hooks->hostNetworkGame;
    if (hooks->joinNetworkGame)
        h.joinNetworkGame = hooks->joinNetworkGame;
    if (hooks->networkGameReady)
        h.networkGameReady = hooks->networkGameReady;
    if (hooks->leaveNetworkGame)
        h.leaveNetworkGame = hooks->leaveNetworkGame;
}

// Returns a reference to the live table, so a later qOnlineSetLobbyHooks changes what a held
// reference calls.
const OnlineLobbyHooks& qOnlineLobby()
{
    return g_lobbyHooks;
}
