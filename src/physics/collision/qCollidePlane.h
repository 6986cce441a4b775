// Contact tests against planes: the plane is always the second shape (its own row of the pair table is
// empty). Points, segments, triangles, spheres and boxes also have a swept form; capsules, cylinders and
// cones are tested where they stand. Plane normals are taken as unit and never normalised.
#pragma once

#include "physics/collision/qCollidePoint.h"

enum : uint32_t
{
    CollideCrossing = 0x80, // point test only: a contact only where the path crosses the plane
};

Q_PAIR_TEST(qCollidePointPlane);
Q_PAIR_TEST(qCollideSegmentPlane);
Q_PAIR_TEST(qCollideTrianglePlane);
// The plane first and the triangle second (the plane slot of the shape-against-triangle table).
Q_PAIR_TEST(qCollidePlaneTriangle);
Q_PAIR_TEST(qCollideCylinderPlane);
Q_PAIR_TEST(qCollideOrientedCylinderPlane);
Q_PAIR_TEST(qCollideBoxPlane);
Q_PAIR_TEST(qCollideOrientedBoxPlane);
Q_PAIR_TEST(qCollideSpherePlane);
Q_PAIR_TEST(qCollideCapsulePlane);
Q_PAIR_TEST(qCollideOrientedCapsulePlane);
Q_PAIR_TEST(qCollideConePlane);
Q_PAIR_TEST(qCollideOrientedConePlane);
