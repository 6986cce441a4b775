// Geometry primitives: exact comparisons and the guards of the vector, box, sphere and segment operations.
#include "kernel/qmMatrix.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qmPrimitives.h"

namespace
{
// Unit cube from the origin to (1, 1, 1), w 1 at both corners, shared by the box cases below.
const ShapeBoxData kUnit = {{0, 0, 0, 1}, {1, 1, 1, 1}};
} // namespace

TEST(qmPrimitives, Boxes)
{
    struct Case
    {
        ShapeBoxData a, b;
        // Expected int results of qmBoxOverlap and of qmBoxInsideBox(a, b). kUnit against itself
        // gives 1 for both, so equal bounds count as inside, while a shared face gives 0 overlap.
        int overlap, inside;
    } cases[] = {
        {kUnit, kUnit, 1, 1},
        {kUnit, {{1, 0, 0, 1}, {2, 1, 1, 1}}, 0, 0},      // sharing a face
        {kUnit, {{0.999f, 0, 0, 1}, {2, 1, 1, 1}}, 1, 0}, // overlapping a little
        {{{0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 1}}, kUnit, 1, 1},
        {kUnit, {{0, 0, 2, 1}, {1, 1, 3, 1}}, 0, 0},
    };
    // Overlap is checked in both argument orders, so it must be symmetric; inside is only checked
    // as a within b.
    for (const Case& k : cases)
    {
        EXPECT_EQ(qmBoxOverlap(k.a, k.b), k.overlap);
        EXPECT_EQ(qmBoxOverlap(k.b, k.a), k.overlap);
        EXPECT_EQ(qmBoxInsideBox(k.a, k.b), k.inside);
    }
    struct PointCase
    {
        Vec4 p;
        int contains;
    } points[] = {
        {{0.5f, 0.5f, 0.5f, 1}, 1}, {{1, 0.5f, 0.5f, 1}, 0}, {{0.5f, 0, 0.5f, 1}, 0}, {{2, 2, 2, 1}, 0}};
    // Points on a face (x = 1 or y = 0) are not contained, so the boundary is excluded.
    for (const PointCase& k : points)
        EXPECT_EQ(qmBoxContainsPoint(k.p, kUnit), k.contains);

    Vec4 p = {-1, 0.5f, 3, 7};
    // Clamps x, y and z only: -1 becomes 0 and 3 becomes 1, while the w of 7 stays.
    qmBoxClampPoint(kUnit, p);
    ExpectVecBits(p, {0, 0.5f, 1, 7});
    Vec4 corner = {9, 9, 9, 9};
    // For direction (-1, 0, 2), the negative x picks min 0, the zero y picks max 1, and the
    // positive z picks max 1. The output keeps its w of 9. qmBoxMinCornerAlong then picks the
    // opposite corner, (1, 0, 0).
    qmBoxSupportCorner(corner, {-1, 0, 2, 0}, kUnit);
    ExpectVecBits(corner, {0, 1, 1, 9});
    qmBoxMinCornerAlong(corner, {-1, 0, 2, 0}, kUnit.min, kUnit.max);
    ExpectVecBits(corner, {1, 0, 0, 9});

    // A box turned a quarter about Y and moved: half sizes trade x and z.
    Matrix44 a = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
    Matrix44 t = qmIdentityMatrix;
    // The translation sits in row 3, as the x shift of 10 in the results shows.
    t.m[3][0] = 10;
    ShapeBoxData out = {{0, 0, 0, 5}, {0, 0, 0, 6}};
    // Half sizes (1, 2, 3) turned a quarter about Y become (3, 2, 1). Shifting x by 10 gives x
    // from 7 to 13. The w of out keeps 5 and 6.
    qmBoxTransform(out, {{-1, -2, -3, 1}, {1, 2, 3, 1}}, a, t);
    ExpectVecBits(out.min, {7, -2, -1, 5});
    ExpectVecBits(out.max, {13, 2, 1, 6});
    // The same box carried there lies within a test box exactly around it, not within one a hair short.
    struct InsideCase
    {
        ShapeBoxData test;
        int inside;
    };
    // The third test box is the box's own unmoved bounds. It gives 0, so the transform is applied
    // before the inside test.
    const InsideCase inside[] = {{{{7, -2, -1, 1}, {13, 2, 1, 1}}, 1},
                                 {{{7, -2, -1, 1}, {12.99f, 2, 1, 1}}, 0},
                                 {{{-1, -2, -3, 1}, {1, 2, 3, 1}}, 0}};
    for (const InsideCase& k : inside)
        EXPECT_EQ(qmBoxTransformedInsideBox({{-1, -2, -3, 1}, {1, 2, 3, 1}}, k.test, a, t), k.inside);
}

TEST(qmPrimitives, SpheresAndSegments)
{
    // The distance of 3 equals the radius sum of 1 + 2, and that counts as touching. A gap of
    // 3.001 does not.
    EXPECT_EQ(qmSpheresTouch({0, 0, 0, 1}, 1, {3, 0, 0, 1}, 2), 1); // exactly touching
    EXPECT_EQ(qmSpheresTouch({0, 0, 0, 1}, 1, {3.001f, 0, 0, 1}, 2), 0);
    // A point exactly on the surface counts as inside.
    EXPECT_EQ(qmPointInSphere({0, 2, 0, 1}, {0, 0, 0, 1}, 2), 1);
    EXPECT_EQ(qmPointInSphere({0, 2.001f, 0, 1}, {0, 0, 0, 1}, 2), 0);

    // Distinct w values on the ends show whether a result is a whole copy of an end or a computed
    // point.
    const ShapeSegmentData s = {{0, 0, 0, 5}, {4, 0, 0, 6}};
    struct Case
    {
        Vec4 p, out;
    } cases[] = {
        {{-1, 1, 0, 9}, {0, 0, 0, 5}}, // before: the start, w included
        {{5, 1, 0, 9}, {4, 0, 0, 6}},  // beyond: the end
        {{1, 1, 0, 9}, {1, 0, 0, 9}},  // between: x, y, z only
    };
    // Each case is taken by value, so k.p can be overwritten in place.
    for (Case k : cases)
    {
        qmSegmentClosestPoint(s, k.p);
        ExpectVecBits(k.p, k.out);
    }
    Vec4 p = {3, 3, 3, 2};
    qmSegmentClosestPoint({{1, 1, 1, 1}, {1, 1, 1, 1}}, p); // no length: its start
    ExpectVecBits(p, {1, 1, 1, 1});

    EXPECT_EQ(qmLineLineDistance({{0, 0, 0, 1}, {1, 0, 0, 1}}, {{0, 0, 3, 1}, {0, 1, 3, 1}}), 3.0f);
    EXPECT_EQ(qmLineLineDistance({{0, 0, 0, 1}, {1, 0, 0, 1}}, {{0, 2, 0, 1}, {1, 2, 0, 1}}),
              0.0f); // parallel

    ShapeTriangleData t = {{{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {0, 0, 0, 7}};
    // The vertices run counter-clockwise in the xy plane, so the normal is +z. The normal's w of 7
    // is kept.
    qShapeTriangleComputeNormal(t);
    ExpectVecBits(t.normal, {0, 0, 1, 7});
}

TEST(qmPrimitives, Vectors)
{
    // qmVec2Equal compares x and y only, so the different z still counts as equal. qmVec4Equal
    // also compares w.
    EXPECT_EQ(qmVec2Equal({1, 2, 3, 0}, {1, 2, 4, 0}), 1);
    EXPECT_EQ(qmVec2Equal({1, 2, 3, 0}, {1, 2.5f, 3, 0}), 0);
    EXPECT_EQ(qmVec4Equal({1, 2, 3, 4}, {1, 2, 3, 5}), 0);
    // The same pair differs only in w (0 against 9), so the Vec3 test ignores w and the Vec4 test
    // does not.
    EXPECT_EQ(qmVec3NearlyEqual({1, 2, 3, 0}, {1.1f, 2, 3, 9}, 0.11f), 1);
    EXPECT_EQ(qmVec4NearlyEqual({1, 2, 3, 0}, {1.1f, 2, 3, 9}, 0.11f), 0);

    // The result is dot(a, b) / dot(a, a). For (2, 0, 0) against (1, 2, 3) that is 2 / 4 = 0.5. A
    // zero first vector returns 0 rather than dividing by zero.
    EXPECT_EQ(qmVec3ProjectionFactor({0, 0, 0, 0}, {1, 2, 3, 0}), 0.0f); // zero direction
    EXPECT_EQ(qmVec3ProjectionFactor({2, 0, 0, 0}, {1, 2, 3, 0}), 0.5f);

    Vec4 d = {0, 0, 0, 9};
    // The expected bits are each part times the reciprocal 1/3, not a true division. The
    // destination's w of 9 stays.
    qmVec3DivideTo(d, {3, 6, 9, 1}, 3);
    ExpectVecBits(d, {3 * (1.0f / 3), 6 * (1.0f / 3), 9 * (1.0f / 3), 9});
    qmVec3ClampLength(d, {3, 4, 0, 2}, 5); // exactly at the limit: a whole copy
    ExpectVecBits(d, {3, 4, 0, 2});
    qmVec3ClampLength(d, {6, 8, 0, 2}, 5);
    ExpectVecBits(d, {3, 4, 0, 2});

    Vec4 lo = {0, 0, 0, 7}, hi = {0, 0, 0, 8};
    // lo takes the smaller of each x, y and z pair, and hi takes the larger; both keep their own
    // w.
    qmVec3MinMax(lo, hi, {1, 5, -2, 0}, {3, 4, -1, 0});
    ExpectVecBits(lo, {1, 4, -2, 7});
    ExpectVecBits(hi, {3, 5, -1, 8});
    qmVec3ComponentMin(lo, {1, 5, 0, 0}, {2, 4, 0, 0});
    ExpectVecBits(lo, {1, 4, 0, 7});

    Vec4 v = {0, 0, 0, 4};
    qmVec3AddCross(v, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}); // (1,0,0) + z x x
    ExpectVecBits(v, {1, 1, 0, 4});
    qmVec3Reflect(v, {1, -1, 0, 0}, {0, 1, 0, 0});
    ExpectVecBits(v, {1, 1, 0, 4});
    // The result is 2·(1, 1, 1) + 3·(1, 2, 3) + (1, 0, 0) = (6, 8, 11). Each number scales the
    // vector before it, and the last vector is added unscaled.
    qmVec3Combine3(v, {1, 1, 1, 0}, 2, {1, 2, 3, 0}, 3, {1, 0, 0, 0});
    ExpectVecBits(v, {6, 8, 11, 4});
    qmVec3HalfInPlace(v);
    ExpectVecBits(v, {3, 4, 5.5f, 4});

    Matrix44 m = qmIdentityMatrix;
    // Only the upper 3×3 is tested. A negative zero counts as zero, but any other nonzero value,
    // however small, does not.
    EXPECT_EQ(qmMat3x3IsDiagonal(m), 1);
    m.m[3][0] = 5; // the translation does not count
    EXPECT_EQ(qmMat3x3IsDiagonal(m), 1);
    m.m[2][1] = -0.0f;
    EXPECT_EQ(qmMat3x3IsDiagonal(m), 1);
    m.m[1][2] = 1e-30f;
    EXPECT_EQ(qmMat3x3IsDiagonal(m), 0);
    // Scaling by 2 also reaches the [3][3] entry.
    qmMatrixScale(m, qmIdentityMatrix, 2);
    EXPECT_EQ(m.m[3][3], 2.0f);
}
