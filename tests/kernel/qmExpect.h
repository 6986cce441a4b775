// Element-wise comparisons of maths types for the maths tests.
#pragma once

#include "kernel/qmTypes.h"

#include <gtest/gtest.h>

// Compares each component on its own, so q and -q, though they are one rotation, fail this check.
inline void ExpectQuatNear(const Quaternion& a, const Quaternion& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// Names the failing row and column; a tolerance of 0 demands exact equality.
inline void ExpectMatrixNear(const Matrix44& a, const Matrix44& b, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "element " << r << "," << c;
}
