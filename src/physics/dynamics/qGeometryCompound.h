// Centring a geometry's shape data on its centre of mass, and compound geometries with their children.
#pragma once

#include "kernel/qmTypes.h"

struct AllocDesc;
struct CollisionGeometry;

// Moves the shape data so that its centre lies at the data's origin: the shift is added to
// referencePoint, and centre is set (for a compound: the middle of its children's extents).
void qGeometryRecentre(CollisionGeometry* geometry);
// A compound's mass from its children, then centring, radius, volume and inertia.
void qGeometryUpdateMass(CollisionGeometry* geometry);
// Adds child to compound (made with room for capacity children when null; a geometry that is not a
// compound is first wrapped into a new one as its first child). position and rotation place the child
// and may be null. Returns the compound; a child beyond the capacity is refused with a log line, and a
// compound that cannot be made gives null.
CollisionGeometry* qCompoundAddChild(CollisionGeometry* compound, CollisionGeometry* child,
                                     const Vec4* position, const Quaternion* rotation, int capacity,
                                     const AllocDesc* desc);
