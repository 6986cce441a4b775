// Points against cylinders, cones and capsules.
#include "physics/collision/qCollidePointRound.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "physics/collision/qCollideSegmentRound.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qmPrimitives.h"

#include <cmath>

namespace
{
// Radial distance at or below which a point counts as on the axis; there the horizontal offset
// gives no usable direction, so kAxisNormal is used instead of dividing by so small a distance.
constexpr float kNearAxis = 0.002f;
// Fixed fallback normal (+z, w 1) for a point on the axis, where the radial normal has no defined
// direction.
constexpr Vec4 kAxisNormal = {0.0f, 0.0f, 1.0f, 1.0f};

using qcollide::PointOf;

// (x, 0, z) / dist, or undivided with CollideUnnormalised.
Vec4 Radial(float x, float z, float dist, uint32_t flags)
{
    Vec4 n = {x, 0.0f, z, 1.0f};
    if (!(flags & CollideUnnormalised))
        qmVec3DivideTo(n, n, dist);
    return n;
}

// A contact found at the start of the motion: time 0, and the contact point is the tested point
// itself. Each field is written only when its flag is set.
void WriteStatic(ContactRecord& c, uint32_t flags, const Vec4& P)
{
    if (flags & CollidePoint)
        c.point = P;
    if (flags & CollideTime)
        c.time = 0.0f;
}

// The normal and the depth, both written when either is asked for.
void WriteNormalDepth(ContactRecord& c, const Vec4& n, float depth)
{
    c.normal = n;
    c.depth = depth;
}

// Static test of P against an upright cylinder: B is the centre of the bottom cap, the axis runs
// up +y for h, and the radius is r. It writes contacts[0] and returns 1 on contact, otherwise 0.
// Without CollideInverted, a contact means P is inside, and the normal points out through the
// nearest surface. With it, a contact means P is outside, and the depth measures how far out P
// lies.
int CylinderStatic(const Vec4& P, const ShapeCylinderData& s, uint32_t flags, ContactRecord& c)
{
    const Vec4& B = s.base;
    const float r = s.radius, h = s.height;
    const float dx = P.x - B.x, dz = P.z - B.z;
    const float d2 = dx * dx + dz * dz;
    const float dist = std::sqrt(d2);
    // Caps and rim are inclusive, so a point exactly on the surface counts as inside.
    const bool inside = B.y <= P.y && P.y <= B.y + h && d2 <= r * r;
    const bool inverted = (flags & CollideInverted) != 0;
    // A contact needs inside without inversion and outside with it. For example, an inside point
    // tested inverted returns 0 and leaves the record untouched.
    if (inside == inverted)
        return 0;
    WriteStatic(c, flags, P);
    // With neither normal nor depth asked for, the record holds only point and time.
    if (!(flags & (CollideNormal | CollideDepth)))
        return 1;
    if (!inverted)
    {
        // radial is the distance in to the rim; vert is the distance to the nearer cap. Example: B
        // (0,0,0), r 2, h 4, P (0.5,3.5,0): dist 0.5, radial 1.5, lower 3.5, upper 0.5, vert 0.5,
        // so the top cap wins with normal +y and depth 0.5.
        const float radial = r - dist;
        const float lower = P.y - B.y, upper = (B.y + h) - P.y;
        const float vert = lower < upper ? lower : upper;
        // A tie between cap and rim goes to the rim; a tie between caps goes to the top cap.
        if (vert < radial)
            WriteNormalDepth(c, upper <= lower ? Vec4{0.0f, 1.0f, 0.0f, 1.0f} : Vec4{0.0f, -1.0f, 0.0f, 1.0f},
                             vert);
        else if (dist <= kNearAxis)
            WriteNormalDepth(c, kAxisNormal, radial);
        else
            WriteNormalDepth(c, Radial(dx, dz, dist, flags), radial);
        return 1;
    }
    // Outside the cylinder: radial is positive past the rim. vert is positive above the top
    // (above) or below the base (below), and is at most 0 within the height band.
    const float radial = dist - r;
    const float below = B.y - P.y, above = P.y - (B.y + h);
    const float vert = above >= 0.0f ? above : below;
    // Beside the rim, within the height band: the normal is horizontal, pointing from P back
    // toward the axis, and the depth is dist - r.
    if (vert <= 0.0f)
        WriteNormalDepth(c, dist <= kNearAxis ? kAxisNormal : Radial(-dx, -dz, dist, flags), radial);
    else if (radial > 0.0f)
    {
        // Beyond both the rim and a cap: from the middle of the axis to the point.
        Vec4 n = {P.x - B.x, P.y - (B.y + h * 0.5f), P.z - B.z, 1.0f};
        if (!(flags & CollideUnnormalised))
            qmVectorNormalise(n, n);
        // The depth is the distance to the rim's edge. For example, radial 3 and vert 4 give 5.
        WriteNormalDepth(c, n, std::sqrt(radial * radial + vert * vert));
    }
    else
        WriteNormalDepth(c, below <= 0.0f ? Vec4{0.0f, -1.0f, 0.0f, 1.0f} : Vec4{0.0f, 1.0f, 0.0f, 1.0f},
                         vert);
    return 1;
}

// Static test of P against a capsule: the segment from B up +y by h, grown by radius r. The flag
// and return rules are the same as for CylinderStatic.
int CapsuleStatic(const Vec4& P, const ShapeCylinderData& s, uint32_t flags, ContactRecord& c)
{
    const Vec4& B = s.base;
    const float r = s.radius, h = s.height;
    const float dx = P.x - B.x, dz = P.z - B.z;
    const float d2 = dx * dx + dz * dz;
    bool inside;
    // A quick reject by the y extent including the end spheres, and by the horizontal radius. It
    // must come first, because the end-sphere tests below assume the point is already inside the
    // horizontal radius.
    if (P.y < B.y - r || P.y > B.y + h + r || d2 > r * r)
        inside = false;
    else if (P.y > B.y + h)
    {
        const float dy = P.y - B.y - h;
        inside = dx * dx + dy * dy + dz * dz <= r * r;
    }
    else if (P.y < B.y)
    {
        const float dy = P.y - B.y;
        inside = dx * dx + dy * dy + dz * dz <= r * r;
    }
    else
        inside = true;
    const bool inverted = (flags & CollideInverted) != 0;
    if (inside == inverted)
        return 0;
    WriteStatic(c, flags, P);
    if (!(flags & (CollideNormal | CollideDepth)))
        return 1;
    const float below = B.y - P.y, above = P.y - (B.y + h);
    // Between the two sphere centres the capsule is a plain cylinder, so the normal is radial.
    if (below <= 0.0f && above <= 0.0f)
    {
        const float dist = std::sqrt(d2);
        // Inverted here implies d2 > r * r, so dist is positive. The normal points from P toward
        // the axis, and the depth is dist - r.
        if (inverted)
            WriteNormalDepth(c, Radial(-dx, -dz, dist, flags), dist - r);
        else if (d2 != 0.0f)
            WriteNormalDepth(c, Radial(dx, dz, dist, flags), r - dist);
        else
            WriteNormalDepth(c, kAxisNormal, r);
        return 1;
    }
    // An end region: towards or away from that end's sphere centre.
    const float endY = above > 0.0f ? B.y + h : B.y;
    Vec4 n = {P.x - B.x, P.y - endY, P.z - B.z, 1.0f};
    if (inverted)
        n = {-n.x, -n.y, -n.z, 1.0f};
    // An unnormalised normal with no depth skips the square root; the depth field is left
    // unwritten.
    if ((flags & CollideUnnormalised) && !(flags & CollideDepth))
    {
        c.normal = n;
        return 1;
    }
    // The normalise returns the length, which is the distance to the end centre. Example: r 1 and
    // P 0.6 above the top centre give depth 0.4; inverted with P 1.5 away gives 0.5.
    const float length = qmVectorNormalise(n, n);
    WriteNormalDepth(c, n, inverted ? length - r : r - length);
    return 1;
}

using Frame = qcollide::ShapeFrame;

using StaticTest = int (*)(const Vec4&, const ShapeCylinderData&, uint32_t, ContactRecord&);

// The upright test in the oriented shape's frame; the path stage in the world.
int OrientedPoint(const void* a, const void* b, const Vec4* motion, uint32_t flags, ContactRecord* contacts,
                  int capacity, StaticTest test, PairTest segmentTest, uint32_t pathKeep)
{
    const Vec4& P = PointOf(a);
    const auto& s = *static_cast<const ShapeOrientedCylinderData*>(b);
    const Frame R(s.orientation);
    const ShapeCylinderData upright = {s.position, s.radius, s.height};
    if (test(R.Into(P, s.position), upright, flags, contacts[0]))
    {
        R.BackResting(contacts, 1, flags, s.position);
        return 1;
    }
    if (!motion)
        return 0;
    // The path always asks for manifold, normal and point records; only the caller bits in
    // pathKeep pass through.
    const uint32_t pathFlags = (flags & pathKeep) | CollideManifold | CollideNormal | CollidePoint;
    return qCollidePointPath(P, b, segmentTest, *motion, pathFlags, flags, contacts, capacity);
}

// Shared by cylinder and cone. The static test runs first, then the swept path when a motion is
// given.
int UprightCylinderPoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity)
{
    const Vec4& P = PointOf(a);
    if (CylinderStatic(P, *static_cast<const ShapeCylinderData*>(b), flags, contacts[0]))
        return 1;
    if (!motion)
        return 0;
    // Of the caller's flags, only CollideUnnormalised reaches the segment test.
    const uint32_t pathFlags = (flags & CollideUnnormalised) | CollideManifold | CollideNormal | CollidePoint;
    return qCollidePointPath(P, b, qCollideSegmentCylinder, *motion, pathFlags, flags, contacts, capacity);
}
} // namespace

int qCollidePointCylinder(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                          ContactRecord* contacts, int capacity, uintptr_t)
{
    return UprightCylinderPoint(a, b, motion, flags, contacts, capacity);
}

int qCollidePointCone(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                      ContactRecord* contacts, int capacity, uintptr_t)
{
    return UprightCylinderPoint(a, b, motion, flags, contacts, capacity);
}

int qCollidePointOrientedCylinder(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                                  ContactRecord* contacts, int capacity, uintptr_t)
{
    return OrientedPoint(a, b, motion, flags, contacts, capacity, CylinderStatic,
                         qCollideSegmentOrientedCylinder, CollideUnnormalised | CollideSideOnly);
}

int qCollidePointOrientedCone(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                              ContactRecord* contacts, int capacity, uintptr_t)
{
    return OrientedPoint(a, b, motion, flags, contacts, capacity, CylinderStatic, qCollideSegmentOrientedCone,
                         CollideUnnormalised | CollideSideOnly);
}

int qCollidePointCapsule(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t)
{
    const Vec4& P = PointOf(a);
    if (CapsuleStatic(P, *static_cast<const ShapeCylinderData*>(b), flags, contacts[0]))
        return 1;
    if (!motion)
        return 0;
    // Unlike the cylinder, the capsule path omits CollideManifold.
    const uint32_t pathFlags = (flags & CollideUnnormalised) | CollideNormal | CollidePoint;
    return qCollidePointPath(P, b, qCollideSegmentCapsuleCrossings, *motion, pathFlags, flags, contacts,
                             capacity);
}

int qCollidePointOrientedCapsule(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                                 ContactRecord* contacts, int capacity, uintptr_t)
{
    // The manifold bit of the path selects the capsule crossings.
    return OrientedPoint(a, b, motion, flags, contacts, capacity, CapsuleStatic,
                         qCollideSegmentOrientedCapsule, CollideUnnormalised);
}

// Each shape-first test reuses its point-first test through qCollideSwapped.
int qCollideCylinderPoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                          ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollidePointCylinder>(a, b, motion, flags, contacts, capacity, extra);
}

int qCollideConePoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                      ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollidePointCone>(a, b, motion, flags, contacts, capacity, extra);
}

int qCollideOrientedCylinderPoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                                  ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollidePointOrientedCylinder>(a, b, motion, flags, contacts, capacity, extra);
}

int qCollideOrientedConePoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                              ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollidePointOrientedCone>(a, b, motion, flags, contacts, capacity, extra);
}

int qCollideCapsulePoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollidePointCapsule>(a, b, motion, flags, contacts, capacity, extra);
}

int qCollideOrientedCapsulePoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                                 ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollidePointOrientedCapsule>(a, b, motion, flags, contacts, capacity, extra);
}
