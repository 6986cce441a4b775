// The 4-bit ADPCM decoder of audio streams.
#include "audio/qsAudioStream.h"

#include <cmath>

namespace
{
// Filter coefficient pairs; a filter number above 4 in bad data decodes with the first.
const float kFilters[5][2] = {
    {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}, {1.90625f, -0.9375f}};

inline int16_t Store(float y)
{
    float r = std::nearbyint(y + 0.5f); // nearest, ties to even (the default rounding)
    if (!(r > -1.0e9f && r < 1.0e9f))
        r = 0.0f; // out of any real stream's range: no undefined conversion
    return int16_t(uint16_t(uint32_t(int32_t(r)) & 0xFFFFu));
}
} // namespace

uint32_t qsDecodeAdpcm(const uint8_t* source, uint32_t bytes, int16_t* out, uint32_t stride, float history[2])
{
    float y1 = history[0], y2 = history[1];
    uint32_t written = 0;
    for (uint32_t at = 0; at + 16 <= bytes; at += 16)
    {
        const uint8_t* frame = source + at;
        if (frame[1] == 7)
            break;
        int shift = frame[0] & 0x0F;
        int filter = frame[0] >> 4;
        const float* k = kFilters[filter <= 4 ? filter : 0];
        const float k0 = k[0], k1 = k[1];
        for (int j = 0; j < 28; ++j)
        {
            int byte = frame[2 + (j >> 1)];
            int nibble = (j & 1) ? (byte >> 4) : (byte & 0x0F);
            int value = nibble >= 8 ? nibble - 16 : nibble;
            int x = (value * 4096) >> shift; // arithmetic shift of a signed value
            float y = k0 * y1 + k1 * y2 + float(x);
            out[size_t(written) * stride] = Store(y);
            ++written;
            y2 = y1;
            y1 = y;
        }
    }
    history[0] = y1;
    history[1] = y2;
    return written;
}
