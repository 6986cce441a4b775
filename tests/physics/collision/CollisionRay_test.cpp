// The ray's pruning tests against long rays that pass close: a sphere or box the path truly reaches is
// never refused for rounding, and one the path clearly misses is still refused.
#include "physics/collision/CollisionRay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
CollisionRay RayOf(const Vec4& origin, const Vec4& motion)
{
    CollisionRay r{};
    r.origin = origin;
    const float l = std::sqrt(motion.x * motion.x + motion.y * motion.y + motion.z * motion.z);
    r.direction = {motion.x / l, motion.y / l, motion.z / l, l};
    r.inverseMotion = {motion.x != 0 ? 1 / motion.x : 0, motion.y != 0 ? 1 / motion.y : 0,
                       motion.z != 0 ? 1 / motion.z : 0, 0};
    const Vec4 end = {origin.x + motion.x, origin.y + motion.y, origin.z + motion.z, 1};
    r.bounds = {{std::min(origin.x, end.x), std::min(origin.y, end.y), std::min(origin.z, end.z), 1},
                {std::max(origin.x, end.x), std::max(origin.y, end.y), std::max(origin.z, end.z), 1}};
    return r;
}

// The distance from c to the segment o + t m, t in [0, 1], in double precision.
double SegmentDistance(const Vec4& o, const Vec4& m, const Vec4& c)
{
    const double mx = m.x, my = m.y, mz = m.z;
    const double vx = double(c.x) - o.x, vy = double(c.y) - o.y, vz = double(c.z) - o.z;
    const double t = std::clamp((vx * mx + vy * my + vz * mz) / (mx * mx + my * my + mz * mz), 0.0, 1.0);
    const double dx = vx - t * mx, dy = vy - t * my, dz = vz - t * mz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

TEST(CollisionRay, LongRaysPassingCloseKeepTheSphere)
{
    // Rays of 50 to 400 aimed beside spheres at 1e-6 to 1e-2 of their radius inside or outside the surface.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int inside = 0, refused = 0, outside = 0, kept = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const Vec4 centre = {float(unit(rng) * 200 - 100), float(unit(rng) * 20), float(unit(rng) * 200 - 100), 1};
        const float radius = float(0.2 + unit(rng) * 3);
        const double reach = 25 + unit(rng) * 175;
        const double a = unit(rng) * 6.2831853, b = (unit(rng) - 0.5) * 0.5;
        const Vec4 origin = {float(centre.x - std::cos(a) * reach), float(centre.y + b * reach),
                             float(centre.z - std::sin(a) * reach), 1};
        // Across the line to the centre, at the chosen distance, then on as far again.
        const double margin = std::pow(10.0, -6 + 4 * unit(rng)) * (i & 1 ? 1 : -1);
        const double sx = -std::sin(a), sz = std::cos(a);
        const double d = radius * (1 + margin);
        const Vec4 aim = {float(centre.x + sx * d), centre.y, float(centre.z + sz * d), 1};
        const Vec4 motion = {(aim.x - origin.x) * 2, (aim.y - origin.y) * 2, (aim.z - origin.z) * 2, 1};
        const double distance = SegmentDistance(origin, motion, centre);
        const bool near = qCollisionRayNearPoint(RayOf(origin, motion), centre, radius * radius);
        if (distance < radius)
        {
            ++inside;
            refused += !near;
        }
        else if (distance > radius * 1.001)
        {
            ++outside;
            kept += near;
        }
    }
    EXPECT_EQ(refused, 0) << "of " << inside << " that pass inside";
    EXPECT_EQ(kept, 0) << "of " << outside << " that pass well outside";
    EXPECT_GT(inside, 5000);
    EXPECT_GT(outside, 1000);
}

TEST(CollisionRay, RaysThroughABoxEdgeOrCornerKeepTheBox)
{
    // A box far from the origin, rays aimed exactly at points of its edges and corners from every side.
    const ShapeBoxData box = {{100.25f, -3.5f, 57.125f, 1}, {101.75f, -1.0f, 60.0f, 1}};
    const float xs[2] = {box.min.x, box.max.x}, ys[2] = {box.min.y, box.max.y}, zs[2] = {box.min.z, box.max.z};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int refused = 0;
    for (int i = 0; i < 5000; ++i)
    {
        // A corner, or a point along an edge.
        Vec4 at = {xs[rng() & 1], ys[rng() & 1], zs[rng() & 1], 1};
        switch (i % 4)
        {
        case 1:
            at.x = box.min.x + (box.max.x - box.min.x) * unit(rng);
            break;
        case 2:
            at.y = box.min.y + (box.max.y - box.min.y) * unit(rng);
            break;
        case 3:
            at.z = box.min.z + (box.max.z - box.min.z) * unit(rng);
            break;
        default:
            break;
        }
        const Vec4 origin = {at.x + (unit(rng) - 0.5f) * 300, at.y + (unit(rng) - 0.5f) * 300,
                             at.z + (unit(rng) - 0.5f) * 300, 1};
        const Vec4 motion = {(at.x - origin.x) * 1.5f, (at.y - origin.y) * 1.5f, (at.z - origin.z) * 1.5f, 1};
        refused += !qCollisionRayHitsBox(RayOf(origin, motion), box);
    }
    EXPECT_EQ(refused, 0);
    // Clear misses stay misses.
    EXPECT_FALSE(qCollisionRayHitsBox(RayOf({90, -2, 58, 1}, {9, 1.5f, 0, 1}), box));
    EXPECT_FALSE(qCollisionRayHitsBox(RayOf({90, -2, 58, 1}, {-20, 0, 0, 1}), box));
    EXPECT_FALSE(qCollisionRayHitsBox(RayOf({90, 0, 58, 1}, {20, 0.9f, 0, 1}), box));
}
