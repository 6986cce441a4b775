// 3 x 4 matrices of the maths header and the header's quaternion helpers.
#include "qmMatrix34.h"
#include "qmMatrix.h"
#include "qmQuaternion.h"
#include "qmScalar.h"

#include <cmath>

// Every call leaves a 3 x 3 identity rotation with a zero translation column.
void qmMatrix34Identity(Matrix34& m)
{
    m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}

void qmMatrix34Multiply(Matrix34& dst, const Matrix34& a, const Matrix34& b)
{
    // The product is built in a temporary and copied out at the end. Writing straight into dst
    // would overwrite entries of a or b that later rows still read when dst aliases one of them.
    Matrix34 r;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        // With two pure translations (identity rotation blocks) this leaves column 3 as b's
        // translation plus a's, so translations add.
        r.m[i][3] = a.m[i][0] * b.m[0][3] + a.m[i][1] * b.m[1][3] + a.m[i][2] * b.m[2][3] + a.m[i][3];
    }
    dst = r;
}

void qmMatrix44Identity(Matrix44& m)
{
    // Copies the shared constant defined in qmScalar.cpp.
    m = qmIdentityMatrix;
}

void qmMatrix34FromMatrix44(Matrix34& dst, const Matrix44& m)
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            dst.m[r][c] = m.m[r][c];
        // The 4 x 4 form keeps its translation in row 3, as qmMatrix34ToMatrix44 writes it. That
        // row becomes column 3 here, while the 3 x 3 block is copied without transposing.
        dst.m[r][3] = m.m[3][r];
    }
}

void qmMatrix34FromMatrix44Rotation(Matrix34& dst, const Matrix44& m)
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            dst.m[r][c] = m.m[r][c];
        // Only the rotation block is taken, so the result never carries m's translation.
        dst.m[r][3] = 0.0f;
    }
}

void qmMatrix34ToMatrix44(Matrix44& dst, const Matrix34& m)
{
    Matrix44 r;
    for (int i = 0; i < 3; ++i)
    {
        for (int c = 0; c < 3; ++c)
            r.m[i][c] = m.m[i][c];
        // Column 3 is cleared and row 3 takes the translation, with m33 set to 1 after the loop.
        // qmMatrix34FromMatrix44 on the result therefore gives back m.
        r.m[i][3] = 0.0f;
        r.m[3][i] = m.m[i][3];
    }
    r.m[3][3] = 1.0f;
    dst = r;
}

void qmMatrix44FromMatrix34(Matrix44& dst, const Matrix34& m)
{
    qmMatrix34ToMatrix44(dst, m);
}

void qmMatrix34SetTranslation(Matrix34& m, const Vec3& t)
{
    // Only column 3 changes, and the rotation block is kept as it was.
    m.m[0][3] = t.x, m.m[1][3] = t.y, m.m[2][3] = t.z;
}

void qmMatrix34GetTranslation(Vec3& t, const Matrix34& m)
{
    t = {m.m[0][3], m.m[1][3], m.m[2][3]};
}

void qmMatrix34UniformScale(Matrix34& m, float s)
{
    // This overwrites the whole matrix, so any earlier translation is cleared as well.
    m = {{{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}}};
}

void qmMatrix34FromAxisAngle(Matrix34& m, const Vec3& a, int32_t angle)
{
    // Negating the angle makes these entries the column-vector axis-angle matrix of minus the
    // angle, which is the transpose of that for plus the angle. The axis is used as given, with no
    // normalisation.
    float radians = -qmFixedToRadians(angle);
    // k is 1 - cos. At angle 0, c = 1, s = 0 and k = 0, so the rotation block is exactly the
    // identity.
    float c = std::cos(radians), s = std::sin(radians), k = 1.0f - c;
    m.m[0][0] = c + k * a.x * a.x;
    m.m[1][1] = c + k * a.y * a.y;
    m.m[2][2] = c + k * a.z * a.z;
    m.m[0][1] = k * a.x * a.y - a.z * s;
    m.m[1][0] = k * a.x * a.y + a.z * s;
    m.m[0][2] = k * a.x * a.z + a.y * s;
    m.m[2][0] = k * a.x * a.z - a.y * s;
    m.m[1][2] = k * a.y * a.z - a.x * s;
    m.m[2][1] = k * a.y * a.z + a.x * s;
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
}

void qmMatrix34LookBasis(Matrix34& m, const Vec3& eye, const Vec3& target, const Vec3& up)
{
    // The cross product below uses the unnormalised forward vector. Its length does not matter
    // because s is normalised afterwards.
    Vec3 f = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    Vec3 s = {f.y * up.z - f.z * up.y, f.z * up.x - up.z * f.x, up.y * f.x - f.y * up.x};
    Vec3 u = up;
    f.Normalise();
    u.Normalise();
    s.Normalise();
    // Columns 0, 1 and 2 are forward, up and side, in that order.
    const Vec3* cols[3] = {&f, &u, &s};
    for (int c = 0; c < 3; ++c)
    {
        m.m[0][c] = cols[c]->x;
        m.m[1][c] = cols[c]->y;
        m.m[2][c] = cols[c]->z;
    }
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
}

bool qmMatrix34TransformPoint(Vec3& dst, const Matrix34& m, const Vec3& p)
{
    // The point goes through the 4 x 4 form with w = 1, so the translation row is applied by
    // qmMatTransformPoint's own convention. The function returns true on every path.
    Matrix44 full;
    qmMatrix34ToMatrix44(full, m);
    Vec4 r;
    qmMatTransformPoint(r, full, {p.x, p.y, p.z, 1.0f});
    dst = {r.x, r.y, r.z};
    return true;
}

void qmMatrix34RotateAboutPivot(Vec3& dst, const Vec3& p, const Vec3& pivot, const Vec3& axis, int32_t angle)
{
    Matrix34 r;
    qmMatrix34FromAxisAngle(r, axis, angle);
    // Only the rotation block of r is used. Its translation column is zero anyway because
    // qmMatrix34FromAxisAngle clears it.
    Vec3 d = {p.x - pivot.x, p.y - pivot.y, p.z - pivot.z};
    float o[3];
    for (int i = 0; i < 3; ++i)
        o[i] = r.m[i][0] * d.x + r.m[i][1] * d.y + r.m[i][2] * d.z;
    dst = {pivot.x + o[0], pivot.y + o[1], pivot.z + o[2]};
}

bool qmMatrix34NearlyEqual(const Matrix34& a, const Matrix34& b)
{
    // All 12 entries are compared, including the translation column, and the first pair out of
    // tolerance returns false.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (!qmFloatNearlyEqual(a.m[r][c], b.m[r][c], QM_HEADER_TOLERANCE))
                return false;
    return true;
}

void qmMatrix34FixedRotation(Matrix34& m, const Vec3& t)
{
    const Vec3 axis = {1.0f, 0.0f, 0.0f};
    // The translation has to be set after this call, because qmMatrix34FromAxisAngle zeroes column
    // 3.
    qmMatrix34FromAxisAngle(m, axis, static_cast<int32_t>(0xFC000000u));
    qmMatrix34SetTranslation(m, t);
}

void qmSignBitWord(uint32_t* out)
{
    *out = 0x80000000u;
}

void qmNegativeZeroWord(uint32_t* out)
{
    *out = 0x80000000u;
}

Quaternion* qmQuatProduct(Quaternion* dst, const Quaternion& a, const Quaternion& b)
{
    // dst must point to a Quaternion. It is returned so that calls can be chained.
    qmQuatMultiply(*dst, a, b);
    return dst;
}

int32_t* qmFixedAtan2Forward(int32_t* out, const float* y, const float* x)
{
    return qmFixedAtan2(out, y, x);
}

void qmMatrix34FromQuat(Matrix34& m, const Quaternion& q)
{
    Matrix44 t;
    // The transposed 4 x 4 form is built first, and only its rotation block is kept, so the
    // translation ends up zero.
    qmQuatToMatrixTransposed(t, q);
    qmMatrix34FromMatrix44Rotation(m, t);
}

void qmQuatFromMatrix34(Quaternion& q, const Matrix34& m)
{
    const float(*a)[4] = m.m;
    float trace = a[0][0] + a[1][1] + a[2][2];
    // The direct formula runs whenever trace + 1 is above a tiny bound, which keeps k = 0.5 / s
    // finite. For the identity, trace is 3, s is 2, w is 1, k is 0.25 and x, y and z are 0.
    if (trace + 1.0f > 1e-8f)
    {
        float s = std::sqrt(trace + 1.0f);
        float k = 0.5f / s;
        q = {(a[2][1] - a[1][2]) * k, (a[0][2] - a[2][0]) * k, (a[1][0] - a[0][1]) * k, s * 0.5f};
        return;
    }
    // Otherwise the matrix is widened and converted through qmMatToQuat, whose largest-diagonal
    // branches avoid dividing by a near-zero s.
    Matrix44 full;
    qmMatrix34ToMatrix44(full, m);
    qmMatToQuat(q, full);
}

void qmQuatFromAxisFixedAngle(Quaternion& q, const Vec3& axis, int32_t angle)
{
    Matrix34 m;
    // Going through the matrix carries qmMatrix34FromAxisAngle's negated-angle convention into q.
    qmMatrix34FromAxisAngle(m, axis, angle);
    qmQuatFromMatrix34(q, m);
}

void qmQuatNormaliseFastInPlace(Quaternion& q)
{
    qmQuatFastNormaliseInPlace(q);
}
