// A body's world-space instance of its geometry's shape: copying the shape's parameters into it, leaving its
// placement, and releasing it.
#pragma once

#include "kernel/qmTypes.h"

struct CollisionGeometry;
struct SimulationBody;

// By shape type: the plane's four values; the radius and length of upright round shapes; the radius and
// length of oriented ones; an oriented box's half extents; a sphere's radius; each sphere radius of a set;
// a compound's children in ring order. Other types (and a mesh, whose instance is re-made when it is
// placed) copy nothing. Null arguments do nothing.
void qGeometryCopyParams(const CollisionGeometry* geometry, void* instance);
// Shape types 4, 14, 17, 18 and 19 have no instance of their own (nor has an instance that is the
// geometry's data): answers the shape type and frees nothing. Otherwise a compound's child instances go
// first, in ring order, then the instance; answers 0. Null geometry: the instance is freed alone.
int qGeometryReleaseInstance(const CollisionGeometry* geometry, void* instance);

// Places instance (the body's copy of g's shape data) at the pose; with a child offset or rotation (a
// compound's child) that transform comes first. Centre points, local rotations and points move by type, a
// compound's children by their slots; types without a placement keep their values. With a body, its
// bounds become the placement centre +- g's radius, tightened by the shape's own box for a moving shape
// (not for planes, lists, compounds or hierarchy meshes), and its state loses 0x10. Nothing without shape
// data, or when the instance is the geometry's own data.
void qGeometryPlace(SimulationBody* body, const CollisionGeometry* g, void* instance, const Vec4& position,
                    const Quaternion& orientation, const Vec4* childOffset, const Quaternion* childRotation);
// The body's geometry and instance at the pose.
void qGeometryPlace(SimulationBody* body, const Vec4& position, const Quaternion& orientation);
