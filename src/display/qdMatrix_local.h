// Small row-vector matrix helpers of the display layer (a x b applies a first), over the kernel's maths.
#pragma once

#include "kernel/qmMatrix.h"
#include "kernel/qmTypes.h"

namespace qdm
{
inline void Identity(Matrix44& m)
{
    m = qmIdentityMatrix;
}

inline Matrix44 MakeIdentity()
{
    return qmIdentityMatrix;
}

// a x b (a applied first).
inline Matrix44 Mul(const Matrix44& a, const Matrix44& b)
{
    Matrix44 d;
    qmMatMultiply(d, b, a);
    return d;
}

inline Matrix44 Transpose(const Matrix44& a)
{
    Matrix44 d;
    qmMatTranspose(d, a);
    return d;
}

inline Matrix44 Scaling(float x, float y, float z)
{
    Matrix44 m;
    qmMatScaling(m, x, y, z);
    return m;
}

// Row vector times matrix.
inline Vec4 Transform(const Vec4& v, const Matrix44& m)
{
    Vec4 r;
    qmMatTransformVec4(r, m, v);
    return r;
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
} // namespace qdm
