// Textbook distances of a point from solids and dense samples of a triangle, for the brute-force checks
// of the contact tests (kept apart from the library they check).
#pragma once

#include "kernel/qmTypes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace solid
{
inline Vec4 Sub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

inline float Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline float Length(const Vec4& a)
{
    return std::sqrt(Dot(a, a));
}

inline Vec4 Lerp(const Vec4& a, const Vec4& b, float t)
{
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), 1.0f};
}

inline float SegmentDistance(const Vec4& p, const Vec4& a, const Vec4& b)
{
    const Vec4 e = Sub(b, a);
    const float ee = Dot(e, e);
    const float t = ee > 0.0f ? std::clamp(Dot(Sub(p, a), e) / ee, 0.0f, 1.0f) : 0.0f;
    return Length(Sub(p, Lerp(a, b, t)));
}

// Signed: negative inside.
inline float Sphere(const Vec4& p, const Vec4& c, float r)
{
    return Length(Sub(p, c)) - r;
}

inline float Capsule(const Vec4& p, const Vec4& a, const Vec4& b, float r)
{
    return SegmentDistance(p, a, b) - r;
}

inline float Box(const Vec4& p, const Vec4& lo, const Vec4& hi)
{
    const float q[3] = {std::max(lo.x - p.x, p.x - hi.x), std::max(lo.y - p.y, p.y - hi.y),
                        std::max(lo.z - p.z, p.z - hi.z)};
    float outside = 0.0f, inside = q[0];
    for (float v : q)
    {
        outside += v > 0.0f ? v * v : 0.0f;
        inside = std::max(inside, v);
    }
    return outside > 0.0f ? std::sqrt(outside) : inside;
}

// Upright cylinder from base b, radius r, height h.
inline float Cylinder(const Vec4& p, const Vec4& b, float r, float h)
{
    const float radial = std::hypot(p.x - b.x, p.z - b.z) - r;
    const float axial = std::max(b.y - p.y, p.y - (b.y + h));
    if (radial > 0.0f && axial > 0.0f)
        return std::hypot(radial, axial);
    return std::max(radial, axial);
}

// Distance from a triangle (a flat solid).
inline float Triangle(const Vec4& p, const Vec4& a, const Vec4& b, const Vec4& c)
{
    const Vec4 ab = Sub(b, a), ac = Sub(c, a);
    const Vec4 n = {ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x, 0.0f};
    const float nn = Dot(n, n);
    if (nn > 0.0f)
    {
        const float s = Dot(Sub(p, a), n) / nn;
        const Vec4 q = {p.x - s * n.x, p.y - s * n.y, p.z - s * n.z, 1.0f};
        const Vec4 qa = Sub(q, a);
        const float d00 = Dot(ab, ab), d01 = Dot(ab, ac), d11 = Dot(ac, ac);
        const float d20 = Dot(qa, ab), d21 = Dot(qa, ac);
        const float den = d00 * d11 - d01 * d01;
        const float v = (d11 * d20 - d01 * d21) / den, w = (d00 * d21 - d01 * d20) / den;
        if (v >= 0.0f && w >= 0.0f && v + w <= 1.0f)
            return std::fabs(s) * std::sqrt(nn);
    }
    return std::min({SegmentDistance(p, a, b), SegmentDistance(p, b, c), SegmentDistance(p, c, a)});
}

// Points of the triangle on a barycentric grid of n steps per edge.
inline std::vector<Vec4> SampleTriangle(const Vec4& a, const Vec4& b, const Vec4& c, int n)
{
    std::vector<Vec4> out;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j)
        {
            const float u = float(i) / n, v = float(j) / n;
            out.push_back({a.x + u * (b.x - a.x) + v * (c.x - a.x), a.y + u * (b.y - a.y) + v * (c.y - a.y),
                           a.z + u * (b.z - a.z) + v * (c.z - a.z), 1.0f});
        }
    return out;
}

// A small generator of its own, so runs repeat.
struct Random
{
    uint32_t state;
    float Next()
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    }
    float In(float lo, float hi) { return lo + (hi - lo) * Next(); }
    Vec4 Point(float lo, float hi) { return {In(lo, hi), In(lo, hi), In(lo, hi), 1.0f}; }
};

// A random triangle with corners in [lo, hi] and its unit normal (w 1); false when it is too thin to
// test against (a cross product shorter than 0.5).
inline bool RandomTriangle(Random& rng, float lo, float hi, Vec4& a, Vec4& b, Vec4& c, Vec4& n)
{
    a = rng.Point(lo, hi);
    b = rng.Point(lo, hi);
    c = rng.Point(lo, hi);
    n = {(b.y - a.y) * (c.z - a.z) - (b.z - a.z) * (c.y - a.y),
         (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z),
         (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 1.0f};
    const float len = Length(n);
    if (len < 0.5f)
        return false;
    n = {n.x / len, n.y / len, n.z / len, 1.0f};
    return true;
}
} // namespace solid
