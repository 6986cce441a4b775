// Writes valid datagram sequences for the transport target: control packets both ways, ordered data out of
// order, acknowledgements, user-table packets and replication data, in the target's record form.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Builds a zero-filled packet of the given total length behind an 8-byte header: type, flags,
// 16-bit little-endian length, 16-bit sequence, sender and addressed index; length must be at
// least 8 for the header to fit.
Bytes Packet(int type, int flags, int length, int sequence, int sender, int addressed)
{
    Bytes p(size_t(length), 0);
    p[0] = uint8_t(type);
    p[1] = uint8_t(flags);
    p[2] = uint8_t(length);
    p[3] = uint8_t(length >> 8);
    p[4] = uint8_t(sequence);
    p[5] = uint8_t(sequence >> 8);
    p[6] = uint8_t(sender);
    p[7] = uint8_t(addressed);
    return p;
}

// Little-endian: 40 at offset 12 writes 28 00 00 00 into bytes 12 to 15; the caller keeps at + 4
// within the packet.
void Put32(Bytes& p, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct Seed
{
    Bytes bytes;
    // Appends one record {target, milliseconds, u16 length, bytes}, the form net_fuzz reads; ms
    // and the length keep only the bytes written, so ms ranges 0 to 255 and the length 0 to 65535.
    void Add(bool toClient, int ms, const Bytes& d)
    {
        bytes.push_back(toClient ? 1 : 0);
        bytes.push_back(uint8_t(ms));
        bytes.push_back(uint8_t(d.size()));
        bytes.push_back(uint8_t(d.size() >> 8));
        bytes.insert(bytes.end(), d.begin(), d.end());
    }
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: net_corpus <folder>\n");
        return 1;
    }
    std::vector<Seed> seeds;
    {
        // Ordered data from the client, 2 and 3 before 1, then a duplicate.
        Seed s;
        // Sequences 2 and 3 arrive before 1, then 1 arrives again; each payload's byte 8 repeats
        // its sequence.
        for (int seq : {2, 3, 1, 1})
        {
            Bytes d = Packet(100, 0x22, 12, seq, 1, 0);
            d[8] = uint8_t(seq);
            s.Add(false, 1, d);
        }
        Bytes relay = Packet(101, 0x22, 12, 4, 1, 255);
        s.Add(false, 1, relay);
        seeds.push_back(s);
    }
    {
        // Client control: keep-alive, ping, an acknowledgement with two listed sequences, a leave.
        Seed s;
        Bytes keep = Packet(11, 0x08, 20, 0, 1, 0);
        keep[8] = 1;
        Put32(keep, 12, 40);
        // The 200 ms step becomes 200,000,000 clock ticks in the target before this packet is
        // delivered.
        s.Add(false, 200, keep);
        Bytes ping = Packet(12, 0x08, 10, 0, 1, 0);
        ping[8] = 7;
        s.Add(false, 1, ping);
        Bytes ack = Packet(14, 0x08, 16, 0, 1, 0);
        ack[8] = 1;
        // Byte 10 repeats the 0x22 flags of the ordered packets, and bytes 12 and 14 hold
        // sequences 2 and 3 as little-endian words.
        ack[10] = 0x22;
        ack[11] = 2;
        ack[12] = 2;
        ack[14] = 3;
        s.Add(false, 1, ack);
        Bytes join = Packet(26, 0x08, 24, 0, 1, 0);
        join[8] = 1;
        Put32(join, 12, 0xFFFFFFFF);
        Put32(join, 20, 0xFFFFFFFF);
        s.Add(false, 1, join);
        Bytes leaveUser = Packet(30, 0x08, 24, 0, 1, 0);
        leaveUser[8] = 1;
        Put32(leaveUser, 12, 1);
        Put32(leaveUser, 16, 0xFFFFFFFF);
        s.Add(false, 1, leaveUser);
        Bytes leave = Packet(9, 0x08, 16, 0, 1, 0);
        leave[8] = 1;
        s.Add(false, 1, leave);
        seeds.push_back(s);
    }
    {
        // Host control to the client: sync with pings, peer joined, a peer list, users, a kick.
        Seed s;
        // Sent by slot 0 to slot 1 after a 30 ms step; bytes 20 to 35, 0x80 through 0x8F, fill the
        // 36-byte packet to its end.
        Bytes sync = Packet(11, 0x08, 36, 0, 0, 1);
        sync[8] = 1;
        sync[9] = 3;
        for (int i = 0; i < 16; ++i)
            sync[20 + size_t(i)] = uint8_t(0x80 + i);
        s.Add(true, 30, sync);
        Bytes joined = Packet(15, 0x08, 28, 0, 0, 1);
        joined[8] = 2;
        joined[12] = 2;
        s.Add(true, 1, joined);
        Bytes list = Packet(16, 0x08, 52, 0, 0, 1);
        list[8] = 2;
        list[12] = 2;
        list[32] = 3;
        s.Add(true, 1, list);
        Bytes user = Packet(27, 0x08, 24, 0, 0, 1);
        user[8] = 2;
        Put32(user, 12, 1);
        s.Add(true, 1, user);
        Bytes users = Packet(28, 0x08, 44, 0, 0, 1);
        Put32(users, 8, 2);
        users[12] = 0;
        Put32(users, 16, 2);
        users[28] = 3;
        Put32(users, 32, 3);
        s.Add(true, 1, users);
        Bytes left = Packet(32, 0x08, 28, 0, 0, 1);
        Put32(left, 8, 1);
        left[12] = 2;
        Put32(left, 16, 1);
        s.Add(true, 1, left);
        Bytes kick = Packet(9, 0x08, 16, 0, 0, 1);
        kick[8] = 1;
        s.Add(true, 1, kick);
        seeds.push_back(s);
    }
    {
        // Replication data from the client and a broadcast to it, readiness, a game message.
        Seed s;
        Bytes rep = Packet(35, 0x08, 32, 0, 1, 0);
        // The fourteen bytes fill offsets 18 to 31, exactly up to the 32-byte length.
        size_t at = 18;
        for (uint8_t b : {1, 1, 0, 0, 1, 0, 2, 0x0F, 0, 0, 0, 0, 0, 0})
            rep[at++] = b;
        s.Add(false, 70, rep);
        // Flags 0x48 differ from the other packets' 0x08 by bit 0x40, and sender and addressed are
        // both 0.
        Bytes broadcast = Packet(35, 0x48, 36, 0, 0, 0);
        broadcast[18] = 0x12;
        broadcast[19] = 0x43;
        broadcast[21] = 1;
        broadcast[23] = 1;
        broadcast[25] = 8;
        // Offsets 26 to 33 take the eight bytes, leaving 34 and 35 zero.
        size_t k = 26;
        for (uint8_t b : {1, 1, 0, 0, 0, 5, 0, 0})
            broadcast[k++] = b;
        s.Add(true, 70, broadcast);
        Bytes ready = Packet(36, 0x08, 16, 0, 1, 0);
        s.Add(false, 1, ready);
        Bytes message = Packet(37, 0x08, 16, 0, 0, 1);
        Put32(message, 8, 3);
        s.Add(true, 1, message);
        seeds.push_back(s);
    }
    {
        // Joins and discovery at the host.
        Seed s;
        s.Add(false, 1, Packet(3, 0, 16, 0, 0, 0));
        // A packet from sender 254 with flags 0, unlike the control packets' 0x08.
        Bytes query = Packet(0, 0, 16, 0, 254, 0);
        s.Add(false, 1, query);
        s.Add(false, 1, Packet(5, 0x08, 12, 0, 2, 0));
        seeds.push_back(s);
    }
    // Files are named seed0 to seed4 in the order the blocks above push them; an unopenable path
    // is skipped, and the run still returns 0.
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(i);
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(seeds[i].bytes.data(), 1, seeds[i].bytes.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
