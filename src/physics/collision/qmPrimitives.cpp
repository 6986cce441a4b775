// Small vector, box, sphere, segment and triangle operations shared by the pair tests and the bodies.
#include "physics/collision/qmPrimitives.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmVector.h"
#include "physics/collision/qCollideCommon.h"

#include <cmath>

namespace
{
using qcollide::Dot3;
} // namespace

// Compares x and y exactly, so -0 equals +0 and a NaN component never compares equal.
int qmVec2Equal(const Vec4& a, const Vec4& b)
{
    return a.x == b.x && a.y == b.y;
}

void qmVec3DivideTo(Vec4& dst, const Vec4& src, float s)
{
    float r = 1.0f / s;
    dst.x = src.x * r;
    dst.y = src.y * r;
    dst.z = src.z * r;
}

Vec4& qmVec3DivideInPlace(Vec4& v, float s)
{
    qmVec3DivideTo(v, v, s);
    return v;
}

void qmVec3Combine(Vec4& dst, const Vec4& a, float s, const Vec4& b, float t)
{
    dst.x = a.x * s + b.x * t;
    dst.y = a.y * s + b.y * t;
    dst.z = a.z * s + b.z * t;
}

void qmVec3Combine3(Vec4& dst, const Vec4& a, float s, const Vec4& b, float t, const Vec4& c)
{
    dst.x = a.x * s + b.x * t + c.x;
    dst.y = a.y * s + b.y * t + c.y;
    dst.z = a.z * s + b.z * t + c.z;
}

Vec4& qmVec3HalfTo(Vec4& dst, const Vec4& src)
{
    dst.x = src.x * 0.5f;
    dst.y = src.y * 0.5f;
    dst.z = src.z * 0.5f;
    return dst;
}

Vec4& qmVec3HalfInPlace(Vec4& v)
{
    return qmVec3HalfTo(v, v);
}

void qmVec3MinMax(Vec4& outMin, Vec4& outMax, const Vec4& a, const Vec4& b)
{
    // Reads all six components into locals first, so outMin or outMax may be the same object as a
    // or b; writing outMin.x first would otherwise change the value later read for outMax.x.
    const float ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    outMin.x = bx < ax ? bx : ax;
    outMin.y = by < ay ? by : ay;
    outMin.z = bz < az ? bz : az;
    outMax.x = bx < ax ? ax : bx;
    outMax.y = by < ay ? ay : by;
    outMax.z = bz < az ? az : bz;
}

void qmVec3ComponentMin(Vec4& dst, const Vec4& a, const Vec4& b)
{
    dst.x = b.x < a.x ? b.x : a.x;
    dst.y = b.y < a.y ? b.y : a.y;
    dst.z = b.z < a.z ? b.z : a.z;
}

void qmVec3ComponentMax(Vec4& dst, const Vec4& a, const Vec4& b)
{
    dst.x = a.x < b.x ? b.x : a.x;
    dst.y = a.y < b.y ? b.y : a.y;
    dst.z = a.z < b.z ? b.z : a.z;
}

float qmVec3ProjectionFactor(const Vec4& d, const Vec4& v)
{
    float dd = Dot3(d, d);
    // Example: d = (2, 0, 0), v = (3, 1, 0) gives 6 / 4 = 1.5, the multiple of d that is v's
    // projection onto d.
    return dd == 0.0f ? 0.0f : Dot3(d, v) / dd;
}

int qmVec3NearlyEqual(const Vec4& a, const Vec4& b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

int qmVec4Equal(const Vec4& a, const Vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

int qmVec4NearlyEqual(const Vec4& a, const Vec4& b, float tolerance)
{
    return qmVec3NearlyEqual(a, b, tolerance) && std::fabs(a.w - b.w) <= tolerance;
}

Vec4& qmVec3ClampLength(Vec4& dst, const Vec4& src, float max)
{
    float ll = Dot3(src, src);
    // Compares squared lengths so no square root is taken unless clamping is needed. Example: max
    // 2, src (3, 4, 0) gives ll 25 > 4, k = 2 / 5 = 0.4 and dst (1.2, 1.6, 0). Only this branch
    // leaves dst.w as it was.
    if (max * max < ll)
    {
        float k = max / std::sqrt(ll);
        dst.x = src.x * k;
        dst.y = src.y * k;
        dst.z = src.z * k;
    }
    else
        dst = src;
    return dst;
}

Vec4& qmVec3CrossTo(Vec4& dst, const Vec4& a, const Vec4& b)
{
    // All three components are computed before any is written, so dst may be a or b.
    const float x = a.y * b.z - a.z * b.y;
    const float y = a.z * b.x - a.x * b.z;
    const float z = a.x * b.y - a.y * b.x;
    dst.x = x;
    dst.y = y;
    dst.z = z;
    return dst;
}

void qmVec3AddCross(Vec4& dst, const Vec4& a, const Vec4& b, const Vec4& c)
{
    Vec4 r;
    // The arguments (c, b) give c x b; swapping them would flip the sign of the added term.
    qmVec3CrossTo(r, c, b);
    dst.x = a.x + r.x;
    dst.y = a.y + r.y;
    dst.z = a.z + r.z;
}

void qmVec3Reflect(Vec4& dst, const Vec4& v, const Vec4& n)
{
    float k = 2.0f * Dot3(v, n);
    dst.x = v.x - k * n.x;
    dst.y = v.y - k * n.y;
    dst.z = v.z - k * n.z;
}

int qmMat3x3IsDiagonal(const Matrix44& m)
{
    return m.m[0][1] == 0.0f && m.m[0][2] == 0.0f && m.m[1][0] == 0.0f && m.m[1][2] == 0.0f &&
           m.m[2][0] == 0.0f && m.m[2][1] == 0.0f;
}

void qmMatrixScale(Matrix44& dst, const Matrix44& src, float s)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            dst.m[r][c] = src.m[r][c] * s;
}

void qmBoxMinCornerAlong(Vec4& out, const Vec4& n, const Vec4& min, const Vec4& max)
{
    // Chooses, per axis, the coordinate that makes dot(n, corner) smallest; a zero component of n
    // takes min.
    out.x = n.x >= 0.0f ? min.x : max.x;
    out.y = n.y >= 0.0f ? min.y : max.y;
    out.z = n.z >= 0.0f ? min.z : max.z;
}

void qmBoxSupportCorner(Vec4& out, const Vec4& d, const ShapeBoxData& box)
{
    // The opposite choice to qmBoxMinCornerAlong: the corner that makes dot(d, corner) largest,
    // with a zero component taking max.
    out.x = d.x >= 0.0f ? box.max.x : box.min.x;
    out.y = d.y >= 0.0f ? box.max.y : box.min.y;
    out.z = d.z >= 0.0f ? box.max.z : box.min.z;
}

int qmBoxInsideBox(const ShapeBoxData& a, const ShapeBoxData& b)
{
    return b.min.x <= a.min.x && b.min.y <= a.min.y && b.min.z <= a.min.z && b.max.x >= a.max.x &&
           b.max.y >= a.max.y && b.max.z >= a.max.z;
}

int qmBoxContainsPoint(const Vec4& p, const ShapeBoxData& box)
{
    return box.min.x < p.x && p.x < box.max.x && box.min.y < p.y && p.y < box.max.y && box.min.z < p.z &&
           p.z < box.max.z;
}

int qmBoxOverlap(const ShapeBoxData& a, const ShapeBoxData& b)
{
    return b.min.x < a.max.x && b.max.x > a.min.x && b.min.y < a.max.y && b.max.y > a.min.y &&
           b.min.z < a.max.z && b.max.z > a.min.z;
}

void qmBoxClampPoint(const ShapeBoxData& box, Vec4& p)
{
    // Indexes x, y, z as three consecutive floats of Vec4 and of the box's min and max, so one
    // loop serves all three axes.
    float* v = &p.x;
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    for (int i = 0; i < 3; ++i)
    {
        if (lo[i] > v[i])
            v[i] = lo[i];
        else if (v[i] > hi[i])
            v[i] = hi[i];
    }
}

void qmBoxTransform(ShapeBoxData& dst, const ShapeBoxData& src, const Matrix44& a, const Matrix44& t)
{
    // w is 1 so the transform moves the centre as a point, translation included.
    Vec4 c = {(src.min.x + src.max.x) * 0.5f, (src.min.y + src.max.y) * 0.5f, (src.min.z + src.max.z) * 0.5f,
              1.0f};
    const float h[3] = {src.max.x - c.x, src.max.y - c.y, src.max.z - c.z};
    float e[3];
    // Each new half-extent is the sum of the old half-extents weighted by the absolute entries of
    // a's row. Example: a row pattern (0, -1, 0), (1, 0, 0), (0, 0, 1) with h = (1, 2, 3) gives e
    // = (2, 1, 3).
    for (int i = 0; i < 3; ++i)
        e[i] = std::fabs(a.m[i][0]) * h[0] + std::fabs(a.m[i][1]) * h[1] + std::fabs(a.m[i][2]) * h[2];
    Vec4 centre;
    // The centre goes through t, while the extents use only the upper 3x3 of a.
    qmMatTransformPoint(centre, t, c);
    // dst keeps its own w values, which is why qmBoxTransformedInsideBox seeds its box with a copy
    // before calling this.
    dst.min = {centre.x - e[0], centre.y - e[1], centre.z - e[2], dst.min.w};
    dst.max = {centre.x + e[0], centre.y + e[1], centre.z + e[2], dst.max.w};
}

int qmSpheresTouch(const Vec4& centreA, float radiusA, const Vec4& centreB, float radiusB)
{
    Vec4 d = {centreA.x - centreB.x, centreA.y - centreB.y, centreA.z - centreB.z, 0.0f};
    float r = radiusA + radiusB;
    // Squared distance against the squared radius sum avoids a square root; spheres that just
    // touch count.
    return Dot3(d, d) <= r * r;
}

int qmPointInSphere(const Vec4& p, const Vec4& centre, float r)
{
    Vec4 d = {p.x - centre.x, p.y - centre.y, p.z - centre.z, 0.0f};
    return Dot3(d, d) <= r * r;
}

void qmSegmentClosestPoint(const ShapeSegmentData& segment, Vec4& p)
{
    const Vec4& s = segment.start;
    Vec4 d = {segment.end.x - s.x, segment.end.y - s.y, segment.end.z - s.z, 0.0f};
    Vec4 v = {p.x - s.x, p.y - s.y, p.z - s.z, 0.0f};
    // t is the projection scaled by dd, so the range tests need no division. Example: start (0, 0,
    // 0), end (4, 0, 0), p (1, 3, 0): t = 4, dd = 16, k = 0.25 and p becomes (1, 0, 0).
    float t = Dot3(d, v);
    float dd = Dot3(d, d);
    if (t < 0.0f || dd == 0.0f)
        p = s;
    else if (t > dd)
        p = segment.end;
    else
    {
        float k = t / dd;
        p.x = s.x + d.x * k;
        p.y = s.y + d.y * k;
        p.z = s.z + d.z * k;
    }
}

float qmLineLineDistance(const ShapeSegmentData& a, const ShapeSegmentData& b)
{
    Vec4 da = {a.end.x - a.start.x, a.end.y - a.start.y, a.end.z - a.start.z, 0.0f};
    Vec4 db = {b.end.x - b.start.x, b.end.y - b.start.y, b.end.z - b.start.z, 0.0f};
    Vec4 n = {0.0f, 0.0f, 0.0f, 0.0f};
    qmVec3CrossTo(n, da, db);
    qmVectorNormalise(n, n);
    // With n a unit normal common to both lines, each start's dot with n is its offset along n,
    // and their difference is the gap between the lines.
    return std::fabs(Dot3(a.start, n) - Dot3(b.start, n));
}

void qShapeTriangleComputeNormal(ShapeTriangleData& triangle)
{
    const Vec4& p = triangle.vertex[0];
    const Vec4& q = triangle.vertex[1];
    const Vec4& r = triangle.vertex[2];
    Vec4 e1 = {q.x - p.x, q.y - p.y, q.z - p.z, 0.0f};
    // The edges are q - p and r - q, so a triangle p, q, r that turns anticlockwise seen from a
    // point gets a normal pointing towards it.
    Vec4 e2 = {r.x - q.x, r.y - q.y, r.z - q.z, 0.0f};
    Vec4 n = {0.0f, 0.0f, 0.0f, 0.0f};
    qmVec3CrossTo(n, e1, e2);
    qmVectorNormalise(n, n);
    triangle.normal.x = n.x;
    triangle.normal.y = n.y;
    triangle.normal.z = n.z;
}

int qmBoxMovePointToNearestFace(const ShapeBoxData& box, Vec4& p, int move)
{
    // Containment is strict, so a point lying on a face is clamped (left where it is) and gives 0.
    if (!qmBoxContainsPoint(p, box))
    {
        qmBoxClampPoint(box, p);
        return 0;
    }
    if (!move)
        return 1;
    float* v = &p.x;
    const float* lo = &box.min.x;
    const float* hi = &box.max.x;
    // Starting at the largest float makes the first distance tested always win.
    float best = 3.4028235e38f;
    int axis = 0;
    float target = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        // Strict < keeps the earlier candidate on ties. Example: box 0..10, p (5, 1, 9): +x gives
        // 5, -x 5 is no better, -y 1 wins, +z 1 ties and loses, so p becomes (5, 0, 9).
        if (hi[i] - v[i] < best)
        {
            best = hi[i] - v[i];
            axis = i;
            target = hi[i];
        }
        if (v[i] - lo[i] < best)
        {
            best = v[i] - lo[i];
            axis = i;
            target = lo[i];
        }
    }
    v[axis] = target;
    return 1;
}

int qmBoxTransformedInsideBox(const ShapeBoxData& box, const ShapeBoxData& test, const Matrix44& a,
                              const Matrix44& t)
{
    // The copy gives moved the w values that qmBoxTransform leaves in place.
    ShapeBoxData moved = box;
    qmBoxTransform(moved, box, a, t);
    return qmBoxInsideBox(moved, test);
}
