// Contact tests of every shape against a plane (n . x <= d is the solid side).
#include "physics/collision/qCollidePlane.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/qCollideCylinder.h"
#include "physics/collision/qCollideCommon.h"

namespace
{
// The second shape of every plane test is reached through this cast, so b must point at a
// ShapePlaneData whatever table slot the test sits in.
const ShapePlaneData& PlaneOf(const void* shape)
{
    return *static_cast<const ShapePlaneData*>(shape);
}

// This is only n . x, without d: callers compare it with p.d, and a value at or below d is on the
// solid side.
float Height(const ShapePlaneData& p, const Vec4& x)
{
    return p.nx * x.x + p.ny * x.y + p.nz * x.z;
}

// The w component carries d, so a contact's normal also records the plane's offset.
Vec4 PlaneNormal(const ShapePlaneData& p)
{
    return {p.nx, p.ny, p.nz, p.d};
}

// A vertex or end point under the plane, copied whole.
void WriteUnder(ContactRecord& c, uint32_t flags, const ShapePlaneData& p, const Vec4& x)
{
    // Status is left to the caller, and each field is written only when its flag asks for it.
    // Depth is positive by how far x lies under the plane: d 1 and n . x 0.25 give 0.75.
    if (flags & CollidePoint)
        c.point = x;
    if (flags & CollideTime)
        c.time = 0.0f;
    if (flags & CollideNormal)
        c.normal = PlaneNormal(p);
    if (flags & CollideDepth)
        c.depth = p.d - Height(p, x);
}

// The leading point L meeting the plane at t along the motion m.
int WriteSwept(ContactRecord& c, uint32_t flags, const ShapePlaneData& p, const Vec4& L, const Vec4& m,
               float t)
{
    c.status = 0;
    // Time is also written when only the point is asked for, since the point is built from t.
    if (flags & (CollideTime | CollidePoint))
        c.time = t;
    if (flags & CollidePoint)
    {
        c.point.x = L.x + t * m.x;
        c.point.y = L.y + t * m.y;
        c.point.z = L.z + t * m.z;
    }
    if (flags & CollideNormal)
        c.normal = PlaneNormal(p);
    // Depth is zero because the contact is the first touch, before any overlap.
    if (flags & CollideDepth)
        c.depth = 0.0f;
    return 1;
}

// The leading point L reaching the plane within the motion: t = (d - n . L) / (n . m).
int SweptRule(ContactRecord& c, uint32_t flags, const ShapePlaneData& p, const Vec4& L, const Vec4& m)
{
    // g is how far the motion moves along n, and gap is d - n . L, negative while L is above. A
    // contact needs g <= gap, so t = gap / g lies in (0, 1]. Gap -2 and g -4 give t 0.5, while g
    // -1 stops short and g 0 or NaN is refused. Callers come here only when L is above the plane.
    const float g = p.nx * m.x + p.ny * m.y + p.nz * m.z;
    const float gap = p.d - Height(p, L);
    if (!(g <= gap))
        return 0;
    return WriteSwept(c, flags, p, L, m, gap / g);
}

// A shape standing where it is, its point `point` (w left alone) depth under the plane.
void WriteResting(ContactRecord& c, uint32_t flags, const ShapePlaneData& p, const Vec4& point, float depth)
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
        c.normal = PlaneNormal(p);
    if (flags & CollideDepth)
        c.depth = depth;
}

using Frame = qcollide::ShapeFrame;

// The plane turned into R's frame about c: the point d n is taken as lying on it (a unit normal).
ShapePlaneData LocalPlane(const Frame& R, const ShapePlaneData& p, const Vec4& c)
{
    // The normal is turned by R.Local. The point d n is taken relative to c, turned, and put back
    // about c. The new d is the turned normal dotted with that point, so heights in the frame
    // compare as they did in the world.
    const Vec4 n = R.Local({p.nx, p.ny, p.nz, 0.0f});
    const Vec4 q = R.Local({p.d * p.nx - c.x, p.d * p.ny - c.y, p.d * p.nz - c.z, 0.0f});
    const Vec4 onPlane = {c.x + q.x, c.y + q.y, c.z + q.z, 1.0f};
    return {n.x, n.y, n.z, n.x * onPlane.x + n.y * onPlane.y + n.z * onPlane.z};
}

// The deepest point of a cylinder or cone standing where it is: a contact only when it is strictly under.
int WriteDeepest(ContactRecord& c, uint32_t flags, const ShapePlaneData& p, float lo, const Vec4& point)
{
    // lo is the shape's least n . x and must be strictly below d, so a shape just touching the
    // plane gives no contact. The depth is d - lo.
    if (!(p.d > lo))
        return 0;
    WriteResting(c, flags, p, point, p.d - lo);
    return 1;
}

// A cylinder or cone against the plane: its lowest extent along n and its farthest point against n.
template <typename Shape>
int Deepest(const Shape& s, const ShapePlaneData& p, uint32_t flags, ContactRecord& c,
            void (*interval)(float&, float&, const Shape&, const Vec4&),
            void (*support)(Vec4&, const Shape&, const Vec4&))
{
    float lo, hi;
    // Only lo is used. The support point opposite n lies deepest and becomes the contact point.
    interval(lo, hi, s, {p.nx, p.ny, p.nz, 0.0f});
    Vec4 deepest = {};
    support(deepest, s, {-p.nx, -p.ny, -p.nz, 0.0f});
    return WriteDeepest(c, flags, p, lo, deepest);
}

// The two end spheres of a capsule against the plane, each touching one giving its centre (or its
// centre's projection when it lies above).
int CapsuleEnds(const ShapePlaneData& p, const Vec4& bottom, const Vec4& top, float r, uint32_t flags,
                ContactRecord* contacts, int capacity)
{
    // Each end is a sphere of radius r that touches when its centre is no higher than d + r, with
    // depth d + r - h. An end above the plane is moved down by d - h along n: d 0, r 1 and h 0.5
    // give a point on the plane and depth 0.5.
    const Vec4* ends[2] = {&bottom, &top};
    int count = 0;
    for (const Vec4* e : ends)
    {
        const float h = Height(p, *e);
        if (!(h <= p.d + r))
            continue;
        ContactRecord& c = contacts[count];
        // Only the first record written gets a status.
        if (count == 0)
            c.status = 0;
        if (flags & CollidePoint)
        {
            if (h <= p.d)
                c.point = *e;
            else
            {
                const float k = p.d - h;
                c.point.x = e->x + k * p.nx;
                c.point.y = e->y + k * p.ny;
                c.point.z = e->z + k * p.nz;
            }
        }
        if (flags & CollideTime)
            c.time = 0.0f;
        if (flags & CollideNormal)
            c.normal = PlaneNormal(p);
        if (flags & CollideDepth)
            c.depth = p.d + r - h;
        // Filling capacity stops the loop, so with capacity 1 only the bottom end is reported, or
        // the top when the bottom is clear.
        if (++count == capacity)
            break;
    }
    return count;
}
} // namespace

// At most contacts[0] is written; the capacity is not read.
int qCollidePointPlane(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                       ContactRecord* contacts, int, uintptr_t)
{
    const Vec4& P = static_cast<const ShapePointData*>(a)->position;
    const ShapePlaneData& p = PlaneOf(b);
    ContactRecord& c = contacts[0];
    const float h = Height(p, P);
    const bool crossing = (flags & CollideCrossing) != 0;
    // A point already on the solid side rests there, unless only crossings are wanted.
    if (!crossing && h <= p.d)
    {
        c.status = 0;
        WriteUnder(c, flags, p, P);
        return 1;
    }
    if (!motion)
        return 0;
    const Vec4& m = *motion;
    const float g = p.nx * m.x + p.ny * m.y + p.nz * m.z;
    const bool startUnder = h <= p.d;
    const bool endUnder = h + g <= p.d;
    // Outside crossing mode the point is above here and must reach the plane within the step. In
    // crossing mode the start and end heights (h and h + g) must lie on opposite sides, either way
    // round. For example, h -1, d 0 and g 2 cross outward at t 0.5.
    if (crossing ? startUnder == endUnder : !(g <= p.d - h))
        return 0;
    WriteSwept(c, flags, p, P, m, (p.d - h) / g);
    // Leaving the solid side: the normal still opposes the motion.
    if ((flags & CollideNormal) && crossing && g > 0.0f)
        c.normal = {-p.nx, -p.ny, -p.nz, p.d};
    return 1;
}

int qCollideSegmentPlane(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& s = *static_cast<const ShapeSegmentData*>(a);
    const ShapePlaneData& p = PlaneOf(b);
    const float h0 = Height(p, s.start), h1 = Height(p, s.end);
    int count = 0;
    if (h0 <= p.d)
    {
        // Each end on the solid side is a resting contact of its own, and the second goes in the
        // next record.
        contacts[0].status = 0;
        WriteUnder(contacts[0], flags, p, s.start);
        if (capacity == 1)
            return 1;
        count = 1;
    }
    if (h1 <= p.d)
    {
        contacts[count].status = 0;
        WriteUnder(contacts[count], flags, p, s.end);
        return count + 1;
    }
    // The sweep runs only when both ends are clear and a motion is given.
    if (count || !motion)
        return count;
    // Both ends move by the same g, so the lower one reaches the plane first; on a tie the end is
    // swept.
    return SweptRule(contacts[0], flags, p, h0 < h1 ? s.start : s.end, *motion);
}

int qCollideTrianglePlane(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                          ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& t = *static_cast<const ShapeTriangleData*>(a);
    const ShapePlaneData& p = PlaneOf(b);
    const float h[3] = {Height(p, t.vertex[0]), Height(p, t.vertex[1]), Height(p, t.vertex[2])};
    int count = 0;
    for (int i = 0; i < 3; ++i)
    {
        if (!(h[i] <= p.d))
            continue;
        // Every vertex on the solid side is a resting contact, until capacity is filled.
        contacts[count].status = 0;
        WriteUnder(contacts[count], flags, p, t.vertex[i]);
        if (++count == capacity)
            return count;
    }
    if (count || !motion)
        return count;
    // The lowest vertex; ties go to the later one.
    int low;
    // All vertices move alike, so the lowest one leads the sweep.
    if (h[0] < h[1])
        low = h[0] < h[2] ? 0 : 2;
    else
        low = h[1] < h[2] ? 1 : 2;
    return SweptRule(contacts[0], flags, p, t.vertex[low], *motion);
}

int qCollidePlaneTriangle(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                          ContactRecord* contacts, int capacity, uintptr_t)
{
    Vec4 negated;
    const Vec4* back = nullptr;
    if (motion)
    {
        // The triangle test sees the plane standing still, so the triangle moves by the opposite
        // motion; w is kept.
        negated = {-motion->x, -motion->y, -motion->z, motion->w};
        back = &negated;
    }
    const int n = qCollideTrianglePlane(b, a, back, flags, contacts, capacity, 0);
    for (int i = 0; i < n; ++i)
    {
        ContactRecord& c = contacts[i];
        if (flags & CollideNormal)
            c.normal = {-c.normal.x, -c.normal.y, -c.normal.z, c.normal.w};
        if (motion && (flags & CollidePoint))
        {
            // A swept point lies at the vertex minus t m. Adding t m puts it back on the vertex,
            // which stays where it is while the plane moves.
            c.point.x += c.time * motion->x;
            c.point.y += c.time * motion->y;
            c.point.z += c.time * motion->z;
        }
        // The triangle's feature moves to the B side, since the triangle is now the second shape.
        c.featureB = c.featureA;
        c.featureA = TriangleFeatureNone;
    }
    return n;
}

int qCollideSpherePlane(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                        ContactRecord* contacts, int, uintptr_t)
{
    const auto& s = *static_cast<const ShapeSphereData*>(a);
    const ShapePlaneData& p = PlaneOf(b);
    // gap is the height of the sphere's lowest point L above the plane. Centre height 0.5, radius
    // 1 and d 0 give gap -0.5: a resting contact at L with depth 0.5.
    const float gap = Height(p, s.centre) - s.radius - p.d;
    const Vec4 L = {s.centre.x - s.radius * p.nx, s.centre.y - s.radius * p.ny, s.centre.z - s.radius * p.nz,
                    1.0f};
    ContactRecord& c = contacts[0];
    if (gap <= 0.0f)
    {
        c.status = 0;
        WriteResting(c, flags, p, L, -gap);
        return 1;
    }
    if (!motion)
        return 0;
    const Vec4& m = *motion;
    const float g = p.nx * m.x + p.ny * m.y + p.nz * m.z;
    // The sweep moves L, which leads along -n. It needs g <= -gap, so t = -gap / g lies in (0, 1].
    if (!(g <= -gap))
        return 0;
    return WriteSwept(c, flags, p, L, m, -gap / g);
}

int qCollideBoxPlane(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                     ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& box = *static_cast<const ShapeBoxData*>(a);
    const ShapePlaneData& p = PlaneOf(b);
    // On each axis the box takes min where the normal component is not negative and max otherwise,
    // which gives the corner with the least n . x.
    const Vec4 L = {p.nx >= 0.0f ? box.min.x : box.max.x, p.ny >= 0.0f ? box.min.y : box.max.y,
                    p.nz >= 0.0f ? box.min.z : box.max.z, 1.0f};
    auto write = [&](ContactRecord& c, const Vec4& x)
    {
        if (flags & CollidePoint)
        {
            c.point.x = x.x;
            c.point.y = x.y;
            c.point.z = x.z;
        }
        if (flags & CollideTime)
            c.time = 0.0f;
        // Only x, y and z of the normal are written here; w keeps what the record held.
        if (flags & CollideNormal)
        {
            c.normal.x = p.nx;
            c.normal.y = p.ny;
            c.normal.z = p.nz;
        }
        if (flags & CollideDepth)
            c.depth = p.d - Height(p, x);
    };
    // The box touches the plane exactly when this lowest corner does.
    if (Height(p, L) <= p.d)
    {
        contacts[0].status = 0;
        // Without a manifold the lowest corner alone is reported. With one, every corner on the
        // solid side is reported, up to capacity.
        if (!(flags & CollideManifold))
        {
            write(contacts[0], L);
            return 1;
        }
        const Vec4& lo = box.min;
        const Vec4& hi = box.max;
        const Vec4 corners[8] = {{lo.x, lo.y, lo.z, 1.0f}, {hi.x, lo.y, lo.z, 1.0f}, {hi.x, hi.y, lo.z, 1.0f},
                                 {lo.x, hi.y, lo.z, 1.0f}, {lo.x, lo.y, hi.z, 1.0f}, {hi.x, lo.y, hi.z, 1.0f},
                                 {hi.x, hi.y, hi.z, 1.0f}, {lo.x, hi.y, hi.z, 1.0f}};
        int count = 0;
        for (const Vec4& corner : corners)
        {
            if (!(Height(p, corner) <= p.d))
                continue;
            write(contacts[count], corner);
            if (++count == capacity)
                break;
        }
        return count;
    }
    if (!motion)
        return 0;
    return SweptRule(contacts[0], flags, p, L, *motion);
}

int qCollideOrientedBoxPlane(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                             ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& box = *static_cast<const ShapeOrientedBoxData*>(a);
    const Vec4& c = box.centre;
    const float* h = box.halfExtents;
    // The box is rebuilt axis-aligned about its centre, and the plane and motion are turned by R
    // into the same frame. R.Back then turns the n contacts back about the centre.
    const ShapeBoxData local = {{c.x - h[0], c.y - h[1], c.z - h[2], c.w},
                                {c.x + h[0], c.y + h[1], c.z + h[2], c.w}};
    const Frame R(box.orientation);
    const ShapePlaneData plane = LocalPlane(R, PlaneOf(b), c);
    Vec4 turned;
    if (motion)
        turned = R.Local(*motion);
    const int n = qCollideBoxPlane(&local, &plane, motion ? &turned : nullptr, flags, contacts, capacity, 0);
    R.Back(contacts, n, flags, c);
    return n;
}

int qCollideCapsulePlane(const void* a, const void* b, const Vec4*, uint32_t flags, ContactRecord* contacts,
                         int capacity, uintptr_t)
{
    const auto& s = *static_cast<const ShapeCylinderData*>(a);
    const Vec4 top = {s.base.x, s.base.y + s.height, s.base.z, s.base.w};
    return CapsuleEnds(PlaneOf(b), s.base, top, s.radius, flags, contacts, capacity);
}

int qCollideOrientedCapsulePlane(const void* a, const void* b, const Vec4*, uint32_t flags,
                                 ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& s = *static_cast<const ShapeOrientedCylinderData*>(a);
    const Frame R(s.orientation);
    // The axis (0, height, 0) is turned into the world by R.World to find the top end.
    const Vec4 up = R.World({0.0f, s.height, 0.0f, 0.0f});
    const Vec4 top = {s.position.x + up.x, s.position.y + up.y, s.position.z + up.z, s.position.w};
    return CapsuleEnds(PlaneOf(b), s.position, top, s.radius, flags, contacts, capacity);
}

int qCollideCylinderPlane(const void* a, const void* b, const Vec4*, uint32_t flags, ContactRecord* contacts,
                          int, uintptr_t)
{
    // There is at most one contact, and capacity is not read.
    return Deepest(*static_cast<const ShapeCylinderData*>(a), PlaneOf(b), flags, contacts[0],
                   qCollisionCylinderInterval, qCollisionCylinderSupport);
}

int qCollideOrientedCylinderPlane(const void* a, const void* b, const Vec4*, uint32_t flags,
                                  ContactRecord* contacts, int capacity, uintptr_t)
{
    const auto& s = *static_cast<const ShapeOrientedCylinderData*>(a);
    // An upright cylinder at the same position meets the plane turned into its frame, and
    // R.BackResting turns the contact back.
    const ShapeCylinderData upright = {s.position, s.radius, s.height};
    const Frame R(s.orientation);
    const ShapePlaneData plane = LocalPlane(R, PlaneOf(b), s.position);
    const int n = qCollideCylinderPlane(&upright, &plane, nullptr, flags, contacts, capacity, 0);
    R.BackResting(contacts, n, flags, s.position);
    return n;
}

int qCollideConePlane(const void* a, const void* b, const Vec4*, uint32_t flags, ContactRecord* contacts, int,
                      uintptr_t)
{
    return Deepest(*static_cast<const ShapeCylinderData*>(a), PlaneOf(b), flags, contacts[0],
                   qCollisionConeInterval, qCollisionConeSupport);
}

int qCollideOrientedConePlane(const void* a, const void* b, const Vec4*, uint32_t flags,
                              ContactRecord* contacts, int, uintptr_t)
{
    // The oriented cone's own interval and support are used on the world plane, with no frame.
    return Deepest(*static_cast<const ShapeOrientedCylinderData*>(a), PlaneOf(b), flags, contacts[0],
                   qCollisionOrientedConeInterval, qCollisionOrientedConeSupport);
}
