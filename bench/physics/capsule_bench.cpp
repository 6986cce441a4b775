// Character sweeps: the segment-capsule pair test beside a plain segment-capsule distance test.
#include "PhysicsBench.h"
#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/qCollideSegmentRound.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using physics_bench::Dot;
using physics_bench::Sub;

float Clamp01(float t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// Closest points of two segments (clamped line parameters), then the capsule's radius: the textbook test.
int SegmentCapsule(const ShapeSegmentData& s, const ShapeCylinderData& c, Vec4& point, Vec4& normal,
                   float& depth)
{
    const Vec4 q0 = c.base;
    // The capsule's axis runs from base straight up by height; the rounded ends come from testing
    // distance against the radius, not from the clamping.
    const Vec4 q1 = {c.base.x, c.base.y + c.height, c.base.z, 1.0f};
    const Vec4 d1 = Sub(s.end, s.start), d2 = Sub(q1, q0), r = Sub(s.start, q0);
    const float a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r);
    float u, v;
    // A segment of squared length under 1e-12 is treated as a point and projected onto the axis.
    if (a <= 1e-12f)
    {
        u = 0.0f;
        v = e > 1e-12f ? Clamp01(f / e) : 0.0f;
    }
    else
    {
        const float cc = Dot(d1, r);
        if (e <= 1e-12f)
        {
            v = 0.0f;
            u = Clamp01(-cc / a);
        }
        else
        {
            const float b = Dot(d1, d2), den = a * e - b * b;
            // den is zero only for parallel segments; then u is pinned to 0 and v is found from
            // it.
            u = den != 0.0f ? Clamp01((b * f - cc * e) / den) : 0.0f;
            v = (b * u + f) / e;
            // If v falls outside [0, 1] it is clamped and u recomputed against that end; for
            // example v = -0.3 becomes 0 and u comes from projecting q0 onto the segment.
            if (v < 0.0f)
            {
                v = 0.0f;
                u = Clamp01(-cc / a);
            }
            else if (v > 1.0f)
            {
                v = 1.0f;
                u = Clamp01((b - cc) / a);
            }
        }
    }
    const Vec4 pa = {s.start.x + d1.x * u, s.start.y + d1.y * u, s.start.z + d1.z * u, 1.0f};
    const Vec4 pb = {q0.x + d2.x * v, q0.y + d2.y * v, q0.z + d2.z * v, 1.0f};
    const Vec4 n = Sub(pa, pb);
    const float d2n = Dot(n, n);
    // Squared distances are compared, so a miss needs no square root.
    if (d2n > c.radius * c.radius)
        return 0;
    const float d = std::sqrt(d2n);
    point = {(pa.x + pb.x) * 0.5f, (pa.y + pb.y) * 0.5f, (pa.z + pb.z) * 0.5f, 1.0f};
    // Coincident closest points give no direction, so +z is used.
    normal = d > 0.0f ? Vec4{n.x / d, n.y / d, n.z / d, 1.0f} : Vec4{0.0f, 0.0f, 1.0f, 1.0f};
    // Positive depth is how far the segment's closest point lies inside the radius.
    depth = c.radius - d;
    return 1;
}

// Upright character capsules scattered over a floor and short sweeps through them.
struct Scene
{
    std::vector<ShapeCylinderData> capsules;
    std::vector<ShapeSegmentData> sweeps;
    Scene()
    {
        std::mt19937 rng(2718);
        std::uniform_real_distribution<float> ground(-20.0f, 20.0f), step(-2.0f, 2.0f), lift(0.0f, 2.0f);
        for (int i = 0; i < 1000; ++i)
        {
            // Fixed seed and 1000 of each, so every iteration tests a million sweep-capsule pairs.
            capsules.push_back({{ground(rng), 0.5f, ground(rng), 1.0f}, 0.4f, 1.0f});
            const Vec4 a = {ground(rng), lift(rng), ground(rng), 1.0f};
            // The vertical step is scaled by a quarter, so y changes by at most 0.5 and sweeps
            // move mostly across the floor.
            sweeps.push_back({a, {a.x + step(rng), a.y + step(rng) * 0.25f, a.z + step(rng), 1.0f}});
        }
    }
};

const Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// The library test is also asked for time; the reference fills only point, normal and depth.
constexpr uint32_t kFlags = CollidePoint | CollideNormal | CollideDepth | CollideTime;

void BM_SegmentCapsule(benchmark::State& state)
{
    const Scene& s = TheScene();
    ContactRecord c;
    physics_bench::SweepPairs(
        state, s.sweeps, s.capsules,
        [&](const ShapeSegmentData& seg, const ShapeCylinderData& cap)
        { return qCollideSegmentCapsule(&seg, &cap, nullptr, kFlags, &c, 1, 0); },
        c);
}

void BM_SegmentCapsuleReference(benchmark::State& state)
{
    const Scene& s = TheScene();
    Vec4 point, normal;
    float depth = 0.0f;
    // point, normal and depth are passed as kept values so their writes are not discarded.
    physics_bench::SweepPairs(
        state, s.sweeps, s.capsules,
        [&](const ShapeSegmentData& seg, const ShapeCylinderData& cap)
        { return SegmentCapsule(seg, cap, point, normal, depth); },
        point, normal, depth);
}
} // namespace

BENCHMARK(BM_SegmentCapsule)->MinWarmUpTime(0.2);
BENCHMARK(BM_SegmentCapsuleReference)->MinWarmUpTime(0.2);
