// Small inline three-component vector steps of the dynamics code (w left to the caller).
#pragma once

#include "kernel/qmTypes.h"

inline float qSimDot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// (a x b) with w = 1.
inline Vec4 qSimCross3(const Vec4& a, const Vec4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 1.0f};
}

inline Vec4 qSimScale3(const Vec4& a, float s)
{
    return {a.x * s, a.y * s, a.z * s, 1.0f};
}

inline Vec4 qSimSub3(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 1.0f};
}

inline Vec4 qSimAdd3(const Vec4& a, const Vec4& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, 1.0f};
}

// x, y, z of a += s b; w untouched.
inline void qSimAddScaled3(Vec4& a, const Vec4& b, float s)
{
    a.x += b.x * s;
    a.y += b.y * s;
    a.z += b.z * s;
}

constexpr Vec4 kSimZeroVector = {0.0f, 0.0f, 0.0f, 1.0f};
