// The mesh layer's per-triangle segment test beside a plain segment-triangle intersection.
#include "PhysicsBench.h"
#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/qCollideSegment.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using physics_bench::Cross;
using physics_bench::Dot;
using physics_bench::Sub;

// Segment against triangle: the crossing point of the segment with the triangle, if any.
int SegmentTriangle(const ShapeSegmentData& s, const ShapeTriangleData& t, Vec4& hit)
{
    // d spans the whole segment, so the crossing parameter time runs from 0 at start to 1 at end.
    const Vec4 d = Sub(s.end, s.start);
    const Vec4 e1 = Sub(t.vertex[1], t.vertex[0]);
    const Vec4 e2 = Sub(t.vertex[2], t.vertex[0]);
    // det is the triple product of d, e1 and e2. It is near zero when the segment runs parallel to
    // the triangle's plane or the two edges are collinear, and then no hit is reported.
    const Vec4 p = Cross(d, e2);
    const float det = Dot(e1, p);
    if (std::fabs(det) < 1e-12f)
        return 0;
    const float inv = 1.0f / det;
    const Vec4 o = Sub(s.start, t.vertex[0]);
    // u is the barycentric weight of vertex[1]; it must lie in [0, 1] before the second weight is
    // worth computing.
    const float u = Dot(o, p) * inv;
    if (u < 0.0f || u > 1.0f)
        return 0;
    const Vec4 q = Cross(o, e1);
    // v is the weight of vertex[2]. The point is inside only if v >= 0 and u + v <= 1, so u = 0.6
    // with v = 0.5 sums to 1.1 and is rejected.
    const float v = Dot(d, q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return 0;
    // time is the crossing's parameter along the segment; outside [0, 1] the line meets the
    // triangle beyond the segment's ends.
    const float time = Dot(e2, q) * inv;
    if (time < 0.0f || time > 1.0f)
        return 0;
    // The hit is start + d * time and is written only on success; on every early return, hit keeps
    // its earlier value.
    hit = {s.start.x + d.x * time, s.start.y + d.y * time, s.start.z + d.z * time, 1.0f};
    return 1;
}

// The fixed seed gives the same 1,000 triangles and 1,000 segments on every run, all with points
// drawn from [-10, 10] on each axis.
struct Mesh
{
    std::vector<ShapeTriangleData> triangles;
    std::vector<ShapeSegmentData> segments;
    Mesh()
    {
        std::mt19937 rng(4321);
        std::uniform_real_distribution<float> u(-10.0f, 10.0f);
        auto v = [&] { return Vec4{u(rng), u(rng), u(rng), 1.0f}; };
        for (int i = 0; i < 1000; ++i)
        {
            ShapeTriangleData t = {{v(), v(), v()}, {}};
            // The cross of the first edge with the second edge equals cross(e1, e2); below it is
            // scaled to unit length.
            Vec4 n = Cross(Sub(t.vertex[1], t.vertex[0]), Sub(t.vertex[2], t.vertex[1]));
            const float l = std::sqrt(Dot(n, n));
            t.normal = {n.x / l, n.y / l, n.z / l, 1.0f};
            triangles.push_back(t);
            segments.push_back({v(), v()});
        }
    }
};

// The mesh is built on the first call and shared, so both benchmarks sweep identical pairs, and
// construction happens before SweepPairs starts timing.
const Mesh& TheMesh()
{
    static Mesh mesh;
    return mesh;
}

void BM_SegmentTriangle(benchmark::State& state)
{
    const Mesh& m = TheMesh();
    // One record is reused by every call; the library test is asked only for the hit point, which
    // is what the plain test also produces.
    ContactRecord c;
    physics_bench::SweepPairs(
        state, m.segments, m.triangles,
        [&](const ShapeSegmentData& s, const ShapeTriangleData& t)
        { return qCollideSegmentTriangle(&s, &t, nullptr, CollidePoint, &c, 1, 0); },
        c);
}

void BM_SegmentTriangleReference(benchmark::State& state)
{
    const Mesh& m = TheMesh();
    Vec4 hit;
    physics_bench::SweepPairs(
        state, m.segments, m.triangles,
        [&](const ShapeSegmentData& s, const ShapeTriangleData& t) { return SegmentTriangle(s, t, hit); },
        hit);
}
} // namespace

// Each benchmark runs at least 0.2 s of warm-up before measuring.
BENCHMARK(BM_SegmentTriangle)->MinWarmUpTime(0.2);
BENCHMARK(BM_SegmentTriangleReference)->MinWarmUpTime(0.2);
