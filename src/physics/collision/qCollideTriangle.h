// Contact tests of triangles against boxes, spheres, triangles and the round shapes, in both orders, and
// the small triangle routines they share. All have the pair-test signature; extra is not read.
#pragma once

#include "physics/collision/qCollidePoint.h"
#include "physics/collision/ShapeData.h"

// The interval of the three vertices along axis (not normalised).
void qmTriangleProjectInterval(float& lo, float& hi, const ShapeTriangleData& triangle, const Vec4& axis);
// Copies the vertex farthest along direction and returns its index; ties: v1 over v0, either over v2.
int qmTriangleSupportVertex(Vec4& point, const Vec4& direction, const ShapeTriangleData& triangle);
// Moves point to a near point of the triangle: onto the face when its projection lies inside, else onto
// one edge. A degenerate triangle leaves it as it is.
void qmTriangleClosestPoint(const ShapeTriangleData& triangle, Vec4& point);

// Separating axes over the box axes, the face and nine edge axes: up to 7 corner contacts, else 1.
// A motion steps the static test along it (qCollideTriangleBoxSwept).
Q_PAIR_TEST(qCollideTriangleBox);
Q_PAIR_TEST(qCollideTriangleBoxSwept);
Q_PAIR_TEST(qCollideTriangleOrientedBox);
Q_PAIR_TEST(qCollideBoxTriangle);
Q_PAIR_TEST(qCollideOrientedBoxTriangle);

// One contact on the face, an edge or a vertex; swept with a motion. The triangle-first order treats a
// sphere of radius below 1e-5 as a point.
Q_PAIR_TEST(qCollideSphereTriangle);
Q_PAIR_TEST(qCollideTriangleSphere);

// Statically up to 4 contacts along the cut of A by B's plane; with a motion and no static contact, the
// edge and vertex sweeps ordered by time.
Q_PAIR_TEST(qCollideTriangleTriangle);

// Static separating axes (the capsule hands a triangle below its base sphere to the sphere test, with
// the motion): 0 or 1 record.
Q_PAIR_TEST(qCollideCapsuleTriangle);
Q_PAIR_TEST(qCollideCylinderTriangle);
Q_PAIR_TEST(qCollideConeTriangle);
Q_PAIR_TEST(qCollideOrientedCapsuleTriangle);
Q_PAIR_TEST(qCollideOrientedCylinderTriangle);
Q_PAIR_TEST(qCollideOrientedConeTriangle);
Q_PAIR_TEST(qCollideTriangleCapsule);
Q_PAIR_TEST(qCollideTriangleCylinder);
Q_PAIR_TEST(qCollideTriangleCone);
Q_PAIR_TEST(qCollideTriangleOrientedCapsule);
Q_PAIR_TEST(qCollideTriangleOrientedCylinder);
Q_PAIR_TEST(qCollideTriangleOrientedCone);
