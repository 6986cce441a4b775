// A player of the online session as both tables hold it; the first 272 bytes travel in player messages.
#pragma once

#include <cstdint>

constexpr int32_t ONLINE_MAX_PLAYERS = 16;
constexpr uint8_t ONLINE_NO_PEER = 254;
constexpr uint32_t ONLINE_PLAYER_BLOCK_SIZE = 272;
constexpr uint32_t ONLINE_PLAYER_ENTRY_SIZE = 72;

struct OnlinePlayerRecord
{
    uint8_t peerIndex;
    int32_t ready;
    int32_t inUse;
    uint32_t recordFlags;
    int32_t ping;
    char16_t wideName[64];
    char name[64]; // always terminated
    int32_t index;
    int32_t reservedSlot;
    int32_t tableBWord;
    int32_t valueA;
    int32_t joinState; // 0 free, 1 announced, 2 joining, 4 joined, 5 left
    int32_t valueB;
    int32_t statusWord1;
    int32_t statusWord2;
    int32_t statusWord3;
    int32_t privateSlot;
    uint16_t statusValue;
    uint16_t statusBits;
    uint16_t sentStatusValue;
    int32_t newFlag;
};

// The stored 272-byte block of a record, little-endian, unused words 0.
void qOnlinePackPlayerBlock(const OnlinePlayerRecord* record, uint8_t* out);
// A 64-byte name from outside: at most 63 characters kept, always terminated; the wide name follows it.
void qOnlineSetPlayerName(OnlinePlayerRecord* record, const uint8_t* name64);
