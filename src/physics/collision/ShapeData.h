// Shape types and the shape data of each type, in the shape's own frame.
#pragma once

#include "kernel/qmTypes.h"

#include <cstddef>
#include <cstdint>

enum ShapeType : int32_t
{
    ShapePoint = 0,
    ShapeSegment = 1,
    ShapeTriangle = 2,
    ShapePlane = 3,
    ShapeTriangleList = 4,
    ShapeMesh = 5,
    ShapeCylinder = 6,
    ShapeOrientedCylinder = 7,
    ShapeBox = 8,
    ShapeOrientedBox = 9,
    ShapeSphere = 10,
    ShapeCapsule = 11,
    ShapeOrientedCapsule = 12,
    ShapeCompound = 13,
    ShapeTriangleList2 = 14, // treated exactly as ShapeTriangleList everywhere
    ShapeCone = 15,
    ShapeOrientedCone = 16,
    ShapeUser = 17,
    ShapeNone = 18,     // never touches anything; no data
    ShapeInfinite = 19, // touches everything but ShapeNone; no data
    ShapeSphereSet = 20,
    ShapeTypeCount = 21,
};

// Shape data without pointers keeps its stored layout; sizeof may exceed the stored size by the
// 16-byte alignment of Vec4 (the stored sizes are in ShapeCopySizeTable).
struct ShapePointData
{
    Vec4 position;
};

struct ShapeSegmentData
{
    Vec4 start;
    Vec4 end;
};

struct ShapeTriangleData
{
    Vec4 vertex[3];
    Vec4 normal; // unit x, y, z; w copied along with it
};

// The plane n . x = d; the solid side is n . x <= d.
struct ShapePlaneData
{
    float nx, ny, nz;
    float d;
};

struct ShapeBoxData
{
    Vec4 min;
    Vec4 max;
};

// Upright cylinder, capsule and cone: axis +Y from base.
struct ShapeCylinderData
{
    Vec4 base;
    float radius;
    float height;
};

// Oriented cylinder, capsule and cone: local +Y turned by the orientation.
struct ShapeOrientedCylinderData
{
    Vec4 position;
    Quaternion orientation;
    float radius;
    float height;
};

struct ShapeOrientedBoxData
{
    Vec4 centre;
    Quaternion orientation;
    float halfExtents[3];
};

struct ShapeSphereData
{
    Vec4 centre;
    float radius;
};

// One entry of a sphere set: a sphere padded to 8 floats.
struct ShapeSphereSetEntry
{
    Vec4 centre;
    float radius;
    float pad[3];
};

// Native record (holds a pointer).
struct ShapeSphereSetData
{
    int32_t count;
    ShapeSphereSetEntry* spheres;
};

// Native record: the reserved words beside the pointers of the stored form are dropped.
struct ShapeTriangleListData
{
    int32_t count;
    float boundingRadius; // 0 until computed
    uint32_t flags;       // high byte merged into the test flags when the list is the second shape
    uint32_t reserved;
    Vec4 boundingCentre;
    ShapeTriangleData* triangles;
    ShapeBoxData* triangleBoxes; // one per triangle, or null
};

// One child placement of a compound, in ring order.
struct ShapeCompoundPlacement
{
    Vec4 offset;
    Quaternion orientation;
};

// Fills inertia (a 4x4 tensor) for a mass.
using ShapeUserInertiaFn = void (*)(void* user, float mass, Matrix44* inertia);
// Any output may be null; non-zero when it has set the final bounding radius.
using ShapeUserGeometryFn = int (*)(void* user, Vec4* referencePoint, Vec4* centre, float* boundingRadius);

struct ContactRecord;
// Collides the user shape, placed at the body's (position, orientation), with another placed shape.
// side 0: the user shape is the first shape; 1: the second. motion is the first shape's displacement
// relative to the second, or null. Contacts as the shape tests write them (normals out of the second shape
// towards the first); answers how many, at most capacity.
using ShapeUserCollideFn = int (*)(void* user, const Vec4& position, const Quaternion& orientation, int side,
                                   int otherType, const void* other, const Vec4* motion, uint32_t flags,
                                   ContactRecord* contacts, int capacity);
// Writes the world box of the user shape placed at (position, orientation).
using ShapeUserBoundsFn = void (*)(void* user, const Vec4& position, const Quaternion& orientation,
                                   ShapeBoxData* box);

// Native record (holds pointers). The first two of the stored record's three further words are its
// collision and box functions here (either may be null: the shape then touches nothing, or keeps the
// sphere box).
struct ShapeUserData
{
    void* user; // passed first to each callback
    ShapeUserInertiaFn inertia;
    ShapeUserGeometryFn geometry;
    ShapeUserCollideFn collide;
    ShapeUserBoundsFn bounds;
    uint32_t word;
};

// The stored size of a collision mesh's shape data; its record arrives with the mesh resource.
constexpr int ShapeMeshDataSize = 452;

// Byte sizes per type (stored sizes): the data allocated by qCollisionGeometryInitCopy (types 0..20;
// -1 cannot be copied) and the meaningful bytes of a copy into an existing record (types 0..17).
extern const int16_t ShapeDataSizeTable[ShapeTypeCount];
extern const int16_t ShapeCopySizeTable[18];

// The bytes of a shape's data as this build holds it: the stored size for shapes without pointers,
// the native record for the others; 0 for types without data or out of range.
size_t qShapeDataNativeSize(int shapeType);
