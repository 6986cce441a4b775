// Cylinder and cone geometry, and the separating-axis tests of cylinders and cones.
#include "physics/collision/qCollideCylinder.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qmSegmentSegment.h"

#include <cfloat>
#include <cmath>

namespace
{
using qcollide::Dot3;

using Frame = qcollide::ShapeFrame;

// The least overlap found so far over the axes tried.
struct AxisBest
{
    // Starts at FLT_MAX so the first overlapping axis sets the depth.
    float depth = FLT_MAX;
    Vec4 normal = {0.0f, 0.0f, 1.0f, 1.0f};

    // False when the ranges are apart along n (no contact).
    bool Try(const Vec4& n, float a0, float a1, float b0, float b1)
    {
        // The ranges are apart along n, so n separates the shapes.
        if (a0 > b1 || b0 > a1)
            return false;
        // Pushing A along +n by b1 - a0 clears B. Example: A [0,4] and B [1,2] give 2 here and 3
        // below, so +n with depth 2 wins.
        if (b1 <= a1 || a0 >= b0)
        {
            const float d = b1 - a0;
            if (d < depth)
            {
                depth = d;
                normal = {n.x, n.y, n.z, 1.0f};
            }
        }
        // Pushing A along -n by a1 - b0 clears B. Example: A [0,2] and B [1,3] skip the branch
        // above and give depth 1 with -n. Both branches run when one range holds the other.
        if (b1 >= a1 || a0 <= b0)
        {
            const float d = a1 - b0;
            if (d < depth)
            {
                depth = d;
                normal = {-n.x, -n.y, -n.z, 1.0f};
            }
        }
        return true;
    }
};

// Writes the asked-for fields with time 0 and returns 1, so callers can return it as the record
// count; status is not written.
int WriteBest(ContactRecord& c, uint32_t flags, const Vec4& point, const AxisBest& best)
{
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & CollidePoint)
        c.point = point;
    if (flags & CollideNormal)
        c.normal = best.normal;
    if (flags & CollideDepth)
        c.depth = best.depth;
    return 1;
}

const ShapeCylinderData& Upright(const void* shape)
{
    return *static_cast<const ShapeCylinderData*>(shape);
}

const ShapeOrientedCylinderData& Oriented(const void* shape)
{
    return *static_cast<const ShapeOrientedCylinderData*>(shape);
}

template <bool Cone> void Interval(float& lo, float& hi, const ShapeCylinderData& s, const Vec4& n)
{
    // The choice is fixed at compile time by Cone.
    if (Cone)
        qCollisionConeInterval(lo, hi, s, n);
    else
        qCollisionCylinderInterval(lo, hi, s, n);
}

// First shape upright, second oriented.
template <bool Cone>
int UprightAgainstOriented(const void* a, const void* b, uint32_t flags, ContactRecord* contacts)
{
    // Brings B upright in its own frame and takes B's intervals there from the rotated direction;
    // rotation keeps dot products, so the numbers match the world's. The axes are A's up, B's
    // axis, a level direction square to B's axis, and the line between the nearest axis points.
    // The normal points from B to A.
    const ShapeCylinderData& A = Upright(a);
    const ShapeOrientedCylinderData& B = Oriented(b);
    const Frame R(B.orientation);
    // B is upright here, with its base at its position rotated in.
    const ShapeCylinderData local = {R.Local(B.position), B.radius, B.height};
    AxisBest best;
    float a0, a1, b0, b1;

    const Vec4 up = {0.0f, 1.0f, 0.0f, 0.0f};
    Interval<Cone>(b0, b1, local, R.Local(up));
    if (!best.Try(up, A.base.y, A.base.y + A.height, b0, b1))
        return 0;

    const Vec4 v = R.World(up);
    Interval<Cone>(a0, a1, A, v);
    const float bp = Dot3(v, B.position);
    // Along its own unit axis B spans bp to bp + B.height; the radial part projects to zero.
    if (!best.Try(v, a0, a1, bp, bp + B.height))
        return 0;

    // If B is vertical the level square direction would be zero, so it is skipped.
    if (v.x != 0.0f || v.z != 0.0f)
    {
        Vec4 cross = {-v.z, 0.0f, v.x, 0.0f};
        qmVectorNormalise(cross, cross);
        Interval<Cone>(a0, a1, A, cross);
        Interval<Cone>(b0, b1, local, R.Local(cross));
        if (!best.Try(cross, a0, a1, b0, b1))
            return 0;
    }

    const ShapeSegmentData axisA = {A.base, {A.base.x, A.base.y + A.height, A.base.z, A.base.w}};
    const ShapeSegmentData axisB = {B.position,
                                    {B.position.x + B.height * v.x, B.position.y + B.height * v.y,
                                     B.position.z + B.height * v.z, B.position.w}};
    Vec4 cA = {}, cB = {};
    const float dist = qmSegmentSegmentClosestPoints(cA, cB, axisA, axisB, 0.0f);
    // Only a positive distance gives a direction, from B's nearest point to A's.
    if (dist > 0.0f)
    {
        const Vec4 n = {(cA.x - cB.x) / dist, (cA.y - cB.y) / dist, (cA.z - cB.z) / dist, 0.0f};
        Interval<Cone>(a0, a1, A, n);
        Interval<Cone>(b0, b1, local, R.Local(n));
        if (!best.Try(n, a0, a1, b0, b1))
            return 0;
    }
    // The midpoint is used whether or not the last axis was tried.
    const Vec4 mid = {(cA.x + cB.x) * 0.5f, (cA.y + cB.y) * 0.5f, (cA.z + cB.z) * 0.5f, 1.0f};
    return WriteBest(contacts[0], flags, mid, best);
}

// First shape oriented, second upright: the test above with the shapes exchanged. The time is 0, so the
// points stay where they are.
template <bool Cone>
int OrientedAgainstUpright(const void* a, const void* b, uint32_t flags, ContactRecord* contacts)
{
    // With the shapes exchanged the normal points the other way, so it is negated; depth and point
    // do not depend on the order, and only record 0 exists.
    const int n = UprightAgainstOriented<Cone>(b, a, flags, contacts);
    if (n && (flags & CollideNormal))
    {
        Vec4& nrm = contacts[0].normal;
        nrm = {-nrm.x, -nrm.y, -nrm.z, nrm.w};
    }
    return n;
}

// Both oriented: in the second shape's frame.
template <bool Cone>
int OrientedAgainstOriented(const void* a, const void* b, uint32_t flags, ContactRecord* contacts)
{
    // A's position and orientation are re-expressed relative to B, which becomes upright at the
    // origin. The mixed test then runs, and its single record is turned and moved back by B's
    // frame.
    const ShapeOrientedCylinderData& A = Oriented(a);
    const ShapeOrientedCylinderData& B = Oriented(b);
    const Frame R(B.orientation);
    const ShapeCylinderData upright = {{0.0f, 0.0f, 0.0f, 1.0f}, B.radius, B.height};
    ShapeOrientedCylinderData moved = A;
    const Vec4 offset = {A.position.x - B.position.x, A.position.y - B.position.y,
                         A.position.z - B.position.z, A.position.w};
    moved.position = R.Local(offset);
    Quaternion conjugate;
    qmQuatConjugate(conjugate, B.orientation);
    // Combines A's orientation with the inverse of B's, in the order qmQuatMultiply takes.
    qmQuatMultiply(moved.orientation, A.orientation, conjugate);
    if (!OrientedAgainstUpright<Cone>(&moved, &upright, flags, contacts))
        return 0;
    ContactRecord& c = contacts[0];
    if (flags & CollidePoint)
    {
        // Rotated back first, then B.position is added, because the test worked relative to it.
        const Vec4 p = R.World(c.point);
        c.point.x = B.position.x + p.x;
        c.point.y = B.position.y + p.y;
        c.point.z = B.position.z + p.z;
    }
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & CollideNormal)
        c.normal = R.World(c.normal);
    return 1;
}
} // namespace

// The base and top centres project to e and f, and each rim disc adds ±c: the radius times n's
// level length. For n.y >= 0 the base end is the lower one. Example: base at the origin, height 2,
// radius 1, n = (0.6, 0.8, 0) give e = 0, f = 1.6, c = 0.6, so [-0.6, 2.2].
void qCollisionCylinderInterval(float& lo, float& hi, const ShapeCylinderData& s, const Vec4& n)
{
    const float e = Dot3(n, s.base);
    const float f = e + s.height * n.y;
    const float c = s.radius * std::sqrt(n.x * n.x + n.z * n.z);
    if (n.y >= 0.0f)
    {
        lo = e - c;
        hi = f + c;
    }
    else
    {
        lo = f - c;
        hi = e + c;
    }
}

// Takes the rim point in n's level direction, or the axis when that part is shorter than 0.01 (q
// <= 0.0001). The point is at the top for n.y > 0 and the base otherwise; out.w is not written.
void qCollisionCylinderSupport(Vec4& out, const ShapeCylinderData& s, const Vec4& n)
{
    const float q = n.x * n.x + n.z * n.z;
    if (q <= 0.0001f)
    {
        out.x = s.base.x;
        out.z = s.base.z;
    }
    else
    {
        const float k = s.radius / std::sqrt(q);
        out.x = s.base.x + n.x * k;
        out.z = s.base.z + n.z * k;
    }
    out.y = n.y > 0.0f ? s.base.y + s.height : s.base.y;
}

// Pulls the level offset back onto the radius, then clamps the height between base and top.
// Example: base at the origin, radius 1, height 2, p = (3, 5, 4): q = 25 and k = 0.2, giving (0.6,
// 2, 0.8).
void qCollisionCylinderClampPoint(const ShapeCylinderData& s, Vec4& p)
{
    float dx = p.x - s.base.x, dz = p.z - s.base.z;
    const float q = dx * dx + dz * dz;
    if (q > s.radius * s.radius)
    {
        const float k = s.radius / std::sqrt(q);
        dx *= k;
        dz *= k;
    }
    float dy = p.y - s.base.y;
    dy = dy < 0.0f ? 0.0f : (dy > s.height ? s.height : dy);
    p.x = s.base.x + dx;
    p.y = s.base.y + dy;
    p.z = s.base.z + dz;
}

namespace
{
// The disc [g - c, g + c] widened by the apex height a.
void ConeRange(float& lo, float& hi, float g, float c, float a)
{
    // Example: g = 0, c = 1, a = 3 give [-1, 3]; an apex inside [g - c, g + c] leaves the disc
    // range.
    if (a > g + c)
    {
        lo = g - c;
        hi = a;
    }
    else if (a < g - c)
    {
        lo = a;
        hi = g + c;
    }
    else
    {
        lo = g - c;
        hi = g + c;
    }
}
} // namespace

void qCollisionConeInterval(float& lo, float& hi, const ShapeCylinderData& s, const Vec4& n)
{
    // The base disc projects to g ± c and the apex to g + height·n.y.
    const float g = Dot3(n, s.base);
    const float c = s.radius * std::sqrt(n.x * n.x + n.z * n.z);
    ConeRange(lo, hi, g, c, g + s.height * n.y);
}

void qCollisionConeSupport(Vec4& out, const ShapeCylinderData& s, const Vec4& n)
{
    // Example: radius 1, height 2, n = (0.6, 0.8, 0): 0.6 < 1.6 picks the apex. A straight-down n
    // takes the base centre, and any other n takes the base rim point in n's level direction.
    const float q = n.x * n.x + n.z * n.z;
    // The same two heights along n as the interval compares: the apex must be strictly higher.
    if (n.y > 0.0f && s.radius * std::sqrt(q) < s.height * n.y)
        out = {s.base.x, s.base.y + s.height, s.base.z, s.base.w};
    else if (q <= 0.0f)
        out = s.base;
    else
    {
        const float k = s.radius / std::sqrt(q);
        out = {s.base.x + n.x * k, s.base.y, s.base.z + n.z * k, s.base.w};
    }
}

void qCollisionOrientedConeInterval(float& lo, float& hi, const ShapeOrientedCylinderData& s, const Vec4& n)
{
    // The base projects by its world position; n turned into the cone's frame gives the radial and
    // axial parts.
    const Frame R(s.orientation);
    const float g = Dot3(n, s.position);
    const Vec4 local = R.Local(n);
    const float c = s.radius * std::sqrt(local.x * local.x + local.z * local.z);
    ConeRange(lo, hi, g, c, g + s.height * local.y);
}

void qCollisionOrientedConeSupport(Vec4& out, const ShapeOrientedCylinderData& s, const Vec4& n)
{
    // Finds the support in the cone's frame and rotates it back; w comes from the position.
    const Frame R(s.orientation);
    const ShapeCylinderData upright = {R.Local(s.position), s.radius, s.height};
    Vec4 support = {};
    qCollisionConeSupport(support, upright, R.Local(n));
    out = R.World(support);
    out.w = s.position.w;
}

// Both shapes are upright. It compares the vertical spans, then the level distance between base
// centres against the sum of radii, then the level axis between them. The point is midway between
// the base centres.
int qCollideCylinderCylinder(const void* a, const void* b, const Vec4*, uint32_t flags,
                             ContactRecord* contacts, int, uintptr_t)
{
    const ShapeCylinderData& A = Upright(a);
    const ShapeCylinderData& B = Upright(b);
    AxisBest best;
    if (!best.Try({0.0f, 1.0f, 0.0f, 0.0f}, A.base.y, A.base.y + A.height, B.base.y, B.base.y + B.height))
        return 0;
    const float dx = A.base.x - B.base.x, dz = A.base.z - B.base.z;
    const float g = dx * dx + dz * dz;
    const float reach = A.radius + B.radius;
    // An early out on squared distances, before the level axis is built.
    if (g > reach * reach)
        return 0;
    // The centres share a line, so +X is used with spans centred on 0; for non-negative radii they
    // overlap, so the result is not checked.
    if (g == 0.0f)
        best.Try({1.0f, 0.0f, 0.0f, 0.0f}, -A.radius, A.radius, -B.radius, B.radius);
    else
    {
        const float len = std::sqrt(g);
        // Level, and pointing from B's centre to A's.
        const Vec4 u = {dx / len, 0.0f, dz / len, 0.0f};
        const float pa = Dot3(u, A.base), pb = Dot3(u, B.base);
        if (!best.Try(u, pa - A.radius, pa + A.radius, pb - B.radius, pb + B.radius))
            return 0;
    }
    const Vec4 mid = {(A.base.x + B.base.x) * 0.5f, (A.base.y + B.base.y) * 0.5f,
                      (A.base.z + B.base.z) * 0.5f, 1.0f};
    return WriteBest(contacts[0], flags, mid, best);
}

int qCollideCylinderOrientedCylinder(const void* a, const void* b, const Vec4*, uint32_t flags,
                                     ContactRecord* contacts, int, uintptr_t)
{
    return UprightAgainstOriented<false>(a, b, flags, contacts);
}

int qCollideOrientedCylinderCylinder(const void* a, const void* b, const Vec4*, uint32_t flags,
                                     ContactRecord* contacts, int, uintptr_t)
{
    return OrientedAgainstUpright<false>(a, b, flags, contacts);
}

int qCollideOrientedCylinderOrientedCylinder(const void* a, const void* b, const Vec4*, uint32_t flags,
                                             ContactRecord* contacts, int, uintptr_t)
{
    return OrientedAgainstOriented<false>(a, b, flags, contacts);
}

int qCollideConeOrientedCone(const void* a, const void* b, const Vec4*, uint32_t flags,
                             ContactRecord* contacts, int, uintptr_t)
{
    // The cone tests run the same code with cone intervals.
    return UprightAgainstOriented<true>(a, b, flags, contacts);
}

int qCollideOrientedConeCone(const void* a, const void* b, const Vec4*, uint32_t flags,
                             ContactRecord* contacts, int, uintptr_t)
{
    return OrientedAgainstUpright<true>(a, b, flags, contacts);
}

int qCollideOrientedConeOrientedCone(const void* a, const void* b, const Vec4*, uint32_t flags,
                                     ContactRecord* contacts, int, uintptr_t)
{
    return OrientedAgainstOriented<true>(a, b, flags, contacts);
}
