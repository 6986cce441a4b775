// Feeds arbitrary datagrams to a local store service instance, as if from the port their sender names and
// from a stranger's port: nothing read outside the datagram, and what parses builds back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/online/plStoreService.h"

namespace
{
void Quiet(const char*) {}

PlStoreService& Service()
{
    static std::unique_ptr<PlStoreService> service = []
    {
        plStoreSetLogHook(Quiet);
        PlStoreConfig config;
        config.appId = 480;
        config.portBase = 46100;
        return std::make_unique<PlStoreService>(config);
    }();
    return *service;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlStoreService& s = Service();
    PlWireMessage m;
    if (plWireParse(data, size, &m, nullptr))
    {
        std::vector<uint8_t> again;
        switch (m.kind)
        {
        case PL_WIRE_LIST_QUERY:
            again = plWireListQuery(m.sender, m.request);
            break;
        case PL_WIRE_SNAPSHOT:
            again = plWireSnapshot(m.sender, m.request, m.lobby);
            break;
        case PL_WIRE_JOIN_REPLY:
            again = plWireJoinReply(m.sender, m.lobbyId, m.response);
            break;
        case PL_WIRE_P2P:
            again = plWireP2P(m.sender, m.channel, m.payload.data(), uint32_t(m.payload.size()));
            break;
        default:
            again = plWireLobbyMessage(m.kind, m.sender, m.lobbyId);
            break;
        }
        if (again.size() != size || std::vector<uint8_t>(data, data + size) != again)
            std::abort();
        s.HandleDatagram(data, size, 0x7F000001, s.PortOf(m.sender));
    }
    s.HandleDatagram(data, size, 0x7F000001, 1);
    // Peer packets that were let in are read and their sessions closed, so nothing grows without bound.
    uint8_t buffer[PL_WIRE_MAX_P2P_PAYLOAD];
    uint32_t got = 0;
    uint64_t from = 0;
    for (int32_t channel : {0, int32_t(m.channel)})
        while (s.IsP2PPacketAvailable(&got, channel) &&
               s.ReadP2PPacket(buffer, sizeof(buffer), &got, &from, channel))
            s.CloseP2PSessionWithUser(from);
    if (m.sender)
        s.CloseP2PSessionWithUser(m.sender);
    return 0;
}
