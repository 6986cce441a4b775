// 4 x 4 matrices: product order, inverses, Euler round trips, look-at, decomposition and the 3 x 4 forms.
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmScalar.h"

#include "kernel/qmExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// A general regular matrix shared by the transform, inverse and constructor tests.
Matrix44 Sample()
{
    return {{{2, 1, 0, 0.5f}, {-1, 3, 1, 0}, {0.5f, 0, 4, 1}, {1, -2, 3, 2}}};
}

using FromEuler = void (*)(Matrix44&, float, float, float);
using ToEuler = int (*)(const Matrix44&, float*, float*, float*);
} // namespace

TEST(qmMatrix, ProductAppliesTheSecondOperandFirst)
{
    Matrix44 t, r, m;
    qmMatTranslation(t, 1, 0, 0);
    qmMatRotationY(r, QM_HALF_PI);
    // Vectors are rows here, with the translation in row 3, so this product applies r and then t.
    qmMatMultiply(m, t, r);
    Vec4 p;
    // The input's w is 0, yet the output w is 1 and the translation is added, so the point form
    // treats the input as a point whatever its w.
    qmMatTransformPoint(p, m, {1, 0, 0, 0});
    // Rotation first: (1, 0, 0) -> (0, 0, -1), then + (1, 0, 0).
    EXPECT_NEAR(p.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.z, -1.0f, 1e-6f);
    EXPECT_EQ(p.w, 1.0f);

    Matrix44 pre = t;
    // Pre-multiplying t in place by r gives exactly qmMatMultiply(m, t, r), so the operand order
    // is the same.
    qmMatPreMultiply(pre, r);
    ExpectMatrixNear(pre, m, 0);
    Matrix44 affine;
    qmMatMultiplyAffine(affine, t, r);
    ExpectMatrixNear(affine, m, 0);

    Matrix44 transposed;
    // The transposed product puts column j of m in row j; the 3 x 4 form keeps those first three
    // rows and drops column 3 of m.
    qmMatMultiplyTranspose(transposed, t, r);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(transposed.m[i][j], m.m[j][i]);
    Mat34 packed;
    qmMatMultiplyToMat34(packed, t, r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(packed.m[i][j], m.m[j][i]);
}

TEST(qmMatrix, TransformsAndTransposes)
{
    Matrix44 m = Sample();
    Vec4 v = {1, 2, 3, 4}, out;
    qmMatTransformVec4(out, m, v);
    EXPECT_EQ(out.x, 2 - 2 + 1.5f + 4);
    EXPECT_EQ(out.w, 0.5f + 0 + 3 + 8);
    qmMatTransformVec4InPlace(m, v);
    EXPECT_EQ(v.x, out.x);
    Vec4 r;
    // Only the upper 3 x 3 counts and the w of 9 is ignored: (1, 0, 0) picks row 0, and the
    // inverse form picks column 0, (2, -1, 0.5).
    qmMatRotateVector(r, m, {1, 0, 0, 9});
    EXPECT_EQ(r.x, 2.0f);
    EXPECT_EQ(r.y, 1.0f);
    qmMatInverseRotateVector(r, m, {1, 0, 0, 9});
    EXPECT_EQ(r.y, -1.0f);
    EXPECT_EQ(r.z, 0.5f);

    Matrix44 t = m;
    qmMatTransposeInPlace(t);
    EXPECT_EQ(t.m[3][0], m.m[0][3]);
    Matrix44 t3;
    qmMatTranspose3x3(t3, m);
    EXPECT_EQ(t3.m[1][0], m.m[0][1]);
    EXPECT_EQ(t3.m[3][0], m.m[3][0]);
    EXPECT_EQ(t3.m[0][3], m.m[0][3]);

    Matrix44 moved;
    // Each row gains its own w times the vector: row 0's x becomes 2 + 0.5 x 10 = 7, and row 1,
    // with w 0, is unchanged.
    qmMatTranslateRowsByW(moved, m, {10, 20, 30, 0});
    EXPECT_EQ(moved.m[0][0], 2 + 0.5f * 10);
    EXPECT_EQ(moved.m[1][0], -1.0f);
    EXPECT_EQ(moved.m[3][2], 3 + 2 * 30.0f);
}

TEST(qmMatrix, InverseOfARegularMatrix)
{
    Matrix44 m = Sample(), inv, product;
    ASSERT_EQ(qmMatInverse(inv, m), 1);
    qmMatMultiply(product, m, inv);
    ExpectMatrixNear(product, qmIdentityMatrix, 1e-5f);
    float det = qmMatDeterminant(m);
    EXPECT_NEAR(det * qmMatDeterminant(inv), 1.0f, 1e-5f);
    EXPECT_EQ(qmMatDeterminant(qmIdentityMatrix), 1.0f);
}

TEST(qmMatrix, SingularInversesFailWithoutTouchingTheDestination)
{
    Matrix44 zeroRow = Sample();
    // A zero row makes the determinant 0, so all three inverse forms must report failure.
    zeroRow.m[1][0] = zeroRow.m[1][1] = zeroRow.m[1][2] = zeroRow.m[1][3] = 0;
    Matrix44 dst;
    // A fill pattern lets the memcmp below show that no failing inverse wrote any byte of dst.
    std::memset(&dst, 0x5A, sizeof dst);
    Matrix44 before = dst;
    EXPECT_EQ(qmMatInverse(dst, zeroRow), 0);
    EXPECT_EQ(qmMatInverseAffine(dst, zeroRow), 0);
    EXPECT_EQ(qmMatInverseAffineChecked(dst, zeroRow), 0);
    EXPECT_EQ(std::memcmp(&dst, &before, sizeof dst), 0);
    Matrix44 flat;
    qmMatScaling(flat, 1, 1e-30f, 1e-30f); // determinant underflows to 0
    EXPECT_EQ(qmMatInverseAffineChecked(dst, flat), 0);
}

TEST(qmMatrix, AffineCheckedInverse)
{
    Matrix44 r;
    qmMatFromEulerZYX(r, 0.3f, -0.7f, 1.1f);
    Matrix44 inv;
    ASSERT_EQ(qmMatInverseAffineChecked(inv, r), 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(inv.m[i][j], r.m[j][i], 1e-6f); // a rotation inverts to its transpose

    Matrix44 m, mi, product;
    qmMatFromEulerXYZ(m, 0.2f, 0.4f, 0.6f);
    // Rows scaled by 2, 3 and 0.5 and the translation (5, -2, 7) make a general affine matrix; the
    // plain affine inverse must agree with the checked one within 1e-6.
    qmMatScaleRows(m, m, 2, 3, 0.5f);
    m.m[3][0] = 5, m.m[3][1] = -2, m.m[3][2] = 7;
    ASSERT_EQ(qmMatInverseAffineChecked(mi, m), 1);
    qmMatMultiply(product, m, mi);
    ExpectMatrixNear(product, qmIdentityMatrix, 1e-5f);
    Matrix44 plain;
    ASSERT_EQ(qmMatInverseAffine(plain, m), 1);
    ExpectMatrixNear(plain, mi, 1e-6f);
}

TEST(qmMatrix, EulerOrdersComposeElementaryRotationsInNamedOrder)
{
    const float x = 0.3f, y = -0.5f, z = 0.9f;
    Matrix44 rx, ry, rz;
    qmMatFromEulerXYZ(rx, x, 0, 0);
    qmMatFromEulerXYZ(ry, 0, y, 0);
    qmMatFromEulerXYZ(rz, 0, 0, z);
    // These three entries fix the sign convention of each elementary rotation for row vectors.
    EXPECT_NEAR(rx.m[1][2], std::sin(x), 1e-7f);
    EXPECT_NEAR(ry.m[0][2], -std::sin(y), 1e-7f);
    EXPECT_NEAR(rz.m[0][1], std::sin(z), 1e-7f);
    struct Case
    {
        FromEuler from;
        const Matrix44 *first, *second, *third;
    } cases[] = {
        {qmMatFromEulerZYX, &rz, &ry, &rx}, {qmMatFromEulerYZX, &ry, &rz, &rx},
        {qmMatFromEulerZXY, &rz, &rx, &ry}, {qmMatFromEulerXZY, &rx, &rz, &ry},
        {qmMatFromEulerYXZ, &ry, &rx, &rz}, {qmMatFromEulerXYZ, &rx, &ry, &rz},
    };
    // For qmMatFromEulerZYX the product applies rz, then ry, then rx: the name lists the rotations
    // in the order they act.
    for (const Case& c : cases)
    {
        Matrix44 m, ab, abc;
        c.from(m, x, y, z);
        qmMatMultiply(ab, *c.second, *c.first); // first acts first
        qmMatMultiply(abc, *c.third, ab);
        ExpectMatrixNear(m, abc, 1e-6f);
    }
}

TEST(qmMatrix, EulerRoundTripsOverAGrid)
{
    struct Order
    {
        FromEuler from;
        ToEuler to;
    } orders[] = {{qmMatFromEulerZYX, qmMatToEulerZYX},
                  {qmMatFromEulerZXY, qmMatToEulerZXY},
                  {qmMatFromEulerXZY, qmMatToEulerXZY},
                  {qmMatFromEulerYXZ, qmMatToEulerYXZ}};
    for (const Order& o : orders)
        for (float a = -3.0f; a <= 3.0f; a += 0.75f)
            for (float b = -1.5f; b <= 1.5f; b += 0.5f)
                for (float c = -3.0f; c <= 3.0f; c += 0.75f)
                {
                    // The middle angle of each order is the one limited to [-pi/2, pi/2].
                    float x = a, y = b, z = c;
                    // The limited angle is x for ZXY and YXZ, z for XZY and y for ZYX, so the
                    // grid's b goes there.
                    if (o.from == qmMatFromEulerZXY || o.from == qmMatFromEulerYXZ)
                        x = b, y = a;
                    else if (o.from == qmMatFromEulerXZY)
                        z = b, y = c;
                    Matrix44 m, back;
                    o.from(m, x, y, z);
                    float ox, oy, oz;
                    int result = o.to(m, &ox, &oy, &oz);
                    // b = +-1.5 lies within 0.071 of pi/2, close to lock, so those points skip the
                    // exact angle checks.
                    if (std::fabs(b) >= 1.5f)
                        continue; // gimbal lock checked below
                    EXPECT_EQ(result, 1);
                    // a and c stay within (-pi, pi) and b within [-1, 1], so the angles themselves
                    // must come back, not just the matrix.
                    EXPECT_NEAR(ox, x, 2e-4f);
                    EXPECT_NEAR(oy, y, 2e-4f);
                    EXPECT_NEAR(oz, z, 2e-4f);
                    o.from(back, ox, oy, oz);
                    ExpectMatrixNear(back, m, 1e-5f);
                }
}

TEST(qmMatrix, EulerExtractionAtGimbalLock)
{
    Matrix44 m;
    qmMatFromEulerZYX(m, 0.3f, 0.2f, 0.1f);
    float x, y, z;
    EXPECT_EQ(qmMatToEulerZYX(m, &x, &y, &z), 1);
    EXPECT_NEAR(x, 0.3f, 1e-6f);
    EXPECT_NEAR(y, 0.2f, 1e-6f);
    EXPECT_NEAR(z, 0.1f, 1e-6f);

    // Each case sets the limited angle to +-pi/2; there the other two angles cannot be told apart,
    // so extraction returns 0 and only the rebuilt matrix is checked.
    struct Case
    {
        FromEuler from;
        ToEuler to;
        float x, y, z;
    } cases[] = {
        {qmMatFromEulerZYX, qmMatToEulerZYX, 0.4f, QM_HALF_PI, 0.0f},
        {qmMatFromEulerZYX, qmMatToEulerZYX, 0.4f, -QM_HALF_PI, 0.0f},
        {qmMatFromEulerZXY, qmMatToEulerZXY, QM_HALF_PI, 0.4f, 0.0f},
        {qmMatFromEulerZXY, qmMatToEulerZXY, -QM_HALF_PI, 0.4f, 0.0f},
        {qmMatFromEulerZXY, qmMatToEulerZXY, QM_HALF_PI, 0.4f, 0.3f},
        {qmMatFromEulerXZY, qmMatToEulerXZY, 0.0f, 0.4f, -QM_HALF_PI},
        {qmMatFromEulerXZY, qmMatToEulerXZY, 0.0f, 0.4f, QM_HALF_PI},
        {qmMatFromEulerXZY, qmMatToEulerXZY, 0.2f, 0.4f, QM_HALF_PI},
        {qmMatFromEulerYXZ, qmMatToEulerYXZ, QM_HALF_PI, 0.0f, 0.4f},
        {qmMatFromEulerYXZ, qmMatToEulerYXZ, -QM_HALF_PI, 0.0f, 0.4f},
        {qmMatFromEulerYXZ, qmMatToEulerYXZ, -QM_HALF_PI, 0.7f, 0.4f},
        {qmMatFromEulerZYX, qmMatToEulerZYX, 0.4f, QM_HALF_PI, 0.9f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        c.from(m, c.x, c.y, c.z);
        EXPECT_EQ(c.to(m, &x, &y, &z), 0);
        Matrix44 back;
        c.from(back, x, y, z);
        ExpectMatrixNear(back, m, 1e-5f); // the locked pair still rebuilds the matrix
    }
    qmMatFromEulerZYX(m, 0.4f, QM_HALF_PI, 0.3f);
    // x and y may be null, and at lock the ZYX form writes 0 to z.
    EXPECT_EQ(qmMatToEulerZYX(m, nullptr, nullptr, &z), 0);
    EXPECT_EQ(z, 0.0f);
}

TEST(qmMatrix, ConstructorsKeepTheirUntouchedParts)
{
    Matrix44 m = Sample();
    Matrix44 before = m;
    // Source and destination are the same matrix: rows 0 to 2 stay, and row 3 becomes (7, 8, 9,
    // 1).
    qmMatSetTranslation(m, 7, 8, 9, m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], before.m[r][c]);
    EXPECT_EQ(m.m[3][0], 7.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);

    Matrix44 s;
    // The diagonal entry 3 is scaled by the second factor to 9, and (1, 2, 3) goes into row 3.
    qmMatFromRotationScaleTranslation(s, 1, 2, 3, before, 2, 3, 4);
    EXPECT_EQ(s.m[1][1], 9.0f);
    EXPECT_EQ(s.m[3][2], 3.0f);
    // The first vector becomes the translation row (m30 = 1) and the second the diagonal (m11 =
    // 5).
    qmMatFromScaleTranslation(s, {1, 2, 3, 0}, {4, 5, 6, 0});
    EXPECT_EQ(s.m[1][1], 5.0f);
    EXPECT_EQ(s.m[3][0], 1.0f);
    // Column 1 is scaled by 3, giving -2 x 3 = -6 in row 3; the w factor is 0, yet m33 stays 2, so
    // column 3 is left alone.
    qmMatScaleColumns(s, before, {2, 3, 4, 0});
    EXPECT_EQ(s.m[3][1], -6.0f);
    EXPECT_EQ(s.m[3][3], 2.0f);
    Matrix44 y = qmIdentityMatrix, rot;
    qmMatRotateY(y, 0.5f);
    qmMatRotationY(rot, 0.5f);
    ExpectMatrixNear(y, rot, 0);

    Matrix43 packed;
    // Packing drops column 3; unpacking restores it as (0, 0, 0, 1), replacing Sample's 0.5 and 2.
    qmMatrix43FromMatrix44(packed, before);
    Matrix44 unpacked;
    qmMatrix44FromMatrix43(unpacked, packed);
    EXPECT_EQ(unpacked.m[3][2], before.m[3][2]);
    EXPECT_EQ(unpacked.m[0][3], 0.0f);
    EXPECT_EQ(unpacked.m[3][3], 1.0f);

    Matrix44 fast, exact;
    // The YX form matches Ry acting first only within 3e-3, an approximation; the XY form matches
    // Rx acting first within 1e-6.
    qmMatRotationYX(fast, 0.3f, 0.8f);
    qmMatRotationXY(exact, 0.3f, 0.8f);
    Matrix44 rx, ry, yx;
    qmMatFromEulerXYZ(rx, 0.3f, 0, 0);
    qmMatFromEulerXYZ(ry, 0, 0.8f, 0);
    qmMatMultiply(yx, rx, ry); // Ry acts first
    ExpectMatrixNear(fast, yx, 3e-3f);
    Matrix44 xy;
    qmMatMultiply(xy, ry, rx);
    ExpectMatrixNear(exact, xy, 1e-6f);

    Matrix44 copy;
    qmMatrixCopy(copy, before);
    EXPECT_EQ(std::memcmp(&copy, &before, sizeof copy), 0);
    EXPECT_EQ(FloatZero(), 0.0f);

    Matrix44 rows = before;
    // Row 0's xyz part becomes unit length, and its w of 0.5 is kept.
    qmMatNormaliseRows(rows);
    EXPECT_NEAR(rows.m[0][0] * rows.m[0][0] + rows.m[0][1] * rows.m[0][1] + rows.m[0][2] * rows.m[0][2], 1,
                1e-6f);
    EXPECT_EQ(rows.m[0][3], before.m[0][3]);
}

TEST(qmMatrix, LookAt)
{
    Matrix44 m;
    // m31 = 10 shows that the first point, the eye, becomes the translation row.
    qmMatLookAt(m, {0, 10, 0, 1}, {0, 0, 0, 1}, 0.0f); // straight down: no division by zero
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FALSE(std::isnan(m.m[r][c]));
    EXPECT_EQ(m.m[3][1], 10.0f);
    EXPECT_NEAR(std::fabs(m.m[2][1]), 1.0f, 1e-6f); // the Z row lies along the vertical

    // Looking along +X from the origin, the Z row lies along X and the Y row stays straight up.
    qmMatLookAt(m, {0, 0, 0, 1}, {5, 0, 0, 1}, 0.0f);
    EXPECT_NEAR(std::fabs(m.m[2][0]), 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
}

TEST(qmMatrix, DecomposeFindsReflections)
{
    Matrix44 m;
    // A single mirror cannot be a rotation, so all three scales come back -1, s.w is 1, and the
    // leftover sign flips go into the quaternion.
    qmMatScaling(m, -1, 1, 1);
    Vec4 t, s;
    Quaternion q;
    qmMatDecompose(m, &t, &s, &q);
    EXPECT_EQ(s.x, -1.0f);
    EXPECT_EQ(s.y, -1.0f);
    EXPECT_EQ(s.z, -1.0f);
    EXPECT_EQ(s.w, 1.0f);
    // Rows (1, 0, 0), (0, -1, 0), (0, 0, -1): a half turn about X.
    EXPECT_NEAR(std::fabs(q.x), 1.0f, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);

    Matrix44 trs;
    qmMatFromEulerZXY(trs, 0.2f, 0.3f, 0.4f);
    qmMatScaleRows(trs, trs, 2, 3, 4);
    // Rotation, row scales 2, 3 and 4 and translation (1, 2, 3): the quaternion's transposed
    // matrix with its rows scaled by s must rebuild the upper 3 x 3.
    trs.m[3][0] = 1, trs.m[3][1] = 2, trs.m[3][2] = 3;
    qmMatDecompose(trs, &t, &s, &q);
    EXPECT_NEAR(s.x, 2, 1e-5f);
    EXPECT_NEAR(s.y, 3, 1e-5f);
    EXPECT_NEAR(s.z, 4, 1e-5f);
    EXPECT_EQ(t.z, 3.0f);
    EXPECT_EQ(t.w, 1.0f);
    Matrix44 rebuilt;
    qmQuatToMatrixTransposed(rebuilt, q);
    qmMatScaleRows(rebuilt, rebuilt, s.x, s.y, s.z);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rebuilt.m[r][c], trs.m[r][c], 1e-5f);

    // Each output pointer may be null; a zero matrix gives scale 0 and the identity quaternion.
    Matrix44 zero = {};
    qmMatDecompose(zero, nullptr, &s, nullptr); // degenerate rows fall back to the axes
    EXPECT_EQ(s.x, 0.0f);
    qmMatDecompose(zero, nullptr, nullptr, &q);
    EXPECT_EQ(q.w, 1.0f);
}

TEST(qmMatrix34, HeaderForms)
{
    Matrix44 m;
    qmMatFromEulerXYZ(m, 0.1f, 0.2f, 0.3f);
    m.m[3][0] = 4, m.m[3][1] = 5, m.m[3][2] = 6;
    Matrix34 h;
    // Matrix34 keeps the translation in column 3, so m31 = 5 reappears as h.m[1][3]; the round
    // trip is exact.
    qmMatrix34FromMatrix44(h, m);
    EXPECT_EQ(h.m[1][3], 5.0f);
    Matrix44 back;
    qmMatrix34ToMatrix44(back, h);
    ExpectMatrixNear(back, m, 0);
    qmMatrix34FromMatrix44Rotation(h, m);
    EXPECT_EQ(h.m[1][3], 0.0f);

    Vec3 p = {1, 2, 3}, out;
    qmMatrix34FromMatrix44(h, m);
    // The 3 x 4 transform returns true and matches the 4 x 4 point transform bit for bit.
    EXPECT_TRUE(qmMatrix34TransformPoint(out, h, p));
    Vec4 expect;
    qmMatTransformPoint(expect, m, {1, 2, 3, 1});
    EXPECT_EQ(out.x, expect.x);
    EXPECT_EQ(out.z, expect.z);

    Matrix34 a, b, c;
    qmMatrix34UniformScale(a, 2);
    qmMatrix34SetTranslation(a, {1, 2, 3});
    qmMatrix34Identity(b);
    qmMatrix34SetTranslation(b, {1, 1, 1});
    // b acts first, then a doubles and adds (1, 2, 3): x = 2 x 1 + 1 = 3 and z = 2 x 1 + 3 = 5.
    qmMatrix34Multiply(c, a, b);
    Vec3 t;
    qmMatrix34GetTranslation(t, c);
    EXPECT_EQ(t.x, 3.0f);
    EXPECT_EQ(t.z, 5.0f);
    EXPECT_TRUE(qmMatrix34NearlyEqual(a, a));
    EXPECT_FALSE(qmMatrix34NearlyEqual(a, b));

    // Axis-angle by a quarter turn about Z, applied as R v.
    Matrix34 r;
    qmMatrix34FromAxisAngle(r, {0, 0, 1}, QM_FIXED_TURN / 4);
    Vec3 turned;
    // (2, 0, 0) lies 1 along X from the pivot; a quarter turn about Z leaves x = 1 and moves the
    // offset onto Y, whose sign is not checked.
    qmMatrix34RotateAboutPivot(turned, {2, 0, 0}, {1, 0, 0}, {0, 0, 1}, QM_FIXED_TURN / 4);
    EXPECT_NEAR(turned.x, 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(turned.y), 1.0f, 1e-6f);

    Quaternion q, q2;
    qmQuatFromEulerXYZ(q, 0.3f, -0.2f, 1.0f);
    Matrix34 fromQ;
    qmMatrix34FromQuat(fromQ, q);
    qmQuatFromMatrix34(q2, fromQ);
    EXPECT_NEAR(q2.x, q.x, 1e-6f);
    EXPECT_NEAR(q2.w, q.w, 1e-6f);
    // 2(xy - zw) in row 0, column 1 is the column-vector rotation matrix, so Matrix34 holds R for
    // column vectors.
    EXPECT_NEAR(fromQ.m[0][1], 2 * (q.x * q.y - q.z * q.w), 1e-6f);

    Matrix34 fixed;
    qmMatrix34FixedRotation(fixed, {1, 2, 3});
    EXPECT_EQ(fixed.m[2][3], 3.0f);
    uint32_t word = 0;
    qmSignBitWord(&word);
    EXPECT_EQ(word, 0x80000000u);
}

TEST(qmMatrix, PositionRotationScaleScalesTheRotationsRows)
{
    // A quarter turn about z: the rows of the transposed quaternion matrix, each scaled by its axis.
    const Quaternion q = {0.0f, 0.0f, QM_SQRT_HALF, QM_SQRT_HALF};
    Matrix44 r, want, got;
    qmQuatToMatrixTransposed(r, q);
    // The combined builder must equal, byte for byte, the transposed quaternion matrix passed
    // through qmMatFromRotationScaleTranslation.
    qmMatFromRotationScaleTranslation(want, 1, 2, 3, r, 2, 3, 4);
    qmMatFromPositionRotationScale(got, {1, 2, 3, 1}, q, {2, 3, 4, 1});
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
    EXPECT_EQ(got.m[3][3], 1.0f);
    EXPECT_EQ(got.m[0][3], 0.0f);
}
