// Pose matrices from a position and a rotation.
#pragma once

#include "kernel/qmTypes.h"

// The transposed rotation of the quaternion with its translation row set to the position.
void MakePoseMatrix(Matrix44& out, const Vec3& position, const Quaternion& rotation);
