// Packaged shader images (VSHR, PSHR) in their stored layout: the 128-byte header, the named constants
// (48 bytes each), then the GLSL program text and its terminating zero. Header-only.
#pragma once

#include "kernel/qkNameHash.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ShaderConstantDesc
{
    std::string name; // at most 31 characters are stored
    uint16_t flags = 0;
    uint16_t id = 0;
    uint16_t firstRegister = 0;
    uint16_t elementCount = 1;
    uint16_t registersPerElement = 1;
};

inline std::vector<uint8_t> ShaderImage(const std::string& source,
                                        const std::vector<ShaderConstantDesc>& constants)
{
    std::vector<uint8_t> image(128, 0);
    auto put16 = [&image](size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
    auto put32 = [&image](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    put32(52, 128);
    put16(60, static_cast<uint16_t>(constants.size()));
    for (const ShaderConstantDesc& c : constants)
    {
        const size_t at = image.size();
        image.resize(at + 48, 0);
        std::memcpy(&image[at], c.name.c_str(), c.name.size() < 31 ? c.name.size() : 31);
        put32(at + 32, qkNameHash(c.name.c_str()));
        put16(at + 36, c.flags);
        put16(at + 38, c.id);
        put16(at + 40, c.firstRegister);
        put16(at + 44, c.elementCount);
        put16(at + 46, c.registersPerElement);
    }
    put32(88, static_cast<uint32_t>(image.size()));
    put32(92, static_cast<uint32_t>(source.size()));
    image.insert(image.end(), source.begin(), source.end());
    image.push_back(0);
    return image;
}

// A shader with one constant of one register.
inline std::vector<uint8_t> ShaderImage(const std::string& source, const char* constant, uint16_t flags,
                                        uint16_t reg, uint16_t id = 0)
{
    return ShaderImage(source, {{constant, flags, id, reg, 1, 1}});
}
