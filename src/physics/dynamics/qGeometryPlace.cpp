// Placing a body's shape instance at a pose: each shape type's centre point, local rotation or points moved
// by the placement, compounds child by child, and the body's bounds around the result.
#include "physics/dynamics/qGeometryInstance.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qCollisionMeshInstance.h"
#include "physics/collision/qShapeBounds.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qSimVector.h"

namespace
{
// The placement: x -> translation + rotation(x), rotation the quaternion's.
struct GpPlacement
{
    // turn is applied to points and directions, and rotation is composed with quaternions; GpMake
    // keeps both describing the same rotation.
    Matrix44 turn;
    Vec4 translation;
    Quaternion rotation;
};

Vec4 GpPoint(const GpPlacement& m, const Vec4& x)
{
    Vec4 r;
    qmMatRotateVector(r, m.turn, x);
    // Translation plus turn, with w kept from the input.
    return {m.translation.x + r.x, m.translation.y + r.y, m.translation.z + r.z, x.w};
}

Vec4 GpTurn(const GpPlacement& m, const Vec4& x)
{
    Vec4 r;
    qmMatRotateVector(r, m.turn, x);
    // Only the turn applies, with no translation, which suits normals and directions.
    r.w = x.w;
    return r;
}

Quaternion GpTurnQuat(const GpPlacement& m, const Quaternion& local)
{
    Quaternion q;
    qmQuatMultiply(q, local, m.rotation); // the shape's own turn first, then the placement's
    return q;
}

// These records begin with a centre point and need nothing else placed.
bool GpCentreOnly(int type)
{
    return type == ShapePoint || type == ShapeCylinder || type == ShapeSphere || type == ShapeCapsule ||
           type == ShapeCone;
}

// These records hold a centre point followed by a local rotation.
bool GpCentreAndTurn(int type)
{
    return type == ShapeOrientedCylinder || type == ShapeOrientedBox || type == ShapeOrientedCapsule ||
           type == ShapeOrientedCone;
}

// Shapes whose box stays the bounding sphere's.
bool GpSphereBox(int type)
{
    return type == ShapePlane || type == ShapeTriangleList || type == ShapeCompound ||
           type == ShapeTriangleList2 || type == ShapeNone || type == ShapeInfinite;
}

void GpInstance(const CollisionGeometry* g, void* instance, const GpPlacement& m)
{
    const void* data = g->shapeData;
    const int type = g->shapeType;
    if (GpCentreOnly(type) || GpCentreAndTurn(type))
    {
        auto* centre = static_cast<Vec4*>(instance);
        *centre = GpPoint(m, *static_cast<const Vec4*>(data));
        // The placed centre is forced to w = 1 as a point.
        centre->w = 1.0f;
        if (GpCentreAndTurn(type))
        {
            // The rotation follows the centre point in every oriented record.
            const auto* local = reinterpret_cast<const Quaternion*>(static_cast<const Vec4*>(data) + 1);
            *reinterpret_cast<Quaternion*>(centre + 1) = GpTurnQuat(m, *local);
        }
        return;
    }
    switch (type)
    {
    case ShapeSegment:
    {
        const auto* s = static_cast<const ShapeSegmentData*>(data);
        auto* to = static_cast<ShapeSegmentData*>(instance);
        to->start = GpPoint(m, s->start);
        to->end = GpPoint(m, s->end);
        return;
    }
    case ShapeTriangle:
    {
        const auto* s = static_cast<const ShapeTriangleData*>(data);
        auto* to = static_cast<ShapeTriangleData*>(instance);
        for (int i = 0; i < 3; ++i)
            to->vertex[i] = GpPoint(m, s->vertex[i]);
        // The normal is a direction, so it is turned but not translated.
        to->normal = GpTurn(m, s->normal);
        return;
    }
    case ShapePlane:
    {
        const auto* s = static_cast<const ShapePlaneData*>(data);
        auto* to = static_cast<ShapePlaneData*>(instance);
        const Vec4 n = GpTurn(m, {s->nx, s->ny, s->nz, 0.0f});
        // The plane's point n·d is placed, then d is recomputed from the turned normal. For
        // example, normal (0,1,0), d 2 and translation (0,3,0) with no turn place the point at
        // (0,5,0), giving d = 5.
        const Vec4 on = GpPoint(m, {s->nx * s->d, s->ny * s->d, s->nz * s->d, 1.0f});
        to->nx = n.x;
        to->ny = n.y;
        to->nz = n.z;
        to->d = qSimDot3(n, on);
        return;
    }
    case ShapeMesh:
    {
        const auto* s = static_cast<const ShapeMeshData*>(data);
        auto* to = static_cast<ShapeMeshData*>(instance);
        const Quaternion local = {s->rotation[0], s->rotation[1], s->rotation[2], s->rotation[3]};
        const Vec4 at = {s->translation[0], s->translation[1], s->translation[2], 1.0f};
        // The mesh receives its composed rotation and placed translation through its own setters.
        qCollisionMeshSetRotation(to, GpTurnQuat(m, local));
        qCollisionMeshSetTranslation(to, GpPoint(m, at));
        return;
    }
    case ShapeBox:
    {
        const auto* s = static_cast<const ShapeBoxData*>(data);
        auto* to = static_cast<ShapeBoxData*>(instance);
        // The box is only translated, not turned; w comes from the source.
        to->min = qSimAdd3(s->min, m.translation);
        to->max = qSimAdd3(s->max, m.translation);
        to->min.w = s->min.w;
        to->max.w = s->max.w;
        return;
    }
    case ShapeSphereSet:
    {
        const auto* s = static_cast<const ShapeSphereSetData*>(data);
        auto* to = static_cast<ShapeSphereSetData*>(instance);
        if (!s->spheres || !to->spheres)
            return;
        // Only the shorter set's count is placed.
        const int n = s->count < to->count ? s->count : to->count;
        for (int i = 0; i < n; ++i)
            to->spheres[i].centre = GpPoint(m, s->spheres[i].centre);
        return;
    }
    default:
        return;
    }
}

GpPlacement GpMake(const Vec4& p, const Quaternion& q, const Vec4* childOffset,
                   const Quaternion* childRotation)
{
    GpPlacement m;
    Matrix44 transposed;
    // Only the second matrix is kept, as turn.
    qmQuatToMatrixAndTranspose(transposed, m.turn, q);
    m.translation = {p.x, p.y, p.z, 1.0f};
    m.rotation = q;
    // The child's offset is placed with the body's turn alone. For example, p (1,0,0), offset
    // (0,2,0) and identity q give translation (1,2,0).
    if (childOffset || childRotation)
    {
        // The child's transform first, then the body's.
        if (childOffset)
            m.translation = GpPoint(m, {childOffset->x, childOffset->y, childOffset->z, 1.0f});
        if (childRotation)
        {
            // The rotation is composed as the child's first, then the body's, and turn is rebuilt
            // to match; the offset above had to use the body-only turn.
            qmQuatMultiply(m.rotation, *childRotation, q);
            qmQuatToMatrixAndTranspose(transposed, m.turn, m.rotation);
        }
    }
    return m;
}

bool GpPlaceable(const CollisionGeometry* g, const void* instance)
{
    // A shape is placeable only with data and an instance distinct from that data.
    return g && g->shapeData && instance && instance != g->shapeData;
}

void GpPlaceTree(const CollisionGeometry* g, void* instance, const GpPlacement& m, const Vec4& p,
                 const Quaternion& q)
{
    if (g->shapeType != ShapeCompound)
    {
        GpInstance(g, instance, m);
        return;
    }
    const auto* slots = static_cast<const ShapeCompoundPlacement*>(g->shapeData);
    auto* const* children = static_cast<void* const*>(instance);
    // The loop is also bounded by the capacity.
    for (int i = 0; i < g->childCount && i < g->childCapacity; ++i)
    {
        const CollisionGeometry* child = g->children ? g->children[i] : nullptr;
        // Children without geometry, data or their own instance are skipped.
        if (!GpPlaceable(child, children[i]))
            continue;
        // Each child's placement is built from the pose p and q and its slot's offset and
        // orientation.
        const GpPlacement cm = GpMake(p, q, &slots[i].offset, &slots[i].orientation);
        GpPlaceTree(child, children[i], cm, p, q);
    }
}

bool GpHierarchyMesh(const CollisionGeometry* g)
{
    return g->shapeType == ShapeMesh && static_cast<const ShapeMeshData*>(g->shapeData)->kind == MeshGroup;
}
} // namespace

void qGeometryPlace(SimulationBody* body, const CollisionGeometry* g, void* instance, const Vec4& position,
                    const Quaternion& orientation, const Vec4* childOffset, const Quaternion* childRotation)
{
    // A user shape is used in place (its data is its instance) and places itself: only its bounds are set.
    const bool user = g && g->shapeType == ShapeUser && g->shapeData && instance;
    // A non-user shape that is not placeable returns early, touching neither bounds nor state.
    if (!user && !GpPlaceable(g, instance))
        return;
    const GpPlacement m = GpMake(position, orientation, childOffset, childRotation);
    // A user shape's data is not moved here.
    if (!user)
        GpPlaceTree(g, instance, m, position, orientation);
    // With no body, the instance is placed and nothing else changes.
    if (!body)
        return;
    if (BodyBounds* bounds = body->bounds)
    {
        // The box starts as a cube around the placement's translation. For example, c (1,2,3) with
        // r 0.5 gives min (0.5,1.5,2.5) and max (1.5,2.5,3.5).
        const Vec4& c = m.translation;
        const float r = g->boundingRadius;
        bounds->min = {c.x - r, c.y - r, c.z - r, 1.0f};
        bounds->max = {c.x + r, c.y + r, c.z + r, 1.0f};
        const int type = g->shapeType;
        const ShapeBoundsFn tight =
            (type >= 0 && type < int(ShapeBoundsTable.size())) ? ShapeBoundsTable[size_t(type)] : nullptr;
        const auto* u = user ? static_cast<const ShapeUserData*>(g->shapeData) : nullptr;
        // The user callback starts from the sphere box and may replace it.
        if ((body->flags & BodyMovingShape) && u && u->bounds)
        {
            ShapeBoxData box = {bounds->min, bounds->max};
            u->bounds(u->user, position, orientation, &box);
            bounds->min = {box.min.x, box.min.y, box.min.z, 1.0f};
            bounds->max = {box.max.x, box.max.y, box.max.z, 1.0f};
        }
        else if ((body->flags & BodyMovingShape) && !GpSphereBox(type) && !GpHierarchyMesh(g) && tight)
        {
            ShapeBoxData box;
            tight(instance, &box);
            bounds->min = {box.min.x, box.min.y, box.min.z, 1.0f};
            bounds->max = {box.max.x, box.max.y, box.max.z, 1.0f};
        }
    }
    // The flag is cleared whether or not the body has bounds.
    body->state &= ~BodyPlaceOnSleep;
}

void qGeometryPlace(SimulationBody* body, const Vec4& position, const Quaternion& orientation)
{
    // A null body does nothing.
    if (body)
        qGeometryPlace(body, body->geometry, body->shapeInstance, position, orientation, nullptr, nullptr);
}
