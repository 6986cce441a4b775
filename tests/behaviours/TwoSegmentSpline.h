// A spline of two straight segments: (0,0,0) -> (10,0,0) in 1 s, then -> (10,0,30) in 3 s. 40 units in
// 4 s, the second segment slower per second of path length than its time suggests.
#pragma once

#include <gtest/gtest.h>

#include "behaviours/CFBehaviourSpline.h"

struct TwoSegmentSpline : ::testing::Test
{
    void SetUp() override
    {
        const SplineKnot knots[3] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 30}};
        const SplineSegmentDesc segments[2] = {{false, 0, 1, {10, 0, 0, 0}, {}, 10.0f, 10.0f},
                                               {false, 1, 2, {0, 0, 30, 0}, {}, 30.0f, 10.0f}};
        ASSERT_TRUE(spline.SetPath(knots, 3, segments, 2));
    }
    CFBehaviourSpline spline{nullptr};
};
