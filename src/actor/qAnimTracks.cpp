// Key-track decoders and sampling: key search, linear, spherical and Catmull-Rom interpolation of
// quantised keys read in place.
#include "actor/qAnimTracks.h"

#include "kernel/qmInterpolation.h"
#include "kernel/qmQuaternion.h"

#include <algorithm>
#include <cmath>

namespace
{
// qAnimSampleFloatTracks stops writing once this many values are out, however many tracks the set
// lists.
constexpr uint32_t kFloatTrackRoom = 8; // callers' value blocks hold 8 floats

// Reads the uint16 frame number that opens key i; stride is the byte distance between keys: 2 for
// a separate frame array, 4 for scalar keys, 12 for morph keys.
inline int32_t FrameOf(const uint8_t* keys, uint32_t stride, uint32_t i)
{
    return qkLoadU16(keys + i * stride);
}

// Example: q 200 with step 0.005 and offset -1 gives 0.0.
inline float Decode(uint16_t q, float step, float offset)
{
    return float(q) * step + offset;
}

// A time outside the track is taken at its nearer end key.
inline int32_t ClampTime(const uint8_t* keys, uint32_t stride, uint32_t n, int32_t time)
{
    // Frames count whole key frames, so they are scaled by 1024 into time units; with end frames 3
    // and 10 the time is held within 3072 to 10240. Needs n of at least 1, which every decoder
    // checks before calling.
    const int32_t first = FrameOf(keys, stride, 0) * 1024, last = FrameOf(keys, stride, n - 1) * 1024;
    return time < first ? first : (time > last ? last : time);
}

// Binary search on [lo, hi] for the last key whose frame is at most f.
int32_t Search(const uint8_t* keys, uint32_t stride, int32_t lo, int32_t hi, int32_t f)
{
    // Each pass shrinks [lo, hi], so the loop ends on an exact frame or when the range empties.
    // Frames {0, 4, 8} with f 5: mid 1 (frame 4) moves lo to 2, then mid 2 (frame 8) drops hi
    // below lo, so key 1 is answered. When every frame is above f the answer is 0.
    for (;;)
    {
        const int32_t mid = (lo + hi) / 2;
        const int32_t at = FrameOf(keys, stride, uint32_t(mid));
        if (at == f)
            return mid;
        if (at > f)
        {
            hi = mid - 1;
            if (hi < lo)
                return mid > 0 ? mid - 1 : 0;
        }
        else
        {
            lo = mid + 1;
            if (hi < lo)
                return mid;
        }
    }
}

// The two non-binary kinds short-cut two-key tracks; on longer tracks Windowed narrows the search
// by the frame gap while TwoKeys searches the whole track.
enum class Find
{
    Binary,   // scalar and morph decoders
    TwoKeys,  // 3-vector and quaternion decoders, repeated variants
    Windowed, // 3-vector and quaternion decoders, plain variants
};

// Index of the key the time starts from.
[[gnu::always_inline]] inline uint32_t FindKey(const uint8_t* keys, uint32_t stride, uint32_t n, int32_t time,
                                               Find how, bool repeated)
{
    // Times reaching here are clamped to the track, so never negative; the shift keeps the whole
    // frame, e.g. 5632 is frame 5.
    const int32_t f = time >> 10;
    int32_t i;
    // After clamping f is at most the second key's frame, so key 1 is chosen only on that exact
    // frame.
    if (how != Find::Binary && n == 2)
        i = f == FrameOf(keys, stride, 1) ? 1 : 0;
    else if (how == Find::Windowed && n > 2)
    {
        // Frames rise by whole frames, so the key lies within the frame gap below g.
        const int32_t first = FrameOf(keys, stride, 0);
        // Key k lies at least k frames after the first, so the wanted key is at most f minus the
        // first frame, and it cannot be more than frame[g] - f keys below g. Frames {0, 1, 2, 10,
        // 11} with f 5: g is 4, lo is 4 - 6 clamped to 0, and the search answers 2; frames {0, 1,
        // 2, 3, 4} with f 3 give g 3, lo 3 and a one-key search.
        const int32_t g = std::min(int32_t(n) - 1, f - first);
        const int32_t lo = std::max(0, g - (FrameOf(keys, stride, uint32_t(g)) - f));
        i = Search(keys, stride, std::min(lo, g), g, f);
    }
    else
        i = Search(keys, stride, 0, int32_t(n) - 1, f);
    // With repeated frames two keys may share frame f; the later one is taken, so sampling exactly
    // there reads its value and interpolation leaves from it. Only one following key is checked.
    if (repeated && FrameOf(keys, stride, uint32_t(i)) == f && uint32_t(i) + 1 < n &&
        FrameOf(keys, stride, uint32_t(i) + 1) == f)
        ++i;
    return uint32_t(i);
}

// Where the time lies after key i: exact (u unused) or the fraction towards key i + 1.
bool Between(const uint8_t* keys, uint32_t stride, uint32_t n, uint32_t i, int32_t time, float* u)
{
    // False when the time sits exactly on key i or key i is the last one. Key frames 4 and 6 with
    // time 5120 give u = 1024 / 2048 = 0.5.
    const int32_t at = FrameOf(keys, stride, i) * 1024;
    if (at == time || i + 1 >= n)
        return false;
    const int32_t next = FrameOf(keys, stride, i + 1) * 1024;
    *u = float(uint32_t(time - at)) / float(uint32_t(next - at));
    return true;
}

// Catmull-Rom reads keys i-1 to i+2, so it needs one key before and two after; with n 4 only i 1
// qualifies and other spans fall back to the straight blend.
inline bool SmoothSpan(int smooth, uint32_t i, uint32_t n)
{
    return smooth && i >= 1 && i + 3 <= n;
}

// Keys are three uint16 (6 bytes) in a block after the frames; component c decodes with range slot
// c.
Vec3 DecodeVec3(const AnimRange& r, const uint8_t* components, uint32_t k)
{
    const uint8_t* c = components + k * 6;
    return {Decode(qkLoadU16(c), r.step[0], r.offset[0]), Decode(qkLoadU16(c + 2), r.step[1], r.offset[1]),
            Decode(qkLoadU16(c + 4), r.step[2], r.offset[2])};
}

// Four uint16 per key (8 bytes), decoded with range slots 0 to 3 in order.
Quaternion DecodeQuat(const AnimRange& r, const uint8_t* components, uint32_t k)
{
    const uint8_t* c = components + k * 8;
    return {Decode(qkLoadU16(c), r.step[0], r.offset[0]), Decode(qkLoadU16(c + 2), r.step[1], r.offset[1]),
            Decode(qkLoadU16(c + 4), r.step[2], r.offset[2]),
            Decode(qkLoadU16(c + 6), r.step[3], r.offset[3])};
}

// Shared by both vec3 decoders: clamp, find the key, then take it exactly, or blend with
// Catmull-Rom or linearly. Repeated tracks never take the Catmull-Rom branch. n of 0 leaves out
// unwritten.
void Vec3At(float out[3], const AnimRange& r, uint32_t n, const uint8_t* frames, const uint8_t* components,
            int32_t time, int smooth, bool repeated)
{
    if (n == 0)
        return;
    time = ClampTime(frames, 2, n, time);
    const uint32_t i = FindKey(frames, 2, n, time, repeated ? Find::TwoKeys : Find::Windowed, repeated);
    Vec3 v;
    float u;
    if (!Between(frames, 2, n, i, time, &u))
        v = DecodeVec3(r, components, i);
    else if (!repeated && SmoothSpan(smooth, i, n))
        qmVec3CatmullRom(v, u, DecodeVec3(r, components, i - 1), DecodeVec3(r, components, i),
                         DecodeVec3(r, components, i + 1), DecodeVec3(r, components, i + 2));
    else
    {
        const Vec3 a = DecodeVec3(r, components, i), b = DecodeVec3(r, components, i + 1);
        // Per-component linear blend, u 0 at key i rising towards 1 at key i + 1.
        v = {a.x + u * (b.x - a.x), a.y + u * (b.y - a.y), a.z + u * (b.z - a.z)};
    }
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

// Same shape as Vec3At, except that repeated tracks may still use Catmull-Rom, the straight blend
// is spherical, and base is multiplied in last.
void QuatAt(Quaternion& out, const AnimRange& r, uint32_t n, const uint8_t* frames, const uint8_t* components,
            int32_t time, int smooth, const Quaternion& base, bool repeated)
{
    if (n == 0)
        return;
    time = ClampTime(frames, 2, n, time);
    const uint32_t i = FindKey(frames, 2, n, time, repeated ? Find::TwoKeys : Find::Windowed, repeated);
    Quaternion q;
    float u;
    if (!Between(frames, 2, n, i, time, &u))
        q = DecodeQuat(r, components, i);
    else if (SmoothSpan(smooth, i, n))
        qmQuatCatmullRom(q, u, DecodeQuat(r, components, i - 1), DecodeQuat(r, components, i),
                         DecodeQuat(r, components, i + 1), DecodeQuat(r, components, i + 2));
    else
        qmQuatSlerpPoly(q, DecodeQuat(r, components, i), DecodeQuat(r, components, i + 1), u);
    // Runs whenever smooth is set, on exact keys and spherical blends as well as Catmull-Rom
    // spans.
    if (smooth)
    {
        // Smooth keys hold the square root of the rotation: square it back.
        const float xyz = q.x * q.x + q.y * q.y + q.z * q.z, ww = q.w * q.w;
        // Dividing by the squared length makes the result unit length even when interpolation left
        // q shorter than one.
        const float inv = 1.0f / (xyz + ww);
        q = {2.0f * q.w * q.x * inv, 2.0f * q.w * q.y * inv, 2.0f * q.w * q.z * inv, (xyz - ww) * inv};
    }
    qmQuatMultiply(out, q, base);
}

// Scalar keys interleave {frame, value} in 4 bytes, so the value sits 2 bytes in; only range slot
// 0 is read and the key search is always binary.
void ScalarAt(float* out, const AnimRange& r, uint32_t n, const uint8_t* keys, int32_t time, int smooth,
              bool repeated)
{
    if (n == 0)
        return;
    time = ClampTime(keys, 4, n, time);
    const uint32_t i = FindKey(keys, 4, n, time, Find::Binary, repeated);
    auto value = [&](uint32_t k) { return Decode(qkLoadU16(keys + k * 4 + 2), r.step[0], r.offset[0]); };
    float u;
    if (!Between(keys, 4, n, i, time, &u))
        *out = value(i);
    else if (SmoothSpan(smooth, i, n))
        qmCatmullRom(out, u, value(i - 1), value(i), value(i + 1), value(i + 2));
    else
        *out = value(i) + u * (value(i + 1) - value(i));
}

// Morph keys are 12 bytes: frame, three uint16 weights at bytes 2, 4 and 6, three target ids at
// bytes 8 to 10. Output slots 0-2 follow key i's targets and slots 3-5 take targets only key i + 1
// has, so weights pair up by id rather than by slot.
void MorphAt(float weights[6], uint8_t ids[6], const AnimRange& r, uint32_t n, const uint8_t* keys,
             int32_t time, int smooth, bool repeated)
{
    if (n == 0)
        return;
    time = ClampTime(keys, 12, n, time);
    const uint32_t i = FindKey(keys, 12, n, time, Find::Binary, repeated);
    auto weight = [&](uint32_t k, uint32_t slot)
    { return Decode(qkLoadU16(keys + k * 12 + 2 + slot * 2), r.step[slot], r.offset[slot]); };
    auto id = [&](uint32_t k, uint32_t slot) { return keys[k * 12 + 8 + slot]; };
    float u;
    if (!Between(keys, 12, n, i, time, &u))
    {
        // On a key, or past the last, its three targets come out unchanged and slots 3-5 are
        // cleared.
        for (uint32_t s = 0; s < 3; ++s)
        {
            weights[s] = weight(i, s), ids[s] = id(i, s);
            weights[s + 3] = 0.0f, ids[s + 3] = 0;
        }
        return;
    }
    float a[6] = {}, b[6] = {};
    uint8_t out[6] = {};
    bool lost = false;
    // A target of key i missing from key i + 1 keeps b at 0 and fades out; ids {4, 7, 9} then {7,
    // 9, 2} give b = {0, weight of 7, weight of 9}.
    for (uint32_t s = 0; s < 3; ++s)
    {
        out[s] = id(i, s);
        a[s] = weight(i, s);
        uint32_t t = 0;
        while (t < 3 && id(i + 1, t) != out[s])
            ++t;
        if (t < 3)
            b[s] = weight(i + 1, t);
        else
            lost = true; // the target fades out over this interval
    }
    // Id 0 counts as an empty slot: p is one past the last nonzero id of key i, and new targets
    // follow it. In the example p is 3, and id 2 lands in slot 3 with a at 0, so it fades in.
    uint32_t p = out[2] ? 3 : (out[1] ? 2 : (out[0] ? 1 : 0));
    for (uint32_t j = 0; j < 3 && p < 6; ++j)
    {
        const uint8_t target = id(i + 1, j);
        if (target == out[0] || target == out[1] || target == out[2])
            continue;
        out[p] = target;
        b[p] = weight(i + 1, j);
        ++p;
    }
    // Catmull-Rom is kept to spans where no target fades out; it follows the raw slot weights of
    // four keys by position, not by id, and gives slots 3-5 zero weight.
    if (SmoothSpan(smooth, i, n) && !lost)
    {
        auto slots = [&](uint32_t k) { return Vec3{weight(k, 0), weight(k, 1), weight(k, 2)}; };
        Vec3 v;
        qmVec3CatmullRom(v, u, slots(i - 1), slots(i), slots(i + 1), slots(i + 2));
        const float w[6] = {v.x, v.y, v.z, 0.0f, 0.0f, 0.0f};
        for (uint32_t k = 0; k < 6; ++k)
            weights[k] = w[k];
    }
    else
        for (uint32_t k = 0; k < 6; ++k)
            weights[k] = a[k] + u * (b[k] - a[k]);
    for (uint32_t k = 0; k < 6; ++k)
        ids[k] = out[k];
}

// Float range records are QA_FLOATRANGE_SIZE bytes apart, offset first and step 4 bytes on; only
// slot 0 is filled.
AnimRange FloatRange(const uint8_t* ranges, uint32_t k)
{
    AnimRange r{};
    r.offset[0] = qaF32(ranges, k * QA_FLOATRANGE_SIZE);
    r.step[0] = qaF32(ranges, k * QA_FLOATRANGE_SIZE + 4);
    return r;
}

// The float-track set of a node in an animation, and the node's ranges; false when there is none.
bool FloatTracks(const ActorImage& image, const uint8_t* anim, const uint8_t* node, const uint8_t** set,
                 const uint8_t** ranges)
{
    // A missing set table, a negative or out-of-count index, or a missing set or range record all
    // answer false.
    const uint8_t* sets = image.Link(anim, QA_ANIM_FLOAT_SETS);
    const int32_t index = qaI32(node, QA_NODE_FLOAT_SET);
    if (!sets || index < 0 || uint32_t(index) >= qaU32(anim, QA_ANIM_FLOAT_SET_COUNT))
        return false;
    *set = image.LinkAt(sets, uint32_t(index));
    const uint8_t* aux = image.Link(node, QA_NODE_AUX);
    *ranges = aux ? image.Link(aux, 0) : nullptr;
    return *set && *ranges;
}

int FloatTrackValue(float* out, const ActorImage& image, const uint8_t* anim, const uint8_t* track,
                    const uint8_t* ranges, uint32_t k, int32_t time, int smooth)
{
    // Returns 0 for a track without keys so qAnimSampleFloatTracks does not advance its output.
    const uint32_t n = qaU16(track, QA_FLOATTRACK_COUNT);
    const uint8_t* keys = image.Link(track, QA_FLOATTRACK_KEYS);
    if (!n || !keys)
        return 0;
    if (n == 1)
        time = FrameOf(keys, 4, 0) * 1024;
    // Range k is the k-th record of the node's float-range block, matching track k.
    const AnimRange range = FloatRange(ranges, k);
    if (qaU16(anim, QA_ANIM_FLAGS) & QA_AF_REPEATED_FRAMES)
        qAnimDecodeScalarRepeated(out, range, n, keys, time, smooth);
    else
        qAnimDecodeScalar(out, range, n, keys, time, smooth);
    return 1;
}
} // namespace

// Offsets at field + 4c and steps 16 bytes further; slots from components upward stay zero, and
// components may be at most 4.
AnimRange qAnimRangeAt(const uint8_t* record, uint32_t field, uint32_t components)
{
    AnimRange r{};
    for (uint32_t c = 0; c < components; ++c)
    {
        r.offset[c] = qaF32(record, field + c * 4);
        r.step[c] = qaF32(record, field + 16 + c * 4);
    }
    return r;
}

void qAnimDecodeVec3(float out[3], const AnimRange& range, uint32_t n, const uint8_t* frames,
                     const uint8_t* components, int32_t time, int smooth)
{
    Vec3At(out, range, n, frames, components, time, smooth, false);
}

void qAnimDecodeVec3Repeated(float out[3], const AnimRange& range, uint32_t n, const uint8_t* frames,
                             const uint8_t* components, int32_t time)
{
    // Always linear: smoothing is passed as 0.
    Vec3At(out, range, n, frames, components, time, 0, true);
}

void qAnimDecodeQuat(Quaternion& out, const AnimRange& range, uint32_t n, const uint8_t* frames,
                     const uint8_t* components, int32_t time, int smooth, const Quaternion& base)
{
    QuatAt(out, range, n, frames, components, time, smooth, base, false);
}

void qAnimDecodeQuatRepeated(Quaternion& out, const AnimRange& range, uint32_t n, const uint8_t* frames,
                             const uint8_t* components, int32_t time, int smooth, const Quaternion& base)
{
    // Unlike the repeated vec3 decoder, smoothing is passed through.
    QuatAt(out, range, n, frames, components, time, smooth, base, true);
}

void qAnimDecodeScalar(float* out, const AnimRange& range, uint32_t n, const uint8_t* keys, int32_t time,
                       int smooth)
{
    ScalarAt(out, range, n, keys, time, smooth, false);
}

void qAnimDecodeScalarRepeated(float* out, const AnimRange& range, uint32_t n, const uint8_t* keys,
                               int32_t time, int smooth)
{
    ScalarAt(out, range, n, keys, time, smooth, true);
}

void qAnimDecodeMorphWeights(float weights[6], uint8_t ids[6], const AnimRange& range, uint32_t n,
                             const uint8_t* keys, int32_t time, int smooth)
{
    MorphAt(weights, ids, range, n, keys, time, smooth, false);
}

void qAnimDecodeMorphWeightsRepeated(float weights[6], uint8_t ids[6], const AnimRange& range, uint32_t n,
                                     const uint8_t* keys, int32_t time, int smooth)
{
    MorphAt(weights, ids, range, n, keys, time, smooth, true);
}

namespace
{
// Position and scale share everything but their fields and the snap to zero.
int SampleVec3(float out[3], const ActorImage& image, const uint8_t* anim, const uint8_t* node, int32_t time,
               uint32_t flagsField, uint32_t rangeField, uint32_t countField, uint32_t keysField)
{
    // Bit 0 of the channel flags marks a constant channel: the range offsets are the value and no
    // track is read.
    if (qaU8(node, flagsField) & 1)
    {
        for (uint32_t c = 0; c < 3; ++c)
            out[c] = qaF32(node, rangeField + c * 4);
        return 1;
    }
    const uint8_t* set = qAnimTrackSet(image, anim, node);
    // The key block holds n uint16 frames followed by n 6-byte components, hence frames + 2n. A
    // missing set or zero count answers 0.
    const uint32_t n = set ? qaU16(set, countField) : 0;
    const uint8_t* frames = n ? image.Link(set, keysField) : nullptr;
    if (!frames)
        return 0;
    if (n == 1)
        time = FrameOf(frames, 2, 0) * 1024;
    const AnimRange range = qAnimRangeAt(node, rangeField, 3);
    if (qaU16(anim, QA_ANIM_FLAGS) & QA_AF_REPEATED_FRAMES)
        qAnimDecodeVec3Repeated(out, range, n, frames, frames + 2 * n, time);
    else
        qAnimDecodeVec3(out, range, n, frames, frames + 2 * n, time, qaU8(set, QA_SET_SMOOTH));
    // Only position snaps: a value within 0.51 step of zero becomes exactly 0; with step 0.01 a
    // decoded 0.004 gives 0.
    if (rangeField == QA_NODE_POS_OFFSET)
        for (uint32_t c = 0; c < 3; ++c)
            if (std::fabs(out[c]) <= 0.51f * range.step[c])
                out[c] = 0.0f;
    return 1;
}
} // namespace

int qAnimSamplePosition(float out[3], const ActorImage& image, const uint8_t* anim, const uint8_t* node,
                        int32_t time)
{
    return SampleVec3(out, image, anim, node, time, QA_NODE_POS_FLAGS, QA_NODE_POS_OFFSET, QA_SET_POS_COUNT,
                      QA_SET_POS_KEYS);
}

int qAnimSampleScale(float out[3], const ActorImage& image, const uint8_t* anim, const uint8_t* node,
                     int32_t time)
{
    return SampleVec3(out, image, anim, node, time, QA_NODE_SCALE_FLAGS, QA_NODE_SCALE_OFFSET,
                      QA_SET_SCALE_COUNT, QA_SET_SCALE_KEYS);
}

int qAnimSampleOrientation(Quaternion& out, const ActorImage& image, const uint8_t* anim, const uint8_t* node,
                           int32_t time)
{
    const uint8_t* set = qAnimTrackSet(image, anim, node);
    // With no set for the node, the base is the identity; constant orientations below are
    // multiplied by it too.
    const Quaternion base = set ? Quaternion{qaF32(set, QA_SET_BASE), qaF32(set, QA_SET_BASE + 4),
                                             qaF32(set, QA_SET_BASE + 8), qaF32(set, QA_SET_BASE + 12)}
                                : qmIdentityQuat;
    if (qaU8(node, QA_NODE_ORIENT_FLAGS) & 1)
    {
        const Quaternion constant{qaF32(node, QA_NODE_ORIENT_OFFSET), qaF32(node, QA_NODE_ORIENT_OFFSET + 4),
                                  qaF32(node, QA_NODE_ORIENT_OFFSET + 8),
                                  qaF32(node, QA_NODE_ORIENT_OFFSET + 12)};
        qmQuatMultiply(out, constant, base);
        return 1;
    }
    const uint32_t n = set ? qaU16(set, QA_SET_ORIENT_COUNT) : 0;
    const uint8_t* frames = n ? image.Link(set, QA_SET_ORIENT_KEYS) : nullptr;
    if (!frames)
        return 0;
    if (n == 1)
        time = FrameOf(frames, 2, 0) * 1024;
    const AnimRange range = qAnimRangeAt(node, QA_NODE_ORIENT_OFFSET, 4);
    // set is non-null here, since frames exists only when n came from a set.
    const int smooth = qaU8(set, QA_SET_SMOOTH);
    if (qaU16(anim, QA_ANIM_FLAGS) & QA_AF_REPEATED_FRAMES)
        qAnimDecodeQuatRepeated(out, range, n, frames, frames + 2 * n, time, smooth, base);
    else
        qAnimDecodeQuat(out, range, n, frames, frames + 2 * n, time, smooth, base);
    return 1;
}

int qAnimSampleFloatTracks(float* out, const ActorImage& image, const uint8_t* anim, const uint8_t* node,
                           int32_t time)
{
    const uint8_t *set, *ranges;
    if (!FloatTracks(image, anim, node, &set, &ranges))
        return 0;
    const uint8_t* trackSet = qAnimTrackSet(image, anim, node);
    // Smoothing comes from the node's ordinary track set, not from the float set.
    const int smooth = trackSet ? qaU8(trackSet, QA_SET_SMOOTH) : 0;
    const uint8_t* tracks = image.Link(set, QA_FLOATSET_TRACKS);
    const uint32_t count = qaU16(set, QA_FLOATSET_COUNT);
    uint32_t written = 0;
    // Tracks without keys take no output slot, so out is packed while each track still decodes
    // with its own range k; writing stops at kFloatTrackRoom.
    for (uint32_t k = 0; tracks && k < count && written < kFloatTrackRoom; ++k)
        written += FloatTrackValue(out + written, image, anim, tracks + k * QA_FLOATTRACK_SIZE, ranges, k,
                                   time, smooth);
    return int(written);
}

int qAnimSampleFloatTrack(float* out, const ActorImage& image, const uint8_t* anim, const uint8_t* node,
                          int32_t time, uint32_t track)
{
    const uint8_t *set, *ranges;
    if (!FloatTracks(image, anim, node, &set, &ranges))
        return 0;
    const uint8_t* tracks = image.Link(set, QA_FLOATSET_TRACKS);
    // An index past the set's track count answers 0 with out unchanged.
    if (!tracks || track >= qaU16(set, QA_FLOATSET_COUNT))
        return 0;
    const uint8_t* trackSet = qAnimTrackSet(image, anim, node);
    const int smooth = trackSet ? qaU8(trackSet, QA_SET_SMOOTH) : 0;
    return FloatTrackValue(out, image, anim, tracks + track * QA_FLOATTRACK_SIZE, ranges, track, time,
                           smooth);
}
