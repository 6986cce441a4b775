// A moving point as a ray: built by the node filters of the mesh walks and by the simulation's ray casts.
#pragma once

#include "physics/collision/ShapeData.h"

struct CollisionRay
{
    Vec4 origin;
    Vec4 direction;     // unit x, y, z; the length in w
    Vec4 inverseMotion; // 1/x, 1/y, 1/z of the motion, 0 for a zero component; w not read
    Vec4 spare;
    ShapeBoxData bounds; // of the segment from the origin to the origin plus the motion
};

// False when the segment misses the box; an axis without motion adds no condition beyond the bounds.
bool qCollisionRayHitsBox(const CollisionRay& ray, const ShapeBoxData& box);
// True when the point lies within squared distance d2 of the segment (behind the origin only the
// sphere about the origin counts).
bool qCollisionRayNearPoint(const CollisionRay& ray, const Vec4& point, float d2);
