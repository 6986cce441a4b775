// Writes packages of valid texture and shader records (plain, compressed, animated, cube, volume, blank
// formats; vertex and pixel programs with constants) as the seed corpus of the texture target.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/qkNameHash.h"
#include "support/PackageBuilder.h"

namespace
{
// The table in main fills these fields in this order: format, width, height, levels, frames,
// flags, depth. SeedTexture copies them into the header and uses them to size the level data.
struct TextureSeed
{
    uint8_t format;
    uint16_t width, height;
    uint8_t levels, frames;
    uint16_t flags, depth;
};

// Stored bytes of one level: at least the format's smallest level.
uint32_t SeedLevelBytes(uint8_t format, uint32_t w, uint32_t h, uint32_t d)
{
    // Each pixel takes 32 bits unless the format code picks another width. Two codes also raise
    // the smallest size a level may have.
    uint32_t bits = 32, smallest = 1;
    if (format == 4)
        bits = 16;
    else if (format == 18)
        bits = 4, smallest = 8;
    else if (format == 22)
        bits = 8, smallest = 16;
    else if (format == 84)
        bits = 64;
    // Rows are rounded down to whole bytes, so a level can come out below its minimum. For
    // example, format 18 at 2x1: (2*4)>>3 = 1 byte, which is raised to 8. The same format at 8x4
    // gives 4*4 = 16 bytes, and that is kept.
    uint32_t bytes = d * h * ((w * bits) >> 3);
    return bytes < smallest ? smallest : bytes;
}

std::vector<uint8_t> SeedTexture(const TextureSeed& s)
{
    // The header is 124 bytes, followed by two arrays of one 32-bit value per frame. Only the
    // second array is written below, and the first stays zero.
    std::vector<uint8_t> image(124 + 8u * s.frames, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    image[60] = s.format;
    put16(62, s.width);
    put16(64, s.height);
    put16(66, s.flags);
    image[77] = s.levels;
    image[78] = s.frames;
    put16(90, s.depth);
    image[109] = 2;
    for (uint32_t i = 0; i < s.frames; ++i)
        put32(124 + 4u * s.frames + 4 * i, 50);
    // The value at 84 is the sum of the per-frame values written just above, 50 per frame.
    put32(84, 50u * s.frames);
    // Level data follows the header, one frame after another, with all levels of a frame together.
    // Each byte is frame*64+level*16+i, truncated to 8 bits, so the starting byte differs between
    // levels and frames. For example, frame 1, level 2 starts at 96.
    for (uint32_t frame = 0; frame < s.frames; ++frame)
    {
        uint32_t w = s.width, h = s.height, d = s.depth;
        for (uint32_t level = 0; level < s.levels; ++level)
        {
            uint32_t bytes = SeedLevelBytes(s.format, w, h, d);
            for (uint32_t i = 0; i < bytes; ++i)
                image.push_back(uint8_t(frame * 64 + level * 16 + i));
            // Each dimension halves and stops at 1, so levels past the smallest size still get a
            // size. For example, width 4 with 3 levels gives 4, 2, 1.
            w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1, d = d > 1 ? d / 2 : 1;
        }
    }
    return image;
}

// A packaged shader: header, 48-byte constants, the program text and its zero, then the name.
std::vector<uint8_t> SeedShader(const std::string& source,
                                const std::vector<std::pair<const char*, uint16_t>>& constants,
                                uint16_t flags)
{
    std::vector<uint8_t> image(128, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    // Constants start right after the 128-byte header. When there are none, this offset is left at
    // 0.
    put32(52, constants.empty() ? 0 : 128);
    put16(60, uint16_t(constants.size()));
    put16(96, 0);
    put16(106, uint16_t(constants.size())); // all in category 0
    for (const auto& [name, reg] : constants)
    {
        std::vector<uint8_t> c(48, 0);
        // The record is zero-filled and strncpy copies at most 31 bytes, so the name always keeps
        // a terminating zero within its 32 bytes.
        std::strncpy(reinterpret_cast<char*>(c.data()), name, 31);
        uint32_t hash = qkNameHash(name);
        std::memcpy(&c[32], &hash, 4);
        std::memcpy(&c[36], &flags, 2);
        std::memcpy(&c[40], &reg, 2);
        c[44] = 1; // one element
        c[46] = 1; // of one register
        image.insert(image.end(), c.begin(), c.end());
    }
    image[86] = 2;
    // The program text starts after the header and the constants. For example, two constants put
    // it at 128+2*48 = 224.
    put32(88, uint32_t(image.size()));
    // This size counts the program text without the zero pushed after it.
    put32(92, uint32_t(source.size()));
    image.insert(image.end(), source.begin(), source.end());
    image.push_back(0);
    // Offset 28 marks the end of the text including its zero, which is where the name begins.
    put32(28, uint32_t(image.size()));
    const char name[] = "glow";
    // sizeof includes the name's terminating zero, so 5 bytes are appended.
    image.insert(image.end(), name, name + sizeof(name));
    return image;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: texture_corpus <folder>\n");
        return 1;
    }
    std::string dir = argv[1];
    int n = 0;
    // Each write takes the next number, so no seed file overwrites another. The count printed at
    // the end is also the total: 9 per pass plus the last package, 19 in all.
    auto write = [&](const std::vector<uint8_t>& bytes)
    { PackageBuilder::WriteFile(dir + "/seed" + std::to_string(n++) + ".pc", bytes); };
    const TextureSeed textures[] = {
        {1, 4, 2, 3, 1, 0, 1},   {22, 8, 8, 2, 1, 0, 1}, {18, 8, 4, 2, 1, 0, 1}, {4, 2, 2, 1, 2, 0, 1},
        {1, 4, 4, 2, 6, 0x2, 1}, {1, 8, 8, 2, 1, 0, 4},  {84, 4, 4, 1, 1, 0, 1}, {77, 4, 4, 1, 1, 0, 1},
    };
    // Both passes build the same records, first stored plain and then compressed.
    for (bool compress : {false, true})
    {
        PackageBuilder all(16);
        for (const TextureSeed& s : textures)
        {
            // The name includes n, which grows with every write, so no two texture files built in
            // the loop share a hash.
            const uint32_t hash = qkNameHash(("tex" + std::to_string(n) + "_" + std::to_string(s.format) +
                                              "_" + std::to_string(s.depth) + "_" + std::to_string(s.frames))
                                                 .c_str());
            // Each texture is written alone in a package of its own, and it is also added to the
            // combined package written after the loop.
            write(PackageBuilder(16).Add(hash, "TEXR", SeedTexture(s), compress).Build());
            all.Add(hash, "TEXR", SeedTexture(s), compress);
        }
        all.Add(qkNameHash("vertex"), "VSHR",
                SeedShader("void main() { gl_Position = aPosition; }",
                           {{"bLightCounts", 1}, {"worldView", 8}}, 1),
                compress);
        all.Add(qkNameHash("pixel"), "PSHR", SeedShader("void main() { oColour = pc[0]; }", {{"tint", 0}}, 2),
                compress);
        write(all.Build());
    }
    // The "vs" shader has no constants, which covers the path where the constants offset stays 0.
    write(PackageBuilder(2048)
              .Add(qkNameHash("vs"), "VSHR", SeedShader("void main() {}", {}, 1))
              .Add(qkNameHash("ps"), "PSHR", SeedShader("void main() { oColour = pc[1]; }", {{"tint", 1}}, 2))
              .Build());
    std::printf("%d seeds in %s\n", n, dir.c_str());
    return 0;
}
