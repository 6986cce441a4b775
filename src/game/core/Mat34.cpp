// Affine transforms and vector helpers of the scene props.
#include "game/core/Mat34.h"

#include <cmath>

namespace
{
// Degrees-to-radians factor, pi over 180 as a float.
constexpr float kRadiansPerDegree = 0.017453292f;

void SetIdentity3(float r[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = i == j ? 1.0f : 0.0f;
}

// The result has a zero translation, so the multiply's rules alone decide what happens to the
// other matrix's translation.
Matrix43 FromRotation(const float r[3][3])
{
    Matrix43 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = r[i][j];
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    return m;
}

// A zero-length row is left as it is rather than divided by zero.
void NormaliseRow(float row[3])
{
    const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    if (length <= 0.0f)
        return;
    for (int j = 0; j < 3; ++j)
        row[j] /= length;
}
} // namespace

void Mat34Identity(Matrix43& m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = i == j ? 1.0f : 0.0f;
}

void Mat34Copy(Matrix43& dst, const Matrix43& src)
{
    dst = src;
}

void Mat34Translate(Matrix43& m, const Vec3& v, int32_t mode)
{
    const float t[3] = {v.x, v.y, v.z};
    if (mode == 0)
    {
        Mat34Identity(m);
        for (int j = 0; j < 3; ++j)
            m.m[3][j] = t[j];
    }
    else if (mode == 1)
    {
        // Mode 1 maps the offset through the current axes. With row 0 = (2,0,0) and v = (1,0,0),
        // the translation grows by (2,0,0).
        for (int j = 0; j < 3; ++j)
            m.m[3][j] += t[0] * m.m[0][j] + t[1] * m.m[1][j] + t[2] * m.m[2][j];
    }
    else
    {
        // Mode 2 adds the offset in world space, untouched by the axes.
        for (int j = 0; j < 3; ++j)
            m.m[3][j] += t[j];
    }
}

void Mat34RotateAxis(Matrix43& m, const Vec3& axis, float degrees, int32_t mode)
{
    float a[3] = {axis.x, axis.y, axis.z};
    const float lengthSquared = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    // A zero axis skips normalising, which avoids a division by zero, and an exact unit length
    // skips the square root.
    if (lengthSquared != 1.0f && lengthSquared > 0.0f)
    {
        const float length = std::sqrt(lengthSquared);
        for (float& c : a)
            c /= length;
    }
    const float radians = degrees * kRadiansPerDegree;
    const float s = std::sin(radians);
    const float oneMinusCos = 1.0f - std::cos(radians);
    // Row-vector form: row i is where axis i goes.
    float r[3][3];
    SetIdentity3(r);
    // Rodrigues form: identity plus (1 - cos) times (a aT - I), with the sine terms below adding
    // the cross-product part. For 90 degrees about z, row 0 becomes (0,1,0), so x goes to y.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] += oneMinusCos * (a[i] * a[j] - (i == j ? 1.0f : 0.0f));
    r[0][1] += s * a[2];
    r[1][0] -= s * a[2];
    r[1][2] += s * a[0];
    r[2][1] -= s * a[0];
    r[2][0] += s * a[1];
    r[0][2] -= s * a[1];
    Mat34Combine(m, FromRotation(r), mode);
}

void Mat34Scale(Matrix43& m, const Vec3& v, int32_t mode)
{
    float r[3][3];
    SetIdentity3(r);
    r[0][0] = v.x;
    r[1][1] = v.y;
    r[2][2] = v.z;
    // Scaling goes through Combine as a rotation does, so mode 2 scales the translation too and
    // mode 1 leaves it.
    Mat34Combine(m, FromRotation(r), mode);
}

void Mat34Combine(Matrix43& a, const Matrix43& b, int32_t mode)
{
    // Mode 1 multiplies b then a, so b acts on points first; any mode other than 0 or 1 behaves as
    // 2.
    if (mode == 0)
        a = b;
    else if (mode == 1)
        Mat34Multiply(a, b, a);
    else
        Mat34Multiply(a, a, b);
}

void Mat34Multiply(Matrix43& dst, const Matrix43& a, const Matrix43& b)
{
    // Results go into a local first, so dst may be the same matrix as a or b.
    Matrix43 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // The translation row is a's translation mapped through b's axes plus b's translation;
            // the axis rows only pass through b's 3 x 3 part.
            float sum = i == 3 ? b.m[3][j] : 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += a.m[i][k] * b.m[k][j];
            out.m[i][j] = sum;
        }
    dst = out;
}

void Mat34Lerp(Matrix43& dst, const Matrix43& a, const Matrix43& b, float t)
{
    // A t outside 0..1 acts as the nearer end.
    t = Clamp(t, 0.0f, 1.0f);
    Matrix43 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = a.m[i][j] + (b.m[i][j] - a.m[i][j]) * t;
    // Only the three axis rows are renormalised, which drops any scale the inputs carried; the
    // translation stays as interpolated.
    for (int i = 0; i < 3; ++i)
        NormaliseRow(out.m[i]);
    dst = out;
}

void Mat34TransposeCopy(Matrix43& dst, const Matrix43& src)
{
    Matrix43 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = src.m[j][i];
    // Only the 3 x 3 part is transposed, which inverts a pure rotation; the translation is copied
    // as it is, not inverted.
    for (int j = 0; j < 3; ++j)
        out.m[3][j] = src.m[3][j];
    dst = out;
}

void Mat34FromValues(Matrix43& m, const float values[12])
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = values[i * 3 + j];
}

void Mat34ToMatrix44(Matrix44& dst, const Matrix43& src)
{
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 3; ++j)
            dst.m[i][j] = src.m[i][j];
        // The fourth column becomes (0,0,0,1), the affine layout for row vectors.
        dst.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

float Vec3Length(const Vec3& v)
{
    return std::sqrt(Vec3Dot(v, v));
}

float Vec3Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Vec3Add(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec3 Vec3Subtract(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 Vec3Scale(const Vec3& v, float s)
{
    return Vec3{v.x * s, v.y * s, v.z * s};
}

Vec3 Vec3Negate(const Vec3& v)
{
    return Vec3{-v.x, -v.y, -v.z};
}

Vec3 Vec3Normalised(const Vec3& v)
{
    const float length = Vec3Length(v);
    // A zero-length vector is returned unchanged rather than divided by zero.
    if (length <= 0.0f)
        return v;
    return Vec3Scale(v, 1.0f / length);
}

Vec3 Vec3Lerp(const Vec3& a, const Vec3& b, float t)
{
    t = Clamp(t, 0.0f, 1.0f);
    return Vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

float Clamp(float v, float lo, float hi)
{
    // fmax runs first, so a NaN v comes out as lo, since fmax ignores a NaN operand.
    return std::fmin(std::fmax(v, lo), hi);
}

float SecondsToFrames(float seconds)
{
    // Divides by the float nearest 1/60, so 1.0 second gives about 60 frames.
    return seconds / 0.016666668f;
}
