// Pose buffers: mask runs, lerp and additive blends in both layouts, channels, shape weights, root motion.
#include "animgraph/AnimPose.h"

#include "kernel/qmInterpolation.h"
#include "kernel/qmQuaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Collects the half-open [begin, end) bone runs in the order ForEachMaskRun reports them; a null
// mask yields one run covering every bone.
std::vector<std::pair<uint32_t, uint32_t>> Runs(const BoneMask* mask, uint32_t count)
{
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    ForEachMaskRun(mask, count, [&](uint32_t a, uint32_t b) { runs.emplace_back(a, b); });
    return runs;
}

// Eight words hold up to 256 bones; a freshly initialised mask has every bone within the count
// set, as the first check of RunsStopAtTheBoneCount shows.
struct MaskStore
{
    uint32_t words[8] = {};
    BoneMask mask;
    explicit MaskStore(uint32_t bones) { BoneMaskInit(mask, words, bones); }
};

// A pose with distinct values per bone and float.
std::vector<float> MakePose(uint32_t bones, bool compact, float seed)
{
    // Compact bones hold position and rotation in 8 floats; the wide layout adds 4 scale floats,
    // so bone 2 starts at float 16 compact or 24 wide.
    const uint32_t stride = compact ? 8 : 12;
    std::vector<float> p(bones * stride);
    for (uint32_t b = 0; b < bones; ++b)
    {
        float* f = &p[b * stride];
        // Position floats: with seed 1 and bone 2 they are 1.5, 1.51, 1.52 and 1.53.
        for (int i = 0; i < 4; ++i)
            f[i] = seed + 0.25f * b + 0.01f * i;
        const float a = 0.1f * seed + 0.03f * b;
        // The rotation has unit length because 0.6² + 0.8² = 1, so sin²·1 + cos² = 1.
        Quaternion q{std::sin(a) * 0.6f, std::sin(a) * 0.8f, 0.0f, std::cos(a)};
        std::memcpy(f + 4, &q, sizeof q);
        if (!compact)
            for (int i = 8; i < 12; ++i)
                f[i] = 1.0f + 0.5f * seed + 0.01f * b + 0.001f * i;
    }
    return p;
}

// Reference: one bone at a time, testing the bit.
void ReferenceLerp(std::vector<float>& d, const std::vector<float>& s, uint32_t bones, bool compact, float t,
                   const BoneMask* mask)
{
    const uint32_t stride = compact ? 8 : 12;
    for (uint32_t b = 0; b < bones; ++b)
    {
        // The mask is consulted only below t 1; at t 1 every bone is copied whole, which the
        // test's t == 1 check relies on.
        if (t < 1.0f && mask && !BoneMaskTest(*mask, b))
            continue;
        float* x = &d[b * stride];
        const float* y = &s[b * stride];
        if (t >= 1.0f)
        {
            std::memcpy(x, y, stride * 4);
            continue;
        }
        // Only x, y and z are blended; position w keeps its value, and scale w (float 11) is
        // likewise left alone below.
        for (int i = 0; i < 3; ++i)
            x[i] = (1.0f - t) * x[i] + t * y[i];
        Quaternion q, a, c;
        std::memcpy(&a, x + 4, 16);
        std::memcpy(&c, y + 4, 16);
        // Using the same slerp routine matters, because the test compares results bit for bit with
        // memcmp rather than within a tolerance.
        qmQuatSlerpBisect(q, a, c, t);
        std::memcpy(x + 4, &q, 16);
        if (!compact)
            for (int i = 8; i < 11; ++i)
                x[i] = (1.0f - t) * x[i] + t * y[i];
    }
}

void ReferenceAdd(std::vector<float>& d, const std::vector<float>& s, uint32_t bones, bool compact, float w,
                  const BoneMask* mask)
{
    const uint32_t stride = compact ? 8 : 12;
    for (uint32_t b = 0; b < bones; ++b)
    {
        if (mask && !BoneMaskTest(*mask, b))
            continue;
        float* x = &d[b * stride];
        const float* y = &s[b * stride];
        // Additive blend: position gains w times the source, and rotation becomes q times r raised
        // to w, which at w 1 is the plain product q r.
        for (int i = 0; i < 3; ++i)
            x[i] += w * y[i];
        Quaternion q, r;
        std::memcpy(&q, x + 4, 16);
        std::memcpy(&r, y + 4, 16);
        qmQuatMultiplyPow(q, r, w);
        std::memcpy(x + 4, &q, 16);
        if (!compact) // scale adds its difference from 1
            for (int i = 8; i < 11; ++i)
                x[i] += w * (y[i] - 1.0f);
    }
}
} // namespace

TEST(AnimBoneMask, BitScanFindsEveryBit)
{
    // Setting bit 31 alongside checks that a higher bit never wins over the lowest one; at i 31
    // both values are the same.
    for (int32_t i = 0; i < 32; ++i)
    {
        EXPECT_EQ(LowestSetBit(1u << i), i);
        EXPECT_EQ(LowestSetBit((1u << i) | 0x80000000u), i);
    }
}

TEST(AnimBoneMask, RunsStopAtTheBoneCount)
{
    // 31, 32 and 33 bones sit just below, on and just above the first 32-bit word boundary.
    for (uint32_t bones : {31u, 32u, 33u})
    {
        SCOPED_TRACE(bones);
        MaskStore s(bones);
        EXPECT_EQ(Runs(&s.mask, bones), (std::vector<std::pair<uint32_t, uint32_t>>{{0, bones}}));
        // Stray bits above the count never count.
        s.words[0] = 0xFFFFFFFFu;
        s.words[1] = 0xFFFFFFFFu;
        EXPECT_EQ(Runs(&s.mask, bones), (std::vector<std::pair<uint32_t, uint32_t>>{{0, bones}}));
        // Bit number bones lies past the count, so it reads as clear even though the word has it
        // set.
        EXPECT_FALSE(BoneMaskTest(s.mask, bones));
        BoneMaskClearAll(s.mask);
        EXPECT_TRUE(Runs(&s.mask, bones).empty());
        // -1 means no set bit was found; the next clear bit from 0 is 0 itself.
        EXPECT_EQ(BoneMaskNextSet(s.mask, 0), -1);
        EXPECT_EQ(BoneMaskNextClear(s.mask, 0), 0);
        BoneMaskSet(s.mask, bones - 1, true);
        EXPECT_EQ(Runs(&s.mask, bones), (std::vector<std::pair<uint32_t, uint32_t>>{{bones - 1, bones}}));
        // Only the last bone is set and nothing clear lies at or after it within the count, so -1
        // comes back; the bits past the count are not reported as clear.
        EXPECT_EQ(BoneMaskNextClear(s.mask, bones - 1), -1);
    }
    MaskStore s(100);
    BoneMaskClearAll(s.mask);
    for (uint32_t b = 3; b < 40; ++b)
        BoneMaskSet(s.mask, b, true);
    BoneMaskSet(s.mask, 63, true);
    BoneMaskSet(s.mask, 64, true);
    for (uint32_t b = 90; b < 100; ++b)
        BoneMaskSet(s.mask, b, true);
    // Bones 3 to 39 give {3, 40}; bones 63 and 64 lie on either side of a word boundary yet merge
    // into {63, 65}; 90 to 99 give {90, 100}, closed at the count.
    EXPECT_EQ(Runs(&s.mask, 100), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 40}, {63, 65}, {90, 100}}));
    EXPECT_EQ(Runs(nullptr, 7), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 7}}));
    std::vector<std::pair<uint32_t, uint32_t>> clear;
    ForEachClearRun(s.mask, 100, [&](uint32_t a, uint32_t b) { clear.emplace_back(a, b); });
    // Clear runs are the complement within [0, 100); nothing follows 90 because bones 90 to 99 are
    // set.
    EXPECT_EQ(clear, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {40, 63}, {65, 90}}));
}

TEST(AnimPose, LerpAndAddMatchTheBoneByBoneReference)
{
    // 2 layouts × 3 bone counts × 3 t values × 3 mask kinds gives 54 combinations, each checked
    // against the reference.
    for (bool compact : {true, false})
        for (uint32_t bones : {31u, 32u, 33u})
            for (float t : {0.0f, 0.5f, 1.0f})
                for (int maskKind : {0, 1, 2})
                {
                    SCOPED_TRACE(testing::Message() << "compact " << compact << " bones " << bones << " t " << t
                                                    << " mask " << maskKind);
                    MaskStore s(bones);
                    // Mask kind 0 passes no mask, 1 a full mask, and 2 a mask with every even bone
                    // cleared, so only odd bones blend below t 1.
                    if (maskKind == 2)
                        for (uint32_t b = 0; b < bones; b += 2)
                            BoneMaskSet(s.mask, b, false);
                    const BoneMask* mask = maskKind ? &s.mask : nullptr;
                    const std::vector<float> src = MakePose(bones, compact, 3.0f);
                    const std::vector<float> start = MakePose(bones, compact, 1.0f);

                    std::vector<float> dst = start, ref = start;
                    LerpPose(PoseView{dst.data(), bones, compact}, PoseView{const_cast<float*>(src.data()), bones, compact},
                             t, mask);
                    ReferenceLerp(ref, src, bones, compact, t, mask);
                    // memcmp demands bit-identical floats, so the library's arithmetic order must
                    // match the reference exactly.
                    EXPECT_EQ(std::memcmp(dst.data(), ref.data(), dst.size() * 4), 0);
                    const uint32_t stride = compact ? 8 : 12;
                    if (t == 1.0f) // every bone copied, whatever the mask
                    {
                        EXPECT_EQ(std::memcmp(dst.data(), src.data(), dst.size() * 4), 0);
                    }
                    // At t 0 only the four position floats of each bone are checked against the
                    // start pose.
                    if (t == 0.0f)
                    {
                        for (uint32_t b = 0; b < bones; ++b)
                            for (int i = 0; i < 4; ++i)
                                EXPECT_EQ(dst[b * stride + i], start[b * stride + i]);
                    }

                    dst = start;
                    ref = start;
                    // t is reused as the additive weight, so this covers weights 0, 0.5 and 1.
                    AddPoseWeighted(PoseView{dst.data(), bones, compact},
                                    PoseView{const_cast<float*>(src.data()), bones, compact}, t, mask);
                    ReferenceAdd(ref, src, bones, compact, t, mask);
                    EXPECT_EQ(std::memcmp(dst.data(), ref.data(), dst.size() * 4), 0);
                }
}

TEST(AnimPose, AddIsDestinationTimesSourcePowerAndNeverCopies)
{
    const float a = 0.4f;
    CompactBonePose d{{1, 2, 3, 1}, {0, 0, std::sin(a), std::cos(a)}};
    const CompactBonePose s{{10, 20, 30, 5}, {0, std::sin(0.6f), 0, std::cos(0.6f)}};
    CompactBonePose expect = d;
    qmQuatMultiplyPow(expect.rotation, s.rotation, 1.0f);
    AddPoseWeighted(PoseView{&d, 1, true}, PoseView{const_cast<CompactBonePose*>(&s), 1, true}, 1.0f, nullptr);
    // Positions add: 1 + 10 = 11 and 3 + 30 = 33.
    EXPECT_EQ(d.position.x, 11.0f);
    EXPECT_EQ(d.position.z, 33.0f);
    EXPECT_EQ(d.position.w, 1.0f); // w is never blended
    EXPECT_EQ(std::memcmp(&d.rotation, &expect.rotation, 16), 0);
    // q r^1 is the product q r, not r.
    Quaternion product = {0, 0, std::sin(a), std::cos(a)};
    qmQuatMultiply(product, product, s.rotation);
    EXPECT_NEAR(d.rotation.x, product.x, 1e-5f);
    EXPECT_NEAR(d.rotation.y, product.y, 1e-5f);
}

TEST(AnimPose, ResetAndCopy)
{
    std::vector<float> p = MakePose(3, false, 2.0f), q(36, 9.0f);
    ResetPose(PoseView{p.data(), 3, false});
    // Reset bone: position (0, 0, 0, 1), identity rotation, scale (1, 1, 1, 0).
    const float reset[12] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0};
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(std::memcmp(&p[b * 12], reset, sizeof reset), 0);
    // The destination comes first, so q receives p's values.
    CopyPose(PoseView{q.data(), 3, false}, PoseView{p.data(), 3, false});
    EXPECT_EQ(p, q);
    // Layouts that differ are not mixed.
    std::vector<float> c(24, 5.0f);
    // The compact and wide views differ, so nothing is copied and c keeps its 5.
    CopyPose(PoseView{c.data(), 3, true}, PoseView{p.data(), 3, false});
    EXPECT_EQ(c[0], 5.0f);
}

TEST(AnimPose, ChannelsFollowTheirOwningBone)
{
    // Each entry's first value is the bone that owns the channel, as the cases show: bones 0, 5
    // and 40.
    const AnimChannelEntry table[3] = {{0, {0, 0}, 0}, {5, {0, 0}, 1}, {40, {0, 0}, 2}};
    MaskStore s(33);
    BoneMaskSet(s.mask, 5, false);
    struct Case
    {
        float t;
        const BoneMask* mask;
        float expect[3];
    };
    // Unmasked at 0.5 each channel moves halfway: 1→3 gives 2, 2→4 gives 3, 3→5 gives 4; with the
    // mask, bone 5 is off and bone 40 is not below the count of 33, so channels 1 and 2 keep 2 and
    // 3.
    const Case cases[] = {
        {0.5f, nullptr, {2.0f, 3.0f, 4.0f}},
        {0.5f, &s.mask, {2.0f, 2.0f, 3.0f}}, // bone 5 masked off, bone 40 past the count
        {1.0f, &s.mask, {3.0f, 4.0f, 5.0f}}, // t 1 copies every channel
    };
    for (const Case& c : cases)
    {
        float dst[3] = {1.0f, 2.0f, 3.0f};
        const float src[3] = {3.0f, 4.0f, 5.0f};
        LerpChannels(dst, src, 3, table, c.t, c.mask);
        EXPECT_EQ(dst[0], c.expect[0]);
        EXPECT_EQ(dst[1], c.expect[1]);
        EXPECT_EQ(dst[2], c.expect[2]);
    }
    float dst[3] = {1.0f, 2.0f, 3.0f};
    const float src[3] = {3.0f, 4.0f, 5.0f};
    // Weight 2 gives channel 0 the value 1 + 2·3 = 7; channels 1 and 2 are skipped for the same
    // reasons as in the masked lerp.
    AddChannelsWeighted(dst, src, 3, table, 2.0f, &s.mask);
    EXPECT_EQ(dst[0], 7.0f);
    EXPECT_EQ(dst[1], 2.0f);
    EXPECT_EQ(dst[2], 3.0f);
}

TEST(AnimPose, ShapeWeightsDenseAndSparse)
{
    // As the cases show, list entries are one-based: 4 names weight 3 and 2 names weight 1.
    const uint8_t list[3] = {4, 0, 2}; // weights 4 and 2; 0 names nothing
    ShapeWeightDesc dense{0, 0, list, 3};
    ShapeWeightDesc sparse{1, 1, list, 3};
    ShapeWeightDesc listedButDisabled{1, 0, list, 3};
    struct Case
    {
        const ShapeWeightDesc* desc;
        float lerp[5]; // after a lerp at 0.5 from 0 towards 2
    };
    // Dense lerps the first three weights (the count) from 0 halfway to 2, giving 1; sparse
    // touches only weights 3 and 1; an enabled word of 0 falls back to dense even with a list.
    const Case cases[] = {
        {&dense, {1, 1, 1, 0, 0}},
        {&sparse, {0, 1, 0, 1, 0}},
        {&listedButDisabled, {1, 1, 1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        float d[5] = {}, s[5] = {2, 2, 2, 2, 2};
        ShapeWeights dst{d, 5, c.desc}, src{s, 5, c.desc};
        LerpShapeWeights(dst, src, 0.5f);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(d[i], c.lerp[i]) << i;
        AddShapeWeighted(dst, src, 1.0f);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(d[i], c.lerp[i] ? c.lerp[i] + 2.0f : 0.0f) << i;
        ClearShapeWeights(dst);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(d[i], 0.0f);
        CopyShapeWeights(dst, src);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(d[i], c.lerp[i] ? 2.0f : 0.0f) << i;
    }
    // Sparse clearing leaves unlisted weights alone.
    float d[5] = {7, 7, 7, 7, 7};
    ShapeWeights w{d, 5, &sparse};
    ClearShapeWeights(w);
    EXPECT_EQ(d[0], 7.0f);
    EXPECT_EQ(d[1], 0.0f);
    EXPECT_EQ(d[3], 0.0f);
    // An index past the array is ignored.
    const uint8_t bad[1] = {200};
    ShapeWeightDesc out{1, 1, bad, 1};
    ShapeWeights o{d, 5, &out};
    // One-based 200 lies far past the five weights; no expectation follows, the call only has to
    // skip it.
    ClearShapeWeights(o);
}

TEST(AnimPose, TopShapeWeightsKeepTheSixLargest)
{
    struct Case
    {
        std::vector<float> weights;
        int32_t mode;
        std::vector<uint8_t> list;
        uint8_t index[6];
        float weight[6];
    };
    // Mode 2 scans every weight and slot indices are one-based, so index 1 is weight 0; in the
    // second case 0.6 beats 0.5 in slot 0 and takes it as index 7.
    const Case cases[] = {
        // Seven positive: the seventh is smaller than all six kept and dropped.
        {{0.5f, 0.9f, 0.3f, 0.7f, 0.2f, 0.8f, 0.1f}, 2, {}, {1, 2, 3, 4, 5, 6}, {0.5f, 0.9f, 0.3f, 0.7f, 0.2f, 0.8f}},
        // A larger seventh replaces the first smaller slot in slot order.
        {{0.5f, 0.9f, 0.3f, 0.7f, 0.2f, 0.8f, 0.6f}, 2, {}, {7, 2, 3, 4, 5, 6}, {0.6f, 0.9f, 0.3f, 0.7f, 0.2f, 0.8f}},
        // Zero and negative weights are no candidates; unfilled slots stay empty.
        {{0.0f, -1.0f, 0.4f}, 2, {}, {3, 0, 0, 0, 0, 0}, {0.4f, 0, 0, 0, 0, 0}},
        // Other modes read the index list in list order, whatever the enabled word.
        {{0.1f, 0.2f, 0.3f, 0.4f}, 0, {4, 0, 1}, {4, 1, 0, 0, 0, 0}, {0.4f, 0.1f, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        std::vector<float> w = c.weights;
        // The count is the number of weights in mode 2 and the list length otherwise.
        ShapeWeightDesc desc{c.mode, 0, c.list.empty() ? nullptr : c.list.data(),
                             static_cast<int32_t>(c.mode == 2 ? w.size() : c.list.size())};
        ShapeWeights sw{w.data(), static_cast<uint32_t>(w.size()), &desc};
        ShapeSlot slots[6];
        // Filling with 0xCD means unused slots pass only if PickTopShapeWeights writes them to
        // zero itself.
        std::memset(slots, 0xCD, sizeof slots);
        PickTopShapeWeights(slots, sw);
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ(slots[i].index, c.index[i]) << i;
            EXPECT_EQ(slots[i].weight, c.weight[i]) << i;
        }
    }
}

TEST(AnimPose, RootMotionBlendAndReset)
{
    RootMotion a, b;
    a.translation = {1, 2, 3, 1};
    b.translation = {3, 4, 5, 9};
    b.rotation = {0, 0, std::sin(0.5f), std::cos(0.5f)};
    RootMotion half = a;
    // Translation x, y and z lerp: (1 + 3) / 2 = 2 and (3 + 5) / 2 = 4, while w stays 1 from a
    // although b's w is 9.
    LerpRootMotion(half, b, 0.5f);
    EXPECT_EQ(half.translation.x, 2.0f);
    EXPECT_EQ(half.translation.z, 4.0f);
    EXPECT_EQ(half.translation.w, 1.0f);
    Quaternion q;
    qmQuatSlerpBisect(q, a.rotation, b.rotation, 0.5f);
    EXPECT_EQ(std::memcmp(&q, &half.rotation, 16), 0);
    CopyRootMotion(a, b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // Reset gives translation (0, 0, 0, 1) and a rotation with w 1.
    ResetRootMotion(a);
    EXPECT_EQ(a.translation.w, 1.0f);
    EXPECT_EQ(a.rotation.w, 1.0f);
    EXPECT_EQ(a.translation.x, 0.0f);
}
