// Private to the triangle tests: barycentric projection of a point of a triangle's plane, in the two
// coordinates the normal leaves most open, with the region codes of the three edges.
#pragma once

#include "physics/collision/ShapeData.h"

#include <cmath>

namespace qtriangle
{
constexpr float kInside = 0.002f;    // barycentric slack of the inside test
constexpr float kDegenerate = 1e-5f; // a pivot edge shorter than this in its coordinate
constexpr float kLargest = 3.4028235e38f;

inline float At(const Vec4& v, int k)
{
    return (&v.x)[k];
}

// The coordinates kept (i < j) and the pivot edge, fixed per triangle.
struct TrianglePlane
{
    const ShapeTriangleData* t;
    int i, j;
    bool pivotE1;
    bool degenerate;
    float e1[2], e2[2];

    explicit TrianglePlane(const ShapeTriangleData& triangle) : t(&triangle)
    {
        const Vec4& n = triangle.normal;
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        if (az >= (ax > ay ? ax : ay))
        {
            i = 0;
            j = 1;
        }
        else if (ax > ay)
        {
            i = 1;
            j = 2;
        }
        else
        {
            i = 0;
            j = 2;
        }
        const Vec4& v0 = triangle.vertex[0];
        e1[0] = At(triangle.vertex[1], i) - At(v0, i);
        e1[1] = At(triangle.vertex[1], j) - At(v0, j);
        e2[0] = At(triangle.vertex[2], i) - At(v0, i);
        e2[1] = At(triangle.vertex[2], j) - At(v0, j);
        pivotE1 = std::fabs(e1[1]) >= std::fabs(e2[1]);
        degenerate = pivotE1 && std::fabs(e1[1]) < kDegenerate;
    }
};

// Where a point of the plane falls: q = v0 + u e1 + v e2, and the codes 0 (before the edge's start),
// 1 (within its span), 2 (beyond its end) of edges 0 (v0-v1), 1 (v1-v2) and 2 (v0-v2).
struct TriangleSpot
{
    float u, v;
    int R[3];
    bool inside;
};

inline int RegionCode(float pi, float pj, const Vec4& a, const Vec4& b, int i, int j)
{
    const float di = At(b, i) - At(a, i), dj = At(b, j) - At(a, j);
    const float t = (pi - At(a, i)) * di + (pj - At(a, j)) * dj;
    if (t <= 0.0f)
        return 0;
    if (t >= di * di + dj * dj)
        return 2;
    return 1;
}

inline TriangleSpot Project(const TrianglePlane& f, const Vec4& q)
{
    const Vec4& v0 = f.t->vertex[0];
    const float pi = At(q, f.i) - At(v0, f.i), pj = At(q, f.j) - At(v0, f.j);
    TriangleSpot s;
    if (f.pivotE1)
    {
        s.v = (pi * f.e1[1] - pj * f.e1[0]) / (f.e2[0] * f.e1[1] - f.e2[1] * f.e1[0]);
        s.u = (pj - s.v * f.e2[1]) / f.e1[1];
    }
    else
    {
        s.u = (pi * f.e2[1] - pj * f.e2[0]) / (f.e1[0] * f.e2[1] - f.e1[1] * f.e2[0]);
        s.v = (pj - s.u * f.e1[1]) / f.e2[1];
    }
    const float lo = -kInside, hi = 1.0f + kInside;
    s.inside = s.u >= lo && s.u <= hi && s.v >= lo && s.v <= hi && s.u + s.v <= hi;
    const Vec4* v = f.t->vertex;
    const float qi = At(q, f.i), qj = At(q, f.j);
    s.R[0] = RegionCode(qi, qj, v[0], v[1], f.i, f.j);
    s.R[1] = RegionCode(qi, qj, v[1], v[2], f.i, f.j);
    s.R[2] = RegionCode(qi, qj, v[0], v[2], f.i, f.j);
    return s;
}

// The overlap-axis rule with the triangle as (tlo, thi): false when the axis separates. A candidate with
// a strictly smaller overlap than best replaces it; sign is +1 or -1 for the winning direction.
inline bool OverlapAxis(float tlo, float thi, float blo, float bhi, float& best, float& sign)
{
    if (thi < blo || tlo > bhi)
        return false;
    if (thi <= bhi || tlo <= blo)
    {
        const float o = thi - blo;
        if (o < best)
        {
            best = o;
            sign = 1.0f;
        }
    }
    if (thi >= bhi || tlo >= blo)
    {
        const float o = bhi - tlo;
        if (o < best)
        {
            best = o;
            sign = -1.0f;
        }
    }
    return true;
}
} // namespace qtriangle
