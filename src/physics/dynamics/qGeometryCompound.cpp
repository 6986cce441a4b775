// Centring a geometry's shape data on its centre of mass, and compound geometries with their children.
#include "physics/dynamics/qGeometryCompound.h"

#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/qMassProperties.h"

#include <cstring>

namespace
{
// Only x, y and z change; w, which marks a point or a direction, is kept.
void Add3(Vec4& a, const Vec4& b)
{
    a.x += b.x;
    a.y += b.y;
    a.z += b.z;
}

void Sub3(Vec4& a, const Vec4& b)
{
    a.x -= b.x;
    a.y -= b.y;
    a.z -= b.z;
}

// Moves point p of the data to the origin and adds it to the reference point.
void TakeOut(Vec4& o, Vec4& p)
{
    // Afterwards p's xyz is zero and o carries its former offset, so o + p still names the same
    // position.
    Vec4 shift = p;
    Add3(o, shift);
    Sub3(p, shift);
}

void RecentreCompound(CollisionGeometry* g)
{
    // The children's mass-weighted mean offset becomes the compound's new origin. It is divided by
    // g->mass, which qGeometryUpdateMass sets to the sum of the children's masses beforehand; with
    // zero mass the sum is left undivided. For example, masses 1 and 3 at x = 0 and x = 4 give
    // mean x = 12 / 4 = 3.
    Vec4& o = g->referencePoint;
    auto* placements = static_cast<ShapeCompoundPlacement*>(g->shapeData);
    // Without placements, n is 0, the mean stays zero, and the centre ends up at the reference
    // point.
    const int n = placements ? g->childCount : 0;
    Vec4 mean = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < n; ++i)
    {
        float m = g->children[i]->mass;
        mean.x += m * placements[i].offset.x;
        mean.y += m * placements[i].offset.y;
        mean.z += m * placements[i].offset.z;
    }
    if (g->mass != 0.0f)
    {
        mean.x /= g->mass;
        mean.y /= g->mass;
        mean.z /= g->mass;
    }
    // The mean goes into the reference point and is then subtracted from every offset, so each
    // child keeps its position.
    Add3(o, mean);
    Vec4 lo = {0.0f, 0.0f, 0.0f, 0.0f}, hi = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < n; ++i)
    {
        Vec4& p = placements[i].offset;
        Sub3(p, mean);
        const float r = g->children[i]->boundingRadius;
        // Each child counts as a cube of half-side equal to its bounding radius around its offset.
        const Vec4 a = {p.x - r, p.y - r, p.z - r, 0.0f}, b = {p.x + r, p.y + r, p.z + r, 0.0f};
        // The first child seeds the box; with no children, lo and hi stay zero.
        if (i == 0 || a.x < lo.x)
            lo.x = a.x;
        if (i == 0 || a.y < lo.y)
            lo.y = a.y;
        if (i == 0 || a.z < lo.z)
            lo.z = a.z;
        if (i == 0 || b.x > hi.x)
            hi.x = b.x;
        if (i == 0 || b.y > hi.y)
            hi.y = b.y;
        if (i == 0 || b.z > hi.z)
            hi.z = b.z;
    }
    // The centre is the middle of the children's box, brought into the same frame as the reference
    // point by adding o. For example, a box from x = -1 to x = 5 gives 2 + o.x.
    g->centre = {(lo.x + hi.x) * 0.5f + o.x, (lo.y + hi.y) * 0.5f + o.y, (lo.z + hi.z) * 0.5f + o.z, o.w};
}

// base + (0, height / 2, 0), the axis turned as the shape's frame is turned into the geometry's.
Vec4 AxisMiddle(const Vec4& base, float height, const Quaternion* orientation)
{
    // Without an orientation the axis points along +y.
    Vec4 up = {0.0f, height * 0.5f, 0.0f, 0.0f};
    if (orientation)
    {
        Matrix44 m = {};
        qmQuatToMatrix3x3Transposed(m, *orientation);
        qmMatRotateVectorInPlace(m, up);
    }
    return {base.x + up.x, base.y + up.y, base.z + up.z, base.w};
}
} // namespace

void qGeometryRecentre(CollisionGeometry* g)
{
    Vec4& o = g->referencePoint;
    void* data = g->shapeData;
    switch (g->shapeType)
    {
    case ShapeCompound:
        // A compound returns early because its own routine has already set the centre.
        RecentreCompound(g);
        return;
    case ShapeUser:
    {
        const auto* u = static_cast<const ShapeUserData*>(data);
        if (u && u->geometry)
        {
            // The user callback sets both the reference point and the centre, so the function
            // returns before the final centre = o. Without a callback, the centre falls back to
            // the reference point.
            u->geometry(u->user, &g->referencePoint, &g->centre, nullptr);
            return;
        }
        break;
    }
    case ShapePlane:
    case ShapeMesh: // the mesh's own offset arrives with its record
        // Planes and meshes reset the reference point to the origin and shift no data.
        o = {0.0f, 0.0f, 0.0f, 1.0f};
        break;
    default:
        // With no data, the reference point is kept and the centre becomes it.
        if (!data)
            break;
        switch (g->shapeType)
        {
        case ShapePoint:
        case ShapeOrientedBox:
        case ShapeSphere:
            // For these types the record's first Vec4 is the shape's centre, and it moves wholly
            // into the reference point.
            TakeOut(o, *static_cast<Vec4*>(data));
            break;
        case ShapeSegment:
        case ShapeBox:
        {
            Vec4* p = static_cast<Vec4*>(data); // two points
            // The midpoint of the two points is used. For example, points (0,0,0) and (2,4,6) give
            // m = (1,2,3): the data becomes (-1,-2,-3) and (1,2,3), and the reference point gains
            // (1,2,3).
            Vec4 m = {(p[0].x + p[1].x) * 0.5f, (p[0].y + p[1].y) * 0.5f, (p[0].z + p[1].z) * 0.5f, 0.0f};
            Add3(o, m);
            Sub3(p[0], m);
            Sub3(p[1], m);
            break;
        }
        case ShapeTriangle:
        {
            Vec4* v = static_cast<ShapeTriangleData*>(data)->vertex;
            // The triangle's centroid is the mean of its three vertices.
            Vec4 m = {(v[0].x + v[1].x + v[2].x) / 3.0f, (v[0].y + v[1].y + v[2].y) / 3.0f,
                      (v[0].z + v[1].z + v[2].z) / 3.0f, 0.0f};
            Add3(o, m);
            for (int i = 0; i < 3; ++i)
                Sub3(v[i], m);
            break;
        }
        case ShapeTriangleList:
        case ShapeTriangleList2:
        {
            // Lists replace the reference point's xyz with their bounding centre rather than
            // adding to it, and their vertices are not moved.
            const Vec4& c = static_cast<const ShapeTriangleListData*>(data)->boundingCentre;
            o.x = c.x;
            o.y = c.y;
            o.z = c.z;
            break;
        }
        case ShapeCylinder:
        case ShapeCapsule:
        case ShapeCone:
        {
            auto* c = static_cast<ShapeCylinderData*>(data);
            // The base moves so that the middle of the axis sits at the data's origin. For
            // example, height 4 with the base at the origin gives m = (0,2,0), and the base ends
            // at (0,-2,0).
            Vec4 m = AxisMiddle(c->base, c->height, nullptr);
            Add3(o, m);
            Sub3(c->base, m);
            break;
        }
        case ShapeOrientedCylinder:
        case ShapeOrientedCapsule:
        case ShapeOrientedCone:
        {
            auto* c = static_cast<ShapeOrientedCylinderData*>(data);
            // Oriented shapes turn their axis by their own orientation before taking its middle.
            Vec4 m = AxisMiddle(c->position, c->height, &c->orientation);
            Add3(o, m);
            Sub3(c->position, m);
            break;
        }
        case ShapeSphereSet:
        {
            auto* set = static_cast<ShapeSphereSetData*>(data);
            Vec4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
            float total = 0.0f;
            for (int i = 0; i < set->count; ++i)
            {
                const ShapeSphereSetEntry& s = set->spheres[i];
                // Each sphere is weighted by its volume; the constant factor cancels in the ratio.
                // For example, radii 1 and 2 at x = 0 and x = 9 weigh 1 and 8, giving mean x = 72
                // / 9 = 8.
                float w = kSphereVolumePerCubedRadius * (s.radius * s.radius * s.radius);
                sum.x += w * s.centre.x;
                sum.y += w * s.centre.y;
                sum.z += w * s.centre.z;
                total += w;
            }
            if (total == 0.0f) // spheres without volume: nothing to weigh
                break;
            Vec4 m = {sum.x / total, sum.y / total, sum.z / total, 0.0f};
            Add3(o, m);
            for (int i = 0; i < set->count; ++i)
                Sub3(set->spheres[i].centre, m);
            break;
        }
        default:
            break;
        }
    }
    // Every case that reaches here gets its centre set to the reference point.
    g->centre = o;
}

void qGeometryUpdateMass(CollisionGeometry* g)
{
    // Only a compound's mass is rebuilt here, from its children; zero mass gives zero inverse
    // mass.
    if (g->shapeType == ShapeCompound)
    {
        float mass = 0.0f;
        for (int i = 0; i < g->childCount; ++i)
            mass += g->children[i]->mass;
        g->mass = mass;
        g->inverseMass = mass == 0.0f ? 0.0f : 1.0f / mass;
    }
    // Recentring comes first, so the radius, volume and inertia steps see the shifted shape data.
    qGeometryRecentre(g);
    qCollisionGeometryComputeRadius(g);
    qCollisionGeometryComputeVolume(g);
    qCollisionGeometryComputeInertia(g);
}

namespace
{
CollisionGeometry* NewCompound(uint32_t childFlags, int capacity, const AllocDesc& desc)
{
    // A capacity below 1 is refused; the log line names qCompoundAddChild, the only caller.
    if (capacity < 1)
    {
        qkLog("qCompoundAddChild: ERROR - compound without room for children refused\n");
        return nullptr;
    }
    AllocDesc d = desc;
    // The child's no-pool flag carries over into all three allocations.
    if (childFlags & GeometryNoPool)
        d.flags |= QK_ALLOC_NO_POOL;
    auto* k = static_cast<CollisionGeometry*>(qkAllocate(sizeof(CollisionGeometry), &d, QK_KIND_RAW,
                                                         alignof(CollisionGeometry), "Compound geometry"));
    auto* children = static_cast<CollisionGeometry**>(qkAllocate(
        sizeof(CollisionGeometry*) * size_t(capacity), &d, QK_KIND_RAW, alignof(void*), "Compound"));
    auto* placements = static_cast<ShapeCompoundPlacement*>(
        qkAllocate(sizeof(ShapeCompoundPlacement) * size_t(capacity), &d, QK_KIND_RAW, 16, "Compound"));
    // If any allocation fails, all three are released and null is returned, so no partial compound
    // escapes.
    if (!k || !children || !placements)
    {
        qkFree(k);
        qkFree(children);
        qkFree(placements);
        return nullptr;
    }
    // Zeroing leaves childCount and mass at 0 until children are added.
    std::memset(static_cast<void*>(k), 0, sizeof(CollisionGeometry));
    std::memset(static_cast<void*>(placements), 0, sizeof(ShapeCompoundPlacement) * size_t(capacity));
    k->shapeType = ShapeCompound;
    k->shapeData = placements;
    // The record is ours whatever the child's record is.
    k->flags = childFlags & ~(GeometryCallerRecord | GeometryDestroyed | GeometryPrivateCopy |
                              GeometryIsotropic | GeometrySphereSetOf);
    // Identity inertia holds until qGeometryUpdateMass computes the real one.
    k->inertia = qmIdentityMatrix;
    k->inverseInertia = qmIdentityMatrix;
    k->centre = {0.0f, 0.0f, 0.0f, 1.0f};
    k->referencePoint = {0.0f, 0.0f, 0.0f, 1.0f};
    k->children = children;
    k->childCapacity = capacity;
    return k;
}
} // namespace

CollisionGeometry* qCompoundAddChild(CollisionGeometry* compound, CollisionGeometry* child,
                                     const Vec4* position, const Quaternion* rotation, int capacity,
                                     const AllocDesc* desc)
{
    // A null descriptor falls back to the collision-geometry default.
    const AllocDesc d = desc ? *desc : *qkAllocDesc(QK_AD_COLLISION_GEOMETRY);
    // A null child returns the compound argument unchanged, which may itself be null.
    if (!child)
        return compound;
    // A non-compound passed as the compound is first wrapped as child 0 of a new compound of the
    // same capacity. With capacity 1, the new child is then refused as full.
    if (compound && compound->shapeType != ShapeCompound)
    {
        compound = qCompoundAddChild(nullptr, compound, nullptr, nullptr, capacity, &d);
        if (!compound)
            return nullptr;
    }
    if (!compound)
    {
        compound = NewCompound(child->flags, capacity, d);
        if (!compound)
            return nullptr;
    }
    // A full compound logs, leaves the child unadded and unreferenced, and returns the compound as
    // on success; only childCount shows the refusal.
    if (compound->childCount >= compound->childCapacity)
    {
        qkLog("qCompoundAddChild: ERROR - compound full, child %d refused (room for %d)\n",
              compound->childCount + 1, compound->childCapacity);
        return compound;
    }
    const int index = compound->childCount++;
    compound->children[index] = child;
    // The compound holds one reference on each of its children.
    ++child->referenceCount;

    // A child's frame turns into the compound's as v x M(rotation), the turn its inertia takes too.
    ShapeCompoundPlacement& slot = static_cast<ShapeCompoundPlacement*>(compound->shapeData)[index];
    // The child's reference point is read here, before it is zeroed below; it is then turned by
    // the rotation and shifted by the position.
    slot.offset = child->referencePoint;
    slot.orientation = rotation ? *rotation : qmIdentityQuat;
    if (rotation)
    {
        Matrix44 m = {};
        qmQuatToMatrix3x3(m, *rotation);
        qmMatRotateVectorInPlace(m, slot.offset);
    }
    if (position)
        Add3(slot.offset, *position);
    // The child's centre becomes relative to its own origin, whose offset now lives in the slot.
    Sub3(child->centre, child->referencePoint);
    child->referencePoint.x = child->referencePoint.y = child->referencePoint.z = 0.0f;
    // The offset is taken relative to the compound's reference point, which earlier recentring has
    // moved.
    Sub3(slot.offset, compound->referencePoint);

    // Every add recomputes mass and recentres, shifting all the slots to the new mean.
    qGeometryUpdateMass(compound);
    return compound;
}
