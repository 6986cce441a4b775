// Contact tests of points: against points, segments, triangles, boxes, oriented boxes and spheres.
#include "physics/collision/qCollidePoint.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qmPrimitives.h"

#include <cmath>

namespace
{
constexpr float kPlaneTolerance = 0.002f; // distance from a triangle's plane, and barycentric slack
// This is an absolute bound on |(d . e)^2 - |d|^2 |e|^2| in the segment-point test. Unlike the
// relative window of the point-segment test, it does not scale with the segment's length.
constexpr float kCollinearAbsolute = 0.1f;

using qcollide::Dot3;
using qcollide::kDefaultNormal;
using qcollide::kDegenerate;
using qcollide::PointOf;
using qcollide::Sub;

void NormaliseUnless(Vec4& v, uint32_t flags)
{
    // With CollideUnnormalised the vector keeps its length.
    if (!(flags & CollideUnnormalised))
        qmVectorNormalise(v, v);
}

// The static contact of a point lying on the other shape.
void WriteStatic(ContactRecord& c, uint32_t flags, const Vec4& point, const Vec4& normal)
{
    // Depth is 0 because the point only touches.
    qcollide::WriteContact(c, flags, point, normal, 0.0f);
}

using qcollide::CopyWanted;

// e x (0, 0, 1): horizontal and across the segment; (1, 0, 0) for a segment along z.
Vec4 SegmentNormal(const Vec4& e, uint32_t flags)
{
    // e x (0, 0, 1) is (e.y, -e.x, 0), which vanishes for a segment along z, hence the fixed (1,
    // 0, 0). For example, e = (1, 0, 0) gives (0, -1, 0). w is 1 either way.
    if (e.x == 0.0f && e.y == 0.0f)
        return {1.0f, 0.0f, 0.0f, 1.0f};
    Vec4 n = {0.0f, 0.0f, 0.0f, 1.0f};
    qmVec3CrossTo(n, e, {0.0f, 0.0f, 1.0f, 0.0f});
    NormaliseUnless(n, flags);
    return n;
}

ShapeBoxData BoundsOf(const ShapeSegmentData& s)
{
    ShapeBoxData box = {};
    // The box spans the two ends on each axis.
    qmVec3MinMax(box.min, box.max, s.start, s.end);
    return box;
}

// The inclusive yes/no box question of the segment tests (flags 0: nothing is written).
bool InBounds(const Vec4& p, const ShapeSegmentData& s)
{
    ShapeBoxData box = BoundsOf(s);
    ShapePointData point = {p};
    ContactRecord scratch;
    // The point-box test, with no motion and flags 0, only answers inside or not, counting the
    // faces as inside. The scratch record takes anything it writes.
    return qCollidePointBox(&point, &box, nullptr, 0, &scratch, 1, 0) != 0;
}

// A point that is not on the shape, moving: its path as a segment against the shape, through the
// segment test of the pair table.
int PathStage(const Vec4& p, const void* shape, int shapeType, const Vec4& m, uint32_t flags,
              ContactRecord* contacts, int capacity)
{
    // The segment test is always asked for point, normal and a manifold of up to two contacts,
    // keeping the caller's CollideUnnormalised. The caller's own flags then pick what is copied
    // out.
    const uint32_t pathFlags = (flags & CollideUnnormalised) | CollideManifold | CollideNormal | CollidePoint;
    return qCollidePointPath(p, shape, ShapePairTable[ShapeSegment][shapeType], m, pathFlags, flags, contacts,
                             capacity);
}
} // namespace

// A moving point becomes the static segment from p to p + m, run through test with pathFlags.
// flags then chooses which fields reach contacts.
int qCollidePointPath(const Vec4& p, const void* shape, PairTest test, const Vec4& m, uint32_t pathFlags,
                      uint32_t flags, ContactRecord* contacts, int capacity)
{
    // An empty pair-table slot means the path cannot be tested.
    if (!test)
        return 0;
    ShapeSegmentData path = {p, {p.x + m.x, p.y + m.y, p.z + m.z, p.w}};
    ContactRecord local[2] = {};
    // The path is tested standing still, into two local records.
    int n = test(&path, shape, nullptr, pathFlags, local, 2, 0);
    if (n <= 0)
        return 0;
    if (n > 2)
        n = 2;
    for (int i = 0; i < n; ++i)
    {
        ContactRecord& c = local[i];
        if (flags & CollideTime)
            c.time = qmVec3ProjectionFactor(m, Sub(c.point, p));
        // A normal pointing along the motion is turned round so it opposes the motion.
        if ((flags & CollideNormal) && Dot3(c.normal, m) > 0.0f)
            c.normal = {-c.normal.x, -c.normal.y, -c.normal.z, c.normal.w};
        if (flags & CollideDepth)
            c.depth = 0.0f;
    }
    // The earlier contact is put first, for example when a path enters and then leaves a sphere.
    if (n == 2 && (flags & CollideTime) && local[1].time < local[0].time)
    {
        ContactRecord t = local[0];
        local[0] = local[1];
        local[1] = t;
    }
    // The second contact is kept only when capacity allows.
    int out = n == 2 && capacity > 1 ? 2 : 1;
    for (int i = 0; i < out; ++i)
        CopyWanted(contacts[i], local[i], flags);
    return out;
}

int qCollidePointPoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                       ContactRecord* contacts, int, uintptr_t)
{
    const Vec4& A = PointOf(a);
    const Vec4& B = PointOf(b);
    ContactRecord& c = contacts[0];
    c.status = 0;
    // Points meet only when exactly equal, and the normal is then the default.
    if (A.x == B.x && A.y == B.y && A.z == B.z)
    {
        WriteStatic(c, flags, A, kDefaultNormal);
        return 1;
    }
    if (!motion)
        return 0;
    const Vec4& m = *motion;
    ShapeSegmentData path = {A, {A.x + m.x, A.y + m.y, A.z + m.z, A.w}};
    ContactRecord scratch;
    // When moving, B must lie on the path from A to A + m, asked as a yes/no point-segment test
    // with flags 0.
    if (!qCollidePointSegment(b, &path, nullptr, 0, &scratch, 1, 0))
        return 0;
    if (flags & CollidePoint)
        c.point = B;
    // Time is where B lies along m, and the normal -m faces back against the motion.
    if (flags & CollideTime)
        c.time = qmVec3ProjectionFactor(m, Sub(B, A));
    if (flags & CollideNormal)
    {
        Vec4 n = {-m.x, -m.y, -m.z, 1.0f};
        NormaliseUnless(n, flags);
        c.normal = n;
    }
    if (flags & CollideDepth)
        c.depth = 0.0f;
    return 1;
}

int qCollidePointSegment(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const Vec4& P = PointOf(a);
    const auto& s = *static_cast<const ShapeSegmentData*>(b);
    // A segment shorter than kDegenerate on every axis is treated as the point at its start.
    if (std::fabs(s.start.x - s.end.x) < kDegenerate && std::fabs(s.start.y - s.end.y) < kDegenerate &&
        std::fabs(s.start.z - s.end.z) < kDegenerate)
    {
        ShapePointData start = {s.start};
        return qCollidePointPoint(a, &start, motion, flags, contacts, capacity, extra);
    }
    ContactRecord& c = contacts[0];
    c.status = 0;
    const Vec4 e = Sub(s.end, s.start);
    const Vec4 d = Sub(P, s.start);
    if (InBounds(P, s))
    {
        // By Cauchy-Schwarz E <= D, with equality when d and e are parallel. E within 0.1% of D
        // counts P as on the line, and InBounds keeps it between the ends. For example, segment
        // (0,0,0)-(2,0,0) and P (1,0,0) give D 4 and E 4.
        const float D = Dot3(d, d) * Dot3(e, e);
        const float de = Dot3(d, e);
        const float E = de * de;
        if (0.999f * D < E && E < 1.001f * D)
        {
            WriteStatic(c, flags, P, (flags & CollideNormal) ? SegmentNormal(e, flags) : kDefaultNormal);
            return 1;
        }
    }
    if (!motion)
        return 0;
    // The moving point becomes the segment from P to P + m, tested through the pair table's
    // segment-segment slot; an empty slot gives no contact.
    PairTest segmentSegment = ShapePairTable[ShapeSegment][ShapeSegment];
    if (!segmentSegment)
        return 0;
    const Vec4& m = *motion;
    ShapeSegmentData path = {P, {P.x + m.x, P.y + m.y, P.z + m.z, P.w}};
    ContactRecord hit = {};
    if (!segmentSegment(&path, b, nullptr, CollidePoint, &hit, 1, 0))
        return 0;
    if (flags & CollidePoint)
        c.point = hit.point;
    // Time is the fraction of m that reaches the hit point.
    if (flags & CollideTime)
        c.time = qmVec3ProjectionFactor(m, Sub(hit.point, P));
    if (flags & CollideNormal)
    {
        Vec4 across = {0.0f, 0.0f, 0.0f, 1.0f}, n = {0.0f, 0.0f, 0.0f, 1.0f};
        // (m x e) x e equals e (m . e) - m |e|^2. It lies across the segment, in the plane of m
        // and e. Its dot with m is (m . e)^2 - |m|^2 |e|^2 <= 0, so it opposes the motion. It
        // vanishes when m is parallel to e.
        qmVec3CrossTo(across, m, e);
        qmVec3CrossTo(n, across, e);
        NormaliseUnless(n, flags);
        c.normal = n;
    }
    if (flags & CollideDepth)
        c.depth = 0.0f;
    return 1;
}

int qCollideSegmentPoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int, uintptr_t)
{
    const auto& s = *static_cast<const ShapeSegmentData*>(a);
    const Vec4& P = PointOf(b);
    ContactRecord& c = contacts[0];
    c.status = 0;
    const Vec4 e = Sub(s.end, s.start);
    const Vec4 d = Sub(P, s.start);
    if (InBounds(P, s))
    {
        const float de = Dot3(d, e);
        // This is the same collinearity test as in the point-segment test, but with an absolute
        // bound on the gap between (d . e)^2 and |d|^2 |e|^2.
        if (std::fabs(de * de - Dot3(d, d) * Dot3(e, e)) <= kCollinearAbsolute)
        {
            WriteStatic(c, flags, P, (flags & CollideNormal) ? SegmentNormal(e, flags) : kDefaultNormal);
            return 1;
        }
    }
    if (!motion)
        return 0;
    // The point moving against the segment, turned round.
    const Vec4& m = *motion;
    const Vec4 back = {-m.x, -m.y, -m.z, m.w};
    ContactRecord local = {};
    // A segment moving by m meets the point the way the point moving by -m meets the standing
    // segment.
    int n = qCollidePointSegment(b, a, &back, CollideTime | CollidePoint | CollideNormal, &local, 1, 0);
    if (n == 0)
        return 0;
    // That hit lies on the standing segment. Moving it by t m gives the contact where the moving
    // segment meets P.
    local.point.x += m.x * local.time;
    local.point.y += m.y * local.time;
    local.point.z += m.z * local.time;
    // The normal is turned round, since the segment is the first shape here.
    local.normal = {-local.normal.x, -local.normal.y, -local.normal.z, local.normal.w};
    local.depth = 0.0f;
    CopyWanted(c, local, flags);
    return 1;
}

int qCollidePointTriangle(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                          ContactRecord* contacts, int, uintptr_t)
{
    // A moving point takes the swept test, which writes one record and reads no capacity.
    if (motion)
        return qCollidePointTriangleSwept(a, b, motion, flags, contacts);
    const Vec4& P = PointOf(a);
    const auto& t = *static_cast<const ShapeTriangleData*>(b);
    const Vec4& nf = t.normal;
    ContactRecord& c = contacts[0];
    c.status = 0;
    // s is n . (P - v0), P's height over the triangle's plane. CollideInPlane takes P as lying in
    // the plane.
    const float s = (flags & CollideInPlane) ? 0.0f : Dot3(nf, Sub(P, t.vertex[0]));
    if (std::fabs(s) > kPlaneTolerance)
        return 0;

    // Drop the axis along which the normal is largest (ties to the later axis).
    const float mag[3] = {std::fabs(nf.x), std::fabs(nf.y), std::fabs(nf.z)};
    // For example, nf (0, 1, 0) gives k 1, so the test runs in x and z (iu 0, iv 2).
    int k = mag[0] <= mag[1] ? 1 : 0;
    if (mag[k] <= mag[2])
        k = 2;
    const int iu = k == 0 ? 1 : 0;
    const int iv = k == 2 ? 1 : 2;
    const Vec4 e1 = Sub(t.vertex[1], t.vertex[0]);
    const Vec4 e2 = Sub(t.vertex[2], t.vertex[0]);
    const Vec4 q = Sub(P, t.vertex[0]);
    auto u = [iu](const Vec4& v) { return (&v.x)[iu]; };
    auto v = [iv](const Vec4& w) { return (&w.x)[iv]; };

    const Vec4* g;
    const Vec4* f;
    // g is the edge with the larger v part, the one divided by. When that is e1 and its v part is
    // below kDegenerate, no contact is given.
    if (std::fabs(v(e1)) < std::fabs(v(e2)))
    {
        g = &e2;
        f = &e1;
    }
    else
    {
        g = &e1;
        f = &e2;
        if (std::fabs(v(e1)) < kDegenerate)
            return 0;
    }
    const float r = 1.0f / v(*g);
    // This solves q = alpha f + beta g in (u, v): the v row gives beta from alpha, and putting it
    // into the u row gives alpha. For example, vertices (0,0,0), (1,0,0), (0,0,1) with P
    // (0.25,0,0.25) give g = e2, f = e1, r 1, alpha 0.25 and beta 0.25.
    const float alpha = (u(q) - u(*g) * r * v(q)) / (u(*f) - r * v(*f) * u(*g));
    const float beta = (v(q) - alpha * v(*f)) * r;
    const float low = -kPlaneTolerance, high = 1.0f + kPlaneTolerance;
    // Both weights and their sum must lie within [0, 1] widened by kPlaneTolerance. The test is
    // the same whichever edge is f.
    if (!(alpha >= low && alpha <= high && beta >= low && beta <= high && alpha + beta <= high))
        return 0;
    // The triangle's normal is given whichever side P lies on.
    WriteStatic(c, flags, P, nf);
    return 1;
}

namespace
{
// Whether the plane of the triangle is reached within the motion: t = l / w in [0, 1).
bool ReachesPlane(float l, float w)
{
    // For example, l 0.5 with w 2 gives t 0.25, w 0.4 falls short, and w 0 never reaches.
    return l >= 0.0f ? w > l : w < l;
}

// No two of the three have strictly opposite signs.
bool SignsAgree(float s1, float s2, float s3)
{
    // A zero agrees with either sign, so a path through an edge or a vertex still counts as
    // inside.
    const bool negative = s1 < 0.0f || s2 < 0.0f || s3 < 0.0f;
    const bool positive = s1 > 0.0f || s2 > 0.0f || s3 > 0.0f;
    return !(negative && positive);
}

// Edges are measured from their lower end (by x, then y, then z) whichever triangle they belong to, so an
// edge two triangles share gives both the same value with opposite signs: a path through the edge cannot
// slip between them by rounding.
bool VertexBefore(const Vec4& a, const Vec4& b)
{
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}

// ((a - P) x (b - P)) . m: which side of the edge a b the path from P along m passes.
float EdgeSide(const Vec4& P, const Vec4& m, const Vec4& a, const Vec4& b)
{
    // The triple product's sign says which side the path passes. Ordering the ends first makes the
    // rounding the same for either triangle, and the sign is put back afterwards.
    const bool flip = VertexBefore(b, a);
    const Vec4 pa = Sub(flip ? b : a, P), pb = Sub(flip ? a : b, P);
    Vec4 c = {0.0f, 0.0f, 0.0f, 0.0f};
    qmVec3CrossTo(c, pa, pb);
    const float s = Dot3(c, m);
    return flip ? -s : s;
}

// The same for a vertical path, in the x-z plane.
float EdgeSideXZ(const Vec4& P, const Vec4& a, const Vec4& b)
{
    const bool flip = VertexBefore(b, a);
    const Vec4& u = flip ? b : a;
    const Vec4& v = flip ? a : b;
    // This is minus the y part of (u - P) x (v - P), the value EdgeSide gives for m (0, -1, 0). An
    // upward path flips all three signs, which SignsAgree does not mind.
    const float s = (u.x - P.x) * (v.z - P.z) - (u.z - P.z) * (v.x - P.x);
    return flip ? -s : s;
}

void WriteSwept(ContactRecord& c, uint32_t flags, float time, const Vec4& point, float l, const Vec4& nf)
{
    if (flags & (CollideTime | CollidePoint))
        c.time = time;
    if (flags & CollidePoint)
        c.point = point;
    if (flags & CollideDepth)
        c.depth = 0.0f;
    if (flags & CollideNormal)
        c.normal = l < 0.0f ? nf : Vec4{-nf.x, -nf.y, -nf.z, nf.w};
}
} // namespace

int qCollidePointTriangleSwept(const void* point, const void* triangle, const Vec4* motion, uint32_t flags,
                               ContactRecord* contact)
{
    const Vec4& P = PointOf(point);
    const auto& t = *static_cast<const ShapeTriangleData*>(triangle);
    const Vec4& m = *motion;
    const Vec4& nf = t.normal;
    const Vec4 toT0 = Sub(t.vertex[0], P);
    // l is the signed distance along nf from P to the plane, and w is the motion's part along nf.
    // The motion must not be null, and one record is written.
    const float l = Dot3(nf, toT0);
    const float w = Dot3(nf, m);
    if (!ReachesPlane(l, w))
        return 0;
    const float s1 = EdgeSide(P, m, t.vertex[0], t.vertex[1]);
    const float s2 = EdgeSide(P, m, t.vertex[1], t.vertex[2]);
    const float s3 = EdgeSide(P, m, t.vertex[2], t.vertex[0]);
    if (!SignsAgree(s1, s2, s3))
        return 0;
    // t = l / w, and the hit is P + t m with w set to 1.
    const float time = l / w;
    const Vec4 hit = {P.x + time * m.x, P.y + time * m.y, P.z + time * m.z, 1.0f};
    WriteSwept(*contact, flags, time, hit, l, nf);
    return 1;
}

int qCollidePointTriangleVertical(const void* point, const void* triangle, const Vec4* motion, uint32_t flags,
                                  ContactRecord* contact)
{
    const Vec4& P = PointOf(point);
    const auto& t = *static_cast<const ShapeTriangleData*>(triangle);
    const Vec4& m = *motion;
    const Vec4& nf = t.normal;
    const Vec4 q = Sub(t.vertex[0], P);
    const float l = Dot3(nf, q);
    // Only the y motion is used: w = nf.y m.y, and the hit keeps P's x and z.
    const float w = nf.y * m.y;
    if (!ReachesPlane(l, w))
        return 0;
    const float s1 = EdgeSideXZ(P, t.vertex[0], t.vertex[1]);
    const float s2 = EdgeSideXZ(P, t.vertex[1], t.vertex[2]);
    const float s3 = EdgeSideXZ(P, t.vertex[2], t.vertex[0]);
    if (!SignsAgree(s1, s2, s3))
        return 0;
    const float time = l / w;
    const Vec4 hit = {P.x, P.y + time * m.y, P.z, 1.0f};
    WriteSwept(*contact, flags, time, hit, l, nf);
    return 1;
}

int qCollideTrianglePoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                          ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // The point-triangle test runs with the shapes exchanged by qCollideSwapped, given
    // SwapTriangleFeature.
    return qCollideSwapped<qCollidePointTriangle, SwapTriangleFeature>(a, b, motion, flags, contacts,
                                                                       capacity, extra);
}

int qCollidePointBox(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                     ContactRecord* contacts, int capacity, uintptr_t)
{
    const Vec4& P = PointOf(a);
    const auto& box = *static_cast<const ShapeBoxData*>(b);
    const bool inside = box.min.x <= P.x && P.x <= box.max.x && box.min.y <= P.y && P.y <= box.max.y &&
                        box.min.z <= P.z && P.z <= box.max.z;
    const bool inverted = (flags & CollideInverted) != 0;
    // CollideInverted treats the box as a container, giving a contact when the point is outside.
    // Otherwise a moving point goes on to the path stage, and a still point gives none.
    if (inside == inverted)
        return motion ? PathStage(P, b, ShapeBox, *motion, flags, contacts, capacity) : 0;

    ContactRecord& c = contacts[0];
    if (flags & CollidePoint)
        c.point = P;
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & (CollideNormal | CollideDepth))
    {
        // The nearest face in the order -x, +x, -y, +y, -z, +z; ties keep the earlier face.
        const float distance[6] = {P.x - box.min.x, box.max.x - P.x, P.y - box.min.y,
                                   box.max.y - P.y, P.z - box.min.z, box.max.z - P.z};
        int face = 0;
        for (int i = 1; i < 6; ++i)
            if (distance[i] < distance[face])
                face = i;
        // Odd faces are the + sides. For example, box [0,2]^3 and P (0.5,1,1) give distances
        // (0.5,1.5,1,1,1,1), so face 0, normal (-1,0,0) and depth 0.5.
        float sign = (face & 1) ? 1.0f : -1.0f;
        float depth = distance[face];
        // Outside a container: the face the point lies farthest beyond, the normal pointing back in.
        if (inverted)
        {
            // For example, P (3,1,1) gives distance -1 at face 1, the least. The sign turns to -1
            // and the depth to 1, so the normal (-1,0,0) points back in.
            sign = -sign;
            depth = -depth;
        }
        // The normal's w is 1.
        Vec4 n = {0.0f, 0.0f, 0.0f, 1.0f};
        (&n.x)[face >> 1] = sign;
        if (flags & CollideNormal)
            c.normal = n;
        if (flags & CollideDepth)
            c.depth = depth;
    }
    return 1;
}

int qCollideBoxPoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                     ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // The point-box test runs with the shapes exchanged.
    return qCollideSwapped<qCollidePointBox>(a, b, motion, flags, contacts, capacity, extra);
}

int qCollidePointOrientedBox(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                             ContactRecord* contacts, int capacity, uintptr_t)
{
    const Vec4& P = PointOf(a);
    const auto& box = *static_cast<const ShapeOrientedBoxData*>(b);
    const Vec4& c = box.centre;
    const float* h = box.halfExtents;
    const ShapeBoxData local = {{c.x - h[0], c.y - h[1], c.z - h[2], c.w},
                                {c.x + h[0], c.y + h[1], c.z + h[2], c.w}};
    const qcollide::ShapeFrame R(box.orientation);
    // P is brought into the box's frame about c by R.Into. It is then tested against the box
    // rebuilt axis-aligned, with the caller's flags including CollideInverted. A hit is turned
    // back by R.BackResting.
    const ShapePointData p = {R.Into(P, c)};
    if (qCollidePointBox(&p, &local, nullptr, flags, contacts, capacity, 0))
    {
        R.BackResting(contacts, 1, flags, c);
        return 1;
    }
    // The path stage tests the world path against the oriented box itself.
    return motion ? PathStage(P, b, ShapeOrientedBox, *motion, flags, contacts, capacity) : 0;
}

int qCollideOrientedBoxPoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                             ContactRecord* contacts, int capacity, uintptr_t extra)
{
    return qCollideSwapped<qCollidePointOrientedBox>(a, b, motion, flags, contacts, capacity, extra);
}

int qCollidePointSphere(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                        ContactRecord* contacts, int capacity, uintptr_t extra)
{
    const Vec4& P = PointOf(a);
    const auto& sphere = *static_cast<const ShapeSphereData*>(b);
    const Vec4& K = sphere.centre;
    const float r = sphere.radius;
    // A sphere with radius below kDegenerate is tested as its centre point.
    if (r < kDegenerate)
    {
        ShapePointData centre = {K};
        return qCollidePointPoint(a, &centre, motion, flags, contacts, capacity, extra);
    }
    const Vec4 d = Sub(P, K);
    const float dd = Dot3(d, d);
    const bool inverted = (flags & CollideInverted) != 0;
    // Inside is strict (dd < r^2), so a point on the surface counts only with CollideInverted.
    if ((dd < r * r) == inverted)
        return motion ? PathStage(P, b, ShapeSphere, *motion, flags, contacts, capacity) : 0;

    ContactRecord& c = contacts[0];
    if (flags & CollidePoint)
        c.point = P;
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & (CollideNormal | CollideDepth))
    {
        const float length = std::sqrt(dd);
        if (flags & CollideNormal)
        {
            // The normal runs from the centre to P; P exactly at the centre gives the default
            // normal.
            Vec4 n = kDefaultNormal;
            if (!(P.x == K.x && P.y == K.y && P.z == K.z))
            {
                n = {d.x, d.y, d.z, 1.0f};
                // As qmVectorNormalise, with the one square root taken above.
                if (!(flags & CollideUnnormalised))
                {
                    if (length < QM_SMALL)
                        n.x = n.y = n.z = 0.0f;
                    else
                        n = {d.x / length, d.y / length, d.z / length, 1.0f};
                }
                if (inverted)
                    n = {-n.x, -n.y, -n.z, 1.0f};
            }
            c.normal = n;
        }
        if (flags & CollideDepth)
            c.depth = inverted ? length - r : r - length;
    }
    return 1;
}

int qCollideSpherePoint(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                        ContactRecord* contacts, int capacity, uintptr_t extra)
{
    // The point-sphere test runs with the shapes exchanged.
    return qCollideSwapped<qCollidePointSphere>(a, b, motion, flags, contacts, capacity, extra);
}
