// The loopback datagrams between store service instances: our own little-endian format, every field
// checked on the way in. A datagram is outside input: anything that does not parse is refused whole.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t PL_WIRE_MAGIC = 0x5254534Bu; // "KSTR"
constexpr uint16_t PL_WIRE_VERSION = 1;
constexpr uint32_t PL_WIRE_HEADER_SIZE = 20;
constexpr uint32_t PL_WIRE_MAX_DATAGRAM = 8192;
constexpr uint32_t PL_WIRE_MAX_P2P_PAYLOAD = 4096;
constexpr uint32_t PL_WIRE_MAX_KEY = 255;
constexpr uint32_t PL_WIRE_MAX_VALUE = 1024;
constexpr uint32_t PL_WIRE_MAX_DATA_ENTRIES = 64;
constexpr uint32_t PL_WIRE_MAX_MEMBERS = 250;
constexpr int32_t PL_WIRE_MAX_CHANNEL = 255;

// Datagram kinds.
enum PlWireKind : uint16_t
{
    PL_WIRE_LIST_QUERY = 1,   // u32 request
    PL_WIRE_SNAPSHOT = 2,     // u32 request (0: an update), lobby
    PL_WIRE_JOIN = 3,         // u64 lobby
    PL_WIRE_JOIN_REPLY = 4,   // u64 lobby, u32 response
    PL_WIRE_LEAVE = 5,        // u64 lobby
    PL_WIRE_GONE = 6,         // u64 lobby
    PL_WIRE_DATA_REQUEST = 7, // u64 lobby
    PL_WIRE_P2P = 8,          // u32 channel, payload
};

// A lobby as the wire carries it.
struct PlWireLobby
{
    uint64_t id = 0;
    uint64_t owner = 0;
    uint16_t maxMembers = 0;
    std::vector<uint64_t> members;
    std::vector<std::pair<std::string, std::string>> data;
};

// One parsed datagram; only the fields of its kind are meaningful.
struct PlWireMessage
{
    uint16_t kind = 0;
    uint64_t sender = 0;
    uint32_t request = 0;
    uint64_t lobbyId = 0;
    uint32_t response = 0;
    uint32_t channel = 0;
    std::vector<uint8_t> payload;
    PlWireLobby lobby;
};

// Builders: the whole datagram, or empty when it would not fit PL_WIRE_MAX_DATAGRAM.
std::vector<uint8_t> plWireListQuery(uint64_t sender, uint32_t request);
std::vector<uint8_t> plWireSnapshot(uint64_t sender, uint32_t request, const PlWireLobby& lobby);
std::vector<uint8_t> plWireLobbyMessage(uint16_t kind, uint64_t sender, uint64_t lobbyId);
std::vector<uint8_t> plWireJoinReply(uint64_t sender, uint64_t lobbyId, uint32_t response);
std::vector<uint8_t> plWireP2P(uint64_t sender, uint32_t channel, const void* payload, uint32_t size);

// Parses a datagram; false (with why set to a short reason) when any field is out of bounds.
bool plWireParse(const uint8_t* data, size_t size, PlWireMessage* out, const char** why);

// Identities: a user is universe 1, individual (type 1), instance 1 + the process's slot, account
// non-zero; a lobby is universe 1, chat (type 8) with the lobby instance flag, the low four bits of its
// account naming its owner's slot. The slot names the loopback port of the process that owns the
// identity. A user's account is the same in every process of that user: only the instance tells them apart.
constexpr int32_t PL_WIRE_SLOTS = 16;
bool plWireIsUserId(uint64_t id);
bool plWireIsLobbyId(uint64_t id);
// The slot of a user or lobby identity; 0 for anything else.
int32_t plWireSlotOf(uint64_t id);
uint64_t plWireMakeUserId(uint32_t account, int32_t slot);
uint64_t plWireMakeLobbyId(uint32_t serial, int32_t slot);
