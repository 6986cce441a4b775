// Sample images (SAMP): an 80-byte header (rate at 48, frames at 52, default flags at 56, channels at 60,
// group at 61, bits at 64), then the PCM frames. Header-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline void SamplePut32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void SamplePut16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A stored Sample image: header, then frames of PCM.
inline std::vector<uint8_t> SampleImage(uint32_t rate, uint32_t frames, uint8_t channels = 1,
                                        uint16_t bits = 16, uint32_t defaultFlags = 0, uint8_t group = 0)
{
    uint32_t stored = channels ? channels : 1;
    std::vector<uint8_t> b(80 + size_t(stored) * bits / 8 * frames, 0);
    SamplePut32(b, 48, rate);
    SamplePut32(b, 52, frames);
    SamplePut32(b, 56, defaultFlags);
    b[60] = channels;
    b[61] = group;
    SamplePut16(b, 64, bits);
    for (size_t i = 80; i < b.size(); ++i)
        b[i] = uint8_t(i * 7);
    return b;
}
