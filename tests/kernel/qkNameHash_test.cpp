// Name hash and CRC-32 values that stored data depends on.
#include "kernel/qkNameHash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Upper, lower and mixed case give the same hash, and an empty name hashes to 0.
TEST(NameHash, KnownValues)
{
    struct Case { const char* text; uint32_t hash; } cases[] = {
        {"abc", 0x2C17398C}, {"ABC", 0x2C17398C}, {"Abc", 0x2C17398C},
        {"default", 0xF19E22DC}, {"Default", 0xF19E22DC},
        {"External Object", 0x5B7D2934}, {"abc_uk", 0x6EDFD8D5}, {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qkNameHash(c.text), c.hash) << c.text;
}

TEST(NameHash, RawCrcAndPaths)
{
    EXPECT_EQ(qkStrCrc32("ABC"), 0xAF8229AAu);
    EXPECT_EQ(qkCrc32("123456789", 9), 0x89A1897Fu);
    EXPECT_EQ(qkPathHash("Data/Abc"), 0x39A6AB9Eu);
    // In this case a forward slash and capitals give the same hash as a backslash and lower case.
    EXPECT_EQ(qkPathHash("Data/Abc"), qkNameHash("data\\abc"));
    // The reference lambda below is built on qkCrcTable, so fixing one of its entries ties that
    // reference to known values.
    EXPECT_EQ(qkCrcTable[3], 0x0D4326D9u);
}

TEST(NameHash, ContinuesFromSeedAndStopsAtMaxLength)
{
    // A previous hash passed as the seed continues the hash across pieces; the third argument
    // stops after that many bytes, and -1 gives the same result as leaving it out.
    EXPECT_EQ(qkNameHash("c", qkNameHash("ab")), qkNameHash("abc"));
    EXPECT_EQ(qkNameHash("abcdef", 0, 3), qkNameHash("abc"));
    EXPECT_EQ(qkNameHash("x", 1234), qkNameHash("x", 1234, -1));
}

// Long runs take the wide paths: they must agree with the byte-at-a-time definition for every
// length, seed and alignment, with mixed case and bytes from 0x80 up.
TEST(NameHash, LongRunsMatchTheByteDefinition)
{
    // This is the byte-at-a-time definition: shift left by eight and XOR in the table entry picked
    // by the top byte XOR the input byte, with no final XOR. With fold set, only A to Z are
    // lowered.
    auto reference = [](const uint8_t* p, size_t n, uint32_t h, bool fold) {
        for (size_t i = 0; i < n; ++i)
        {
            uint32_t b = p[i];
            if (fold && b >= 'A' && b <= 'Z')
                b += 32;
            h = (h << 8) ^ qkCrcTable[((h >> 24) ^ b) & 0xFF];
        }
        return h;
    };
    // 1210 bytes leave room for the largest offset plus the longest length: 3 + 1199 = 1202.
    std::vector<uint8_t> data(1210);
    uint32_t state = 99;
    for (uint8_t& byte : data)
    {
        state = state * 214013u + 2531011u;
        // The modulo keeps every byte between 1 and 255, so no zero byte ends the c_str strings
        // early.
        byte = uint8_t(1 + (state >> 16) % 255);  // no terminator inside
    }
    // The lengths sit on and around 16, 64, 128, 192 and 256, so each wide path is tested at its
    // edges and with the byte-by-byte tail.
    const size_t lengths[] = {0, 1, 15, 16, 63, 64, 127, 128, 129, 143, 191, 192, 255, 256, 1000, 1199};
    const uint32_t seeds[] = {0, 1, 0x2C17398C, 0xFFFFFFFF};
    // The offsets 1 and 3 move the start off word alignment.
    for (size_t offset : {0, 1, 3})
        for (size_t length : lengths)
            for (uint32_t seed : seeds)
            {
                const uint8_t* p = data.data() + offset;
                std::string text(reinterpret_cast<const char*>(p), length);
                EXPECT_EQ(qkCrc32(p, length, seed), reference(p, length, seed, false)) << length;
                EXPECT_EQ(qkStrCrc32(text.c_str(), seed), reference(p, length, seed, false)) << length;
                EXPECT_EQ(qkNameHash(text.c_str(), seed), reference(p, length, seed, true)) << length;
                EXPECT_EQ(qkNameHash(reinterpret_cast<const char*>(p), seed, int(length)),
                          reference(p, length, seed, true))
                    << length;
            }
}
