// The local store service's lobbies: owned by the process that made them, listed by asking every port of
// the instance range, joined by asking the owner, with data sent to the members whenever it changes.
#include "platform/online/plStoreService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int32_t kDefaultListWaitMs = 300;
constexpr int32_t kDefaultJoinWaitMs = 5000;
constexpr size_t kMaxListFilters = 32;

// Lobby values as numbers: decimal, surrounding text refused.
bool ParseNumber(const std::string& text, long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0')
        return false;
    *out = v;
    return true;
}

bool Matches(long value, int32_t wanted, int32_t comparison)
{
    switch (comparison)
    {
    case -2:
        return value <= wanted;
    case -1:
        return value < wanted;
    case 1:
        return value > wanted;
    case 2:
        return value >= wanted;
    case 3:
        return value != wanted;
    default:
        return value == wanted;
    }
}

// Milliseconds from then to now; none when a stepped clock went back.
uint64_t Since(uint64_t now, uint64_t then)
{
    return now > then ? now - then : 0;
}

const std::string* FindData(const PlWireLobby& lobby, const char* key)
{
    for (const auto& [k, v] : lobby.data)
        if (k == key)
            return &v;
    return nullptr;
}
} // namespace

uint64_t PlStoreService::NowMs() const
{
    if (clockMs)
        return clockMs();
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint16_t PlStoreService::PortOf(uint64_t id) const
{
    return PortOfSlot(plWireSlotOf(id));
}

uint16_t PlStoreService::PortOfSlot(int32_t instanceSlot) const
{
    const uint16_t base = config.portBase ? config.portBase : PL_STORE_DEFAULT_PORT_BASE;
    return uint16_t(base + (instanceSlot & (PL_STORE_INSTANCE_SLOTS - 1)));
}

bool PlStoreService::SendTo(uint64_t id, const std::vector<uint8_t>& datagram)
{
    return SendToPort(PortOf(id), datagram);
}

bool PlStoreService::SendToPort(uint16_t toPort, const std::vector<uint8_t>& datagram)
{
    if (socketFd < 0 || datagram.empty())
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(toPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(socketFd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof(to)) == ssize_t(datagram.size());
}

PlStoreService::Lobby* PlStoreService::FindLobby(uint64_t id)
{
    auto it = lobbies.find(id);
    return it == lobbies.end() ? nullptr : &it->second;
}

void PlStoreService::SendSnapshot(uint64_t to, uint32_t request, const Lobby& lobby)
{
    const std::vector<uint8_t> datagram = plWireSnapshot(GetSteamID(), request, lobby.wire);
    if (datagram.empty())
        plStoreLog("store lobbies: lobby %llx does not fit a datagram; not sent",
                   static_cast<unsigned long long>(lobby.wire.id));
    SendTo(to, datagram);
}

void PlStoreService::Poll()
{
    if (socketFd < 0)
        return;
    uint8_t buffer[PL_WIRE_MAX_DATAGRAM + 1];
    for (int32_t count = 0; count < 4096; ++count)
    {
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got = ::recvfrom(socketFd, buffer, sizeof(buffer), MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0)
            break;
        if (fromLength != sizeof(from) || from.sin_family != AF_INET)
            continue;
        HandleDatagram(buffer, size_t(got) > sizeof(buffer) ? sizeof(buffer) : size_t(got),
                       ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
    }
    for (auto& [id, lobby] : lobbies)
    {
        if (!lobby.owned || !lobby.dirty)
            continue;
        lobby.dirty = false;
        for (uint64_t member : lobby.wire.members)
            if (member != GetSteamID())
                SendSnapshot(member, 0, lobby);
        LobbyDataUpdate_t update{id, id, 1};
        PostCallback(LobbyDataUpdate_t::callbackId, &update, sizeof(update));
    }
    const uint64_t now = NowMs();
    KeepLobbiesAlive(now);
    if (listRequest.call != 0 && now >= listRequest.deadlineMs)
        FinishList();
    for (size_t i = 0; i < joinWaits.size();)
    {
        if (now < joinWaits[i].deadlineMs)
        {
            ++i;
            continue;
        }
        LobbyEnter_t enter{joinWaits[i].lobby, 0, 0, 5};
        plStoreLog("store lobbies: the owner of lobby %llx did not answer",
                   static_cast<unsigned long long>(joinWaits[i].lobby));
        PostResult(joinWaits[i].call, LobbyEnter_t::callbackId, &enter, sizeof(enter));
        joinWaits.erase(joinWaits.begin() + long(i));
    }
}

void PlStoreService::LogDropped(PlLogLimit* limit, const char* format, ...)
{
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    char line[448];
    if (plLogLimitLine(limit, NowMs(), line, sizeof(line), "%s", text))
        plStoreLog("%s", line);
}

bool PlStoreService::SpeaksFor(uint16_t fromPort, uint64_t sender)
{
    const uint64_t now = NowMs();
    auto found = speakers.find(fromPort);
    if (found != speakers.end() && found->second.user != sender &&
        Since(now, found->second.heardMs) < PL_STORE_KEEP_ALIVE_MS)
        return false;
    speakers[fromPort] = {sender, now};
    return true;
}

void PlStoreService::KeepLobbiesAlive(uint64_t now)
{
    const uint64_t self = GetSteamID();
    for (auto& [id, lobby] : lobbies)
    {
        if (lobby.owned)
        {
            auto& members = lobby.wire.members;
            for (auto it = members.begin(); it != members.end();)
            {
                auto heard = speakers.find(PortOf(*it));
                const bool quiet = heard == speakers.end() || heard->second.user != *it ||
                                   Since(now, heard->second.heardMs) >= PL_STORE_KEEP_ALIVE_MS;
                if (*it == self || !quiet)
                {
                    ++it;
                    continue;
                }
                plStoreLog("store lobbies: member %llx of lobby %llx stopped answering; it leaves",
                           static_cast<unsigned long long>(*it), static_cast<unsigned long long>(id));
                it = members.erase(it);
                lobby.dirty = true;
            }
        }
        else if (lobby.member && Since(now, lobby.askedMs) >= PL_STORE_KEEP_ALIVE_MS / 4)
        {
            lobby.askedMs = now;
            SendTo(lobby.wire.owner ? lobby.wire.owner : id,
                   plWireLobbyMessage(PL_WIRE_DATA_REQUEST, self, id));
        }
    }
}

void PlStoreService::HandleDatagram(const uint8_t* data, size_t size, uint32_t fromAddress, uint16_t fromPort)
{
    PlWireMessage m;
    const char* why = "";
    if (!plWireParse(data, size, &m, &why))
    {
        LogDropped(&datagramLog, "store service: datagram of %zu bytes from port %u dropped: %s", size,
                   unsigned(fromPort), why);
        return;
    }
    // A sender names itself: only the instance at that identity's port may.
    if (fromAddress != INADDR_LOOPBACK || fromPort != PortOf(m.sender))
    {
        LogDropped(&datagramLog, "store service: datagram from port %u claiming the user of port %u dropped",
                   unsigned(fromPort), unsigned(PortOf(m.sender)));
        return;
    }
    // One process holds a port, and it has one user: a port speaks for the first user it named.
    if (!SpeaksFor(fromPort, m.sender))
    {
        LogDropped(&datagramLog,
                   "store service: datagram from port %u claiming user %llx, not its own, dropped",
                   unsigned(fromPort), static_cast<unsigned long long>(m.sender));
        return;
    }
    if (m.kind == PL_WIRE_P2P)
        HandlePeerPacket(m);
    else
        HandleLobbyMessage(m);
}

void PlStoreService::HandleLobbyMessage(const PlWireMessage& m)
{
    const uint64_t self = GetSteamID();
    switch (m.kind)
    {
    case PL_WIRE_LIST_QUERY:
        for (const auto& [id, lobby] : lobbies)
            if (lobby.owned)
                SendSnapshot(m.sender, m.request, lobby);
        return;
    case PL_WIRE_SNAPSHOT:
    {
        // Only the owner speaks for a lobby, and its lobbies carry its slot.
        if (m.lobby.owner != m.sender || plWireSlotOf(m.lobby.id) != plWireSlotOf(m.sender))
        {
            LogDropped(&datagramLog, "store lobbies: lobby data from a user other than the owner dropped");
            return;
        }
        if (m.request != 0)
        {
            if (listRequest.call == 0 || m.request != listRequest.request)
                return;
            for (PlWireLobby& found : listRequest.found)
                if (found.id == m.lobby.id)
                {
                    found = m.lobby;
                    return;
                }
            listRequest.found.push_back(m.lobby);
            return;
        }
        Lobby* lobby = FindLobby(m.lobby.id);
        if (!lobby || lobby->owned)
            return;
        lobby->wire = m.lobby;
        LobbyDataUpdate_t update{m.lobby.id, m.lobby.id, 1};
        PostCallback(LobbyDataUpdate_t::callbackId, &update, sizeof(update));
        return;
    }
    case PL_WIRE_JOIN:
    {
        Lobby* lobby = FindLobby(m.lobbyId);
        uint32_t response = 1;
        if (!lobby || !lobby->owned)
            response = 2;
        else if (std::find(lobby->wire.members.begin(), lobby->wire.members.end(), m.sender) ==
                 lobby->wire.members.end())
        {
            if (lobby->wire.members.size() >= lobby->wire.maxMembers)
                response = 4;
            else
            {
                lobby->wire.members.push_back(m.sender);
                lobby->dirty = true;
            }
        }
        if (response == 1)
            SendSnapshot(m.sender, 0, *lobby); // before the answer: the joiner knows its owner at once
        SendTo(m.sender, plWireJoinReply(self, m.lobbyId, response));
        return;
    }
    case PL_WIRE_JOIN_REPLY:
    {
        if (plWireSlotOf(m.lobbyId) != plWireSlotOf(m.sender))
        {
            LogDropped(&datagramLog, "store lobbies: join answer from a user other than the owner dropped");
            return;
        }
        for (size_t i = 0; i < joinWaits.size(); ++i)
        {
            if (joinWaits[i].lobby != m.lobbyId)
                continue;
            Lobby& lobby = lobbies[m.lobbyId];
            if (m.response == 1)
            {
                lobby.member = true;
                lobby.askedMs = NowMs(); // the owner sent the data with its answer
                if (lobby.wire.id == 0)
                {
                    lobby.wire.id = m.lobbyId;
                    lobby.wire.owner = m.sender;
                }
            }
            else if (!lobby.member)
                lobbies.erase(m.lobbyId);
            LobbyEnter_t enter{m.lobbyId, 0, 0, m.response == 1 ? 1u : (m.response == 4 ? 4u : 2u)};
            PostResult(joinWaits[i].call, LobbyEnter_t::callbackId, &enter, sizeof(enter));
            joinWaits.erase(joinWaits.begin() + long(i));
            return;
        }
        return;
    }
    case PL_WIRE_LEAVE:
    {
        Lobby* lobby = FindLobby(m.lobbyId);
        if (!lobby || !lobby->owned)
            return;
        auto& members = lobby->wire.members;
        auto it = std::find(members.begin(), members.end(), m.sender);
        if (it != members.end())
        {
            members.erase(it);
            lobby->dirty = true;
        }
        return;
    }
    case PL_WIRE_GONE:
    {
        Lobby* lobby = FindLobby(m.lobbyId);
        if (!lobby || lobby->owned || lobby->wire.owner != m.sender)
            return;
        lobbies.erase(m.lobbyId);
        LobbyDataUpdate_t update{m.lobbyId, m.lobbyId, 0};
        PostCallback(LobbyDataUpdate_t::callbackId, &update, sizeof(update));
        return;
    }
    case PL_WIRE_DATA_REQUEST:
        if (Lobby* lobby = FindLobby(m.lobbyId); lobby && lobby->owned)
            SendSnapshot(m.sender, 0, *lobby);
        return;
    default:
        return;
    }
}

void PlStoreService::FinishList()
{
    listResult.clear();
    for (const PlWireLobby& found : listRequest.found)
    {
        bool keep = true;
        for (const ListFilter& f : listRequest.filters)
        {
            const std::string* value = FindData(found, f.key.c_str());
            long number = 0;
            if (!value || !ParseNumber(*value, &number) || !Matches(number, f.value, f.comparison))
            {
                keep = false;
                break;
            }
        }
        if (!keep)
            continue;
        Lobby& cached = lobbies[found.id];
        if (!cached.owned)
            cached.wire = found;
        listResult.push_back(found.id);
    }
    LobbyMatchList_t list{uint32_t(listResult.size())};
    const uint64_t call = listRequest.call;
    listRequest = ListRequest{};
    PostResult(call, LobbyMatchList_t::callbackId, &list, sizeof(list));
}

uint64_t PlStoreService::CreateLobby(int32_t lobbyType, int32_t maxMembers)
{
    if (!BLoggedOn())
        return 0;
    LobbyCreated_t created{2, 0};
    if (maxMembers >= 1 && maxMembers <= int32_t(PL_WIRE_MAX_MEMBERS) && lobbyType >= 0 && lobbyType <= 3)
    {
        const uint64_t id = plWireMakeLobbyId(++lobbySerial, slot);
        Lobby& lobby = lobbies[id];
        lobby.owned = lobby.member = true;
        lobby.wire.id = id;
        lobby.wire.owner = GetSteamID();
        lobby.wire.maxMembers = uint16_t(maxMembers);
        lobby.wire.members = {GetSteamID()};
        created = {1, id};
    }
    return PostCallResult(LobbyCreated_t::callbackId, &created, sizeof(created));
}

uint64_t PlStoreService::JoinLobby(uint64_t id)
{
    if (!BLoggedOn())
        return 0;
    const uint64_t call = nextCall++;
    if (!plWireIsLobbyId(id))
    {
        LobbyEnter_t enter{id, 0, 0, 2};
        return PostResult(call, LobbyEnter_t::callbackId, &enter, sizeof(enter));
    }
    if (Lobby* own = FindLobby(id); own && own->owned)
    {
        LobbyEnter_t enter{id, 0, 0, 1};
        return PostResult(call, LobbyEnter_t::callbackId, &enter, sizeof(enter));
    }
    Lobby& known = lobbies[id]; // the owner's data, sent before its answer, lands here
    if (known.wire.id == 0)
        known.wire.id = id;
    joinWaits.push_back(
        {id, call, NowMs() + uint64_t(config.joinWaitMs > 0 ? config.joinWaitMs : kDefaultJoinWaitMs)});
    SendTo(id, plWireLobbyMessage(PL_WIRE_JOIN, GetSteamID(), id));
    return call;
}

void PlStoreService::LeaveLobby(uint64_t id)
{
    Lobby* lobby = FindLobby(id);
    if (!lobby)
        return;
    if (lobby->owned)
    {
        for (uint64_t member : lobby->wire.members)
            if (member != GetSteamID())
                SendTo(member, plWireLobbyMessage(PL_WIRE_GONE, GetSteamID(), id));
    }
    else if (lobby->member)
        SendTo(lobby->wire.owner ? lobby->wire.owner : id,
               plWireLobbyMessage(PL_WIRE_LEAVE, GetSteamID(), id));
    lobbies.erase(id);
}

bool PlStoreService::SetLobbyData(uint64_t id, const char* key, const char* value)
{
    Lobby* lobby = FindLobby(id);
    if (!lobby || !lobby->owned || !key || !value)
        return false;
    const size_t keyLength = std::strlen(key);
    const size_t valueLength = std::strlen(value);
    if (keyLength == 0 || keyLength > PL_WIRE_MAX_KEY || valueLength > PL_WIRE_MAX_VALUE)
        return false;
    for (auto& [k, v] : lobby->wire.data)
        if (k == key)
        {
            if (v != value)
            {
                v = value;
                lobby->dirty = true;
            }
            return true;
        }
    if (lobby->wire.data.size() >= PL_WIRE_MAX_DATA_ENTRIES)
        return false;
    lobby->wire.data.emplace_back(key, value);
    if (plWireSnapshot(GetSteamID(), 0, lobby->wire).empty())
    {
        lobby->wire.data.pop_back(); // the lobby must still fit one datagram
        return false;
    }
    lobby->dirty = true;
    return true;
}

const char* PlStoreService::GetLobbyData(uint64_t id, const char* key)
{
    const Lobby* lobby = FindLobby(id);
    const std::string* value = lobby && key ? FindData(lobby->wire, key) : nullptr;
    dataScratch = value ? *value : std::string();
    return dataScratch.c_str();
}

bool PlStoreService::RequestLobbyData(uint64_t id)
{
    Lobby* lobby = FindLobby(id);
    if (!lobby || !plWireIsLobbyId(id))
        return false;
    if (lobby->owned)
    {
        LobbyDataUpdate_t update{id, id, 1};
        PostCallback(LobbyDataUpdate_t::callbackId, &update, sizeof(update));
        return true;
    }
    return SendTo(id, plWireLobbyMessage(PL_WIRE_DATA_REQUEST, GetSteamID(), id));
}

void PlStoreService::AddRequestLobbyListNumericalFilter(const char* key, int32_t value, int32_t comparison)
{
    if (!key || !key[0] || std::strlen(key) > PL_WIRE_MAX_KEY || nextFilters.size() >= kMaxListFilters)
        return;
    nextFilters.push_back({key, value, comparison});
}

uint64_t PlStoreService::RequestLobbyList()
{
    if (!BLoggedOn())
        return 0;
    // A newer request replaces one still waiting, whose answers are then ignored.
    listRequest = ListRequest{};
    listRequest.request = nextRequest++;
    if (listRequest.request == 0)
        listRequest.request = nextRequest++;
    listRequest.call = nextCall++;
    listRequest.filters = std::move(nextFilters);
    nextFilters.clear();
    listRequest.deadlineMs =
        NowMs() + uint64_t(config.listWaitMs > 0 ? config.listWaitMs : kDefaultListWaitMs);
    const std::vector<uint8_t> query = plWireListQuery(GetSteamID(), listRequest.request);
    for (int32_t i = 0; i < PL_STORE_INSTANCE_SLOTS; ++i)
        SendToPort(PortOfSlot(i), query);
    return listRequest.call;
}

uint64_t PlStoreService::GetLobbyByIndex(int32_t index)
{
    return index >= 0 && size_t(index) < listResult.size() ? listResult[size_t(index)] : 0;
}

uint64_t PlStoreService::GetLobbyOwner(uint64_t id)
{
    const Lobby* lobby = FindLobby(id);
    return lobby && lobby->member ? lobby->wire.owner : 0;
}

int32_t PlStoreService::GetNumLobbyMembers(uint64_t id)
{
    const Lobby* lobby = FindLobby(id);
    return lobby && lobby->member ? int32_t(lobby->wire.members.size()) : 0;
}

uint64_t PlStoreService::GetLobbyMemberByIndex(uint64_t id, int32_t index)
{
    const Lobby* lobby = FindLobby(id);
    if (!lobby || !lobby->member || index < 0 || size_t(index) >= lobby->wire.members.size())
        return 0;
    return lobby->wire.members[size_t(index)];
}

const char* PlStoreService::GetFriendPersonaName(uint64_t user)
{
    if (user == GetSteamID())
        return persona;
    const auto stored = boardNames.find(user);
    return stored != boardNames.end() ? stored->second.c_str() : "";
}
