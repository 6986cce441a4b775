// Small row-vector matrix helpers private to the display layer (a x b applies a first).
#pragma once

#include "kernel/qmTypes.h"

#include <cmath>

namespace qdm
{
inline void Identity(Matrix44& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = r == c ? 1.0f : 0.0f;
}

inline Matrix44 MakeIdentity()
{
    Matrix44 m;
    Identity(m);
    return m;
}

// dst = a x b (a applied first); dst may alias neither.
inline Matrix44 Mul(const Matrix44& a, const Matrix44& b)
{
    Matrix44 d;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            d.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return d;
}

inline Matrix44 Transpose(const Matrix44& a)
{
    Matrix44 d;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            d.m[r][c] = a.m[c][r];
    return d;
}

inline Matrix44 Scaling(float x, float y, float z)
{
    Matrix44 m = MakeIdentity();
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// Row vector times matrix.
inline Vec4 Transform(const Vec4& v, const Matrix44& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2],
            v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3]};
}

// Inverse of an affine matrix (3 x 3 part inverted, translation carried); no singularity check.
inline Matrix44 InverseAffine(const Matrix44& a)
{
    const float(*m)[4] = a.m;
    float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    float id = det != 0.0f ? 1.0f / det : 0.0f;
    Matrix44 d = MakeIdentity();
    d.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * id;
    d.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * id;
    d.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * id;
    d.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * id;
    d.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * id;
    d.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * id;
    d.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * id;
    d.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * id;
    d.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * id;
    for (int c = 0; c < 3; ++c)
        d.m[3][c] = -(m[3][0] * d.m[0][c] + m[3][1] * d.m[1][c] + m[3][2] * d.m[2][c]);
    return d;
}

inline Matrix44 RotX(float a)
{
    float c = std::cos(a), s = std::sin(a);
    Matrix44 m = MakeIdentity();
    m.m[1][1] = c, m.m[1][2] = s, m.m[2][1] = -s, m.m[2][2] = c;
    return m;
}

inline Matrix44 RotY(float a)
{
    float c = std::cos(a), s = std::sin(a);
    Matrix44 m = MakeIdentity();
    m.m[0][0] = c, m.m[0][2] = -s, m.m[2][0] = s, m.m[2][2] = c;
    return m;
}

inline Matrix44 RotZ(float a)
{
    float c = std::cos(a), s = std::sin(a);
    Matrix44 m = MakeIdentity();
    m.m[0][0] = c, m.m[0][1] = s, m.m[1][0] = -s, m.m[1][1] = c;
    return m;
}
} // namespace qdm
