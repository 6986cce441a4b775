// View-volume planes and corners, box and quad distances, reversed quads and the projection helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/qmMatrix.h"
#include "render/lighting/LightFrustum.h"
#include "render/lighting/PlaneMaths.h"
#include "render/lighting/Planes.h"

using namespace tarsktech::lighting;

namespace
{
// Zero-initialised 4x4 with ones on the diagonal.
Matrix44 Identity()
{
    Matrix44 m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}
} // namespace

// Planes are {a, b, c, d} with a point inside when ax + by + cz + d >= 0. For the identity this is
// the box x and y in [-1, 1], z in [0, 1]; for example {0, 0, -1, 1} is z <= 1. Corners are listed
// near face first, then far, each as (-1,-1), (-1,1), (1,1), (1,-1).
TEST(PlaneMaths, IdentityGivesClipBoxPlanesAndCorners)
{
    LightFrustum f;
    f.Build(Identity());
    const float planes[6][4] = {{0, -1, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1},
                                {-1, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
    const float corners[8][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0},
                                 {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(f.planes[i][k], planes[i][k]) << i << "," << k;
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(f.corners[i][k], corners[i][k]) << i << "," << k;

    // The {n, d} form of the same planes, and their corners in triple order.
    Plane p[6];
    Planes::FromMatrix(Identity(), p);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(p[i].nx, planes[i][0]);
        EXPECT_EQ(p[i].ny, planes[i][1]);
        EXPECT_EQ(p[i].nz, planes[i][2]);
        // The Plane form keeps n·x >= d, so d is the negated fourth coefficient: the far plane {0,
        // 0, -1, 1} becomes n = (0, 0, -1), d = -1.
        EXPECT_EQ(p[i].d, -planes[i][3]);
    }
    Vec3 c[8];
    Planes::CornersOf(p, c);
    // In this order x varies fastest, y runs from +1 to -1, and the near face comes before the far
    // one.
    const float triples[8][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0},
                                 {-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ(c[i].x, triples[i][0]) << i;
        EXPECT_FLOAT_EQ(c[i].y, triples[i][1]) << i;
        EXPECT_FLOAT_EQ(c[i].z, triples[i][2]) << i;
    }
}

// With an all-zero matrix every plane ends up as {0, 0, 0, 1}, which gives 1 at any point. Even a
// box a million units wide stays on the inside of every plane.
TEST(PlaneMaths, DegenerateMatrixGivesPlanesThatNeverCull)
{
    const Matrix44 zero = {};
    LightFrustum f;
    f.Build(zero);
    // Boxes are {min x, min y, min z, max x, max y, max z}.
    const float box[6] = {-1e6f, 5, 5, 1e6f, 6, 7};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(f.planes[i][3], 1.0f) << i;
        EXPECT_GT(BoxPlaneDistance(f.planes[i], box), 0.0f) << i;
    }
    Plane p[6];
    Planes::FromMatrix(zero, p);
    const Vec3 c = {100, -3, 7}, e = {1, 1, 1};
    EXPECT_EQ(Planes::ClassifyBox(c, e, p, 6), 1);
}

TEST(PlaneMaths, BoxAndQuadDistances)
{
    const float plane[4] = {1, 0, 0, -1}; // x >= 1
    const struct
    {
        float box[6];
        float distance;
    } boxes[] = {
        {{1, 0, 0, 2, 1, 1}, 0.0f},    // face in the plane, inside
        {{0, 0, 0, 1, 1, 1}, 0.0f},    // face in the plane, outside
        {{0.5f, 0, 0, 3, 1, 1}, 0.0f}, // crossing
        {{2, 0, 0, 3, 1, 1}, 1.0f},    {{-3, 0, 0, -2, 5, 5}, -3.0f},
    };
    // A box wholly inside gives the gap from its nearest corner, and a box wholly outside gives
    // the value at its corner closest to the plane. Touching or crossing gives 0. For example,
    // {2..3} against x - 1 gives 1, and {-3..-2} gives -2 - 1 = -3.
    for (const auto& b : boxes)
        EXPECT_EQ(BoxPlaneDistance(plane, b.box), b.distance) << b.box[0];

    // A unit square in the plane z = 0 against planes along z and x.
    const Quad q = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const struct
    {
        float plane[4];
        float distance;
    } quads[] = {
        {{0, 0, 1, 2}, 2.0f},   {{0, 0, -1, -2}, -2.0f}, {{0, 0, 1, 0}, 0.0f},
        {{1, 0, 0, -3}, -2.0f}, {{1, 0, 0, 0}, 0.0f},    {{-1, 0, 0, -1}, -1.0f},
    };
    // The quads follow the same rule as boxes. x - 3 over x in [0, 1] ranges from -3 to -2, giving
    // -2. -x - 1 ranges from -2 to -1, giving -1, and x spans 0 to 1, touching, giving 0.
    for (const auto& c : quads)
        EXPECT_EQ(QuadPlaneDistance(c.plane, q), c.distance) << c.plane[0] << "," << c.plane[3];
}

// The reversal checks imply QuadCorners yields p, p + V, p + U + V, p + U.
TEST(PlaneMaths, ReversedQuadKeepsShapeAndTwiceGivesTheSameCorners)
{
    const Quad q = {{1, 2, 3}, {4, 0, 1}, {0, 2, -1}};
    Vec3 a[4], b[4], r[4];
    QuadCorners(q, a);
    QuadCorners(ReverseQuad(ReverseQuad(q)), b);
    QuadCorners(ReverseQuad(q), r);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].y, b[i].y);
        EXPECT_EQ(a[i].z, b[i].z);
        // The reversed quad runs p + U, p + V + U, p + V, p: corners 3, 2, 1, 0.
        EXPECT_EQ(r[i].x, a[3 - i].x);
        EXPECT_EQ(r[i].z, a[3 - i].z);
    }
    Vec3 same[4];
    // With last argument 1, corner 2 keeps the plain quad's x. With 0, corner 0 takes the x of
    // corner 3, the reversed quad's first corner.
    QuadCorners(PortalSideQuad(q, 1, 1), same);
    EXPECT_EQ(same[2].x, a[2].x);
    QuadCorners(PortalSideQuad(q, 1, 0), same);
    EXPECT_EQ(same[0].x, a[3].x);
}

TEST(PlaneMaths, PerspectiveMapsNearAndFarToZeroAndOne)
{
    // Near 1 and far 11 give m22 = 11 / 10 = 1.1 and m32 = -1 * 11 / 10 = -1.1, with w taken from
    // z. At z = 1, z' = 1.1 - 1.1 = 0. At z = 11, z' = 12.1 - 1.1 = 11, which divides by w = 11 to
    // give 1. The x and y checks fit scales of 1 and 2.
    const Matrix44 p = PerspectiveMatrix(1.0f, 2.0f, 1.0f, 11.0f);
    EXPECT_FLOAT_EQ(p.m[2][2], 1.1f);
    EXPECT_FLOAT_EQ(p.m[3][2], -1.1f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    const Vec4 n = TransformPoint(p, {0.5f, 0.25f, 1.0f});
    EXPECT_FLOAT_EQ(n.z / n.w, 0.0f);
    EXPECT_FLOAT_EQ(n.x / n.w, 0.5f);
    EXPECT_FLOAT_EQ(n.y / n.w, 0.5f);
    const Vec4 f = TransformPoint(p, {0, 0, 11.0f});
    EXPECT_FLOAT_EQ(f.z / f.w, 1.0f);

    // Planes of the perspective: points sampled inside the frustum are inside every plane, others not.
    LightFrustum fr;
    fr.Build(p);
    // At z = 5 those scales put the side planes at |x| = 5 and |y| = 2.5, so 4.9 and 2.4 are in
    // while 5.1 and 2.6 are out. Depth is bounded by z = 1 and z = 11.
    const struct
    {
        Vec3 point;
        bool inside;
    } points[] = {{{0, 0, 5}, true},     {{4.9f, 0, 5}, true},  {{5.1f, 0, 5}, false},
                  {{0, 2.4f, 5}, true},  {{0, 2.6f, 5}, false}, {{0, 0, 0.9f}, false},
                  {{0, 0, 10.9f}, true}, {{0, 0, 11.1f}, false}};
    for (const auto& c : points)
    {
        bool inside = true;
        for (int i = 0; i < 6; ++i)
        {
            const float* pl = fr.planes[i];
            inside = inside && pl[0] * c.point.x + pl[1] * c.point.y + pl[2] * c.point.z + pl[3] >= 0.0f;
        }
        EXPECT_EQ(inside, c.inside) << c.point.x << "," << c.point.y << "," << c.point.z;
    }
    // Corner 6 is the far (+x, +y) corner: x = 11 / 1 and y = 11 / 2 at z = 11.
    EXPECT_NEAR(fr.corners[6][0], 11.0f, 1e-4f);
    EXPECT_NEAR(fr.corners[6][1], 5.5f, 1e-4f);
    EXPECT_NEAR(fr.corners[6][2], 11.0f, 1e-4f);
}

TEST(PlaneMaths, AffineTimesMatrixIsTheCompletedProduct)
{
    Matrix43 b = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {3, 4, 5}}};
    Matrix44 a;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            a.m[r][c] = static_cast<float>(r * 4 + c + 1);
    // The 4x3 affine is completed with a last column of 0, 0, 0, 1 and multiplied the plain way.
    // All entries are small integers, so exact equality holds.
    Matrix44 full = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            full.m[r][c] = b.m[r][c];
    full.m[3][3] = 1.0f;
    const Matrix44 got = AffineTimesMatrix(b, a);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float want = 0.0f;
            for (int k = 0; k < 4; ++k)
                want += full.m[r][k] * a.m[k][c];
            EXPECT_EQ(got.m[r][c], want) << r << "," << c;
        }
}

// 3 means fully inside, 1 means touching or crossing a plane, 0 means outside. A box outside any
// one plane gives 0 even when it also crosses another. A rectangle wholly behind the near plane
// still counts as in view.
TEST(LightFrustum, ClassifyBoxAnswersTouchingAtOnceAndRectanglesIgnoreTheNearPlane)
{
    LightFrustum f;
    f.Build(Identity());
    const struct
    {
        float box[6];
        int result;
    } boxes[] = {
        {{-0.5f, -0.5f, 0.2f, 0.5f, 0.5f, 0.8f}, 3},
        {{-1, -0.5f, 0.2f, 0, 0.5f, 0.8f}, 1},       // on the left plane
        {{-0.5f, -0.5f, 0.2f, 0.5f, 0.5f, 1.0f}, 1}, // on the far plane, inside the others
        {{-0.5f, -0.5f, 0.2f, 2.0f, 0.5f, 0.8f}, 1}, // crossing the right plane
        {{-3, -0.5f, 0.2f, -2, 0.5f, 0.8f}, 0},
        {{-3, -0.5f, 0.2f, -2, 0.5f, 5.0f}, 0},        // outside left before the far crossing
        {{-0.5f, -0.5f, -3.0f, 0.5f, 0.5f, -2.0f}, 0}, // behind the near plane
    };
    for (const auto& b : boxes)
        EXPECT_EQ(LightFrustum::ClassifyBox(f, b.box), b.result)
            << b.box[0] << "," << b.box[3] << "," << b.box[5];

    const struct
    {
        Quad q;
        int result;
    } rects[] = {
        {{{-0.5f, -0.5f, -5.0f}, {1, 0, 0}, {0, 1, 0}}, 1}, // behind the near plane
        {{{-0.5f, -0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}}, 1},
        {{{-0.5f, -0.5f, 1.5f}, {1, 0, 0}, {0, 1, 0}}, 0}, // beyond the far plane
        {{{2.0f, -0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}}, 0},
        {{{0.5f, -0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}}, 1},
    };
    for (const auto& r : rects)
        EXPECT_EQ(LightFrustum::RectangleInView(f, r.q), r.result) << r.q.origin.x << "," << r.q.origin.z;
}

TEST(Planes, TransformIntersectAndPointsInside)
{
    // x >= 2 moved by +3 in x and turned a quarter about z: y >= ... after rotation, then shifted.
    const Plane p = {1, 0, 0, 2};
    Matrix44 rot = {};
    rot.m[0][1] = 1.0f; // x -> y
    rot.m[1][0] = -1.0f;
    rot.m[2][2] = rot.m[3][3] = 1.0f;
    // The +3 shift is along x, perpendicular to the turned normal (0, 1, 0), so d stays 2.
    Matrix44 move = rot;
    move.m[3][0] = 3.0f;
    const Plane t = Plane::Transform(p, rot, move);
    EXPECT_NEAR(t.nx, 0.0f, 1e-3f);
    EXPECT_NEAR(t.ny, 1.0f, 1e-3f);
    EXPECT_NEAR(t.d, 2.0f, 1e-2f);

    // The planes x = 1, y = 2, z = 3 in n·x = d form meet at (1, 2, 3).
    const Vec3 x = Planes::Intersect3({1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3});
    EXPECT_FLOAT_EQ(x.x, 1.0f);
    EXPECT_FLOAT_EQ(x.y, 2.0f);
    EXPECT_FLOAT_EQ(x.z, 3.0f);

    Plane v[6];
    Planes::FromMatrix(Identity(), v);
    const Vec3 pts[8] = {{0, 0, 0.5f}, {2, 0, 0.5f},        {0, 0, 0},    {0.5f, 0.5f, 0.9f},
                         {0, 0, -1},   {-0.9f, 0.9f, 0.1f}, {0, 1, 0.5f}, {0, 0, 0.99f}};
    Vec3 out[8];
    // Points on the z = 0 or y = 1 plane are rejected. The four inside points are packed in input
    // order, so out[1] is (0.5, 0.5, 0.9) and out[3] is (0, 0, 0.99).
    ASSERT_EQ(Planes::PointsInside(v, pts, out), 4); // on a plane is not inside
    EXPECT_EQ(out[1].x, 0.5f);
    EXPECT_EQ(out[3].z, 0.99f);
}

TEST(Planes, ProjectedBoundsClampAndMarkFlatBoxes)
{
    const Vec3 pts[4] = {{-3, 0, 0.5f}, {0.5f, 0.2f, 0.5f}, {0.1f, 3, 0.5f}, {0, -0.5f, 2}};
    ProjectedBounds b;
    // Projected coordinates are clamped to the clip box: -3 becomes -1, and y = 3 and z = 2 become
    // 1.
    Points::ProjectedBounds(pts, 4, Identity(), b);
    EXPECT_EQ(b.minimum.x, -1.0f);
    EXPECT_EQ(b.maximum.y, 1.0f);
    EXPECT_EQ(b.maximum.z, 1.0f);
    EXPECT_EQ(b.minimum.z, 0.5f);
    EXPECT_EQ(b.degenerate, 0);
    // The first three points all have z = 0.5. That gives zero depth, the only zero extent, and
    // the bounds are marked degenerate.
    Points::ProjectedBounds(pts, 3, Identity(), b);
    EXPECT_EQ(b.degenerate, 1);
    float box[6] = {1, 1, 1, 1, 1, 1};
    // The all-ones box grows per axis: -1 lowers min x and 2 raises max y.
    Aabb::AddPoint(box, {-1, 2, 1});
    EXPECT_EQ(box[0], -1.0f);
    EXPECT_EQ(box[4], 2.0f);
}
