// Contact tests of a point against cylinders, cones and capsules (upright and oriented), in both orders.
// A cone is tested as the cylinder of the same base, radius and height. Static: one contact at time 0;
// otherwise, with a motion, the point's path through the matching segment test (up to two crossings).
#pragma once

#include "physics/collision/qCollidePoint.h"

Q_PAIR_TEST(qCollidePointCylinder);
Q_PAIR_TEST(qCollideCylinderPoint);
Q_PAIR_TEST(qCollidePointCone);
Q_PAIR_TEST(qCollideConePoint);
Q_PAIR_TEST(qCollidePointOrientedCylinder);
Q_PAIR_TEST(qCollideOrientedCylinderPoint);
Q_PAIR_TEST(qCollidePointOrientedCone);
Q_PAIR_TEST(qCollideOrientedConePoint);
Q_PAIR_TEST(qCollidePointCapsule);
Q_PAIR_TEST(qCollideCapsulePoint);
Q_PAIR_TEST(qCollidePointOrientedCapsule);
Q_PAIR_TEST(qCollideOrientedCapsulePoint);
