// The ADPCM decoder against the reference decoder, bit for bit, and its rounding and end rules.
#include "audio/qsAudioStream.h"
#include "audio/qsAdpcmReference.h"

#include <gtest/gtest.h>

using namespace qatest;

TEST(Adpcm, EveryFilterAndShiftMatchesTheReference)
{
    // 16 shifts x 5 filters, three times over, with the history carried across calls.
    auto frames = AdpcmFrames(240, 7);
    float history[2] = {0.0f, 0.0f};
    float r1 = 0.0f, r2 = 0.0f;
    for (size_t part = 0; part < 3; ++part)
    {
        const uint8_t* at = frames.data() + part * 80 * 16;
        std::vector<int16_t> out(80 * 28);
        ASSERT_EQ(qsDecodeAdpcm(at, 80 * 16, out.data(), 1, history), 80u * 28u);
        auto expected = ReferenceDecode(at, 80 * 16, nullptr, r1, r2);
        ASSERT_EQ(out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i]) << "part " << part << " sample " << i;
        EXPECT_EQ(history[0], r1);
        EXPECT_EQ(history[1], r2);
    }
}

TEST(Adpcm, RoundingAndWrapping)
{
    // y + 0.5 rounds to nearest, ties to even; the low 16 bits are kept without clamping.
    const struct
    {
        uint8_t header, nibbles;
        int16_t first, second;
    } cases[] = {
        {0x0C, 0x01, 2, 0},                          // x = 1: 1.5 gives 2; then 0.5 gives 0
        {0x0C, 0x0F, 0, 0},                          // x = -1: -0.5 gives 0
        {0x00, 0x07, 28672, 0},                      // shift 0: 7 x 4096
        {0x00, 0x08, -32768, 0},                     // -8 x 4096
        {0x10, 0x77, 28672, int16_t(55552 - 65536)}, // filter 1: 0.9375 x 28672 + 28672 wraps
    };
    for (const auto& c : cases)
    {
        uint8_t frame[16] = {c.header, 0, c.nibbles};
        int16_t out[28];
        float history[2] = {0.0f, 0.0f};
        qsDecodeAdpcm(frame, 16, out, 1, history);
        EXPECT_EQ(out[0], c.first) << int(c.header) << " " << int(c.nibbles);
        EXPECT_EQ(out[1], c.second) << int(c.header) << " " << int(c.nibbles);
    }
}

TEST(Adpcm, EndFlagStopsTheChannelAndStrideInterleaves)
{
    auto frames = AdpcmFrames(4, 3);
    frames[2 * 16 + 1] = 7;
    std::vector<int16_t> out(4 * 28 * 2, 0x5555);
    float history[2] = {0.0f, 0.0f};
    EXPECT_EQ(qsDecodeAdpcm(frames.data(), uint32_t(frames.size()), out.data() + 1, 2, history), 56u);
    float r1 = 0.0f, r2 = 0.0f;
    auto expected = ReferenceDecode(frames.data(), frames.size(), nullptr, r1, r2);
    ASSERT_EQ(expected.size(), 56u);
    for (size_t i = 0; i < 56; ++i)
    {
        EXPECT_EQ(out[2 * i + 1], expected[i]);
        EXPECT_EQ(out[2 * i], 0x5555);
    }
    EXPECT_EQ(out[2 * 56 + 1], 0x5555); // nothing past the end frame
}
