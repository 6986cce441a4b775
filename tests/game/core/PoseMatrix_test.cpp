// Pose matrices: the transposed rotation with the position as its translation row.
#include <gtest/gtest.h>

#include "game/core/PoseMatrix.h"
#include "kernel/qmQuaternion.h"

TEST(PoseMatrix, TransposedRotationAndTranslationRow)
{
    const Quaternion q{0.0f, 0.70710677f, 0.0f, 0.70710677f}; // a quarter turn about y
    Matrix44 rotation;
    qmQuatToMatrixTransposed(rotation, q);
    Matrix44 pose;
    MakePoseMatrix(pose, Vec3{1.0f, 2.0f, 3.0f}, q);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(pose.m[r][c], rotation.m[r][c]) << r << c;
    EXPECT_EQ(pose.m[3][0], 1.0f);
    EXPECT_EQ(pose.m[3][1], 2.0f);
    EXPECT_EQ(pose.m[3][2], 3.0f);
    EXPECT_EQ(pose.m[3][3], 1.0f);
}
