// Vector operations: normalisation, projections, distances, planes and inertia tensors.
#include "kernel/qmInertia.h"
#include "kernel/qmVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Checks all four components, w included, against one absolute tolerance; callers that do not care
// about w pass the actual w so that it always matches.
void ExpectVec(const Vec4& v, float x, float y, float z, float w, float tolerance = 1e-6f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_NEAR(v.w, w, tolerance);
}
} // namespace

TEST(qmVector, LayoutAndAlignment)
{
    // Vec4 and Matrix44 must be 16-byte aligned, while Vec3 must pack to three floats with no
    // padding.
    EXPECT_EQ(alignof(Vec4), 16u);
    EXPECT_EQ(alignof(Matrix44), 16u);
    EXPECT_EQ(sizeof(Vec3), 12u);
    EXPECT_EQ(sizeof(Matrix44), 64u);
    EXPECT_EQ(sizeof(Quaternion), 16u);
}

TEST(qmVector, Normalisation)
{
    // w starts at 7 to show which functions touch it. qmVectorNormalise normalises x, y and z
    // only, keeps w, and returns the length, which is 0 with a zeroed xyz for a zero input.
    // qmVec4Normalise works on all four components and yields (0, 0, 0, 1) for a zero input.
    Vec4 d = {9, 9, 9, 7};
    EXPECT_EQ(qmVectorNormalise(d, {0, 0, 0, 0}), 0.0f);
    ExpectVec(d, 0, 0, 0, 7);
    EXPECT_EQ(qmVectorNormalise(d, {3, 4, 0, 0}), 5.0f);
    ExpectVec(d, 0.6f, 0.8f, 0, 7);
    EXPECT_EQ(qmVec4Normalise(d, {0, 0, 0, 0}), 0.0f);
    ExpectVec(d, 0, 0, 0, 1);
    EXPECT_EQ(qmVec4Normalise(d, {0, 0, 0, 2}), 2.0f);
    ExpectVec(d, 0, 0, 0, 1);
    // Below 2^-126 counts as zero.
    EXPECT_EQ(qmVectorNormalise(d, {1e-39f, 0, 0, 0}), 0.0f);

    Vec3 v = {0, 3, 4};
    // Normalise returns false once it has normalised, and true for a vector too short to
    // normalise, which is then left exactly as it was.
    EXPECT_FALSE(v.Normalise());
    EXPECT_FLOAT_EQ(v.y, 0.6f);
    Vec3 tiny = {1e-7f, 0, 0};
    EXPECT_TRUE(tiny.Normalise());
    EXPECT_EQ(tiny.x, 1e-7f);
    Vec3 out;
    EXPECT_EQ(qmVec3Normalise(out, {0, 0, 0}), 0.0f);
    EXPECT_EQ(qmVec3ScaleToLength(out, {0, 0, 0}, 5.0f), 0.0f);
    Vec3 s = {0, 0, 2};
    // qmVec3SetLength returns the old length, 2, and rescales to 6.
    EXPECT_EQ(qmVec3SetLength(s, 6.0f), 2.0f);
    EXPECT_EQ(s.z, 6.0f);
}

TEST(qmVector, CrossLerpAndCombination)
{
    Vec3 c;
    qmVec3Cross(c, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(c.z, 1.0f);
    // 1 x 4 + 2 x 5 + 3 x 6 = 32.
    EXPECT_EQ(qmVec3Dot({1, 2, 3}, {4, 5, 6}), 32.0f);
    Vec4 d = {0, 0, 0, 9};
    // qmVectorLerp leaves d.w at 9, while qmVec4Lerp below interpolates w as well, to 4.
    qmVectorLerp(d, {0, 0, 0, 0}, {2, 4, 6, 8}, 0.5f);
    ExpectVec(d, 1, 2, 3, 9);
    qmVec4Lerp(d, {0, 0, 0, 0}, {2, 4, 6, 8}, 0.5f);
    ExpectVec(d, 1, 2, 3, 4);
    // The result is the first vector times 2 plus the second times 3: for example 1 x 2 + 4 x 3 =
    // 14 in w.
    qmVec4LinearCombination(d, {1, 1, 1, 1}, 2.0f, {1, 2, 3, 4}, 3.0f);
    ExpectVec(d, 5, 8, 11, 14);
    // y is ignored: 3^2 + 4^2 = 25.
    EXPECT_EQ(qmDistanceSquaredXZ({1, 100, 1, 0}, {4, -5, 5, 0}), 25.0f);
    EXPECT_EQ(qmVec3Distance({0, 0, 0}, {2, 3, 6}), 7.0f);
}

TEST(qmVector, MoveTowards)
{
    // p moves at most d toward target. On arrival, including a distance exactly equal to d as in
    // the 3-4-5 row, p becomes the whole target, w included, and 1 is returned. Otherwise p
    // advances along xyz only and keeps its own w.
    struct Case
    {
        Vec4 p, target;
        float d;
        int arrived;
        Vec4 result;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 5}, 0.0f, 1, {0, 0, 0, 5}}, // coincident points arrive with d = 0
        {{0, 0, 0, 0}, {1, 0, 0, 5}, 0.0f, 0, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, {10, 0, 0, 5}, 4.0f, 0, {4, 0, 0, 0}},
        {{0, 0, 0, 0}, {3, 4, 0, 5}, 5.0f, 1, {3, 4, 0, 5}},
    };
    for (const Case& c : cases)
    {
        Vec4 p = c.p;
        EXPECT_EQ(qmVectorMoveTowards(p, c.target, c.d), c.arrived);
        ExpectVec(p, c.result.x, c.result.y, c.result.z, c.result.w);
    }
    Vec4 p = {0, 0, 0, 0};
    // Half the way to x = 10 would be 5, but the step is capped at 2, so p stops at 2 and has not
    // arrived.
    EXPECT_EQ(qmVectorMoveTowardsLerp(p, {10, 0, 0, 0}, 0.5f, 2.0f), 0);
    ExpectVec(p, 2, 0, 0, 0);
}

TEST(qmVector, Rotations)
{
    Vec3 v = {1, 0, 0};
    qmVec3RotateY(v, QM_HALF_PI);
    EXPECT_NEAR(v.x, 0, 1e-6f);
    EXPECT_NEAR(v.z, -1, 1e-6f); // row-vector Ry: x' = x c + z s, z' = z c - x s
    Vec3 w = {0, 1, 0};
    qmVec3RotateXY(w, QM_HALF_PI, QM_HALF_PI);
    EXPECT_NEAR(w.x, 1, 1e-6f); // X turns y into z, Y then turns z into x
    EXPECT_NEAR(w.y, 0, 1e-6f);
    EXPECT_NEAR(w.z, 0, 1e-6f);
}

TEST(qmVector, ProjectClamped)
{
    // t is v's projection onto dir divided by |dir|^2, clamped to [0, 1]: (1, 5) gives 2 / 4 = 0.5
    // and (3, 0) gives 6 / 4 = 1.5, clamped to 1. The rows expect out's xyz to be t x dir, with w
    // equal to 1 when t clamps to 0 and dir's w of 7 otherwise, never scaled by t.
    struct Case
    {
        Vec4 v;
        float t;
        Vec4 out;
    } cases[] = {
        {{-1, 5, 0, 0}, 0.0f, {0, 0, 0, 1}},
        {{1, 5, 0, 0}, 0.5f, {1, 0, 0, 7}},
        {{3, 0, 0, 0}, 1.0f, {2, 0, 0, 7}}, // beyond the end: dir itself
    };
    const Vec4 dir = {2, 0, 0, 7};
    for (const Case& c : cases)
    {
        // Pre-filled so that every component, w included, must actually be written.
        Vec4 out = {9, 9, 9, 7};
        EXPECT_EQ(qmProjectClamped(dir, c.v, out), c.t);
        ExpectVec(out, c.out.x, c.out.y, c.out.z, c.out.w);
    }
    // 5 x 2 / 2^2 = 2.5 clamps to 1, so o2 is all of d2.
    const float d2[2] = {2, 0}, v2[2] = {5, 1};
    float o2[2];
    EXPECT_EQ(qmProjectClamped2D(d2, v2, o2), 1.0f);
    EXPECT_EQ(o2[0], 2.0f);
}

TEST(qmVector, PointDistances)
{
    Vec4 foot;
    // With normal (0, 1, 0) through (0, 2, 0), the point at y = 5 lies 3 above the plane, and its
    // foot drops straight down to y = 2.
    EXPECT_EQ(qmPointPlaneDistance({0, 1, 0, 0}, {0, 2, 0, 0}, {3, 5, 1, 0}, &foot), 3.0f);
    ExpectVec(foot, 3, 2, 1, foot.w);

    // The segment runs from the origin to (2, 0, 0). (-2, 1, 0) lies behind the start, so the
    // segment distance goes to that end, sqrt 5, while the line distance is 1. (6, 0, 3) lies past
    // the far end: sqrt(16 + 9) = 5 against 3 from the line.
    struct Case
    {
        Vec4 p;
        float segment;
        Vec4 closest;
        float line;
    } cases[] = {
        {{-2, 1, 0, 0}, std::sqrt(5.0f), {0, 0, 0, 0}, 1.0f},
        {{1, 1, 0, 0}, 1.0f, {1, 0, 0, 0}, 1.0f},
        {{6, 0, 3, 0}, 5.0f, {2, 0, 0, 0}, 3.0f},
    };
    for (const Case& c : cases)
    {
        Vec4 closest;
        EXPECT_FLOAT_EQ(qmPointSegmentDistance({0, 0, 0, 0}, {2, 0, 0, 0}, c.p, &closest), c.segment);
        ExpectVec(closest, c.closest.x, c.closest.y, c.closest.z, closest.w);
        EXPECT_FLOAT_EQ(qmPointLineDistance({0, 0, 0, 0}, {2, 0, 0, 0}, c.p, nullptr), c.line);
        const Vec4 seg[2] = {{0, 0, 0, 0}, {2, 0, 0, 0}};
        // The ray form takes both points as one array and matches the unclamped line distance in
        // every row, even for the point behind the first point.
        EXPECT_FLOAT_EQ(qmPointRayDistance(seg, c.p, nullptr), c.line);
    }
    Vec4 closest;
    // A segment of zero length measures to its single point and does not fail.
    EXPECT_EQ(qmPointSegmentDistance({1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 4, 0}, &closest), 3.0f);
    ExpectVec(closest, 1, 1, 1, closest.w);

    float distance = -1, u = -1, v = -1;
    // The point lies 2 below the triangle's interior; because the edges are the unit x and y axes,
    // u and v equal its x and y, and 1 reports an interior hit.
    EXPECT_EQ(qmPointTriangleDistance({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0.25f, 0.5f, -2, 0},
                                      &distance, &u, &v),
              1);
    EXPECT_FLOAT_EQ(distance, 2.0f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.5f);
    // A collinear triangle returns 0 but still writes a distance, 3 from the x axis, and accepts
    // null u and v.
    EXPECT_EQ(qmPointTriangleDistance({0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {0, 3, 0, 0}, &distance,
                                      nullptr, nullptr),
              0);
    EXPECT_FLOAT_EQ(distance, 3.0f);
}

TEST(qmVector, SegmentsIntersect2D)
{
    // Each array holds x0, y0, x1, y1; a shared endpoint counts as a hit, while overlapping
    // collinear segments do not.
    struct Case
    {
        float s[4], t[4];
        bool hit;
    } cases[] = {
        {{0, 0, 2, 2}, {0, 2, 2, 0}, true},   {{0, 0, 1, 1}, {0, 1, 1, 2}, false}, // parallel
        {{0, 0, 1, 0}, {0, 0, 1, 0}, false}, // collinear counts as parallel
        {{0, 0, 1, 1}, {1, 1, 2, 0}, true},  // touching at the end
        {{0, 0, 1, 1}, {2, 0, 0, 4}, false}, // the lines cross beyond s
        {{0, 0, 1, 0}, {2, -1, 2, 1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qmSegmentsIntersect2D(c.s, c.t), c.hit);
}

TEST(qmVector, PlaneFromPointsAndPerpendicular)
{
    Vec4 plane;
    // The normal is (b - a) x (c - a) = (0, 0, 1), and w holds its dot product with a, 2. The
    // return is 0 for a proper triangle and 1 for collinear or coincident points.
    EXPECT_FLOAT_EQ(qmPlaneFromPoints(plane, {0, 0, 2, 0}, {1, 0, 2, 0}, {0, 1, 2, 0}), 0.0f);
    ExpectVec(plane, 0, 0, 1, 2);
    // Collinear points still give a unit normal perpendicular to the line.
    EXPECT_FLOAT_EQ(qmPlaneFromPoints(plane, {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}), 1.0f);
    EXPECT_NEAR(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z, 1.0f, 1e-6f);
    EXPECT_EQ(plane.x, 0.0f);
    EXPECT_EQ(qmPlaneFromPoints(plane, {1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}), 1.0f);

    Vec4 p;
    // The perpendicular of a y direction is +x, and w is set to 1.
    qmPerpendicular(p, {0, 5, 0, 0});
    ExpectVec(p, 1, 0, 0, 1);
    // The directions include an axis and one whose x is near zero; each result must be unit
    // length, orthogonal to dir, and have w = 1.
    for (Vec4 dir : {Vec4{1, 2, 3, 0}, Vec4{0, 0, 1, 0}, Vec4{-4, 0.1f, 0, 0}, Vec4{1e-30f, 1, 0, 0}})
    {
        qmPerpendicular(p, dir);
        EXPECT_NEAR(p.x * dir.x + p.y * dir.y + p.z * dir.z, 0.0f, 1e-6f);
        EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-6f);
        EXPECT_EQ(p.w, 1.0f);
    }
}

TEST(qmVector, InertiaTensors)
{
    struct Case
    {
        // With mass 2, the rows follow the given arithmetic: shape 6 with p = 1 and q = 6 gives 2
        // x 1 / 2 = 1 on one axis and 2 (3 + 36) / 12 = 6.5 on the others; shape 8 gives 2 (q^2 +
        // r^2) / 12 = 13 / 6 and so on; shape 10 gives 0.4 x 2 x 2^2 = 3.2. Flag 1 moves the
        // distinct axis from x or z to y, and a zero moment is raised to 0.0001.
        int shape;
        uint32_t flags;
        float p, q, r;
        float xx, yy, zz;
    } cases[] = {
        {0, 0, 1, 1, 1, 0.0001f, 0.0001f, 0.0001f},
        {1, 0, 6, 0, 0, 0.0001f, 6.0f, 6.0f}, // m p^2 / 12 with m = 2
        {1, 1, 6, 0, 0, 6.0f, 0.0001f, 6.0f},
        {6, 0, 1, 6, 0, 6.5f, 6.5f, 1.0f},
        {6, 1, 1, 6, 0, 6.5f, 1.0f, 6.5f},
        {8, 0, 1, 2, 3, 13.0f / 6, 10.0f / 6, 5.0f / 6},
        {8, 1, 1, 2, 3, 13.0f / 6, 5.0f / 6, 10.0f / 6},
        {10, 0, 2, 0, 0, 3.2f, 3.2f, 3.2f},
    };
    for (const Case& c : cases)
    {
        Matrix44 m = {};
        qmInertiaTensor(m, c.shape, 2.0f, c.p, c.q, c.r, c.flags);
        EXPECT_FLOAT_EQ(m.m[0][0], c.xx) << c.shape;
        EXPECT_FLOAT_EQ(m.m[1][1], c.yy) << c.shape;
        EXPECT_FLOAT_EQ(m.m[2][2], c.zz) << c.shape;
        EXPECT_EQ(m.m[0][1], 0.0f);
        EXPECT_EQ(m.m[3][3], 1.0f);
    }
    // Capsule: the shares of cylinder and caps add up to the mass.
    Matrix44 cap = {};
    qmInertiaTensor(cap, 11, 3.0f, 1.0f, 2.0f, 0, 0);
    float k = 1.3333334f, mc = 3.0f * 2 / (2 + k), mh = 3.0f * k / (2 + k), o = 0.375f + 1.0f;
    EXPECT_FLOAT_EQ(cap.m[0][0], mc * 4 / 12 + mc / 4 + o * o * mh);
    EXPECT_FLOAT_EQ(cap.m[2][2], 0.4f * mh + 0.5f * mc);
    Matrix44 untouched = qmIdentityMatrix;
    untouched.m[0][0] = 42;
    // An unknown shape number must leave the matrix untouched.
    qmInertiaTensor(untouched, 99, 1, 1, 1, 1, 0);
    EXPECT_EQ(untouched.m[0][0], 42.0f);

    Matrix44 sym;
    // The last three arguments land negated off the diagonal: 4 at [0][1], 5 at [2][0] and 6 at
    // [1][2].
    qmSymmetricMatrix(sym, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(sym.m[0][1], -4.0f);
    EXPECT_EQ(sym.m[2][0], -5.0f);
    EXPECT_EQ(sym.m[1][2], -6.0f);

    Matrix44 tensor = {};
    Matrix44 base = {};
    base.m[0][0] = base.m[1][1] = base.m[2][2] = 1.0f;
    // The tensor starts zeroed, so each entry is base plus the offset term, with offset (1, 2, 0)
    // and mass 2: xx gains 2 (2^2 + 0) = 8, zz gains 2 (1 + 4) = 10, and xy becomes -2 x 1 x 2 =
    // -4 on both sides of the diagonal.
    qmInertiaAddOffset(tensor, {1, 2, 0, 0}, base, 2.0f);
    EXPECT_EQ(tensor.m[0][0], 1 + 2 * 4.0f);
    EXPECT_EQ(tensor.m[1][1], 1 + 2 * 1.0f);
    EXPECT_EQ(tensor.m[2][2], 1 + 2 * 5.0f);
    EXPECT_EQ(tensor.m[0][1], -4.0f);
    EXPECT_EQ(tensor.m[1][0], -4.0f);
}

TEST(QmInertia, ShiftAddsParallelAxesInPlace)
{
    Matrix44 t = {};
    t.m[0][0] = 2.0f;
    t.m[1][1] = 3.0f;
    t.m[2][2] = 4.0f;
    t.m[0][1] = t.m[1][0] = 0.5f;
    t.m[3][3] = 1.0f;
    // mass 2, o = (1, 2, 3): |o|^2 = 14; xx += 2 (14 - 1), xy += -2 (2), yz += -2 (6).
    qmInertiaShift(t, {1, 2, 3, 1}, t, 2.0f);
    EXPECT_EQ(t.m[0][0], 2.0f + 26.0f);
    // yy gains 2 (14 - 4) = 20, zz gains 2 (14 - 9) = 10, yz becomes -2 x 2 x 3 = -12 and zx
    // becomes -2 x 3 x 1 = -6.
    EXPECT_EQ(t.m[1][1], 3.0f + 20.0f);
    EXPECT_EQ(t.m[2][2], 4.0f + 10.0f);
    EXPECT_EQ(t.m[0][1], 0.5f - 4.0f);
    EXPECT_EQ(t.m[1][0], 0.5f - 4.0f);
    EXPECT_EQ(t.m[1][2], -12.0f);
    EXPECT_EQ(t.m[2][0], -6.0f);
    EXPECT_EQ(t.m[3][3], 1.0f);
    EXPECT_EQ(t.m[0][3], 0.0f);
    // A zero offset changes nothing.
    Matrix44 u = t;
    qmInertiaShift(u, {0, 0, 0, 1}, t, 5.0f);
    // The comparison is bytewise, so even a sign change on a zero entry would fail.
    EXPECT_EQ(std::memcmp(&u, &t, sizeof u), 0);
}
