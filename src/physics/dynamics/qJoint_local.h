// Constructions shared by the joint set-ups: axis bases, carrying vectors between body frames, mid rotations.
#pragma once

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimVector.h"

#include <cfloat>
#include <cmath>

namespace joint_local
{
constexpr Vec4 kAxisX = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr Vec4 kAxisY = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr Vec4 kAxisZ = {0.0f, 0.0f, 1.0f, 1.0f};

inline bool Finite(float v)
{
    return std::fabs(v) < FLT_MAX;
}

// Unit copy of v; false (out untouched) when v has no length.
inline bool Normalised(const Vec4& v, Vec4& out)
{
    const float l2 = qSimDot3(v, v);
    if (!(l2 > 0.0f) || !std::isfinite(l2))
        return false;
    out = qSimScale3(v, 1.0f / std::sqrt(l2));
    return true;
}

// u = normalise((0, 0, 1) x a), v = u x a; a along z gives (1, 0, 0) and (0, 1, 0).
inline void AxisBasis(const Vec4& a, Vec4& u, Vec4& v)
{
    if (!Normalised({-a.y, a.x, 0.0f, 1.0f}, u))
    {
        u = kAxisX;
        v = kAxisY;
        return;
    }
    v = qSimCross3(u, a);
}

// v turned by a row-vector matrix (the kernel's rotation, inline: the per-step refresh calls it often).
inline Vec4 Rotated(const Matrix44& m, const Vec4& v)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 1.0f};
}

// Body to world, or the vector itself without a body.
inline Vec4 ToWorld(const SimulationBody* b, const Vec4& v)
{
    return b ? Rotated(b->rotation, v) : Vec4{v.x, v.y, v.z, 1.0f};
}

// World to the body's frame, or the vector itself without a body.
inline Vec4 ToBody(const SimulationBody* b, const Vec4& v)
{
    return b ? Rotated(b->rotationT, v) : Vec4{v.x, v.y, v.z, 1.0f};
}

// From A's frame into B's frame through world orientation.
inline Vec4 Carry(const SimulationBody* a, const SimulationBody* b, const Vec4& v)
{
    return ToBody(b, ToWorld(a, v));
}

// v rotated by the transposed matrix of the quaternion (axis sin(-angle/2), cos(-angle/2)): a turn by +angle.
inline Vec4 Turned(const Vec4& v, const Vec4& axis, float angle)
{
    Quaternion q;
    qmQuatFromAxisAngle(q, axis, -angle);
    Matrix44 m;
    qmQuatToMatrixTransposed(m, q);
    Vec4 out;
    qmMatRotateVector(out, m, v);
    out.w = 1.0f;
    return out;
}

// The twist reference of a ball axis pair: u of axisA's basis carried to B, made perpendicular to axisB.
inline Vec4 TwistReference(const SimulationBody* a, const SimulationBody* b, const Vec4& axisA,
                           const Vec4& axisB)
{
    Vec4 u, v;
    AxisBasis(axisA, u, v);
    const Vec4 c = Carry(a, b, u);
    Vec4 r;
    if (Normalised(qSimCross3(qSimCross3(axisB, c), axisB), r))
        return r;
    AxisBasis(axisB, u, v); // u lies along axisB: any perpendicular serves
    return u;
}

inline Vec4 Point(const Vec4* p)
{
    return p ? Vec4{p->x, p->y, p->z, 1.0f} : kSimZeroVector;
}

// Middle of a range; 0 when an end is open.
inline float Mid(float lo, float hi)
{
    return Finite(lo) && Finite(hi) ? (lo + hi) * 0.5f : 0.0f;
}
} // namespace joint_local

namespace joint_local
{
// The ball-limited set-up on a created row: reference frames, twist reference, limits. maxOnly: the twist
// range needs only its maximum (kind 12).
void SetUpBallLimited(JointRow* row, const Vec4& axisA, const Vec4& axisB, float cone, float twistMin,
                      float twistMax, bool maxOnly);
} // namespace joint_local
