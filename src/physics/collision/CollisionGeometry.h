// A shape with what the simulation needs of it: mass properties, bounding sphere, the reference point of
// its data, and for a compound the ring of child geometries.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/ShapeData.h"

#include <cstdint>

struct AllocDesc;

// Geometry flags.
enum : uint32_t
{
    GeometryOwnsData = 0x1,            // destroying it frees the shape data
    GeometryOwnsChildren = 0x2,        // a compound releases its children when destroyed
    GeometryPrivateCopy = 0x4,         // the shape data is a private copy
    GeometryIsotropic = 0x8,           // the tensor is diagonal with three equal moments
    GeometryNoPool = 0x10000000,       // allocate with the descriptor's no-pool flag
    GeometrySphereSetOf = 0x20000000,  // a sphere set made from another shape
    GeometryDestroyed = 0x40000000,    // a caller-supplied record that has been destroyed
    GeometryCallerRecord = 0x80000000, // supplied by the caller: never freed
};

// Native record.
struct alignas(16) CollisionGeometry
{
    int32_t shapeType;
    void* shapeData; // owned or borrowed, see the flags
    uint32_t userWord;
    float boundingRadius; // about centre; 1e18 for planes and ShapeInfinite
    Vec4 centre;          // centre of the bounding sphere (and of mass), geometry frame
    Vec4 referencePoint;  // where the shape data's origin lies in the geometry frame
    Matrix44 inertia;
    Matrix44 inverseInertia;
    float mass;
    float inverseMass; // 0 for mass 0
    // Compound: its children in ring order (the order they were added), one placement each in the
    // shape data. Kept apart from the children so that one geometry may be the child of two compounds.
    CollisionGeometry** children;
    int32_t childCount;
    int32_t childCapacity; // room for children and placements
    float volume;
    uint32_t flags;
    int32_t referenceCount; // compounds holding this geometry as a child
    float smallestMoment;
};

// Initialises a geometry over the caller's shape data (no copy). record null allocates one through
// desc (null: "Collision Geometry"); a given record is marked as the caller's.
CollisionGeometry* qCollisionGeometryInit(CollisionGeometry* record, int shapeType, void* shapeData,
                                          float mass, uint32_t userWord, uint32_t flags,
                                          const AllocDesc* desc);
// As qCollisionGeometryInit over a private copy of the data (flag 0x4). Null, with nothing allocated,
// for a type whose data cannot be copied (compound, sphere set) or out of range.
CollisionGeometry* qCollisionGeometryInitCopy(CollisionGeometry* record, int shapeType, const void* shapeData,
                                              float mass, uint32_t userWord, uint32_t flags,
                                              const AllocDesc* desc);
// InitCopy when the flags hold 0x4, else Init.
CollisionGeometry* qCollisionGeometrySet(CollisionGeometry* record, int shapeType, void* shapeData,
                                         float mass, uint32_t userWord, uint32_t flags,
                                         const AllocDesc* desc);
// Ignored while a compound holds the geometry.
void qCollisionGeometryDestroy(CollisionGeometry* geometry);

// Scales shape data in place; a factor of exactly 1 does nothing.
void qShapeScale(void* shapeData, int shapeType, float factor);
// An oriented capsule whose +Y axis runs from the segment's start to its end.
void qShapeCapsuleFromSegment(ShapeOrientedCylinderData& capsule, const ShapeSegmentData& segment,
                              float radius);
