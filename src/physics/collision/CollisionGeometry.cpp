// Collision geometry records: creation over borrowed or copied shape data, destruction, scaling.
#include "physics/collision/CollisionGeometry.h"

#include "kernel/qkMemPrimitives.h"
#include "kernel/qkMemory.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "kernel/services/qkLog.h"
#include "physics/dynamics/qGeometryCompound.h"
#include "physics/dynamics/qMassProperties.h"

#include <cstring>

// Per shape type, the block size that qCollisionGeometryInitCopy allocates: a negative entry
// refuses the copy, 0 makes the geometry carry no data, and a positive entry is a lower bound that
// qShapeDataNativeSize can raise.
const int16_t ShapeDataSizeTable[ShapeTypeCount] = {48, 48, 64, 48, 48, 452, 48, 48, 48, 48, 48,
                                                    48, 48, -1, 48, 48, 48,  24, 0,  0,  -1};
// Read by qShapeDataNativeSize for every type its switch does not name, as the number of bytes
// taken from the caller's data.
const int16_t ShapeCopySizeTable[18] = {16, 32, 64, 16, 48, 452, 24, 40, 32,
                                        48, 32, 24, 40, -1, 48,  24, 40, 24};

// Returns how many bytes of a type's data are read when it is copied: the size of the record type
// for the variable-layout shapes, 0 for shapes with no copyable data or a type out of range, else
// the table entry.
size_t qShapeDataNativeSize(int shapeType)
{
    switch (shapeType)
    {
    case ShapeTriangleList:
    case ShapeTriangleList2:
        return sizeof(ShapeTriangleListData);
    case ShapeUser:
        return sizeof(ShapeUserData);
    case ShapeSphereSet:
        return sizeof(ShapeSphereSetData);
    case ShapeCompound:
    case ShapeNone:
    case ShapeInfinite:
        return 0;
    default:
        if (shapeType < 0 || shapeType >= ShapeTypeCount)
            return 0;
        return size_t(ShapeCopySizeTable[shapeType]);
    }
}

namespace
{
// Starts from the caller's descriptor, or the collision-geometry default when there is none, and
// adds the no-pool flag when the geometry flags ask for it; the copy is returned, so the caller's
// descriptor is never changed.
AllocDesc GeometryDesc(const AllocDesc* desc, uint32_t flags)
{
    AllocDesc d = desc ? *desc : *qkAllocDesc(QK_AD_COLLISION_GEOMETRY);
    if (flags & GeometryNoPool)
        d.flags |= QK_ALLOC_NO_POOL;
    return d;
}
} // namespace

CollisionGeometry* qCollisionGeometryInit(CollisionGeometry* record, int shapeType, void* shapeData,
                                          float mass, uint32_t userWord, uint32_t flags,
                                          const AllocDesc* desc)
{
    // A caller's record is not cleared here, so every field that matters is assigned below; only a
    // record allocated here is zeroed first.
    if (record)
        record->flags = flags | GeometryCallerRecord;
    else
    {
        AllocDesc d = GeometryDesc(desc, flags);
        record = static_cast<CollisionGeometry*>(qkAllocate(sizeof(CollisionGeometry), &d, QK_KIND_RAW,
                                                            alignof(CollisionGeometry), "CollisionGeometry"));
        if (!record)
            return nullptr;
        std::memset(static_cast<void*>(record), 0, sizeof(CollisionGeometry));
        record->flags = flags;
    }
    record->mass = mass;
    record->userWord = userWord;
    record->shapeType = shapeType;
    record->shapeData = shapeData;
    // A mass of 0 gives an inverse mass of 0 rather than a division by zero.
    record->inverseMass = mass == 0.0f ? 0.0f : 1.0f / mass;
    record->children = nullptr;
    record->childCount = 0;
    record->childCapacity = 0;
    record->referenceCount = 0;
    record->boundingRadius = 0.0f;
    // The reference point and centre are reset before qGeometryRecentre runs, so it starts from
    // the origin whatever the record held before.
    record->referencePoint = {0.0f, 0.0f, 0.0f, 1.0f};
    record->centre = {0.0f, 0.0f, 0.0f, 1.0f};
    qGeometryRecentre(record);
    // The bounding radius is measured about the centre, so it must follow the recentring.
    qCollisionGeometryComputeRadius(record);
    qCollisionGeometryComputeVolume(record);
    qCollisionGeometryComputeInertia(record);
    return record;
}

CollisionGeometry* qCollisionGeometryInitCopy(CollisionGeometry* record, int shapeType, const void* shapeData,
                                              float mass, uint32_t userWord, uint32_t flags,
                                              const AllocDesc* desc)
{
    // With no data there is nothing to copy, so the geometry is built over null and no
    // private-copy flag is added.
    if (!shapeData)
        return qCollisionGeometryInit(record, shapeType, nullptr, mass, userWord, flags, desc);
    if (shapeType < 0 || shapeType >= ShapeTypeCount)
    {
        qkLog("qCollisionGeometryInitCopy: ERROR - unknown shape type %d refused\n", shapeType);
        return nullptr;
    }
    int size = ShapeDataSizeTable[shapeType];
    flags |= GeometryPrivateCopy;
    if (size < 0)
        return nullptr;
    if (size == 0)
        return qCollisionGeometryInit(record, shapeType, nullptr, mass, userWord, flags, desc);

    // Only the type's own bytes are read from the caller; the rest of the block is cleared.
    size_t bytes = qShapeDataNativeSize(shapeType);
    // The block is the larger of the two sizes, so a type with 16 native bytes and a table entry
    // of 48 gets a 48-byte block, cleared, with its first 16 bytes copied.
    size_t block = bytes > size_t(size) ? bytes : size_t(size);
    AllocDesc d = GeometryDesc(desc, flags);
    void* copy = qkAllocate(block, &d, QK_KIND_RAW, 16, "CollisionGeometry data");
    if (!copy)
        return nullptr;
    std::memset(copy, 0, block);
    qkBlockCopy(copy, shapeData, bytes);
    // The same descriptor, with the no-pool flag already applied, is passed on, so a record
    // allocated by Init comes from the same source as its data.
    return qCollisionGeometryInit(record, shapeType, copy, mass, userWord, flags, &d);
}

CollisionGeometry* qCollisionGeometrySet(CollisionGeometry* record, int shapeType, void* shapeData,
                                         float mass, uint32_t userWord, uint32_t flags, const AllocDesc* desc)
{
    if (flags & GeometryPrivateCopy)
        return qCollisionGeometryInitCopy(record, shapeType, shapeData, mass, userWord, flags, desc);
    return qCollisionGeometryInit(record, shapeType, shapeData, mass, userWord, flags, desc);
}

void qCollisionGeometryDestroy(CollisionGeometry* geometry)
{
    // A geometry still held by a compound is left untouched; the compound's own destroy releases
    // it.
    if (!geometry || geometry->referenceCount > 0)
        return;
    if (geometry->shapeType == ShapeCompound)
    {
        if (geometry->shapeData)
        {
            // For a compound the shape data (its placements) is freed whatever the ownership flag
            // says.
            qkFree(geometry->shapeData);
            geometry->shapeData = nullptr;
        }
        // A compound that does not own its children still lets go of them, so that they can be
        // destroyed by their owner.
        for (int i = 0; i < geometry->childCount; ++i)
        {
            CollisionGeometry* child = geometry->children[i];
            // Each child's count drops before its destroy is tried, so a child shared with a
            // second compound goes from 2 to 1 and its destroy returns early.
            --child->referenceCount;
            if (geometry->flags & GeometryOwnsChildren)
                qCollisionGeometryDestroy(child);
        }
        qkFree(geometry->children);
        geometry->children = nullptr;
        geometry->childCount = 0;
    }
    else if ((geometry->flags & GeometryOwnsData) && geometry->shapeData)
    {
        qkFree(geometry->shapeData);
        geometry->shapeData = nullptr;
    }
    // A caller's record is only marked destroyed, because its memory is not this code's to free.
    if (geometry->flags & GeometryCallerRecord)
        geometry->flags |= GeometryDestroyed;
    else
        qkFree(geometry);
}

namespace
{
// Only x, y and z change, so a point keeps its w of 1.
void Scale3(Vec4& v, float k)
{
    v.x *= k;
    v.y *= k;
    v.z *= k;
}
} // namespace

// Shapes are scaled about the origin of their data, not about their own centre: a box from (1,1,1)
// to (3,3,3) scaled by 2 becomes (2,2,2) to (6,6,6). Orientations are left as they are, and types
// with no case here are not changed.
void qShapeScale(void* shapeData, int shapeType, float factor)
{
    if (factor == 1.0f || !shapeData)
        return;
    switch (shapeType)
    {
    case ShapePoint:
        Scale3(static_cast<ShapePointData*>(shapeData)->position, factor);
        break;
    case ShapeSegment:
    {
        auto* s = static_cast<ShapeSegmentData*>(shapeData);
        Scale3(s->start, factor);
        Scale3(s->end, factor);
        break;
    }
    case ShapeBox:
    {
        auto* b = static_cast<ShapeBoxData*>(shapeData);
        Scale3(b->min, factor);
        Scale3(b->max, factor);
        break;
    }
    case ShapeTriangle:
    {
        auto* t = static_cast<ShapeTriangleData*>(shapeData);
        for (Vec4& v : t->vertex)
            Scale3(v, factor);
        break;
    }
    case ShapeCylinder:
    case ShapeCapsule:
    case ShapeCone:
    {
        auto* c = static_cast<ShapeCylinderData*>(shapeData);
        Scale3(c->base, factor);
        c->radius *= factor;
        c->height *= factor;
        break;
    }
    case ShapeOrientedCylinder:
    case ShapeOrientedCapsule:
    case ShapeOrientedCone:
    {
        auto* c = static_cast<ShapeOrientedCylinderData*>(shapeData);
        Scale3(c->position, factor);
        c->radius *= factor;
        c->height *= factor;
        break;
    }
    case ShapeOrientedBox:
    {
        auto* b = static_cast<ShapeOrientedBoxData*>(shapeData);
        Scale3(b->centre, factor);
        for (float& h : b->halfExtents)
            h *= factor;
        break;
    }
    case ShapeSphere:
    {
        auto* s = static_cast<ShapeSphereData*>(shapeData);
        Scale3(s->centre, factor);
        s->radius *= factor;
        break;
    }
    case ShapeSphereSet:
    {
        auto* set = static_cast<ShapeSphereSetData*>(shapeData);
        for (int i = 0; i < set->count; ++i)
        {
            Scale3(set->spheres[i].centre, factor);
            set->spheres[i].radius *= factor;
        }
        break;
    }
    default:
        break;
    }
}

void qShapeCapsuleFromSegment(ShapeOrientedCylinderData& capsule, const ShapeSegmentData& segment,
                              float radius)
{
    // The capsule starts at the segment's start, and the normalised direction from start to end
    // becomes its axis.
    capsule.position = segment.start;
    Vec4 d = {segment.end.x - segment.start.x, segment.end.y - segment.start.y,
              segment.end.z - segment.start.z, 0.0f};
    // The value the normalisation returns becomes the capsule height.
    capsule.height = qmVectorNormalise(d, d);
    Quaternion up, along, upInverse;
    qmQuatFromDirection(up, {0.0f, 1.0f, 0.0f, 0.0f}, 0.0f);
    qmQuatFromDirection(along, d, 0.0f);
    qmQuatConjugate(upInverse, up);
    // conjugate(up) times along turns the +Y axis onto the segment direction. For a segment from
    // (0,0,0) to (0,2,0), along equals up, so the product is the identity and the height is 2.
    qmQuatMultiply(capsule.orientation, upInverse, along);
    capsule.radius = radius;
}
