// Mesh sessions: equal peers that all send to each other, admitted by peer 0.
#pragma once

#include "online/qNetSession.h"

#include <cstdint>

struct NetMeshPeer
{
    uint32_t inUse;
    uint8_t index;
    uint8_t exists; // 0 once removed
    PlSocket socket;
    PlSockAddr address;
    int32_t addressLength;
    uint64_t lastHeard;
    int32_t misses;
    uint64_t pingSentAt;
    int32_t pingMs;
};

// Peer 0: opens the session socket at the session's port and admits up to sessionSize peers.
// 1 on success.
int qNetMeshOpen(NetSession* session, int sessionSize);
// A newcomer: opens its socket (at the session's port, 0 for any) and asks peer 0 at address.
int qNetMeshJoin(NetSession* session, const PlSockAddr* peer0);
void qNetMeshSetPeer(NetSession* session, int index, const PlSockAddr* address);
void qNetMeshRemovePeer(NetSession* session, int index);
NetMeshPeer* qNetMeshFindPeer(NetSession* session, int index);
// Declared here for owners; the transport's sends use them too.
int qNetMeshSend(NetSession* session, int index, const uint8_t* data, int length);
void qNetMeshClose(NetSession* session);
void qNetMeshUpdate(NetSession* session);
