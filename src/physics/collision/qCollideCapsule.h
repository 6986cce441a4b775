// Contact tests of capsules (upright and oriented) against capsules, boxes and cylinders, in both orders,
// and the capsule's interval and support point. All are static: the motion is accepted and not used.
#pragma once

#include "physics/collision/qCollidePoint.h"
#include "physics/collision/ShapeData.h"

// An upright capsule's interval along a unit axis.
void qmCapsuleProjectInterval(float& lo, float& hi, const ShapeCylinderData& capsule, const Vec4& axis);
// The upright capsule's point farthest along the unit direction d; a direction within 0.01 of level
// takes the middle of the side.
void qCapsuleSupport(Vec4& out, const Vec4& d, const ShapeCylinderData& capsule);

// Closest points of the axes against the sum of the radii: 0 or 1 record.
Q_PAIR_TEST(qCollideCapsuleCapsule);
Q_PAIR_TEST(qCollideCapsuleOrientedCapsule);
Q_PAIR_TEST(qCollideOrientedCapsuleCapsule);
Q_PAIR_TEST(qCollideOrientedCapsuleOrientedCapsule);
// The axis against the box (the segment-box records, the first one's depth grown by the radius), else
// the nearest box edge: up to the segment-box count.
Q_PAIR_TEST(qCollideCapsuleBox);
// Separating axes, in the box's frame for an oriented box: 0 or 1 record.
Q_PAIR_TEST(qCollideOrientedCapsuleBox);
Q_PAIR_TEST(qCollideCapsuleOrientedBox);
Q_PAIR_TEST(qCollideOrientedCapsuleOrientedBox);
Q_PAIR_TEST(qCollideBoxCapsule);
Q_PAIR_TEST(qCollideBoxOrientedCapsule);
Q_PAIR_TEST(qCollideOrientedBoxCapsule);
Q_PAIR_TEST(qCollideOrientedBoxOrientedCapsule);
// Separating axes, in the cylinder's frame for an oriented cylinder: 0 or 1 record. They also serve the
// cone cells (the cone read as its cylinder).
Q_PAIR_TEST(qCollideCylinderCapsule);
Q_PAIR_TEST(qCollideCylinderOrientedCapsule);
Q_PAIR_TEST(qCollideOrientedCylinderCapsule);
Q_PAIR_TEST(qCollideOrientedCylinderOrientedCapsule);
Q_PAIR_TEST(qCollideCapsuleCylinder);
Q_PAIR_TEST(qCollideCapsuleOrientedCylinder);
Q_PAIR_TEST(qCollideOrientedCapsuleCylinder);
Q_PAIR_TEST(qCollideOrientedCapsuleOrientedCylinder);
