// Mass properties of collision geometry, a body's world inverse inertia and its world-space shape storage.
#include "physics/dynamics/qMassProperties.h"

#include "kernel/qmInertia.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmScalar.h"
#include "kernel/qkMemory.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/collision/qmPrimitives.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationBody.h"

#include <cmath>

namespace
{
// Used to clear tensor sums and to stand for a missing inverse.
constexpr Matrix44 kZeroMatrix = {};
// π/3, the factor in a cone's volume πr²h/3.
constexpr float kThirdPi = 1.0471976f;

float Length3(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float Min3(float a, float b, float c)
{
    float m = b < a ? b : a;
    return c < m ? c : m;
}

// Sphere volume grows with the cube of the radius, so doubling r multiplies it by 8.
float SphereVolume(float r)
{
    return kSphereVolumePerCubedRadius * r * r * r;
}

// The matrix product a b c (qmMatMultiplyAffine(d, x, y) forms y x).
Matrix44 Product3(const Matrix44& a, const Matrix44& b, const Matrix44& c)
{
    Matrix44 ab, abc;
    // First ab = a·b, then abc = (a·b)·c.
    qmMatMultiplyAffine(ab, b, a);
    qmMatMultiplyAffine(abc, c, ab);
    return abc;
}

// Each child tensor is turned into the compound's frame as x · I · mc, where mc is the placement
// orientation's matrix and x is its transpose. It is then added at the placement offset with the
// child's mass. Null placements leave the sum zero.
void CompoundInertia(const CollisionGeometry* g, Matrix44& sum)
{
    sum = kZeroMatrix;
    const auto* placements = static_cast<const ShapeCompoundPlacement*>(g->shapeData);
    for (int i = 0; i < g->childCount && placements; ++i)
    {
        const CollisionGeometry* child = g->children[i];
        Matrix44 mc, x;
        qmQuatToMatrixAndTranspose(mc, x, placements[i].orientation);
        Matrix44 turned = Product3(x, child->inertia, mc);
        qmInertiaAddOffset(sum, placements[i].offset, turned, child->mass);
    }
}

// The mass is shared out by volume. Example: radii 1 and 2 have volumes in the ratio 1:8, so m = 9
// gives them masses 1 and 8. Each sphere adds its own sphere tensor at its centre.
void SphereSetInertia(const ShapeSphereSetData* set, float m, Matrix44& sum)
{
    sum = kZeroMatrix;
    float total = 0.0f;
    for (int i = 0; i < set->count; ++i)
        total += SphereVolume(set->spheres[i].radius);
    // Spheres without volume carry no mass (rather than 0 x infinity).
    float density = total == 0.0f ? 0.0f : m / total;
    for (int i = 0; i < set->count; ++i)
    {
        const ShapeSphereSetEntry& s = set->spheres[i];
        float mi = SphereVolume(s.radius) * density;
        Matrix44 t;
        qmInertiaTensor(t, ShapeSphere, mi, s.radius, 0.0f, 0.0f, 0);
        qmInertiaAddOffset(sum, s.centre, t, mi);
    }
}
} // namespace

void qCollisionGeometryComputeInertia(CollisionGeometry* g)
{
    // A zero mass or radius is replaced by 10 for the tensor only; the geometry's own mass and
    // radius are not changed.
    const float m = g->mass == 0.0f ? 10.0f : g->mass;
    const float size = g->boundingRadius == 0.0f ? 10.0f : g->boundingRadius;
    const void* data = g->shapeData;
    Matrix44 t = kZeroMatrix;
    const Quaternion* turn = nullptr;
    int type = g->shapeType;
    // Without data every shape but the plane takes the default sphere.
    if (!data && type != ShapePlane && type != ShapeCompound)
        type = ShapeSphere;
    switch (type)
    {
    case ShapePlane:
        break;
    case ShapeCylinder:
    case ShapeCapsule:
    case ShapeCone:
    {
        const auto* c = static_cast<const ShapeCylinderData*>(data);
        // Cylinders, capsules and cones use radius and height. The oriented ones also keep their
        // orientation, which turns the tensor further below.
        qmInertiaTensor(t, type, m, c->radius, c->height, 0.0f, 1);
        break;
    }
    case ShapeOrientedCylinder:
    case ShapeOrientedCapsule:
    case ShapeOrientedCone:
    {
        const auto* c = static_cast<const ShapeOrientedCylinderData*>(data);
        qmInertiaTensor(t, type, m, c->radius, c->height, 0.0f, 1);
        turn = &c->orientation;
        break;
    }
    case ShapeBox:
    {
        const auto* b = static_cast<const ShapeBoxData*>(data);
        qmInertiaTensor(t, ShapeBox, m, b->max.x - b->min.x, b->max.y - b->min.y, b->max.z - b->min.z, 0);
        break;
    }
    case ShapeMesh:
    {
        // Grids and trees are solid boxes of their bounds; a group takes the default sphere.
        const auto* mesh = static_cast<const ShapeMeshData*>(data);
        if (mesh->kind == MeshGroup)
            qmInertiaTensor(t, ShapeSphere, m, size, 0.0f, 0.0f, 0);
        else
            qmInertiaTensor(t, ShapeBox, m, mesh->boundsMax[0] - mesh->boundsMin[0],
                            mesh->boundsMax[1] - mesh->boundsMin[1], mesh->boundsMax[2] - mesh->boundsMin[2],
                            0);
        break;
    }
    case ShapeOrientedBox:
    {
        const auto* b = static_cast<const ShapeOrientedBoxData*>(data);
        qmInertiaTensor(t, ShapeOrientedBox, m, 2.0f * b->halfExtents[0], 2.0f * b->halfExtents[1],
                        2.0f * b->halfExtents[2], 0);
        turn = &b->orientation;
        break;
    }
    case ShapeCompound:
        CompoundInertia(g, t);
        break;
    // Without an inertia callback, a user shape keeps a zero tensor.
    case ShapeUser:
    {
        const auto* u = static_cast<const ShapeUserData*>(data);
        if (u->inertia)
            u->inertia(u->user, m, &t);
        break;
    }
    case ShapeSphereSet:
        SphereSetInertia(static_cast<const ShapeSphereSetData*>(data), m, t);
        break;
    default: // points, segments, triangles, triangle lists, spheres, others
        qmInertiaTensor(t, ShapeSphere, m, size, 0.0f, 0.0f, 0);
        break;
    }

    // Each diagonal moment is raised to at least largest / SimMinInertiaRatio. Example: moments
    // 100, 1 and 50 with a ratio of 20 give a floor of 5, so 1 becomes 5.
    if (SimMinInertiaRatio > 0.0f)
    {
        float largest = t.m[0][0];
        if (t.m[1][1] > largest)
            largest = t.m[1][1];
        if (t.m[2][2] > largest)
            largest = t.m[2][2];
        float floor = largest / SimMinInertiaRatio;
        for (int i = 0; i < 3; ++i)
            if (t.m[i][i] < floor)
                t.m[i][i] = floor;
    }

    if (turn)
    {
        Matrix44 mt, inverse;
        qmQuatToMatrixTransposed(mt, *turn);
        // The tensor is rotated only when some diagonal entry of the rotation matrix is below
        // 0.99. An orientation that close to identity leaves the tensor as it was.
        if (mt.m[0][0] < 0.99f || mt.m[1][1] < 0.99f || mt.m[2][2] < 0.99f)
        {
            qmMatInverseAffine(inverse, mt);
            // Forms inverse · t · mt from the orientation's transposed matrix.
            t = Product3(inverse, t, mt);
        }
    }
    qCollisionGeometrySetInertia(g, t);
}

// Stores the tensor, then derives its inverse and smallest moment. The isotropic flag is
// recomputed on every call.
void qCollisionGeometrySetInertia(CollisionGeometry* g, const Matrix44& tensor)
{
    g->inertia = tensor;
    g->flags &= ~GeometryIsotropic;
    Matrix44& I = g->inertia;
    if (qmMat3x3IsDiagonal(I))
    {
        Matrix44 inverse = kZeroMatrix;
        const float xx = I.m[0][0], yy = I.m[1][1], zz = I.m[2][2];
        if (xx == yy && yy == zz)
        {
            g->flags |= GeometryIsotropic;
            // A zero moment gets a zero inverse rather than an infinite one, both here and on the
            // per-axis path.
            float k = xx == 0.0f ? 0.0f : 1.0f / xx;
            inverse.m[0][0] = inverse.m[1][1] = inverse.m[2][2] = k;
            g->smallestMoment = xx;
        }
        else
        {
            for (int i = 0; i < 3; ++i)
                inverse.m[i][i] = I.m[i][i] == 0.0f ? 0.0f : 1.0f / I.m[i][i];
            g->smallestMoment = Min3(xx, yy, zz);
        }
        g->inverseInertia = inverse;
        return;
    }
    // Off-diagonal tensors are clamped to ±1e11 in place, so the stored inertia itself changes. A
    // failed inversion leaves a zero inverse.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            if (I.m[r][c] < -1e11f)
                I.m[r][c] = -1e11f;
            else if (I.m[r][c] > 1e11f)
                I.m[r][c] = 1e11f;
        }
    g->smallestMoment = Min3(I.m[0][0], I.m[1][1], I.m[2][2]);
    if (!qmMatInverseAffineChecked(g->inverseInertia, I))
        g->inverseInertia = kZeroMatrix;
}

// The radius is measured about the shape data's origin, then enlarged by the distance from
// referencePoint to centre.
void qCollisionGeometryComputeRadius(CollisionGeometry* g)
{
    const void* data = g->shapeData;
    float r = g->boundingRadius;
    Vec4 offset = {g->centre.x - g->referencePoint.x, g->centre.y - g->referencePoint.y,
                   g->centre.z - g->referencePoint.z, 0.0f};
    switch (g->shapeType)
    {
    case ShapePoint:
    case ShapeNone:
        r = 1.0f;
        break;
    case ShapePlane:
    case ShapeInfinite:
        r = 1e18f;
        break;
    // A compound's radius is the farthest reach of any child: its offset length plus its radius.
    // It returns before the offset is added.
    case ShapeCompound:
    {
        float best = 0.0f;
        const auto* placements = static_cast<const ShapeCompoundPlacement*>(data);
        for (int i = 0; i < g->childCount && placements; ++i)
        {
            float reach = Length3(placements[i].offset) + g->children[i]->boundingRadius;
            if (reach > best)
                best = reach;
        }
        g->boundingRadius = best;
        return;
    }
    case ShapeUser:
    {
        // A user callback that succeeds writes the radius itself and returns without the offset. A
        // failed or missing callback keeps the stored radius, which still gets the offset.
        const auto* u = static_cast<const ShapeUserData*>(data);
        if (u && u->geometry && u->geometry(u->user, nullptr, nullptr, &g->boundingRadius))
            return;
        break;
    }
    default:
        // With no shape data, the stored radius is kept and the offset is still added.
        if (!data)
            break;
        switch (g->shapeType)
        {
        case ShapeSegment:
        {
            const auto* s = static_cast<const ShapeSegmentData*>(data);
            Vec4 d = {s->end.x - s->start.x, s->end.y - s->start.y, s->end.z - s->start.z, 0.0f};
            r = 0.5f * Length3(d);
            break;
        }
        case ShapeTriangle:
        {
            // Measured in the data's frame, where the centre lies at centre - referencePoint.
            const auto* t = static_cast<const ShapeTriangleData*>(data);
            r = 0.0f;
            for (const Vec4& v : t->vertex)
            {
                float d = Length3({v.x - offset.x, v.y - offset.y, v.z - offset.z, 0.0f});
                if (d > r)
                    r = d;
            }
            break;
        }
        case ShapeTriangleList:
        case ShapeTriangleList2:
        {
            // Computed on first need and kept in the list.
            auto* list = static_cast<ShapeTriangleListData*>(g->shapeData);
            if (list->boundingRadius == 0.0f)
                qTriangleListComputeBounds(list);
            r = list->boundingRadius;
            break;
        }
        case ShapeCylinder:
        case ShapeCone:
        {
            const auto* c = static_cast<const ShapeCylinderData*>(data);
            float h = c->height * 0.5f;
            // Distance from the middle to a rim corner. Example: radius 3 and height 8 give sqrt(9
            // + 16) = 5.
            r = std::sqrt(c->radius * c->radius + h * h);
            break;
        }
        case ShapeOrientedCylinder:
        case ShapeOrientedCone:
        {
            const auto* c = static_cast<const ShapeOrientedCylinderData*>(data);
            float h = c->height * 0.5f;
            r = std::sqrt(c->radius * c->radius + h * h);
            break;
        }
        case ShapeBox:
        {
            const auto* b = static_cast<const ShapeBoxData*>(data);
            // The farther of the two box corners from the data's origin.
            float a = Length3(b->min), c = Length3(b->max);
            r = c > a ? c : a;
            break;
        }
        case ShapeOrientedBox:
        {
            const auto* b = static_cast<const ShapeOrientedBoxData*>(data);
            r = Length3({b->halfExtents[0], b->halfExtents[1], b->halfExtents[2], 0.0f});
            break;
        }
        case ShapeSphere:
            r = static_cast<const ShapeSphereData*>(data)->radius;
            break;
        case ShapeCapsule:
        {
            const auto* c = static_cast<const ShapeCylinderData*>(data);
            // Example: radius 1 and height 2 give a = 2, so r = sqrt(5).
            float a = c->radius + c->height * 0.5f;
            r = std::sqrt(a * a + c->radius * c->radius);
            break;
        }
        case ShapeOrientedCapsule:
        {
            const auto* c = static_cast<const ShapeOrientedCylinderData*>(data);
            r = c->radius + c->height * 0.5f;
            break;
        }
        case ShapeSphereSet:
        {
            const auto* set = static_cast<const ShapeSphereSetData*>(data);
            r = 0.0f;
            for (int i = 0; i < set->count; ++i)
            {
                float reach = Length3(set->spheres[i].centre) + set->spheres[i].radius;
                if (reach > r)
                    r = reach;
            }
            break;
        }
        case ShapeMesh:
        {
            // The farthest corner of the record's bounds from the mesh's origin.
            const auto* m = static_cast<const ShapeMeshData*>(data);
            r = 0.0f;
            // The three bits of c pick min or max per axis: bit 0 for x, bit 1 for y, bit 2 for z.
            // This covers all eight corners.
            for (int c = 0; c < 8; ++c)
            {
                float x = ((c & 1) ? m->boundsMax[0] : m->boundsMin[0]);
                float y = ((c & 2) ? m->boundsMax[1] : m->boundsMin[1]);
                float z = ((c & 4) ? m->boundsMax[2] : m->boundsMin[2]);
                float d = std::sqrt(x * x + y * y + z * z);
                if (d > r)
                    r = d;
            }
            break;
        }
        default: // others keep the current radius
            break;
        }
    }
    // Every path that reaches here adds the offset length, including the paths that kept the
    // stored radius.
    g->boundingRadius = r + Length3(offset);
}

void qCollisionGeometryComputeVolume(CollisionGeometry* g)
{
    const void* data = g->shapeData;
    float v = 0.0f;
    switch (g->shapeType)
    {
    // Mesh, triangle-list and user shapes that have no stored volume use their bounding sphere's
    // volume instead.
    case ShapeMesh: // the record's stored volume when it has one
        v = data && static_cast<const ShapeMeshData*>(data)->volume != 0.0f
                ? static_cast<const ShapeMeshData*>(data)->volume
                : SphereVolume(g->boundingRadius);
        break;
    case ShapeTriangleList:
    case ShapeTriangleList2:
    case ShapeUser:
        v = SphereVolume(g->boundingRadius);
        break;
    case ShapeCompound:
        // A compound sums its children's stored volumes, so each child must have its volume
        // computed first.
        for (int i = 0; i < g->childCount; ++i)
            v += g->children[i]->volume;
        break;
    default:
        // Shapes without data, and types not listed, get volume 0.
        if (!data)
            break;
        switch (g->shapeType)
        {
        case ShapeCylinder:
        {
            const auto* c = static_cast<const ShapeCylinderData*>(data);
            v = QM_PI * c->radius * c->radius * c->height;
            break;
        }
        case ShapeOrientedCylinder:
        {
            const auto* c = static_cast<const ShapeOrientedCylinderData*>(data);
            v = QM_PI * c->radius * c->radius * c->height;
            break;
        }
        case ShapeBox:
        {
            const auto* b = static_cast<const ShapeBoxData*>(data);
            v = (b->max.x - b->min.x) * (b->max.y - b->min.y) * (b->max.z - b->min.z);
            break;
        }
        case ShapeOrientedBox:
        {
            const auto* b = static_cast<const ShapeOrientedBoxData*>(data);
            v = (2.0f * b->halfExtents[0]) * (2.0f * b->halfExtents[1]) * (2.0f * b->halfExtents[2]);
            break;
        }
        case ShapeSphere:
            v = SphereVolume(static_cast<const ShapeSphereData*>(data)->radius);
            break;
        case ShapeCapsule:
        {
            const auto* c = static_cast<const ShapeCylinderData*>(data);
            // A capsule is a cylinder plus two hemispheres, which make one whole sphere of the
            // same radius.
            v = QM_PI * c->radius * c->radius * c->height + SphereVolume(c->radius);
            break;
        }
        case ShapeOrientedCapsule:
        {
            const auto* c = static_cast<const ShapeOrientedCylinderData*>(data);
            v = QM_PI * c->radius * c->radius * c->height + SphereVolume(c->radius);
            break;
        }
        case ShapeCone:
        {
            const auto* c = static_cast<const ShapeCylinderData*>(data);
            v = kThirdPi * c->radius * c->radius * c->height;
            break;
        }
        case ShapeOrientedCone:
        {
            const auto* c = static_cast<const ShapeOrientedCylinderData*>(data);
            v = kThirdPi * c->radius * c->radius * c->height;
            break;
        }
        case ShapeSphereSet:
        {
            const auto* set = static_cast<const ShapeSphereSetData*>(data);
            for (int i = 0; i < set->count; ++i)
                v += SphereVolume(set->spheres[i].radius);
            break;
        }
        default:
            break;
        }
    }
    g->volume = v;
}

void qBodyUpdateWorldInertia(SimulationBody* body)
{
    const CollisionGeometry* g = body->geometry;
    if (!g)
        return;
    // An isotropic inverse is a multiple of identity and unaffected by rotation, so it is copied.
    // Any other inverse becomes rotationT · inverse · rotation.
    if (g->flags & GeometryIsotropic)
        body->inverseInertiaWorld = g->inverseInertia;
    else
        body->inverseInertiaWorld = Product3(body->rotationT, g->inverseInertia, body->rotation);
}

void qBodySetInertia(SimulationBody* body, const Matrix44& tensor, int frame)
{
    // A body without geometry is ignored. For any frame value other than the two handled, the
    // tensor is kept and only the world inverse is refreshed.
    if (!body->geometry)
        return;
    if (frame == BodyFrame)
        qCollisionGeometrySetInertia(body->geometry, tensor);
    else if (frame == WorldFrame)
        qCollisionGeometrySetInertia(body->geometry, Product3(body->rotation, tensor, body->rotationT));
    qBodyUpdateWorldInertia(body);
}

void qBodyGetInertia(const SimulationBody* body, Matrix44& out, int frame)
{
    // out is left untouched without geometry or for an unknown frame.
    if (!body->geometry)
        return;
    if (frame == BodyFrame)
        out = body->geometry->inertia;
    else if (frame == WorldFrame)
        out = Product3(body->rotationT, body->geometry->inertia, body->rotation);
}

void qBodyScaleInertia(SimulationBody* body, const Vec4& s)
{
    if (!body->geometry)
        return;
    Matrix44 t = body->geometry->inertia;
    // For non-uniform scale, entry (i, j) is multiplied by sqrt(s_i)·sqrt(s_j), so the diagonal
    // entry i scales by s_i. Example: s = (4, 1, 1) scales xx by 4, xy by 2 and yy by 1.
    if (s.x != s.y || s.y != s.z)
    {
        const float f[3] = {qmFastSqrt(s.x), qmFastSqrt(s.y), qmFastSqrt(s.z)};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                t.m[i][j] = t.m[i][j] * f[i] * f[j];
    }
    else
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                t.m[i][j] *= s.x;
    }
    qCollisionGeometrySetInertia(body->geometry, t);
    qBodyUpdateWorldInertia(body);
}

// Triangle lists and user shapes share the source data, and none or infinite shapes get null;
// neither path allocates. The other types return the given buffer or a new 16-aligned block.
void* qBodyAllocWorldShape(void* buffer, const CollisionGeometry* g, const AllocDesc* desc)
{
    if (!g)
        return buffer;
    const AllocDesc* d = desc ? desc : qkAllocDesc(QK_AD_SIMULATION);
    size_t size;
    switch (g->shapeType)
    {
    case ShapeTriangleList:
    case ShapeTriangleList2:
    case ShapeUser:
        return g->shapeData;
    case ShapeNone:
    case ShapeInfinite:
        return nullptr;
    case ShapeCompound:
    {
        // A compound gets an array of at least one slot, with one world shape per child built
        // recursively with the default description. Its first slot is nulled, so an empty compound
        // holds one null entry. The buffer is not used for compounds.
        int n = g->childCount > 0 ? g->childCount : 1;
        auto** shapes = static_cast<void**>(
            qkAllocate(sizeof(void*) * size_t(n), d, QK_KIND_RAW, alignof(void*), "World shape"));
        if (!shapes)
            return nullptr;
        shapes[0] = nullptr;
        for (int i = 0; i < g->childCount; ++i)
            shapes[i] = qBodyAllocWorldShape(nullptr, g->children[i], nullptr);
        return shapes;
    }
    case ShapeSphereSet:
    {
        const auto* set = static_cast<const ShapeSphereSetData*>(g->shapeData);
        int count = set && set->count > 0 ? set->count : 0;
        // A sphere set puts its header and entries in one block, with spheres pointing just past
        // the header. A given buffer must hold count entries.
        void* block = buffer;
        if (!block)
            block = qkAllocate(sizeof(ShapeSphereSetData) + sizeof(ShapeSphereSetEntry) * size_t(count), d,
                               QK_KIND_RAW, 16, "World shape");
        if (!block)
            return nullptr;
        auto* header = static_cast<ShapeSphereSetData*>(block);
        header->count = count;
        header->spheres = reinterpret_cast<ShapeSphereSetEntry*>(header + 1);
        return block;
    }
    case ShapeMesh:
        size = ShapeMeshDataSize;
        break;
    default:
        size = qShapeDataNativeSize(g->shapeType);
        // A type with no native size returns the buffer unchanged, which may be null.
        if (size == 0)
            return buffer;
        // The native record of a type may be padded beyond its stored size.
        switch (g->shapeType)
        {
        case ShapeCylinder:
        case ShapeCapsule:
        case ShapeCone:
            size = sizeof(ShapeCylinderData);
            break;
        case ShapeOrientedCylinder:
        case ShapeOrientedCapsule:
        case ShapeOrientedCone:
            size = sizeof(ShapeOrientedCylinderData);
            break;
        default:
            break;
        }
        break;
    }
    if (buffer)
        return buffer;
    return qkAllocate(size, d, QK_KIND_RAW, 16, "World shape");
}

void qShapeSetPosition(void* shapeData, int shapeType, const Vec4& p)
{
    if (!shapeData)
        return;
    // For these types the record starts with the position, so its first Vec4 is overwritten.
    // Unlisted types are left unchanged.
    switch (shapeType)
    {
    case ShapePoint:
    case ShapeCylinder:
    case ShapeOrientedCylinder:
    case ShapeOrientedBox:
    case ShapeSphere:
    case ShapeCapsule:
    case ShapeOrientedCapsule:
    case ShapeCone:
    case ShapeOrientedCone:
        *static_cast<Vec4*>(shapeData) = p;
        break;
    case ShapePlane:
    {
        auto* plane = static_cast<ShapePlaneData*>(shapeData);
        // The normal is kept, and d is recomputed so the plane passes through p.
        plane->d = plane->nx * p.x + plane->ny * p.y + plane->nz * p.z;
        break;
    }
    case ShapeBox:
    {
        auto* b = static_cast<ShapeBoxData*>(shapeData);
        // The box keeps its extents and is centred on p. Example: min (0,0,0), max (2,4,6) and p
        // (10,10,10) give min (9,8,7) and max (11,12,13).
        const float hx = (b->max.x - b->min.x) / 2.0f, hy = (b->max.y - b->min.y) / 2.0f,
                    hz = (b->max.z - b->min.z) / 2.0f;
        b->min = {p.x - hx, p.y - hy, p.z - hz, b->min.w};
        b->max = {p.x + hx, p.y + hy, p.z + hz, b->max.w};
        break;
    }
    default:
        break;
    }
}

void qShapeSetOrientation(void* shapeData, int shapeType, const Quaternion& q)
{
    if (!shapeData)
        return;
    // Only the oriented cylinder family and the oriented box take an orientation. Every other type
    // ignores q.
    switch (shapeType)
    {
    case ShapeOrientedCylinder:
    case ShapeOrientedCapsule:
    case ShapeOrientedCone:
        static_cast<ShapeOrientedCylinderData*>(shapeData)->orientation = q;
        break;
    case ShapeOrientedBox:
        static_cast<ShapeOrientedBoxData*>(shapeData)->orientation = q;
        break;
    default:
        break;
    }
}
