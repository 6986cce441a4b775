// Contact tests between boxes: axis-aligned pairs by their overlap box, every pair with an oriented box by
// fifteen separating axes. Static: one contact at time 0, the motion ignored.
#pragma once

#include "physics/collision/qCollidePoint.h"

Q_PAIR_TEST(qCollideBoxBox);
Q_PAIR_TEST(qCollideBoxOrientedBox);
Q_PAIR_TEST(qCollideOrientedBoxBox);
Q_PAIR_TEST(qCollideOrientedBoxOrientedBox);
