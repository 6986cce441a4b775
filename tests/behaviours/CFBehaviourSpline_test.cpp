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

// Per the expected points, the path runs from (0,0,0) to (10,0,0) in 1 second, then to (10,0,30)
// in 3 more, 4 in all. In time mode, clamp stops at the end, wrap takes 5 to 1 (the second
// segment's start), and ping-pong takes 5 to 8 - 5 = 3, two thirds along the second segment at z
// 20.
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
    // Parameter mode reads x / 1000 as segment index plus fraction, so 1500 is halfway along
    // segment 1 at z 15. Per-mille mode scales the total time, so 500 is 2 seconds at z 10. 9000
    // under the unknown loop mode 7 lands at the start of segment 1, (10, 0, 0).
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
        // p starts at -1 everywhere, so a case that wrote nothing would fail on y.
        Vec4 p{-1, -1, -1, -1};
        EXPECT_EQ(spline.Evaluate(&p, c.x, c.xMode, c.loopMode), c.segment) << c.x << " mode " << c.xMode;
        EXPECT_FLOAT_EQ(p.x, c.px) << c.x << " mode " << c.xMode << " loop " << c.loopMode;
        EXPECT_FLOAT_EQ(p.y, 0.0f);
        EXPECT_FLOAT_EQ(p.z, c.z) << c.x << " mode " << c.xMode << " loop " << c.loopMode;
    }
}

// An xMode outside the three known ones returns -1 and leaves the output untouched, as does any
// mode on a spline with no path.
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

// Cubic Bezier at the midpoint with controls (0,10) and (10,10): x = 0.375 × 10 + 0.125 × 10 = 5
// and y = 0.375 × 10 + 0.375 × 10 = 7.5. Per-mille 1000 reaches the end knot (10, 0).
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

// SetPath refuses a segment naming a knot outside 0 to count - 1, or with a zero in either of its
// last two values, which the cases call arrival and duration. A refusal leaves the path empty, so
// Evaluate returns -1.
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

// SplineWeight(i, step) is cubic Bernstein weight i at t = step / 200. Weight 1 at step 100 is 3 ×
// 0.5 × 0.25 = 0.375, and weight 2 at step 50 is 3 × 0.25² × 0.75. An index past 3 or a step past
// 200 gives 0.
TEST(SplineWeights, TableHoldsTheBernsteinWeightsAtTwoHundredSteps)
{
    EXPECT_EQ(SplineWeight(0, 0), 1.0f);
    EXPECT_EQ(SplineWeight(3, 200), 1.0f);
    EXPECT_FLOAT_EQ(SplineWeight(1, 100), 0.375f);
    EXPECT_FLOAT_EQ(SplineWeight(2, 50), 3.0f * 0.0625f * 0.75f);
    EXPECT_EQ(SplineWeight(3, 0), 0.0f);
    EXPECT_EQ(SplineWeight(0, 200), 0.0f) << "tiny weights are stored as exactly 0";
    EXPECT_EQ(SplineWeight(4, 0), 0.0f);
    EXPECT_EQ(SplineWeight(0, 201), 0.0f);
}

namespace
{
// One cubic segment from (0,0,0) to (30,0,0), bulging up to y = 15.
struct CurvedSpline : ::testing::Test
{
    // With both controls at y 20, the midpoint's y is 0.375 × 20 + 0.375 × 20 = 15.
    void SetUp() override
    {
        const SplineKnot knots[2] = {{0, 0, 0}, {30, 0, 0}};
        const SplineSegmentDesc curve = {true, 0, 1, {0, 20, 0, 1}, {30, 20, 0, 1}, 40.0f, 10.0f, 0.0f};
        ASSERT_TRUE(spline.SetPath(knots, 2, &curve, 1));
    }
    CFBehaviourSpline spline{nullptr};
};
} // namespace

// The bool after the loop mode chooses direct computation (true) or the 200-step weight table
// (false). x = j / 200 × 1000 lands on every 25th table step, where the two must agree within
// 1e-4.
TEST_F(CurvedSpline, TableAndExactFormsAgreeOnTheTableSteps)
{
    for (int32_t j = 0; j <= 200; j += 25)
    {
        Vec4 exact{}, table{};
        const float x = float(j) / 200.0f * 1000.0f;
        spline.Evaluate(&exact, nullptr, x, SPLINE_X_PARAMETER, SPLINE_LOOP_CLAMP, true, nullptr, nullptr, false, false);
        spline.Evaluate(&table, nullptr, x, SPLINE_X_PARAMETER, SPLINE_LOOP_CLAMP, false, nullptr, nullptr, false, false);
        EXPECT_NEAR(exact.x, table.x, 1e-4f) << j;
        EXPECT_NEAR(exact.y, table.y, 1e-4f) << j;
    }
}

// The point (15, 40) lies 25 above the curve's top, so distSq is near 625 at every precision.
// Passing 4 in distSq sets a limit; the point is too far, so -1 comes back, as it does for an
// empty path.
TEST_F(CurvedSpline, NearestParameterRefinesOnTheCurve)
{
    // A point above the curve's top: the nearest is the middle, y = 15.
    for (int32_t precision : {0, 1, 2})
    {
        Vec4 nearest{};
        float distSq = 0.0f;
        const float p = spline.FindNearestParameter(&nearest, {15, 40, 0, 1}, false, &distSq, precision, -1.0f);
        EXPECT_NEAR(p, 0.5f, 0.02f) << precision;
        EXPECT_NEAR(nearest.y, 15.0f, 0.05f) << precision;
        EXPECT_NEAR(distSq, 25.0f * 25.0f, 3.0f) << precision;
    }
    Vec4 unused{};
    float tight = 4.0f;
    EXPECT_EQ(spline.FindNearestParameter(&unused, {15, 40, 0, 1}, false, &tight, 0, -1.0f), -1.0f)
        << "farther than the maximum";
    CFBehaviourSpline empty(nullptr);
    float any = 0.0f;
    EXPECT_EQ(empty.FindNearestParameter(&unused, {0, 0, 0, 1}, false, &any, 0, -1.0f), -1.0f);
}

// Flat mode drops y: (13, 5, 15) is nearest the second segment halfway, parameter 1.5, at squared
// distance (13 - 10)² = 9. FindNearestKnot also reports a squared distance: from (9, 0, 2) to knot
// 1 at (10, 0, 0) it is 1 + 4 = 5. (10, 0, 31) is 1 past the path's end at z 30, so it is near
// within 2 but not within 0.5.
TEST_F(TwoSegments, NearestParameterAndKnotOnStraightSegments)
{
    Vec4 nearest{};
    float distSq = 0.0f;
    EXPECT_NEAR(spline.FindNearestParameter(&nearest, {13, 5, 15, 1}, true, &distSq, 0, -1.0f), 1.5f, 1e-5f);
    EXPECT_FLOAT_EQ(nearest.z, 15.0f);
    EXPECT_FLOAT_EQ(distSq, 9.0f) << "flat: y does not count";
    float outDist = 0.0f;
    Vec4 knot{};
    EXPECT_EQ(spline.FindNearestKnot(&knot, {9, 0, 2, 1}, false, &outDist), 1);
    EXPECT_FLOAT_EQ(knot.x, 10.0f);
    EXPECT_FLOAT_EQ(outDist, 5.0f);
    Vec4 ends[2];
    spline.GetSegmentEnds(1, ends);
    EXPECT_FLOAT_EQ(ends[1].z, 30.0f);
    EXPECT_TRUE(spline.IsNearBounds({10, 0, 31, 1}, 2.0f));
    EXPECT_FALSE(spline.IsNearBounds({10, 0, 31, 1}, 0.5f));
}

// The roll blends linearly from start to middle to end. A quarter through the first segment is
// halfway from 0 to 90, so 45 degrees, returned in radians as π/4.
TEST_F(TwoSegments, RollsBlendAndTangentsFollowTheTravel)
{
    CFBehaviourSpline::Segment* first = spline.SegmentAt(0);
    first->rollStart = 0.0f, first->rollMiddle = 90.0f, first->rollEnd = 0.0f;
    float roll = 0.0f;
    spline.Evaluate(nullptr, &roll, 0.25f, SPLINE_X_TIME, SPLINE_LOOP_CLAMP, true, nullptr, nullptr, false, false);
    EXPECT_NEAR(roll, 3.14159265f / 4.0f, 1e-5f);

    // In ping-pong, time 6 maps back to 2, the same point as time 2, so o is 1/3 in each case. The
    // tangent follows the travel and turns negative on the way back, unless the tangent option is
    // set, which keeps it positive.
    struct Case
    {
        float x;
        bool tangentOption;
        float dz; // 0.003 of the second segment (30 units), z growing forwards
    } cases[] = {{2.0f, false, 0.09f}, {6.0f, false, -0.09f}, {6.0f, true, 0.09f}};
    for (const Case& c : cases)
    {
        Vec4 p{}, tangent{};
        float o = -1.0f;
        spline.Evaluate(&p, nullptr, c.x, SPLINE_X_TIME, SPLINE_LOOP_PINGPONG, true, &o, &tangent, c.tangentOption,
                        false);
        EXPECT_NEAR(tangent.z, c.dz, 1e-4f) << c.x << " " << c.tangentOption;
        EXPECT_NEAR(o, 1.0f / 3.0f, 1e-5f);
    }
}

// InitialiseStage blends each segment's roll with its neighbours. Segment 1 (roll 90) starts at (0
// + 90) / 2 = 45 and ends at (90 + 30) / 2 = 60, while segment 0 wraps to the last segment: (30 +
// 0) / 2 = 15.
TEST(SplineRolls, EachSegmentBlendsWithItsNeighbours)
{
    const SplineKnot knots[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const SplineSegmentDesc segments[3] = {{false, 0, 1, {1, 0, 0, 0}, {}, 1, 1, 0.0f},
                                           {false, 1, 2, {1, 0, 0, 0}, {}, 1, 1, 90.0f},
                                           {false, 2, 3, {1, 0, 0, 0}, {}, 1, 1, 30.0f}};
    CFBehaviourSpline spline(nullptr);
    ASSERT_TRUE(spline.SetPath(knots, 4, segments, 3));
    spline.InitialiseStage(nullptr, 0);
    const CFBehaviourSpline::Segment* s = spline.SegmentAt(1);
    EXPECT_FLOAT_EQ(s->rollStart, 45.0f);
    EXPECT_FLOAT_EQ(s->rollEnd, 60.0f);
    EXPECT_FLOAT_EQ(s->rollFirst, 75.0f);
    EXPECT_FLOAT_EQ(s->rollSecond, 80.0f);
    EXPECT_FLOAT_EQ(spline.SegmentAt(0)->rollStart, 15.0f) << "neighbours wrap round the array";
    EXPECT_FALSE(spline.closed);

    // Segment 2 runs from knot 2 back to knot 0 in 2 seconds, making the total 1 + 1 + 2 = 4. A
    // path whose first knot also ends a segment is marked closed.
    const SplineSegmentDesc loop[3] = {{false, 0, 1, {1, 0, 0, 0}, {}, 1, 1},
                                       {false, 1, 2, {1, 0, 0, 0}, {}, 1, 1},
                                       {false, 2, 0, {-2, 0, 0, 0}, {}, 2, 1}};
    ASSERT_TRUE(spline.SetPath(knots, 4, loop, 3));
    spline.InitialiseStage(nullptr, 0);
    EXPECT_TRUE(spline.closed) << "the first knot ends two segments";

    // CopyTo carries the path, the closed flag and the timing, so both splines evaluate 3.5
    // seconds to the same point.
    CFBehaviourSpline copy(nullptr);
    spline.CopyTo(&copy, nullptr, nullptr, nullptr);
    Vec4 a{}, b{};
    spline.Evaluate(&a, 3.5f, SPLINE_X_TIME, SPLINE_LOOP_CLAMP);
    copy.Evaluate(&b, 3.5f, SPLINE_X_TIME, SPLINE_LOOP_CLAMP);
    EXPECT_EQ(a.x, b.x);
    EXPECT_TRUE(copy.closed);
    EXPECT_FLOAT_EQ(copy.TotalTime(), 4.0f);
}
