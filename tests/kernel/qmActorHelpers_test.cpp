// The actor runtime's small maths helpers: clamps, box growth, axis matrices, alignment and the quaternion
// spline.
#include "kernel/qmInterpolation.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmScalar.h"
#include "kernel/qmVector.h"
#include "qmExpect.h"

#include <vector>

TEST(qmActorHelpers, ClampsMaximaAndAlignment)
{
    // The value is clamped into the range given by the last two arguments.
    EXPECT_EQ(qmBoundF(-2.0f, -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(qmBoundF(3.0f, -1.0f, 1.0f), 1.0f);
    EXPECT_EQ(qmBoundF(0.25f, -1.0f, 1.0f), 0.25f);
    EXPECT_EQ(qmFloatMax(-1.0f, -2.0f), -1.0f);
    EXPECT_EQ(qmAlignUp(0, 16), 0u);
    // Rounds up to the next multiple of 16; 0 and exact multiples stay as they are.
    EXPECT_EQ(qmAlignUp(17, 16), 32u);
    EXPECT_EQ(qmAlignUp(32, 16), 32u);
    std::vector<char> bytes(1000);
    // 1000 is not a multiple of 16, so a read past the end of the buffer would show under ASan.
    qmTouchCacheLines(bytes.data(), uint32_t(bytes.size())); // reads nothing past the range (ASan)
}

TEST(qmActorHelpers, BoxGrowsComponentwise)
{
    // The w fields start at 7; the min and max only touch x, y and z, so lo.w stays 7 even though
    // both points have w 0.
    Vec4 lo{0, 0, 0, 7}, hi{0, 0, 0, 7};
    for (const Vec4& p : {Vec4{1, -2, 3, 0}, Vec4{-4, 5, 0.5f, 0}})
    {
        qmVec3Min(lo, p);
        qmVec3Max(hi, p);
    }
    EXPECT_EQ(lo.x, -4.0f);
    EXPECT_EQ(lo.y, -2.0f);
    EXPECT_EQ(lo.z, 0.0f);
    EXPECT_EQ(lo.w, 7.0f);
    EXPECT_EQ(hi.x, 1.0f);
    EXPECT_EQ(hi.y, 5.0f);
    EXPECT_EQ(hi.z, 3.0f);
}

TEST(qmActorHelpers, AxesMatrixBuildsXFromYAndZ)
{
    Matrix44 m;
    // With no x given, x is derived from y and z; here that gives the identity matrix.
    qmMatFromAxes(m, nullptr, Vec4{0, 1, 0, 0}, Vec4{0, 0, 1, 0});
    ExpectMatrixNear(m, qmIdentityMatrix, 0.0f);
    const Vec4 x{2, 0, 0, 0};
    // A given x is used as it is, length 2 included, and the rows are x, y, z and then 0 0 0 1.
    qmMatFromAxes(m, &x, Vec4{0, 0, 1, 0}, Vec4{0, -1, 0, 0});
    const Matrix44 expected{{{2, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}};
    ExpectMatrixNear(m, expected, 0.0f);
}

TEST(qmActorHelpers, QuaternionSplineRunsThroughItsInnerKeys)
{
    const Quaternion p0{0, 0, 0, 1}, p1{0.5f, 0, 0, 0.5f}, p2{1, 1, 0, 0}, p3{0, 2, 0, -1};
    Quaternion q;
    // The spline passes through p1 at t 0 and p2 at t 1, the latter within 1e-6.
    qmQuatCatmullRom(q, 0.0f, p0, p1, p2, p3);
    ExpectQuatNear(q, p1, 0.0f);
    qmQuatCatmullRom(q, 1.0f, p0, p1, p2, p3);
    ExpectQuatNear(q, p2, 1e-6f);
    qmQuatCatmullRom(q, 0.5f, p0, p1, p2, p3); // not renormalised
    float w;
    // At t 0.5 the quaternion's w equals the scalar spline over the four w values 1, 0.5, 0 and
    // -1, so it is interpolated component by component with no renormalising.
    qmCatmullRom(&w, 0.5f, 1.0f, 0.5f, 0.0f, -1.0f);
    EXPECT_EQ(q.w, w);
}
