// Contact tests of a segment against spheres, capsules, cylinders and cones (upright and oriented), in
// both orders, and the crossings of a segment with an upright capsule. A cone is tested as the cylinder of
// the same base, radius and height. Only the sphere test has a swept stage; the others ignore the motion.
// With CollideManifold a segment is a moving point's path: the tests report where it crosses the surface.
#pragma once

#include "physics/collision/qCollidePoint.h"

// Static 1 (manifold: up to 2 crossings); swept up to 3, earliest first.
Q_PAIR_TEST(qCollideSegmentSphere);
Q_PAIR_TEST(qCollideSphereSegment);
// Closest points of the segment and the axis: 0 or 1.
Q_PAIR_TEST(qCollideSegmentCapsule);
Q_PAIR_TEST(qCollideCapsuleSegment);
Q_PAIR_TEST(qCollideSegmentOrientedCapsule);
Q_PAIR_TEST(qCollideOrientedCapsuleSegment);
// Caps, then side, then (without CollideManifold) two contacts merged into one. Also the cone's entry.
Q_PAIR_TEST(qCollideSegmentCylinder);
Q_PAIR_TEST(qCollideCylinderSegment);
Q_PAIR_TEST(qCollideSegmentOrientedCylinder);
Q_PAIR_TEST(qCollideOrientedCylinderSegment);
Q_PAIR_TEST(qCollideSegmentOrientedCone);
Q_PAIR_TEST(qCollideOrientedConeSegment);
// The crossings of a segment with an upright capsule's surface: end spheres on their outer halves, the
// side between them. The motion is ignored.
Q_PAIR_TEST(qCollideSegmentCapsuleCrossings);
