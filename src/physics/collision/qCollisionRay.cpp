// Segment tests of a moving point: against a box and near a point.
#include "physics/collision/CollisionRay.h"

#include "physics/collision/qmPrimitives.h"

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
    return tNear <= tFar && tFar >= 0.0f && tNear <= 1.0f;
}

bool qCollisionRayNearPoint(const CollisionRay& ray, const Vec4& point, float d2)
{
    const float vx = point.x - ray.origin.x, vy = point.y - ray.origin.y, vz = point.z - ray.origin.z;
    const float vv = vx * vx + vy * vy + vz * vz;
    if (d2 > vv)
        return true;
    const float b = vx * ray.direction.x + vy * ray.direction.y + vz * ray.direction.z;
    if (b < 0.0f)
        return false;
    const float c = vv - b * b;
    if (d2 < c)
        return false;
    if (b > ray.direction.w)
    {
        const float e = b - ray.direction.w;
        if (d2 < c + e * e)
            return false;
    }
    return true;
}
