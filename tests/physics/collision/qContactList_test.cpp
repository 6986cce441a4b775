// Contact list orderings, the segment-plane crossing, velocity reflection and the axis segments of
// oriented cylinder-like shapes.
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qContactList.h"

#include <cmath>
#include <vector>

namespace
{
// Builds a record with only time and depth set and every other field zeroed, so the tests compare
// just these two.
ContactRecord Rec(float time, float depth)
{
    ContactRecord c = {};
    c.time = time;
    c.depth = depth;
    return c;
}

TEST(qContactList, SortByDepthMovesTheFirstOfEqualMaximaFirst)
{
    // The times tell the records apart.
    ContactRecord c[5] = {Rec(0, 1), Rec(1, 3), Rec(2, 2), Rec(3, 3), Rec(4, -1)};
    // The expected order is descending by depth, with equal depths kept in their input order:
    // depths 1, 3, 2, 3, -1 at times 0 to 4 come out as times 1 and 3 (both depth 3, the earlier
    // one first), then 2, 0 and 4.
    qContactsSortByDepth(c, 5);
    const float times[5] = {1, 3, 2, 0, 4};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c[i].time, times[i]) << i;
    // A count of zero must be accepted without touching the array.
    qContactsSortByDepth(c, 0); // nothing to do
}

TEST(qContactList, MergeByTimeKeepsTheEarliestUpToTheCapacity)
{
    struct Case
    {
        const char* what;
        std::vector<float> list;
        int capacity;
        std::vector<float> incoming;
        std::vector<float> result;
    };
    // Each case gives the old times, the capacity, the incoming times and the expected times,
    // which are ascending and cut at the capacity. For example, {0.1, 0.5, 0.9} at capacity 3 plus
    // 0.3 places 0.3 after 0.1, and 0.9 falls off the end.
    const Case cases[] = {
        {"into an empty list", {}, 3, {0.5f, 0.2f}, {0.2f, 0.5f}},
        {"earlier pushes the latest out of a full list", {0.1f, 0.5f, 0.9f}, 3, {0.3f}, {0.1f, 0.3f, 0.5f}},
        {"later than all of a full list is dropped", {0.1f, 0.5f, 0.9f}, 3, {1.0f}, {0.1f, 0.5f, 0.9f}},
        {"equal times go after", {0.5f}, 3, {0.5f, 0.0f}, {0.0f, 0.5f, 0.5f}},
        {"appended while there is room", {0.1f}, 2, {0.7f, 0.8f}, {0.1f, 0.7f}},
    };
    for (const Case& k : cases)
    {
        ContactRecord list[4] = {};
        for (size_t i = 0; i < k.list.size(); ++i)
            list[i] = Rec(k.list[i], static_cast<float>(i)); // depth marks the old records
        ContactRecord incoming[4] = {};
        for (size_t i = 0; i < k.incoming.size(); ++i)
            incoming[i] = Rec(k.incoming[i], 100.0f + static_cast<float>(i));
        // The return value is the new count. Both arrays hold 4 records, so even the capacity-3
        // cases cannot write past them.
        const int n = qContactsMergeByTime(list, static_cast<int>(k.list.size()), k.capacity, incoming,
                                           static_cast<int>(k.incoming.size()));
        ASSERT_EQ(n, static_cast<int>(k.result.size())) << k.what;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(list[i].time, k.result[i]) << k.what << " " << i;
    }
    // The new equal record lands after the old one.
    ContactRecord list[2] = {Rec(0.5f, 1.0f)};
    const ContactRecord extra = Rec(0.5f, 2.0f);
    // Two equal times at capacity 2 both fit, and the depths show which record came first.
    ASSERT_EQ(qContactsMergeByTime(list, 1, 2, &extra, 1), 2);
    EXPECT_EQ(list[0].depth, 1.0f);
    EXPECT_EQ(list[1].depth, 2.0f);
}

TEST(qContactList, SegmentPlaneCrossing)
{
    // The plane is the normal (0, 1, 0) with offset 0, that is, y = 0.
    const ShapePlaneData ground = {0.0f, 1.0f, 0.0f, 0.0f};
    Vec4 out = {9, 9, 9, 9};
    // One end on the plane counts with the non-negative side.
    EXPECT_FALSE(qSegmentPlaneCrossing(out, ground, {1, 0, 2, 1}, {3, 4, 5, 1}));
    // Both ends lie strictly above the plane, so there is no crossing.
    EXPECT_FALSE(qSegmentPlaneCrossing(out, ground, {1, 2, 2, 1}, {3, 4, 5, 1}));
    // The start lies on the plane and the end below it, so the crossing is the start point itself,
    // (1, 0, 2).
    ASSERT_TRUE(qSegmentPlaneCrossing(out, ground, {1, 0, 2, 1}, {3, -4, 5, 1}));
    EXPECT_BITS(out.x, 1.0f);
    EXPECT_BITS(out.y, 0.0f);
    EXPECT_BITS(out.z, 2.0f);
    // With offset 1 the plane is y = 1. From y 2 to y -2 it is met at a quarter of the way, t = (2
    // - 1) / 4 = 0.25, giving x = 0.25 * 2 = 0.5 and z = 0.25 * 4 = 1.
    ASSERT_TRUE(qSegmentPlaneCrossing(out, {0.0f, 1.0f, 0.0f, 1.0f}, {0, 2, 0, 1}, {2, -2, 4, 1}));
    EXPECT_BITS(out.x, 0.5f);
    EXPECT_BITS(out.y, 1.0f);
    EXPECT_BITS(out.z, 1.0f);
}

TEST(qContactList, VelocityReflect)
{
    struct Case
    {
        Vec4 v;
        float e;
        Vec4 result;
    };
    const Vec4 up = {0, 1, 0, 0};
    // Against the normal up, the part along the normal is reversed and scaled by e while the
    // tangential part is kept. For (3, -2) with e 0.5, the -2 becomes +1 and the 3 stays. An e of
    // 0 just removes the normal part.
    const Case cases[] = {
        {{0, -2, 0, 0}, 0.0f, {0, 0, 0, 0}}, {{0, -2, 0, 0}, 1.0f, {0, 2, 0, 0}},
        {{3, -2, 0, 0}, 0.5f, {3, 1, 0, 0}}, {{1, 0, 0, 0}, 1.0f, {1, 0, 0, 0}}, // along the surface
        {{0, 2, 0, 0}, 1.0f, {0, 2, 0, 0}},                                      // moving away
    };
    for (const Case& k : cases)
    {
        Vec4 v = k.v;
        qVelocityReflect(v, up, k.e);
        ExpectVecBits(v, k.result, "v");
    }
}

TEST(qContactList, AxisSegmentsFollowTheOrientation)
{
    // The position is (1, 2, 3) with an identity orientation. The axis runs the height 4 along the
    // orientation's Y axis, so it ends at (1, 6, 3).
    ShapeOrientedCylinderData shape = {{1, 2, 3, 1}, {0, 0, 0, 1}, 0.5f, 4.0f};
    ShapeSegmentData axis = {};
    qOrientedShapeAxisSegment(axis, shape);
    ExpectVecBits(axis.start, {1, 2, 3, 1}, "start");
    EXPECT_EQ(axis.end.x, 1.0f);
    EXPECT_EQ(axis.end.y, 6.0f);
    EXPECT_EQ(axis.end.z, 3.0f);

    // The inset segment lies on one line through the position, b = r k in from each end of the height.
    qmQuatFromAxisAngle(shape.orientation, {1, 0, 0, 0}, 0.7f);
    ShapeSegmentData inset = {};
    qOrientedShapeAxisSegmentInset(inset, shape, 1.0f);
    const Vec4 a = {inset.start.x - 1, inset.start.y - 2, inset.start.z - 3, 0};
    const Vec4 b = {inset.end.x - 1, inset.end.y - 2, inset.end.z - 3, 0};
    // The start is 0.5 from the position and the end is 4 - 0.5 = 3.5 from it.
    EXPECT_NEAR(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z), 0.5f, 1e-6f);
    EXPECT_NEAR(std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z), 3.5f, 1e-5f);
    // Because 0.5 = 3.5 / 7, scaling the end offset by 1/7 must give the start offset, which puts
    // both ends on one ray from the position.
    ExpectVecNear({b.x / 7, b.y / 7, b.z / 7, 0}, a, 1e-6f, "same direction");

    // The whole axis runs along the orientation's Y axis.
    ShapeSegmentData whole = {};
    qOrientedShapeAxisSegment(whole, shape);
    Vec4 y = {};
    qmQuatGetYAxis(y, shape.orientation);
    ExpectVecBits(whole.start, {1, 2, 3, 1}, "turned start");
    EXPECT_NEAR(whole.end.x, 1 + 4 * y.x, 1e-6f);
    EXPECT_NEAR(whole.end.y, 2 + 4 * y.y, 1e-6f);
    EXPECT_NEAR(whole.end.z, 3 + 4 * y.z, 1e-6f);
}
} // namespace
