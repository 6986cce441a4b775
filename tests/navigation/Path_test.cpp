// Paths: type ids and names, evaluation along the knot polyline, remaining length, next knot, add
// knot with its merge and storage limits, copy, reset and release.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "navigation/PathKnotsDynamicAlloc.h"

namespace
{

using namespace tarsktech::gameai;

// Builds a knot with zero direction; area -1 is the default, which is the only case in which
// AddKnot may merge.
PathKnot Knot(float x, float y, float z, int32_t area = -1)
{
    return PathKnot{{x, y, z}, {0, 0, 0}, area, 0, 0};
}

// Adds each knot as the planner does: a merge or an append makes the length dirty.
void AddAll(PathKnotsDynamicAlloc& p, const std::vector<PathKnot>& knots)
{
    for (const PathKnot& k : knots)
    {
        const int32_t r = p.AddKnot(k);
        // SAME and FULL leave the knots as they were, so the cached length stays valid.
        if (r == PATH_KNOT_MERGED || r == PATH_KNOT_APPENDED)
            p.MarkLengthDirty();
    }
}

// An L-shaped path: 10 along x, then 10 along z, so it is 20 long and the corner sits at parameter
// 0.5.
struct Corner : ::testing::Test
{
    void SetUp() override { AddAll(path, {Knot(0, 0, 0), Knot(10, 0, 0), Knot(10, 0, 10)}); }
    PathKnotsDynamicAlloc path;
};

// Ids are asked for here in an order other than the fresh-process test's, so the checks cover only
// that the ids are distinct and stable.
TEST(PathTypes, NamesIsAAndOneCounterInFirstAskedOrder)
{
    PathKnotsDynamicAlloc p;
    // Asked in this order here first: whatever ran before, ids are distinct and stable.
    const int32_t ids[4] = {PathKnotsDynamicAlloc::ClassTypeId(), Path::ClassTypeId(),
                            PathKnots::ClassTypeId(), PathBasics::ClassTypeId()};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(ids[i], ids[j]);
    EXPECT_EQ(PathKnotsDynamicAlloc::ClassTypeId(), ids[0]);
    EXPECT_STREQ(p.TypeName(), "PathKnotsDynamicAlloc");
    EXPECT_EQ(p.TypeId(), ids[0]);
    for (int32_t id : ids)
        EXPECT_TRUE(p.IsA(id));
    // IsA accepts each of the four ids and rejects an id outside them.
    EXPECT_FALSE(p.IsA(1000));
    EXPECT_EQ(p.Status(), PATH_FREE);
    EXPECT_EQ(p.RequestId(), -1);
    EXPECT_EQ(p.Time(), -1.0);
    EXPECT_EQ(p.OwnerRecord(), PathUnsetPointer());
    EXPECT_EQ(p.growth, 16);
    EXPECT_EQ(p.maxKnots, 0xFFFF);
    EXPECT_EQ(p.capacity, 0);
}

// The threadsafe death-test style re-runs the test binary, so the ids are counted from zero in the
// child: 0, 1, 2, 3 in the order first asked, and asking again returns the same id.
TEST(PathTypes, FreshProcessCountsFromZero)
{
    // Re-run in a process of its own, where no id has been asked for yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool ok = PathKnots::ClassTypeId() == 0 && Path::ClassTypeId() == 1 &&
                            PathKnotsDynamicAlloc::ClassTypeId() == 2 && PathBasics::ClassTypeId() == 3 &&
                            PathKnots::ClassTypeId() == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// t is a fraction of the length, clamped to 0..1; at the corner (0.5) the direction is still that
// of the first segment.
TEST_F(Corner, EvaluateAlongTheKnots)
{
    EXPECT_EQ(path.Length(), 20.0f);
    struct Row
    {
        float t;
        float pos[3];
        float dir[3];
    };
    const Row rows[] = {
        {0.25f, {5, 0, 0}, {1, 0, 0}},  {0.75f, {10, 0, 5}, {0, 0, 1}}, {0.5f, {10, 0, 0}, {1, 0, 0}},
        {-0.5f, {0, 0, 0}, {1, 0, 0}},  {0.0f, {0, 0, 0}, {1, 0, 0}},   {1.5f, {10, 0, 10}, {0, 0, 1}},
        {1.0f, {10, 0, 10}, {0, 0, 1}},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.t);
        PathKnot k;
        path.Evaluate(&k, r.t);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(k.position[i], r.pos[i]);
            EXPECT_EQ(k.direction[i], r.dir[i]);
        }
        EXPECT_EQ(k.areaId, -1);
    }
    PathKnot end;
    path.EndKnot(&end);
    EXPECT_EQ(end.position[2], 10.0f);
}

TEST_F(Corner, RemainingLengthAndNextKnot)
{
    struct Row
    {
        float t, remaining, next;
    };
    // Remaining length is (1 - t) x 20, down to 0 past the end; the next knot is the first knot
    // after t, so at 0.25 it is the corner at 0.5, and past 1 it is t itself.
    const Row rows[] = {{0.25f, 15.0f, 0.5f},
                        {0.5f, 10.0f, 1.0f},
                        {0.75f, 5.0f, 1.0f},
                        {1.0f, 0.0f, 1.0f},
                        {2.0f, 0.0f, 2.0f}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.t);
        EXPECT_EQ(path.RemainingLength(r.t), r.remaining);
        EXPECT_EQ(path.NextKnotParameter(r.t), r.next);
    }
    // A path with no knots returns t as the next knot and zeros everywhere else.
    PathKnotsDynamicAlloc empty;
    EXPECT_EQ(empty.NextKnotParameter(0.3f), 0.3f);
    EXPECT_EQ(empty.RemainingLength(0.3f), 0.0f);
    PathKnot k;
    empty.Evaluate(&k, 0.5f);
    EXPECT_EQ(k.areaId, -1);
    EXPECT_EQ(k.position[0], 0.0f);
}

// The override replaces the evaluated end only once the status is PATH_COMPLETE, and it brings its
// own area with it.
TEST_F(Corner, EndOverrideOnlyForACompletePath)
{
    PathKnot o = Knot(1, 2, 3, 7);
    path.SetEndOverride(o);
    PathKnot end;
    path.EndKnot(&end);
    EXPECT_EQ(end.position[0], 10.0f) << "not complete: the evaluated end";
    path.SetStatus(PATH_COMPLETE);
    path.EndKnot(&end);
    EXPECT_EQ(end.position[0], 1.0f);
    EXPECT_EQ(end.areaId, 7);
}

TEST(PathAddKnot, SameMergeAreaAndLimits)
{
    PathKnotsDynamicAlloc p;
    AddAll(p, {Knot(0, 0, 0), Knot(10, 0, 0)});
    EXPECT_EQ(p.Length(), 10.0f);
    // A knot equal to the last one is reported as SAME and changes nothing.
    EXPECT_EQ(p.AddKnot(Knot(10, 0, 0)), PATH_KNOT_SAME);
    EXPECT_EQ(p.Length(), 10.0f);
    EXPECT_EQ(p.KnotCount(), 2u);

    PathKnotsDynamicAlloc line;
    AddAll(line, {Knot(0, 0, 0), Knot(1, 0, 0), Knot(2, 0, 0)});
    // A knot in line with the last two moves the last knot instead of adding one; the cached
    // length stays at 2 until it is marked dirty.
    EXPECT_EQ(line.AddKnot(Knot(3, 0, 0)), PATH_KNOT_MERGED);
    ASSERT_EQ(line.KnotCount(), 3u);
    PathKnot last;
    line.GetKnot(&last, 2);
    EXPECT_EQ(last.position[0], 3.0f);
    line.MarkLengthDirty();
    EXPECT_EQ(line.Length(), 3.0f);
    EXPECT_EQ(line.AddKnot(Knot(4, 0, 0, 5)), PATH_KNOT_APPENDED) << "a knot with an area never merges";
    EXPECT_EQ(line.AddKnot(Knot(5, 0, 0.5f)), PATH_KNOT_APPENDED)
        << "a bend beyond 0.1 degree does not merge";

    PathKnotsDynamicAlloc small;
    // A third argument of 16 limits the store to 16 knots; y alternates between 0 and 1 so no
    // three knots lie in line and none merge.
    small.SetStorage(0, 16, 16, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(small.AddKnot(Knot(float(i), float(i % 2), 0)), PATH_KNOT_APPENDED);
    EXPECT_EQ(small.capacity, 16);
    EXPECT_EQ(small.AddKnot(Knot(20, 0, 0)), PATH_KNOT_FULL);

    PathKnotsDynamicAlloc grows;
    // With the default growth of 16, 40 knots need three steps of growth: capacity 48.
    for (int i = 0; i < 40; ++i)
        grows.AddKnot(Knot(float(i), float(i % 2), 0));
    EXPECT_EQ(grows.KnotCount(), 40u);
    EXPECT_EQ(grows.capacity, 48) << "grown 16 knots at a time";
    PathKnot k;
    grows.GetKnot(&k, 17);
    EXPECT_EQ(k.position[0], 17.0f) << "old knots survive the growth";
    EXPECT_EQ(k.position[1], 1.0f);
}

TEST_F(Corner, CopyFromAnotherPath)
{
    PathKnotsDynamicAlloc copy;
    copy.AddKnot(Knot(50, 0, 0));
    EXPECT_EQ(copy.CopyFrom(&path), 0);
    EXPECT_EQ(copy.KnotCount(), 3u) << "the copy replaces the knots it held";
    EXPECT_EQ(copy.Length(), 20.0f);

    struct NotKnots : PathBasics
    {
        void Evaluate(PathKnot*, float) override {}
        float Length() override { return 0; }
        float RemainingLength(float) override { return 0; }
        void ClearKnots() override {}
    } other;
    // Copying fails with 4 when the source holds no knots and with 3 when the target holds none,
    // and the copy's knots are left as they were.
    EXPECT_EQ(copy.CopyFrom(&other), 4);
    EXPECT_EQ(other.CopyFrom(&path), 3);
    EXPECT_EQ(other.NextKnotParameter(0.4f), 0.4f);

    PathKnotsDynamicAlloc tiny;
    // A limit of two knots is too small for the three-knot corner path, so the copy fails with 5.
    tiny.SetStorage(0, 2, 2, nullptr);
    EXPECT_EQ(tiny.CopyFrom(&path), 5);
}

TEST_F(Corner, ResetCancelAndReleaseRequests)
{
    const float a[3] = {1, 2, 3};
    path.SetStart(a);
    path.SetRequestId(7);
    path.SetStatus(PATH_QUEUED);
    // Reset(1) on a queued path only marks a cancel and keeps the knots; Reset(0) clears
    // everything: status acquired, id -1, no knots, start zeroed.
    path.Reset(1);
    EXPECT_EQ(path.Status(), PATH_CANCEL_REQUESTED);
    EXPECT_EQ(path.KnotCount(), 3u) << "a queued path is left to the planner";
    path.Reset(1);
    EXPECT_EQ(path.Status(), PATH_CANCEL_REQUESTED);
    path.RequestRelease();
    EXPECT_EQ(path.Status(), PATH_RELEASE_REQUESTED);
    path.Reset(0);
    EXPECT_EQ(path.Status(), PATH_ACQUIRED);
    EXPECT_EQ(path.RequestId(), -1);
    EXPECT_EQ(path.KnotCount(), 0u);
    float out[3];
    path.GetStart(out);
    EXPECT_EQ(out[2], 0.0f);

    PathKnotsDynamicAlloc queued;
    AddAll(queued, {Knot(0, 0, 0), Knot(1, 0, 0)});
    queued.SetStatus(PATH_IN_PROGRESS);
    // Freeing the storage of an in-progress path also marks it cancelled and drops its knot count
    // to 0.
    queued.FreeStorage();
    EXPECT_EQ(queued.Status(), PATH_CANCEL_REQUESTED);
    EXPECT_EQ(queued.KnotCount(), 0u) << "no knot is left without its storage";
    PathKnot k;
    queued.Evaluate(&k, 0.5f);
    EXPECT_EQ(k.position[0], 0.0f);

    PathKnotsDynamicAlloc freeing;
    // A first argument of 1 makes ClearKnots free the storage.
    freeing.SetStorage(1, 16, 100, nullptr);
    AddAll(freeing, {Knot(0, 0, 0), Knot(1, 0, 0)});
    EXPECT_EQ(freeing.capacity, 16);
    freeing.ClearKnots();
    EXPECT_EQ(freeing.capacity, 0) << "free on clear releases the storage";
}

} // namespace
