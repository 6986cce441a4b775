// View-volume tests of bounding spheres and boxes against six planes, with a mask of planes still to test.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

enum : int
{
    FRUSTUM_OUTSIDE = 0,
    FRUSTUM_INSIDE = 1,
    FRUSTUM_INTERSECTING = 2,
};

// Plane order: left, right, bottom, top, near, far; bit i of a mask stands for plane i.
constexpr uint32_t FRUSTUM_ALL_PLANES = 0x3F;

struct Frustum
{
    Vec4 planes[6]; // {normal, d}: a point p is inside when dot(normal, p) + d >= 0

    // The planes of a view-projection matrix (row vectors, depth 0..1 in clip space), normalised.
    void FromViewProjection(const Matrix44& m);

    // mask: in, the planes to test (null: all); out, the planes the volume straddles, so that a child
    // inside its parent need test only those. Outside leaves the mask as it was.
    int TestSphere(const Vec3& centre, float radius, uint32_t* mask = nullptr) const;
    int TestBox(const Vec3& minimum, const Vec3& maximum, uint32_t* mask = nullptr) const;
};
