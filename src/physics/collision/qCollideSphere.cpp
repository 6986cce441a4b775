// Sphere tests: full static overlaps with spheres, boxes, capsules and cylinders; swept forms through
// point and segment tests against grown shapes, box faces and edges, and a cone's cross-section.
#include "physics/collision/qCollideSphere.h"

#include "kernel/qmScalar.h"
#include "kernel/qmVector.h"
#include "physics/collision/ContactQuery.h"
#include "physics/collision/qCollideCommon.h"
#include "physics/collision/qCollidePlane.h"
#include "physics/collision/qCollidePointRound.h"
#include "physics/collision/qCollideQueryBox.h"
#include "physics/collision/qCollideSegmentRound.h"
#include "physics/collision/qCollideTriangle.h"
#include "physics/collision/qShapeBounds.h"

#include <cmath>

namespace
{
// Spheres with a radius below this are routed to the point tests instead of the sphere formulas.
constexpr float kSpherePointRadius = 1e-5f;

const ShapeSphereData& SphereOf(const void* p)
{
    return *static_cast<const ShapeSphereData*>(p);
}

// The upright test in an oriented shape's frame, records turned back.
int SphereInFrame(PairTest upright, const ShapeSphereData& s, const Vec4& p, const Quaternion& q,
                  const void* shape, const Vec4* motion, uint32_t f, ContactRecord* c, int n)
{
    // The sphere's centre is rotated into the shape's frame about p, the point the upright shape
    // is built around; the motion is rotated the same way. Depth and time are unchanged by a
    // rotation, so only points and normals are turned back below. The upright test receives
    // context 0.
    c[0].status = 0;
    const qcollide::ShapeFrame frame(q);
    const Vec4 d = frame.Local(qcollide::Sub(s.centre, p));
    const ShapeSphereData local{{p.x + d.x, p.y + d.y, p.z + d.z, s.centre.w}, s.radius};
    Vec4 localMotion{};
    if (motion)
        localMotion = frame.Local(*motion);
    const int k = upright(&local, shape, motion ? &localMotion : nullptr, f, c, n, 0);
    for (int i = 0; i < k; ++i)
    {
        if (f & CollidePoint)
        {
            const Vec4 w = frame.World(qcollide::Sub(c[i].point, p));
            c[i].point.x = p.x + w.x;
            c[i].point.y = p.y + w.y;
            c[i].point.z = p.z + w.z;
        }
        if (f & CollideNormal)
        {
            const Vec4 w = frame.World(c[i].normal);
            c[i].normal.x = w.x;
            c[i].normal.y = w.y;
            c[i].normal.z = w.z;
        }
    }
    return k;
}

// Moves each point onto the real shape's surface after a test against the shape grown by rs.
void SphereShrinkPoints(ContactRecord* c, int k, uint32_t f, float rs)
{
    if (!((f & CollideNormal) && (f & CollidePoint)))
        return;
    for (int i = 0; i < k; ++i)
    {
        c[i].point.x -= rs * c[i].normal.x;
        c[i].point.y -= rs * c[i].normal.y;
        c[i].point.z -= rs * c[i].normal.z;
    }
}

// X against a sphere: the sphere against X with the roles exchanged; a point-sized sphere is its centre.
template <PairTest SphereFirst, PairTest PointVersion>
int SphereExchanged(const void* x, const void* sphere, const Vec4* motion, uint32_t f, ContactRecord* c,
                    int n, uintptr_t extra)
{
    const ShapeSphereData& s = SphereOf(sphere);
    // A point-sized sphere goes to the point version with the shapes kept in their given order;
    // otherwise the sphere-first test runs with the roles exchanged.
    if (s.radius < kSpherePointRadius)
    {
        const ShapePointData p{s.centre};
        return PointVersion(x, &p, motion, f, c, n, extra);
    }
    return qCollideSwapped<SphereFirst>(x, sphere, motion, f, c, n, extra);
}
} // namespace

int qCollideSphereSphere(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c, int n,
                         uintptr_t extra)
{
    const ShapeSphereData& A = SphereOf(a);
    const ShapeSphereData& B = SphereOf(b);
    // When both spheres are point-sized, the point-point test is used. When only A is point-sized,
    // A falls through to the sphere formulas below.
    if (B.radius < kSpherePointRadius)
    {
        const ShapePointData pb{B.centre};
        if (A.radius >= kSpherePointRadius)
            return qCollideSpherePoint(a, &pb, m, f, c, n, extra);
        const ShapePointData pa{A.centre};
        return qCollidePointPoint(&pa, &pb, m, f, c, n, extra);
    }
    const Vec4 d = qcollide::Sub(B.centre, A.centre);
    const float s = d.x * d.x + d.y * d.y + d.z * d.z;
    const float R = A.radius + B.radius;
    // The test is strict, so touching spheres (s == R²) are not an overlap and go to the swept
    // stage. A starting overlap always wins over the motion and reports time 0.
    if (s < R * R)
    {
        const float L = qmFastSqrt(s);
        // For coincident centres k is 0, which puts the point at A's centre and selects the
        // default normal below.
        const float k = L != 0.0f ? 1.0f / L : 0.0f;
        ContactRecord& r = c[0];
        if (f & CollidePoint)
        {
            // The point lies on A's surface toward B, and the normal points from B toward A. For A
            // at the origin with radius 1 and B at (3,0,0) with radius 2.5: L = 3, point (1,0,0),
            // normal (-1,0,0), depth 0.5.
            const float t = A.radius * k;
            r.point = {A.centre.x + d.x * t, A.centre.y + d.y * t, A.centre.z + d.z * t, A.centre.w};
        }
        if (f & CollideTime)
            r.time = 0.0f;
        if (f & CollideNormal)
        {
            if (L == 0.0f)
                r.normal = qcollide::kDefaultNormal;
            else
            {
                r.normal.x = -d.x * k;
                r.normal.y = -d.y * k;
                r.normal.z = -d.z * k;
            }
        }
        if (f & CollideDepth)
            r.depth = R - L;
        return 1;
    }
    if (!m)
        return 0;
    // The sweep becomes A's centre path against B grown to radius R. It is passed with a null
    // motion, so the segment test runs its static manifold stage, which gives up to two surface
    // crossings.
    const ShapeSegmentData path{A.centre,
                                {A.centre.x + m->x, A.centre.y + m->y, A.centre.z + m->z, A.centre.w}};
    const ShapeSphereData grown{B.centre, R};
    ContactRecord local[2];
    // Only the caller's unnormalised bit is kept; manifold mode, normals and points are always
    // requested, because time and the shrunk point are derived from them.
    const uint32_t segFlags = (f & CollideUnnormalised) | CollideManifold | CollideNormal | CollidePoint;
    int k = qCollideSegmentSphere(&path, &grown, nullptr, segFlags, local, 2, 0);
    if (k <= 0)
        return 0;
    if (k > 2)
        k = 2;
    const float mm = m->x * m->x + m->y * m->y + m->z * m->z;
    const float shrink = B.radius / (A.radius + B.radius);
    for (int i = 0; i < k; ++i)
    {
        ContactRecord& r = local[i];
        const Vec4 reach = qcollide::Sub(r.point, A.centre);
        if (f & CollideTime)
            r.time = mm != 0.0f ? (m->x * reach.x + m->y * reach.y + m->z * reach.z) / mm : 0.0f;
        // A normal pointing along the motion (the exit crossing) is flipped, so every reported
        // normal opposes m.
        if ((f & CollideNormal) && m->x * r.normal.x + m->y * r.normal.y + m->z * r.normal.z > 0.0f)
        {
            r.normal.x = -r.normal.x;
            r.normal.y = -r.normal.y;
            r.normal.z = -r.normal.z;
        }
        if (f & CollidePoint)
        {
            // A crossing lies R from B's centre; scaling by rB/R moves it onto B's surface where
            // the spheres touch. For example, with rA = 1 and rB = 3, a crossing 4 from B's centre
            // becomes 3 from it.
            r.point.x = B.centre.x + (r.point.x - B.centre.x) * shrink;
            r.point.y = B.centre.y + (r.point.y - B.centre.y) * shrink;
            r.point.z = B.centre.z + (r.point.z - B.centre.z) * shrink;
        }
        if (f & CollideDepth)
            r.depth = 0.0f;
    }
    if (k == 2)
    {
        // Ordering by time is done only when time was requested; otherwise the segment test's
        // order stands.
        if ((f & CollideTime) && local[1].time < local[0].time)
        {
            const ContactRecord t = local[0];
            local[0] = local[1];
            local[1] = t;
        }
        // With room for a single record, only local[0] is kept, which is the earliest crossing
        // when time was requested.
        if (n > 1)
        {
            qcollide::CopyWanted(c[0], local[0], f);
            qcollide::CopyWanted(c[1], local[1], f);
            return 2;
        }
    }
    qcollide::CopyWanted(c[0], local[0], f);
    return 1;
}

int qCollideSphereBoxStatic(const void* sphere, const void* box, const Vec4*, uint32_t f,
                            ContactRecord* contact)
{
    const ShapeSphereData& S = SphereOf(sphere);
    const ShapeBoxData& B = *static_cast<const ShapeBoxData*>(box);
    ContactRecord& r = *contact;
    r.status = 0;
    const float c[3] = {S.centre.x, S.centre.y, S.centre.z};
    const float lo[3] = {B.min.x, B.min.y, B.min.z}, hi[3] = {B.max.x, B.max.y, B.max.z};
    float v[3];
    for (int i = 0; i < 3; ++i)
    {
        // a and b are how far the centre lies below lo and beyond hi on this axis. A gap of at
        // least the radius on any axis separates the shapes.
        const float a = lo[i] - c[i], b = c[i] - hi[i];
        if (S.radius <= a || S.radius <= b)
            return 0;
        // v is the offset from the centre to the nearest box point, and is 0 on any axis where the
        // centre lies within the box's span.
        v[i] = a > 0.0f ? a : (b > 0.0f ? -b : 0.0f);
    }
    const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Here the centre is inside the box or on its surface, so the contact uses the nearest face
    // instead of the nearest point.
    if (s == 0.0f)
    {
        if (f & CollidePoint)
            r.point = S.centre;
        if (f & (CollideNormal | CollideDepth))
        {
            float p[3];
            for (int i = 0; i < 3; ++i)
            {
                const float below = c[i] - lo[i], above = hi[i] - c[i];
                p[i] = below < above ? below : above;
            }
            int k;
            // The axis with the smallest face distance is chosen. y wins any tie for the minimum,
            // and x beats z on a tie; p = (1,3,1) picks x.
            if (p[1] <= p[0] && p[1] <= p[2])
                k = 1;
            else if (p[1] <= p[0])
                k = 2;
            else if (p[0] <= p[2])
                k = 0;
            else
                k = 2;
            Vec4 normal = {0.0f, 0.0f, 0.0f, 1.0f};
            (&normal.x)[k] = (c[k] - lo[k]) < (hi[k] - c[k]) ? -1.0f : 1.0f;
            if (f & CollideNormal)
                r.normal = normal;
            if (f & CollideDepth)
                r.depth = p[k] + S.radius;
        }
    }
    else
    {
        // Outside the box, exact touching (s == r²) still counts as a contact.
        if (S.radius * S.radius < s)
            return 0;
        if (f & CollidePoint)
        {
            r.point.x = c[0] + v[0];
            r.point.y = c[1] + v[1];
            r.point.z = c[2] + v[2];
        }
        if (f & CollideDepth)
            r.depth = S.radius - std::sqrt(s);
        if (f & CollideNormal)
        {
            // -v points from the nearest box point to the centre. With CollideUnnormalised it is
            // left at the length of the centre's distance to the box.
            Vec4 normal = {-v[0], -v[1], -v[2], 1.0f};
            if (!(f & CollideUnnormalised))
            {
                const float l = std::sqrt(s);
                normal = {normal.x / l, normal.y / l, normal.z / l, 1.0f};
            }
            r.normal = normal;
        }
    }
    if (f & CollideTime)
        r.time = 0.0f;
    return 1;
}

int qCollideSphereBox(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c, int n,
                      uintptr_t extra)
{
    // Without motion, only the static test runs, and it writes at most one record whatever the
    // capacity.
    if (!m)
        return qCollideSphereBoxStatic(a, b, nullptr, f, c);
    ContactQuery q{};
    q.motion = m;
    q.flags = f;
    q.contacts = c;
    q.capacity = n;
    q.shape = a;
    q.context = extra;
    q.box = ShapeBoxData{{0, 0, 0, 0}, {0, 0, 0, 0}};
    // The sphere's box swept over m gates the tests, so no faces or edges are tried when it misses
    // the box.
    ShapeSweptBoundsTable[ShapeSphere](a, &q.box, m);
    const ShapeBoxData& box = *static_cast<const ShapeBoxData*>(b);
    if (qmBoxOverlap(q.box, box))
    {
        // Edges are tested only when no face produced a contact; results accumulate in q.count.
        if (qCollideQueryBoxFaces(box, qCollideSpherePlane, q) == 0)
            qCollideQueryBoxEdges(box, qCollideSphereSegment, q);
    }
    return q.count;
}

int qCollideSphereOrientedBox(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c,
                              int n, uintptr_t)
{
    const auto& o = *static_cast<const ShapeOrientedBoxData*>(b);
    const ShapeBoxData local{{o.centre.x - o.halfExtents[0], o.centre.y - o.halfExtents[1],
                              o.centre.z - o.halfExtents[2], o.centre.w},
                             {o.centre.x + o.halfExtents[0], o.centre.y + o.halfExtents[1],
                              o.centre.z + o.halfExtents[2], o.centre.w}};
    // The box is rebuilt axis-aligned around its centre, and the sphere is carried into the box's
    // frame about that same centre.
    return SphereInFrame(qCollideSphereBox, SphereOf(a), o.centre, o.orientation, &local, m, f, c, n);
}

int qCollideSphereCapsule(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c, int n,
                          uintptr_t extra)
{
    const ShapeSphereData& S = SphereOf(a);
    const auto& cap = *static_cast<const ShapeCylinderData*>(b);
    const float rs = S.radius;
    // The sphere's centre is swept as a point against the capsule grown by rs. A hit is shrunk
    // back onto the real surface and reported as one contact; a miss falls through to the static
    // test.
    if (m)
    {
        const ShapePointData centre{S.centre};
        const ShapeCylinderData grown{cap.base, cap.radius + rs, cap.height};
        const int k = qCollidePointCapsule(&centre, &grown, m, f, c, n, extra);
        if (k != 0)
        {
            SphereShrinkPoints(c, k, f, rs);
            return 1;
        }
    }
    c[0].status = 0;
    // d runs from the centre to the base. If the centre is above the top, d is shifted to the top
    // end; if it lies within the axis span, d is made horizontal; if it is below the base, d keeps
    // pointing to the base. The result targets the nearest axis point.
    Vec4 d = qcollide::Sub(cap.base, S.centre);
    const float R = cap.radius + rs;
    if (d.x * d.x + d.z * d.z >= R * R)
        return 0;
    if (d.y <= 0.0f)
    {
        if (d.y < -cap.height)
            d.y += cap.height;
        else
            d.y = 0.0f;
    }
    // The normalise leaves d as a unit vector and returns L, the centre's distance to that axis
    // point.
    const float L = qmVectorNormalise(d, d);
    if (L >= R)
        return 0;
    ContactRecord& r = c[0];
    if (f & CollidePoint)
    {
        r.point.x = S.centre.x + d.x * rs;
        r.point.y = S.centre.y + d.y * rs;
        r.point.z = S.centre.z + d.z * rs;
        r.point.w = S.centre.w;
    }
    if (f & CollideNormal)
    {
        if (L == 0.0f)
            r.normal = {0.0f, -1.0f, 0.0f, 1.0f};
        else
        {
            r.normal.x = -d.x;
            r.normal.y = -d.y;
            r.normal.z = -d.z;
        }
    }
    if (f & CollideDepth)
        r.depth = R - L;
    if (f & CollideTime)
        r.time = 0.0f;
    return 1;
}

int qCollideSphereCylinder(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c, int n,
                           uintptr_t extra)
{
    const ShapeSphereData& S = SphereOf(a);
    const auto& cyl = *static_cast<const ShapeCylinderData*>(b);
    const float rs = S.radius, rc = cyl.radius, hc = cyl.height;
    const Vec4& base = cyl.base;
    if (m)
    {
        const ShapePointData centre{S.centre};
        // The grown cylinder is lowered and lengthened by rs at each end and widened by rs, so its
        // rims are square rather than rounded for the swept stage.
        const ShapeCylinderData grown{{base.x, base.y - rs, base.z, base.w}, rc + rs, hc + 2.0f * rs};
        const int k = qCollidePointCylinder(&centre, &grown, m, f, c, n, extra);
        if (k != 0)
        {
            SphereShrinkPoints(c, k, f, rs);
            return 1;
        }
    }
    c[0].status = 0;
    const Vec4 d = qcollide::Sub(S.centre, base);
    const float e = std::sqrt(d.x * d.x + d.z * d.z);
    if (rc + rs <= e || d.y <= -rs || hc + rs <= d.y)
        return 0;
    const bool outside = e > rc, below = d.y<0.0f, above = d.y> hc;
    // In the rim and side branches, point, normal and depth are written together when any of them
    // is requested.
    const bool group = (f & (CollidePoint | CollideNormal | CollideDepth)) != 0;
    ContactRecord& r = c[0];
    const Vec4& cc = S.centre;
    if (outside && (above || below))
    {
        // y is the height past the nearer cap plane, and g is the horizontal distance past the
        // side; together they give the centre's distance from the rim circle.
        const float y = above ? d.y - hc : d.y;
        const float g = e - rc;
        if (rs * rs <= g * g + y * y)
            return 0;
        if (group)
        {
            // The vector runs from the rim point to the centre, so the point is that rim point.
            // For radius 1, height 2 and a sphere (1.3,2.4,0) with radius 1: g = 0.3, y = 0.4, the
            // point is (1,2,0), the normal is (0.6,0.8,0) and the depth is 0.5.
            Vec4 normal = {d.x * g / e, y, d.z * g / e, 1.0f};
            r.point = {cc.x - normal.x, cc.y - normal.y, cc.z - normal.z, cc.w};
            const float L = qmVectorNormalise(normal, normal);
            r.normal = normal;
            r.depth = rs - L;
        }
    }
    else if (outside)
    {
        if (group)
        {
            const Vec4 normal = {d.x / e, 0.0f, d.z / e, 1.0f};
            r.normal = normal;
            // The point is the centre moved radially onto the side surface, and the depth counts
            // the sphere's full radius past the side.
            r.point = {cc.x + normal.x * (rc - e), cc.y + normal.y * (rc - e), cc.z + normal.z * (rc - e),
                       cc.w};
            r.depth = rc + rs - e;
        }
    }
    else if (below)
    {
        // The contact uses the centre's x and z on the bottom plane, with w set to 1.
        if (f & CollidePoint)
            r.point = {cc.x, base.y, cc.z, 1.0f};
        if (f & CollideNormal)
            r.normal = {0.0f, -1.0f, 0.0f, 1.0f};
        if (f & CollideDepth)
            r.depth = cc.y + rs - base.y;
    }
    else if (above)
    {
        if (f & CollidePoint)
            r.point = {cc.x, base.y + hc, cc.z, 1.0f};
        if (f & CollideNormal)
            r.normal = {0.0f, 1.0f, 0.0f, 1.0f};
        if (f & CollideDepth)
            r.depth = (base.y + hc) - (cc.y - rs);
    }
    else if (group)
    {
        // Each candidate exit distance includes rs, and the smallest wins. bottom beats side on a
        // tie, and top wins every other tie.
        const float side = rc + rs - e, bottom = d.y + rs, top = hc + rs - d.y;
        if (bottom <= side && bottom < top)
        {
            r.point = {cc.x, base.y, cc.z, 1.0f};
            r.normal = {0.0f, -1.0f, 0.0f, 1.0f};
            r.depth = bottom;
        }
        else if (side < bottom && side < top)
        {
            // A centre on the axis has no radial direction, so the point stays at the centre and
            // the default normal is used.
            if (e == 0.0f)
            {
                r.point = cc;
                r.normal = qcollide::kDefaultNormal;
            }
            else
            {
                const Vec4 normal = {d.x / e, 0.0f, d.z / e, 1.0f};
                r.normal = normal;
                r.point = {cc.x + normal.x * (rc - e), cc.y + normal.y * (rc - e), cc.z + normal.z * (rc - e),
                           cc.w};
            }
            r.depth = side;
        }
        else
        {
            r.point = {cc.x, base.y + hc, cc.z, 1.0f};
            r.normal = {0.0f, 1.0f, 0.0f, 1.0f};
            r.depth = top;
        }
    }
    if (f & CollideTime)
        r.time = 0.0f;
    return 1;
}

int qCollideSphereCone(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c, int n,
                       uintptr_t extra)
{
    const ShapeSphereData& S = SphereOf(a);
    const auto& cone = *static_cast<const ShapeCylinderData*>(b);
    const float rs = S.radius, rc = cone.radius, hc = cone.height;
    // No swept stage runs here; the motion is only handed on to the triangle test.
    c[0].status = 0;
    Vec4 d = qcollide::Sub(S.centre, cone.base);
    float e = std::sqrt(d.x * d.x + d.z * d.z);
    // The rejection uses the cylinder with the cone's base, radius and height.
    if (!(e < rs + rc && -rs < d.y && d.y < rs + hc))
        return 0;
    if (e <= 0.0f)
    {
        // A centre on the axis is given the +x direction so that u below is (rc,0,0) instead of a
        // division by zero.
        d.x = 0.01f;
        e = 0.01f;
    }
    const Vec4 u = {d.x * rc / e, 0.0f, d.z * rc / e, 0.0f};
    const Vec4& p = cone.base;
    // The cone is replaced by its cross-section through the axis and the sphere's centre: two
    // opposite base rim points and the apex. The normal is horizontal and perpendicular to u, with
    // unit length because |u| = rc.
    const ShapeTriangleData section{{{p.x + u.x, p.y + u.y, p.z + u.z, p.w},
                                     {p.x - u.x, p.y - u.y, p.z - u.z, p.w},
                                     {p.x, p.y + hc, p.z, p.w}},
                                    {-u.z / rc, 0.0f, u.x / rc, 1.0f}};
    return qCollideSphereTriangle(a, &section, m, f, c, n, extra);
}

int qCollideSphereOrientedCapsule(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c,
                                  int n, uintptr_t)
{
    const auto& o = *static_cast<const ShapeOrientedCylinderData*>(b);
    // The upright shape keeps the oriented shape's position, so the rotation in SphereInFrame is
    // taken about that point. The context argument is dropped.
    const ShapeCylinderData upright{o.position, o.radius, o.height};
    return SphereInFrame(qCollideSphereCapsule, SphereOf(a), o.position, o.orientation, &upright, m, f, c, n);
}

int qCollideSphereOrientedCylinder(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c,
                                   int n, uintptr_t)
{
    const auto& o = *static_cast<const ShapeOrientedCylinderData*>(b);
    const ShapeCylinderData upright{o.position, o.radius, o.height};
    return SphereInFrame(qCollideSphereCylinder, SphereOf(a), o.position, o.orientation, &upright, m, f, c,
                         n);
}

int qCollideSphereOrientedCone(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c,
                               int n, uintptr_t)
{
    const auto& o = *static_cast<const ShapeOrientedCylinderData*>(b);
    const ShapeCylinderData upright{o.position, o.radius, o.height};
    return SphereInFrame(qCollideSphereCone, SphereOf(a), o.position, o.orientation, &upright, m, f, c, n);
}

// Each generated entry takes the other shape first and the sphere second, and the three arguments
// name the entry, the sphere-first test and the point test for a point-sized sphere.
#define Q_SPHERE_EXCHANGED(name, sphereFirst, pointVersion)                                                  \
    int name(const void* a, const void* b, const Vec4* m, uint32_t f, ContactRecord* c, int n,               \
             uintptr_t extra)                                                                                \
    {                                                                                                        \
        return SphereExchanged<sphereFirst, pointVersion>(a, b, m, f, c, n, extra);                          \
    }
Q_SPHERE_EXCHANGED(qCollideBoxSphere, qCollideSphereBox, qCollideBoxPoint)
Q_SPHERE_EXCHANGED(qCollideOrientedBoxSphere, qCollideSphereOrientedBox, qCollideOrientedBoxPoint)
Q_SPHERE_EXCHANGED(qCollideCapsuleSphere, qCollideSphereCapsule, qCollideCapsulePoint)
Q_SPHERE_EXCHANGED(qCollideOrientedCapsuleSphere, qCollideSphereOrientedCapsule, qCollideOrientedCapsulePoint)
Q_SPHERE_EXCHANGED(qCollideCylinderSphere, qCollideSphereCylinder, qCollideCylinderPoint)
Q_SPHERE_EXCHANGED(qCollideOrientedCylinderSphere, qCollideSphereOrientedCylinder,
                   qCollideOrientedCylinderPoint)
Q_SPHERE_EXCHANGED(qCollideConeSphere, qCollideSphereCone, qCollideConePoint)
Q_SPHERE_EXCHANGED(qCollideOrientedConeSphere, qCollideSphereOrientedCone, qCollideOrientedConePoint)
#undef Q_SPHERE_EXCHANGED
