// A body's world-space instance of its geometry's shape: copying the shape's parameters into it, leaving its
// placement, and releasing it.
#pragma once

struct CollisionGeometry;

// By shape type: the plane's four values; the radius and length of upright round shapes; the radius and
// length of oriented ones; an oriented box's half extents; a sphere's radius; each sphere radius of a set;
// a compound's children in ring order. Other types (and a mesh, whose instance is re-made when it is
// placed) copy nothing. Null arguments do nothing.
void qGeometryCopyParams(const CollisionGeometry* geometry, void* instance);
// Shape types 4, 14, 17, 18 and 19 have no instance of their own (nor has an instance that is the
// geometry's data): answers the shape type and frees nothing. Otherwise a compound's child instances go
// first, in ring order, then the instance; answers 0. Null geometry: the instance is freed alone.
int qGeometryReleaseInstance(const CollisionGeometry* geometry, void* instance);
