// Filling one half of a 4-channel stream (4 x 0x8000 bytes of ADPCM through a ring buffer into two
// stereo buffers of the null device) against a plain reference decoder of the same frames.
#include "audio/qAudio.h"
#include "audio/qsAudioStream.h"
#include "kernel/services/qkRingBuffer.h"
#include "platform/audio/plAudioNullDevice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kChannels = 4;
constexpr uint32_t kBlockBytes = 0x8000;
constexpr uint32_t kRingBlock = kChannels * kBlockBytes;
// 0x8000 bytes hold 2048 frames of 16 bytes, each decoding to 28 samples, so one channel block
// gives 57,344 samples.
constexpr uint32_t kFrames = kBlockBytes / 16 * 28;

// Builds one ring block, four channel blocks long, once. Each 16-byte frame has a header byte with
// the filter in the high nibble, cycling 0 to 4 every 16 frames, and the shift in the low nibble
// (f % 13, so 0 to 12). Then come a zero byte and 14 data bytes from a seeded linear congruential
// step. Frame 35, for example, gets header 0x29.
const std::vector<uint8_t>& Block()
{
    static const std::vector<uint8_t> block = []
    {
        std::vector<uint8_t> b(kRingBlock);
        uint32_t s = 12345;
        for (size_t f = 0; f < b.size() / 16; ++f)
        {
            uint8_t* frame = b.data() + f * 16;
            frame[0] = uint8_t(((f / 16) % 5) << 4 | (f % 13));
            frame[1] = 0;
            for (int i = 2; i < 16; ++i)
            {
                s = s * 214013u + 2531011u;
                frame[i] = uint8_t(s >> 16);
            }
        }
        return b;
    }();
    return block;
}

// The reference: the format decoded sample by sample, interleaved two channels to a buffer.
void ReferenceDecode(const uint8_t* data, int16_t* out, uint32_t stride, float& y1, float& y2)
{
    // Each row holds the two coefficients applied to the previous two outputs for that filter
    // index; row 0 uses no history.
    static const float k[5][2] = {
        {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}, {1.90625f, -0.9375f}};
    size_t n = 0;
    for (uint32_t f = 0; f < kBlockBytes; f += 16)
    {
        const uint8_t* frame = data + f;
        // A second header byte of 7 ends decoding early; the generated block sets it to 0, so
        // every frame is decoded.
        if (frame[1] == 7)
            break;
        int shift = frame[0] & 15, filter = frame[0] >> 4;
        for (int i = 0; i < 28; ++i)
        {
            // Even samples take a byte's low nibble and odd ones its high nibble. Passing through
            // int8_t sign-extends it to -8..7, so nibble 0xF becomes -1. The result is then scaled
            // by 4096 >> shift: 4096 at shift 0, 1 at shift 12.
            int nibble = (frame[2 + i / 2] >> ((i % 2) * 4)) & 15;
            int value = int(int8_t(uint8_t(nibble << 4))) >> 4;
            int x = (value * 4096) >> shift;
            float y = k[filter][0] * y1 + k[filter][1] * y2 + float(x);
            // Only the rounded result's low 16 bits are kept. y1 and y2 carry into the next frame
            // and, through the caller's history, into the next call.
            out[n++ * stride] = int16_t(uint16_t(std::lrint(y + 0.5f) & 0xFFFF));
            y2 = y1;
            y1 = y;
        }
    }
}

void BM_ReferenceDecoder(benchmark::State& state)
{
    std::vector<int16_t> halves[2] = {std::vector<int16_t>(kFrames * 2), std::vector<int16_t>(kFrames * 2)};
    float history[8] = {};
    const uint8_t* block = Block().data();
    for (auto _ : state)
    {
        // Channels 0 and 1 interleave into halves[0], and 2 and 3 into halves[1], each with its
        // own pair of history floats.
        for (uint32_t c = 0; c < kChannels; ++c)
            ReferenceDecode(block + c * kBlockBytes, halves[c / 2].data() + (c % 2), 2, history[2 * c],
                            history[2 * c + 1]);
        benchmark::DoNotOptimize(halves[0].data());
        benchmark::DoNotOptimize(halves[1].data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRingBlock);
}
BENCHMARK(BM_ReferenceDecoder)->MinWarmUpTime(0.2);

void BM_StreamHalfFill(benchmark::State& state)
{
    qSetLegacyAudio(1);
    qSetAudioBackend(plAudioBackend::Null);
    qInitAudio();
    auto* device = static_cast<plAudioNullDevice*>(qGetAudioDevice());
    device->recording = false;
    AudioStreamHeader header;
    header.channelCount = kChannels;
    header.subBufferCount = 2;
    header.bits = 16;
    header.rate = 22050;
    header.channelsPerSub[0] = header.channelsPerSub[1] = 2;
    header.firstChannel[0] = 0;
    header.firstChannel[1] = 2;
    plAudioFormat format;
    format.channels = 2;
    plAudioHandle subs[2] = {};
    // Each buffer holds 2 channels x 2 bytes x 114,688 frames. That is twice one channel block's
    // 57,344 samples, room for both halves.
    for (plAudioHandle& h : subs)
        device->CreateBuffer(PL_AUDIO_BUF_STREAM, format, 2 * 2 * (kBlockBytes * 56 / 16), &h);
    RingBuffer* ring = qkCreateRingBuffer(nullptr);
    std::vector<uint8_t> storage(kRingBlock * 4);
    qkRingBufferOpenForWrites(ring, storage.data(), uint32_t(storage.size()));
    float history[16] = {};
    uint32_t half = 0;
    for (auto _ : state)
    {
        // Each iteration writes one full ring block and fills the current half from it; half
        // alternates 0, 1, 0.
        qkRingBufferWrite(ring, Block().data(), kRingBlock); // what the file thread delivers
        if (qsFillStreamHalf(&header, ring, subs, half, history) != 1)
            state.SkipWithError("fill failed");
        half ^= 1;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRingBlock);
    qkDestroyRingBuffer(ring);
    qShutdownAudio();
}
BENCHMARK(BM_StreamHalfFill)->MinWarmUpTime(0.2);
} // namespace
