// Contact tests of spheres against spheres, boxes, capsules, cylinders and cones, in both orders. Most
// reduce to point, segment, triangle and plane tests against grown or cut shapes.
#pragma once

#include "physics/collision/qCollidePoint.h"

Q_PAIR_TEST(qCollideSphereSphere);
Q_PAIR_TEST(qCollideSphereBox);
Q_PAIR_TEST(qCollideSphereOrientedBox);
Q_PAIR_TEST(qCollideSphereCapsule);
Q_PAIR_TEST(qCollideSphereOrientedCapsule);
Q_PAIR_TEST(qCollideSphereCylinder);
Q_PAIR_TEST(qCollideSphereOrientedCylinder);
Q_PAIR_TEST(qCollideSphereCone);
Q_PAIR_TEST(qCollideSphereOrientedCone);
Q_PAIR_TEST(qCollideBoxSphere);
Q_PAIR_TEST(qCollideOrientedBoxSphere);
Q_PAIR_TEST(qCollideCapsuleSphere);
Q_PAIR_TEST(qCollideOrientedCapsuleSphere);
Q_PAIR_TEST(qCollideCylinderSphere);
Q_PAIR_TEST(qCollideOrientedCylinderSphere);
Q_PAIR_TEST(qCollideConeSphere);
Q_PAIR_TEST(qCollideOrientedConeSphere);

// The static sphere-box overlap: 0 or 1 record.
int qCollideSphereBoxStatic(const void* sphere, const void* box, const Vec4* unused, uint32_t flags,
                            ContactRecord* contact);
