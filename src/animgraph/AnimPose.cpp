// Pose blend operations: whole-buffer copies where a factor reaches 1, mask runs otherwise.
#include "animgraph/AnimPose.h"

#include "kernel/qmInterpolation.h"
#include "kernel/qmQuaternion.h"

#include <cstring>
#include <emmintrin.h>

namespace
{
inline float Mix(float d, float s, float t)
{
    // t = 0 keeps d and t = 1 gives s; t is not clamped, so a value outside [0, 1] extrapolates.
    return (1.0f - t) * d + t * s;
}

template <typename Bone> Bone* Bones(const PoseView& v)
{
    return static_cast<Bone*>(v.bones);
}

bool SameShape(const PoseView& a, const PoseView& b)
{
    // Both buffers must exist and share a layout; their bone counts may differ, and callers touch
    // only the common prefix.
    return a.bones && b.bones && a.compact == b.compact;
}

uint32_t CommonCount(const PoseView& a, const PoseView& b)
{
    return a.boneCount < b.boneCount ? a.boneCount : b.boneCount;
}

// Four floats at a time: the same products and sums as one by one (no contraction), the w word kept.
const __m128 kKeepW = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));

inline void MixXyz(Vec4& d, const Vec4& s, __m128 keep, __m128 t)
{
    const __m128 dv = _mm_loadu_ps(&d.x);
    const __m128 r = _mm_add_ps(_mm_mul_ps(keep, dv), _mm_mul_ps(t, _mm_loadu_ps(&s.x)));
    // kKeepW has all bits set only in the highest lane, so x, y and z come from the blend and w
    // from the old d. Example: d (1, 2, 3, 9), s (5, 6, 7, 0) and t 0.25 (keep 0.75) give (2, 3,
    // 4, 9).
    _mm_storeu_ps(&d.x, _mm_or_ps(_mm_and_ps(kKeepW, dv), _mm_andnot_ps(kKeepW, r)));
}

inline void AddXyz(Vec4& d, const Vec4& s, __m128 w, __m128 origin)
{
    const __m128 dv = _mm_loadu_ps(&d.x);
    // Each lane gets d + w x (s - origin); origin is zero for positions and one for scale.
    // Example: a scale x of 2 at w 0.5 adds 0.5 to d.x.
    const __m128 r = _mm_add_ps(dv, _mm_mul_ps(w, _mm_sub_ps(_mm_loadu_ps(&s.x), origin)));
    _mm_storeu_ps(&d.x, _mm_or_ps(_mm_and_ps(kKeepW, dv), _mm_andnot_ps(kKeepW, r)));
}

template <typename Bone> void LerpRun(Bone* d, const Bone* s, uint32_t start, uint32_t stop, float t)
{
    const __m128 keep = _mm_set1_ps(1.0f - t), take = _mm_set1_ps(t);
    for (uint32_t i = start; i < stop; ++i)
    {
        MixXyz(d[i].position, s[i].position, keep, take);
        // The old rotation is copied first so the call's destination, d[i].rotation, is not also
        // passed as its input.
        const Quaternion a = d[i].rotation;
        qmQuatSlerpBisect(d[i].rotation, a, s[i].rotation, t);
        // Only the full layout has a scale; the size test picks it at compile time.
        if constexpr (sizeof(Bone) == sizeof(FullBonePose))
            MixXyz(d[i].scale, s[i].scale, keep, take);
    }
}

template <typename Bone> void AddRun(Bone* d, const Bone* s, uint32_t start, uint32_t stop, float w)
{
    const __m128 weight = _mm_set1_ps(w), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (uint32_t i = start; i < stop; ++i)
    {
        AddXyz(d[i].position, s[i].position, weight, zero);
        qmQuatMultiplyPow(d[i].rotation, s[i].rotation, w);
        // Scale is a factor: a layer adds its difference from 1, so an unscaled layer adds nothing.
        if constexpr (sizeof(Bone) == sizeof(FullBonePose))
            AddXyz(d[i].scale, s[i].scale, weight, one);
    }
}

// Visits the used shape entries (0-based) of a descriptor in the blend operations' reading.
template <typename Fn> void ForEachUsedShape(const ShapeWeights& w, Fn&& fn)
{
    const ShapeWeightDesc* d = w.desc;
    const int32_t n = d ? d->denseCount : static_cast<int32_t>(w.count);
    // Mode 1 with enabled reads the 1-based index list and skips zero entries and entries past
    // count. Example: indices {3, 0, 9} with count 4 visit only entry 2. A mode-1 descriptor with
    // no list visits nothing.
    if (d && d->mode == 1 && d->enabled)
    {
        for (int32_t i = 0; d->indices && i < n; ++i)
            if (d->indices[i] && d->indices[i] <= w.count)
                fn(d->indices[i] - 1u);
        return;
    }
    // Otherwise the first denseCount entries are visited, or count entries without a descriptor,
    // and never any entry past count.
    for (int32_t i = 0; i < n && static_cast<uint32_t>(i) < w.count; ++i)
        fn(static_cast<uint32_t>(i));
}

template <typename Fn>
void ForEachMaskedChannel(uint32_t count, const AnimChannelEntry* table, const BoneMask* mask, Fn&& fn)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!mask || (table && BoneMaskTest(*mask, table[i].bone)))
            fn(i);
}
} // namespace

void CopyPose(PoseView dst, const PoseView& src)
{
    if (!SameShape(dst, src))
        return;
    // Only the common bone prefix is copied; the extra bones of the longer buffer keep their
    // values.
    std::memcpy(dst.bones, src.bones, static_cast<size_t>(CommonCount(dst, src)) * BonePoseSize(dst.compact));
}

void ResetPose(PoseView dst)
{
    if (!dst.bones)
        return;
    for (uint32_t i = 0; i < dst.boneCount; ++i)
    {
        if (dst.compact)
            Bones<CompactBonePose>(dst)[i] = CompactBonePose{{0, 0, 0, 1}, {0, 0, 0, 1}};
        else
            Bones<FullBonePose>(dst)[i] =
                FullBonePose{{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 0}}; // identity scale
    }
}

void LerpPose(PoseView dst, const PoseView& src, float t, const BoneMask* mask)
{
    if (!SameShape(dst, src))
        return;
    // At t of 1 or more the mask is ignored: every common bone is copied, not only the masked
    // runs.
    if (t >= 1.0f)
    {
        CopyPose(dst, src);
        return;
    }
    // The callback receives runs of bones [start, stop) below the common count.
    ForEachMaskRun(mask, CommonCount(dst, src), [&](uint32_t start, uint32_t stop) {
        if (dst.compact)
            LerpRun(Bones<CompactBonePose>(dst), Bones<CompactBonePose>(src), start, stop, t);
        else
            LerpRun(Bones<FullBonePose>(dst), Bones<FullBonePose>(src), start, stop, t);
    });
}

void AddPoseWeighted(PoseView dst, const PoseView& src, float w, const BoneMask* mask)
{
    if (!SameShape(dst, src))
        return;
    ForEachMaskRun(mask, CommonCount(dst, src), [&](uint32_t start, uint32_t stop) {
        if (dst.compact)
            AddRun(Bones<CompactBonePose>(dst), Bones<CompactBonePose>(src), start, stop, w);
        else
            AddRun(Bones<FullBonePose>(dst), Bones<FullBonePose>(src), start, stop, w);
    });
}

void LerpChannels(float* dst, const float* src, uint32_t count, const AnimChannelEntry* table, float t,
                  const BoneMask* mask)
{
    if (!dst || !src)
        return;
    // At t of 1 or more all count values are copied, regardless of mask and table.
    if (t >= 1.0f)
    {
        std::memcpy(dst, src, count * sizeof(float));
        return;
    }
    ForEachMaskedChannel(count, table, mask, [&](uint32_t i) { dst[i] = Mix(dst[i], src[i], t); });
}

void AddChannelsWeighted(float* dst, const float* src, uint32_t count, const AnimChannelEntry* table, float w,
                         const BoneMask* mask)
{
    if (!dst || !src)
        return;
    // w is not clamped, and channels outside the mask keep their values.
    ForEachMaskedChannel(count, table, mask, [&](uint32_t i) { dst[i] += w * src[i]; });
}

void LerpShapeWeights(ShapeWeights& dst, const ShapeWeights& src, float t)
{
    if (!dst.weights || !src.weights)
        return;
    if (t >= 1.0f)
    {
        CopyShapeWeights(dst, src);
        return;
    }
    // The visited set comes from dst's descriptor; entries that src lacks are left unchanged.
    ForEachUsedShape(dst, [&](uint32_t i) {
        if (i < src.count)
            dst.weights[i] = t * src.weights[i] + (1.0f - t) * dst.weights[i];
    });
}

void AddShapeWeighted(ShapeWeights& dst, const ShapeWeights& src, float w)
{
    if (!dst.weights || !src.weights)
        return;
    ForEachUsedShape(dst, [&](uint32_t i) {
        if (i < src.count)
            dst.weights[i] += w * src.weights[i];
    });
}

void CopyShapeWeights(ShapeWeights& dst, const ShapeWeights& src)
{
    if (!dst.weights || !src.weights)
        return;
    ForEachUsedShape(dst, [&](uint32_t i) {
        if (i < src.count)
            dst.weights[i] = src.weights[i];
    });
}

void ClearShapeWeights(ShapeWeights& dst)
{
    if (!dst.weights)
        return;
    // With an enabled list only the listed entries are zeroed; otherwise all count floats are
    // zeroed.
    if (dst.desc && dst.desc->mode == 1 && dst.desc->enabled)
        ForEachUsedShape(dst, [&](uint32_t i) { dst.weights[i] = 0.0f; });
    else
        std::memset(dst.weights, 0, dst.count * sizeof(float));
}

void LerpRootMotion(RootMotion& dst, const RootMotion& src, float t)
{
    // Only x, y and z blend; the translation's w is kept.
    dst.translation.x = Mix(dst.translation.x, src.translation.x, t);
    dst.translation.y = Mix(dst.translation.y, src.translation.y, t);
    dst.translation.z = Mix(dst.translation.z, src.translation.z, t);
    const Quaternion a = dst.rotation;
    qmQuatSlerpBisect(dst.rotation, a, src.rotation, t);
}

void CopyRootMotion(RootMotion& dst, const RootMotion& src)
{
    dst = src;
}

void ResetRootMotion(RootMotion& dst)
{
    dst = RootMotion{};
}

void PickTopShapeWeights(ShapeSlot slots[6], const ShapeWeights& w)
{
    int filled = 0;
    auto offer = [&](uint32_t index1) {
        // Indices are 1-based; 0, indices past count and indices past 255, which would not fit the
        // slot's byte, are dropped.
        if (index1 == 0 || index1 > w.count || index1 > 255)
            return;
        const float weight = w.weights[index1 - 1];
        // The test is written as a negation so a NaN weight is rejected along with zero and
        // negative ones.
        if (!(weight > 0.0f))
            return;
        if (filled < 6)
        {
            slots[filled++] = ShapeSlot{static_cast<uint8_t>(index1), weight};
            return;
        }
        // When all six slots are full, the candidate replaces the first slot in order that is
        // lighter than it, not the lightest. Example: slots (0.2, 0.1, …) and a candidate of 0.15
        // replace slot 1.
        for (int s = 0; s < 6; ++s)
            if (slots[s].weight < weight)
            {
                slots[s] = ShapeSlot{static_cast<uint8_t>(index1), weight};
                return;
            }
    };
    const ShapeWeightDesc* d = w.desc;
    if (w.weights)
    {
        // Mode 2 offers entries 1..denseCount and other descriptors offer their list; with no
        // descriptor or list nothing is offered.
        if (d && d->mode == 2)
            for (int32_t i = 1; i <= d->denseCount; ++i)
                offer(static_cast<uint32_t>(i));
        else if (d && d->indices)
            for (int32_t i = 0; i < d->denseCount; ++i)
                offer(d->indices[i]);
    }
    // Unfilled slots are zeroed so the caller always reads six defined slots.
    for (int s = filled; s < 6; ++s)
        slots[s] = ShapeSlot{0, 0.0f};
}
