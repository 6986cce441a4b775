// Quaternions: products, matrix and Euler conversions, shortest arcs and powers.
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmScalar.h"

#include "kernel/qmExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The same rotation: q or -q.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance)
{
    // A negative dot puts b on the far side of a; flipping it there lets the component-wise check
    // accept either sign.
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    Quaternion s = d < 0 ? Quaternion{-b.x, -b.y, -b.z, -b.w} : b;
    ExpectQuatNear(a, s, tolerance);
}

Quaternion Unit(float x, float y, float z, float w)
{
    Quaternion q;
    qmQuatNormalise(q, {x, y, z, w});
    return q;
}

using QuatFromEuler = void (*)(Quaternion&, float, float, float);
using QuatToEuler = int (*)(const Quaternion&, float*, float*, float*);
using MatFromEuler = void (*)(Matrix44&, float, float, float);
} // namespace

TEST(qmQuaternion, HamiltonProductAndAliasing)
{
    // i j = k and j i = -k fix the Hamilton sign rule, with w stored last.
    Quaternion i = {1, 0, 0, 0}, j = {0, 1, 0, 0}, k;
    qmQuatMultiply(k, i, j);
    ExpectQuatNear(k, {0, 0, 1, 0}, 0); // i j = k
    qmQuatMultiply(k, j, i);
    ExpectQuatNear(k, {0, 0, -1, 0}, 0);
    Quaternion a = Unit(1, 2, 3, 4), b = Unit(-2, 1, 0.5f, 3), expected;
    qmQuatMultiply(expected, a, b);
    // The output aliases the first input and must still equal the separate product exactly.
    qmQuatMultiply(a, a, b);
    ExpectQuatNear(a, expected, 0);
}

TEST(qmQuaternion, MatrixOfAProductIsTheProductOfMatrices)
{
    Quaternion a = Unit(1, 2, 3, 4), b = Unit(-2, 1, 0.5f, 3), ab;
    qmQuatMultiply(ab, a, b);
    Matrix44 ma, mb, mab, product;
    qmQuatToMatrix(ma, a);
    qmQuatToMatrix(mb, b);
    qmQuatToMatrix(mab, ab);
    qmMatMultiply(product, ma, mb); // b's rotation first, then a's
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(mab.m[r][c], product.m[r][c], 1e-6f);
    Vec4 v = {1, 2, 3, 0}, rotated, viaMatrix;
    // The quaternion rotation matches the matrix one, but it returns w = 1 from an input w of 0.
    qmQuatRotateVector(rotated, a, v);
    qmMatRotateVector(viaMatrix, ma, v);
    EXPECT_NEAR(rotated.x, viaMatrix.x, 1e-6f);
    EXPECT_NEAR(rotated.z, viaMatrix.z, 1e-6f);
    EXPECT_EQ(rotated.w, 1.0f);
    Vec4 back;
    // The inverse rotation brings y back to 2.
    qmQuatInverseRotate(back, a, rotated);
    EXPECT_NEAR(back.y, 2.0f, 1e-5f);
}

TEST(qmQuaternion, MatrixForms)
{
    Quaternion q = Unit(0.3f, -0.5f, 0.2f, 0.8f);
    Matrix44 m, t, both, bothT;
    qmQuatToMatrix(m, q);
    qmQuatToMatrixTransposed(t, q);
    qmQuatToMatrixAndTranspose(both, bothT, q);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            // The transposed form and both outputs of the paired form must match bit for bit.
            EXPECT_EQ(t.m[r][c], m.m[c][r]);
            EXPECT_EQ(both.m[r][c], m.m[r][c]);
            EXPECT_EQ(bothT.m[r][c], t.m[r][c]);
        }
    Matrix44 keep;
    qmMatTranslation(keep, 1, 2, 3);
    // The translation row survives (m31 = 2) while the rotation entries are replaced.
    qmQuatToMatrix3x3(keep, q);
    EXPECT_EQ(keep.m[3][1], 2.0f);
    EXPECT_EQ(keep.m[1][2], m.m[1][2]);
    qmQuatToMatrix3x3Transposed(keep, q);
    EXPECT_EQ(keep.m[1][2], m.m[2][1]);
    Matrix43 packed;
    // The rotation entries match ToMatrix, and row 3 carries 0 where a translation would go.
    qmQuatToMatrix43(packed, q);
    EXPECT_EQ(packed.m[2][0], m.m[2][0]);
    EXPECT_EQ(packed.m[3][0], 0.0f);

    Vec4 z, y, forward;
    float angle;
    // The Z and Y axes are rows 2 and 1 of ToMatrix; forward's y is -m21, and the angle is the
    // asin of 2(xy - zw).
    qmQuatGetZAxis(z, q);
    qmQuatGetYAxis(y, q);
    qmQuatGetForward(forward, q, &angle);
    EXPECT_EQ(z.x, m.m[2][0]);
    EXPECT_EQ(y.z, m.m[1][2]);
    EXPECT_EQ(forward.y, -m.m[2][1]);
    EXPECT_FLOAT_EQ(angle, std::asin(2 * (q.x * q.y - q.z * q.w)));
}

TEST(qmQuaternion, MatrixRoundTripsOverAGrid)
{
    // b stays within +-1.4, off the +-pi/2 lock, across every sign of the other two angles.
    for (float a = -3.0f; a <= 3.0f; a += 0.6f)
        for (float b = -1.4f; b <= 1.4f; b += 0.35f)
            for (float c = -3.0f; c <= 3.0f; c += 0.6f)
            {
                Quaternion q, back;
                qmQuatFromEulerZYX(q, a, b, c);
                Matrix44 m;
                qmQuatToMatrixTransposed(m, q);
                qmMatToQuat(back, m);
                ExpectSameRotation(back, q, 2e-6f);
                // qmMatToQuat reads the transposed layout, so ToMatrix of q comes back as the
                // conjugate, the inverse turn.
                qmQuatToMatrix(m, q);
                qmMatToQuat(back, m);
                ExpectSameRotation(back, {-q.x, -q.y, -q.z, q.w}, 2e-6f); // the conjugate
            }
    // Every branch of the diagonal test, including half turns.
    const Quaternion halfTurns[] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, Unit(1, 1, 0, 0), Unit(0, 1, 1, 0.01f)};
    // Each half turn has w = 0, so the trace is -1 and the diagonal picks the branch; the last one
    // is just short of a half turn.
    for (const Quaternion& q : halfTurns)
    {
        Matrix44 m;
        Quaternion back;
        qmQuatToMatrixTransposed(m, q);
        qmMatToQuat(back, m);
        ExpectSameRotation(back, q, 1e-6f);
    }
}

TEST(qmQuaternion, EulerConstructionMatchesTheMatrixOfTheSameOrder)
{
    struct Case
    {
        QuatFromEuler quat;
        MatFromEuler mat;
    } cases[] = {{qmQuatFromEulerYXZ, qmMatFromEulerYXZ},
                 {qmQuatFromEulerXYZ, qmMatFromEulerXYZ},
                 {qmQuatFromEulerZXY, qmMatFromEulerZXY},
                 {qmQuatFromEulerZYX, qmMatFromEulerZYX}};
    for (const Case& c : cases)
    {
        Quaternion q;
        // Only the upper 3 x 3 is compared: qmQuatToMatrix of each Euler quaternion must match the
        // matrix built in the same order.
        c.quat(q, 0.3f, -0.8f, 1.2f);
        Matrix44 fromQ, expected;
        qmQuatToMatrix(fromQ, q);
        c.mat(expected, 0.3f, -0.8f, 1.2f);
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_NEAR(fromQ.m[r][col], expected.m[r][col], 1e-6f);
    }
}

TEST(qmQuaternion, EulerExtractionInvertsTheReversedOrderOverAGrid)
{
    struct Case
    {
        QuatFromEuler from;
        QuatToEuler to;
        int middle; // 0 x, 1 y: the angle limited to [-pi/2, pi/2]
    } cases[] = {{qmQuatFromEulerYXZ, qmQuatToEulerZXY, 0},
                 {qmQuatFromEulerXYZ, qmQuatToEulerZYX, 1},
                 {qmQuatFromEulerZXY, qmQuatToEulerYXZ, 0}};
    for (const Case& c : cases)
        for (float a = -3.0f; a <= 3.0f; a += 0.5f)
            for (float b = -1.4f; b <= 1.4f; b += 0.35f)
                for (float d = -3.0f; d <= 3.0f; d += 0.5f)
                {
                    float x = c.middle == 0 ? b : a, y = c.middle == 0 ? a : b, z = d;
                    Quaternion q;
                    c.from(q, x, y, z);
                    float ox, oy, oz;
                    // With b within +-1.4 no point is locked, so a 0 return ends the test at once.
                    ASSERT_EQ(c.to(q, &ox, &oy, &oz), 1);
                    EXPECT_NEAR(ox, x, 1e-4f);
                    EXPECT_NEAR(oy, y, 1e-4f);
                    EXPECT_NEAR(oz, z, 1e-4f);
                }
    Quaternion locked;
    // x = pi/2 locks this pair; the returned angles need only rebuild the rotation, up to sign,
    // within 5e-4.
    qmQuatFromEulerYXZ(locked, QM_HALF_PI, 0.3f, 0.0f);
    float x, y, z;
    EXPECT_EQ(qmQuatToEulerZXY(locked, &x, &y, &z), 0);
    Quaternion rebuilt;
    qmQuatFromEulerYXZ(rebuilt, x, y, z);
    ExpectSameRotation(rebuilt, locked, 5e-4f);
    // The XZY extractor accepts null outputs and reports no lock for this rotation.
    EXPECT_EQ(qmQuatToEulerXZY(locked, nullptr, nullptr, nullptr), 1);
}

TEST(qmQuaternion, NormalisationDotAndDifference)
{
    Quaternion q;
    // The zero quaternion comes back as the identity in both forms.
    qmQuatNormalise(q, {0, 0, 0, 0});
    ExpectQuatNear(q, {0, 0, 0, 1}, 0);
    qmQuatNormaliseFast(q, {0, 0, 0, 0});
    ExpectQuatNear(q, {0, 0, 0, 1}, 0);
    // (0, 3, 0, 4) has length 5; the fast form only reaches within 1e-5 of the exact (0, 0.6, 0,
    // 0.8).
    qmQuatNormalise(q, {0, 3, 0, 4});
    ExpectQuatNear(q, {0, 0.6f, 0, 0.8f}, 1e-7f);
    qmQuatNormaliseFast(q, {0, 3, 0, 4});
    ExpectQuatNear(q, {0, 0.6f, 0, 0.8f}, 1e-5f);
    Quaternion f = {0, 0, 2, 0};
    qmQuatFastNormaliseInPlace(f);
    EXPECT_NEAR(f.z, 1.0f, 1e-5f);

    Quaternion a = Unit(1, 2, 3, 4), neg = {-a.x, -a.y, -a.z, -a.w}, d;
    // -a has a dot of size 1 with a; the difference returns 1 for the sign-flipped pair and 0 for
    // the equal one, and d is zero both times.
    EXPECT_NEAR(qmQuatDotAbs(a, neg), 1.0f, 1e-6f);
    EXPECT_EQ(qmQuatDifference(d, a, neg), 1);
    ExpectQuatNear(d, {0, 0, 0, 0}, 0);
    EXPECT_EQ(qmQuatDifference(d, a, a), 0);
    ExpectQuatNear(d, {0, 0, 0, 0}, 0);
}

TEST(qmQuaternion, AnglesAndAxisAngle)
{
    Quaternion q;
    // A 1 radian turn about Y: the angle reads back, and qmQuatRotationY and the vector form with
    // the angle in w give bit-identical quaternions.
    qmQuatFromAxisAngle(q, {0, 1, 0, 0}, 1.0f);
    EXPECT_NEAR(qmQuatAngle(q), 1.0f, 1e-6f);
    Quaternion ry;
    qmQuatRotationY(ry, 1.0f);
    ExpectQuatNear(ry, q, 0);
    qmQuatFromAxisAngleVec4(q, {0, 1, 0, 1.0f});
    ExpectQuatNear(ry, q, 0);
    Quaternion far = {-q.x, -q.y, -q.z, -q.w}; // the same rotation the long way
    // The angle of -q is -1, not 1, so it follows the quaternion's sign.
    EXPECT_NEAR(qmQuatAngle(far), -1.0f, 1e-5f);

    Quaternion a, b;
    qmQuatFromAxisAngle(a, {1, 0, 0, 0}, 0.5f);
    qmQuatFromAxisAngle(b, {1, 0, 0, 0}, -0.25f);
    // 0.5 and -0.25 about X are 0.75 apart; equal inputs give exactly 0.
    EXPECT_NEAR(qmAngleBetweenQuatAxes(a, b), 0.75f, 1e-5f);
    EXPECT_EQ(qmAngleBetweenQuatAxes(a, a), 0.0f);

    Quaternion x;
    qmQuatRotateXHalfTurnAxis(x, {0, 0, 1, 0}, 0.0f);
    // (sqrt(1/2), 0, 0, sqrt(1/2)) is a quarter turn about X.
    ExpectQuatNear(x, {QM_SQRT_HALF, 0, 0, QM_SQRT_HALF}, 0);
}

TEST(qmQuaternion, ShortestArc)
{
    Quaternion q;
    // Equal vectors give exactly the identity.
    qmQuatFromTo(q, {0, 1, 0, 0}, {0, 1, 0, 0}, 2);
    ExpectQuatNear(q, {0, 0, 0, 1}, 0);
    qmQuatFromTo(q, {1, 0, 0, 0}, {-1, 0, 0, 0}, 2);
    EXPECT_EQ(q.w, 0.0f);
    EXPECT_EQ(q.x, 0.0f); // a half turn about an axis perpendicular to X
    EXPECT_NEAR(q.y * q.y + q.z * q.z, 1.0f, 1e-6f);

    // Each vector is unit length, for example 0.48^2 + 0.6^2 + 0.64^2 = 1, and step counts 1 to 3
    // must all map from onto to within 1e-5.
    const Vec4 pairs[][2] = {{{1, 0, 0, 0}, {0, 1, 0, 0}},
                             {{0.6f, 0.8f, 0, 0}, {0, 0, 1, 0}},
                             {{0.48f, 0.6f, 0.64f, 0}, {-0.6f, 0.0f, 0.8f, 0}}};
    for (const auto& p : pairs)
        for (int steps : {1, 2, 3})
        {
            qmQuatFromTo(q, p[0], p[1], steps);
            Matrix44 t;
            qmQuatToMatrix3x3Transposed(t, qmIdentityQuat);
            qmQuatToMatrixTransposed(t, q);
            Vec4 turned;
            qmMatRotateVector(turned, t, p[0]); // the transposed matrix turns from onto to
            EXPECT_NEAR(turned.x, p[1].x, 1e-5f);
            EXPECT_NEAR(turned.y, p[1].y, 1e-5f);
            EXPECT_NEAR(turned.z, p[1].z, 1e-5f);
        }
    Quaternion d;
    // The default form equals the two-step form bit for bit.
    qmQuatFromToDefault(d, pairs[1][0], pairs[1][1]);
    qmQuatFromTo(q, pairs[1][0], pairs[1][1], 2);
    ExpectQuatNear(d, q, 0);
}

TEST(qmQuaternion, DirectionConstructions)
{
    Quaternion q;
    qmQuatFromYAxisTo(q, {0, 1, 0, 0}, nullptr);
    // Straight up and straight down are special cases with fixed quarter turns about X, of
    // opposite sign.
    ExpectQuatNear(q, {-0.70710677f, 0, 0, 0.70710677f}, 0);
    qmQuatFromYAxisTo(q, {0, -1, 0, 0}, nullptr);
    ExpectQuatNear(q, {0.70710677f, 0, 0, 0.70710677f}, 0);
    // Just inside the special cases the general path agrees with them.
    const float y = 0.99985f, h = std::sqrt(1 - y * y);
    qmQuatFromYAxisTo(q, {0, y, h, 0}, nullptr);
    ExpectSameRotation(q, {-0.70710677f, 0, 0, 0.70710677f}, 0.02f);
    qmQuatFromYAxisTo(q, {0, -y, h, 0}, nullptr);
    ExpectSameRotation(q, {0.70710677f, 0, 0, 0.70710677f}, 0.02f);

    Vec4 up = {0, 1, 0, 0};
    // With up = +Y and direction +Z, row 1 of the transposed matrix is up (m11 = 1).
    qmQuatFromYAxisTo(q, {0, 0, 1, 0}, &up);
    Matrix44 m;
    qmQuatToMatrixTransposed(m, q);
    EXPECT_NEAR(m.m[2][2], -1.0f, 1e-6f); // the orientation's Z row is minus the direction
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);

    // -Z yields the identity up to sign, and for +X the conjugate's forward lies along +-X.
    qmQuatFromDirection(q, {0, 0, -1, 0}, 0.0f);
    ExpectSameRotation(q, {0, 0, 0, 1}, 1e-6f);
    Vec4 forward;
    qmQuatFromDirection(q, {1, 0, 0, 0}, 0.0f);
    qmQuatToMatrixTransposed(m, q);
    qmQuatGetForward(forward, {-q.x, -q.y, -q.z, q.w}, nullptr);
    EXPECT_NEAR(std::fabs(forward.x), 1.0f, 1e-5f);
}

TEST(qmQuaternion, Power)
{
    Quaternion q;
    qmQuatFromAxisAngle(q, {0, 0, 1, 0}, 1.2f);
    Quaternion half = q, twice = q;
    // Pow works in place; the half and double angles about the same axis match only within 3e-3.
    qmQuatPow(half, 0.5f);
    qmQuatPow(twice, 2.0f);
    Quaternion expectedHalf, expectedTwice;
    qmQuatFromAxisAngle(expectedHalf, {0, 0, 1, 0}, 0.6f);
    qmQuatFromAxisAngle(expectedTwice, {0, 0, 1, 0}, 2.4f);
    ExpectQuatNear(half, expectedHalf, 3e-3f);
    ExpectQuatNear(twice, expectedTwice, 3e-3f);

    // -q is the same rotation; its power is the same rotation's power.
    Quaternion neg = {-q.x, -q.y, -q.z, -q.w};
    // Powering -q still gives half of q's turn, not half of the long way round.
    qmQuatPow(neg, 0.5f);
    ExpectSameRotation(neg, expectedHalf, 3e-3f);

    Quaternion same = q;
    // Power 1 is exact, and the identity stays put within 1e-4.
    qmQuatPow(same, 1.0f);
    ExpectQuatNear(same, q, 0);
    Quaternion identity = {0, 0, 0, 1};
    qmQuatPow(identity, 3.0f);
    ExpectQuatNear(identity, {0, 0, 0, 1}, 1e-4f);

    Quaternion product = {0, 0, 0, 1};
    // Starting from the identity, the result is q to the power 0.5.
    qmQuatMultiplyPow(product, q, 0.5f);
    ExpectQuatNear(product, expectedHalf, 3e-3f);
}

TEST(qmQuaternion, ToEulerXYZInvertsFromEulerXYZ)
{
    const float cases[][3] = {{0.3f, -0.7f, 1.1f}, {-2.5f, 0.4f, -0.2f}, {0, 0, 0}, {1.0f, 1.2f, -3.0f}};
    for (const auto& c : cases)
    {
        Quaternion q;
        qmQuatFromEulerXYZ(q, c[0], c[1], c[2]);
        // Outputs start at 9, so one left unwritten would fail; y up to 1.2 stays below pi/2, so
        // the angles must come back, not just the rotation.
        float x = 9, y = 9, z = 9;
        EXPECT_EQ(qmQuatToEulerXYZ(q, &x, &y, &z), 1);
        Quaternion back;
        qmQuatFromEulerXYZ(back, x, y, z);
        ExpectSameRotation(back, q, 1e-5f);
        EXPECT_NEAR(x, c[0], 1e-4f);
        EXPECT_NEAR(y, c[1], 1e-4f);
        EXPECT_NEAR(z, c[2], 1e-4f);
    }
}

namespace
{
// The row-vector matrix (v' = v M) of turning by the angle about the unit axis, built in double.
Matrix44 RowRotation(double ax, double ay, double az, double angle)
{
    // The axis is normalised here, so cases can pass (1, -2, 3) as it stands.
    const double l = std::sqrt(ax * ax + ay * ay + az * az);
    const double k[3] = {ax / l, ay / l, az / l};
    const double c = std::cos(angle), s = std::sin(angle);
    // K, with K v = k x v for column vectors.
    const double cross[3][3] = {{0, -k[2], k[1]}, {k[2], 0, -k[0]}, {-k[1], k[0], 0}};
    Matrix44 m = qmIdentityMatrix;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) // the transpose of the column-vector rotation
            m.m[i][j] = float((i == j ? c : 0.0) + s * cross[j][i] + (1.0 - c) * k[i] * k[j]);
    return m;
}
} // namespace

// A rotation matrix read by qmMatToQuat comes back through qmQuatToMatrixTransposed, and qmQuatToMatrix
// of the same quaternion is its inverse, on every branch: positive trace, half turns about each axis
// (the diagonal decides), turns either side of the trace's zero, and ties on the diagonal.
TEST(qmQuaternion, RotationMatricesComeBackThroughQuaternions)
{
    const double pi = 3.14159265358979323846;
    // The trace of a turn is 1 + 2 cos(angle), which is 0 at 2 pi / 3.
    const double third = 2.0 * pi / 3.0; // the trace is 0
    const struct
    {
        const char* name;
        double x, y, z, angle;
    } cases[] = {
        {"identity", 1, 0, 0, 0.0},
        {"quarter turn about x", 1, 0, 0, pi / 2},
        {"small skew turn", 1, -2, 3, 0.3},
        {"half turn about x", 1, 0, 0, pi},
        {"half turn about y", 0, 1, 0, pi},
        {"half turn about z", 0, 0, 1, pi},
        {"half turn about -y", 0, -1, 0, pi},
        {"half turn about x = y", 1, 1, 0, pi},
        {"half turn about y = z", 0, 1, 1, pi},
        {"half turn about x = z", 1, 0, 1, pi},
        {"all axes, trace just above 0", 1, 1, 1, third - 1e-3},
        {"all axes, trace 0: a three-way tie", 1, 1, 1, third},
        {"all axes, trace just below 0", 1, 1, 1, third + 1e-3},
        {"x, trace just below 0", 1, 0, 0, third + 1e-3},
        {"y, trace just below 0", 0, 1, 0, third + 1e-3},
        {"z, trace just below 0", 0, 0, 1, third + 1e-3},
        {"skew, nearly a half turn", 1, -2, 3, pi - 1e-2},
        {"skew, beyond a half turn", -3, 1, 2, pi + 0.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Matrix44 m = RowRotation(c.x, c.y, c.z, c.angle);
        Quaternion q;
        qmMatToQuat(q, m);
        // qmMatToQuat must return unit length within 1e-5 on every branch.
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        Matrix44 back, inverse, product;
        qmQuatToMatrixTransposed(back, q);
        ExpectMatrixNear(back, m, 2e-6f);
        qmQuatToMatrix(inverse, q);
        qmMatMultiply(product, m, inverse);
        // m times qmQuatToMatrix gives the identity, so the untransposed form is the inverse turn.
        ExpectMatrixNear(product, qmIdentityMatrix, 4e-6f);
    }
}
