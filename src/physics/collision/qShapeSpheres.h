// Sphere sets that fill cylinders, capsules, cones and boxes: a chain along a round shape's axis, or a
// grid in a box's middle plane with a sphere in each corner.
#pragma once

#include "physics/collision/ShapeData.h"

struct AllocDesc;
struct CollisionGeometry;

// Each answers one block (the set's {count, pointer} then count entries of 32 bytes, count x 32 + 16 bytes
// in all) from desc, or from "Collision Geometry" when desc is null; count 0 chooses. The caller frees it
// with qkFree. Null for a shape that is not approximated, a wrong type, or a failed allocation.
ShapeSphereSetData* qShapeSpheresFromCylinder(const CollisionGeometry* geometry, int count,
                                              const AllocDesc* desc);
ShapeSphereSetData* qShapeSpheresFromCapsule(const CollisionGeometry* geometry, int count,
                                             const AllocDesc* desc);
ShapeSphereSetData* qShapeSpheresFromCone(const CollisionGeometry* geometry, int count,
                                          const AllocDesc* desc);
ShapeSphereSetData* qShapeSpheresFromBox(const CollisionGeometry* geometry, int count, const AllocDesc* desc);
