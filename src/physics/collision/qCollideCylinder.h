// Geometry of cylinders and cones (ranges along a direction, farthest points, clamping) and the contact
// tests between two of them. The pair tests are static: one contact at time 0, by separating axes.
#pragma once

#include "physics/collision/qCollidePoint.h"
#include "physics/collision/ShapeData.h"

// Ranges [lo, hi] of n . x over the shape; n need not be of unit length.
void qCollisionCylinderInterval(float& lo, float& hi, const ShapeCylinderData& cylinder, const Vec4& n);
void qCollisionConeInterval(float& lo, float& hi, const ShapeCylinderData& cone, const Vec4& n);
void qCollisionOrientedConeInterval(float& lo, float& hi, const ShapeOrientedCylinderData& cone,
                                    const Vec4& n);
// The shape's farthest point along n.
void qCollisionCylinderSupport(Vec4& out, const ShapeCylinderData& cylinder, const Vec4& n);
void qCollisionConeSupport(Vec4& out, const ShapeCylinderData& cone, const Vec4& n);
void qCollisionOrientedConeSupport(Vec4& out, const ShapeOrientedCylinderData& cone, const Vec4& n);
// Moves p to the nearest point of the solid cylinder.
void qCollisionCylinderClampPoint(const ShapeCylinderData& cylinder, Vec4& p);

// A cone paired with a cylinder, and two upright cones, use the cylinder tests (the cone read as the
// cylinder of the same base, radius and height).
Q_PAIR_TEST(qCollideCylinderCylinder);
Q_PAIR_TEST(qCollideCylinderOrientedCylinder);
Q_PAIR_TEST(qCollideOrientedCylinderCylinder);
Q_PAIR_TEST(qCollideOrientedCylinderOrientedCylinder);
// An oriented cone with any cone: the true ranges of the cones.
Q_PAIR_TEST(qCollideConeOrientedCone);
Q_PAIR_TEST(qCollideOrientedConeCone);
Q_PAIR_TEST(qCollideOrientedConeOrientedCone);
