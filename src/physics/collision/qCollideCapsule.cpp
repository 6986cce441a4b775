// Capsules against capsules (closest points of the axes), boxes and cylinders (separating axes).
#include "physics/collision/qCollideCapsule.h"

#include "kernel/qmVector.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qCollideCylinder.h"
#include "physics/collision/qCollideSegment.h"
#include "physics/collision/qCollideTriangle_local.h"
#include "physics/collision/qmSegmentSegment.h"

#include <cmath>

// Projects an upright capsule's axis ends onto the axis and widens the span by the radius. The
// capsule runs straight up, so the top projects to the base's value plus height times axis.y. With
// base at the origin, height 2, radius 0.5 and axis (0,1,0): p0 = 0 and p1 = 2, giving [-0.5,
// 2.5].
void qmCapsuleProjectInterval(float& lo, float& hi, const ShapeCylinderData& capsule, const Vec4& axis)
{
    const float p0 = qcollide::Dot3(capsule.base, axis);
    const float p1 = p0 + capsule.height * axis.y;
    lo = std::fmin(p0, p1) - capsule.radius;
    hi = std::fmax(p0, p1) + capsule.radius;
}

// Starts from the radius times d. It lifts that point to the top cap when d points up by more than
// 0.01, to mid height when d is within 0.01 of level, and leaves it at the base cap otherwise,
// then adds the base. For d = (0,1,0), radius 0.5, height 2 and base at the origin, out is (0,
// 2.5, 0). out.w is not written.
void qCapsuleSupport(Vec4& out, const Vec4& d, const ShapeCylinderData& capsule)
{
    const float r = capsule.radius;
    out.x = r * d.x;
    out.y = r * d.y;
    out.z = r * d.z;
    if (d.y > 0.01f)
        out.y += capsule.height;
    else if (d.y > -0.01f)
        out.y += capsule.height / 2;
    out.x += capsule.base.x;
    out.y += capsule.base.y;
    out.z += capsule.base.z;
}

namespace
{
using qcollide::Cross;
using qcollide::Dot3;
using qcollide::ShapeFrame;
using qcollide::Sub;

// Cross products whose qmVectorNormalise result falls below this are skipped: the capsule axis
// then lies nearly along that box axis.
constexpr float kCapCrossAxisMin = 0.001f;
// The smallest gap between the axis point nearest the box centre and its clamp into the box for
// that gap to be tried as an extra axis.
constexpr float kCapExtraAxisMin = 1e-4f;
// The shape-frame axis that an oriented capsule's orientation turns into its world direction.
constexpr Vec4 kCapUp = {0.0f, 1.0f, 0.0f, 0.0f};

// A capsule as its axis: from p along the unit direction a for h, radius r.
struct CapCapsule
{
    Vec4 p;
    // The intervals here treat this direction as unit length.
    Vec4 a;
    float r;
    // The axis length between the two cap centres.
    float h;
};

CapCapsule CapUpright(const ShapeCylinderData& s)
{
    // An upright capsule's axis points along +Y from its base.
    return {s.base, {0.0f, 1.0f, 0.0f, 0.0f}, s.radius, s.height};
}

CapCapsule CapOriented(const ShapeOrientedCylinderData& s)
{
    // An oriented capsule starts at its position and points along its orientation applied to +Y.
    return {s.position, ShapeFrame(s.orientation).World(kCapUp), s.radius, s.height};
}

// The same capsule seen from a frame placed at o.
CapCapsule CapInto(const CapCapsule& c, const ShapeFrame& frame, const Vec4& o)
{
    // The start is moved by -o before the rotation while the direction is only rotated, so both
    // land in the frame whose origin is o.
    return {frame.Local(Sub(c.p, o)), frame.Local(c.a), c.r, c.h};
}

ShapeSegmentData CapAxisOf(const CapCapsule& c)
{
    // The end takes w = 1 while the start keeps p's w.
    return {c.p, {c.p.x + c.h * c.a.x, c.p.y + c.h * c.a.y, c.p.z + c.h * c.a.z, 1.0f}};
}

// The capsule's interval along a unit axis u.
void CapInterval(float& lo, float& hi, const CapCapsule& c, const Vec4& u)
{
    // s1 and s2 are the two axis ends; fmin and fmax order them, so a negative Dot3(c.a, u) works
    // the same.
    const float s1 = Dot3(c.p, u);
    const float s2 = s1 + c.h * Dot3(c.a, u);
    lo = std::fmin(s1, s2) - c.r;
    hi = std::fmax(s1, s2) + c.r;
}

// Normals in these tests carry w = 1.
Vec4 CapUnit(Vec4 v)
{
    qmVectorNormalise(v, v);
    v.w = 1.0f;
    return v;
}

// The best axis so far of a separating-axis test whose first shape is A: the normal points from B to A.
struct CapBestAxis
{
    // Starts at qtriangle::kLargest so the first overlapping axis sets the depth.
    float depth = qtriangle::kLargest;
    Vec4 axis = {0.0f, 0.0f, 0.0f, 1.0f};
    // False when the axis separates.
    bool Test(const Vec4& n, float a0, float a1, float b0, float b1)
    {
        float sign = 0.0f;
        // B's interval goes first and A's second; OverlapAxis gets the depth to lower and a sign
        // to set, and a false return makes every caller stop with no contact.
        if (!qtriangle::OverlapAxis(b0, b1, a0, a1, depth, sign))
            return false;
        // The axis is replaced only when OverlapAxis sets a nonzero sign, which orients n for the
        // stored normal.
        if (sign != 0.0f)
            axis = {sign * n.x, sign * n.y, sign * n.z, 1.0f};
        return true;
    }
};

// Both capsules are reduced to their axes. The closest points of the two segments, tested against
// R (the sum of the radii), decide contact. The record takes their midpoint as the point, B's
// point towards A's as the normal, and R minus their distance as the depth.
int CapCapsulePair(const CapCapsule& A, const CapCapsule& B, uint32_t flags, ContactRecord* contacts)
{
    ContactRecord& c = contacts[0];
    // Cleared before the early returns and never set afterwards, so status is 0 whether or not
    // there is a contact.
    c.status = 0;
    const float R = A.r + B.r;
    // Seeded with the axis starts; the call overwrites them with the closest points on A's and B's
    // axes.
    Vec4 PA = A.p, PB = B.p;
    // A negative result is read as no contact.
    const float d = qmSegmentSegmentClosestPoints(PA, PB, CapAxisOf(A), CapAxisOf(B), R);
    // Thin capsules touch only where their axes meet.
    if (d < 0.0f || (R == 0.0f && d > 0.0f))
        return 0;
    if (flags & CollidePoint)
    {
        c.point.x = (PA.x + PB.x) / 2;
        c.point.y = (PA.y + PB.y) / 2;
        c.point.z = (PA.z + PB.z) / 2;
    }
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & CollideNormal)
    {
        // From B's closest point to A's, so the normal pushes A off B. With CollideUnnormalised
        // set, its length stays the axis distance d.
        Vec4 n = Sub(PA, PB);
        if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
        {
            // Crossing axes: across both of them, or +Z when they are parallel.
            n = Cross(A.a, B.a);
            // This fallback is normalised even when CollideUnnormalised is set.
            if (qmVectorNormalise(n, n) == 0.0f)
                n = qcollide::kDefaultNormal;
        }
        else if (!(flags & CollideUnnormalised))
            qmVectorNormalise(n, n);
        c.normal.x = n.x;
        c.normal.y = n.y;
        c.normal.z = n.z;
    }
    if (flags & CollideDepth)
        c.depth = R - d;
    return 1;
}

// Copies the best axis into the asked-for fields with time 0. It leaves status alone, so callers
// that need it cleared do that first.
void CapWriteAxis(ContactRecord& c, uint32_t flags, const Vec4& point, const CapBestAxis& best)
{
    if (flags & CollidePoint)
    {
        c.point.x = point.x;
        c.point.y = point.y;
        c.point.z = point.z;
    }
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & CollideNormal)
        c.normal = best.axis;
    if (flags & CollideDepth)
        c.depth = best.depth;
}

// A box with centre c and half extents e spans c·n ± k, where k sums each half extent weighted by
// |n| on that axis. With e = (1,2,3) and n = (0,1,0), k = 2, so the span is [c.y - 2, c.y + 2].
void CapBoxInterval(float& lo, float& hi, const Vec4& c, const Vec4& e, const Vec4& n)
{
    const float k = std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
    const float s = Dot3(c, n);
    lo = s - k;
    hi = s + k;
}

// The capsule's deepest point along -n: the end of its axis that lies that way (its middle when n is
// within 0.01 of square to the axis) pushed out by the radius.
Vec4 CapDeepestPoint(const CapCapsule& cap, const Vec4& n)
{
    const Vec4 d = {-n.x, -n.y, -n.z, 0.0f};
    const float along = Dot3(d, cap.a);
    // along = 0.5 takes the far end (k = h), along = 0 the middle (h/2), and along = -0.5 the
    // start (0).
    const float k = along > 0.01f ? cap.h : (along > -0.01f ? cap.h / 2 : 0.0f);
    return {cap.p.x + cap.r * d.x + k * cap.a.x, cap.p.y + cap.r * d.y + k * cap.a.y,
            cap.p.z + cap.r * d.z + k * cap.a.z, 1.0f};
}

// Separating axes of a capsule against an axis-aligned box. It tries the capsule's direction, that
// direction crossed with each box axis, the three box axes, and one axis from the capsule towards
// the box. A gap returns 0; otherwise the shallowest overlap gives normal and depth, pointing from
// box to capsule.
int CapCapsuleAgainstBox(const CapCapsule& cap, const ShapeBoxData& box, uint32_t flags,
                         ContactRecord* contacts)
{
    // Centre and half extents, for projecting the box on axes that are not box axes.
    const Vec4 c = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2,
                    1.0f};
    const Vec4 e = {box.max.x - c.x, box.max.y - c.y, box.max.z - c.z, 0.0f};
    CapBestAxis best;
    float a0, a1, b0, b1;

    const Vec4 along = {cap.a.x, cap.a.y, cap.a.z, 1.0f};
    // Along its own unit direction the capsule spans start - r to start + h + r.
    const float start = Dot3(cap.p, along);
    CapBoxInterval(b0, b1, c, e, along);
    if (!best.Test(along, start - cap.r, start + cap.h + cap.r, b0, b1))
        return 0;
    static constexpr Vec4 units[3] = {
        {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    for (const Vec4& u : units)
    {
        // On an axis square to the capsule direction both axis ends project to s, so the capsule
        // spans s ± r.
        Vec4 n = Cross(cap.a, u);
        // Here the cross product is too short to give a direction; the box-axis loop below still
        // tests that box axis.
        if (qmVectorNormalise(n, n) < kCapCrossAxisMin)
            continue;
        n.w = 1.0f;
        const float s = Dot3(cap.p, n);
        CapBoxInterval(b0, b1, c, e, n);
        if (!best.Test(n, s - cap.r, s + cap.r, b0, b1))
            return 0;
    }
    for (int k = 0; k < 3; ++k)
    {
        CapInterval(a0, a1, cap, units[k]);
        // Along a box axis the box spans min to max directly; (&box.min.x)[k] picks x, y or z by
        // k.
        if (!best.Test(units[k], a0, a1, (&box.min.x)[k], (&box.max.x)[k]))
            return 0;
    }
    // Towards the box from the axis point nearest its centre.
    const ShapeSegmentData axis = CapAxisOf(cap);
    // K starts at the box centre and qmSegmentClosestPoint moves it onto the capsule axis.
    Vec4 K = c;
    qmSegmentClosestPoint(axis, K);
    Vec4 Q = K;
    qmBoxClampPoint(box, Q);
    Vec4 n = Sub(Q, K);
    // When K already lies in the box the clamp leaves Q = K, so the gap is zero and this axis is
    // skipped.
    if (std::sqrt(Dot3(n, n)) > kCapExtraAxisMin)
    {
        n = CapUnit(n);
        CapInterval(a0, a1, cap, n);
        CapBoxInterval(b0, b1, c, e, n);
        if (!best.Test(n, a0, a1, b0, b1))
            return 0;
    }
    // The point is the capsule's deepest along -axis, that is towards the box.
    CapWriteAxis(contacts[0], flags, CapDeepestPoint(cap, best.axis), best);
    return 1;
}

// The oriented capsule-box test in the frame of an oriented box, turned back.
int CapCapsuleAgainstOrientedBox(const CapCapsule& cap, const ShapeOrientedBoxData& ob, uint32_t flags,
                                 ContactRecord* contacts)
{
    // Cleared here because CapCapsuleAgainstBox does not set status.
    contacts[0].status = 0;
    const ShapeFrame frame(ob.orientation);
    const ShapeBoxData local = {{-ob.halfExtents[0], -ob.halfExtents[1], -ob.halfExtents[2], 1.0f},
                                {ob.halfExtents[0], ob.halfExtents[1], ob.halfExtents[2], 1.0f}};
    // The capsule is moved relative to ob.centre and rotated into the box frame, where the box
    // spans -halfExtents to +halfExtents.
    const int k = CapCapsuleAgainstBox(CapInto(cap, frame, ob.centre), local, flags, contacts);
    // Points and normals are rotated back about the frame origin first; the centre is added after,
    // because the points were taken relative to it.
    frame.BackResting(contacts, k, flags, {0.0f, 0.0f, 0.0f, 1.0f});
    for (int i = 0; i < k && (flags & CollidePoint); ++i)
    {
        contacts[i].point.x += ob.centre.x;
        contacts[i].point.y += ob.centre.y;
        contacts[i].point.z += ob.centre.z;
    }
    return k;
}

// An upright cylinder against a capsule, by separating axes.
int CapCylinderAgainstCapsule(const ShapeCylinderData& cyl, const CapCapsule& cap, uint32_t flags,
                              ContactRecord* contacts)
{
    // The cylinder is A, so the normal points from capsule to cylinder. The axes are vertical, the
    // capsule direction, a level direction square to the capsule, and the line between the nearest
    // axis points.
    CapBestAxis best;
    float a0, a1, b0, b1;
    const Vec4 up = {0.0f, 1.0f, 0.0f, 1.0f};
    CapInterval(b0, b1, cap, up);
    // The capsule's vertical span includes its radius; the cylinder's runs base to top.
    if (!best.Test(up, cyl.base.y, cyl.base.y + cyl.height, b0, b1))
        return 0;
    const Vec4 along = {cap.a.x, cap.a.y, cap.a.z, 1.0f};
    const float start = Dot3(cap.p, along);
    qCollisionCylinderInterval(a0, a1, cyl, along);
    if (!best.Test(along, a0, a1, start - cap.r, start + cap.h + cap.r))
        return 0;
    // A vertical capsule has no level direction square to it, so this axis is skipped.
    if (cap.a.x != 0.0f || cap.a.z != 0.0f)
    {
        // (-a.z, 0, a.x) is level and square to a.
        const Vec4 n = CapUnit({-cap.a.z, 0.0f, cap.a.x, 1.0f});
        qCollisionCylinderInterval(a0, a1, cyl, n);
        CapInterval(b0, b1, cap, n);
        if (!best.Test(n, a0, a1, b0, b1))
            return 0;
    }
    const ShapeSegmentData axisA = {cyl.base, {cyl.base.x, cyl.base.y + cyl.height, cyl.base.z, 1.0f}};
    Vec4 PA = cyl.base, PB = cap.p;
    const float d = qmSegmentSegmentClosestPoints(PA, PB, axisA, CapAxisOf(cap), 0.0f);
    // Only a positive distance gives a direction. The contact point below is still the midpoint of
    // PA and PB.
    if (d > 0.0f)
    {
        const Vec4 n = {(PB.x - PA.x) / d, (PB.y - PA.y) / d, (PB.z - PA.z) / d, 1.0f};
        qCollisionCylinderInterval(a0, a1, cyl, n);
        CapInterval(b0, b1, cap, n);
        if (!best.Test(n, a0, a1, b0, b1))
            return 0;
    }
    const Vec4 mid = {(PA.x + PB.x) / 2, (PA.y + PB.y) / 2, (PA.z + PB.z) / 2, 1.0f};
    CapWriteAxis(contacts[0], flags, mid, best);
    return 1;
}

// The cylinder-capsule test in the frame of an oriented cylinder, turned back.
int CapOrientedCylinderAgainstCapsule(const ShapeOrientedCylinderData& cyl, const CapCapsule& cap,
                                      uint32_t flags, ContactRecord* contacts)
{
    // Cleared because the upright test does not set status.
    contacts[0].status = 0;
    const ShapeFrame frame(cyl.orientation);
    // The cylinder is upright at the frame origin; the capsule is moved relative to cyl.position
    // and rotated in.
    const ShapeCylinderData upright = {{0.0f, 0.0f, 0.0f, 1.0f}, cyl.radius, cyl.height};
    const int k = CapCylinderAgainstCapsule(upright, CapInto(cap, frame, cyl.position), flags, contacts);
    // Rotated back about the origin first, then cyl.position is added.
    frame.BackResting(contacts, k, flags, {0.0f, 0.0f, 0.0f, 1.0f});
    for (int i = 0; i < k && (flags & CollidePoint); ++i)
    {
        contacts[i].point.x += cyl.position.x;
        contacts[i].point.y += cyl.position.y;
        contacts[i].point.z += cyl.position.z;
    }
    return k;
}

const ShapeCylinderData& CapUprightOf(const void* shape)
{
    // The pointer must address a ShapeCylinderData; nothing checks it.
    return *static_cast<const ShapeCylinderData*>(shape);
}

const ShapeOrientedCylinderData& CapOrientedOf(const void* shape)
{
    return *static_cast<const ShapeOrientedCylinderData*>(shape);
}
} // namespace

// This and the wrappers below ignore motion, capacity and extra.
int qCollideCapsuleCapsule(const void* a, const void* b, const Vec4*, uint32_t flags, ContactRecord* contacts,
                           int, uintptr_t)
{
    return CapCapsulePair(CapUpright(CapUprightOf(a)), CapUpright(CapUprightOf(b)), flags, contacts);
}

int qCollideCapsuleOrientedCapsule(const void* a, const void* b, const Vec4*, uint32_t flags,
                                   ContactRecord* contacts, int, uintptr_t)
{
    return CapCapsulePair(CapUpright(CapUprightOf(a)), CapOriented(CapOrientedOf(b)), flags, contacts);
}

int qCollideOrientedCapsuleCapsule(const void* a, const void* b, const Vec4*, uint32_t flags,
                                   ContactRecord* contacts, int, uintptr_t)
{
    return CapCapsulePair(CapOriented(CapOrientedOf(a)), CapUpright(CapUprightOf(b)), flags, contacts);
}

int qCollideOrientedCapsuleOrientedCapsule(const void* a, const void* b, const Vec4*, uint32_t flags,
                                           ContactRecord* contacts, int, uintptr_t)
{
    return CapCapsulePair(CapOriented(CapOrientedOf(a)), CapOriented(CapOrientedOf(b)), flags, contacts);
}

// First tries the capsule's axis as a segment against the box, passing motion, capacity and extra
// on. On a hit only the first record's depth grows by the radius. On a miss each of the twelve box
// edges is tested against the axis, and the nearest edge within the radius gives one record.
int qCollideCapsuleBox(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                       ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const ShapeCylinderData& cap = CapUprightOf(a);
    const auto& box = *static_cast<const ShapeBoxData*>(b);
    const Vec4& base = cap.base;
    const ShapeSegmentData axis = {base, {base.x, base.y + cap.height, base.z, base.w}};
    const int k = qCollideSegmentBox(&axis, b, motion, flags, contacts, capacity, extra);
    if (k != 0)
    {
        if (flags & CollideDepth)
            contacts[0].depth += cap.radius;
        return k;
    }

    // The axis misses the box: the box edge nearest to it, if within the radius.
    const Vec4 lo = box.min, hi = box.max;
    // Corners 0-3 lie on the min-z face and 4-7 on the max-z face, each face in order round its
    // rim.
    const Vec4 corner[8] = {
        {lo.x, lo.y, lo.z, 1.0f}, {hi.x, lo.y, lo.z, 1.0f}, {hi.x, hi.y, lo.z, 1.0f},
        {lo.x, hi.y, lo.z, 1.0f}, {lo.x, lo.y, hi.z, 1.0f}, {hi.x, lo.y, hi.z, 1.0f},
        {hi.x, hi.y, hi.z, 1.0f}, {lo.x, hi.y, hi.z, 1.0f},
    };
    // The first eight edges run round each z face; the last four join the faces.
    static constexpr int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    // -1 marks that no edge has been found yet.
    float nearest = -1.0f;
    Vec4 onAxis = base, onEdge = base;
    for (const auto& e : edges)
    {
        // Seeded with base; the call overwrites them with the nearest points on the axis and the
        // edge.
        Vec4 pa = base, pe = base;
        const ShapeSegmentData edge = {corner[e[0]], corner[e[1]]};
        const float d = qmSegmentSegmentClosestPoints(pa, pe, axis, edge, 0.0f);
        // Only a positive distance up to the radius counts; on a tie the first edge found stays.
        if (d > 0.0f && d <= cap.radius && (nearest < 0.0f || d < nearest))
        {
            nearest = d;
            onAxis = pa;
            onEdge = pe;
        }
    }
    if (nearest < 0.0f)
        return 0;
    ContactRecord& c = contacts[0];
    if (flags & CollidePoint)
    {
        c.point.x = (onAxis.x + onEdge.x) / 2;
        c.point.y = (onAxis.y + onEdge.y) / 2;
        c.point.z = (onAxis.z + onEdge.z) / 2;
    }
    if (flags & CollideNormal)
    {
        // From edge to axis, so the normal pushes the capsule off the box; with
        // CollideUnnormalised its length is nearest.
        Vec4 n = Sub(onAxis, onEdge);
        if (!(flags & CollideUnnormalised))
            qmVectorNormalise(n, n);
        c.normal.x = n.x;
        c.normal.y = n.y;
        c.normal.z = n.z;
    }
    if (flags & CollideDepth)
        c.depth = cap.radius - nearest;
    if (flags & CollideTime)
        c.time = 0.0f;
    return 1;
}

int qCollideOrientedCapsuleBox(const void* a, const void* b, const Vec4*, uint32_t flags,
                               ContactRecord* contacts, int, uintptr_t)
{
    return CapCapsuleAgainstBox(CapOriented(CapOrientedOf(a)), *static_cast<const ShapeBoxData*>(b), flags,
                                contacts);
}

int qCollideCapsuleOrientedBox(const void* a, const void* b, const Vec4*, uint32_t flags,
                               ContactRecord* contacts, int, uintptr_t)
{
    return CapCapsuleAgainstOrientedBox(CapUpright(CapUprightOf(a)),
                                        *static_cast<const ShapeOrientedBoxData*>(b), flags, contacts);
}

int qCollideOrientedCapsuleOrientedBox(const void* a, const void* b, const Vec4*, uint32_t flags,
                                       ContactRecord* contacts, int, uintptr_t)
{
    return CapCapsuleAgainstOrientedBox(CapOriented(CapOrientedOf(a)),
                                        *static_cast<const ShapeOrientedBoxData*>(b), flags, contacts);
}

// Both shapes are upright and the cylinder is A. It tests a vertical axis and a level axis between
// the base centres. When the vertical spans of the two axes miss, it also tests the line from the
// nearer cylinder cap centre to the capsule's nearer end.
int qCollideCylinderCapsule(const void* a, const void* b, const Vec4*, uint32_t flags,
                            ContactRecord* contacts, int, uintptr_t)
{
    const ShapeCylinderData& A = CapUprightOf(a);
    const ShapeCylinderData& B = CapUprightOf(b);
    const Vec4& P = A.base;
    const Vec4& K = B.base;
    CapBestAxis best;
    const Vec4 up = {0.0f, 1.0f, 0.0f, 1.0f};
    if (!best.Test(up, P.y, P.y + A.height, K.y - B.radius, K.y + B.height + B.radius))
        return 0;
    Vec4 g = {K.x - P.x, 0.0f, K.z - P.z, 1.0f};
    // The bases share a vertical line, so +X is used with both spans centred on 0; these overlap
    // for non-negative radii.
    if (g.x == 0.0f && g.z == 0.0f)
    {
        g = {1.0f, 0.0f, 0.0f, 1.0f};
        if (!best.Test(g, -A.radius, A.radius, -B.radius, B.radius))
            return 0;
    }
    else
    {
        g = CapUnit(g);
        const float pg = Dot3(P, g), kg = Dot3(K, g);
        if (!best.Test(g, pg - A.radius, pg + A.radius, kg - B.radius, kg + B.radius))
            return 0;
    }
    const float tA = P.y + A.height, tB = K.y + B.height;
    Vec4 point;
    // The axes' heights overlap, so the point is on the cylinder's side facing the capsule, at mid
    // overlap. Example: cylinder 0-2 and capsule axis 1-3 give height 1.5.
    if (P.y <= tB && K.y <= tA)
    {
        point = {P.x + A.radius * g.x, (std::fmax(P.y, K.y) + std::fmin(tA, tB)) / 2, P.z + A.radius * g.z,
                 1.0f};
    }
    else
    {
        Vec4 v;
        // The capsule starts above the cylinder's top: v runs from the top centre to the capsule
        // base, and the point is halfway along it.
        if (K.y > tA)
        {
            v = {K.x - P.x, K.y - tA, K.z - P.z, 0.0f};
            point = {K.x - v.x / 2, K.y - v.y / 2, K.z - v.z / 2, 1.0f};
        }
        else
        {
            // The capsule's top is below the cylinder base: v runs from the cylinder base to that
            // top, and the point is halfway along it.
            v = {K.x - P.x, tB - P.y, K.z - P.z, 0.0f};
            point = {P.x + v.x / 2, P.y + v.y / 2, P.z + v.z / 2, 1.0f};
        }
        v = CapUnit(v);
        float a0, a1, b0, b1;
        qCollisionCylinderInterval(a0, a1, A, v);
        qmCapsuleProjectInterval(b0, b1, B, v);
        if (!best.Test(v, a0, a1, b0, b1))
            return 0;
    }
    CapWriteAxis(contacts[0], flags, point, best);
    return 1;
}

int qCollideCylinderOrientedCapsule(const void* a, const void* b, const Vec4*, uint32_t flags,
                                    ContactRecord* contacts, int, uintptr_t)
{
    return CapCylinderAgainstCapsule(CapUprightOf(a), CapOriented(CapOrientedOf(b)), flags, contacts);
}

int qCollideOrientedCylinderCapsule(const void* a, const void* b, const Vec4*, uint32_t flags,
                                    ContactRecord* contacts, int, uintptr_t)
{
    return CapOrientedCylinderAgainstCapsule(CapOrientedOf(a), CapUpright(CapUprightOf(b)), flags, contacts);
}

int qCollideOrientedCylinderOrientedCapsule(const void* a, const void* b, const Vec4*, uint32_t flags,
                                            ContactRecord* contacts, int, uintptr_t)
{
    return CapOrientedCylinderAgainstCapsule(CapOrientedOf(a), CapOriented(CapOrientedOf(b)), flags,
                                             contacts);
}

// Defines name to hand every argument to qCollideSwapped instantiated with forward, the test for
// the same two shapes in the other order.
#define Q_EXCHANGE(name, forward)                                                                            \
    int name(const void* a, const void* b, const Vec4* motion, uint32_t flags, ContactRecord* contacts,      \
             int capacity, uintptr_t extra)                                                                  \
    {                                                                                                        \
        return qCollideSwapped<forward>(a, b, motion, flags, contacts, capacity, extra);                     \
    }

// Each test here forwards to the one with its two shape kinds in the opposite order.
Q_EXCHANGE(qCollideBoxCapsule, qCollideCapsuleBox)
Q_EXCHANGE(qCollideBoxOrientedCapsule, qCollideOrientedCapsuleBox)
Q_EXCHANGE(qCollideOrientedBoxCapsule, qCollideCapsuleOrientedBox)
Q_EXCHANGE(qCollideOrientedBoxOrientedCapsule, qCollideOrientedCapsuleOrientedBox)
Q_EXCHANGE(qCollideCapsuleCylinder, qCollideCylinderCapsule)
Q_EXCHANGE(qCollideCapsuleOrientedCylinder, qCollideOrientedCylinderCapsule)
Q_EXCHANGE(qCollideOrientedCapsuleCylinder, qCollideCylinderOrientedCapsule)
Q_EXCHANGE(qCollideOrientedCapsuleOrientedCylinder, qCollideOrientedCylinderOrientedCapsule)
