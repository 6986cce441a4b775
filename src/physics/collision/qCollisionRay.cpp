// Segment tests of a moving point: against a box and near a point. Both prune candidates for the exact
// tests further on, so they lean towards yes by a few roundings of the values they compare.
#include "physics/collision/CollisionRay.h"

#include "physics/collision/qmPrimitives.h"

#include <cmath>

namespace
{
constexpr float kRaySlack = 1e-6f; // relative: about eight roundings

// Whether the squared distance q exceeds d2 by more than its roundings, q having been worked out from
// vectors of squared length up to reach2.
bool Beyond(float q, float d2, float reach2)
{
    const float over = q - d2;
    return over > 0.0f && over * over > 4.0f * kRaySlack * kRaySlack * q * reach2;
}
} // namespace

bool qCollisionRayHitsBox(const CollisionRay& ray, const ShapeBoxData& box)
{
    if (!qmBoxOverlap(ray.bounds, box))
        return false;
    if (qmBoxContainsPoint(ray.origin, box))
        return true;
    const Vec4 t1 = {(box.min.x - ray.origin.x) * ray.inverseMotion.x,
                     (box.min.y - ray.origin.y) * ray.inverseMotion.y,
                     (box.min.z - ray.origin.z) * ray.inverseMotion.z, 0.0f};
    const Vec4 t2 = {(box.max.x - ray.origin.x) * ray.inverseMotion.x,
                     (box.max.y - ray.origin.y) * ray.inverseMotion.y,
                     (box.max.z - ray.origin.z) * ray.inverseMotion.z, 0.0f};
    Vec4 low = {0.0f, 0.0f, 0.0f, 0.0f}, high = {0.0f, 0.0f, 0.0f, 0.0f};
    qmVec3MinMax(low, high, t1, t2);
    float tFar = 3.4028235e38f, tNear = -3.4028235e38f;
    const float inverse[3] = {ray.inverseMotion.x, ray.inverseMotion.y, ray.inverseMotion.z};
    const float lows[3] = {low.x, low.y, low.z}, highs[3] = {high.x, high.y, high.z};
    for (int a = 0; a < 3; ++a)
    {
        if (inverse[a] == 0.0f)
            continue;
        tFar = highs[a] < tFar ? highs[a] : tFar;
        tNear = lows[a] > tNear ? lows[a] : tNear;
    }
    // A path that grazes an edge or a corner gives tNear and tFar equal but for rounding.
    const float slack = kRaySlack * (std::fabs(tNear) + std::fabs(tFar));
    return tNear <= tFar + slack && tFar >= -slack && tNear <= 1.0f + slack;
}

bool qCollisionRayNearPoint(const CollisionRay& ray, const Vec4& point, float d2)
{
    const float vx = point.x - ray.origin.x, vy = point.y - ray.origin.y, vz = point.z - ray.origin.z;
    const float vv = vx * vx + vy * vy + vz * vz;
    if (d2 + kRaySlack * vv > vv)
        return true;
    const float b = vx * ray.direction.x + vy * ray.direction.y + vz * ray.direction.z;
    if (b < 0.0f)
        return false;
    // The part of v across the ray, taken directly: vv - b * b loses the distance to cancellation when the
    // ray is long and passes close. Its square is off by roundings of the distance times the reach.
    const float px = vx - b * ray.direction.x, py = vy - b * ray.direction.y, pz = vz - b * ray.direction.z;
    const float c = px * px + py * py + pz * pz;
    if (Beyond(c, d2, vv))
        return false;
    if (b > ray.direction.w)
    {
        const float e = b - ray.direction.w;
        if (Beyond(c + e * e, d2, vv + ray.direction.w * ray.direction.w))
            return false;
    }
    return true;
}
