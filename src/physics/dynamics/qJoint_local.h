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
constexpr Vec4 kJointAxisX = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr Vec4 kJointAxisY = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr Vec4 kJointAxisZ = {0.0f, 0.0f, 1.0f, 1.0f};

inline bool JointFinite(float v)
{
    return std::fabs(v) < FLT_MAX;
}

// Unit copy of v; false (out untouched) when v has no length.
inline bool JointNormalised(const Vec4& v, Vec4& out)
{
    const float l2 = qSimDot3(v, v);
    if (!(l2 > 0.0f) || !std::isfinite(l2))
        return false;
    out = qSimScale3(v, 1.0f / std::sqrt(l2));
    return true;
}

// u = normalise((0, 0, 1) x a), v = u x a; a along z gives (1, 0, 0) and (0, 1, 0).
inline void JointAxisBasis(const Vec4& a, Vec4& u, Vec4& v)
{
    if (!JointNormalised({-a.y, a.x, 0.0f, 1.0f}, u))
    {
        u = kJointAxisX;
        v = kJointAxisY;
        return;
    }
    v = qSimCross3(u, a);
}

// v turned by a row-vector matrix (the kernel's rotation, inline: the per-step refresh calls it often).
inline Vec4 JointRotated(const Matrix44& m, const Vec4& v)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 1.0f};
}

// Body to world, or the vector itself without a body.
inline Vec4 JointToWorld(const SimulationBody* b, const Vec4& v)
{
    return b ? JointRotated(b->rotation, v) : Vec4{v.x, v.y, v.z, 1.0f};
}

// World to the body's frame, or the vector itself without a body.
inline Vec4 JointToBody(const SimulationBody* b, const Vec4& v)
{
    return b ? JointRotated(b->rotationT, v) : Vec4{v.x, v.y, v.z, 1.0f};
}

// From A's frame into B's frame through world orientation.
inline Vec4 JointCarry(const SimulationBody* a, const SimulationBody* b, const Vec4& v)
{
    return JointToBody(b, JointToWorld(a, v));
}

// v rotated by the transposed matrix of the quaternion (axis sin(-angle/2), cos(-angle/2)): a turn by +angle.
inline Vec4 JointTurned(const Vec4& v, const Vec4& axis, float angle)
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
inline Vec4 JointTwistReference(const SimulationBody* a, const SimulationBody* b, const Vec4& axisA,
                                const Vec4& axisB)
{
    Vec4 u, v;
    JointAxisBasis(axisA, u, v);
    const Vec4 c = JointCarry(a, b, u);
    Vec4 r;
    if (JointNormalised(qSimCross3(qSimCross3(axisB, c), axisB), r))
        return r;
    JointAxisBasis(axisB, u, v); // u lies along axisB: any perpendicular serves
    return u;
}

inline Vec4 JointPointOf(const Vec4* p)
{
    return p ? Vec4{p->x, p->y, p->z, 1.0f} : kSimZeroVector;
}

// Middle of a range; 0 when an end is open.
inline float JointMid(float lo, float hi)
{
    return JointFinite(lo) && JointFinite(hi) ? (lo + hi) * 0.5f : 0.0f;
}
} // namespace joint_local

namespace joint_local
{
// The ball-limited set-up on a created row: reference frames, twist reference, limits. maxOnly: the twist
// range needs only its maximum (kind 12).
void SetUpBallLimited(JointRow* row, const Vec4& axisA, const Vec4& axisB, float cone, float twistMin,
                      float twistMax, bool maxOnly);
} // namespace joint_local
