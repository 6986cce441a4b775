// Closest points of two segments: line cases, parallel cases, degenerate segments and the limit.
#include "kernel/qmVector.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qmSegmentSegment.h"

#include <cmath>

TEST(qmSegmentSegment, Cases)
{
    // Ends carry w 5 and 6 (A), 7 and 8 (B); the outputs start with w 9.
    auto A = [](float x0, float y0, float z0, float x1, float y1, float z1) {
        return ShapeSegmentData{{x0, y0, z0, 5}, {x1, y1, z1, 6}};
    };
    auto B = [](float x0, float y0, float z0, float x1, float y1, float z1) {
        return ShapeSegmentData{{x0, y0, z0, 7}, {x1, y1, z1, 8}};
    };
    struct Case
    {
        const char* name;
        ShapeSegmentData a, b;
        // A limit of 0 applies no cap. With a limit the distance exceeds, the result is -1, and
        // both points are still written.
        float limit;
        // The expected distance. Clamped cases give square roots of the squared gaps, for example
        // end to end: (1, 0, 0) to (3, 1, 1) is √(4 + 1 + 1) = √6.
        float result;
        Vec4 onA, onB;
    } cases[] = {
        {"crossing", A(-1, 0, 0, 1, 0, 0), B(0, -1, 0, 0, 1, 0), 0, 0, {0, 0, 0, 9}, {0, 0, 0, 9}},
        {"skew, both inside", A(-1, 0, 0, 1, 0, 0), B(0, -1, 2, 0, 1, 2), 0, 2, {0, 0, 0, 9}, {0, 0, 2, 9}},
        {"only A inside",
         A(-1, 0, 0, 1, 0, 0),
         B(0, 2, 1, 0, 3, 1),
         0,
         std::sqrt(5.0f),
         {0, 0, 0, 9},
         {0, 2, 1, 7}},
        {"only B inside",
         A(0, 2, 1, 0, 3, 1),
         B(-1, 0, 0, 1, 0, 0),
         0,
         std::sqrt(5.0f),
         {0, 2, 1, 5},
         {0, 0, 0, 9}},
        {"end to end",
         A(0, 0, 0, 1, 0, 0),
         B(3, 1, 1, 3, 2, 1),
         0,
         std::sqrt(6.0f),
         {1, 0, 0, 6},
         {3, 1, 1, 7}},
        {"parallel overlap", A(0, 0, 0, 4, 0, 0), B(2, 1, 0, 6, 1, 0), 0, 1, {3, 0, 0, 9}, {3, 1, 0, 9}},
        {"antiparallel overlap", A(0, 0, 0, 4, 0, 0), B(6, 1, 0, 2, 1, 0), 0, 1, {3, 0, 0, 9}, {3, 1, 0, 9}},
        {"parallel beyond",
         A(0, 0, 0, 4, 0, 0),
         B(5, 1, 0, 6, 1, 0),
         0,
         std::sqrt(2.0f),
         {4, 0, 0, 6},
         {5, 1, 0, 7}},
        {"parallel before",
         A(0, 0, 0, 4, 0, 0),
         B(-3, 1, 0, -1, 1, 0),
         0,
         std::sqrt(2.0f),
         {0, 0, 0, 5},
         {-1, 1, 0, 8}},
        {"A of no length",
         A(1, 1, 1, 1, 1, 1),
         B(0, 0, 0, 0, 5, 0),
         0,
         std::sqrt(3.0f),
         {1, 1, 1, 6},
         {0, 0, 0, 7}},
        {"within the limit", A(-1, 0, 0, 1, 0, 0), B(0, -1, 2, 0, 1, 2), 3, 2, {0, 0, 0, 9}, {0, 0, 2, 9}},
        {"beyond the limit", A(-1, 0, 0, 1, 0, 0), B(0, -1, 2, 0, 1, 2), 1, -1, {0, 0, 0, 9}, {0, 0, 2, 9}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Vec4 onA = {-1, -1, -1, 9}, onB = {-1, -1, -1, 9};
        float d = qmSegmentSegmentClosestPoints(onA, onB, k.a, k.b, k.limit);
        // The distance is compared within float rounding, because of the square roots, but the
        // points are compared bit for bit.
        EXPECT_FLOAT_EQ(d, k.result);
        ExpectVecBits(onA, k.onA, "onA");
        ExpectVecBits(onB, k.onB, "onB");
    }
}

TEST(qmSegmentSegment, LineParameters)
{
    const Vec4 p0 = {0, 0, 0, 1}, p1 = {2, 0, 0, 1};
    float s = -7, t = -7, d = -7;
    // Non-parallel lines return 1. s and t are fractions along each line: 0.5 of (0..2) is x = 1,
    // and 0.5 of the second line is y = 0, 3 apart in z.
    EXPECT_EQ(qmLineLineClosestParameters(p0, p1, {1, -1, 3, 1}, {1, 1, 3, 1}, &d, &s, &t), 1);
    EXPECT_EQ(s, 0.5f);
    EXPECT_EQ(t, 0.5f);
    EXPECT_EQ(d, 3.0f);
    // Parallel: only the distance of Q0 from line A.
    s = t = -7;
    // Parallel lines return 0 and leave s and t untouched. d is the distance from Q0 (5, 4, 0) to
    // the x axis, which is 4.
    EXPECT_EQ(qmLineLineClosestParameters(p0, p1, {5, 4, 0, 1}, {6, 4, 0, 1}, &d, &s, &t), 0);
    EXPECT_EQ(d, 4.0f);
    EXPECT_EQ(s, -7.0f);
    EXPECT_EQ(t, -7.0f);
    // A first line of no length takes the same 0 path, where s and t may be null. The distance is
    // |(0, 3, 4)| = 5.
    EXPECT_EQ(qmLineLineClosestParameters(p0, p0, {0, 3, 4, 1}, {1, 3, 4, 1}, &d, nullptr, nullptr), 0);
    EXPECT_EQ(d, 5.0f);

    Vec4 out = {9, 9, 9, 9};
    EXPECT_EQ(qmVec3ProjectOntoSegment({2, 0, 0, 4}, {-1, 1, 0, 1}, out), 0.0f);
    ExpectVecBits(out, {0, 0, 0, 1});
    // The result is the fraction clamped to 0..1. At 1, out is a whole copy of the first argument,
    // w 4 included.
    EXPECT_EQ(qmVec3ProjectOntoSegment({2, 0, 0, 4}, {3, 1, 0, 1}, out), 1.0f);
    ExpectVecBits(out, {2, 0, 0, 4});
    // w is reset to 9 to show that an interior result writes x, y and z only.
    out.w = 9;
    EXPECT_EQ(qmVec3ProjectOntoSegment({2, 0, 0, 4}, {1, 1, 0, 1}, out), 0.5f);
    ExpectVecBits(out, {1, 0, 0, 9});
    EXPECT_EQ(qmVec3ProjectOntoSegment({0, 0, 0, 4}, {1, 1, 0, 1}, out), 0.0f);

    float v[2] = {3, 4};
    // Normalising may work in place and returns the length: (3, 4) gives 5 and x = 0.6.
    EXPECT_EQ(qmVec2Normalise(v, v), 5.0f);
    EXPECT_EQ(v[0], 0.6f);
    float tiny[2] = {1e-39f, 0}, copy[2];
    // A length this small returns 0 and copies the input unchanged.
    EXPECT_EQ(qmVec2Normalise(copy, tiny), 0.0f);
    EXPECT_EQ(copy[0], 1e-39f);
}
