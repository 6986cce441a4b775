// Frustum construction from cameras, angles and portal quads, and the box, sphere and quad tests.
#include "world/Frustum.h"

#include "app/contexts/CFCamera.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmVector.h"
#include "world/Transform.h"

#include <cmath>

namespace
{

// Default half-angles have equal sine and cosine, a 45-degree half-angle on each axis.
// FrustumSetDefaultAngles replaces them and SetFromDefaultAngles reads them.
float g_defaultSinH = QM_SQRT_HALF, g_defaultCosH = QM_SQRT_HALF;
float g_defaultSinV = QM_SQRT_HALF, g_defaultCosV = QM_SQRT_HALF;

// Uses only x, y and z, so a plane's w or a point's w never enters the product.
float Dot(const Vec4& n, const Vec4& p)
{
    return n.x * p.x + n.y * p.y + n.z * p.z;
}

// s = n.p - d: at or above 0 on the inner side.
float Side(const Vec4& plane, const Vec4& p)
{
    return Dot(plane, p) - plane.w;
}

Vec4 Negated(const Vec4& n)
{
    return {-n.x, -n.y, -n.z, 0.0f};
}

Vec4 Rotated(const Matrix44& m, const Vec4& v)
{
    Vec4 out;
    qmMatRotateVector(out, m, v);
    return out;
}

// The plane through three points, normal (b - a) x (c - a), unit length.
Vec4 PlaneThrough(const Vec4& a, const Vec4& b, const Vec4& c)
{
    Vec4 plane;
    qmPlaneFromPoints(plane, a, b, c);
    return plane;
}

// One plane against a box of half extents e (already in the plane's frame): 0 outside, 2 crossing, 1 not.
int BoxPlane(const Vec4& n, float d, const Vec4& centre, const Vec4& e)
{
    // r is the box's extent projected on the normal. For example, n=(1,0,0), d=0, centre x=-3 and
    // e.x=2 give r=2 and s=-3; since s < -r, the result is outside.
    float r = std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
    float s = Dot(n, centre) - d;
    if (s < -r)
        return FRUSTUM_OUTSIDE;
    return r > s ? FRUSTUM_INTERSECTING : FRUSTUM_INSIDE;
}

// Example: plane (0,0,1,0), centre z=1, radius 2. Then s=1, which is not below -2, and 2>1, so the
// result is intersecting.
int SpherePlane(const Vec4& plane, const Vec4& centre, float radius)
{
    float s = Side(plane, centre);
    if (s < -radius)
        return FRUSTUM_OUTSIDE;
    return radius > s ? FRUSTUM_INTERSECTING : FRUSTUM_INSIDE;
}

// Checks each plane in turn and stops at the first one the box is wholly behind. Any plane whose
// slab the box reaches turns an inside result into intersecting.
int OrientedBoxPlanes(const Vec4& centre, const Vec4& e, const Matrix44& rotation, const Vec4* planes,
                      int count)
{
    int result = FRUSTUM_INSIDE;
    for (int i = 0; i < count; ++i)
    {
        // The normal in the box's frame: its components along the box's axes.
        Vec4 local;
        // The normal is expressed along the box's own axes, so |local| times the half extents
        // gives the oriented box's projected radius r.
        qmMatInverseRotateVector(local, rotation, planes[i]);
        float r = std::fabs(local.x) * e.x + std::fabs(local.y) * e.y + std::fabs(local.z) * e.z;
        float s = Side(planes[i], centre);
        if (s < -r)
            return FRUSTUM_OUTSIDE;
        if (r > s)
            result = FRUSTUM_INTERSECTING;
    }
    return result;
}

// Same rule as OrientedBoxPlanes but with a sphere: the first outside plane ends the test, and any
// straddled plane makes the result intersecting.
int SpherePlanes(const Vec4& centre, float radius, const Vec4* planes, int count)
{
    int result = FRUSTUM_INSIDE;
    for (int i = 0; i < count; ++i)
    {
        int r = SpherePlane(planes[i], centre, radius);
        if (r == FRUSTUM_OUTSIDE)
            return FRUSTUM_OUTSIDE;
        if (r == FRUSTUM_INTERSECTING)
            result = FRUSTUM_INTERSECTING;
    }
    return result;
}

// Returns one bit per plane that p lies strictly behind (n.p < w). Only distinctness matters,
// since callers AND and OR the bits across corners.
uint32_t QuadOutsideBits(const Frustum& f, const Vec4& p)
{
    // The near plane is not tested: portals behind the eye still narrow the view.
    static const uint32_t bits[5] = {0x1, 0x2, 0x4, 0x8, 0x20};
    uint32_t out = 0;
    // Only planes 0 to 4 are tested.
    for (int i = 0; i < 5; ++i)
        if (Dot(f.planes[i], p) < f.planes[i].w)
            out |= bits[i];
    return out;
}

} // namespace

void FrustumSetDefaultAngles(float sinH, float cosH, float sinV, float cosV)
{
    g_defaultSinH = sinH;
    g_defaultCosH = cosH;
    g_defaultSinV = sinV;
    g_defaultCosV = cosV;
}

void Frustum::SetFromAngles(const Matrix44& rotation, const Vec4& eyePoint, float farDistance, float sinH,
                            float cosH, float sinV, float cosV)
{
    // Camera-frame normals. Plane 0 keeps x*cosH + z*sinH >= 0, so its edge lies at the half-angle
    // from +z. With h=45 degrees, x=-1 and z=2 give -0.707+1.414 > 0, which is inside. The fifth
    // normal faces back along -z.
    const Vec4 normals[5] = {
        {cosH, 0.0f, sinH, 0.0f}, {-cosH, 0.0f, sinH, 0.0f}, {0.0f, -cosV, sinV, 0.0f},
        {0.0f, cosV, sinV, 0.0f}, {0.0f, 0.0f, -1.0f, 0.0f},
    };
    eye = eyePoint;
    for (int i = 0; i < 5; ++i)
    {
        // Each plane is rotated into the world and made to pass through the eye by taking w =
        // n.eye.
        Vec4 n = Rotated(rotation, normals[i]);
        planes[i] = {n.x, n.y, n.z, Dot(n, eye)};
    }
    // The far plane is pulled away by farDistance. Inside means forward.(p-eye) <= farDistance;
    // for example, with eye at 0, forward +z and far 100, z=150 is 50 outside.
    planes[FRUSTUM_FAR].w -= farDistance;
    // The near plane faces forward through the eye itself, so any point in front of the eye passes
    // it.
    Vec4 nearNormal = Negated(planes[FRUSTUM_FAR]);
    planes[FRUSTUM_NEAR] = {nearNormal.x, nearNormal.y, nearNormal.z, Dot(nearNormal, eye)};
}

void Frustum::SetFromDefaultAngles(const Matrix44& rotation, const Vec4& eyePoint, float farDistance)
{
    SetFromAngles(rotation, eyePoint, farDistance, g_defaultSinH, g_defaultCosH, g_defaultSinV,
                  g_defaultCosV);
}

void Frustum::SetFromCamera(CFCamera* camera)
{
    // A null camera gives a fixed 45-degree view at the origin looking along +z, with the far
    // plane 50000 away.
    if (!camera)
    {
        // 0.707 as the constant, not the square root of one half.
        const float k = 0.707f;
        planes[FRUSTUM_LEFT] = {k, 0.0f, k, 0.0f};
        planes[FRUSTUM_RIGHT] = {-k, 0.0f, k, 0.0f};
        planes[FRUSTUM_TOP] = {0.0f, -k, k, 0.0f};
        planes[FRUSTUM_BOTTOM] = {0.0f, k, k, 0.0f};
        planes[FRUSTUM_FAR] = {0.0f, 0.0f, -1.0f, -50000.0f};
        planes[FRUSTUM_NEAR] = {0.0f, 0.0f, 1.0f, 0.0f};
        eye = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    // A dirty camera is recomputed before its rotation and position are read.
    if (camera->flags & CAMERA_DIRTY)
        camera->Recompute(nullptr);
    Matrix44 rotation;
    camera->GetRotationMatrix(&rotation);
    const Vec4& position = camera->position;
    if (!(camera->flags & CAMERA_ORTHOGRAPHIC))
    {
        // fovH is in degrees and converted to radians; GetFovRadians is already in radians. Both
        // are halved to give half-angles. In this branch nearDistance is not used, since the near
        // plane passes through the eye.
        float h = camera->fovH * 0.5f * 0.017453292f;
        float v = camera->GetFovRadians() * 0.5f;
        SetFromAngles(rotation, position, camera->farDistance, std::sin(h), std::cos(h), std::sin(v),
                      std::cos(v));
        return;
    }
    // Orthographic: the camera's axes; the lens's fields of view are its width and height.
    const Vec4 right = {rotation.m[0][0], rotation.m[0][1], rotation.m[0][2], 0.0f};
    // The rows of the rotation serve as the camera's right, up and forward axes.
    const Vec4 up = {rotation.m[1][0], rotation.m[1][1], rotation.m[1][2], 0.0f};
    const Vec4 forward = {rotation.m[2][0], rotation.m[2][1], rotation.m[2][2], 0.0f};
    // For an orthographic camera, fovH and fovV hold the view's width and height. Halving them
    // gives, for example, a slab of x in [-10, 10] around the camera for a width of 20.
    const float halfWidth = camera->fovH * 0.5f, halfHeight = camera->fovV * 0.5f;
    // w = n.position + offset, so inside means n.(p-position) >= offset. A negative half-size
    // widens the slab, and the near offset keeps points at least nearDistance ahead.
    auto set = [&](int index, const Vec4& n, float offset) {
        planes[index] = {n.x, n.y, n.z, Dot(n, position) + offset};
    };
    set(FRUSTUM_LEFT, right, -halfWidth);
    set(FRUSTUM_RIGHT, Negated(right), -halfWidth);
    set(FRUSTUM_BOTTOM, up, -halfHeight);
    set(FRUSTUM_TOP, Negated(up), -halfHeight);
    set(FRUSTUM_NEAR, forward, camera->nearDistance);
    set(FRUSTUM_FAR, Negated(forward), -camera->farDistance);
    // eye is set last because the lambda reads position and not eye.
    eye = position;
}

void Frustum::SetMirrored(CFCamera* camera, const Vec4& point, const Vec4& normal)
{
    if (!camera)
    {
        SetFromCamera(nullptr);
        return;
    }
    if (camera->flags & CAMERA_DIRTY)
        camera->Recompute(nullptr);
    Matrix44 rotation;
    camera->GetRotationMatrix(&rotation);
    // The default angles are used here, not the camera's own fields of view.
    SetFromDefaultAngles(rotation, camera->position, camera->farDistance);
    const Vec4& position = camera->position;
    Vec4 offset = {position.x - point.x, position.y - point.y, position.z - point.z, 0.0f};
    // For a unit normal, k is twice the eye's distance to the mirror. Example: eye at (0,5,0),
    // mirror through the origin with normal (0,1,0), gives k=10 and a mirrored eye at (0,-5,0).
    float k = 2.0f * Dot(offset, normal);
    Vec4 mirroredEye = {position.x - k * normal.x, position.y - k * normal.y, position.z - k * normal.z,
                        position.w};
    for (int i = 0; i < 5; ++i)
    {
        Vec4& n = planes[i];
        // Each normal is reflected the same way, n - 2(n.normal)normal, and w is then recomputed
        // through the mirrored eye.
        float j = 2.0f * Dot(n, normal);
        n = {n.x - j * normal.x, n.y - j * normal.y, n.z - j * normal.z, 0.0f};
        n.w = Dot(n, mirroredEye);
    }
    // Far and near are rebuilt from the reflected far normal, exactly as SetFromAngles does.
    planes[FRUSTUM_FAR].w -= camera->farDistance;
    Vec4 nearNormal = Negated(planes[FRUSTUM_FAR]);
    planes[FRUSTUM_NEAR] = {nearNormal.x, nearNormal.y, nearNormal.z, Dot(nearNormal, mirroredEye)};
    // eye keeps the unmirrored camera position, while the planes pass through the mirrored eye.
    eye = position;
}

void Frustum::SetFromQuad(const Vec4& eyePoint, const Vec4 c[4], float farDistance)
{
    // Each side plane through the eye, the edge's second point and its first.
    planes[0] = PlaneThrough(eyePoint, c[0], c[1]);
    // The side planes are stored in the order 0, 2, 1, 3 while the edges are taken in sequence.
    // Each normal is the cross product (b-eye) x (c-eye), so the winding of the corners decides
    // which side counts as inside.
    planes[2] = PlaneThrough(eyePoint, c[1], c[2]);
    planes[1] = PlaneThrough(eyePoint, c[2], c[3]);
    planes[3] = PlaneThrough(eyePoint, c[3], c[0]);
    eye = eyePoint;
    // With no far distance, near and far are both the quad's own plane, taken in reversed winding.
    if (farDistance == 0.0f)
    {
        planes[FRUSTUM_FAR] = PlaneThrough(c[2], c[1], c[0]);
        planes[FRUSTUM_NEAR] = planes[FRUSTUM_FAR];
        return;
    }
    // mid is the midpoint of the diagonal c0 to c2, used as the quad's centre.
    Vec4 mid = {(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f, (c[0].z + c[2].z) * 0.5f, 0.0f};
    Vec4 towards = {eyePoint.x - mid.x, eyePoint.y - mid.y, eyePoint.z - mid.z, 0.0f};
    Vec4 n = {0.0f, 0.0f, 0.0f, 0.0f};
    qmVectorNormalise(n, towards);
    // n points from the quad toward the eye. Example: eye at the origin, quad centred at (0,0,10),
    // far 100 gives n=(0,0,-1) and a far plane that keeps z <= 100.
    planes[FRUSTUM_FAR] = {n.x, n.y, n.z, Dot(n, eyePoint) - farDistance};
    Vec4 nearNormal = Negated(n);
    // The near plane keeps points on the quad's side of the eye, which is z >= 0 in the same
    // example.
    planes[FRUSTUM_NEAR] = {nearNormal.x, nearNormal.y, nearNormal.z, Dot(nearNormal, eyePoint)};
}

void Frustum::FromViewProjection(const Matrix44& m)
{
    // Column c is m[0][c] through m[3][c], giving the clip-space x, y, z and w as linear functions
    // of the point.
    auto column = [&](int c) { return Vec4{m.m[0][c], m.m[1][c], m.m[2][c], m.m[3][c]}; };
    Vec4 cx = column(0), cy = column(1), cz = column(2), cw = column(3);
    auto add = [](const Vec4& a, const Vec4& b, float s) {
        return Vec4{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w + s * b.w};
    };
    // Clip-space planes as n.p + w >= 0, turned into n.p - d >= 0 with d = -w.
    Vec4 clip[6] = {add(cw, cx, 1.0f), add(cw, cx, -1.0f), add(cw, cy, -1.0f),
                    add(cw, cy, 1.0f), add(cw, cz, -1.0f), cz};
    // The six planes are w+x, w-x, w-y, w+y, w-z and z alone, so the depth range taken is 0 to w.
    for (int i = 0; i < 6; ++i)
    {
        Vec4 p = clip[i];
        float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // A plane whose normal is close to zero is left unnormalised, to avoid dividing by almost
        // nothing.
        if (length > QM_SMALL)
            p = {p.x / length, p.y / length, p.z / length, p.w / length};
        planes[i] = {p.x, p.y, p.z, -p.w};
    }
    // eye is set to the origin here; it is not derived from the matrix.
    eye = {0.0f, 0.0f, 0.0f, 1.0f};
}

// Tests all six planes, including near, for an axis-aligned box given by its centre and half
// extents.
int Frustum::TestBox(const Vec4& centre, const Vec4& e) const
{
    int result = FRUSTUM_INSIDE;
    for (const Vec4& p : planes)
    {
        int r = BoxPlane(p, p.w, centre, e);
        if (r == FRUSTUM_OUTSIDE)
            return FRUSTUM_OUTSIDE;
        if (r == FRUSTUM_INTERSECTING)
            result = FRUSTUM_INTERSECTING;
    }
    return result;
}

int Frustum::TestOrientedBox(const Vec4& centre, const Vec4& e, const Matrix44& rotation) const
{
    return OrientedBoxPlanes(centre, e, rotation, planes, 6);
}

int Frustum::OrientedBoxTouches(const Vec4& centre, const Vec4& e, const Matrix44& rotation) const
{
    return OrientedBoxPlanes(centre, e, rotation, planes, 6) != FRUSTUM_OUTSIDE ? 1 : 0;
}

// box[0] and box[1] are the local minimum and maximum corners. The centre goes through the full
// world matrix, while the half extents take |scale| per axis. Example: x from -1 to 3 with scale
// -2 gives e.x = 4.
int Frustum::NodeBoxTouches(const Vec4 box[2], const Transform& transform) const
{
    Matrix44 world, rotation;
    transform.GetMatrix(world);
    Transform::RotationMatrix(rotation, transform.rotation);
    Vec4 local = {(box[0].x + box[1].x) * 0.5f, (box[0].y + box[1].y) * 0.5f, (box[0].z + box[1].z) * 0.5f,
                  1.0f};
    Vec4 centre;
    qmMatTransformPoint(centre, world, local);
    const Vec4& s = transform.scale;
    Vec4 e = {(box[1].x - box[0].x) * 0.5f * std::fabs(s.x), (box[1].y - box[0].y) * 0.5f * std::fabs(s.y),
              (box[1].z - box[0].z) * 0.5f * std::fabs(s.z), 0.0f};
    return OrientedBoxTouches(centre, e, rotation);
}

// Answers 0 only when all four corners lie behind the same plane. Corners spread across different
// planes still count as touching.
int Frustum::QuadTouches(const Vec4 points[4]) const
{
    uint32_t all = ~0u;
    for (int i = 0; i < 4; ++i)
        all &= QuadOutsideBits(*this, points[i]);
    return all ? 0 : 1;
}

// Outside when one plane holds every corner. Inside when no corner is behind any tested plane.
// Anything else is intersecting.
int Frustum::TestQuad(const Vec4 points[4]) const
{
    uint32_t all = ~0u, any = 0;
    for (int i = 0; i < 4; ++i)
    {
        uint32_t bits = QuadOutsideBits(*this, points[i]);
        all &= bits;
        any |= bits;
    }
    if (all)
        return FRUSTUM_OUTSIDE;
    return any ? FRUSTUM_INTERSECTING : FRUSTUM_INSIDE;
}

int Frustum::TestSphereSides(const Vec4& centre, float radius) const
{
    return SpherePlanes(centre, radius, planes, 4);
}

int Frustum::SphereInsideSides(const Vec4& centre, float radius) const
{
    return SpherePlanes(centre, radius, planes, 4) != FRUSTUM_OUTSIDE ? 1 : 0;
}

// Tests the four side planes and the far plane; the near plane is never tested.
int Frustum::TestSphereFar(const Vec4& centre, float radius) const
{
    int result = TestSphereSides(centre, radius);
    if (result == FRUSTUM_OUTSIDE)
        return FRUSTUM_OUTSIDE;
    int far = SpherePlane(planes[FRUSTUM_FAR], centre, radius);
    if (far == FRUSTUM_OUTSIDE)
        return FRUSTUM_OUTSIDE;
    return far == FRUSTUM_INTERSECTING ? FRUSTUM_INTERSECTING : result;
}

// Answers 1 or 0 rather than the three-way result, and ignores the near plane.
int Frustum::TestSphere(const Vec4& centre, float radius) const
{
    if (!SphereInsideSides(centre, radius))
        return FRUSTUM_OUTSIDE;
    return SpherePlane(planes[FRUSTUM_FAR], centre, radius) == FRUSTUM_OUTSIDE ? 0 : 1;
}

int Frustum::TestSphereAgainstPlanes(const Vec4& centre, float radius, const Vec4* list, int count)
{
    return SpherePlanes(centre, radius, list, count);
}

int Frustum::SphereInsidePlanes(const Vec4& centre, float radius, const Vec4* list, int count)
{
    return SpherePlanes(centre, radius, list, count) != FRUSTUM_OUTSIDE ? 1 : 0;
}

int Frustum::TestOrientedBoxAgainstPlanes(const Vec4& centre, const Vec4& e, const Matrix44& rotation,
                                          const Vec4* list, int count)
{
    return OrientedBoxPlanes(centre, e, rotation, list, count);
}

int Frustum::OrientedBoxInsidePlanes(const Vec4& centre, const Vec4& e, const Matrix44& rotation,
                                     const Vec4* list, int count)
{
    return OrientedBoxPlanes(centre, e, rotation, list, count) != FRUSTUM_OUTSIDE ? 1 : 0;
}

int Frustum::TestSphere(const Vec3& c, float radius, uint32_t* mask) const
{
    // The mask lists the planes still to test. Cleared bits are skipped as already passed, and a
    // null mask tests all six.
    uint32_t in = mask ? *mask : FRUSTUM_ALL_PLANES;
    uint32_t straddled = 0;
    const Vec4 centre = {c.x, c.y, c.z, 1.0f};
    for (uint32_t i = 0; i < 6; ++i)
    {
        if (!(in & (1u << i)))
            continue;
        float s = Side(planes[i], centre);
        if (s < -radius)
            return FRUSTUM_OUTSIDE;
        if (s < radius)
            straddled |= 1u << i;
    }
    // Written only when the sphere is not outside. It keeps just the straddled planes, so a child
    // bound inside a parent that straddles only plane 2 gets mask 0x4.
    if (mask)
        *mask = straddled;
    return straddled ? FRUSTUM_INTERSECTING : FRUSTUM_INSIDE;
}

int Frustum::TestBox(const Vec3& lo, const Vec3& hi, uint32_t* mask) const
{
    uint32_t in = mask ? *mask : FRUSTUM_ALL_PLANES;
    uint32_t straddled = 0;
    for (uint32_t i = 0; i < 6; ++i)
    {
        if (!(in & (1u << i)))
            continue;
        const Vec4& p = planes[i];
        // The corner furthest along the normal, and the one furthest against it.
        Vec4 far = {p.x >= 0 ? hi.x : lo.x, p.y >= 0 ? hi.y : lo.y, p.z >= 0 ? hi.z : lo.z, 1.0f};
        // If even the corner furthest along the normal is behind the plane, the whole box is
        // behind it.
        if (Side(p, far) < 0.0f)
            return FRUSTUM_OUTSIDE;
        // If the corner furthest against the normal is behind while the far corner is not, the box
        // straddles the plane.
        Vec4 near = {p.x >= 0 ? lo.x : hi.x, p.y >= 0 ? lo.y : hi.y, p.z >= 0 ? lo.z : hi.z, 1.0f};
        if (Side(p, near) < 0.0f)
            straddled |= 1u << i;
    }
    // As in the sphere test, the mask passes on only the straddled planes, and an early outside
    // result leaves it unchanged.
    if (mask)
        *mask = straddled;
    return straddled ? FRUSTUM_INTERSECTING : FRUSTUM_INSIDE;
}
