// Planes {n, d} with the inner side n . p - d >= 0, as plane sets and the polygon clipper keep them, and
// the box, corner and point operations over arrays of them.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

namespace tarsktech::lighting
{
struct Plane
{
    float nx, ny, nz, d;

    // The plane moved by a rigid transform: its point n d by pointMatrix, its normal by normalMatrix
    // (rotation only, renormalised with the fast square root).
    static Plane Transform(const Plane& plane, const Matrix44& normalMatrix, const Matrix44& pointMatrix);
};

namespace Planes
{
// 0 outside one plane, 2 crossing one (none outside), 1 inside all. s == r is inside, s == -r crossing.
// Inline: the portal walk runs them for every box of every visited room.
inline int ClassifyBox(const Vec3& c, const Vec3& e, const Plane* planes, int n)
{
    int result = 1;
    for (int i = 0; i < n; ++i)
    {
        const Plane& p = planes[i];
        const float r =
            __builtin_fabsf(p.nx) * e.x + __builtin_fabsf(p.ny) * e.y + __builtin_fabsf(p.nz) * e.z;
        const float s = p.nx * c.x + p.ny * c.y + p.nz * c.z - p.d;
        if (s < -r)
            return 0;
        if (s < r)
            result = 2;
    }
    return result;
}

// 0 when outside one plane, else 1.
inline int BoxTouches(const Vec3& c, const Vec3& e, const Plane* planes, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const Plane& p = planes[i];
        const float r =
            __builtin_fabsf(p.nx) * e.x + __builtin_fabsf(p.ny) * e.y + __builtin_fabsf(p.nz) * e.z;
        const float s = p.nx * c.x + p.ny * c.y + p.nz * c.z - p.d;
        if (s < -r)
            return 0;
    }
    return 1;
}
// Top, bottom, left, right, near, far of a view-projection matrix as {n, -w}, unit normals. A zero
// normal (degenerate matrix) gives {0, 0, 0, -1}, which culls nothing.
void FromMatrix(const Matrix44& m, Plane out[6]);
// The point shared by three planes; a zero determinant gives infinities, as callers pass real corners.
Vec3 Intersect3(const Plane& a, const Plane& b, const Plane& c);
// The eight corners of a six-plane view (near face first: top-left, top-right, bottom-left, bottom-right).
void CornersOf(const Plane planes[6], Vec3 out[8]);
// Copies the points strictly inside all six planes, in order; returns how many.
int PointsInside(const Plane planes[6], const Vec3 points[8], Vec3 out[8]);
} // namespace Planes

namespace Aabb
{
// box: min x, y, z then max x, y, z.
void AddPoint(float box[6], const Vec3& point);
} // namespace Aabb

// Clip-space bounds of projected points: x and y clamped to [-1, 1], z at most 1.
struct ProjectedBounds
{
    Vec3 minimum;
    Vec3 maximum;
    uint8_t degenerate; // the smallest extent is below 1.1920929e-7
};

namespace Points
{
void ProjectedBounds(const Vec3* points, int n, const Matrix44& m, tarsktech::lighting::ProjectedBounds& out);
void IsDegenerate(Vec3 minimum, Vec3 maximum, tarsktech::lighting::ProjectedBounds& out);
} // namespace Points
} // namespace tarsktech::lighting
