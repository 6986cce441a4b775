// FNV-1a (64-bit) over 32-bit words, low byte first: the fingerprint tests use to pin many answers bit for
// bit in one number.
#pragma once

#include <cstdint>
#include <cstring>

struct Fnv1a
{
    uint64_t value = 0xCBF29CE484222325ull;
    void Add(uint32_t word)
    {
        for (int i = 0; i < 4; ++i)
        {
            value ^= (word >> (8 * i)) & 0xFF;
            value *= 0x100000001B3ull;
        }
    }
    // A float by its bits.
    void AddBits(float f)
    {
        uint32_t word;
        std::memcpy(&word, &f, sizeof word);
        Add(word);
    }
};
