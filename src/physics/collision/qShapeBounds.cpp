// Bounds of each shape type at rest and swept by a motion.
#include "physics/collision/qShapeBounds.h"

#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qCollideCommon.h"

#include <cmath>
#include <cstring>

namespace
{
// The largest finite float, so the plane's box spans every finite coordinate while staying finite.
constexpr float kBoundsHuge = 3.4028235e38f;

void BoundsSweep(ShapeBoxData* box, const Vec4* motion)
{
    if (!motion)
        return;
    const float m[3] = {motion->x, motion->y, motion->z};
    float* lo = &box->min.x;
    float* hi = &box->max.x;
    for (int a = 0; a < 3; ++a)
    {
        if (m[a] >= 0.0f)
            hi[a] += m[a];
        else
            lo[a] += m[a];
    }
}

// Leaves the w words of min and max as they were.
void BoundsAbout(ShapeBoxData* box, const Vec4& c, float r)
{
    box->min.x = c.x - r;
    box->min.y = c.y - r;
    box->min.z = c.z - r;
    box->max.x = c.x + r;
    box->max.y = c.y + r;
    box->max.z = c.z + r;
}

// Per axis min and max of n points; w of both from the first point.
void BoundsOfPoints(ShapeBoxData* box, const Vec4* p, int n)
{
    box->min = p[0];
    box->max = p[0];
    for (int i = 1; i < n; ++i)
    {
        box->min.x = p[i].x < box->min.x ? p[i].x : box->min.x;
        box->min.y = p[i].y < box->min.y ? p[i].y : box->min.y;
        box->min.z = p[i].z < box->min.z ? p[i].z : box->min.z;
        box->max.x = p[i].x > box->max.x ? p[i].x : box->max.x;
        box->max.y = p[i].y > box->max.y ? p[i].y : box->max.y;
        box->max.z = p[i].z > box->max.z ? p[i].z : box->max.z;
    }
}

// Local points of an oriented shape rotated by its orientation and moved to its position.
void BoundsPlaced(Vec4* out, const Vec4* local, int n, const ShapeOrientedCylinderData& s)
{
    // World turns a local offset into a world one; each point's w comes from the position.
    const qcollide::ShapeFrame frame(s.orientation);
    for (int i = 0; i < n; ++i)
    {
        const Vec4 d = frame.World(local[i]);
        out[i] = {s.position.x + d.x, s.position.y + d.y, s.position.z + d.z, s.position.w};
    }
}

void BoundsPoint(const void* s, ShapeBoxData* box)
{
    const Vec4& p = static_cast<const ShapePointData*>(s)->position;
    box->min = p;
    box->max = p;
}

void BoundsSegment(const void* s, ShapeBoxData* box)
{
    const auto* g = static_cast<const ShapeSegmentData*>(s);
    // BoundsOfPoints would take w from start, so the caller's w words are saved here and restored
    // after.
    const float w[2] = {box->min.w, box->max.w};
    BoundsOfPoints(box, &g->start, 2);
    box->min.w = w[0];
    box->max.w = w[1];
}

void BoundsTriangle(const void* s, ShapeBoxData* box)
{
    BoundsOfPoints(box, static_cast<const ShapeTriangleData*>(s)->vertex, 3);
}

void BoundsMesh(const void* s, ShapeBoxData* box)
{
    const auto* m = static_cast<const ShapeMeshData*>(s);
    // Rotation is checked before movement, and the rotated path carries the translation through
    // the matrix, so a mesh both moved and rotated takes only that path; with neither flag the
    // stored bounds are copied whole.
    if (!(m->meshFlags & (MeshMoved | MeshRotated)))
    {
        std::memcpy(&box->min, m->boundsMin, 16); // the stored words after each corner come along
        std::memcpy(&box->max, m->boundsMax, 16);
        return;
    }
    if (m->meshFlags & MeshRotated)
    {
        const float* l = m->localToWorld;
        Vec4 corners[8];
        // Bits 0, 1 and 2 of i pick max or min on x, y and z; i = 5 is (max x, min y, max z).
        for (int i = 0; i < 8; ++i)
        {
            const float x = (i & 1) ? m->boundsMax[0] : m->boundsMin[0];
            const float y = (i & 2) ? m->boundsMax[1] : m->boundsMin[1];
            const float z = (i & 4) ? m->boundsMax[2] : m->boundsMin[2];
            // World coordinate k is x * l[k] + y * l[4 + k] + z * l[8 + k] + l[12 + k], so l[12]
            // to l[14] act as the translation.
            corners[i] = {x * l[0] + y * l[4] + z * l[8] + l[12], x * l[1] + y * l[5] + z * l[9] + l[13],
                          x * l[2] + y * l[6] + z * l[10] + l[14], x * l[3] + y * l[7] + z * l[11] + l[15]};
        }
        BoundsOfPoints(box, corners, 8);
        return;
    }
    box->min.x = m->boundsMin[0] + m->translation[0];
    box->min.y = m->boundsMin[1] + m->translation[1];
    box->min.z = m->boundsMin[2] + m->translation[2];
    box->max.x = m->boundsMax[0] + m->translation[0];
    box->max.y = m->boundsMax[1] + m->translation[1];
    box->max.z = m->boundsMax[2] + m->translation[2];
}

// Upright along y: y runs from base to base plus height, x and z by the radius; cones share this
// box, which also covers their base disc.
void BoundsUpright(const void* s, ShapeBoxData* box)
{
    const auto* c = static_cast<const ShapeCylinderData*>(s);
    const Vec4& p = c->base;
    box->min.x = p.x - c->radius;
    box->min.y = p.y;
    box->min.z = p.z - c->radius;
    box->max.x = p.x + c->radius;
    box->max.y = p.y + c->height;
    box->max.z = p.z + c->radius;
}

void BoundsOrientedCylinder(const void* s, ShapeBoxData* box)
{
    const auto* c = static_cast<const ShapeOrientedCylinderData*>(s);
    const float r = c->radius, h = c->height;
    // Local box with x and z in [-r, r] and y in [0, h]; the box of its eight placed corners holds
    // the turned cylinder.
    const Vec4 local[8] = {{r, 0, r, 0}, {r, 0, -r, 0}, {-r, 0, r, 0}, {-r, 0, -r, 0},
                           {r, h, r, 0}, {r, h, -r, 0}, {-r, h, r, 0}, {-r, h, -r, 0}};
    Vec4 placed[8];
    BoundsPlaced(placed, local, 8, *c);
    BoundsOfPoints(box, placed, 8);
}

void BoundsBox(const void* s, ShapeBoxData* box)
{
    *box = *static_cast<const ShapeBoxData*>(s);
}

void BoundsSphere(const void* s, ShapeBoxData* box)
{
    const auto* c = static_cast<const ShapeSphereData*>(s);
    BoundsAbout(box, c->centre, c->radius);
}

// The end caps add the radius below the base and above base plus height as well as sideways.
void BoundsCapsule(const void* s, ShapeBoxData* box)
{
    const auto* c = static_cast<const ShapeCylinderData*>(s);
    const Vec4& p = c->base;
    const float r = c->radius;
    box->min.x = p.x - r;
    box->min.y = p.y - r;
    box->min.z = p.z - r;
    box->max.x = p.x + r;
    box->max.y = p.y + c->height + r;
    box->max.z = p.z + r;
}

void BoundsOrientedCapsule(const void* s, ShapeBoxData* box)
{
    const auto* c = static_cast<const ShapeOrientedCylinderData*>(s);
    // Only the axis ends matter: the position and the placed top (0, h, 0), grown by r on each
    // side.
    const Vec4 top = {0.0f, c->height, 0.0f, 0.0f};
    Vec4 t;
    BoundsPlaced(&t, &top, 1, *c);
    const Vec4& p = c->position;
    const float r = c->radius;
    box->min.x = (p.x < t.x ? p.x : t.x) - r;
    box->min.y = (p.y < t.y ? p.y : t.y) - r;
    box->min.z = (p.z < t.z ? p.z : t.z) - r;
    box->max.x = (p.x > t.x ? p.x : t.x) + r;
    box->max.y = (p.y > t.y ? p.y : t.y) + r;
    box->max.z = (p.z > t.z ? p.z : t.z) + r;
}

void BoundsOrientedCone(const void* s, ShapeBoxData* box)
{
    const auto* c = static_cast<const ShapeOrientedCylinderData*>(s);
    const float r = c->radius, h = c->height;
    // Base-square corners plus the apex at (0, h, 0).
    const Vec4 local[5] = {{r, 0, r, 0}, {r, 0, -r, 0}, {-r, 0, r, 0}, {-r, 0, -r, 0}, {0, h, 0, 0}};
    Vec4 placed[5];
    BoundsPlaced(placed, local, 5, *c);
    BoundsOfPoints(box, placed, 5);
}

void BoundsSphereSet(const void* s, ShapeBoxData* box)
{
    const auto* set = static_cast<const ShapeSphereSetData*>(s);
    // An empty or missing list gives a zero-size box at the origin with w 1 rather than reading
    // spheres[0].
    if (set->count <= 0 || !set->spheres)
    {
        box->min = {0.0f, 0.0f, 0.0f, 1.0f};
        box->max = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    BoundsAbout(box, set->spheres[0].centre, set->spheres[0].radius);
    for (int i = 1; i < set->count; ++i)
    {
        // Scratch box for sphere i; only x, y and z are merged, so box keeps the w it came in
        // with.
        ShapeBoxData b = *box;
        BoundsAbout(&b, set->spheres[i].centre, set->spheres[i].radius);
        box->min.x = b.min.x < box->min.x ? b.min.x : box->min.x;
        box->min.y = b.min.y < box->min.y ? b.min.y : box->min.y;
        box->min.z = b.min.z < box->min.z ? b.min.z : box->min.z;
        box->max.x = b.max.x > box->max.x ? b.max.x : box->max.x;
        box->max.y = b.max.y > box->max.y ? b.max.y : box->max.y;
        box->max.z = b.max.z > box->max.z ? b.max.z : box->max.z;
    }
}

// Swept forms: the base box, then the motion.
template <ShapeBoundsFn Base> void BoundsSwept(const void* s, ShapeBoxData* box, const Vec4* motion)
{
    // Base is fixed at compile time, so each instantiation is a plain function with the table's
    // signature.
    Base(s, box);
    BoundsSweep(box, motion);
}

void BoundsSweptPlane(const void* s, ShapeBoxData* box, const Vec4*)
{
    const auto* p = static_cast<const ShapePlaneData*>(s);
    // The motion is ignored: the box covers all finite space, except that a plane whose normal has
    // zero x and z is capped at max.y = d, so with d 5 y runs from -kBoundsHuge to 5.
    box->min = {-kBoundsHuge, -kBoundsHuge, -kBoundsHuge, 1.0f};
    box->max = {kBoundsHuge, kBoundsHuge, kBoundsHuge, 1.0f};
    if (p->nx == 0.0f && p->nz == 0.0f)
        box->max.y = p->d;
}

void BoundsSweptTriangleList(const void* s, ShapeBoxData* box, const Vec4* motion)
{
    const auto* l = static_cast<const ShapeTriangleListData*>(s);
    BoundsAbout(box, l->boundingCentre, l->boundingRadius);
    BoundsSweep(box, motion);
}

void BoundsSweptMesh(const void* s, ShapeBoxData* box, const Vec4* motion)
{
    const auto* m = static_cast<const ShapeMeshData*>(s);
    const float* a = m->boundsMin;
    const float* b = m->boundsMax;
    // The longer of the two local corners becomes the half side of a cube about the translation,
    // regardless of rotation: min (-1, -2, -2) and max (1, 0, 0) give lengths 3 and 1, so half
    // side 3.
    const float la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    const Vec4 t = {m->translation[0], m->translation[1], m->translation[2], 1.0f};
    BoundsAbout(box, t, la > lb ? la : lb);
    BoundsSweep(box, motion);
}

void BoundsSweptOrientedCylinder(const void* s, ShapeBoxData* box, const Vec4* motion)
{
    const auto* c = static_cast<const ShapeOrientedCylinderData*>(s);
    // Half side sqrt(r * r + h * h) is the distance to local point (r, h, 0), so orientation does
    // not matter: r 3 and h 4 give 5.
    BoundsAbout(box, c->position, std::sqrt(c->radius * c->radius + c->height * c->height));
    BoundsSweep(box, motion);
}

void BoundsSweptOrientedCone(const void* s, ShapeBoxData* box, const Vec4* motion)
{
    const auto* c = static_cast<const ShapeOrientedCylinderData*>(s);
    // The larger of radius and height reaches the base rim and the apex in any orientation.
    BoundsAbout(box, c->position, c->radius > c->height ? c->radius : c->height);
    BoundsSweep(box, motion);
}

constexpr std::array<ShapeBoundsFn, 32> BuildBoundsTable()
{
    // Value-initialised, so each type not set below keeps a null slot, planes and triangle lists
    // among them.
    std::array<ShapeBoundsFn, 32> t{};
    t[ShapePoint] = BoundsPoint;
    t[ShapeSegment] = BoundsSegment;
    t[ShapeTriangle] = BoundsTriangle;
    t[ShapeMesh] = BoundsMesh;
    t[ShapeCylinder] = BoundsUpright;
    t[ShapeCone] = BoundsUpright;
    t[ShapeOrientedCylinder] = BoundsOrientedCylinder;
    t[ShapeBox] = BoundsBox;
    t[ShapeOrientedBox] = qmOrientedBoxBounds;
    t[ShapeSphere] = BoundsSphere;
    t[ShapeCapsule] = BoundsCapsule;
    t[ShapeOrientedCapsule] = BoundsOrientedCapsule;
    t[ShapeOrientedCone] = BoundsOrientedCone;
    t[ShapeSphereSet] = BoundsSphereSet;
    return t;
}

constexpr std::array<ShapeSweptBoundsFn, 32> BuildSweptBoundsTable()
{
    // Unlike the at-rest table this fills planes and triangle lists, and meshes, oriented
    // cylinders and oriented cones get orientation-free cubes.
    std::array<ShapeSweptBoundsFn, 32> t{};
    t[ShapePoint] = BoundsSwept<BoundsPoint>;
    t[ShapeSegment] = BoundsSwept<BoundsSegment>;
    t[ShapeTriangle] = BoundsSwept<BoundsTriangle>;
    t[ShapePlane] = BoundsSweptPlane;
    t[ShapeTriangleList] = BoundsSweptTriangleList;
    t[ShapeTriangleList2] = BoundsSweptTriangleList;
    t[ShapeMesh] = BoundsSweptMesh;
    t[ShapeCylinder] = BoundsSwept<BoundsUpright>;
    t[ShapeCone] = BoundsSwept<BoundsUpright>;
    t[ShapeOrientedCylinder] = BoundsSweptOrientedCylinder;
    t[ShapeBox] = BoundsSwept<BoundsBox>;
    t[ShapeOrientedBox] = BoundsSwept<qmOrientedBoxBounds>;
    t[ShapeSphere] = BoundsSwept<BoundsSphere>;
    t[ShapeCapsule] = BoundsSwept<BoundsCapsule>;
    t[ShapeOrientedCapsule] = BoundsSwept<BoundsOrientedCapsule>;
    t[ShapeOrientedCone] = BoundsSweptOrientedCone;
    t[ShapeSphereSet] = BoundsSwept<BoundsSphereSet>;
    return t;
}
} // namespace

void qmOrientedBoxBounds(const void* s, ShapeBoxData* box)
{
    const auto* b = static_cast<const ShapeOrientedBoxData*>(s);
    const qcollide::ShapeFrame frame(b->orientation);
    // Each local axis j adds |component| times its half extent to every world axis: half extents
    // (1, 2, 1) turned 45 degrees about y give about (1.414, 2, 1.414).
    float e[3] = {0.0f, 0.0f, 0.0f};
    for (int j = 0; j < 3; ++j)
    {
        Vec4 unit = {0.0f, 0.0f, 0.0f, 0.0f};
        (&unit.x)[j] = 1.0f;
        const Vec4 axis = frame.World(unit); // local axis j in the world
        e[0] += std::fabs(axis.x) * b->halfExtents[j];
        e[1] += std::fabs(axis.y) * b->halfExtents[j];
        e[2] += std::fabs(axis.z) * b->halfExtents[j];
    }
    box->min.x = b->centre.x - e[0];
    box->min.y = b->centre.y - e[1];
    box->min.z = b->centre.z - e[2];
    box->max.x = b->centre.x + e[0];
    box->max.y = b->centre.y + e[1];
    box->max.z = b->centre.z + e[2];
}

// constinit makes both tables constant-initialised, free of static initialisation order.
constinit const std::array<ShapeBoundsFn, 32> ShapeBoundsTable = BuildBoundsTable();
constinit const std::array<ShapeSweptBoundsFn, 32> ShapeSweptBoundsTable = BuildSweptBoundsTable();
