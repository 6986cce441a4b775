// Mesh-walk candidates: the sphere-triangle and capsule-triangle pair tests over 1,000 triangles x 1,000
// placements, beside a plain closest-point-on-triangle distance test that answers touch or no touch.
#include "PhysicsBench.h"
#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/qCollideTriangle.h"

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

// Returns the point p + t * d, with w set to 1.
Vec4 Along(const Vec4& p, const Vec4& d, float t)
{
    return {p.x + t * d.x, p.y + t * d.y, p.z + t * d.z, 1.0f};
}

// The textbook closest point of a triangle by its Voronoi regions.
Vec4 ClosestOnTriangle(const Vec4& p, const Vec4& a, const Vec4& b, const Vec4& c)
{
    // The regions are tested in order: vertex a, vertex b, edge ab, vertex c, edge ac, edge bc,
    // and last the interior. The first match returns.
    const Vec4 ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    // Here p lies behind a along both edges, so a is closest. For example, a = (0,0,0), b =
    // (1,0,0), c = (0,1,0) and p = (-1,-1,0) give d1 = d2 = -1.
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;
    const Vec4 bp = Sub(p, b);
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;
    // vc <= 0 with p projecting between a and b puts the answer on edge ab. With the triangle
    // above and p = (0.5,-1,0): d1 = 0.5, d3 = -0.5 and vc = -1, giving t = 0.5 and the point
    // (0.5,0,0).
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
        return Along(a, ab, d1 / (d1 - d3));
    const Vec4 cp = Sub(p, c);
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
        return Along(a, ac, d2 / (d2 - d6));
    // va <= 0 puts p outside edge bc, with its projection falling between b and c.
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return Along(b, Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Inside the face, v and w are the weights of b and c, taken from the three region numerators.
    const float denom = 1.0f / (va + vb + vc);
    const float v = vb * denom, w = vc * denom;
    return {a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w, 1.0f};
}

// The distance is squared, so callers compare it against r squared and skip a square root.
float DistanceSquared(const Vec4& a, const Vec4& b)
{
    const Vec4 d = Sub(a, b);
    return Dot(d, d);
}

int SphereTouchesTriangle(const ShapeSphereData& s, const ShapeTriangleData& t)
{
    const Vec4 q = ClosestOnTriangle(s.centre, t.vertex[0], t.vertex[1], t.vertex[2]);
    // A distance equal to the radius counts as touching.
    return DistanceSquared(q, s.centre) <= s.radius * s.radius ? 1 : 0;
}

float Clamp01(float t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// Squared distance of two segments (clamped line parameters).
float SegmentSegmentSquared(const Vec4& p0, const Vec4& p1, const Vec4& q0, const Vec4& q1)
{
    const Vec4 d1 = Sub(p1, p0), d2 = Sub(q1, q0), r = Sub(p0, q0);
    const float a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r), c = Dot(d1, r), b = Dot(d1, d2);
    const float den = a * e - b * b;
    // den is zero for parallel segments; then every u is equally close and 0 is taken.
    float u = den > 1e-12f ? Clamp01((b * f - c * e) / den) : 0.0f;
    // v is the point on the second line closest to the first segment at u; if it leaves [0, 1], it
    // is clamped and u is recomputed for that end. For p (0,0,0)-(1,0,0) and q
    // (0.5,1,0)-(0.5,-1,0), u = v = 0.5 and the distance is 0.
    float v = (b * u + f) / e;
    if (v < 0.0f)
    {
        v = 0.0f;
        u = Clamp01(-c / a);
    }
    else if (v > 1.0f)
    {
        v = 1.0f;
        u = Clamp01((b - c) / a);
    }
    return DistanceSquared(Along(p0, d1, u), Along(q0, d2, v));
}

// A capsule touches a triangle when its axis passes through it, or comes within the radius of it: the
// ends against the face, the axis against the three edges.
int CapsuleTouchesTriangle(const ShapeCylinderData& c, const ShapeTriangleData& t)
{
    // The capsule's axis runs straight up from base by height along y.
    const Vec4 p0 = c.base, p1 = {c.base.x, c.base.y + c.height, c.base.z, 1.0f};
    const Vec4 &a = t.vertex[0], &b = t.vertex[1], &d = t.vertex[2];
    const float r2 = c.radius * c.radius;
    // The cheap contact cases come first: either end within the radius of the face, or the axis
    // within the radius of any edge.
    if (DistanceSquared(ClosestOnTriangle(p0, a, b, d), p0) <= r2 ||
        DistanceSquared(ClosestOnTriangle(p1, a, b, d), p1) <= r2 ||
        SegmentSegmentSquared(p0, p1, a, b) <= r2 || SegmentSegmentSquared(p0, p1, b, d) <= r2 ||
        SegmentSegmentSquared(p0, p1, d, a) <= r2)
        return 1;
    const Vec4 n = Cross(Sub(b, a), Sub(d, a));
    const float s0 = Dot(n, Sub(p0, a)), s1 = Dot(n, Sub(p1, a));
    // Only ends on opposite sides of the plane, one of them strictly above, let the axis pierce
    // the face. An end lying in the plane inside the face is already caught by the end test.
    if ((s0 > 0.0f) == (s1 > 0.0f))
        return 0;
    // The plane crossing sits at the fraction s0 / (s0 - s1) along the axis, where the signed
    // distance reaches zero.
    const Vec4 x = Along(p0, Sub(p1, p0), s0 / (s0 - s1));
    // The crossing counts as inside the face when its squared distance to the face is within
    // 1e-12, which absorbs rounding.
    return DistanceSquared(ClosestOnTriangle(x, a, b, d), x) <= 1e-12f ? 1 : 0;
}

// Triangles of a rough floor, spheres and upright capsules scattered over and into it.
struct TriangleScene
{
    std::vector<ShapeTriangleData> triangles;
    std::vector<ShapeSphereData> spheres;
    std::vector<ShapeCylinderData> capsules;
    TriangleScene()
    {
        std::mt19937 rng(1330);
        // The fixed seed spreads triangles over x and z in [-6, 6] with heights within 0.4 of
        // zero; the second and third vertices are pushed 0.2 to 2.2 along x and z respectively.
        std::uniform_real_distribution<float> across(-6.0f, 6.0f), bump(-0.4f, 0.4f), edge(-1.0f, 1.0f);
        std::uniform_real_distribution<float> radius(0.2f, 0.8f), height(0.5f, 2.0f), lift(-1.0f, 1.5f);
        // The loop runs until 1,000 triangles pass, since slivers are dropped.
        while (triangles.size() < 1000)
        {
            const Vec4 o = {across(rng), bump(rng), across(rng), 1.0f};
            ShapeTriangleData t;
            t.vertex[0] = o;
            t.vertex[1] = {o.x + edge(rng) + 1.2f, o.y + bump(rng), o.z + edge(rng), 1.0f};
            t.vertex[2] = {o.x + edge(rng), o.y + bump(rng), o.z + edge(rng) + 1.2f, 1.0f};
            Vec4 n = Cross(Sub(t.vertex[1], t.vertex[0]), Sub(t.vertex[2], t.vertex[0]));
            const float len = std::sqrt(Dot(n, n));
            // A cross length under 0.1 (twice the area) marks a sliver, which is redrawn instead
            // of kept.
            if (len < 0.1f)
                continue;
            t.normal = {n.x / len, n.y / len, n.z / len, 1.0f};
            triangles.push_back(t);
        }
        // Spheres and capsules draw from one generator in turn, so changing either draw shifts the
        // other's placements. lift puts them from 1 below to 1.5 above the floor.
        for (int i = 0; i < 1000; ++i)
        {
            spheres.push_back({{across(rng), lift(rng), across(rng), 1.0f}, radius(rng)});
            capsules.push_back({{across(rng), lift(rng), across(rng), 1.0f}, radius(rng), height(rng)});
        }
    }
};

const TriangleScene& Scene()
{
    // The scene is built once on the first call, outside the timed loops, and shared by all four
    // benchmarks.
    static const TriangleScene scene;
    return scene;
}

// This is the full set of outputs both library pair benchmarks request.
constexpr uint32_t kFlags = CollideTime | CollidePoint | CollideNormal | CollideDepth;

void BM_SphereTriangle(benchmark::State& state)
{
    // A zeroed record is reused for every pair.
    ContactRecord c = {};
    physics_bench::SweepPairs(
        state, Scene().spheres, Scene().triangles,
        [&](const ShapeSphereData& s, const ShapeTriangleData& t)
        { return qCollideSphereTriangle(&s, &t, nullptr, kFlags, &c, 1, 0); },
        c);
}

void BM_SphereTriangleReference(benchmark::State& state)
{
    // The plain test is passed directly; it writes no record.
    physics_bench::SweepPairs(state, Scene().spheres, Scene().triangles, SphereTouchesTriangle);
}

void BM_CapsuleTriangle(benchmark::State& state)
{
    ContactRecord c = {};
    physics_bench::SweepPairs(
        state, Scene().capsules, Scene().triangles,
        [&](const ShapeCylinderData& s, const ShapeTriangleData& t)
        { return qCollideCapsuleTriangle(&s, &t, nullptr, kFlags, &c, 1, 0); },
        c);
}

void BM_CapsuleTriangleReference(benchmark::State& state)
{
    physics_bench::SweepPairs(state, Scene().capsules, Scene().triangles, CapsuleTouchesTriangle);
}
} // namespace

// Results are reported in milliseconds.
BENCHMARK(BM_SphereTriangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphereTriangleReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapsuleTriangle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapsuleTriangleReference)->Unit(benchmark::kMillisecond);
