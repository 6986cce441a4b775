// 4 x 4 matrix functions: products, transforms, inverses, Euler angles, look-at and decomposition.
#include "qmMatrix.h"
#include "qmQuaternion.h"
#include "qmScalar.h"
#include "qmVector.h"

#include <cmath>
#include <cstring>

namespace
{
// r = a x b in row-vector order (a acts first).
Matrix44 Product(const Matrix44& a, const Matrix44& b)
{
    // Built in a local and returned by value, so assigning the result to one of its operands
    // happens only after every read.
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

void SetAffineColumn(Matrix44& m)
{
    // Forces column 3 to (0, 0, 0, 1), dropping any projective terms the product produced.
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
}

Matrix44 Rx(float a)
{
    // Row-vector form: with a = pi/2 the Y axis (0, 1, 0) maps to (0, 0, 1).
    float c = std::cos(a), s = std::sin(a);
    return {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

Matrix44 Ry(float a)
{
    float c = std::cos(a), s = std::sin(a);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

Matrix44 Rz(float a)
{
    float c = std::cos(a), s = std::sin(a);
    return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

Matrix44 Product3(const Matrix44& a, const Matrix44& b, const Matrix44& c)
{
    return Product(Product(a, b), c);
}

float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross3(float* dst, const float* a, const float* b)
{
    // Computed into a temporary so dst may alias a or b; the factors are reordered but give the
    // usual cross product.
    float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - b[2] * a[0], b[1] * a[0] - a[1] * b[0]};
    dst[0] = r[0], dst[1] = r[1], dst[2] = r[2];
}

// Normalises 3 floats; a length below 2^-126 gives fallback and 0.
float Normalise3(float* v, const float* fallback)
{
    float length = std::sqrt(Dot3(v, v));
    if (length < QM_SMALL)
    {
        v[0] = fallback[0], v[1] = fallback[1], v[2] = fallback[2];
        return length;
    }
    v[0] /= length, v[1] /= length, v[2] /= length;
    return length;
}
} // namespace

void qmMatMultiply(Matrix44& dst, const Matrix44& a, const Matrix44& b)
{
    dst = Product(b, a);
}

void qmMatMultiplyAffine(Matrix44& dst, const Matrix44& a, const Matrix44& b)
{
    dst = Product(b, a);
    SetAffineColumn(dst);
}

void qmMatMultiplyTranspose(Matrix44& dst, const Matrix44& a, const Matrix44& b)
{
    Matrix44 p = Product(b, a);
    qmMatTranspose(dst, p);
}

void qmMatMultiplyToMat34(Mat34& dst, const Matrix44& a, const Matrix44& b)
{
    Matrix44 p = Product(b, a);
    SetAffineColumn(p);
    // Row r of dst is column r of p, so the translation lands in dst's last column: dst.m[0][3] is
    // p.m[3][0].
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            dst.m[r][k] = p.m[k][r];
}

void qmMatPreMultiply(Matrix44& m, const Matrix44& b)
{
    m = Product(b, m);
}

void qmMatPreMultiplyAffine(Matrix44& m, const Matrix44& b)
{
    m = Product(b, m);
    SetAffineColumn(m);
}

void qmMatMultiply3x3(Matrix44& dst, const Matrix44& a, const Matrix44& b)
{
    // Gathered in r before writing so dst may be a or b; row and column 3 of dst are not written.
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            dst.m[i][j] = r[i][j];
}

void qmMatCopy(Matrix44& dst, const Matrix44& src)
{
    // memmove tolerates dst and src being the same object.
    std::memmove(&dst, &src, sizeof(Matrix44));
}

void qmMatrixCopy(Matrix44& dst, const Matrix44& src)
{
    std::memmove(&dst, &src, sizeof(Matrix44));
}

void qmMatTransformVec4(Vec4& dst, const Matrix44& m, const Vec4& v)
{
    // Row vector times matrix; the result is gathered in r so dst may be v, which the in-place
    // form relies on.
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c] + v.w * m.m[3][c];
    dst = {r[0], r[1], r[2], r[3]};
}

void qmMatTransformVec4InPlace(const Matrix44& m, Vec4& v)
{
    qmMatTransformVec4(v, m, v);
}

void qmMatTransformPoint(Vec4& dst, const Matrix44& m, const Vec4& p)
{
    // w is forced to 1 so row 3 of m adds its translation.
    Vec4 q = {p.x, p.y, p.z, 1.0f};
    qmMatTransformVec4(dst, m, q);
}

void qmMatRotateVector(Vec4& dst, const Matrix44& m, const Vec4& v)
{
    // Only the 3 x 3 part is applied: translation is ignored and v's w is kept.
    float r[3];
    for (int c = 0; c < 3; ++c)
        r[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c];
    dst = {r[0], r[1], r[2], v.w};
}

void qmMatRotateVectorInPlace(const Matrix44& m, Vec4& v)
{
    qmMatRotateVector(v, m, v);
}

void qmMatInverseRotateVector(Vec4& dst, const Matrix44& m, const Vec4& v)
{
    // Multiplies by the transpose of the 3 x 3 part, which undoes qmMatRotateVector when the rows
    // are orthonormal.
    float r[3];
    for (int c = 0; c < 3; ++c)
        r[c] = v.x * m.m[c][0] + v.y * m.m[c][1] + v.z * m.m[c][2];
    dst = {r[0], r[1], r[2], v.w};
}

void qmMatTranspose(Matrix44& dst, const Matrix44& src)
{
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = src.m[j][i];
    dst = r;
}

void qmMatTransposeInPlace(Matrix44& m)
{
    qmMatTranspose(m, m);
}

void qmMatTranspose3x3(Matrix44& dst, const Matrix44& src)
{
    // r starts as a copy so row 3 and column 3 keep src's values.
    Matrix44 r = src;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = src.m[j][i];
    dst = r;
}

void qmMatTranslateRowsByW(Matrix44& dst, const Matrix44& src, const Vec4& v)
{
    // Equals src times a translation by v: each row gains its own w times v, so the translation
    // row (w 1) moves by v and rows with w 0 do not; (1, 2, 3, 1) with v = (10, 0, 0) becomes (11,
    // 2, 3, 1).
    Matrix44 r = src;
    for (int i = 0; i < 4; ++i)
    {
        float w = src.m[i][3];
        r.m[i][0] = src.m[i][0] + w * v.x;
        r.m[i][1] = src.m[i][1] + w * v.y;
        r.m[i][2] = src.m[i][2] + w * v.z;
    }
    dst = r;
}

void qmMatTranslation(Matrix44& m, float x, float y, float z)
{
    m = qmIdentityMatrix;
    // Row-vector layout: the translation sits in row 3.
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
}

void qmMatScaling(Matrix44& m, float x, float y, float z)
{
    m = qmIdentityMatrix;
    m.m[0][0] = x, m.m[1][1] = y, m.m[2][2] = z;
}

void qmMatRotationY(Matrix44& m, float a)
{
    m = Ry(a);
}

void qmMatRotateY(Matrix44& m, float a)
{
    m = Product(Ry(a), m);
}

void qmMatFromEulerZYX(Matrix44& m, float x, float y, float z)
{
    // Letter order is the order of application under row vectors: here Z turns first, then Y, then
    // X; the other Euler builders follow the same rule.
    m = Product3(Rz(z), Ry(y), Rx(x));
}

void qmMatFromEulerYZX(Matrix44& m, float x, float y, float z)
{
    m = Product3(Ry(y), Rz(z), Rx(x));
}

void qmMatFromEulerZXY(Matrix44& m, float x, float y, float z)
{
    m = Product3(Rz(z), Rx(x), Ry(y));
}

void qmMatFromEulerXZY(Matrix44& m, float x, float y, float z)
{
    m = Product3(Rx(x), Rz(z), Ry(y));
}

void qmMatFromEulerYXZ(Matrix44& m, float x, float y, float z)
{
    m = Product3(Ry(y), Rx(x), Rz(z));
}

void qmMatFromEulerXYZ(Matrix44& m, float x, float y, float z)
{
    m = Product3(Rx(x), Ry(y), Rz(z));
}

void qmMatRotationYX(Matrix44& m, float a, float b)
{
    float sa, ca, sb, cb;
    // qmFastSinCos approximates, so the result can differ slightly from building Ry(b) and Rx(a)
    // with std::sin and std::cos.
    qmFastSinCos(a, &sa, &ca);
    qmFastSinCos(b, &sb, &cb);
    Matrix44 ry = {{{cb, 0, -sb, 0}, {0, 1, 0, 0}, {sb, 0, cb, 0}, {0, 0, 0, 1}}};
    Matrix44 rx = {{{1, 0, 0, 0}, {0, ca, sa, 0}, {0, -sa, ca, 0}, {0, 0, 0, 1}}};
    m = Product(ry, rx);
}

void qmMatRotationXY(Matrix44& m, float a, float b)
{
    m = Product(Rx(a), Ry(b));
}

void qmMatSetTranslation(Matrix44& dst, float x, float y, float z, const Matrix44& src)
{
    // Rows 0 to 2 are copied only for distinct objects; row 3 is always overwritten, so src's
    // translation and m[3][3] are discarded.
    if (&dst != &src)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                dst.m[r][c] = src.m[r][c];
    }
    dst.m[3][0] = x, dst.m[3][1] = y, dst.m[3][2] = z, dst.m[3][3] = 1.0f;
}

void qmMatFromRotationScaleTranslation(Matrix44& dst, float x, float y, float z, const Matrix44& src,
                                       float sx, float sy, float sz)
{
    const float s[3] = {sx, sy, sz};
    Matrix44 r;
    // Each scale multiplies a whole row, its column 3 entry included; building in r lets dst be
    // src.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c)
            r.m[i][c] = src.m[i][c] * s[i];
    r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z, r.m[3][3] = 1.0f;
    dst = r;
}

void qmMatFromPositionRotationScale(Matrix44& out, const Vec4& position, const Quaternion& rotation,
                                    const Vec4& scale)
{
    Matrix44 r;
    qmQuatToMatrixTransposed(r, rotation);
    qmMatFromRotationScaleTranslation(out, position.x, position.y, position.z, r, scale.x, scale.y, scale.z);
}

void qmMatFromScaleTranslation(Matrix44& m, const Vec4& t, const Vec4& s)
{
    m = qmIdentityMatrix;
    m.m[0][0] = s.x, m.m[1][1] = s.y, m.m[2][2] = s.z;
    m.m[3][0] = t.x, m.m[3][1] = t.y, m.m[3][2] = t.z;
}

void qmMatScaleRows(Matrix44& dst, const Matrix44& src, float a, float b, float c)
{
    const float s[3] = {a, b, c};
    Matrix44 r = src;
    // Scaling rows applies the scale before src acts; row 3, the translation, is left as it is.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = src.m[i][j] * s[i];
    dst = r;
}

void qmMatScaleColumns(Matrix44& dst, const Matrix44& src, const Vec4& v)
{
    Matrix44 r = src;
    // Scaling columns applies the scale after src, so the translation row is scaled too; column 3
    // and v.w are not touched.
    for (int i = 0; i < 4; ++i)
    {
        r.m[i][0] = src.m[i][0] * v.x;
        r.m[i][1] = src.m[i][1] * v.y;
        r.m[i][2] = src.m[i][2] * v.z;
    }
    dst = r;
}

void qmMatFromQuatTranslation(Matrix44& m, const Vec4& t, const Quaternion& q)
{
    Matrix44 r;
    qmQuatToMatrix(r, q);
    Vec4 moved;
    // t is rotated before it is stored, so a point maps to (p + t) R: translate by t, then rotate.
    qmMatRotateVector(moved, r, t);
    r.m[3][0] = moved.x, r.m[3][1] = moved.y, r.m[3][2] = moved.z, r.m[3][3] = 1.0f;
    m = r;
}

void qmMatLookAt(Matrix44& m, const Vec4& eye, const Vec4& target, float roll)
{
    // The direction runs from target to eye; with dx = 0 the yaw is set to +-pi/2 directly (pi/2
    // when dz is 0 as well).
    float dx = eye.x - target.x, dy = eye.y - target.y, dz = eye.z - target.z;
    float yaw;
    if (dx == 0.0f)
        yaw = dz < 0.0f ? -QM_HALF_PI : QM_HALF_PI;
    else
        yaw = std::atan2(dz, dx);
    float h = std::sqrt(dx * dx + dz * dz);
    float pitch;
    if (h < QM_SMALL)
        pitch = dy < 0.0f ? -QM_HALF_PI : QM_HALF_PI;
    else
        pitch = std::atan(dy / h);
    Matrix44 r;
    // Roll about Z applies first, then pitch about X, then yaw about Y; eye (0, 0, 5) with target
    // at the origin gives yaw pi/2, pitch 0 and a Y angle of -pi.
    qmMatFromEulerZXY(r, pitch, -(yaw + QM_HALF_PI), roll);
    r.m[3][0] = eye.x, r.m[3][1] = eye.y, r.m[3][2] = eye.z, r.m[3][3] = 1.0f;
    m = r;
}

void qmMatNormaliseRows(Matrix44& m)
{
    // Only the first three entries of rows 0 to 2 are rescaled; column 3 and the translation row
    // stay.
    for (int r = 0; r < 3; ++r)
    {
        float length = std::sqrt(Dot3(m.m[r], m.m[r]));
        if (length < QM_SMALL)
            continue; // a zero row stays zero rather than turning into NaN
        m.m[r][0] /= length, m.m[r][1] /= length, m.m[r][2] /= length;
    }
}

void qmMatrix43FromMatrix44(Matrix43& dst, const Matrix44& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            dst.m[r][c] = m.m[r][c];
}

void qmMatrix44FromMatrix43(Matrix44& m, const Matrix43& src)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = src.m[r][c];
        // Column 3 comes back as (0, 0, 0, 1), so projective terms dropped by
        // qmMatrix43FromMatrix44 are not restored.
        m.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

void qmMatFromDirection(Matrix44& m, const Vec4& dir, const Vec4* up)
{
    float z[3] = {-dir.x, -dir.y, -dir.z};
    const float zFallback[3] = {0.0f, 0.0f, 1.0f};
    // A zero-length dir leaves the Z row as (0, 0, 1).
    Normalise3(z, zFallback);
    float helper[3] = {0.0f, 1.0f, 0.0f};
    // A helper parallel to Z would give a zero cross product, so a nearly vertical dir switches
    // the default helper to +-Z; a supplied up is used as given.
    if (up)
        helper[0] = up->x, helper[1] = up->y, helper[2] = up->z;
    else if (std::fabs(dir.y) > 0.999f)
        helper[1] = 0.0f, helper[2] = dir.y > 0.0f ? 1.0f : -1.0f;
    float x[3];
    // X is helper x Z normalised, or (1, 0, 0) when that product vanishes; Y = Z x X then
    // completes the frame.
    Cross3(x, helper, z);
    const float xFallback[3] = {1.0f, 0.0f, 0.0f};
    Normalise3(x, xFallback);
    float y[3];
    Cross3(y, z, x);
    m = {{{x[0], x[1], x[2], 0}, {y[0], y[1], y[2], 0}, {z[0], z[1], z[2], 0}, {0, 0, 0, 1}}};
}

float qmMatDeterminant(const Matrix44& m)
{
    const float(*a)[4] = m.m;
    // Laplace expansion over row pairs: s holds the 2 x 2 minors of rows 0 and 1, c those of rows
    // 2 and 3; the identity gives s0 = c5 = 1 and the rest 0, so 1.
    float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

namespace
{
// The 3 x 3 minor of m without row r and column c.
float Minor(const Matrix44& m, int r, int c)
{
    int rows[3], cols[3];
    // rows and cols list the three indices left after removing r and c.
    for (int i = 0, k = 0; i < 4; ++i)
        if (i != r)
            rows[k++] = i;
    for (int i = 0, k = 0; i < 4; ++i)
        if (i != c)
            cols[k++] = i;
    auto e = [&](int i, int j) { return m.m[rows[i]][cols[j]]; };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
           e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}
} // namespace

int qmMatInverse(Matrix44& dst, const Matrix44& m)
{
    float det = qmMatDeterminant(m);
    // Only an exact zero is rejected; a tiny determinant yields very large entries.
    if (det == 0.0f)
        return 0;
    float k = 1.0f / det;
    Matrix44 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            // Example diag(2, 2, 2, 1): det 8, the (0, 0) minor is 4, so the entry is 0.5.
            float cof = Minor(m, i, j);
            if ((i + j) & 1)
                cof = -cof;
            r.m[j][i] = cof * k; // transposed cofactors
        }
    dst = r;
    return 1;
}

namespace
{
void WriteAffineInverse(Matrix44& dst, const Matrix44& m, float det)
{
    const float(*a)[4] = m.m;
    Matrix44 r;
    // The 3 x 3 adjugate divided by det inverts the rotation and scale part.
    r.m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    r.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    r.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    // A point maps to p A + t, so the inverse maps p' to p' A^-1 - t A^-1; this row is -t A^-1,
    // and m's column 3 is ignored.
    for (int c = 0; c < 3; ++c)
        r.m[3][c] = -(a[3][0] * r.m[0][c] + a[3][1] * r.m[1][c] + a[3][2] * r.m[2][c]);
    SetAffineColumn(r);
    dst = r;
}
} // namespace

int qmMatInverseAffine(Matrix44& dst, const Matrix44& m)
{
    const float(*a)[4] = m.m;
    // Only the upper 3 x 3 block enters the determinant; column 3 of m plays no part.
    float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (det == 0.0f)
        return 0;
    WriteAffineInverse(dst, m, det);
    return 1;
}

int qmMatInverseAffineChecked(Matrix44& dst, const Matrix44& m)
{
    const float(*a)[4] = m.m;
    const float terms[6] = {a[0][0] * a[1][1] * a[2][2],  a[0][1] * a[1][2] * a[2][0],
                            a[0][2] * a[1][0] * a[2][1],  -a[0][2] * a[1][1] * a[2][0],
                            -a[0][1] * a[1][0] * a[2][2], -a[0][0] * a[1][2] * a[2][1]};
    // The six products are summed by sign, so pos - neg is their total magnitude and det divided
    // by it measures how much cancelled; the identity gives pos 1, neg 0, ratio 1.
    float pos = 0.0f, neg = 0.0f;
    for (float t : terms)
    {
        if (t >= 0.0f)
            pos += t;
        else
            neg += t;
    }
    float det = pos + neg;
    if (det == 0.0f || std::fabs(det / (pos - neg)) < 1e-15f)
        return 0;
    WriteAffineInverse(dst, m, det);
    return 1;
}

void qmMatDecompose(const Matrix44& m, Vec4* t, Vec4* s, Quaternion* q)
{
    // The translation is read straight from row 3.
    if (t)
        *t = {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    Vec4 scratch;
    Vec4& scale = s ? *s : scratch;
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = m.m[i][j];
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Gram-Schmidt on the rows: each later row loses its parts along the earlier normalised rows
    // before its remaining length becomes its scale, so shear lowers later scales; a zero row
    // takes the matching unit axis.
    scale.x = Normalise3(r[0], axes[0]);
    float d = Dot3(r[1], r[0]);
    for (int j = 0; j < 3; ++j)
        r[1][j] -= d * r[0][j];
    scale.y = Normalise3(r[1], axes[1]);
    float d0 = Dot3(r[2], r[0]);
    float d1 = Dot3(r[2], r[1]);
    for (int j = 0; j < 3; ++j)
        r[2][j] -= d0 * r[0][j] + d1 * r[1][j];
    scale.z = Normalise3(r[2], axes[2]);
    float c[3];
    Cross3(c, r[1], r[2]);
    // A negative triple product means a left-handed frame; negating all rows and scales makes r a
    // rotation, so scale (-1, 1, 1) comes back as (-1, -1, -1) with r a half turn about X.
    if (Dot3(c, r[0]) < 0.0f)
    {
        scale.x = -scale.x, scale.y = -scale.y, scale.z = -scale.z;
        for (auto& row : r)
            for (float& e : row)
                e = -e;
    }
    scale.w = 1.0f;
    if (q)
    {
        // rot starts as the identity so only its 3 x 3 part carries the orthonormalised rows.
        Matrix44 rot = qmIdentityMatrix;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rot.m[i][j] = r[i][j];
        qmMatToQuat(*q, rot);
    }
}

namespace
{
// Middle angles at or beyond this magnitude, just below QM_HALF_PI, count as gimbal lock.
constexpr float kLockAngle = 1.5702964f;

float MiddleAngle(float e)
{
    // Clamped because rounding can push the entry past +-1, where asin has no real result.
    if (e >= 1.0f)
        return QM_HALF_PI;
    if (e <= -1.0f)
        return -QM_HALF_PI;
    return std::asin(e);
}

void Put(float* p, float v)
{
    if (p)
        *p = v;
}

// Writes the angles; outer are (first, second) from their atan2 pairs in the normal case.
int Extract(float middle, float* mid, float* first, float* second, float n1, float n2, float n3, float n4,
            float l1, float l2, bool lockOnFirst)
{
    Put(mid, middle);
    // At lock only a combined outer angle is recoverable: it goes to one outer output (first when
    // lockOnFirst), negated at the lower lock, and the other output is set to 0.
    if (middle >= kLockAngle || middle <= -kLockAngle)
    {
        float a = std::atan2(l1, l2);
        if (middle <= -kLockAngle)
            a = -a;
        Put(lockOnFirst ? first : second, a);
        Put(lockOnFirst ? second : first, 0.0f);
        return 0;
    }
    Put(first, std::atan2(n1, n2));
    Put(second, std::atan2(n3, n4));
    return 1;
}
} // namespace

int qmMatToEulerZYX(const Matrix44& m, float* x, float* y, float* z)
{
    const float(*a)[4] = m.m;
    // y = asin(m20); x = atan2(-m21, m22) and z = atan2(-m10, m00), or at lock x = atan2(m01, m11)
    // and z = 0.
    return Extract(MiddleAngle(a[2][0]), y, x, z, -a[2][1], a[2][2], -a[1][0], a[0][0], a[0][1], a[1][1],
                   true);
}

int qmMatToEulerZXY(const Matrix44& m, float* x, float* y, float* z)
{
    const float(*a)[4] = m.m;
    // At the lock m00 = cos(y -+ z) and m10 = sin(y -+ z), so y is atan2(m10, m00) (negated at -pi/2).
    return Extract(MiddleAngle(-a[2][1]), x, y, z, a[2][0], a[2][2], a[0][1], a[1][1], a[1][0], a[0][0],
                   true);
}

int qmMatToEulerXZY(const Matrix44& m, float* x, float* y, float* z)
{
    const float(*a)[4] = m.m;
    // The middle angle is z; at lock y takes the recovered angle and x is 0.
    return Extract(MiddleAngle(a[0][1]), z, x, y, -a[2][1], a[1][1], -a[0][2], a[0][0], a[1][2], a[2][2],
                   false);
}

int qmMatToEulerYXZ(const Matrix44& m, float* x, float* y, float* z)
{
    const float(*a)[4] = m.m;
    // The middle angle is x; at lock z takes the recovered angle and y is 0.
    return Extract(MiddleAngle(a[1][2]), x, y, z, -a[0][2], a[2][2], -a[1][0], a[1][1], a[2][0], a[0][0],
                   false);
}

void qmMatFromAxes(Matrix44& m, const Vec4* x, const Vec4& y, const Vec4& z)
{
    // The cross product is not normalised, so row 0 is unit only when y and z are unit and
    // perpendicular.
    Vec4 row0 = x ? *x : Vec4{y.y * z.z - y.z * z.y, y.z * z.x - y.x * z.z, y.x * z.y - y.y * z.x, 0.0f};
    m = {{{row0.x, row0.y, row0.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0}, {0, 0, 0, 1}}};
}
