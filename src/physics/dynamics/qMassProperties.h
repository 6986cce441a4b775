// Mass properties of collision geometry (inertia tensor, bounding radius, volume), a body's world-space
// inverse inertia, the storage of a body's world-space shape and the placement of shape data.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

// 4/3 pi: a sphere's volume is this times its radius cubed.
constexpr float kSphereVolumePerCubedRadius = 4.1887903f;

struct AllocDesc;
struct CollisionGeometry;
struct SimulationBody;

// From the shape, the mass and the bounding radius (10 stands in for a zero mass or radius).
void qCollisionGeometryComputeInertia(CollisionGeometry* geometry);
// Stores the tensor and its inverse (zero when singular), the isotropic bit and the smallest moment.
void qCollisionGeometrySetInertia(CollisionGeometry* geometry, const Matrix44& tensor);
void qCollisionGeometryComputeRadius(CollisionGeometry* geometry);
void qCollisionGeometryComputeVolume(CollisionGeometry* geometry);

// Frames of qBodySetInertia and qBodyGetInertia.
enum : int
{
    BodyFrame = 0,
    WorldFrame = 1,
};

void qBodyUpdateWorldInertia(SimulationBody* body);
void qBodySetInertia(SimulationBody* body, const Matrix44& tensor, int frame);
void qBodyGetInertia(const SimulationBody* body, Matrix44& out, int frame);
void qBodyScaleInertia(SimulationBody* body, const Vec4& scale);
// The storage of the body's world-space shape data: the buffer when given (a sphere set's header is
// written into it), else a new block through desc (null: "Simulation"); the geometry's own data for
// triangle lists and user shapes; null for ShapeNone and ShapeInfinite or when allocation fails.
void* qBodyAllocWorldShape(void* buffer, const CollisionGeometry* geometry, const AllocDesc* desc);

void qShapeSetPosition(void* shapeData, int shapeType, const Vec4& p);
void qShapeSetOrientation(void* shapeData, int shapeType, const Quaternion& q);
