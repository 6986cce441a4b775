// Quaternion functions: products, conversions to and from matrices and Euler angles, shortest arcs, powers.
#include "qmQuaternion.h"
#include "qmMatrix.h"
#include "qmScalar.h"
#include "qmVector.h"

#include <cmath>

void qmQuatMultiply(Quaternion& dst, const Quaternion& a, const Quaternion& b)
{
    // The result is built in r and copied last, so dst may alias a or b.
    Quaternion r;
    // Hamilton product. For example, a = (1, 0, 0, 0) and b = (0, 1, 0, 0) give (0, 0, 1, 0), so i
    // j = k.
    r.w = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);
    r.x = a.w * b.x + b.w * a.x + a.y * b.z - b.y * a.z;
    r.y = a.w * b.y + a.y * b.w + b.x * a.z - a.x * b.z;
    r.z = a.w * b.z + a.z * b.w + b.y * a.x - a.y * b.x;
    dst = r;
}

void qmQuatRotationY(Quaternion& q, float a)
{
    // The angle is halved inside the quaternion. For a = pi the result is (0, 1, 0, 0).
    q = {0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f)};
}

void qmQuatFromAxisAngle(Quaternion& q, const Vec4& axis, float a)
{
    float s = std::sin(a * 0.5f);
    // A non-unit axis is scaled as it is, which gives a non-unit quaternion.
    q = {axis.x * s, axis.y * s, axis.z * s, std::cos(a * 0.5f)};
}

void qmQuatFromAxisAngleVec4(Quaternion& q, const Vec4& v)
{
    qmQuatFromAxisAngle(q, v, v.w);
}

void qmQuatRotateXHalfTurnAxis(Quaternion& q, const Vec4& axis, float a)
{
    Quaternion r;
    qmQuatFromAxisAngle(r, axis, a);
    // The first stored X quarter turn stands on the left of the product and the axis-angle
    // rotation on the right.
    qmQuatMultiply(q, qmQuatXQuarter[0], r);
}

void qmQuatNormalise(Quaternion& dst, const Quaternion& src)
{
    float n = src.x * src.x + src.y * src.y + src.z * src.z + src.w * src.w;
    // A zero-length input gives the identity rather than dividing by zero.
    if (n == 0.0f)
    {
        dst = qmIdentityQuat;
        return;
    }
    float length = std::sqrt(n);
    dst = {src.x / length, src.y / length, src.z / length, src.w / length};
}

void qmQuatNormaliseFast(Quaternion& dst, const Quaternion& src)
{
    float n = src.x * src.x + src.y * src.y + src.z * src.z + src.w * src.w;
    if (n == 0.0f)
    {
        dst = qmIdentityQuat;
        return;
    }
    // The fast inverse square root is approximate, so the result's length is close to 1 but not
    // exact.
    float k = qmFastInverseSqrt(n);
    dst = {src.x * k, src.y * k, src.z * k, src.w * k};
}

void qmQuatFastNormaliseCopy(Quaternion& dst, const Quaternion& src)
{
    float k = qmFastInverseSqrt(src.x * src.x + src.y * src.y + src.z * src.z + src.w * src.w);
    dst = {src.x * k, src.y * k, src.z * k, src.w * k};
}

void qmQuatFastNormaliseInPlace(Quaternion& q)
{
    qmQuatFastNormaliseCopy(q, q);
}

void qmQuatConjugate(Quaternion& dst, const Quaternion& src)
{
    // For a unit quaternion the conjugate is also its inverse.
    dst = {-src.x, -src.y, -src.z, src.w};
}

float qmQuatDot(const Quaternion& a, const Quaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

float qmQuatDotAbs(const Quaternion& a, const Quaternion& b)
{
    return std::fabs(qmQuatDot(a, b));
}

int qmQuatDifference(Quaternion& dst, const Quaternion& a, const Quaternion& b)
{
    // q and -q are the same rotation. When the 4D dot product is negative, b is treated as -b, and
    // the return value of 1 signals that sign flip.
    if (qmQuatDot(a, b) >= 0.0f)
    {
        dst = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
        return 0;
    }
    dst = {-(a.x + b.x), -(a.y + b.y), -(a.z + b.z), -(a.w + b.w)};
    return 1;
}

float qmQuatAngle(const Quaternion& q)
{
    // Clamping keeps acos inside its domain when rounding pushes w slightly past 1. For w = -0.5,
    // acos gives 2pi/3, a becomes 4pi/3, and the wrap turns it into -2pi/3. For w = 0, a is pi and
    // stays pi.
    float w = q.w > 1.0f ? 1.0f : (q.w < -1.0f ? -1.0f : q.w);
    float a = 2.0f * std::acos(w);
    if (a > QM_PI)
        a -= QM_TWO_PI;
    return a;
}

float qmAngleBetweenQuatAxes(const Quaternion& a, const Quaternion& b)
{
    Vec4 za, zb;
    qmQuatGetZAxis(za, a);
    qmQuatGetZAxis(zb, b);
    qmVectorNormalise(za, za);
    qmVectorNormalise(zb, zb);
    // Both Z rows are normalised before the dot product. The values at 1 and -1 and beyond return
    // exact ends so that acos never sees a value outside its domain.
    float d = za.x * zb.x + za.y * zb.y + za.z * zb.z;
    if (d >= 1.0f)
        return 0.0f;
    if (d <= -1.0f)
        return QM_PI;
    return std::acos(d);
}

namespace
{
// The 3 x 3 rotation of q in row-vector form.
void Rotation3(float r[3][3], const Quaternion& q)
{
    // Row i is where the unit vector along axis i goes when it is multiplied on the left. For a
    // quarter turn about Z (z = w = sqrt(1/2)), row 0 is (0, 1, 0), so X goes to Y.
    float x = q.x, y = q.y, z = q.z, w = q.w;
    r[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r[0][1] = 2.0f * x * y + 2.0f * w * z;
    r[0][2] = 2.0f * x * z - 2.0f * w * y;
    r[1][0] = 2.0f * x * y - 2.0f * w * z;
    r[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r[1][2] = 2.0f * y * z + 2.0f * w * x;
    r[2][0] = 2.0f * x * z + 2.0f * w * y;
    r[2][1] = 2.0f * y * z - 2.0f * w * x;
    r[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

void Write3x3(Matrix44& m, const float r[3][3], bool transposed)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = transposed ? r[j][i] : r[i][j];
}

void WriteFull(Matrix44& m, const float r[3][3], bool transposed)
{
    // The full variants reset to the identity first, so the translation row and column 3 are zero
    // and m33 is 1.
    m = qmIdentityMatrix;
    Write3x3(m, r, transposed);
}

void RotateRow(Vec4& dst, const float r[3][3], const Vec4& v, bool transposed)
{
    float o[3];
    for (int c = 0; c < 3; ++c)
        o[c] = transposed ? v.x * r[c][0] + v.y * r[c][1] + v.z * r[c][2]
                          : v.x * r[0][c] + v.y * r[1][c] + v.z * r[2][c];
    dst = {o[0], o[1], o[2], 1.0f};
}
} // namespace

void qmQuatRotateVector(Vec4& dst, const Quaternion& q, const Vec4& v)
{
    float r[3][3];
    Rotation3(r, q);
    RotateRow(dst, r, v, false);
}

void qmQuatRotateVectorInPlace(const Quaternion& q, Vec4& v)
{
    // RotateRow reads all of v into o before it writes dst, so passing v as both source and
    // destination works.
    qmQuatRotateVector(v, q, v);
}

void qmQuatInverseRotate(Vec4& dst, const Quaternion& q, const Vec4& v)
{
    float r[3][3];
    Rotation3(r, q);
    RotateRow(dst, r, v, true);
}

void qmQuatGetZAxis(Vec4& dst, const Quaternion& q)
{
    float r[3][3];
    Rotation3(r, q);
    // Row 2 of the rotation is where local (0, 0, 1) lands under v times M(q).
    dst = {r[2][0], r[2][1], r[2][2], 1.0f};
}

void qmQuatGetYAxis(Vec4& dst, const Quaternion& q)
{
    float r[3][3];
    Rotation3(r, q);
    dst = {r[1][0], r[1][1], r[1][2], 1.0f};
}

void qmQuatGetForward(Vec4& dst, const Quaternion& q, float* angle)
{
    float r[3][3];
    Rotation3(r, q);
    dst = {-r[2][0], -r[2][1], -r[2][2], 1.0f};
    if (angle)
    {
        // This value equals r[1][0]. It is clamped because rounding on a slightly non-unit q can
        // push it past 1, where asin would return NaN.
        float s = 2.0f * (q.x * q.y - q.z * q.w);
        *angle = std::asin(s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s));
    }
}

void qmQuatToMatrix(Matrix44& m, const Quaternion& q)
{
    float r[3][3];
    Rotation3(r, q);
    WriteFull(m, r, false);
}

void qmQuatToMatrix3x3(Matrix44& m, const Quaternion& q)
{
    float r[3][3];
    Rotation3(r, q);
    Write3x3(m, r, false);
}

void qmQuatToMatrixTransposed(Matrix44& m, const Quaternion& q)
{
    float r[3][3];
    Rotation3(r, q);
    WriteFull(m, r, true);
}

void qmQuatToMatrix3x3Transposed(Matrix44& m, const Quaternion& q)
{
    float r[3][3];
    Rotation3(r, q);
    Write3x3(m, r, true);
}

void qmQuatToMatrixAndTranspose(Matrix44& m, Matrix44& mt, const Quaternion& q)
{
    float r[3][3];
    Rotation3(r, q);
    WriteFull(m, r, false);
    // One Rotation3 result feeds both outputs, so the two matrices are exact transposes of each
    // other.
    WriteFull(mt, r, true);
}

void qmQuatToMatrix3x3AndTranspose(Matrix44& m, Matrix44& mt, const Quaternion& q)
{
    float r[3][3];
    Rotation3(r, q);
    Write3x3(m, r, false);
    Write3x3(mt, r, true);
}

void qmQuatToMatrix43(Matrix43& dst, const Quaternion& q)
{
    float r[3][3];
    Rotation3(r, q);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            dst.m[i][j] = r[i][j];
    // Rows 0 to 2 hold the rotation and row 3, the translation, is zeroed.
    dst.m[3][0] = dst.m[3][1] = dst.m[3][2] = 0.0f;
}

void qmMatToQuat(Quaternion& q, const Matrix44& mat)
{
    const float(*m)[4] = mat.m;
    float trace = m[0][0] + m[1][1] + m[2][2];
    // In this branch s is 2|w| and k is 1 / (4w). For the identity, s is 2, k is 0.25, w is 1 and
    // x, y and z are 0.
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f);
        float k = 0.5f / s;
        q = {(m[2][1] - m[1][2]) * k, (m[0][2] - m[2][0]) * k, (m[1][0] - m[0][1]) * k, s * 0.5f};
        return;
    }
    // The largest diagonal element decides; ties go to the later one.
    int i = 0;
    // Example: a half turn about X has diagonal (1, -1, -1) and trace -1, so i is 0, s is 2, k is
    // 0.25 and q is (1, 0, 0, 0).
    if (m[1][1] >= m[0][0])
        i = 1;
    if (m[2][2] >= m[i][i])
        i = 2;
    if (i == 0)
    {
        float s = std::sqrt(m[0][0] - m[1][1] - m[2][2] + 1.0f);
        float k = 0.5f / s;
        q = {s * 0.5f, (m[1][0] + m[0][1]) * k, (m[2][0] + m[0][2]) * k, (m[2][1] - m[1][2]) * k};
    }
    else if (i == 1)
    {
        float s = std::sqrt(m[1][1] - m[0][0] - m[2][2] + 1.0f);
        float k = 0.5f / s;
        q = {(m[1][0] + m[0][1]) * k, s * 0.5f, (m[2][1] + m[1][2]) * k, (m[0][2] - m[2][0]) * k};
    }
    else
    {
        float s = std::sqrt(m[2][2] - m[0][0] - m[1][1] + 1.0f);
        float k = 0.5f / s;
        q = {(m[2][0] + m[0][2]) * k, (m[2][1] + m[1][2]) * k, s * 0.5f, (m[1][0] - m[0][1]) * k};
    }
}

namespace
{
Quaternion AxisQuat(int axis, float a)
{
    // Only the chosen axis component gets sin of half the angle, and w gets its cosine.
    float s = std::sin(a * 0.5f), c = std::cos(a * 0.5f);
    Quaternion q = {0.0f, 0.0f, 0.0f, c};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
    return q;
}

// The quaternion of the matrix product R(first) x R(second) x R(third): the first acts first,
// so its quaternion stands last in the Hamilton product.
void Compose(Quaternion& q, const Quaternion& first, const Quaternion& second, const Quaternion& third)
{
    Quaternion t;
    qmQuatMultiply(t, third, second);
    qmQuatMultiply(q, t, first);
}
} // namespace

void qmQuatFromEulerYXZ(Quaternion& q, float x, float y, float z)
{
    // The axes are passed in the order the name lists them, so the first one named acts first.
    Compose(q, AxisQuat(1, y), AxisQuat(0, x), AxisQuat(2, z));
}

void qmQuatFromEulerXYZ(Quaternion& q, float x, float y, float z)
{
    Compose(q, AxisQuat(0, x), AxisQuat(1, y), AxisQuat(2, z));
}

void qmQuatFromEulerZXY(Quaternion& q, float x, float y, float z)
{
    Compose(q, AxisQuat(2, z), AxisQuat(0, x), AxisQuat(1, y));
}

void qmQuatFromEulerZYX(Quaternion& q, float x, float y, float z)
{
    Compose(q, AxisQuat(2, z), AxisQuat(1, y), AxisQuat(0, x));
}

namespace
{
int Negated(int result, float* x, float* y, float* z)
{
    // Null outputs are skipped. The angles are negated because they were read from the transposed
    // matrix, which is the inverse rotation.
    if (x)
        *x = -*x;
    if (y)
        *y = -*y;
    if (z)
        *z = -*z;
    return result;
}
} // namespace

int qmQuatToEulerZXY(const Quaternion& q, float* x, float* y, float* z)
{
    Matrix44 m;
    // The transposed matrix is the inverse rotation, so extracting this order from it yields the
    // reversed order's angles with flipped signs. Negated restores their signs.
    qmQuatToMatrixTransposed(m, q);
    return Negated(qmMatToEulerZXY(m, x, y, z), x, y, z);
}

int qmQuatToEulerZYX(const Quaternion& q, float* x, float* y, float* z)
{
    Matrix44 m;
    qmQuatToMatrixTransposed(m, q);
    return Negated(qmMatToEulerZYX(m, x, y, z), x, y, z);
}

int qmQuatToEulerXZY(const Quaternion& q, float* x, float* y, float* z)
{
    Matrix44 m;
    qmQuatToMatrixTransposed(m, q);
    return Negated(qmMatToEulerXZY(m, x, y, z), x, y, z);
}

int qmQuatToEulerYXZ(const Quaternion& q, float* x, float* y, float* z)
{
    Matrix44 m;
    qmQuatToMatrixTransposed(m, q);
    return Negated(qmMatToEulerYXZ(m, x, y, z), x, y, z);
}

int qmQuatToEulerXYZ(const Quaternion& q, float* x, float* y, float* z)
{
    // M(q) = Rx Ry Rz; its transpose is Rz(-z) Ry(-y) Rx(-x), the ZYX form of the negated angles.
    return qmQuatToEulerZYX(q, x, y, z);
}

void qmQuatFromDirection(Quaternion& q, const Vec4& dir, float roll)
{
    // atan2 lies in (-pi, pi], so adding pi/2 can reach 3pi/2, and the wrap pulls it back into
    // (-pi, pi]. For dir = (-1, 0, 0), atan2 gives pi, yaw becomes 3pi/2, and the wrap gives
    // -pi/2.
    float yaw = std::atan2(dir.z, dir.x) + QM_HALF_PI;
    if (yaw > QM_PI)
        yaw -= QM_TWO_PI;
    // Pitch is the elevation above the XZ plane. Its second atan2 argument is never negative.
    float pitch = std::atan2(dir.y, std::sqrt(dir.x * dir.x + dir.z * dir.z));
    if (pitch > QM_PI)
        pitch -= QM_TWO_PI;
    Matrix44 m;
    qmMatFromEulerZXY(m, pitch, -yaw, roll);
    qmMatToQuat(q, m);
}

void qmQuatFromYAxisTo(Quaternion& q, const Vec4& dir, const Vec4* up)
{
    if (!up)
    {
        // The 0.9999 bounds on dir.y treat dir as a unit vector.
        if (dir.y > 0.9999f)
        {
            q = qmQuatNegXQuarter;
            return;
        }
        if (dir.y < -0.9999f)
        {
            q = qmQuatXQuarter[0];
            return;
        }
    }
    // The orientation's Z row is -dir; its helper axis meets the two stored quarter turns at the poles.
    Matrix44 m;
    qmMatFromDirection(m, dir, up);
    qmMatToQuat(q, m);
}

void qmQuatFromTo(Quaternion& q, const Vec4& from, const Vec4& to, int steps)
{
    // d is the cosine of the angle between the vectors when both are unit length. Results within
    // 1e-6 of plus or minus 1 are handled as exact cases.
    float d = to.x * from.x + to.y * from.y + to.z * from.z;
    if (d > 0.999999f)
    {
        q = qmIdentityQuat;
        return;
    }
    if (d < -0.999999f)
    {
        // For opposite vectors this is a half turn about a perpendicular axis: w = cos(pi/2) = 0,
        // and x, y and z are the axis.
        Vec4 axis;
        qmPerpendicular(axis, from);
        q = {axis.x, axis.y, axis.z, 0.0f};
        return;
    }
    Vec4 cross = {to.y * from.z - to.z * from.y, to.z * from.x - from.z * to.x, from.y * to.x - to.y * from.x,
                  0.0f};
    Vec4 axis = cross;
    // A zero cross-product length means the vectors are parallel even though the threshold missed
    // it, so no turn is applied.
    if (qmVectorNormalise(axis, cross) == 0.0f)
    {
        q = qmIdentityQuat;
        return;
    }
    float angle = std::acos(d);
    qmQuatFromAxisAngle(q, axis, angle);
    // With steps of 1 or less there is no refinement. The recursive call passes 1, so recursion
    // never goes deeper than one level.
    for (int i = 1; i < steps; ++i)
    {
        // Refine: the arc from where q actually takes 'from' to 'to'.
        Vec4 p;
        qmQuatInverseRotate(p, q, from);
        qmVectorNormalise(p, p);
        Quaternion r;
        qmQuatFromTo(r, p, to, 1);
        // The residual arc r is applied on the right, and qmQuatMultiply allows q to be both input
        // and output.
        qmQuatMultiply(q, q, r);
    }
}

void qmQuatFromToDefault(Quaternion& q, const Vec4& from, const Vec4& to)
{
    // qmQuatFromToDefaultSteps is 2, which gives one refinement pass.
    qmQuatFromTo(q, from, to, qmQuatFromToDefaultSteps);
}

void qmQuatPow(Quaternion& q, float k)
{
    // With k = 1, q is returned untouched, not even normalised.
    if (k == 1.0f)
        return;
    qmQuatNormaliseFast(q, q);
    // An identity rotation stays the same under any power.
    if (qmQuatAngle(q) == 0.0f)
        return;
    // q and -q are the same rotation; power the one with w >= 0 so the angle scales along the shorter arc.
    if (q.w < 0.0f)
        q = {-q.x, -q.y, -q.z, -q.w};
    // After the sign flip w is at least 0, so only the upper clamp is needed. h is the half angle.
    // The result has w = cos(kh) and xyz scaled by sin(kh) / sin(h). Example: k = 0.5 on a quarter
    // turn about Z gives h = pi/4, f about 0.541, and a new z near 0.383 and w near 0.924, which
    // is about an eighth turn. The fast sine and cosine make this approximate.
    float w = q.w > 1.0f ? 1.0f : q.w;
    float h = std::acos(w);
    float sh = qmFastSin(h);
    // Guards the division below.
    if (sh == 0.0f)
        return;
    float f = qmFastSin(k * h) / sh;
    q = {q.x * f, q.y * f, q.z * f, qmFastCos(k * h)};
}

void qmQuatMultiplyPow(Quaternion& q, const Quaternion& r, float k)
{
    // A copy is powered so that r is left unchanged, and r to the power k then multiplies q on the
    // right.
    Quaternion p = r;
    qmQuatPow(p, k);
    qmQuatMultiply(q, q, p);
}
