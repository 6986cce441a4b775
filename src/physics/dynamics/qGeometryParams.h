// Copying a geometry's shape parameters into a body's world-space instance, leaving its placement.
#pragma once

struct CollisionGeometry;

// By shape type: the plane's four values; the radius and length of upright round shapes; the radius and
// length of oriented ones; an oriented box's half extents; a sphere's radius; each sphere radius of a set;
// a compound's children in ring order. Other types (and a mesh, whose instance is re-made when it is
// placed) copy nothing. Null arguments do nothing.
void qGeometryCopyParams(const CollisionGeometry* geometry, void* instance);
