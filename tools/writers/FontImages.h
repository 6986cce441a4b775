// Font images (resource type FONT) as the display's font fix-up reads them: a 60-byte header (type at 48,
// height at 52, texture offset at 56), the glyph table or glyph list, then the atlas as a texture image.
// Header-only; needs the display library.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "writers/TextureImage.h"

// A table font of height 10: every glyph 8 wide at (x = 8 * (code - 27) mod 64, y = 0), on a 64 x 64 texture.
std::vector<uint8_t> TableFontImage(uint32_t type = 0, float height = 10.0f)
{
    std::vector<uint8_t> image(60, 0);
    std::memcpy(&image[48], &type, 4);
    std::memcpy(&image[52], &height, 4);
    for (uint32_t i = 0; i < 100; ++i)
    {
        const uint8_t e[4] = {uint8_t((8 * i) % 64), uint8_t(8 * ((8 * i) / 64 % 8)), 8, 10};
        image.insert(image.end(), e, e + 4);
    }
    const uint32_t at = static_cast<uint32_t>(image.size());
    std::memcpy(&image[56], &at, 4);
    std::vector<uint8_t> texture = TextureImage({.format = 1, .width = 64, .height = 64});
    image.insert(image.end(), texture.begin(), texture.end());
    return image;
}

// A glyph-list font with 'A' (advance 6) and code 27 (advance 3).
std::vector<uint8_t> ListFontImage()
{
    std::vector<uint8_t> image(60, 0);
    const uint32_t type = 1;
    const float height = 12.0f;
    std::memcpy(&image[48], &type, 4);
    std::memcpy(&image[52], &height, 4);
    const uint32_t count = 2;
    image.resize(64);
    std::memcpy(&image[60], &count, 4);
    const uint8_t entries[16] = {'A', 0, 16, 0, 0, 0, 6, 12, 27, 0, 0, 0, 0, 0, 3, 12}; // unsorted on purpose
    image.insert(image.end(), entries, entries + 16);
    const uint32_t at = static_cast<uint32_t>(image.size());
    std::memcpy(&image[56], &at, 4);
    std::vector<uint8_t> texture = TextureImage({.format = 1, .width = 32, .height = 32});
    image.insert(image.end(), texture.begin(), texture.end());
    return image;
}
