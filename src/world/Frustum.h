// The view volume of visibility: six planes and the eye, built from a camera, a portal quad or angles,
// and the box, sphere and quad tests against it. A plain value; nothing here allocates.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

class CFCamera;
class Transform;

enum : int
{
    FRUSTUM_OUTSIDE = 0,
    FRUSTUM_INSIDE = 1,
    FRUSTUM_INTERSECTING = 2,
};

// Plane order; bit i of a mask stands for plane i.
enum : int
{
    FRUSTUM_LEFT = 0,
    FRUSTUM_RIGHT = 1,
    FRUSTUM_TOP = 2,
    FRUSTUM_BOTTOM = 3,
    FRUSTUM_FAR = 4,
    FRUSTUM_NEAR = 5,
};
constexpr uint32_t FRUSTUM_ALL_PLANES = 0x3F;

// The default half angles SetFromDefaultAngles uses (sine and cosine, horizontal then vertical). They
// start at 45 degrees each until the display sets its own.
void FrustumSetDefaultAngles(float sinH, float cosH, float sinV, float cosV);

struct Frustum
{
    // {nx, ny, nz, d}: p is on the inner side when n.p - d >= 0. Order as the enum above.
    Vec4 planes[6];
    Vec4 eye;

    void SetFromAngles(const Matrix44& rotation, const Vec4& eye, float farDistance, float sinH, float cosH,
                       float sinV, float cosV);
    void SetFromDefaultAngles(const Matrix44& rotation, const Vec4& eye, float farDistance);
    // Null: a fixed 90-degree volume at the origin looking along +z, out to 50000.
    void SetFromCamera(CFCamera* camera);
    // The camera's volume reflected in the plane through point with the unit normal; the eye stays the
    // camera's.
    void SetMirrored(CFCamera* camera, const Vec4& point, const Vec4& normal);
    // A portal quad; far 0 makes the near and far planes the quad's own plane.
    void SetFromQuad(const Vec4& eye, const Vec4 corners[4], float farDistance);
    // The planes through the eye and each edge of a polygon, written to planesOut[0..count-1]; with
    // addPolygonPlane (and count above 2) one more at planesOut[count]. planesOut has room for count + 1.
    static void SetFromPolygon(const Vec4& eye, const Vec4* points, int count, Vec4* planesOut,
                               bool addPolygonPlane, bool useNearestVertex);

    // The planes of a view-projection matrix (row vectors, clip depth 0..1), normalised; the eye is left
    // at the origin.
    void FromViewProjection(const Matrix44& m);

    // 0, 1 or 2 over all six planes.
    int TestBox(const Vec4& centre, const Vec4& halfExtents) const;
    int TestOrientedBox(const Vec4& centre, const Vec4& halfExtents, const Matrix44& rotation) const;
    int OrientedBoxTouches(const Vec4& centre, const Vec4& halfExtents, const Matrix44& rotation) const;
    // A local box {min, max} placed by a node transform; 0 or 1.
    int NodeBoxTouches(const Vec4 box[2], const Transform& transform) const;
    int QuadTouches(const Vec4 points[4]) const;
    int TestQuad(const Vec4 points[4]) const;
    int TestSphereSides(const Vec4& centre, float radius) const;
    int SphereInsideSides(const Vec4& centre, float radius) const;
    int TestSphereFar(const Vec4& centre, float radius) const;
    // 0 or 1: the side planes, then the far plane.
    int TestSphere(const Vec4& centre, float radius) const;
    static int TestSphereAgainstPlanes(const Vec4& centre, float radius, const Vec4* planes, int count);
    static int SphereInsidePlanes(const Vec4& centre, float radius, const Vec4* planes, int count);
    static int TestOrientedBoxAgainstPlanes(const Vec4& centre, const Vec4& halfExtents,
                                            const Matrix44& rotation, const Vec4* planes, int count);
    static int OrientedBoxInsidePlanes(const Vec4& centre, const Vec4& halfExtents, const Matrix44& rotation,
                                       const Vec4* planes, int count);

    // Masked forms for hierarchies: mask in, the planes to test; out, the planes the volume straddles, so
    // that a child inside its parent need test only those. Outside leaves the mask as it was.
    int TestSphere(const Vec3& centre, float radius, uint32_t* mask) const;
    int TestBox(const Vec3& minimum, const Vec3& maximum, uint32_t* mask) const;
};
