// Name hash and CRC-32 values that stored data depends on.
#include "kernel/qkNameHash.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(qkPathHash("Data/Abc"), qkNameHash("data\\abc"));
    EXPECT_EQ(qkCrcTable[3], 0x0D4326D9u);
}

TEST(NameHash, ContinuesFromSeedAndStopsAtMaxLength)
{
    EXPECT_EQ(qkNameHash("c", qkNameHash("ab")), qkNameHash("abc"));
    EXPECT_EQ(qkNameHash("abcdef", 0, 3), qkNameHash("abc"));
    EXPECT_EQ(qkNameHash("x", 1234), qkNameHash("x", 1234, -1));
}
