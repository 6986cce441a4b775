// Plane, box and matrix helpers shared by light culling, portal volumes and shadow projections. Planes
// here are {a, b, c, d} with the inner side a x + b y + c z + d >= 0; clip depth runs 0..1.
#pragma once

#include "kernel/qmTypes.h"

namespace tarsktech::lighting
{
// A parallelogram: corners origin, origin + v, origin + u + v, origin + u, in that order.
struct Quad
{
    Vec3 origin;
    Vec3 u;
    Vec3 v;
};

// The six planes (top, bottom, left, right, near, far) of a view-projection matrix, each scaled to a unit
// normal. A combination with a zero normal (degenerate matrix) becomes {0, 0, 0, 1}, which culls nothing.
void ViewPlanesFromMatrix(const Matrix44& m, float planes[6][4]);
// The eight corners of the clip box (near face, then far face) through the inverse of m. A matrix without
// an inverse leaves corners untouched.
void ViewCornersFromMatrix(const Matrix44& m, float corners[8][3]);

// max(|s| - r, 0), negated when the centre is on the outer side: 0 means touching or crossing.
float BoxPlaneDistance(const float plane[4], const float box[6]);
float QuadPlaneDistance(const float plane[4], const Quad& quad);

void QuadCorners(const Quad& quad, Vec3 corners[4]);
// The same parallelogram wound the other way.
Quad ReverseQuad(const Quad& quad);
// A portal's quad as seen from one side: reversed unless side is the portal's first side.
Quad PortalSideQuad(const Quad& portalQuad, int portalFirstSide, int side);

// Depth 0 at n and 1 at f, row vectors.
Matrix44 PerspectiveMatrix(float xScale, float yScale, float n, float f);
// B (rotation rows 0-2, translation row 3, three floats each) times A.
Matrix44 AffineTimesMatrix(const Matrix43& b, const Matrix44& a);
// (x, y, z, 1) x m.
Vec4 TransformPoint(const Matrix44& m, const Vec3& p);
} // namespace tarsktech::lighting
