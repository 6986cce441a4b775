// Closest points of two segments.
#include "physics/collision/qmSegmentSegment.h"

#include <emmintrin.h>

#include <cmath>

namespace
{
// The narrow phase runs this for every pair of edges and axes: the arithmetic runs in SSE lanes, each lane
// computing exactly what the scalar expression of its component computes.
__m128 Load(const Vec4& v)
{
    return _mm_load_ps(&v.x);
}

// x + y + z of the lane products, added in that order.
float Dot(__m128 a, __m128 b)
{
    const __m128 p = _mm_mul_ps(a, b);
    return (_mm_cvtss_f32(p) + _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)))) +
           _mm_cvtss_f32(_mm_movehl_ps(p, p));
}

// a x b: lane x is a.y b.z - a.z b.y, and so on.
__m128 Cross(__m128 a, __m128 b)
{
    const __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 b1 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 a2 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 b2 = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    return _mm_sub_ps(_mm_mul_ps(a1, b1), _mm_mul_ps(a2, b2));
}

__m128 Along(__m128 start, __m128 d, float u)
{
    return _mm_add_ps(start, _mm_mul_ps(_mm_set1_ps(u), d));
}

// A result: an end point is copied whole, a point inside a segment gives x, y, z only.
struct Result
{
    __m128 p;
    bool end;
};

// The point of segment {s0, s1} (d = s1 - s0) nearest to x: u = d.(x - s0) / d.d, 0 when d.d is 0;
// s0 below 0, s1 above 1, else s0 + u d.
[[gnu::always_inline]] inline Result Nearest(__m128 s0, __m128 s1, __m128 d, __m128 x)
{
    const float dd = Dot(d, d);
    const float u = dd == 0.0f ? 0.0f : Dot(d, _mm_sub_ps(x, s0)) / dd;
    if (u < 0.0f)
        return {s0, true};
    if (u > 1.0f)
        return {s1, true};
    return {Along(s0, d, u), false};
}

// The kernel's line routine (qmLineLineClosestParameters) for crossing lines, the same arithmetic kept
// inline; false for parallel lines.
[[gnu::always_inline]] inline bool LineParameters(__m128 dA, __m128 dB, __m128 r, float& s, float& t)
{
    const __m128 n = Cross(dA, dB);
    const float nn = Dot(n, n);
    if (nn < QM_SMALL)
        return false;
    const float inverse = 1.0f / nn;
    s = Dot(Cross(r, dB), n) * inverse;
    t = Dot(Cross(r, dA), n) * inverse;
    return true;
}

void Store(Vec4& out, const Result& r)
{
    if (r.end)
    {
        _mm_store_ps(&out.x, r.p);
        return;
    }
    alignas(16) float v[4];
    _mm_store_ps(v, r.p);
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
}
} // namespace

float qmSegmentSegmentClosestPoints(Vec4& pointOnA, Vec4& pointOnB, const ShapeSegmentData& a,
                                    const ShapeSegmentData& b, float limit)
{
    const __m128 a0 = Load(a.start), a1 = Load(a.end);
    const __m128 dA = _mm_sub_ps(a1, a0);
    Result onA, onB;
    float s = 0.0f, t = 0.0f;
    const __m128 b0 = Load(b.start), b1 = Load(b.end);
    const __m128 dB = _mm_sub_ps(b1, b0);
    if (LineParameters(dA, dB, _mm_sub_ps(b0, a0), s, t))
    {
        const bool insideA = s >= 0.0f && s <= 1.0f;
        const bool insideB = t >= 0.0f && t <= 1.0f;
        // A segment that is not inside: the end towards which its parameter left.
        const __m128 nearA = s > 1.0f ? a1 : a0;
        const __m128 nearB = t > 1.0f ? b1 : b0;
        if (insideA && insideB)
        {
            onA = {Along(a0, dA, s), false};
            onB = {Along(b0, dB, t), false};
        }
        else if (insideA)
        {
            onB = {nearB, true};
            onA = Nearest(a0, a1, dA, nearB);
        }
        else if (insideB)
        {
            onA = {nearA, true};
            onB = Nearest(b0, b1, dB, nearA);
        }
        else
        {
            // Each from the other's near end, not refined further.
            onA = Nearest(a0, a1, dA, nearB);
            onB = Nearest(b0, b1, dB, nearA);
        }
    }
    else
    {
        // Parallel (or a segment of no length): B taken the way A runs.
        const bool reversed = Dot(dA, dB) < 0.0f;
        const __m128 c0 = reversed ? b1 : b0;
        const __m128 c1 = reversed ? b0 : b1;
        const float from = Dot(dA, _mm_sub_ps(c0, a0));
        const float to = from + Dot(dA, _mm_sub_ps(c1, c0));
        const float length2 = Dot(dA, dA);
        if (from >= length2)
        {
            onA = {a1, true};
            onB = {c0, true};
        }
        else if (to <= 0.0f)
        {
            onA = {a0, true};
            onB = {c1, true};
        }
        else
        {
            const float lo = from > 0.0f ? from : 0.0f;
            const float hi = to < length2 ? to : length2;
            const float middle = (lo + hi) * 0.5f;
            onA = {Along(a0, dA, middle / length2), false};
            onB = {Along(c0, dA, (middle - from) / length2), false};
        }
    }
    Store(pointOnA, onA);
    Store(pointOnB, onB);
    const __m128 gap = _mm_sub_ps(onA.p, onB.p);
    const float d2 = Dot(gap, gap);
    if (limit != 0.0f && limit * limit < d2)
        return -1.0f;
    return float(std::sqrt(double(d2)));
}
