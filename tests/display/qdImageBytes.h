// Test helper: little-endian stores into stored images built byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline void Put16(std::vector<uint8_t>& image, size_t at, uint16_t v)
{
    image[at] = static_cast<uint8_t>(v);
    image[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(std::vector<uint8_t>& image, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
