// Spline paths: evaluation by time, by segment parameter and by fraction with each loop mode, curved
// segments, and paths refused for knots they do not have.
#include <gtest/gtest.h>

#include <cmath>

#include "TwoSegmentSpline.h"
#include "behaviours/CFBehaviourSpline.h"
#include "kernel/qkNameHash.h"

namespace
{
using TwoSegments = TwoSegmentSpline;
} // namespace

TEST_F(TwoSegments, EvaluatesEachModeAndLoop)
{
    struct Case
    {
        float x;
        int32_t xMode, loopMode;
        int32_t segment;
        float z; // every point here lies on x = 10 but the start ones
        float px;
    };
    const Case cases[] = {
        {2.0f, SPLINE_X_TIME, SPLINE_LOOP_CLAMP, 1, 10.0f, 10.0f},    // a third along the second
        {5.0f, SPLINE_X_TIME, SPLINE_LOOP_CLAMP, 1, 30.0f, 10.0f},    // the end at o = 1
        {5.0f, SPLINE_X_TIME, SPLINE_LOOP_PINGPONG, 1, 20.0f, 10.0f}, // time 3 on the way back
        {5.0f, SPLINE_X_TIME, SPLINE_LOOP_WRAP, 1, 0.0f, 10.0f},      // time 1: the second's start
        {-1.0f, SPLINE_X_TIME, SPLINE_LOOP_CLAMP, 0, 0.0f, 0.0f},
        {0.5f, SPLINE_X_TIME, SPLINE_LOOP_CLAMP, 0, 0.0f, 5.0f},
        {1500.0f, SPLINE_X_PARAMETER, SPLINE_LOOP_CLAMP, 1, 15.0f, 10.0f},
        {2500.0f, SPLINE_X_PARAMETER, SPLINE_LOOP_PINGPONG, 1, 15.0f, 10.0f}, // 2 -> 1, o = 1 - 0.5
        {2500.0f, SPLINE_X_PARAMETER, SPLINE_LOOP_WRAP, 0, 0.0f, 5.0f},
        {7000.0f, SPLINE_X_PARAMETER, SPLINE_LOOP_CLAMP, 1, 30.0f, 10.0f},
        {-500.0f, SPLINE_X_PARAMETER, SPLINE_LOOP_CLAMP, 0, 0.0f, 0.0f},
        {9000.0f, SPLINE_X_PARAMETER, 7, 1, 0.0f, 10.0f}, // unbounded still names a segment it has
        {500.0f, SPLINE_X_PER_MILLE, SPLINE_LOOP_CLAMP, 1, 10.0f, 10.0f}, // half of 4 s
        {2000.0f, SPLINE_X_PER_MILLE, SPLINE_LOOP_CLAMP, 1, 30.0f, 10.0f},
        // Values that are not finite still land on the path.
        {NAN, SPLINE_X_PARAMETER, SPLINE_LOOP_WRAP, 0, 0.0f, 0.0f},
        {INFINITY, SPLINE_X_PARAMETER, SPLINE_LOOP_CLAMP, 1, 30.0f, 10.0f},
        {INFINITY, SPLINE_X_TIME, SPLINE_LOOP_WRAP, 0, 0.0f, 0.0f},
        {NAN, SPLINE_X_TIME, SPLINE_LOOP_CLAMP, 0, 0.0f, 0.0f},
    };
    EXPECT_FLOAT_EQ(spline.TotalTime(), 4.0f);
    for (const Case& c : cases)
    {
        Vec4 p{-1, -1, -1, -1};
        EXPECT_EQ(spline.Evaluate(&p, c.x, c.xMode, c.loopMode), c.segment) << c.x << " mode " << c.xMode;
        EXPECT_FLOAT_EQ(p.x, c.px) << c.x << " mode " << c.xMode << " loop " << c.loopMode;
        EXPECT_FLOAT_EQ(p.y, 0.0f);
        EXPECT_FLOAT_EQ(p.z, c.z) << c.x << " mode " << c.xMode << " loop " << c.loopMode;
    }
}

TEST_F(TwoSegments, UnknownModesAndEmptyPathsWriteNothing)
{
    Vec4 p{-1, -1, -1, -1};
    EXPECT_EQ(spline.Evaluate(&p, 1.0f, 3, SPLINE_LOOP_CLAMP), -1);
    EXPECT_FLOAT_EQ(p.x, -1.0f);
    CFBehaviourSpline empty(nullptr);
    EXPECT_EQ(empty.Evaluate(&p, 1.0f, SPLINE_X_TIME, SPLINE_LOOP_CLAMP), -1);
    EXPECT_FLOAT_EQ(p.x, -1.0f);
    EXPECT_EQ(empty.kind, 39);
    EXPECT_TRUE(empty.IsA(qkNameHash("CFBehaviourSpline")));
}

TEST(SplinePath, CurvedSegmentsFollowTheirControlPoints)
{
    const SplineKnot knots[2] = {{0, 0, 0}, {10, 0, 0}};
    const SplineSegmentDesc curve = {true, 0, 1, {0, 10, 0, 1}, {10, 10, 0, 1}, 20.0f, 20.0f};
    CFBehaviourSpline spline(nullptr);
    ASSERT_TRUE(spline.SetPath(knots, 2, &curve, 1));
    Vec4 p{};
    EXPECT_EQ(spline.Evaluate(&p, 500.0f, SPLINE_X_PER_MILLE, SPLINE_LOOP_CLAMP), 0);
    EXPECT_FLOAT_EQ(p.x, 5.0f);
    EXPECT_FLOAT_EQ(p.y, 7.5f);
    spline.Evaluate(&p, 1000.0f, SPLINE_X_PER_MILLE, SPLINE_LOOP_CLAMP);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
}

TEST(SplinePath, RefusesSegmentsOutsideItsKnots)
{
    const SplineKnot knots[2] = {{0, 0, 0}, {10, 0, 0}};
    const SplineSegmentDesc refused[] = {
        {false, 0, 2, {10, 0, 0, 0}, {}, 10.0f, 1.0f},  // no knot 2
        {false, -1, 1, {10, 0, 0, 0}, {}, 10.0f, 1.0f}, // no knot -1
        {false, 0, 1, {10, 0, 0, 0}, {}, 10.0f, 0.0f},  // never arrives
        {false, 0, 1, {10, 0, 0, 0}, {}, 0.0f, 1.0f},   // no duration
    };
    CFBehaviourSpline spline(nullptr);
    for (const SplineSegmentDesc& s : refused)
    {
        EXPECT_FALSE(spline.SetPath(knots, 2, &s, 1)) << s.start << "-" << s.end;
        Vec4 p{};
        EXPECT_EQ(spline.Evaluate(&p, 0.0f, SPLINE_X_TIME, SPLINE_LOOP_CLAMP), -1)
            << "the path is left empty";
    }
}
