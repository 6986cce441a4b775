// Building and checking the loopback datagrams of the store service.
#include "platform/online/plStoreWire.h"

#include <cstring>

namespace
{
// The fixed instance field that every lobby id carries; plWireMakeLobbyId sets it and
// plWireIsLobbyId requires it.
constexpr uint64_t kLobbyInstance = 0x40000;

// Little-endian, low byte first, as Reader::U16 reads it.
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void Put64(std::vector<uint8_t>& out, uint64_t v)
{
    Put32(out, uint32_t(v));
    Put32(out, uint32_t(v >> 32));
}

// Writes the header fields in order and leaves a zero body length at offset 16, which Finish fills
// in.
std::vector<uint8_t> Begin(uint16_t kind, uint64_t sender)
{
    std::vector<uint8_t> out;
    out.reserve(64);
    Put32(out, PL_WIRE_MAGIC);
    Put16(out, PL_WIRE_VERSION);
    Put16(out, kind);
    Put64(out, sender);
    Put32(out, 0); // body length, set by Finish
    return out;
}

// An oversized datagram becomes an empty vector, and the builders return that in place of a
// message. The body length written counts the bytes after PL_WIRE_HEADER_SIZE.
std::vector<uint8_t> Finish(std::vector<uint8_t> out)
{
    if (out.size() > PL_WIRE_MAX_DATAGRAM)
        return {};
    const uint32_t body = uint32_t(out.size() - PL_WIRE_HEADER_SIZE);
    for (int i = 0; i < 4; ++i)
        out[16 + i] = uint8_t(body >> (8 * i));
    return out;
}

// A bounded reader: every take checks what is left.
struct Reader
{
    // p is the next unread byte and left is the number of bytes after it; every read moves both
    // together.
    const uint8_t* p;
    size_t left;
    // On a short read nothing is copied, and neither p nor left changes.
    bool Take(void* out, size_t n)
    {
        if (n > left)
            return false;
        std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    bool U8(uint8_t* v) { return Take(v, 1); }
    // Built from the bytes in little-endian order, whatever the host byte order.
    bool U16(uint16_t* v)
    {
        uint8_t b[2];
        if (!Take(b, 2))
            return false;
        *v = uint16_t(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint32_t* v)
    {
        uint8_t b[4];
        if (!Take(b, 4))
            return false;
        *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    // Low word first, as Put64 writes it.
    bool U64(uint64_t* v)
    {
        uint32_t lo, hi;
        if (!U32(&lo) || !U32(&hi))
            return false;
        *v = uint64_t(hi) << 32 | lo;
        return true;
    }
    // Consumes n bytes even when they contain a NUL, but then returns false, so accepted keys and
    // values never hold an embedded NUL.
    bool Text(std::string* out, size_t n)
    {
        if (n > left)
            return false;
        out->assign(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return out->find('\0') == std::string::npos;
    }
};

// Stores reason when why is given and always returns false, so parse paths can return Fail
// directly.
bool Fail(const char** why, const char* reason)
{
    if (why)
        *why = reason;
    return false;
}

// Reads a lobby body in order: id, owner, maxMembers, the member list and then the key/value
// entries. Each count is checked against its limit before resize, so a forged count cannot force a
// large allocation.
bool ParseLobby(Reader& r, PlWireLobby* lobby, const char** why)
{
    uint16_t members = 0, entries = 0;
    if (!r.U64(&lobby->id) || !r.U64(&lobby->owner) || !r.U16(&lobby->maxMembers) || !r.U16(&members))
        return Fail(why, "short lobby");
    if (!plWireIsLobbyId(lobby->id) || !plWireIsUserId(lobby->owner))
        return Fail(why, "bad lobby identity");
    if (members > PL_WIRE_MAX_MEMBERS || lobby->maxMembers > PL_WIRE_MAX_MEMBERS)
        return Fail(why, "member count out of range");
    lobby->members.resize(members);
    // Each member must pass plWireIsUserId.
    for (uint64_t& m : lobby->members)
        if (!r.U64(&m) || !plWireIsUserId(m))
            return Fail(why, "bad member");
    if (!r.U16(&entries) || entries > PL_WIRE_MAX_DATA_ENTRIES)
        return Fail(why, "data count out of range");
    lobby->data.resize(entries);
    for (auto& [key, value] : lobby->data)
    {
        uint8_t keyLength = 0;
        uint16_t valueLength = 0;
        // The key length is one byte, so keys are 1 to 255 bytes long; empty keys are refused.
        if (!r.U8(&keyLength) || keyLength == 0 || !r.Text(&key, keyLength))
            return Fail(why, "bad data key");
        // Values may be empty but no longer than PL_WIRE_MAX_VALUE.
        if (!r.U16(&valueLength) || valueLength > PL_WIRE_MAX_VALUE || !r.Text(&value, valueLength))
            return Fail(why, "bad data value");
    }
    return true;
}
} // namespace

// Bits 56-63 must be 1, bits 52-55 must be 1, the instance in bits 32-51 must be 1 to
// PL_WIRE_SLOTS, and the low 32 bits must be non-zero. Example: 0x0110000100000007 passes with
// instance 1.
bool plWireIsUserId(uint64_t id)
{
    const uint64_t instance = (id >> 32) & 0xFFFFF;
    return (id >> 56) == 1 && ((id >> 52) & 0xF) == 1 && instance >= 1 && instance <= uint64_t(PL_WIRE_SLOTS) &&
           uint32_t(id) != 0;
}

// The same top byte, type nibble 8, an instance of exactly kLobbyInstance, and bits 4-31 non-zero;
// the low four bits hold the slot.
bool plWireIsLobbyId(uint64_t id)
{
    return (id >> 56) == 1 && ((id >> 52) & 0xF) == 8 && ((id >> 32) & 0xFFFFF) == kLobbyInstance &&
           (uint32_t(id) >> 4) != 0;
}

// A user id's slot is its instance minus one, and a lobby's slot is its low nibble. Any other id
// gives 0, the same value as slot 0.
int32_t plWireSlotOf(uint64_t id)
{
    if (plWireIsUserId(id))
        return int32_t((id >> 32) & 0xFFFFF) - 1;
    if (plWireIsLobbyId(id))
        return int32_t(id & 0xF);
    return 0;
}

// Example: account 7 with slot 0 gives instance 1 and id 0x0110000100000007, and plWireSlotOf
// returns 0 for it. Account 0 gives an id that plWireIsUserId refuses.
uint64_t plWireMakeUserId(uint32_t account, int32_t slot)
{
    const uint64_t instance = uint64_t(1 + (slot & (PL_WIRE_SLOTS - 1)));
    return uint64_t(1) << 56 | uint64_t(1) << 52 | instance << 32 | account;
}

// The serial's low 28 bits go above the slot's four bits. Example: serial 0 with slot 3 gives
// 0x03, which would fail plWireIsLobbyId, so bit 4 is set to give 0x13 and id 0x0184000000000013.
uint64_t plWireMakeLobbyId(uint32_t serial, int32_t slot)
{
    uint32_t account = (serial & 0x0FFFFFFFu) << 4 | uint32_t(slot & 0xF);
    if ((account >> 4) == 0)
        account |= 0x10;
    return uint64_t(1) << 56 | uint64_t(8) << 52 | kLobbyInstance << 32 | account;
}

std::vector<uint8_t> plWireListQuery(uint64_t sender, uint32_t request)
{
    std::vector<uint8_t> out = Begin(PL_WIRE_LIST_QUERY, sender);
    Put32(out, request);
    return Finish(std::move(out));
}

// The counts are checked before any byte is written, so the 16-bit count fields cannot wrap. A bad
// key or value also returns an empty vector.
std::vector<uint8_t> plWireSnapshot(uint64_t sender, uint32_t request, const PlWireLobby& lobby)
{
    if (lobby.members.size() > PL_WIRE_MAX_MEMBERS || lobby.data.size() > PL_WIRE_MAX_DATA_ENTRIES)
        return {};
    std::vector<uint8_t> out = Begin(PL_WIRE_SNAPSHOT, sender);
    Put32(out, request);
    Put64(out, lobby.id);
    Put64(out, lobby.owner);
    Put16(out, lobby.maxMembers);
    Put16(out, uint16_t(lobby.members.size()));
    for (uint64_t m : lobby.members)
        Put64(out, m);
    Put16(out, uint16_t(lobby.data.size()));
    for (const auto& [key, value] : lobby.data)
    {
        if (key.empty() || key.size() > PL_WIRE_MAX_KEY || value.size() > PL_WIRE_MAX_VALUE)
            return {};
        out.push_back(uint8_t(key.size()));
        out.insert(out.end(), key.begin(), key.end());
        Put16(out, uint16_t(value.size()));
        out.insert(out.end(), value.begin(), value.end());
    }
    return Finish(std::move(out));
}

std::vector<uint8_t> plWireLobbyMessage(uint16_t kind, uint64_t sender, uint64_t lobbyId)
{
    std::vector<uint8_t> out = Begin(kind, sender);
    Put64(out, lobbyId);
    return Finish(std::move(out));
}

std::vector<uint8_t> plWireJoinReply(uint64_t sender, uint64_t lobbyId, uint32_t response)
{
    std::vector<uint8_t> out = Begin(PL_WIRE_JOIN_REPLY, sender);
    Put64(out, lobbyId);
    Put32(out, response);
    return Finish(std::move(out));
}

// A null payload is accepted only when size is 0.
std::vector<uint8_t> plWireP2P(uint64_t sender, uint32_t channel, const void* payload, uint32_t size)
{
    if (size > PL_WIRE_MAX_P2P_PAYLOAD || (size && !payload))
        return {};
    std::vector<uint8_t> out = Begin(PL_WIRE_P2P, sender);
    Put32(out, channel);
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    out.insert(out.end(), bytes, bytes + size);
    return Finish(std::move(out));
}

// On false, why (when given) names the first check that failed, and out may hold fields read
// before it.
bool plWireParse(const uint8_t* data, size_t size, PlWireMessage* out, const char** why)
{
    if (!data || size < PL_WIRE_HEADER_SIZE)
        return Fail(why, "short datagram");
    if (size > PL_WIRE_MAX_DATAGRAM)
        return Fail(why, "oversized datagram");
    Reader r{data, size};
    uint32_t magic = 0, body = 0;
    uint16_t version = 0;
    r.U32(&magic);
    r.U16(&version);
    r.U16(&out->kind);
    r.U64(&out->sender);
    r.U32(&body);
    // The header fields are read first and checked afterwards; a wrong magic or version refuses
    // the datagram.
    if (magic != PL_WIRE_MAGIC || version != PL_WIRE_VERSION)
        return Fail(why, "not a store datagram");
    // The declared body length must equal exactly the number of bytes after the header.
    if (body != r.left)
        return Fail(why, "body length disagrees with the datagram");
    if (!plWireIsUserId(out->sender))
        return Fail(why, "sender is no user");
    bool ok = false;
    switch (out->kind)
    {
    case PL_WIRE_LIST_QUERY:
        ok = r.U32(&out->request);
        break;
    case PL_WIRE_SNAPSHOT:
        // On failure ParseLobby's own reason is kept instead of the generic one below.
        ok = r.U32(&out->request) && ParseLobby(r, &out->lobby, why);
        if (!ok)
            return false;
        break;
    case PL_WIRE_JOIN:
    case PL_WIRE_LEAVE:
    case PL_WIRE_GONE:
    case PL_WIRE_DATA_REQUEST:
        ok = r.U64(&out->lobbyId) && plWireIsLobbyId(out->lobbyId);
        break;
    case PL_WIRE_JOIN_REPLY:
        ok = r.U64(&out->lobbyId) && plWireIsLobbyId(out->lobbyId) && r.U32(&out->response);
        break;
    case PL_WIRE_P2P:
        // The payload is everything after the channel, so its length comes from the datagram size.
        ok = r.U32(&out->channel) && out->channel <= uint32_t(PL_WIRE_MAX_CHANNEL) &&
             r.left <= PL_WIRE_MAX_P2P_PAYLOAD;
        if (ok)
            out->payload.assign(r.p, r.p + r.left), r.left = 0;
        break;
    default:
        return Fail(why, "unknown kind");
    }
    if (!ok)
        return Fail(why, "fields out of range");
    // Any bytes left after the fields of a kind refuse the datagram.
    if (r.left != 0)
        return Fail(why, "trailing bytes");
    return true;
}
