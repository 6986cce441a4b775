// Frustum tests: volumes from cameras, angles and quads, and the box, sphere and quad tables.
#include "world/Frustum.h"

#include "app/contexts/CFCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

// Row-vector orthographic projection of the box x, y in [-10, 10], z in [1, 101] to depth 0..1.
Frustum OrthoFrustum()
{
    // In row-vector form a point times this matrix gives x' = 0.1x, y' = 0.1y and z' = 0.01z −
    // 0.01 with w' = 1, so z = 1 lands at depth 0, z = 101 at 0.01·101 − 0.01 = 1, and x = ±10 at
    // ±1.
    Matrix44 m = {};
    m.m[0][0] = 0.1f;
    m.m[1][1] = 0.1f;
    m.m[2][2] = 0.01f;
    m.m[3][2] = -0.01f;
    m.m[3][3] = 1.0f;
    Frustum f;
    f.FromViewProjection(m);
    return f;
}

Matrix44 Identity()
{
    Matrix44 m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// A point is inside when n·p − w is zero or more for every plane, so the normals face inward and a
// point lying on a plane passes; the point's w is not used.
bool Inside(const Frustum& f, const Vec4& p)
{
    for (const Vec4& plane : f.planes)
        if (plane.x * p.x + plane.y * p.y + plane.z * p.z - plane.w < 0.0f)
            return false;
    return true;
}

} // namespace

TEST(Frustum, WithoutACameraTheFixedVolume)
{
    Frustum f;
    // A null camera gives a fixed volume: z = 100 is inside, z = 60000 lies past the far plane
    // whose w is −50000, and z = −1 lies behind the eye.
    f.SetFromCamera(nullptr);
    EXPECT_TRUE(Inside(f, {0, 0, 100, 1}));
    EXPECT_FALSE(Inside(f, {0, 0, 60000, 1}));
    EXPECT_FALSE(Inside(f, {0, 0, -1, 1}));
    // EXPECT_EQ compares floats exactly, so the left plane must hold 0.707f itself in x and z.
    EXPECT_EQ(f.planes[FRUSTUM_LEFT].x, 0.707f);
    EXPECT_EQ(f.planes[FRUSTUM_LEFT].z, 0.707f);
    EXPECT_EQ(f.planes[FRUSTUM_FAR].w, -50000.0f);
    EXPECT_EQ(f.eye.w, 1.0f);
}

TEST(Frustum, FromAPerspectiveAndAnOrthographicCamera)
{
    CFCamera camera;
    // With 90 degrees on both axes the sides stand at x = ±10 and y = ±10 when z = 10, so 9 is
    // inside and 11 or −11 are not.
    camera.lensFovH = camera.fovH = 90.0f;
    camera.lensFovV = camera.fovV = 90.0f;
    camera.ownPose.position = camera.position = {0, 0, 0, 1};
    camera.flags &= ~CAMERA_DIRTY;
    camera.farDistance = 1000.0f;
    Frustum f;
    f.SetFromCamera(&camera);
    EXPECT_TRUE(Inside(f, {0, 0, 10, 1}));
    EXPECT_TRUE(Inside(f, {9, 9, 10, 1}));
    EXPECT_FALSE(Inside(f, {11, 0, 10, 1}));
    EXPECT_FALSE(Inside(f, {0, -11, 10, 1}));
    EXPECT_FALSE(Inside(f, {0, 0, 1001, 1}));
    // The near plane faces +z with w = 0, so it passes through the eye at the origin.
    EXPECT_NEAR(f.planes[FRUSTUM_NEAR].z, 1.0f, 1e-6f);
    EXPECT_EQ(f.planes[FRUSTUM_NEAR].w, 0.0f);

    // In orthographic mode fovH and fovV act as full width and height, giving x in [−10, 10] and y
    // in [−5, 5], with z between the near distance 1 and the far distance 1000, so 0.5 and 1000.5
    // fall just outside.
    camera.flags |= CAMERA_ORTHOGRAPHIC;
    camera.fovH = 20.0f; // width
    camera.fovV = 10.0f; // height
    camera.nearDistance = 1.0f;
    f.SetFromCamera(&camera);
    EXPECT_TRUE(Inside(f, {9, 4, 500, 1}));
    EXPECT_FALSE(Inside(f, {11, 0, 500, 1}));
    EXPECT_FALSE(Inside(f, {0, 6, 500, 1}));
    EXPECT_FALSE(Inside(f, {0, 0, 0.5f, 1}));
    EXPECT_FALSE(Inside(f, {0, 0, 1000.5f, 1}));
}

TEST(Frustum, BoxesAndSpheresAtThePlanes)
{
    Frustum f;
    // With √½ for all four side values the cases below behave as 45-degree sides, x = ±z and y =
    // ±z, with the far plane at z = 100.
    f.SetFromAngles(Identity(), {0, 0, 0, 1}, 100.0f, QM_SQRT_HALF, QM_SQRT_HALF, QM_SQRT_HALF, QM_SQRT_HALF);
    // Put a plane where distances are exact: the near plane is z = 0 through the eye.
    struct Case
    {
        Vec4 centre;
        float extent;
        int box, sphereSides, sphereFar, sphere;
    };
    // Columns are the box result, the side-only and far-only sphere results, and TestSphere's 0 or
    // 1. At z = 99.5 with radius 1 the far plane at 100 cuts the sphere, so the box and far tests
    // intersect while the sides see it inside; at z = 102 the distance −2 is below −1, so it is
    // outside.
    const Case cases[] = {
        {{0, 0, 50, 1}, 1, FRUSTUM_INSIDE, FRUSTUM_INSIDE, FRUSTUM_INSIDE, 1},
        {{0, 0, 99, 1}, 1, FRUSTUM_INSIDE, FRUSTUM_INSIDE, FRUSTUM_INSIDE, 1}, // s = r on the far plane
        {{0, 0, 99.5f, 1}, 1, FRUSTUM_INTERSECTING, FRUSTUM_INSIDE, FRUSTUM_INTERSECTING, 1},
        {{0, 0, 102, 1}, 1, FRUSTUM_OUTSIDE, FRUSTUM_INSIDE, FRUSTUM_OUTSIDE, 0},
        {{0, 0, -3, 1}, 1, FRUSTUM_OUTSIDE, FRUSTUM_OUTSIDE, FRUSTUM_OUTSIDE, 0},
        {{60, 0, 50, 1}, 1, FRUSTUM_OUTSIDE, FRUSTUM_OUTSIDE, FRUSTUM_OUTSIDE, 0},
    };
    for (const Case& c : cases)
    {
        Vec4 e = {c.extent, c.extent, c.extent, 0};
        EXPECT_EQ(f.TestBox(c.centre, e), c.box) << c.centre.x << " " << c.centre.z;
        EXPECT_EQ(f.TestSphereSides(c.centre, c.extent), c.sphereSides) << c.centre.z;
        EXPECT_EQ(f.TestSphereFar(c.centre, c.extent), c.sphereFar) << c.centre.z;
        EXPECT_EQ(f.TestSphere(c.centre, c.extent), c.sphere) << c.centre.z;
        EXPECT_EQ(f.TestOrientedBox(c.centre, e, Identity()), c.box) << c.centre.z;
        // Passing only the first four planes reproduces TestSphereSides, so the side planes occupy
        // the first four slots.
        EXPECT_EQ(Frustum::TestSphereAgainstPlanes(c.centre, c.extent, f.planes, 4), c.sphereSides);
    }
    // A box touching the far plane from inside (s = r) is inside; a radius-0 sphere on a side plane too.
    EXPECT_EQ(f.TestBox({0, 0, 98, 1}, {1, 1, 2, 0}), FRUSTUM_INSIDE);
    // The point (10, 0, 10) lies on the x = z side, so its distance 0 equals −r for r = 0 and
    // counts as inside.
    EXPECT_EQ(f.TestSphereSides({10, 0, 10, 1}, 0.0f), FRUSTUM_INSIDE);
    EXPECT_EQ(f.SphereInsideSides({10, 0, 10, 1}, 0.0f), 1);
    // A box turned 90 degrees about y tests as the box with its x and z extents swapped.
    Matrix44 turn = {};
    // In row-vector form the local x axis goes to −z and the local z axis to x.
    turn.m[0][2] = -1.0f;
    turn.m[1][1] = 1.0f;
    turn.m[2][0] = 1.0f;
    turn.m[3][3] = 1.0f;
    // With half-length 45 along z each centre leaves the box across a plane: the eye plane for 3
    // and 30, a side near z = 1 for 46, and the far plane at 100 for 60 and 120.
    for (float z : {3.0f, 30.0f, 46.0f, 60.0f, 120.0f})
    {
        const Vec4 c = {0, 0, z, 1};
        EXPECT_EQ(f.TestOrientedBox(c, {45, 1, 2, 0}, turn), f.TestBox(c, {2, 1, 45, 0})) << z;
        EXPECT_EQ(Frustum::TestOrientedBoxAgainstPlanes(c, {45, 1, 2, 0}, turn, f.planes, 6),
                  f.TestBox(c, {2, 1, 45, 0}));
    }
    EXPECT_EQ(f.OrientedBoxTouches({200, 0, 50, 1}, {1, 1, 1, 0}, turn), 0);
}

TEST(Frustum, QuadsIgnoreTheNearPlane)
{
    Frustum f;
    f.SetFromAngles(Identity(), {0, 0, 0, 1}, 100.0f, QM_SQRT_HALF, QM_SQRT_HALF, QM_SQRT_HALF, QM_SQRT_HALF);
    // Behind the near plane of an orthographic volume, within its sides: the near plane is not tested.
    const Frustum ortho = OrthoFrustum();
    const Vec4 behind[4] = {{-1, -1, -5, 1}, {1, -1, -5, 1}, {1, 1, -5, 1}, {-1, 1, -5, 1}};
    EXPECT_EQ(ortho.QuadTouches(behind), 1);
    EXPECT_EQ(ortho.TestQuad(behind), FRUSTUM_INSIDE);
    const Vec4 inside[4] = {{-1, -1, 10, 1}, {1, -1, 10, 1}, {1, 1, 10, 1}, {-1, 1, 10, 1}};
    EXPECT_EQ(f.TestQuad(inside), FRUSTUM_INSIDE);
    // The edge at x = 20 passes the side x = z = 10 while the edge at −1 stays in, so the quad
    // intersects.
    const Vec4 crossing[4] = {{-1, -1, 10, 1}, {20, -1, 10, 1}, {20, 1, 10, 1}, {-1, 1, 10, 1}};
    EXPECT_EQ(f.TestQuad(crossing), FRUSTUM_INTERSECTING);
    const Vec4 right[4] = {{30, -1, 10, 1}, {40, -1, 10, 1}, {40, 1, 10, 1}, {30, 1, 10, 1}};
    EXPECT_EQ(f.QuadTouches(right), 0);
    EXPECT_EQ(f.TestQuad(right), FRUSTUM_OUTSIDE);
    // Wholly behind a perspective eye: every corner fails the left plane.
    const Vec4 behindEye[4] = {{-1, -1, -10, 1}, {1, -1, -10, 1}, {1, 1, -10, 1}, {-1, 1, -10, 1}};
    EXPECT_EQ(f.QuadTouches(behindEye), 0);
}

TEST(Frustum, FromAQuad)
{
    const Vec4 eye = {0, 0, 0, 1};
    const Vec4 quad[4] = {{-1, 1, 10, 1}, {-1, -1, 10, 1}, {1, -1, 10, 1}, {1, 1, 10, 1}};
    Frustum f;
    // The sides run from the eye through the quad's edges, so at z = 20 they stand at x = ±2 and x
    // = 5 is outside.
    f.SetFromQuad(eye, quad, 50.0f);
    EXPECT_TRUE(Inside(f, {0, 0, 20, 1}));
    EXPECT_FALSE(Inside(f, {5, 0, 20, 1}));
    EXPECT_FALSE(Inside(f, {0, 0, 60, 1}));
    EXPECT_FALSE(Inside(f, {0, 0, -1, 1}));
    // With a far distance of 0 the near and far planes coincide through the quad's corners; as
    // every corner has z = 10, the normal must be ±z.
    f.SetFromQuad(eye, quad, 0.0f);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(f.planes[FRUSTUM_NEAR].x, f.planes[FRUSTUM_FAR].x);
        EXPECT_EQ(f.planes[FRUSTUM_NEAR].w, f.planes[FRUSTUM_FAR].w);
        // The quad's corners lie on that plane.
        const Vec4& p = f.planes[FRUSTUM_FAR];
        EXPECT_NEAR(p.x * quad[i].x + p.y * quad[i].y + p.z * quad[i].z - p.w, 0.0f, 1e-5f);
    }
    EXPECT_NEAR(std::fabs(f.planes[FRUSTUM_FAR].z), 1.0f, 1e-6f);

    Vec4 planes[5];
    // The array needs five planes: four sides plus planes[4] at the quad's nearest corner.
    Frustum::SetFromPolygon(eye, quad, 4, planes, true, true);
    // The nearest corner's plane faces away from the eye and every corner is on or inside it.
    EXPECT_LT(planes[4].z, 0.0f);
    float least = 1e9f;
    // Every corner has z = 10, so each lies on that plane and the least signed distance is 0; the
    // large start lets the first corner replace it.
    for (const Vec4& q : quad)
        least = std::min(least, planes[4].x * q.x + planes[4].y * q.y + planes[4].z * q.z - planes[4].w);
    EXPECT_NEAR(least, 0.0f, 1e-5f);
}

TEST(Frustum, MirroredKeepsTheEye)
{
    CFCamera camera;
    camera.flags &= ~CAMERA_DIRTY;
    camera.position = {0, 5, 0, 1};
    camera.farDistance = 100.0f;
    Frustum f;
    // The mirror passes through the origin with normal +y, reflecting the camera at y = 5 to y =
    // −5, while the frustum's eye keeps the camera's own 5.
    f.SetMirrored(&camera, {0, 0, 0, 1}, {0, 1, 0, 0});
    EXPECT_EQ(f.eye.y, 5.0f);
    // The mirrored eye is at y = -5: the near plane passes through it.
    const Vec4& n = f.planes[FRUSTUM_NEAR];
    EXPECT_NEAR(n.x * 0 + n.y * -5.0f + n.z * 0 - n.w, 0.0f, 1e-5f);
}

TEST(Frustum, MaskedSpheresAndBoxes)
{
    Frustum f = OrthoFrustum();
    struct Case
    {
        Vec3 centre;
        float radius;
        int expected;
        uint32_t mask; // planes straddled
    };
    // The rows show the bits: 0x02 is the side x = 10, 0x0F all four sides, 0x20 the plane at z =
    // 1, and 0x18 the side y = −10 with the plane at z = 101. A sphere wholly past any plane
    // returns with the mask unchanged.
    const Case cases[] = {
        {{0, 0, 50}, 1, FRUSTUM_INSIDE, 0},
        {{0, 0, 50}, 15, FRUSTUM_INTERSECTING, 0x0F},
        {{9.5f, 0, 50}, 1, FRUSTUM_INTERSECTING, 0x02},
        {{12, 0, 50}, 1, FRUSTUM_OUTSIDE, FRUSTUM_ALL_PLANES},
        {{0, 0, 0.5f}, 1, FRUSTUM_INTERSECTING, 0x20},
        {{0, 0, -1}, 1, FRUSTUM_OUTSIDE, FRUSTUM_ALL_PLANES},
        {{0, 0, 102.5f}, 1, FRUSTUM_OUTSIDE, FRUSTUM_ALL_PLANES},
        {{0, -10.5f, 100.5f}, 1, FRUSTUM_INTERSECTING, 0x18},
    };
    for (const Case& c : cases)
    {
        uint32_t mask = FRUSTUM_ALL_PLANES;
        EXPECT_EQ(f.TestSphere(c.centre, c.radius, &mask), c.expected) << c.centre.x << " " << c.centre.z;
        EXPECT_EQ(mask, c.mask) << c.centre.x << " " << c.centre.z;
    }
    // Only the incoming bit is tested: the sphere at x = −50 is far past x = −10 yet inside x =
    // 10, so it reports inside and the bit clears.
    uint32_t right = 0x02;
    EXPECT_EQ(f.TestSphere(Vec3{-50, 0, 50}, 1, &right), FRUSTUM_INSIDE);
    EXPECT_EQ(right, 0u);

    uint32_t mask = FRUSTUM_ALL_PLANES;
    // The box form takes min and max corners; x from 5 to 15 crosses x = 10 and sets 0x02, while
    // 11 to 15 lies wholly past it and leaves the mask unchanged.
    EXPECT_EQ(f.TestBox(Vec3{-1, -1, 10}, Vec3{1, 1, 20}, &mask), FRUSTUM_INSIDE);
    EXPECT_EQ(mask, 0u);
    mask = FRUSTUM_ALL_PLANES;
    EXPECT_EQ(f.TestBox(Vec3{5, -1, 10}, Vec3{15, 1, 20}, &mask), FRUSTUM_INTERSECTING);
    EXPECT_EQ(mask, 0x02u);
    mask = FRUSTUM_ALL_PLANES;
    EXPECT_EQ(f.TestBox(Vec3{11, -1, 10}, Vec3{15, 1, 20}, &mask), FRUSTUM_OUTSIDE);
    EXPECT_EQ(mask, FRUSTUM_ALL_PLANES);
    EXPECT_EQ(f.TestBox(Vec3{-20, -20, -5}, Vec3{20, 20, 200}, nullptr), FRUSTUM_INTERSECTING);
}
