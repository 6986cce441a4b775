// Collision-mesh instances (private placed copies sharing a resource's arrays), placement and access.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"

#include <cstdint>

struct CollisionMeshResource;

// record null: a 452-byte record from the current heap. Null when the resource has no fixed-up payload.
ShapeMeshData* qCollisionMeshInstanceCreate(ShapeMeshData* record, CollisionMeshResource* resource,
                                            const Vec4* translation, const Quaternion* rotation);
// A caller's record is kept (marked released); an allocated one is freed.
void qCollisionMeshInstanceDestroy(ShapeMeshData* instance);
void qCollisionMeshSetTranslation(ShapeMeshData* mesh, const Vec4& translation);
void qCollisionMeshSetRotation(ShapeMeshData* mesh, const Quaternion& rotation);
// In the mesh's own frame; index below the triangle count.
void qCollisionMeshGetTriangle(const ShapeMeshData* mesh, int index, ShapeTriangleData* out);
// 1, or 0 for an index not below the triangle count. placed 1: the triangle in the world.
int qCollisionMeshGetTriangleInfo(const ShapeMeshData* mesh, int index, ShapeTriangleData* out,
                                  uint32_t* user, uint32_t* flags, int placed);
// The vertices' extent along a world axis; answers the first vertex reaching the maximum.
int qCollisionMeshProjectVertices(float* outMin, float* outMax, const ShapeMeshData* mesh, const Vec4& axis);
