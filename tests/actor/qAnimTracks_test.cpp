// Key-track decoders and sampling entry points: key search, exact keys, linear, smooth and repeated frames,
// the snap to zero, float tracks and morph weights.
#include "actor/qAnimTracks.h"
#include "kernel/qmInterpolation.h"
#include "kernel/qmQuaternion.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Writes each value as two bytes, low byte first, which is how the tracks below are laid out for
// the decoders.
std::vector<uint8_t> U16s(const std::vector<uint16_t>& values)
{
    std::vector<uint8_t> out;
    for (uint16_t v : values)
        out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
    return out;
}

// Only the first offset.size() channels are set and the rest stay zero. step needs at least as
// many entries as offset.
AnimRange Range(std::vector<float> offset, std::vector<float> step)
{
    AnimRange r{};
    for (size_t c = 0; c < offset.size(); ++c)
        r.offset[c] = offset[c], r.step[c] = step[c];
    return r;
}

// Stride callback for qActorCheckImage: 16, 24 or 72 for stocks 13, 32 and 33, 0 for any other,
// and the second argument is ignored.
uint32_t TestStride(uint8_t stock, uint32_t)
{
    return stock == 13 ? 16 : (stock == 32 ? 24 : (stock == 33 ? 72 : 0));
}

// One x component per key (y = z = 0); frames and values.
struct Track1
{
    std::vector<uint8_t> frames, components;
    uint32_t n;
    // Each x becomes the triple (x, 0, 0), so components holds three values per key and n counts
    // keys, not values.
    Track1(const std::vector<uint16_t>& f, const std::vector<uint16_t>& x)
    {
        std::vector<uint16_t> c;
        for (uint16_t v : x)
            c.insert(c.end(), {v, 0, 0});
        frames = U16s(f), components = U16s(c), n = uint32_t(f.size());
    }
    // Times are in 1024ths of a frame, as the callers pass frame * 1024. With offset 0 and step 1,
    // a decoded value equals the stored integer. The output starts at -1, so a decoder that writes
    // nothing shows up in the result.
    float At(int32_t time, int smooth = 0, bool repeated = false) const
    {
        float out[3] = {-1, -1, -1};
        const AnimRange r = Range({0, 0, 0}, {1, 1, 1});
        if (repeated)
            qAnimDecodeVec3Repeated(out, r, n, frames.data(), components.data(), time);
        else
            qAnimDecodeVec3(out, r, n, frames.data(), components.data(), time, smooth);
        return out[0];
    }
};
} // namespace

TEST(qAnimDecode, ExactKeysAndLinearIntervals)
{
    // Keys at frames 0, 10, 20, 30 with x = 0, 100, 400, 450. For example 15 * 1024, not smooth,
    // lies halfway between 100 and 400, giving 250. With smooth set, 5 * 1024 is in the first
    // interval, which stays linear and gives 50.
    const Track1 t({0, 10, 20, 30}, {0, 100, 400, 450});
    const struct
    {
        int32_t time;
        int smooth;
        float expected;
    } cases[] = {
        {0, 0, 0.0f},           {20 * 1024, 1, 400.0f}, // on a key: the key, smooth or not
        {10 * 1024, 1, 100.0f}, {5 * 1024, 1, 50.0f},   // first interval of a smooth track: linear
        {25 * 1024, 1, 425.0f},                         // last interval: linear
        {15 * 1024, 0, 250.0f}, {-500, 0, 0.0f},        // before the first key: the first key
        {40 * 1024, 0, 450.0f},                         // past the last key: the last key
    };
    // Exact float equality, so each expected value is the one the plain linear formula gives.
    for (const auto& c : cases)
        EXPECT_EQ(t.At(c.time, c.smooth), c.expected) << c.time << " smooth " << c.smooth;

    // Inner interval of a smooth track: the spline through the four keys around it.
    float spline;
    // The expected value for the middle interval when smooth: Catmull-Rom at 0.5 through 0, 100,
    // 400 and 450. The EXPECT_NE makes sure this differs from the linear 250.
    qmCatmullRom(&spline, 0.5f, 0.0f, 100.0f, 400.0f, 450.0f);
    EXPECT_EQ(t.At(15 * 1024, 1), spline);
    EXPECT_NE(spline, 250.0f);
}

TEST(qAnimDecode, TwoKeysAtTheLastFrameAndJustBefore)
{
    const Track1 t({3, 7}, {10, 50});
    EXPECT_EQ(t.At(7 * 1024), 50.0f);
    // One tick before the last key: u = (7168 - 1 - 3072) / 4096 = 4095 / 4096. The value must be
    // interpolated from 10, not snapped to the last key's 50.
    const float u = float(uint32_t(7 * 1024 - 1 - 3 * 1024)) / float(uint32_t(4 * 1024));
    EXPECT_LT(u, 1.0f);
    EXPECT_GT(u, 0.999f);
    EXPECT_EQ(t.At(7 * 1024 - 1), 10.0f + u * 40.0f);
}

TEST(qAnimDecode, WindowedSearchFindsTheSameKeysAsAPlainScan)
{
    // Keys on every frame, then gaps of several frames.
    const std::vector<uint16_t> frames = {2, 3, 4, 5, 9, 10, 17, 30, 31, 60};
    std::vector<uint16_t> values;
    // i * i * 7 + 3 gives every interval its own slope, so finding the wrong key would change the
    // result.
    for (size_t i = 0; i < frames.size(); ++i)
        values.push_back(uint16_t(i * i * 7 + 3));
    const Track1 t(frames, values);
    // Stepping by 97 ticks from frame 2 to frame 60 lands on a spread of positions inside the
    // intervals, both in the runs of one-frame gaps and in the long gaps.
    for (int32_t time = 2 * 1024; time <= 60 * 1024; time += 97)
    {
        // Reference result: a linear scan for the last key at or before time, and then the same
        // float expression the decoder uses, so ASSERT_EQ can compare exactly.
        size_t i = 0;
        while (i + 1 < frames.size() && frames[i + 1] * 1024 <= time)
            ++i;
        float expected = values[i];
        if (frames[i] * 1024 != time)
        {
            const float u = float(uint32_t(time - frames[i] * 1024)) /
                            float(uint32_t((frames[i + 1] - frames[i]) * 1024));
            expected = float(values[i]) + u * (float(values[i + 1]) - float(values[i]));
        }
        ASSERT_EQ(t.At(time), expected) << time;
    }
}

TEST(qAnimDecode, RepeatedFrameEndsOneCurveAndStartsTheNext)
{
    // Frame 10 appears twice: key 100 ends the first curve (A) and key 200 starts the next one
    // (B).
    const Track1 t({0, 10, 10, 20}, {0, 100, 200, 300});
    const float u = float(uint32_t(10 * 1024 - 1)) / float(uint32_t(10 * 1024));
    EXPECT_EQ(t.At(10 * 1024 - 1, 0, true), u * 100.0f); // towards A
    EXPECT_EQ(t.At(10 * 1024, 0, true), 200.0f);         // B from frame 10 on
    // 512 ticks into the 10 to 20 interval is 512 / 10240 = 0.05 of it: 200 + 0.05 * 100.
    EXPECT_EQ(t.At(10 * 1024 + 512, 0, true), 200.0f + 0.05f * 100.0f);
    EXPECT_EQ(t.At(20 * 1024, 0, true), 300.0f);
}

TEST(qAnimDecode, HighestQuantisedValueInSinglePrecision)
{
    // 65535 is the largest quantised value, used in x and y. z is 0, so it decodes to the offset
    // alone.
    const std::vector<uint8_t> frames = U16s({4}), components = U16s({65535, 65535, 0});
    const AnimRange r = Range({-3.5f, 1.0f / 3.0f, 2.0f}, {0.001f, 1e-5f, 7.0f});
    float out[3];
    qAnimDecodeVec3(out, r, 1, frames.data(), components.data(), 4 * 1024, 0);
    // The expected values are built with the same single-precision expression q * step + offset,
    // so the comparison is exact.
    EXPECT_EQ(out[0], 65535.0f * 0.001f + -3.5f);
    EXPECT_EQ(out[1], 65535.0f * 1e-5f + 1.0f / 3.0f);
    EXPECT_EQ(out[2], 2.0f);
}

TEST(qAnimDecode, SmoothOrientationIsSquaredBackBeforeTheBase)
{
    const std::vector<uint8_t> frames = U16s({0}), components = U16s({0, 0, 0, 0});
    // Offset 1 on w makes the all-zero key decode to the identity (0, 0, 0, 1).
    const AnimRange r = Range({0, 0, 0, 1}, {1, 1, 1, 1});
    Quaternion out;
    qAnimDecodeQuat(out, r, 1, frames.data(), components.data(), 0, 1, qmIdentityQuat);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(out.w, -1.0f);
    const Quaternion base{0.0f, QM_SQRT_HALF, 0.0f, QM_SQRT_HALF};
    // With a base the smooth result is expected to be (0, 0, 0, -1) times the base, compared on y
    // and w.
    qAnimDecodeQuat(out, r, 1, frames.data(), components.data(), 0, 1, base);
    Quaternion expected;
    qmQuatMultiply(expected, Quaternion{0, 0, 0, -1}, base);
    EXPECT_EQ(out.y, expected.y);
    EXPECT_EQ(out.w, expected.w);
    qAnimDecodeQuat(out, r, 1, frames.data(), components.data(), 0, 0, base); // not smooth: the key as stored
    EXPECT_EQ(out.y, base.y);
    EXPECT_EQ(out.w, base.w);
}

TEST(qAnimDecode, QuaternionIntervalsUseThePolynomialSlerp)
{
    const std::vector<uint8_t> frames = U16s({0, 8}), components = U16s({0, 0, 0, 2, 2, 0, 0, 2});
    const AnimRange r = Range({0, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}); // (0, 0, 0, 1) and (1, 0, 0, 1)
    Quaternion out, expected;
    // 2 * 1024 is 2 / 8 of the interval from frame 0 to frame 8, the 0.25 handed to the reference
    // slerp.
    qAnimDecodeQuat(out, r, 2, frames.data(), components.data(), 2 * 1024, 0, qmIdentityQuat);
    qmQuatSlerpPoly(expected, Quaternion{0, 0, 0, 1}, Quaternion{1, 0, 0, 1}, 0.25f);
    EXPECT_EQ(out.x, expected.x);
    EXPECT_EQ(out.w, expected.w);
}

TEST(qAnimDecode, ScalarKeysAreInterleaved)
{
    // Pairs of frame and value: (0, 10), (4, 20), (8, 60). Offset 1 and step 0.5 decode these to
    // 6, 11 and 31. Time 6 is halfway from frame 4 to frame 8: 11 + 0.5 * 20 = 21.
    const std::vector<uint8_t> keys = U16s({0, 10, 4, 20, 8, 60});
    const AnimRange r = Range({1.0f}, {0.5f});
    float out = 0;
    qAnimDecodeScalar(&out, r, 3, keys.data(), 6 * 1024, 0);
    EXPECT_EQ(out, 11.0f + 0.5f * (31.0f - 11.0f));
    // Frame 8 is a key, so smooth decoding gives that key's value exactly.
    qAnimDecodeScalar(&out, r, 3, keys.data(), 8 * 1024, 1);
    EXPECT_EQ(out, 31.0f);
}

namespace
{
// Decodes a morph weight with the ranges used below (step 0.01, offset 0), written as q * step +
// offset to match the decoder's arithmetic.
float D(uint16_t q)
{
    return float(q) * 0.01f + 0.0f;
}

// Each key is a 16-bit frame, then the 16-bit weights in k.q, then the three target id bytes and a
// zero pad byte.
std::vector<uint8_t> MorphKeys(const std::vector<ActorImageBuilder::MorphKey>& keys)
{
    std::vector<uint8_t> out;
    for (const auto& k : keys)
    {
        auto put16 = [&](uint16_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
        put16(k.frame);
        for (uint16_t q : k.q)
            put16(q);
        out.insert(out.end(), {k.ids[0], k.ids[1], k.ids[2], 0});
    }
    return out;
}
} // namespace

TEST(qAnimDecode, MorphTargetAppearsFromTheEmptySlotsWeight)
{
    // Key i {4, 0, 0} and key i + 1 {4, 9, 0}; weights are q / 100.
    const auto keys = MorphKeys({{0, {50, 30, 0}, {4, 0, 0}}, {10, {10, 80, 0}, {4, 9, 0}}});
    const AnimRange r = Range({0, 0, 0}, {0.01f, 0.01f, 0.01f});
    float w[6];
    uint8_t ids[6];
    // 5 * 1024 is halfway between the two keys at frames 0 and 10. With only two keys the interval
    // is linear even though smooth is set.
    qAnimDecodeMorphWeights(w, ids, r, 2, keys.data(), 5 * 1024, 1);
    // The output lists the targets found in either key, 4 then 9, and zero fills the unused slots.
    const uint8_t expectedIds[6] = {4, 9, 0, 0, 0, 0};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(ids[k], expectedIds[k]) << k;
    EXPECT_EQ(w[0], D(50) + 0.5f * (D(10) - D(50))); // target 4 between its two weights
    EXPECT_EQ(w[1], D(30) + 0.5f * (D(80) - D(30))); // target 9 rises from key i's empty slot 1
    EXPECT_EQ(w[3], 0.0f);

    // On the exact key at frame 10, target 9 is back in slot 1 with its full weight D(80).
    qAnimDecodeMorphWeights(w, ids, r, 2, keys.data(), 10 * 1024, 0); // exact key
    EXPECT_EQ(ids[1], 9);
    EXPECT_EQ(w[1], D(80));
    EXPECT_EQ(ids[3], 0);
}

TEST(qAnimDecode, MorphTargetThatGoesFallsToZeroAndStopsTheSpline)
{
    // Four keys so that the middle interval could be smooth; target 4 leaves between keys 1 and 2.
    const auto keys = MorphKeys({{0, {20, 20, 0}, {4, 5, 0}},
                                 {10, {40, 60, 0}, {4, 5, 0}},
                                 {20, {70, 0, 0}, {5, 0, 0}},
                                 {30, {90, 0, 0}, {5, 0, 0}}});
    const AnimRange r = Range({0, 0, 0}, {0.01f, 0.01f, 0.01f});
    float w[6];
    uint8_t ids[6];
    // 15 * 1024 lies in the middle interval between keys 1 and 2, the one that has keys on both
    // sides.
    qAnimDecodeMorphWeights(w, ids, r, 4, keys.data(), 15 * 1024, 1);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], 5);
    EXPECT_EQ(w[0], D(40) + 0.5f * (0.0f - D(40)));  // falls towards 0, linearly
    EXPECT_EQ(w[1], D(60) + 0.5f * (D(70) - D(60))); // target 5 found in slot 0 of the next key
}

// ---- entry points over an image ----

namespace
{
// image points into bytes, so bytes must stay alive and unchanged while image is used. At turns an
// offset from the builder into a pointer within the image.
struct SampledImage
{
    std::vector<uint8_t> bytes;
    ActorImage image;
    const uint8_t* At(uint32_t offset) const { return image.base + offset; }
    // Builds the bytes and checks the image with TestStride before any sampling uses it.
    void Finish(ActorImageBuilder& b)
    {
        bytes = b.Build();
        image = ActorImage{bytes.data(), uint32_t(bytes.size())};
        ASSERT_EQ(qActorCheckImage(image, TestStride), nullptr);
    }
};
} // namespace

TEST(qAnimSample, ConstantPositionWinsOverAnyTrack)
{
    ActorImageBuilder b;
    const uint32_t node = b.AddNode(1, "root", 0);
    b.SetNodeFlags(node, 0x1);
    // Position range with offset (1.5, -2, 0.25) and flag 0x1. The track below holds keys of 5 and
    // 9, but the output must equal the offsets at every time.
    b.SetRange(node, ActorImageBuilder::Position, {1.5f, -2.0f, 0.25f}, {1, 1, 1}, 0x1);
    const uint32_t anim = b.AddAnim("idle", 0, 10, 0, 1);
    b.SetKeys(b.SetTracks(anim, 0), ActorImageBuilder::Position, {0, 10}, {5, 5, 5, 9, 9, 9});
    SampledImage s;
    s.Finish(b);
    // The animation's first frame, a time between keys, and its last frame.
    for (int32_t time : {0, 3000, 10 * 1024})
    {
        float out[3] = {};
        ASSERT_EQ(qAnimSamplePosition(out, s.image, s.At(anim), s.At(node), time), 1);
        EXPECT_EQ(out[0], 1.5f);
        EXPECT_EQ(out[1], -2.0f);
        EXPECT_EQ(out[2], 0.25f);
    }
}

TEST(qAnimSample, EmptyTracksLeaveTheOutputAndOneKeyIsConstant)
{
    ActorImageBuilder b;
    const uint32_t node = b.AddNode(1, "root", 0);
    b.SetNodeFlags(node, 0x7);
    b.SetRange(node, ActorImageBuilder::Scale, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    b.SetRange(node, ActorImageBuilder::Position, {0.3f, 0.52f, -0.3f}, {1, 1, 1});
    const uint32_t anim = b.AddAnim("idle", 2, 40, 0, 1);
    const uint32_t set = b.SetTracks(anim, 0);
    b.SetKeys(set, ActorImageBuilder::Scale, {7}, {2, 4, 6}); // one key, outside the animation's range
    b.SetKeys(set, ActorImageBuilder::Position, {7}, {0, 0, 0});
    SampledImage s;
    s.Finish(b);

    Quaternion q{9, 9, 9, 9};
    EXPECT_EQ(qAnimSampleOrientation(q, s.image, s.At(anim), s.At(node), 0), 0); // count 0, no block
    EXPECT_EQ(q.x, 9.0f);
    for (int32_t time : {2 * 1024, 7 * 1024, 40 * 1024})
    {
        float scale[3] = {};
        // The single scale key (2, 4, 6) with step 0.5 and offset 0 decodes to (1, 2, 3) at every
        // time, both inside and outside frame 7.
        ASSERT_EQ(qAnimSampleScale(scale, s.image, s.At(anim), s.At(node), time), 1);
        EXPECT_EQ(scale[0], 1.0f);
        EXPECT_EQ(scale[2], 3.0f);
        // Positions within 0.51 steps of zero snap to it: 0.3 does, 0.52 does not.
        float position[3] = {};
        ASSERT_EQ(qAnimSamplePosition(position, s.image, s.At(anim), s.At(node), time), 1);
        EXPECT_EQ(position[0], 0.0f);
        EXPECT_EQ(position[1], 0.52f);
        EXPECT_EQ(position[2], 0.0f);
    }
}

TEST(qAnimSample, FloatTracksWithoutKeysLeaveNoGap)
{
    ActorImageBuilder b;
    const uint32_t node = b.AddNode(1, "root", 0);
    b.SetNodeFlags(node, 0x8);
    // One (offset, step) pair per float track.
    b.SetFloatRanges(node, 1, {{0.0f, 1.0f}, {5.0f, 1.0f}, {-1.0f, 0.25f}});
    const uint32_t anim = b.AddAnim("idle", 0, 20, 0, 1);
    // Track 0 has keys (0, 10), (10, 30) and (20, 50), track 1 has none, and track 2 has the
    // single key (4, 8).
    b.SetFloatTracks(anim, 2, 1, {{{0, 10}, {10, 30}, {20, 50}}, {}, {{4, 8}}});
    SampledImage s;
    s.Finish(b);
    float out[8] = {};
    // The count of 2 and out[1] show that the keyless track takes no output slot. Track 0 at frame
    // 5 is halfway from 10 to 30, which is 20.
    ASSERT_EQ(qAnimSampleFloatTracks(out, s.image, s.At(anim), s.At(node), 5 * 1024), 2);
    EXPECT_EQ(out[0], 20.0f);
    EXPECT_EQ(out[1], -1.0f + 8.0f * 0.25f); // the single key, whatever the time
    float one = 0;
    // The single-track call returns 0 for track 1, which has no keys, and for index 3. For track 0
    // at its last key it returns 1 and gives 50.
    EXPECT_EQ(qAnimSampleFloatTrack(&one, s.image, s.At(anim), s.At(node), 5 * 1024, 1), 0);
    EXPECT_EQ(qAnimSampleFloatTrack(&one, s.image, s.At(anim), s.At(node), 20 * 1024, 0), 1);
    EXPECT_EQ(one, 50.0f);
    EXPECT_EQ(qAnimSampleFloatTrack(&one, s.image, s.At(anim), s.At(node), 0, 3), 0);
}
