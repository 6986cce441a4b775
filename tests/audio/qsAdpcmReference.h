// A plain ADPCM reference decoder written straight from the format, to check the layer's against.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace qatest
{
// Decodes whole 16-byte frames of 28 four-bit samples, ignoring a partial tail and stopping at a
// frame whose second byte is 7; y1 and y2 carry the filter history in and out, and each sample
// keeps its low 16 bits unclamped.
inline std::vector<int16_t> ReferenceDecode(const uint8_t* data, size_t bytes, double* /*unused*/, float& y1,
                                            float& y2)
{
    static const float k[5][2] = {
        {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}, {1.90625f, -0.9375f}};
    std::vector<int16_t> out;
    for (size_t f = 0; f + 16 <= bytes; f += 16)
    {
        const uint8_t* frame = data + f;
        if (frame[1] == 7)
            break;
        int shift = frame[0] & 15;
        int filter = frame[0] >> 4;
        for (int i = 0; i < 28; ++i)
        {
            int nibble = (frame[2 + i / 2] >> ((i % 2) * 4)) & 15;
            // Sign-extends the nibble: 0x8 gives -8, 0xF gives -1.
            int value = int(int8_t(uint8_t(nibble << 4))) >> 4;
            int x = (value * 4096) >> shift;
            float y = k[filter][0] * y1 + k[filter][1] * y2 + float(x);
            // lrint rounds y + 0.5 in the current mode, by default to nearest-even: 1.5 gives 2,
            // 0.5 gives 0.
            long r = std::lrint(y + 0.5f);
            out.push_back(int16_t(uint16_t(r & 0xFFFF)));
            y2 = y1;
            y1 = y;
        }
    }
    return out;
}

// Frames with every filter and shift in turn and noise nibbles.
inline std::vector<uint8_t> AdpcmFrames(size_t frames, uint32_t seed, int maxFilter = 4)
{
    std::vector<uint8_t> b(frames * 16);
    uint32_t s = seed;
    for (size_t f = 0; f < frames; ++f)
    {
        uint8_t* frame = b.data() + f * 16;
        // The shift is f % 16 and the filter steps every 16 frames, so 16 x 5 = 80 frames cover
        // every pair.
        frame[0] = uint8_t(((f / 16) % (maxFilter + 1)) << 4 | (f % 16));
        frame[1] = 0;
        for (int i = 2; i < 16; ++i)
        {
            s = s * 214013u + 2531011u;
            frame[i] = uint8_t(s >> 16);
        }
    }
    return b;
}
} // namespace qatest
