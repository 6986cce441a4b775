// Contact tests of cylinders and cones (upright or oriented) against boxes (axis-aligned or oriented), in
// either order. Static: one contact at time 0, the motion ignored.
#pragma once

#include "physics/collision/qCollidePoint.h"
#include "physics/collision/ShapeData.h"

// [lo, hi] of n . x over the box.
void qCollisionBoxInterval(float& lo, float& hi, const ShapeBoxData& box, const Vec4& n);

Q_PAIR_TEST(qCollideOrientedCylinderBox);
Q_PAIR_TEST(qCollideCylinderBox);
Q_PAIR_TEST(qCollideOrientedCylinderOrientedBox);
Q_PAIR_TEST(qCollideCylinderOrientedBox);
Q_PAIR_TEST(qCollideBoxOrientedCylinder);
Q_PAIR_TEST(qCollideBoxCylinder);
Q_PAIR_TEST(qCollideOrientedBoxCylinder);
Q_PAIR_TEST(qCollideOrientedBoxOrientedCylinder);
Q_PAIR_TEST(qCollideOrientedConeBox);
Q_PAIR_TEST(qCollideConeBox);
Q_PAIR_TEST(qCollideOrientedConeOrientedBox);
Q_PAIR_TEST(qCollideConeOrientedBox);
Q_PAIR_TEST(qCollideBoxOrientedCone);
Q_PAIR_TEST(qCollideBoxCone);
Q_PAIR_TEST(qCollideOrientedBoxCone);
Q_PAIR_TEST(qCollideOrientedBoxOrientedCone);
