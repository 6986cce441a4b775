// Segments against spheres, capsules, cylinders and cones.
#include "physics/collision/qCollideSegmentRound.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/qCollidePointRound.h"
#include "physics/collision/qPlanar.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qmPrimitives.h"
#include "physics/collision/qmSegmentSegment.h"

#include <cmath>

namespace
{
// Spheres whose radius is below this are tested as a bare point through qCollideSegmentPoint, with
// the same motion and extra.
constexpr float kPointRadius = 1e-5f;

using qcollide::CopyWanted;
using qcollide::Cross;
using qcollide::Dot3;
using qcollide::kDefaultNormal;
using qcollide::kTolerance;
using qcollide::Sub;
using qcollide::WriteContact;

// Exact comparison of x, y and z only; w is ignored. Used to catch cross products that vanish when
// two directions are parallel.
bool IsZero(const Vec4& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Normalises x, y and z and then forces w to 1, matching the w of 1 that contact normals carry
// throughout this file.
Vec4 Unit(Vec4 v)
{
    qmVectorNormalise(v, v);
    v.w = 1.0f;
    return v;
}

// The untyped shape pointer must point at a ShapeSegmentData; nothing here checks that.
const ShapeSegmentData& SegmentOf(const void* shape)
{
    return *static_cast<const ShapeSegmentData*>(shape);
}

// The sphere's centre against a segment moving by m: its two ends against the sphere and the sphere's
// centre against the side of the cylinder of radius r around the segment.
int SweptSphere(const ShapeSegmentData& s, const ShapeSphereData& sphere, const Vec4& m, uint32_t flags,
                ContactRecord* contacts, int capacity)
{
    // At most three candidates: one per segment end, plus one for the side of the cylinder around
    // the segment.
    ContactRecord candidates[3] = {};
    int n = 0;
    const ShapePointData ends[2] = {{s.start}, {s.end}};
    for (const ShapePointData& end : ends)
        n += qCollidePointSphere(&end, &sphere, &m, flags, &candidates[n], 1, 0);

    // The centre moves by -m relative to the segment; the cylinder test's normal points from the segment
    // towards the centre and is turned round to point from the sphere towards the segment.
    ShapeOrientedCylinderData around;
    // A cylinder whose radius is the sphere's, built around the segment. A segment end touching
    // the sphere is the same event as the sphere's centre reaching this cylinder.
    qShapeCapsuleFromSegment(around, s, sphere.radius);
    const ShapePointData centre = {sphere.centre};
    const Vec4 back = {-m.x, -m.y, -m.z, m.w};
    ContactRecord& side = candidates[n];
    // Normal and time are forced on because the lines below read side.normal and side.time even
    // when the caller did not ask for them. SideOnly leaves the end caps to the end tests above.
    if (qCollidePointOrientedCylinder(&centre, &around, &back,
                                      flags | CollideSideOnly | CollideNormal | CollideTime, &side, 1, 0))
    {
        const Vec4& K = sphere.centre;
        const float r = sphere.radius;
        if (flags & CollidePoint)
        {
            // Where the segment's start lies at the contact time, relative to the centre. The sign
            // of its dot with the normal picks which side of the sphere the point lies on.
            const Vec4 reach = {s.start.x + side.time * m.x - K.x, s.start.y + side.time * m.y - K.y,
                                s.start.z + side.time * m.z - K.z, 0.0f};
            const float k = Dot3(side.normal, reach) > 0.0f ? r : -r;
            // The contact point lies on the sphere's surface, r along the normal from the centre.
            side.point = {K.x + k * side.normal.x, K.y + k * side.normal.y, K.z + k * side.normal.z, 1.0f};
        }
        side.normal = {-side.normal.x, -side.normal.y, -side.normal.z, side.normal.w};
        ++n;
    }
    // Exchange sort by time, ascending, so the earliest contacts survive the cut to capacity.
    // Without CollideTime the order stays: ends first, then the side.
    if (n > 1 && (flags & CollideTime))
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (candidates[j].time < candidates[i].time)
                {
                    const ContactRecord t = candidates[i];
                    candidates[i] = candidates[j];
                    candidates[j] = t;
                }
    // Surplus candidates are dropped. The result never exceeds capacity.
    const int out = n < capacity ? n : capacity;
    for (int i = 0; i < out; ++i)
        CopyWanted(contacts[i], candidates[i], flags);
    return out;
}

// dist(K, segment): the nearer end when K lies beyond it, else the line distance h.
float SegmentDistance(const Vec4& K, const ShapeSegmentData& s, float h)
{
    // Example: the segment runs from (0,0,0) to (10,0,0) and K is (12,3,0). Then |k1|² is 13 and
    // |k0|² is 153, so the end is nearer. Its dot with dA is 20, which is not negative, so the
    // result is √13 ≈ 3.61. For K = (5,3,0) that dot is −50, so h is returned.
    const Vec4 dA = Sub(s.end, s.start);
    const Vec4 k0 = Sub(K, s.start), k1 = Sub(K, s.end);
    if (Dot3(k1, k1) <= Dot3(k0, k0))
        return Dot3(k1, dA) >= 0.0f ? std::sqrt(Dot3(k1, k1)) : h;
    return Dot3(k0, dA) <= 0.0f ? std::sqrt(Dot3(k0, k0)) : h;
}

using Frame = qcollide::ShapeFrame;

// The height on the segment above a point (px, pz) of its projection: interpolated by x, or by z when the
// segment's ends share x.
float LiftedHeight(const ShapeSegmentData& s, float px, float pz)
{
    const Vec4& A0 = s.start;
    const Vec4& A1 = s.end;
    float w0, w1;
    // Each end is weighted by the distance from the other end. Example: the ends are at x 0 (y 0)
    // and x 4 (y 8), with px 1. Then w0 is 3 and w1 is 1, so the height is 8/4 = 2. Callers skip
    // nearly vertical segments, whose projections collapse to a point.
    if (A0.x != A1.x)
    {
        w0 = std::fabs(A1.x - px);
        w1 = std::fabs(A0.x - px);
    }
    else
    {
        w0 = std::fabs(A1.z - pz);
        w1 = std::fabs(A0.z - pz);
    }
    return (A0.y * w0 + A1.y * w1) / (w0 + w1);
}

// The side of an upright cylinder or capsule: the projected segment against the circle, each crossing
// lifted onto the segment and kept between the two heights. Adds to count, stops at the capacity.
int SideCrossings(const ShapeSegmentData& s, const ShapeCylinderData& shape, uint32_t flags,
                  ContactRecord* contacts, int count, int capacity)
{
    // Drops y, so the test runs in the XZ plane where an upright shape's side is a circle.
    const float seg2[4] = {s.start.x, s.start.z, s.end.x, s.end.z};
    const float circle[3] = {shape.base.x, shape.base.z, shape.radius};
    PlanarContact planar[2];
    // Normal and point are always requested, because the lifting and the record below need them.
    const uint32_t planarFlags =
        (flags & (CollideUnnormalised | CollideDepth)) | CollideNormal | CollidePoint;
    const int n = qPlanarSegmentVsCircle(seg2, circle, nullptr, 0.0f, nullptr, planarFlags, planar, 2);
    for (int i = 0; i < n && count < capacity; ++i)
    {
        const float px = planar[i].point[0], pz = planar[i].point[1];
        const float y = LiftedHeight(s, px, pz);
        // Crossings above the top or below the base of the shape are skipped, and they use up no
        // capacity.
        if (!(shape.base.y <= y && y <= shape.base.y + shape.height))
            continue;
        ContactRecord& c = contacts[count];
        // The first record ORs into the status that the caller already set on contacts[0]. Later
        // records replace theirs.
        c.status = count == 0 ? c.status | planar[i].status : planar[i].status;
        if (flags & CollideNormal)
            c.normal = {planar[i].normal[0], 0.0f, planar[i].normal[1], 1.0f};
        c.point = {px, y, pz, 1.0f};
        // The test is static, so any requested time is 0.
        if (flags & CollideTime)
            c.time = 0.0f;
        if (flags & CollideDepth)
            c.depth = planar[i].depth;
        ++count;
    }
    return count;
}

bool NearVertical(const ShapeSegmentData& s)
{
    // Both x and z agree within kTolerance. The segment's projection onto XZ is then nearly a
    // point, so no side crossing can be lifted from it.
    return std::fabs(s.start.x - s.end.x) <= kTolerance && std::fabs(s.start.z - s.end.z) <= kTolerance;
}

int SegmentUprightCapsule(const ShapeSegmentData& s, const ShapeCylinderData& capsule, uint32_t flags,
                          ContactRecord* contacts)
{
    ContactRecord& c = contacts[0];
    // Cleared first, so every early return leaves a record that reads as empty.
    c.status = 0;
    const Vec4& B = capsule.base;
    // Most pairs of a sweep are far apart: when the boxes of the segment and the axis are more than r
    // apart along an axis (with slack for rounding), so are the closest points.
    const float reach = capsule.radius * 1.001f + 1e-5f;
    const float top = B.y + capsule.height;
    if (std::fmin(s.start.x, s.end.x) - B.x > reach || B.x - std::fmax(s.start.x, s.end.x) > reach ||
        std::fmin(s.start.z, s.end.z) - B.z > reach || B.z - std::fmax(s.start.z, s.end.z) > reach ||
        std::fmin(s.start.y, s.end.y) - top > reach || B.y - std::fmax(s.start.y, s.end.y) > reach)
        return 0;
    const ShapeSegmentData axis = {B, {B.x, top, B.z, 1.0f}};
    Vec4 pA = {}, pB = {};
    // The axis is a segment from the base to the top at the same x and z. A negative result is
    // taken as no contact.
    const float d = qmSegmentSegmentClosestPoints(pA, pB, s, axis, capsule.radius);
    if (d < 0.0f)
        return 0;
    // Points from the nearest point on the axis towards the nearest point on the segment.
    Vec4 n = Sub(pA, pB);
    n.w = 1.0f;
    if (IsZero(n))
    {
        // The segment crosses the axis: across both, or +Z when they are parallel.
        n = Cross(Sub(s.end, s.start), {0.0f, 1.0f, 0.0f, 0.0f});
        n = IsZero(n) ? kDefaultNormal : Unit(n);
    }
    else if (!(flags & CollideUnnormalised))
        qmVectorNormalise(n, n);
    // The reported point lies halfway between the two closest points, and the depth is the radius
    // minus their distance.
    const Vec4 mid = {(pA.x + pB.x) * 0.5f, (pA.y + pB.y) * 0.5f, (pA.z + pB.z) * 0.5f, 1.0f};
    WriteContact(c, flags, mid, n, capsule.radius - d);
    return 1;
}

int SegmentUprightCylinder(const ShapeSegmentData& s, const ShapeCylinderData& cyl, uint32_t flags,
                           ContactRecord* contacts, int capacity)
{
    const Vec4& B = cyl.base;
    const float r = cyl.radius;
    int count = 0;
    if (!(flags & CollideSideOnly))
    {
        // The top comes first (k 0), then the base (k 1). The normals and the depth rule below
        // depend on this order.
        const float planes[2] = {B.y + cyl.height, B.y};
        for (int k = 0; k < 2; ++k)
        {
            const float ca = s.start.y - planes[k], cb = s.end.y - planes[k];
            // Only a strict change of sign counts. A segment with an end exactly on a cap's plane
            // gets no cap record.
            if (!((ca < 0.0f && cb > 0.0f) || (ca > 0.0f && cb < 0.0f)))
                continue;
            // Example: the start is 1 below the plane and the end is 3 above it. Then X is (1·end
            // + 3·start)/4, whose height is 0, on the plane.
            const float wa = std::fabs(ca), wb = std::fabs(cb), sum = wa + wb;
            const Vec4 X = {(wa * s.end.x + wb * s.start.x) / sum, (wa * s.end.y + wb * s.start.y) / sum,
                            (wa * s.end.z + wb * s.start.z) / sum, 1.0f};
            const float ex = X.x - B.x, ez = X.z - B.z;
            // The crossing must fall strictly inside the cap's disc.
            if (!(ex * ex + ez * ez < r * r))
                continue;
            // Top: how far the lower end lies below it; bottom: how far the upper end lies above it.
            const float depth = k == 0 ? (ca < 0.0f ? -ca : -cb) : (ca > 0.0f ? ca : cb);
            ContactRecord& c = contacts[count];
            c.status = 0;
            // The point is stored even when the caller left CollidePoint off, because the merge
            // below reads both records' points.
            c.point = X;
            WriteContact(c, flags & ~CollidePoint, X, {0.0f, k == 0 ? 1.0f : -1.0f, 0.0f, 1.0f}, depth);
            if (++count == capacity)
                return count;
        }
    }
    // If both caps were crossed, the side is not tested.
    if (count < 2)
    {
        if (NearVertical(s))
            return count;
        count = SideCrossings(s, cyl, flags, contacts, count, capacity);
    }
    // A manifold request keeps every record. Without one, only exactly two records get merged.
    if ((flags & CollideManifold) || count != 2)
        return count;

    // Two contacts become one: the solid disc against the chord between them.
    const Vec4 P0 = contacts[0].point, P1 = contacts[1].point;
    const float circle[3] = {B.x, B.z, r};
    const float chord[4] = {P0.x, P0.z, P1.x, P1.z};
    PlanarContact merged;
    const uint32_t mergeFlags = (flags & (CollidePoint | CollideNormal | CollideDepth)) | CollideSolid;
    // If the disc and the chord give no result, the two records are left as they are.
    if (!qPlanarCircleVsSegment(circle, chord, nullptr, 0.0f, nullptr, mergeFlags, &merged, 1))
        return count;
    ContactRecord& c = contacts[0];
    if (flags & CollideNormal)
        c.normal = {-merged.normal[0], 0.0f, -merged.normal[1], 1.0f};
    if (flags & CollidePoint)
    {
        const float px = merged.point[0], pz = merged.point[1];
        Vec4 p;
        // The merged XZ point is lifted onto the 3D line between the two records, weighted by x.
        // If their x values agree it is weighted by z, and if their z values agree as well the
        // point is placed at the middle of the height.
        if (P0.x != P1.x)
        {
            const float w0 = std::fabs(P1.x - px), w1 = std::fabs(P0.x - px), sum = w0 + w1;
            p = {(P0.x * w0 + P1.x * w1) / sum, (P0.y * w0 + P1.y * w1) / sum, (P0.z * w0 + P1.z * w1) / sum,
                 1.0f};
        }
        else if (P0.z != P1.z)
        {
            // Between the heights of the two caps, not those of the two records.
            const float y0 = B.y + cyl.height, y1 = B.y;
            const float w0 = std::fabs(P1.z - pz), w1 = std::fabs(P0.z - pz), sum = w0 + w1;
            p = {(P0.x * w0 + P1.x * w1) / sum, (y0 * w0 + y1 * w1) / sum, (P0.z * w0 + P1.z * w1) / sum,
                 1.0f};
        }
        else
            p = {P0.x, B.y + cyl.height * 0.5f, P0.z, 1.0f};
        c.point = p;
    }
    if (flags & CollideDepth)
        c.depth = merged.depth;
    // One record is reported; contacts[1] may still hold the second, unmerged one.
    return 1;
}

int SegmentOrientedCylinder(const void* a, const void* b, uint32_t flags, ContactRecord* contacts,
                            int capacity)
{
    const ShapeSegmentData& s = SegmentOf(a);
    const auto& shape = *static_cast<const ShapeOrientedCylinderData*>(b);
    // Cleared before the test, because SideCrossings ORs its first status into this record.
    contacts[0].status = 0;
    const Frame R(shape.orientation);
    const ShapeCylinderData upright = {shape.position, shape.radius, shape.height};
    // Both ends are mapped into the shape's frame about its position. There the shape becomes the
    // upright cylinder above, which also has its base at shape.position.
    const ShapeSegmentData local = {R.Into(s.start, shape.position), R.Into(s.end, shape.position)};
    const int n = SegmentUprightCylinder(local, upright, flags, contacts, capacity);
    // Maps the n records back out of the frame.
    R.BackResting(contacts, n, flags, shape.position);
    return n;
}
} // namespace

int qCollideSegmentSphere(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                          ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const ShapeSegmentData& s = SegmentOf(a);
    const auto& sphere = *static_cast<const ShapeSphereData*>(b);
    const Vec4& K = sphere.centre;
    const float r = sphere.radius;
    // Such a sphere is handled by the point test, which receives the motion and extra unchanged.
    if (r < kPointRadius)
    {
        const ShapePointData point = {K};
        return qCollideSegmentPoint(a, &point, motion, flags, contacts, capacity, extra);
    }
    contacts[0].status = 0;
    const Vec4 dA = Sub(s.end, s.start);
    Vec4 u = dA;
    // The value returned by normalising serves as the segment's length, bounding the projection
    // below.
    const float len = qmVectorNormalise(u, dA);
    const Vec4 d0 = Sub(K, s.start), d1 = Sub(K, s.end);

    if (!(flags & CollideManifold))
    {
        // This is zero when K lies on the segment's line. In that case e keeps kDefaultNormal and
        // h stays 0.
        const Vec4 c = Cross(dA, d0);
        Vec4 e = kDefaultNormal;
        float h = 0.0f;
        if (!IsZero(c))
        {
            // The unit direction from the line towards K, perpendicular to the segment. It makes h
            // the distance from K to the line, never negative.
            e = Unit(Cross(c, dA));
            h = Dot3(e, d0);
        }
        const float along = Dot3(u, d0);
        // Rejects the pair if K lies more than r from the line, or more than r before the start or
        // past the end. The sweep then gets its turn.
        if (!(h > r || along < -r || along > len + r))
        {
            ContactRecord& out = contacts[0];
            // K projects onto the segment. The contact is the foot of the perpendicular, with a
            // normal from the sphere towards the line and depth r − |h|.
            if (0.0f <= along && along <= len)
            {
                WriteContact(out, flags, {K.x - h * e.x, K.y - h * e.y, K.z - h * e.z, 1.0f},
                             {-e.x, -e.y, -e.z, 1.0f}, r - std::fabs(h));
                return 1;
            }
            const bool beyond = along > len;
            const Vec4& end = beyond ? s.end : s.start;
            const Vec4& toK = beyond ? d1 : d0;
            const float dist = std::sqrt(Dot3(toK, toK));
            // Past an end but more than r from it. Control falls through to the sweep below.
            if (!(dist > r))
            {
                WriteContact(out, flags, end, Unit(Sub(end, K)), r - dist);
                return 1;
            }
        }
    }
    else
    {
        const Vec4 p = Cross(u, d0);
        Vec4 e;
        float h = 0.0f;
        if (IsZero(p))
            e = Cross(Unit(Cross(u, {0.0f, 0.0f, 1.0f, 0.0f})), u);
        else
        {
            // (u × d0) × u points along d0's part perpendicular to u. This means h = Dot3(e, d0)
            // is the distance from K to the line.
            e = Cross(Unit(p), u);
            h = Dot3(e, d0);
        }
        const float a0 = Dot3(d0, dA);
        const float r2 = r * r;
        // Apart if K is more than r from the line, or lies before the start with the start outside
        // the sphere, or past the end with the end outside.
        const bool apart = std::fabs(h) > r || (a0 < 0.0f && Dot3(d0, d0) > r2) ||
                           (a0 >= 0.0f && Dot3(d1, dA) > 0.0f && Dot3(d1, d1) > r2);
        if (!apart)
        {
            // The gap between r and K's distance to the segment, as an absolute value, so it is
            // positive whether that distance is above or below r.
            const float depth = std::fabs(SegmentDistance(K, s, std::fabs(h)) - r);
            // With both ends strictly inside, one record is written at the midpoint. If the
            // midpoint is exactly at K, kDefaultNormal is used.
            if (Dot3(d0, d0) < r2 && Dot3(d1, d1) < r2)
            {
                // Wholly inside: the midpoint.
                const Vec4 M = {(s.start.x + s.end.x) * 0.5f, (s.start.y + s.end.y) * 0.5f,
                                (s.start.z + s.end.z) * 0.5f, 1.0f};
                Vec4 n = kDefaultNormal;
                if (!(M.x == K.x && M.y == K.y && M.z == K.z))
                {
                    n = Sub(M, K);
                    n.w = 1.0f;
                    if (!(flags & CollideUnnormalised))
                        qmVectorNormalise(n, n);
                }
                WriteContact(contacts[0], flags, M, n, depth);
                return 1;
            }
            const Vec4 F = {K.x - h * e.x, K.y - h * e.y, K.z - h * e.z, 1.0f};
            // Half the chord that the sphere cuts from the line. The two X points are where the
            // line enters and leaves the sphere.
            const float half = std::sqrt(r2 - h * h);
            const Vec4 X[2] = {{F.x + half * u.x, F.y + half * u.y, F.z + half * u.z, 1.0f},
                               {F.x - half * u.x, F.y - half * u.y, F.z - half * u.z, 1.0f}};
            // Equal points occur when the line only grazes the sphere (h equal to r). That gives
            // one candidate instead of two.
            const int candidates = (X[0].x == X[1].x && X[0].y == X[1].y && X[0].z == X[1].z) ? 1 : 2;
            ShapeBoxData box = {};
            // The crossings lie on the line, so the test against the segment's bounding box, with
            // kTolerance slack, keeps only those on the segment.
            qmVec3MinMax(box.min, box.max, s.start, s.end);
            int count = 0;
            for (int i = 0; i < candidates && count < capacity; ++i)
            {
                const Vec4& x = X[i];
                if (!(x.x >= box.min.x - kTolerance && x.x <= box.max.x + kTolerance &&
                      x.y >= box.min.y - kTolerance && x.y <= box.max.y + kTolerance &&
                      x.z >= box.min.z - kTolerance && x.z <= box.max.z + kTolerance))
                    continue;
                Vec4 n = Sub(x, K);
                n.w = 1.0f;
                if (!(flags & CollideUnnormalised))
                    qmVec3DivideTo(n, n, r);
                contacts[count].status = 0;
                WriteContact(contacts[count], flags, x, n, depth);
                ++count;
            }
            // This may be 0 when neither crossing lies on the segment. The sweep is not tried on
            // this path.
            return count;
        }
    }
    // Reached when the static test found nothing. The sweep runs only when a motion is given.
    if (!motion)
        return 0;
    return SweptSphere(s, sphere, *motion, flags, contacts, capacity);
}

int qCollideSphereSegment(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                          ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // The sphere-first order reuses the segment-first test through qCollideSwapped, and passes the
    // motion on.
    return qCollideSwapped<qCollideSegmentSphere>(a, b, motion, flags, contacts, capacity, extra);
}

int qCollideSegmentCapsuleCrossings(const void* a, const void* b, const Vec4*, uint32_t flags,
                                    ContactRecord* contacts, int capacity, uintptr_t)
{
    const ShapeSegmentData& s = SegmentOf(a);
    const auto& capsule = *static_cast<const ShapeCylinderData*>(b);
    const Vec4& B = capsule.base;
    const uint32_t f =
        (flags & (CollideUnnormalised | CollideDepth)) | CollideManifold | CollideNormal | CollidePoint;
    int count = 0;
    // The end spheres, each kept only on its outer half.
    for (int k = 0; k < 2; ++k)
    {
        const float y = k == 0 ? B.y : B.y + capsule.height;
        const ShapeSphereData end = {{B.x, y, B.z, B.w}, capsule.radius};
        const int first = count;
        // count equals first here. Each sphere writes after the records already kept and may use
        // only the remaining capacity.
        const int n = qCollideSegmentSphere(&s, &end, nullptr, f, contacts + first, capacity - first, 0);
        for (int i = 0; i < n; ++i)
        {
            const ContactRecord& c = contacts[first + i];
            // The bottom sphere keeps only points below the base, and the top sphere only points
            // above the top. The rest of each sphere lies within the side and is covered by
            // SideCrossings.
            if (k == 0 ? !(c.point.y < y) : !(c.point.y > y))
                continue;
            // Kept records are packed down in place over the rejected ones.
            ContactRecord& kept = contacts[count];
            if (&kept != &c)
                kept = c;
            if (flags & CollideTime)
                kept.time = 0.0f;
            ++count;
        }
        if (count == capacity)
            return count;
    }
    // A nearly vertical segment has no side crossing to lift, so only the end records are
    // returned.
    if (NearVertical(s))
        return count;
    return SideCrossings(s, capsule, flags, contacts, count, capacity);
}

int qCollideSegmentCapsule(const void* a, const void* b, const Vec4*, uint32_t flags, ContactRecord* contacts,
                           int, uintptr_t)
{
    // At most one record is written, to contacts[0], so the capacity is not consulted.
    return SegmentUprightCapsule(SegmentOf(a), *static_cast<const ShapeCylinderData*>(b), flags, contacts);
}

int qCollideCapsuleSegment(const void* a, const void* b, const Vec4*, uint32_t flags, ContactRecord* contacts,
                           int capacity, uintptr_t extra)
{
    // Static: the time is 0, so there is no point to move.
    return qCollideSwapped<qCollideSegmentCapsule>(a, b, nullptr, flags, contacts, capacity, extra);
}

int qCollideSegmentOrientedCapsule(const void* a, const void* b, const Vec4*, uint32_t flags,
                                   ContactRecord* contacts, int capacity, uintptr_t)
{
    const ShapeSegmentData& s = SegmentOf(a);
    const auto& shape = *static_cast<const ShapeOrientedCylinderData*>(b);
    contacts[0].status = 0;
    const Frame R(shape.orientation);
    const ShapeCylinderData upright = {shape.position, shape.radius, shape.height};
    const ShapeSegmentData local = {R.Into(s.start, shape.position), R.Into(s.end, shape.position)};
    // A manifold request gets the end-sphere and side crossings. Otherwise the single
    // closest-point record is returned.
    const int n = (flags & CollideManifold) ? qCollideSegmentCapsuleCrossings(&local, &upright, nullptr,
                                                                              flags, contacts, capacity, 0)
                                            : SegmentUprightCapsule(local, upright, flags, contacts);
    // The records are mapped back out of the capsule's frame, as for the oriented cylinder.
    R.BackResting(contacts, n, flags, shape.position);
    return n;
}

int qCollideOrientedCapsuleSegment(const void* a, const void* b, const Vec4*, uint32_t flags,
                                   ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // The motion is dropped, because the capsule tests are static.
    return qCollideSwapped<qCollideSegmentOrientedCapsule>(a, b, nullptr, flags, contacts, capacity, extra);
}

int qCollideSegmentCylinder(const void* a, const void* b, const Vec4*, uint32_t flags,
                            ContactRecord* contacts, int capacity, uintptr_t)
{
    // Static: the motion is ignored, and cap and side records are limited by capacity.
    return SegmentUprightCylinder(SegmentOf(a), *static_cast<const ShapeCylinderData*>(b), flags, contacts,
                                  capacity);
}

int qCollideCylinderSegment(const void* a, const void* b, const Vec4*, uint32_t flags,
                            ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // The cylinder-first order reuses the segment-first test with no motion.
    return qCollideSwapped<qCollideSegmentCylinder>(a, b, nullptr, flags, contacts, capacity, extra);
}

int qCollideSegmentOrientedCylinder(const void* a, const void* b, const Vec4*, uint32_t flags,
                                    ContactRecord* contacts, int capacity, uintptr_t)
{
    // Static, in the cylinder's own frame.
    return SegmentOrientedCylinder(a, b, flags, contacts, capacity);
}

int qCollideOrientedCylinderSegment(const void* a, const void* b, const Vec4*, uint32_t flags,
                                    ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // The oriented-cylinder-first order goes through qCollideSwapped with no motion.
    return qCollideSwapped<qCollideSegmentOrientedCylinder>(a, b, nullptr, flags, contacts, capacity, extra);
}

int qCollideSegmentOrientedCone(const void* a, const void* b, const Vec4*, uint32_t flags,
                                ContactRecord* contacts, int capacity, uintptr_t)
{
    // The oriented cone takes the same path as the oriented cylinder, using the shape's radius and
    // height as an upright cylinder's.
    return SegmentOrientedCylinder(a, b, flags, contacts, capacity);
}

int qCollideOrientedConeSegment(const void* a, const void* b, const Vec4*, uint32_t flags,
                                ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // The cone-first order goes through qCollideSwapped with no motion, so it gets the same
    // cylinder-shaped result.
    return qCollideSwapped<qCollideSegmentOrientedCone>(a, b, nullptr, flags, contacts, capacity, extra);
}
