// The session machine's lobby hooks answered by the lobby objects and the peer transport.
#include "online/qNetReplication.h"
#include "online/qOnlineLobby.h"
#include "online/qOnlineLobbyHooks.h"
#include "online/qOnlineP2P.h"

#include <cstdio>

namespace
{
// Returns 1 when an object was made; qOnlineLobbyCreate destroys any existing lobby first.
int CreateLobbyObject(int32_t maxPlayers)
{
    return qOnlineLobbyCreate(maxPlayers) ? 1 : 0;
}
int LobbyExists()
{
    return qOnlineGetLobby() ? 1 : 0;
}
int LobbyIsJoining()
{
    return qOnlineGetLobby() && qOnlineGetLobby()->joining ? 1 : 0;
}
// The comma operator discards the host call's result, which is always 0. Returning 1 means a
// request was started on an existing lobby; the outcome comes from lobbyStep.
int HostLobby()
{
    return qOnlineGetLobby() ? (qOnlineLobbyHost(qOnlineGetLobby()), 1) : 0;
}
// An index outside the list still calls qOnlineLobbyJoin with null, so the lobby goes busy and its
// next step reports 1. The hook itself returns 0.
int JoinEntry(int32_t index)
{
    OnlineLobbyList* list = qOnlineGetLobbyList();
    OnlineLobby* lobby = qOnlineGetLobby();
    if (!lobby || !list || index < 0 || index >= list->count)
    {
        if (lobby)
            qOnlineLobbyJoin(lobby, nullptr); // fails as a refused join does
        return 0;
    }
    qOnlineLobbyJoin(lobby, &list->entries[index]);
    return 1;
}
void StartLeaving()
{
    qOnlineLobbyBeginLeave(qOnlineGetLobby());
}
// The requested player count is not used. A list object is created when none exists.
int RequestList(int32_t)
{
    OnlineLobbyList* list = qOnlineGetLobbyList();
    if (!list)
        list = qOnlineLobbyListCreate();
    return qOnlineLobbyListRequest(list);
}
int32_t ListState()
{
    OnlineLobbyList* list = qOnlineGetLobbyList();
    return list ? qOnlineLobbyListState(list) : 0;
}
int32_t ListCount()
{
    OnlineLobbyList* list = qOnlineGetLobbyList();
    return list ? list->count : 0;
}
// Always replaces the current list, even when lobbyId is 0 and 0 is returned. The single entry has
// only the ID and a placeholder name in OnMatchList's form. Joining it through JoinEntry copies
// its zeroed attributes into the online state.
int ListFromInvitation(uint64_t lobbyId)
{
    OnlineLobbyList* list = qOnlineLobbyListCreate();
    if (!list || lobbyId == 0)
        return 0;
    list->count = 1;
    list->entries[0] = LobbyListEntry{};
    list->entries[0].lobbyId = lobbyId;
    std::snprintf(list->entries[0].name, sizeof(list->entries[0].name), "Pending:%d",
                  int(int32_t(uint32_t(lobbyId))));
    return 1;
}
int NetworkGameReady()
{
    return qNetReplicationIsActive() ? 1 : 0;
}
void JoinNetworkGame()
{
    qOnlineStartClientGame();
}
void LeaveNetworkGame()
{
    qOnlineLeaveGame();
}
} // namespace

// Every member is set, so none keeps its no-lobby default. The lobby step hook is qOnlineLobbyStep
// itself.
void qOnlineInstallLobbyLayer()
{
    OnlineLobbyHooks h{};
    h.createLobby = CreateLobbyObject;
    h.lobbyExists = LobbyExists;
    h.lobbyStep = qOnlineLobbyStep;
    h.lobbyIsJoining = LobbyIsJoining;
    h.createSteamLobby = HostLobby;
    h.joinListEntry = JoinEntry;
    h.startLeaving = StartLeaving;
    h.deleteLobbyObjects = qOnlineLobbyDeleteObjects;
    h.endLobbyNetwork = qOnlineLobbyEndNetwork;
    h.requestList = RequestList;
    h.listRequestState = ListState;
    h.listCount = ListCount;
    h.publishList = qOnlineLobbyListPublish;
    h.createHostUserTable = qOnlineCreateHostTable;
    h.joinHostUser = qOnlineJoinHostUser;
    h.connectToHost = qOnlineConnectToHost;
    h.closeUserTable = qOnlineCloseUserTable;
    h.listFromInvitation = ListFromInvitation;
    h.ensureNetworkGame = qOnlineEnsureNetworkGame;
    h.hostNetworkGame = qOnlineStartHostGame;
    h.joinNetworkGame = JoinNetworkGame;
    h.networkGameReady = NetworkGameReady;
    h.leaveNetworkGame = LeaveNetworkGame;
    qOnlineSetLobbyHooks(&h);
}
