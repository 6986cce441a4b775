// Writes valid loopback datagrams of the local store service into the folder given.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/online/plStoreWire.h"

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    // One fixed sender id is used in every datagram, so all seeds come from the same user.
    const uint64_t user = 0x0110000100000013ull;
    const uint64_t lobby = plWireMakeLobbyId(9, 3);
    PlWireLobby l;
    l.id = lobby;
    l.owner = user;
    l.maxMembers = 4;
    l.members = {user};
    l.data = {{"name", "Ann's lobby 105"}, {"insession", "0"}, {"maxplayers", "4"}, {"Attr2", "1"}};
    // The position in this list becomes the file's index, so datagram0 is the list query and
    // datagram8 is the peer packet. The snapshot appears twice, once with request 7 and once with
    // 0. The peer payload's length of 16 matches the escaped bytes in the literal and leaves out
    // its terminating zero.
    const std::vector<std::vector<uint8_t>> datagrams = {
        plWireListQuery(user, 7),
        plWireSnapshot(user, 7, l),
        plWireSnapshot(user, 0, l),
        plWireLobbyMessage(PL_WIRE_JOIN, user, lobby),
        plWireJoinReply(user, lobby, 1),
        plWireLobbyMessage(PL_WIRE_LEAVE, user, lobby),
        plWireLobbyMessage(PL_WIRE_GONE, user, lobby),
        plWireLobbyMessage(PL_WIRE_DATA_REQUEST, user, lobby),
        plWireP2P(user, 0, "\x03\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16),
    };
    for (size_t i = 0; i < datagrams.size(); ++i)
    {
        // Each file is named by the datagram's index, from datagram0 to datagram8, directly under
        // the folder given.
        const std::string path = std::string(argv[1]) + "/datagram" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        // If a file cannot be opened, the program stops with 1, and the files already written stay
        // in place.
        if (!f)
            return 1;
        std::fwrite(datagrams[i].data(), 1, datagrams[i].size(), f);
        std::fclose(f);
    }
    return 0;
}
