// The framework's ray casts (a moving point against triangles) and the closest points of two segments,
// each beside a textbook routine.
#include "PhysicsBench.h"
#include "physics/collision/ContactRecord.h"
#include "physics/collision/qCollidePoint.h"
#include "physics/collision/qmSegmentSegment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using physics_bench::Cross;
using physics_bench::Dot;
using physics_bench::Sub;

// Ray against triangle (Moller and Trumbore), the ray limited to [0, 1) of its direction.
int RayTriangle(const Vec4& origin, const Vec4& direction, const ShapeTriangleData& t)
{
    const Vec4 e1 = Sub(t.vertex[1], t.vertex[0]);
    const Vec4 e2 = Sub(t.vertex[2], t.vertex[0]);
    const Vec4 p = Cross(direction, e2);
    const float det = Dot(e1, p);
    // A near-zero determinant means the ray runs parallel to the triangle's plane, counted as a
    // miss.
    if (std::fabs(det) < 1e-12f)
        return 0;
    const float inv = 1.0f / det;
    const Vec4 s = Sub(origin, t.vertex[0]);
    const float u = Dot(s, p) * inv;
    // u and v are barycentric coordinates; a hit needs both non-negative and u + v at most 1.
    if (u < 0.0f || u > 1.0f)
        return 0;
    const Vec4 q = Cross(s, e1);
    const float v = Dot(direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return 0;
    const float time = Dot(e2, q) * inv;
    // time is the fraction of direction travelled, so a hit must lie in [0, 1), the span of one
    // motion.
    return time >= 0.0f && time < 1.0f;
}

// Clamped closest points of two segments, the textbook way.
float TextbookClosest(Vec4& c1, Vec4& c2, const ShapeSegmentData& a, const ShapeSegmentData& b)
{
    const Vec4 d1 = Sub(a.end, a.start), d2 = Sub(b.end, b.start), r = Sub(a.start, b.start);
    const float aa = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
    float s, t;
    // Both segments degenerate: the closest points are the two starts.
    if (aa <= 1e-12f && e <= 1e-12f)
        s = t = 0.0f;
    else if (aa <= 1e-12f)
    {
        s = 0.0f;
        t = std::clamp(f / e, 0.0f, 1.0f);
    }
    else
    {
        const float c = Dot(d1, r);
        if (e <= 1e-12f)
        {
            t = 0.0f;
            s = std::clamp(-c / aa, 0.0f, 1.0f);
        }
        else
        {
            const float bb = Dot(d1, d2), denom = aa * e - bb * bb;
            // Same clamping as the capsule reference: s from the unclamped solution, then t from
            // s, with s recomputed if t leaves [0, 1].
            s = denom != 0.0f ? std::clamp((bb * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
            t = (bb * s + f) / e;
            if (t < 0.0f)
            {
                t = 0.0f;
                s = std::clamp(-c / aa, 0.0f, 1.0f);
            }
            else if (t > 1.0f)
            {
                t = 1.0f;
                s = std::clamp((bb - c) / aa, 0.0f, 1.0f);
            }
        }
    }
    c1 = {a.start.x + d1.x * s, a.start.y + d1.y * s, a.start.z + d1.z * s, 1.0f};
    c2 = {b.start.x + d2.x * t, b.start.y + d2.y * t, b.start.z + d2.z * t, 1.0f};
    const Vec4 g = Sub(c1, c2);
    // Returns the distance between the two closest points written to c1 and c2.
    return std::sqrt(Dot(g, g));
}

struct Scene
{
    std::vector<ShapeTriangleData> triangles;
    std::vector<ShapePointData> points;
    std::vector<Vec4> motions;
    std::vector<ShapeSegmentData> segments;
    Scene()
    {
        std::mt19937 rng(12345);
        std::uniform_real_distribution<float> u(-10.0f, 10.0f);
        // Every coordinate is uniform in [-10, 10).
        auto v = [&] { return Vec4{u(rng), u(rng), u(rng), 1.0f}; };
        for (int i = 0; i < 1000; ++i)
        {
            ShapeTriangleData t = {{v(), v(), v()}, {}};
            // Face normal from the edges (v1 - v0) and (v2 - v1), then scaled to unit length.
            Vec4 n = Cross(Sub(t.vertex[1], t.vertex[0]), Sub(t.vertex[2], t.vertex[1]));
            float l = std::sqrt(Dot(n, n));
            t.normal = {n.x / l, n.y / l, n.z / l, 1.0f};
            triangles.push_back(t);
            points.push_back({v()});
            Vec4 m = v();
            // Motion doubled to [-20, 20) per axis, with w 0 as a direction rather than a
            // position.
            motions.push_back({m.x * 2, m.y * 2, m.z * 2, 0.0f});
            segments.push_back({v(), v()});
        }
    }
};

const Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_PointTriangleSwept(benchmark::State& state)
{
    const Scene& s = TheScene();
    ContactRecord c;
    for (auto _ : state)
    {
        int hits = 0;
        // points[p] is paired with motions[p]; each point sweeps against all 1000 triangles, a
        // million calls per iteration, and only the hit count is kept.
        for (size_t p = 0; p < s.points.size(); ++p)
            for (const ShapeTriangleData& t : s.triangles)
                hits += qCollidePointTriangleSwept(&s.points[p], &t, &s.motions[p], 0, &c);
        benchmark::DoNotOptimize(hits);
    }
}

void BM_RayTriangleReference(benchmark::State& state)
{
    const Scene& s = TheScene();
    for (auto _ : state)
    {
        int hits = 0;
        // Same pairs as the swept test, with the point's position as origin and its motion as
        // direction.
        for (size_t p = 0; p < s.points.size(); ++p)
            for (const ShapeTriangleData& t : s.triangles)
                hits += RayTriangle(s.points[p].position, s.motions[p], t);
        benchmark::DoNotOptimize(hits);
    }
}

void BM_SegmentSegmentClosest(benchmark::State& state)
{
    const Scene& s = TheScene();
    Vec4 a, b;
    for (auto _ : state)
    {
        float sum = 0;
        // Neighbouring segments only: segment i with i + 1, 999 calls per iteration.
        for (size_t i = 0; i + 1 < s.segments.size(); ++i)
            sum += qmSegmentSegmentClosestPoints(a, b, s.segments[i], s.segments[i + 1], 0.0f);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_SegmentSegmentReference(benchmark::State& state)
{
    const Scene& s = TheScene();
    Vec4 a, b;
    for (auto _ : state)
    {
        float sum = 0;
        // Distances are summed so every call's result is used.
        for (size_t i = 0; i + 1 < s.segments.size(); ++i)
            sum += TextbookClosest(a, b, s.segments[i], s.segments[i + 1]);
        benchmark::DoNotOptimize(sum);
    }
}
} // namespace

BENCHMARK(BM_PointTriangleSwept)->MinWarmUpTime(0.2);
BENCHMARK(BM_RayTriangleReference)->MinWarmUpTime(0.2);
BENCHMARK(BM_SegmentSegmentClosest)->MinWarmUpTime(0.2);
BENCHMARK(BM_SegmentSegmentReference)->MinWarmUpTime(0.2);
