// Builds a stored string table for tests: 28-byte header, 24-byte entries {name, text, -, -, key, -},
// then each entry's UTF-16 text and a one-letter name, padded to four bytes. Header-only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

inline void PutImageU32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    std::memcpy(image.data() + at, &value, 4);
}

inline std::vector<uint8_t> StringTableImage(const std::vector<std::pair<uint32_t, std::u16string>>& entries)
{
    std::vector<uint8_t> image(28 + entries.size() * 24, 0);
    PutImageU32(image, 4, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        size_t base = 28 + i * 24;
        PutImageU32(image, base + 4, uint32_t(image.size()));
        for (char16_t unit : entries[i].second)
        {
            image.push_back(uint8_t(unit));
            image.push_back(uint8_t(unit >> 8));
        }
        image.push_back(0), image.push_back(0);
        PutImageU32(image, base + 0, uint32_t(image.size()));
        image.push_back('n'), image.push_back(0);
        while (image.size() % 4)
            image.push_back(0);
        PutImageU32(image, base + 16, entries[i].first);
    }
    PutImageU32(image, 20, uint32_t(image.size()));
    return image;
}
