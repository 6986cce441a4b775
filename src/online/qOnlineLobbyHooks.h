// What the session machine asks of the lobby object, the lobby list and the peer transport. Until those
// layers are in, every call answers "no lobby": steps report 1, requests are refused, nothing exists.
#pragma once

#include <cstdint>

struct OnlineLocalPlayer;

struct OnlineLobbyHooks
{
    // Lobby object and its per-frame step (0 still working, 2 done, other non-zero failed).
    int (*createLobby)(int32_t maxPlayers);
    int (*lobbyExists)();
    int32_t (*lobbyStep)();
    int (*lobbyIsJoining)();
    int (*createSteamLobby)();
    int (*joinListEntry)(int32_t index);
    void (*startLeaving)();
    void (*deleteLobbyObjects)();
    void (*endLobbyNetwork)();
    // Lobby list: request (1 accepted), its state (1 waiting, 4 list finished, 5 quick match finished).
    int (*requestList)(int32_t requestedPlayers);
    int32_t (*listRequestState)();
    int32_t (*listCount)();
    void (*publishList)(); // the found lobbies into the menus' slots
    int (*listFromInvitation)(uint64_t lobbyId); // a list of one entry, the invitation's lobby (1 made)
    // Peer transport: user tables, the network game and its readiness.
    int (*createHostUserTable)();
    // The hosting local user joins the host's user table (1 joined).
    int (*joinHostUser)(OnlineLocalPlayer* user);
    int (*connectToHost)();
    void (*closeUserTable)();
    int (*ensureNetworkGame)(); // the transport's game state exists or was made (1)
    int (*hostNetworkGame)();
    void (*joinNetworkGame)(); // a client's replicated game starts
    int (*networkGameReady)();
    void (*leaveNetworkGame)();
};

// Replaces the hooks; null members (or a null record) fall back to the "no lobby" answers.
void qOnlineSetLobbyHooks(const OnlineLobbyHooks* hooks);
const OnlineLobbyHooks& qOnlineLobby();
