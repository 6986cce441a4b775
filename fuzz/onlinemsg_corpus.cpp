// Writes seed inputs for the online message fuzzer: one packet of every kind the handlers take.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

std::vector<uint8_t> Packet(uint32_t kind, size_t length, uint8_t sender)
{
    std::vector<uint8_t> p(length, 0);
    p[0] = 37;
    p[2] = uint8_t(length);
    p[3] = uint8_t(length >> 8);
    p[6] = sender;
    Put32(p, 8, kind);
    return p;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    struct Seed
    {
        uint8_t target;
        std::vector<uint8_t> packet;
    };
    std::vector<Seed> seeds = {
        {0, Packet(0, 284, 1)},  {0, Packet(14, 28, 1)}, {0, Packet(20, 28, 1)}, {1, Packet(0, 284, 0)},
        {1, Packet(1, 13, 0)},   {1, Packet(2, 112, 0)}, {1, Packet(3, 16, 0)},  {1, Packet(14, 28, 0)},
        {1, Packet(15, 84, 0)},  {1, Packet(18, 12, 0)}, {1, Packet(19, 88, 0)},
        {1, Packet(13, 16, 0)},
    };
    Put32(seeds[0].packet, 12 + 212, 1);
    Put32(seeds[2].packet, 12, 0x9);
    Put32(seeds[10].packet, 12, 1);
    int n = 0;
    for (const Seed& s : seeds)
    {
        // Bit 7 of the first byte gives the client a transport session (the clock message needs one).
        std::vector<uint8_t> input = {uint8_t(n == 11 ? 0x84 : 4), 1, s.target, uint8_t(s.packet.size()), uint8_t(s.packet.size() >> 8)};
        input.insert(input.end(), s.packet.begin(), s.packet.end());
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 1;
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    return 0;
}
