// The network user table: the players of every machine of a session, given out by the host.
#pragma once

#include "online/qNetSession.h"

#include <cstdint>

// Entry flags.
enum : uint32_t
{
    NET_UE_USED = 0x1,
    NET_UE_OWN = 0x2,
    NET_UE_REPORT_MARKED = 0x4,
};

// Table flags.
enum : uint32_t
{
    NET_UT_GIVES_SLOTS = 0x80000000,
    NET_UT_MAY_JOIN = 0x20,
    NET_UT_CLOSING = 0x04,
    NET_UT_STEAM_CLIENT = 0x80,
};

struct NetUserEntry
{
    uint8_t owner;
    int32_t slot;
    int32_t value;
    int32_t extra;
    uint32_t entryFlags;
};

struct NetUserTable
{
    NetSession* session;
    uint32_t tableFlags;
    uint32_t port;
    uint32_t gameId;
    uint32_t version;
    char name[64];
    char hostText[32];
    int32_t playerCount;
    int32_t sessionSize;
    int32_t used;
    int32_t capacity;
    int32_t ownUsers;
    NetUserEntry* entries;
    int32_t lastAdded;
};

// Opens a hosting session for the table (flags 0x08, 0x40, 0x80, 0x100 map to session flags
// 0x1000, 0x10000, 0x100000, 0x400000). Null on failure.
NetUserTable* qNetCreateUserTable(NetUserTable* table, uint32_t port, int slots, uint32_t flags, uint32_t gameId,
                                  uint32_t version, const char* name, NetPacketCallback hostCallback,
                                  uint32_t userValue, PlSocket existingSocket, uint32_t ownerValue);
// A table for a session the caller creates; the caller allocates the entries (qNetUserTableAllocEntries).
void qNetUserTableInit(NetUserTable* table, uint32_t port, const char* hostText, const char* name,
                       int sessionSize, int capacity);
int qNetUserTableAllocEntries(NetUserTable* table);
// Ties a table to a session (both ways).
void qNetUserTableAttach(NetUserTable* table, NetSession* session);
int qNetUserTableClose(NetUserTable* table);
int qNetUserFindFree(const NetUserTable* table);
NetUserEntry* qNetUserEntry(NetUserTable* table, int slot);
int qNetUserAdd(NetUserTable* table, int slot, int owner, int32_t value, int32_t extra);
int qNetUserCheck(NetUserTable* table, int slot, int owner, int32_t value);
int qNetUserRemove(NetUserTable* table, int slot);
int qNetUserJoin(NetUserTable* table);
void qNetUserAnnounce(NetUserTable* table, int slot);
void qNetUserAnnounceLeft(NetUserTable* table, int slot);
