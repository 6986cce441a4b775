// Pose matrices.
#include "game/core/PoseMatrix.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"

void MakePoseMatrix(Matrix44& out, const Vec3& position, const Quaternion& rotation)
{
    // The rotation goes into a temporary, and out is written only by the last call, from it and
    // the position.
    Matrix44 rotationMatrix;
    qmQuatToMatrixTransposed(rotationMatrix, rotation);
    qmMatSetTranslation(out, position.x, position.y, position.z, rotationMatrix);
}
