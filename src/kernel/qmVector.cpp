// Vector operations on Vec3 and Vec4; the Vec4 forms use only x, y, z unless they say four components.
#include "qmVector.h"
#include "qmScalar.h"

#include <cmath>

namespace
{
// w is ignored, so a point's w of 1 never enters a dot product or a length built from it.
float Dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The result's w is the given value (0 by default), not a difference of the inputs' w.
Vec4 Sub3(const Vec4& a, const Vec4& b, float w = 0.0f)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, w};
}

// The w of the cross product is always 0. The y term is written b.z * a.x but equals a.z * b.x -
// a.x * b.z.
Vec4 Cross3(const Vec4& a, const Vec4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - b.z * a.x, b.y * a.x - a.y * b.x, 0.0f};
}

// dst.w is left as it was. The xyz-only public forms rely on this to keep a caller's w.
void SetXYZ(Vec4& dst, float x, float y, float z)
{
    dst.x = x;
    dst.y = y;
    dst.z = z;
}
} // namespace

// The near-zero test uses the header tolerance of 1e-6, not QM_SMALL. A vector of length 1e-7 is
// therefore left untouched and reported as zero, whereas qmVec3Normalise would scale it to unit
// length.
bool Vec3::Normalise()
{
    float length = std::sqrt(x * x + y * y + z * z);
    if (qmFloatNearlyEqual(length, 0.0f, QM_HEADER_TOLERANCE))
        return true;
    x /= length;
    y /= length;
    z /= length;
    return false;
}

void qmVec3Copy(Vec3& dst, const Vec3& src)
{
    dst = src;
}

// The result is built in a temporary before the assignment, so dst may be the same object as a or
// b.
void qmVec3Cross(Vec3& dst, const Vec3& a, const Vec3& b)
{
    Vec3 r = {a.y * b.z - a.z * b.y, a.z * b.x - b.z * a.x, b.y * a.x - a.y * b.x};
    dst = r;
}

float qmVec3Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool qmVec3NormaliseCopy(Vec3& dst, const Vec3& src)
{
    dst = src;
    return dst.Normalise();
}

// Unlike Vec3::Normalise, this zeroes dst below the threshold and returns the length instead of a
// flag. For example, (3, 4, 0) gives (0.6, 0.8, 0) and returns 5.
float qmVec3Normalise(Vec3& dst, const Vec3& src)
{
    float length = std::sqrt(qmVec3Dot(src, src));
    if (length < QM_SMALL)
    {
        dst = {0.0f, 0.0f, 0.0f};
        return 0.0f;
    }
    dst = {src.x / length, src.y / length, src.z / length};
    return length;
}

// All four components are combined, so for two points with w = 1 the result's w is a + b.
void qmVec4LinearCombination(Vec4& dst, const Vec4& u, float a, const Vec4& v, float b)
{
    dst = {a * u.x + b * v.x, a * u.y + b * v.y, a * u.z + b * v.z, a * u.w + b * v.w};
}

// t is not clamped: t = 2 extrapolates past b by the full distance a to b.
void qmVec4Lerp(Vec4& dst, const Vec4& a, const Vec4& b, float t)
{
    dst = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)};
}

// A near-zero input gives w = 1 rather than an all-zero result.
float qmVec4Normalise(Vec4& dst, const Vec4& src)
{
    float length = std::sqrt(src.x * src.x + src.y * src.y + src.z * src.z + src.w * src.w);
    if (length < QM_SMALL)
    {
        dst = {0.0f, 0.0f, 0.0f, 1.0f};
        return 0.0f;
    }
    dst = {src.x / length, src.y / length, src.z / length, src.w / length};
    return length;
}

// Each component of a and b is read before dst is written, so dst may be a or b. dst.w keeps its
// previous value.
void qmVectorLerp(Vec4& dst, const Vec4& a, const Vec4& b, float t)
{
    SetXYZ(dst, a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
}

float qmVectorNormalise(Vec4& dst, const Vec4& src)
{
    float length = std::sqrt(Dot3(src, src));
    if (length < QM_SMALL)
    {
        SetXYZ(dst, 0.0f, 0.0f, 0.0f);
        return 0.0f;
    }
    SetXYZ(dst, src.x / length, src.y / length, src.z / length);
    return length;
}

// The w of both points is ignored.
float qmVectorDistance(const Vec4& a, const Vec4& b)
{
    Vec4 d = Sub3(a, b);
    return std::sqrt(Dot3(d, d));
}

// y is ignored and no square root is taken, so the result compares directly with a squared
// horizontal radius.
float qmDistanceSquaredXZ(const Vec4& a, const Vec4& b)
{
    float dx = a.x - b.x;
    float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// For example, from (0, 0, 0) to (3, 4, 0) with d = 2: length 5 > 2, so k = 0.4, p becomes (1.2,
// 1.6, 0) and 0 is returned. With d >= 5, p takes target outright, w included.
int qmVectorMoveTowards(Vec4& p, const Vec4& target, float d)
{
    Vec4 delta = Sub3(target, p);
    float length = std::sqrt(Dot3(delta, delta));
    if (length <= d)
    {
        p = target;
        return 1;
    }
    float k = d / length;
    SetXYZ(p, p.x + delta.x * k, p.y + delta.y * k, p.z + delta.z * k);
    return 0;
}

// The goal lies a fraction t of the way to target, and p moves at most d towards it. goal starts
// as a copy of p, so its w is p's w and a snap keeps p.w. A return of 1 means p reached the goal,
// not target.
int qmVectorMoveTowardsLerp(Vec4& p, const Vec4& target, float t, float d)
{
    Vec4 goal = p;
    qmVectorLerp(goal, p, target, t);
    return qmVectorMoveTowards(p, goal, d);
}

// A negative length points the result the other way. Below QM_SMALL, src is copied unchanged
// because it has no direction.
float qmVec3ScaleToLength(Vec3& dst, const Vec3& src, float length)
{
    float old = std::sqrt(qmVec3Dot(src, src));
    if (old < QM_SMALL)
    {
        dst = src;
        return 0.0f;
    }
    float k = length / old;
    dst = {src.x * k, src.y * k, src.z * k};
    return old;
}

// Passing v as both src and dst works because the new components are computed from src before the
// assignment.
float qmVec3SetLength(Vec3& v, float length)
{
    return qmVec3ScaleToLength(v, v, length);
}

float qmVec3Distance(const Vec3& a, const Vec3& b)
{
    Vec3 d = {a.x - b.x, a.y - b.y, a.z - b.z};
    return std::sqrt(qmVec3Dot(d, d));
}

// This rotates about Y by angle radians. With angle pi/2, (1, 0, 0) becomes (0, 0, -1) and (0, 0,
// 1) becomes (1, 0, 0).
void qmVec3RotateY(Vec3& v, float angle)
{
    float c = std::cos(angle);
    float s = std::sin(angle);
    Vec3 r = {v.x * c + v.z * s, v.y, v.z * c - v.x * s};
    v = r;
}

// The X rotation by ax is applied first, then the Y rotation by ay. For non-zero angles the two
// orders give different results.
void qmVec3RotateXY(Vec3& v, float ax, float ay)
{
    float c = std::cos(ax);
    float s = std::sin(ax);
    Vec3 r = {v.x, v.y * c - v.z * s, v.y * s + v.z * c};
    v = r;
    qmVec3RotateY(v, ay);
}

// The clamped ends write all four components of out; between them, out.w is left as it was. A zero
// dir gives t = 0, which takes the middle branch and writes (0, 0, 0) with out.w kept. Example:
// dir (2, 0, 0) and v (1, 5, 0) give t = 2 / 4 = 0.5 and out (1, 0, 0).
float qmProjectClamped(const Vec4& dir, const Vec4& v, Vec4& out)
{
    float dd = Dot3(dir, dir);
    float t = dd > 0.0f ? Dot3(v, dir) / dd : 0.0f; // a zero direction projects to its start
    if (t < 0.0f)
    {
        out = {0.0f, 0.0f, 0.0f, 1.0f};
        return 0.0f;
    }
    if (t > 1.0f)
    {
        out = dir;
        return 1.0f;
    }
    SetXYZ(out, t * dir.x, t * dir.y, t * dir.z);
    return t;
}

float qmProjectClamped2D(const float dir[2], const float v[2], float out[2])
{
    float dd = dir[0] * dir[0] + dir[1] * dir[1];
    float t = dd > 0.0f ? (v[0] * dir[0] + v[1] * dir[1]) / dd : 0.0f;
    if (t < 0.0f)
    {
        out[0] = out[1] = 0.0f;
        return 0.0f;
    }
    if (t > 1.0f)
    {
        out[0] = dir[0];
        out[1] = dir[1];
        return 1.0f;
    }
    out[0] = t * dir[0];
    out[1] = t * dir[1];
    return t;
}

// d is the true distance only when normal has unit length. The foot uses the same d, so it lies on
// the plane only in that case.
float qmPointPlaneDistance(const Vec4& normal, const Vec4& origin, const Vec4& p, Vec4* foot)
{
    float d = Dot3(normal, Sub3(p, origin));
    if (foot)
        SetXYZ(*foot, p.x - d * normal.x, p.y - d * normal.y, p.z - d * normal.z);
    return d;
}

namespace
{
// p is projected onto the unit direction from a. With clamp, the parameter is held to [0, length].
// Example: a (0, 0, 0), b (2, 0, 0), p (3, 2, 0): clamped, the closest point is b and the distance
// is sqrt 5; unclamped, it is (3, 0, 0) and the distance is 2. A segment shorter than QM_SMALL
// collapses to a.
float LineDistance(const Vec4& a, const Vec4& b, const Vec4& p, Vec4* closest, bool clamp)
{
    Vec4 dir = Sub3(b, a);
    float length = std::sqrt(Dot3(dir, dir));
    Vec4 c = a;
    if (length >= QM_SMALL)
    {
        Vec4 u = {dir.x / length, dir.y / length, dir.z / length, 0.0f};
        float proj = Dot3(Sub3(p, a), u);
        if (clamp && proj <= 0.0f)
            c = a;
        else if (clamp && proj >= length)
            c = b;
        else
            SetXYZ(c, a.x + u.x * proj, a.y + u.y * proj, a.z + u.z * proj);
    }
    // Only x, y and z of closest are written.
    if (closest)
        SetXYZ(*closest, c.x, c.y, c.z);
    Vec4 d = Sub3(p, c);
    return std::sqrt(Dot3(d, d));
}
} // namespace

float qmPointSegmentDistance(const Vec4& a, const Vec4& b, const Vec4& p, Vec4* closest)
{
    return LineDistance(a, b, p, closest, true);
}

float qmPointLineDistance(const Vec4& a, const Vec4& b, const Vec4& p, Vec4* closest)
{
    return LineDistance(a, b, p, closest, false);
}

// The distance is to the whole line through the two points, with no clamping at either end.
float qmPointRayDistance(const Vec4 segment[2], const Vec4& p, Vec4* closest)
{
    return LineDistance(segment[0], segment[1], p, closest, false);
}

// Degeneracy is tested on the squared cross-product length. In that case u and v are left
// unwritten.
int qmPointTriangleDistance(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& p, float* distance,
                            float* u, float* v)
{
    Vec4 e1 = Sub3(b, a);
    Vec4 e2 = Sub3(c, a);
    Vec4 n = Cross3(e1, e2);
    float nn = Dot3(n, n);
    if (nn < QM_SMALL)
    {
        float d = qmPointLineDistance(a, b, p, nullptr);
        if (distance)
            *distance = d;
        return 0;
    }
    Vec4 ap = Sub3(p, a);
    if (u || v)
    {
        // Barycentric parameters of p's projection onto the plane.
        Vec4 c1 = Cross3(ap, e2);
        Vec4 c2 = Cross3(e1, ap);
        if (u)
            *u = Dot3(c1, n) / nn;
        if (v)
            *v = Dot3(c2, n) / nn;
    }
    if (distance)
        *distance = std::fabs(Dot3(n, ap)) / std::sqrt(nn);
    return 1;
}

float qmVec3ProjectOntoSegment(const Vec4& v, const Vec4& p, Vec4& dst)
{
    float vp = Dot3(v, p);
    float vv = Dot3(v, v);
    // v . p is compared with v . v before any division, so the parameter is only computed when it
    // falls inside (0, 1].
    if (vp < 0.0f || vv == 0.0f) // a zero segment projects to its start
    {
        dst = {0.0f, 0.0f, 0.0f, 1.0f};
        return 0.0f;
    }
    if (vp > vv)
    {
        dst = v;
        return 1.0f;
    }
    float t = vp / vv;
    SetXYZ(dst, v.x * t, v.y * t, v.z * t);
    return t;
}

// r runs from p0 to q0, and n = dA x dB.
int qmLineLineClosestParameters(const Vec4& p0, const Vec4& p1, const Vec4& q0, const Vec4& q1, float* distance,
                                float* s, float* t)
{
    Vec4 dA = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 0.0f};
    Vec4 dB = {q1.x - q0.x, q1.y - q0.y, q1.z - q0.z, 0.0f};
    Vec4 r = {q0.x - p0.x, q0.y - p0.y, q0.z - p0.z, 0.0f};
    Vec4 n = {dA.y * dB.z - dA.z * dB.y, dA.z * dB.x - dA.x * dB.z, dA.x * dB.y - dA.y * dB.x, 0.0f};
    float nn = Dot3(n, n);
    if (nn < QM_SMALL)
    {
        if (distance)
        {
            // Q0 from line A (from P0 when A has no length).
            float aa = Dot3(dA, dA);
            float u = aa == 0.0f ? 0.0f : Dot3(r, dA) / aa;
            Vec4 off = {r.x - u * dA.x, r.y - u * dA.y, r.z - u * dA.z, 0.0f};
            *distance = std::sqrt(Dot3(off, off));
        }
        return 0;
    }
    // Example: line P from (0, 0, 0) along x and line Q from (0, 0, 1) along y. This gives n = (0,
    // 0, 1), s = 0, t = 0, and a gap of p0 - q0 = (0, 0, -1), so the distance is 1.
    float inverse = 1.0f / nn;
    // s = ((r x dB) . n) / |n|^2, t = ((r x dA) . n) / |n|^2
    Vec4 rb = {r.y * dB.z - r.z * dB.y, r.z * dB.x - r.x * dB.z, r.x * dB.y - r.y * dB.x, 0.0f};
    Vec4 ra = {r.y * dA.z - r.z * dA.y, r.z * dA.x - r.x * dA.z, r.x * dA.y - r.y * dA.x, 0.0f};
    float ps = Dot3(rb, n) * inverse;
    float pt = Dot3(ra, n) * inverse;
    if (s)
        *s = ps;
    if (t)
        *t = pt;
    if (distance)
    {
        Vec4 gap = {p0.x + ps * dA.x - (q0.x + pt * dB.x), p0.y + ps * dA.y - (q0.y + pt * dB.y),
                    p0.z + ps * dA.z - (q0.z + pt * dB.z), 0.0f};
        *distance = std::sqrt(Dot3(gap, gap));
    }
    return 1;
}

float qmVec2Normalise(float dst[2], const float src[2])
{
    // Both components are read before either is written, which lets dst alias src.
    float x = src[0], y = src[1];
    float length = std::sqrt(x * x + y * y);
    if (length < QM_SMALL)
    {
        dst[0] = x;
        dst[1] = y;
        return length;
    }
    dst[0] = x / length;
    dst[1] = y / length;
    return length;
}

// This solves s0 + a r = t0 + b q with 2D cross products. Both parameters are inclusive, so
// touching at an endpoint counts. Example: s (0, 0, 2, 2) and t (0, 2, 2, 0) give denom -8 and a =
// b = 0.5, so the result is true. Collinear overlapping segments also have denom 0 and give false.
bool qmSegmentsIntersect2D(const float s[4], const float t[4])
{
    float rx = s[2] - s[0], ry = s[3] - s[1];
    float qx = t[2] - t[0], qy = t[3] - t[1];
    float denom = rx * qy - ry * qx;
    if (denom == 0.0f)
        return false;
    float wx = t[0] - s[0], wy = t[1] - s[1];
    float a = (wx * qy - wy * qx) / denom;
    float b = (wx * ry - wy * rx) / denom;
    return a >= 0.0f && a <= 1.0f && b >= 0.0f && b <= 1.0f;
}

// The return is the squared cosine of angle bac: 0 for a right angle, and 1 when b or c coincides
// with a. For a at the origin, b (1, 0, 0) and c (0, 1, 0), it returns 0.
float qmPlaneFromPoints(Vec4& plane, const Vec4& a, const Vec4& b, const Vec4& c)
{
    Vec4 ab = Sub3(b, a);
    Vec4 ac = Sub3(c, a);
    Vec4 n = Cross3(ab, ac);
    Vec4 unit = {0, 0, 0, 0};
    if (qmVectorNormalise(unit, n) == 0.0f)
    {
        // Collinear points: any plane containing a-b will do.
        Vec4 axis = {0.0f, 1.0f, 0.0f, 0.0f};
        // Y x ab is tried first. When ab is along Y that product is zero, so X x ab is tried next.
        // When ab itself is zero, the plane falls back to a Y normal through a.
        if (qmVectorNormalise(unit, Cross3(axis, ab)) == 0.0f)
        {
            axis = {1.0f, 0.0f, 0.0f, 0.0f};
            if (qmVectorNormalise(unit, Cross3(axis, ab)) == 0.0f)
                unit = {0.0f, 1.0f, 0.0f, 0.0f};
        }
    }
    // A point q lies on the plane when unit . q equals plane.w.
    plane = {unit.x, unit.y, unit.z, Dot3(unit, a)};
    float lab = Dot3(ab, ab);
    float lac = Dot3(ac, ac);
    if (lab == 0.0f || lac == 0.0f)
        return 1.0f;
    float d = Dot3(ab, ac);
    return d * d / (lab * lac);
}

void qmPerpendicular(Vec4& dst, const Vec4& dir)
{
    // Any dir with x and z both zero, including the zero vector and any vector along Y, gets the X
    // axis. For example, dir (1, 0, 0) gives (0, 0, -1).
    if (dir.x == 0.0f && dir.z == 0.0f)
    {
        dst = {1.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    // Y x dir lies in the XZ plane and is never zero here.
    Vec4 r = {dir.z, 0.0f, -dir.x, 1.0f};
    float length = std::sqrt(r.x * r.x + r.z * r.z);
    // This catches x and z so small that the squared length underflows to below QM_SMALL.
    if (length < QM_SMALL)
    {
        dst = {1.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    dst = {r.x / length, 0.0f, r.z / length, 1.0f};
}

void qmVec3Min(Vec4& boxMin, const Vec4& p)
{
    // A comparison with NaN is false, so a NaN coordinate of p is never taken into the box.
    boxMin.x = p.x < boxMin.x ? p.x : boxMin.x;
    boxMin.y = p.y < boxMin.y ? p.y : boxMin.y;
    boxMin.z = p.z < boxMin.z ? p.z : boxMin.z;
}

void qmVec3Max(Vec4& boxMax, const Vec4& p)
{
    boxMax.x = p.x > boxMax.x ? p.x : boxMax.x;
    boxMax.y = p.y > boxMax.y ? p.y : boxMax.y;
    boxMax.z = p.z > boxMax.z ? p.z : boxMax.z;
}
