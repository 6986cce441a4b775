// The replication manager: replicated objects kept in step between the players of one session.
#pragma once

#include "online/qNetReplicatedValue.h"
#include "online/qNetSession.h"
#include "online/qNetUserTable.h"

#include <cstdint>

constexpr int REP_WORDS = 200;
constexpr uint16_t REP_BROADCAST_MARK = 0x1243;

// Manager states (word 146).
enum : uint32_t
{
    REP_STOPPED = 0,
    REP_STARTED = 2,
    REP_WAIT_JOINED = 3,
    REP_JOINED = 4,
};

using ReplicationSendFn = int (*)(int player, ReplicatedObject* object, uint32_t value);

struct ReplicationPlayer
{
    ReplicatedObject* objects;
    uint8_t* packet; // maxPacketSize bytes
    uint8_t* writePos;
    int32_t dataLength;
    int32_t passSaved[4];
    int32_t passBytes[4];
    int32_t packetRoom;
    int32_t passLimit[4];
    int32_t sentRing[8];
    int32_t peerGotRing[8];
    float lossPercent;
    int32_t bytesFromPlayer;
    float smoothedSent;
    float smoothedPeerGot;
    ReplicatedObject* resumeObject[6];
    ReplicatedValue* resumeValue[6];
    uint8_t pingTurn;
    uint8_t hasData;
    uint8_t active;
    uint8_t announced;
    uint8_t blocked;
    uint32_t checksum;
};

// The manager's state: the numbered words, and beside them the fields that hold pointers.
struct NetReplicationState
{
    uint32_t words[REP_WORDS];
    NetPacketCallback hostOther;   // word 96
    NetPacketCallback clientOther; // word 97
    NetPacketCallback savedHost;   // word 98
    NetPacketCallback savedClient; // word 99
    ReplicationSendFn sendCallback; // word 102
    NetUserTable table;            // words 104..144
    NetSession* session;           // word 104
    ReplicationPlayer* players;    // word 90
    ReplicationPlayer* serving;    // word 91
    uint8_t* block;                // records and packets
    uint8_t* broadcast;            // word 165
};

int qNetReplicationInit(NetPacketCallback hostCallback, NetPacketCallback clientCallback, uint32_t value,
                        uint32_t startValue, int reliable);
int qNetReplicationStartClient(const NetUserTable* table);
int qNetReplicationStartHost(const NetUserTable* table, uint32_t value, uint32_t spare, int players,
                             const char* name, ReplicationSendFn sendCallback);
void qNetReplicationStop();
void qNetReplicationShutdown();
int qNetReplicationIsActive();
uint32_t qNetReplicationReadyMask();
void qNetReplicationSetRate(int rate);
void qNetReplicationAnnounce();
void qNetSendGameEnded();
void qNetReplicationUpdate();
// The state (null before init), for owners that set words and for tests.
NetReplicationState* qNetReplicationState();
ReplicationPlayer* qNetReplicationPlayer(int index);
// Reads one type-35 packet from a sender (the hooks call it).
void qNetReplicationReceive(int sender, const uint8_t* packet);
// The checksum of player 0's objects that readiness packets carry.
uint32_t qNetReplicationChecksum();
// Turns broadcast mode on (word 164) before a host start.
void qNetReplicationSetBroadcast(int on);
