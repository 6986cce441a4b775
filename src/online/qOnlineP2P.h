// The transport over store peer packets: the send and receive hooks, the peer-index bindings, the host's
// user table and the client's connection, the network game and the transport events. Main thread only.
#pragma once

#include "online/qNetSession.h"
#include "online/qOnlineListener.h"

#include <cstdint>

constexpr uint32_t ONLINE_TRANSPORT_PORT = 58000;
constexpr uint32_t ONLINE_HOST_PACKET_SIZE = 512;
constexpr uint32_t ONLINE_CLIENT_PACKET_SIZE = 592;
constexpr uint32_t ONLINE_TEXT_NO_PRIVATE_SLOT = 0x2A77C594;

struct OnlineP2PListener
{
    OnlineListener sessionRequestListener; // 1202
    OnlineListener connectFailListener;    // 1203
    uint64_t lastSender;
    uint64_t peerSteamId[NET_MAX_PEERS];
};

// Made (again) with the session; destroyed at shut-down.
OnlineP2PListener* qOnlineP2PCreateListener();
void qOnlineP2PDestroyListener();
OnlineP2PListener* qOnlineP2PGetListener();
// Makes another listener current (two peers in one process); answers the previous one.
OnlineP2PListener* qOnlineP2PUseListener(OnlineP2PListener* listener);

int qOnlineP2PSend(NetSession* session, PlSocket socket, const uint8_t* packet, int length, int flags,
                   const PlSockAddr* to, int addressLength, int zero);
int qOnlineP2PReceive(NetSession* session, PlSocket socket, uint8_t* buffer, int capacity, int zero,
                      PlSockAddr* from, int* inOutAddressLength);
void qOnlineP2PClosePeer(NetSession* session, int index);

struct OnlineLocalPlayer;
int qOnlineCreateHostTable();
// The hosting local user joins the host's table (may-join from its join flag), then the lobby recounts.
int qOnlineJoinHostUser(OnlineLocalPlayer* user);
int qOnlineConnectToHost();
// Closes the session's user table and its transport session, and clears the bindings.
void qOnlineCloseUserTable();
int qOnlineNetworkGameCreate(int reliable);
int qOnlineEnsureNetworkGame();
int qOnlineHostGame();
// qOnlineHostGame without the game-started callback (the session machine makes that call itself).
int qOnlineStartHostGame();
int qOnlineJoinGame();
// The client's replicated game and the lobby's game mark, without the state change of qOnlineJoinGame
// (the session machine makes it).
int qOnlineStartClientGame();
int qOnlineLeaveGame();
int qOnlineGameEnded();
void qOnlineTransportUpkeep();

// The transport events of the host's table and of the client's session.
void qOnlineHostEvent(NetSession* session, int type, uint8_t* packet, uint32_t userValue);
void qOnlineClientEvent(NetSession* session, int type, uint8_t* packet, uint32_t userValue);
