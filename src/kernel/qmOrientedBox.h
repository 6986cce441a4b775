// The axis-aligned box around an oriented box.
#pragma once

#include "qmTypes.h"

// Writes minimum x, y, z then maximum x, y, z. The box's local axis j is row j of qmQuatToMatrix
// (rotation); each world-axis half extent is the sum of those axes' absolute components times the half
// extents. halfExtents.w is ignored.
void qmOrientedBoxBounds(const Vec4& centre, const Quaternion& rotation, const Vec4& halfExtents, float out[6]);
