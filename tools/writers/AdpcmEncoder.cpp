/*
 * Encodes 16-bit samples one frame at a time. Each 28-sample frame, zero-padded past count, is
 * tried under all 5 filters and 13 shifts (0 to 12), and the pair with the least squared error
 * against the decoder's reconstruction wins. Try simulates the decoder sample by sample and gives
 * each frame the nibbles, error and last two outputs. Those outputs become the history for the
 * next frame, so frames must be encoded in order. Each 16-byte frame holds filter << 4 | shift, a
 * zero byte, then 14 bytes of nibbles with the low nibble first.
 */
#include "AdpcmEncoder.h"

#include <cmath>

namespace
{
// The decoder's filter pairs.
const float kFilters[5][2] = {
    {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}, {1.90625f, -0.9375f}};

constexpr int kFrameSamples = 28;

// The sample the decoder stores for y.
float Stored(float y)
{
    // Rounds as the decoder does, rejects NaN and huge values, then wraps to 16 bits, so 32768.0
    // stores as -32768.
    float r = std::nearbyint(y + 0.5f);
    if (!(r > -1.0e9f && r < 1.0e9f))
        return 0.0f;
    return float(int16_t(uint16_t(uint32_t(int32_t(r)) & 0xFFFFu)));
}

struct Trial
{
    uint8_t nibbles[kFrameSamples];
    double error = 0.0;
    float y1 = 0.0f, y2 = 0.0f;
};

// One frame under one filter and shift, each nibble the nearest the decoder can reach.
Trial Try(const int16_t* in, int filter, int shift, float y1, float y2, double limit)
{
    Trial t;
    const float k0 = kFilters[filter][0], k1 = kFilters[filter][1];
    for (int j = 0; j < kFrameSamples; ++j)
    {
        const float predicted = k0 * y1 + k1 * y2;
        const float wanted = float(in[j]) - predicted;
        int best = 0;
        float bestY = 0.0f;
        double bestError = -1.0;
        // The step is 4096 >> shift; try the two values either side of the exact one.
        const float step = float(4096 >> shift);
        // For example, wanted 1000 at shift 2 gives a step of 1024 and a guess of 0, so values 0
        // and 1 are tried.
        const int guess = int(std::floor(wanted / step));
        for (int value = guess; value <= guess + 1; ++value)
        {
            const int v = value < -8 ? -8 : (value > 7 ? 7 : value);
            // The integer shift matches the decoder's arithmetic, so y is exactly what it will
            // predict.
            const float y = predicted + float((v * 4096) >> shift);
            // Error is taken on the stored sample, so wrap and rounding count against a choice.
            const double e = double(Stored(y)) - double(in[j]);
            if (bestError < 0.0 || e * e < bestError)
            {
                bestError = e * e;
                best = v;
                bestY = y;
            }
        }
        // The value is kept as a 4-bit two's complement nibble, so -3 becomes 0xD.
        t.nibbles[j] = uint8_t(best & 0x0F);
        t.error += bestError;
        // A trial stopped here has error above the limit, so the caller never picks its partial
        // nibbles.
        if (t.error > limit)
            return t; // worse than the best so far
        y2 = y1;
        y1 = bestY;
    }
    t.y1 = y1;
    t.y2 = y2;
    return t;
}
} // namespace

std::vector<uint8_t> EncodeAdpcm(const int16_t* samples, uint32_t count, float history[2])
{
    const uint32_t frames = (count + kFrameSamples - 1) / kFrameSamples;
    std::vector<uint8_t> out(size_t(frames) * 16, 0);
    int16_t frame[kFrameSamples];
    for (uint32_t f = 0; f < frames; ++f)
    {
        for (int j = 0; j < kFrameSamples; ++j)
        {
            const uint32_t at = f * kFrameSamples + uint32_t(j);
            frame[j] = at < count ? samples[at] : 0;
        }
        Trial best;
        int bestFilter = 0, bestShift = 12;
        double bestError = -1.0;
        for (int filter = 0; filter < 5; ++filter)
            for (int shift = 0; shift <= 12; ++shift)
            {
                const Trial t = Try(frame, filter, shift, history[0], history[1],
                                    bestError < 0.0 ? 1e300 : bestError);
                if (bestError < 0.0 || t.error < bestError)
                {
                    best = t;
                    bestError = t.error;
                    bestFilter = filter;
                    bestShift = shift;
                }
            }
        uint8_t* b = &out[size_t(f) * 16];
        b[0] = uint8_t((bestFilter << 4) | bestShift);
        b[1] = 0;
        for (int j = 0; j < kFrameSamples; ++j)
            b[2 + (j >> 1)] |= uint8_t((j & 1) ? best.nibbles[j] << 4 : best.nibbles[j]);
        // History carries the winning trial's last two outputs, so the next frame predicts from
        // what the decoder will hold.
        history[0] = best.y1;
        history[1] = best.y2;
    }
    return out;
}
