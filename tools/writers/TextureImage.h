// Texture package images (TEXR) in their stored layout. Header-only; needs the display library.
#pragma once

#include "display/qdTexture.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Images are described with designated initialisers that leave most fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct TextureImageDesc
{
    uint8_t format = 1;
    uint16_t width = 4, height = 4;
    uint8_t levels = 1;
    uint8_t frames = 1;
    uint16_t flags = 0;
    uint16_t depth = 1;
    std::vector<uint32_t> durations; // one per frame; empty: zeros
    uint8_t filter = 2, address = 0;
};

// The record, the frame slots and durations, then every level of every frame; pixel bytes count up
// from `first` within each level, so levels and frames can be told apart.
inline std::vector<uint8_t> TextureImage(const TextureImageDesc& d, uint8_t first = 1)
{
    const size_t pixels = 124 + 8u * d.frames;
    std::vector<uint8_t> image(pixels, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    image[60] = d.format;
    put16(62, d.width);
    put16(64, d.height);
    put16(66, d.flags);
    image[77] = d.levels;
    image[78] = d.frames;
    uint32_t total = 0;
    for (size_t i = 0; i < d.frames; ++i)
    {
        uint32_t v = i < d.durations.size() ? d.durations[i] : 0;
        put32(124 + 4u * d.frames + 4 * i, v);
        total += v;
    }
    put32(84, total);
    put16(90, d.depth);
    image[108] = d.address;
    image[109] = d.filter;
    for (uint32_t frame = 0; frame < d.frames; ++frame)
        for (uint32_t level = 0; level < d.levels; ++level)
        {
            uint32_t size =
                qdTextureGetLevelSize(d.format, d.width, d.height, d.depth, level, nullptr, nullptr);
            for (uint32_t i = 0; i < size; ++i)
                image.push_back(static_cast<uint8_t>(first + frame * 64 + level * 16 + i));
        }
    return image;
}

// One frame of one level holding the given pixels (format 1: four bytes each, B G R A in memory).
inline std::vector<uint8_t> TextureImageOfPixels(uint16_t width, uint16_t height, const std::vector<uint8_t>& bgra,
                                                 uint8_t filter = 2, uint8_t address = 0)
{
    std::vector<uint8_t> image =
        TextureImage({.format = 1, .width = width, .height = height, .filter = filter, .address = address});
    if (bgra.size() == 4u * width * height && bgra.size() <= image.size())
        std::memcpy(&image[image.size() - bgra.size()], bgra.data(), bgra.size());
    return image;
}
