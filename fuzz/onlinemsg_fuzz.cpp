// Feeds online session messages (transport packet type 37) to a host's and a client's handlers over one
// session record. Input: byte maxPlayers (bit 7: the client has a transport session with its host's slot),
// byte own index, then records {byte target (bit 0: client), u16 length, bytes}; the header's length word is
// set to the record's length so the checks behind it run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "online/qNetSession.h"
#include "online/qOnlineMessages.h"
#include "online/qOnlineSession.h"

namespace
{
OnlineState g_fuzzState;
OnlineSession g_fuzzSession;
NetPeer g_fuzzPeers[2];
NetSession g_fuzzNet;
} // namespace

// The clock message sets the transport session's clock base: a still clock here.
uint64_t qkKernelTicksNow()
{
    return 0;
}

double qkKernelTicksToMilliseconds(uint64_t ticks)
{
    return double(ticks) / 1e6;
}

// The record synchronisation's peer look-up, over the two slots above.
NetPeer* qNetFindPeer(NetSession* session, int index)
{
    for (int i = 0; session && i < session->peerSlots; ++i)
        if (session->peers[i].index == index)
            return &session->peers[i];
    return nullptr;
}

// The session record and the header writer without the rest of the online layer and the transport.
OnlineState* qOnlineGetOnlineState()
{
    return &g_fuzzState;
}

OnlineSession* qOnlineGetSession()
{
    return &g_fuzzSession;
}

void qOnlineSetState(int32_t subState, int32_t state, int32_t, const int32_t*)
{
    if (state)
        g_fuzzSession.state = state;
    if (subState)
        g_fuzzSession.subState = subState;
}

// Nothing leaves this process: the transport takes every packet.
uint32_t qNetSendTo(NetSession*, int, int, uint8_t*, int length, int)
{
    return uint32_t(length);
}

uint32_t qNetSendAll(NetSession*, int, uint8_t*, int length, int)
{
    return uint32_t(length);
}

// The name hash's language look-up: no kernel here.
int qkGetLanguage()
{
    return 0;
}

const char* qkGetLanguageName(int)
{
    return "";
}

void qNetWriteHeader(uint8_t* p, int type, int flags, int length, int sender, int addressed)
{
    p[0] = uint8_t(type);
    p[1] = uint8_t(flags);
    p[2] = uint8_t(length);
    p[3] = uint8_t(length >> 8);
    p[4] = p[5] = 0;
    p[6] = uint8_t(sender);
    p[7] = uint8_t(addressed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    std::memset(&g_fuzzState, 0, sizeof(g_fuzzState));
    std::memset(&g_fuzzSession, 0, sizeof(g_fuzzSession));
    g_fuzzSession.maxPlayers = (data[0] & 0x7F) % 20; // some outside 1..16 on purpose
    g_fuzzSession.ownIndex = data[1] % 16;
    // A client's transport session with its host's slot, for the clock message.
    std::memset(g_fuzzPeers, 0, sizeof(g_fuzzPeers));
    std::memset(&g_fuzzNet, 0, sizeof(g_fuzzNet));
    g_fuzzPeers[0].index = 0;
    g_fuzzPeers[0].pingMs = data[1];
    g_fuzzPeers[1].index = 1;
    g_fuzzPeers[1].flags = NET_PF_CONNECTED;
    g_fuzzNet.peers = g_fuzzPeers;
    g_fuzzNet.peerSlots = 2;
    g_fuzzSession.netSession = (data[0] & 0x80) ? &g_fuzzNet : nullptr;
    size_t at = 2;
    while (size - at >= 3)
    {
        const bool client = data[at] & 1;
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at)
            length = size - at;
        // An exact-size copy, so the sanitizer sees any read past the packet.
        std::vector<uint8_t> packet(data + at, data + at + length);
        at += length;
        if (length >= 4)
        {
            packet[0] = 37;
            packet[2] = uint8_t(length);
            packet[3] = uint8_t(length >> 8);
        }
        if (client)
            qOnlineHandleClientMessage(packet.data(), uint32_t(length));
        else
            qOnlineHandleHostMessage(packet.data(), uint32_t(length));
    }
    // Names taken from packets are always terminated.
    for (const OnlinePlayerRecord& r : g_fuzzSession.tableA)
        if (std::memchr(r.name, 0, sizeof(r.name)) == nullptr)
            std::abort();
    return 0;
}
