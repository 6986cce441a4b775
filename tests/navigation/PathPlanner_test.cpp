// The planner on a two-tile mesh: complete, partial and failed requests with their statuses, the queue
// order, cancels, resubmissions, record limits and a tile committed during a search.
#include <gtest/gtest.h>

#include <DetourCommon.h>
#include <DetourNavMesh.h>

#include <cmath>

#include "PlannerMesh.h"

namespace
{

using namespace tarsktech::gameai;
using navtest::FakeFilter;
using navtest::FakePolicy;
using navtest::FakeProgress;
using navtest::StepBudget;

// Adds two readers of a path's knots on top of PlannerWorld, which builds the mesh, the planner
// and the helpers that acquire paths and submit requests.
class Planner : public navtest::PlannerWorld
{
  protected:
    // Flattens every knot position into x, y, z triples, so the z of knot i sits at index 3 * i +
    // 2, which is how the wall test reads the bends.
    std::vector<float> Knots(PathKnotsDynamicAlloc* p)
    {
        std::vector<float> out;
        for (uint32_t i = 0; i < p->KnotCount(); ++i)
        {
            PathKnot k;
            p->GetKnot(&k, i);
            out.insert(out.end(), k.position, k.position + 3);
        }
        return out;
    }
    // Compares exactly, not within a tolerance, because the end knots are expected to hold the
    // snapped points themselves.
    void ExpectKnot(PathKnotsDynamicAlloc* p, uint32_t i, const float* at)
    {
        PathKnot k;
        p->GetKnot(&k, i);
        EXPECT_EQ(k.position[0], at[0]);
        EXPECT_EQ(k.position[1], at[1]);
        EXPECT_EQ(k.position[2], at[2]);
    }
};

// A and A2 are about one unit apart on the floor, so both snap into the same polygon, the corridor
// has one polygon and the path is only the two snapped ends.
TEST_F(Planner, OnePolygonCompletesWithKnotsAtTheSnappedEnds)
{
    PathKnotsDynamicAlloc* p = Take();
    ASSERT_NE(p, nullptr);
    // A return of 0 means the request was taken; the fixture's generator is fresh, so this first
    // request is expected to get id 1.
    EXPECT_EQ(Submit(p, A, A2), 0);
    EXPECT_EQ(p->Status(), PATH_QUEUED);
    EXPECT_EQ(p->RequestId(), 1);
    EXPECT_EQ(p->NavSource(), &context);
    // With no budget, one update runs the request to its end, and the time given to Update is what
    // the path reports as its Time.
    planner.Update(2.5, nullptr);
    ASSERT_EQ(planner.corridorLength, 1) << "start and end lie in one polygon";
    EXPECT_EQ(planner.startRef, planner.endRef);
    EXPECT_EQ(p->Status(), PATH_COMPLETE);
    EXPECT_EQ(p->Time(), 2.5);
    ASSERT_EQ(p->KnotCount(), 2u);
    float pa[3], pb[3];
    p->GetSnappedStart(pa);
    p->GetSnappedEnd(pb);
    ExpectKnot(p, 0, pa);
    ExpectKnot(p, 1, pb);
    // The asked points lie on the floor top at y 0, so snapping moves them by almost nothing.
    EXPECT_NEAR(pa[0], A[0], 0.01f);
    EXPECT_NEAR(pb[2], A2[2], 0.01f);
}

// A at x -100 and B at x 100 lie on both sides of the wall, which spans x -10 to 10 and z -60 to
// 0, so the path must bend round the wall's end at z -60.
TEST_F(Planner, AroundTheWallAcrossBothTiles)
{
    PathKnotsDynamicAlloc* p = Take();
    Submit(p, A, B);
    planner.Update(1, nullptr);
    ASSERT_EQ(p->Status(), PATH_COMPLETE);
    EXPECT_GT(planner.corridorLength, 2);
    const std::vector<float> k = Knots(p);
    ASSERT_GE(p->KnotCount(), 4u) << "start, two corners round the wall, end";
    float s[3], e[3];
    p->GetSnappedStart(s);
    p->GetSnappedEnd(e);
    ExpectKnot(p, 0, s);
    ExpectKnot(p, p->KnotCount() - 1, e);
    // Only the inner knots are checked, since they are the bends; the two ends stay at z -30.
    for (uint32_t i = 1; i + 1 < p->KnotCount(); ++i)
        EXPECT_LE(k[3 * i + 2], -60.0f) << "every bend lies beside the wall's end";
    // The straight line from A to B is 200 long, and going round the wall can only add to that.
    EXPECT_GT(p->Length(), 200.0f);
    PathKnot mid;
    // Half way along the path's length; A and B sit symmetrically about the wall, so the midpoint
    // falls near x 0, by the wall's end.
    p->Evaluate(&mid, 0.5f);
    EXPECT_NEAR(mid.position[0], 0.0f, 10.0f);
}

// C lies on the island, which shares no edge with the floor, so no full path exists; the
// accept-partial flag alone decides between knots up to the nearest reachable point and no knots
// at all.
TEST_F(Planner, UnreachableEndIsPartialOnlyWhenAccepted)
{
    PathKnotsDynamicAlloc* partial = Take();
    PathKnotsDynamicAlloc* refused = Take();
    Submit(partial, A, C, PATH_ACCEPT_PARTIAL, 1.0);
    Submit(refused, A, C, 0, 2.0);
    planner.Update(1, nullptr);
    EXPECT_EQ(partial->Status(), PATH_PARTIAL);
    EXPECT_EQ(refused->Status(), PATH_NO_PATH);
    EXPECT_EQ(refused->KnotCount(), 0u);
    ASSERT_GE(partial->KnotCount(), 2u);
    PathKnot end;
    partial->EndKnot(&end);
    // The floor ends at z 0 and the island begins at x 100, z 40, so the floor point nearest C is
    // at high x and the largest z the floor allows.
    EXPECT_LT(end.position[2], 5.0f) << "the knots end on the floor, nearest the island";
    EXPECT_GT(end.position[0], 90.0f);
}

// Each row builds its own planner, so the limits and the source it changes never reach the
// fixture's planner.
TEST_F(Planner, FailuresEndWithTheirStatus)
{
    struct Row
    {
        const char* what;
        int32_t status;
    };
    // The filter row reads PATH_NO_END_POLY rather than a search failure: a filter that rejects
    // every polygon already fails the end snap, which comes before the start snap.
    const Row rows[] = {
        {"no navigation source", PATH_NO_NAVMESH},   {"start far from the mesh", PATH_NO_START_POLY},
        {"end far from the mesh", PATH_NO_END_POLY}, {"query cannot be made", PATH_QUERY_FAILED},
        {"corridor buffer full", PATH_TRUNCATED},    {"knot store full", PATH_TRUNCATED},
        {"no first knot", PATH_FIRST_KNOT_FAILED},   {"filter passes nothing", PATH_NO_END_POLY},
        {"prepare rejects", PATH_ABORTED},           {"snapped point rejected", PATH_ABORTED},
        {"may not continue", PATH_ABORTED},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        const std::string what = r.what;
        RecastPathPlanner local;
        local.SetNavigationSource(what == "no navigation source" ? nullptr : &context);
        // A node limit of 0 leaves the query impossible to make; a corridor of 2 polygons is too
        // short for A to B, which crosses more than 2.
        if (what == "query cannot be made")
            local.maxNodes = 0;
        if (what == "corridor buffer full")
            local.maxPath = 2;
        auto* p = static_cast<PathKnotsDynamicAlloc*>(local.Acquire());
        // A cap of three knots is below the four that A to B needs, so the path is truncated with
        // three knots kept; a cap of 0 leaves no room for the first knot.
        if (what == "knot store full")
            p->SetStorage(0, 16, 3, nullptr);
        if (what == "no first knot")
            p->SetStorage(0, 16, 0, nullptr);
        FakeFilter filter;
        filter.pass = 0;
        PathAgentParams agent;
        if (what == "filter passes nothing")
            agent.filter = &filter;
        FakePolicy policy;
        // A 0 answer from any of these hooks makes that step reject the request; the other values
        // are the fixture's defaults.
        policy.prepare = what == "prepare rejects" ? 0 : 2;
        policy.snapped = what == "snapped point rejected" ? 0 : 1;
        policy.cont = what == "may not continue" ? 0 : 1;
        // Only the continue row gets a budget, of one step, so that request is cut off partway
        // instead of running to its end in this update.
        StepBudget budget;
        budget.left = 1;
        const float* from = what == "start far from the mesh" ? Far : A;
        const float* to = what == "end far from the mesh" ? Far : B;
        PathSubmission s{
            {from[0], from[1], from[2]}, {to[0], to[1], to[2]}, &agent, 1.0, 0, p, nullptr, &policy};
        local.Submit(s);
        local.Update(1, what == "may not continue" ? &budget : nullptr);
        EXPECT_EQ(p->Status(), r.status);
        // Each snap failure, the missing source included, is reported once through SnapFailed.
        if (r.status == PATH_NO_START_POLY || r.status == PATH_NO_END_POLY || r.status == PATH_NO_NAVMESH)
            EXPECT_EQ(policy.snapFailed.size(), 1u);
        if (what == "knot store full")
            EXPECT_EQ(p->KnotCount(), 3u);
        if (what == "filter passes nothing")
            EXPECT_GT(filter.passes, 0);
        // Every other row must produce exactly one Finished notice; the row where prepare rejects
        // is not checked.
        if (what != "prepare rejects")
            EXPECT_EQ(policy.finished.size(), 1u) << "the policy hears the end of every started request";
    }
}

TEST_F(Planner, FilterObjectIsAskedForPassAndCost)
{
    FakeFilter filter;
    PathAgentParams agent;
    agent.filter = &filter;
    PathKnotsDynamicAlloc* p = Take();
    Submit(p, A, B, 0, 1.0, nullptr, nullptr, &agent);
    planner.Update(1, nullptr);
    EXPECT_EQ(p->Status(), PATH_COMPLETE);
    EXPECT_GT(filter.passes, 0);
    EXPECT_GT(filter.costs, 0);
    // Forgotten, the request runs without it.
    PathForgetRecord forget{nullptr, &filter, nullptr, nullptr, 1};
    // Removes the filter from the planner by naming it in the record's filter slot.
    planner.ForgetObject(forget);
    // The cost count is saved so that any later cost call on the filter would show up.
    const int costs = filter.costs;
    Submit(p, A, B, 0, 2.0);
    planner.Update(2, nullptr);
    EXPECT_EQ(p->Status(), PATH_COMPLETE);
    EXPECT_EQ(filter.costs, costs);
}

// The start lies 15 above the floor, so whether it snaps depends on the vertical search extent
// alone.
TEST_F(Planner, ExtentsAreScaledByTheAgentWhenAsked)
{
    const float high[3] = {-100, 15, -30};
    PathAgentParams agent;
    agent.width = 4;
    agent.height = 10;
    PathKnotsDynamicAlloc* p = Take();
    Submit(p, high, B, 0, 1.0, nullptr, nullptr, &agent);
    planner.Update(1, nullptr);
    EXPECT_EQ(p->Status(), PATH_NO_START_POLY) << "15 above the floor: beyond the y extent 2";
    // With scaling on, the extents come from the agent, and twice the height of 10 gives 20,
    // enough to reach down 15.
    planner.scaleExtents = 1;
    Submit(p, high, B, 0, 1.0, nullptr, nullptr, &agent);
    planner.Update(2, nullptr);
    EXPECT_EQ(p->Status(), PATH_COMPLETE) << "2 x height 10 reaches it";
}

// other is q's listener but watches p, so each finished notice it hears records p's status at that
// moment.
TEST_F(Planner, ResubmittingTheRunningRequestEndsItWith9First)
{
    FakeProgress other;
    PathKnotsDynamicAlloc* p = Take();
    PathKnotsDynamicAlloc* q = Take();
    other.watched = p;
    Submit(p, A, B, 0, 1.0);
    Submit(q, A, B, 0, 5.0, &other);
    StepBudget budget;
    // A budget with no steps left stops the update partway through p, the earlier-queued request,
    // which leaves it running in the planner's current slot.
    budget.left = 0;
    planner.Update(1, &budget);
    ASSERT_EQ(p->Status(), PATH_IN_PROGRESS);
    EXPECT_EQ(planner.Current()->path, p);
    other.statusOfWatched.clear();
    const int32_t before = p->RequestId();
    // Resubmitting the running path must first end its run: exactly one finished notice arrives,
    // and it reads PATH_ABORTED.
    EXPECT_EQ(Submit(p, A, A2, 0, 3.0), 0);
    ASSERT_EQ(other.statusOfWatched.size(), 1u);
    EXPECT_EQ(other.statusOfWatched[0], PATH_ABORTED);
    EXPECT_EQ(p->Status(), PATH_QUEUED);
    // p first got id n and q got n + 1, so the resubmission gets n + 2.
    EXPECT_EQ(p->RequestId(), before + 2);
    // The running slot is emptied when the running request is resubmitted.
    EXPECT_EQ(planner.Current(), nullptr);
    planner.Update(2, nullptr);
    EXPECT_EQ(p->Status(), PATH_COMPLETE);
    EXPECT_EQ(q->Status(), PATH_COMPLETE);

    // A policy may turn a resubmission down, or take it without the queued notice.
    FakePolicy policy;
    FakeProgress mine;
    // This submission, with the policy answering 0, leaves p queued, so the following
    // resubmissions hit a queued path.
    Submit(p, A, B, 0, 4.0, &mine, &policy);
    policy.resubmit = 4;
    // An answer of 4 turns the resubmission down with return value 3, and p stays queued from
    // before.
    EXPECT_EQ(Submit(p, A, A2, 0, 5.0, &mine, &policy), 3);
    EXPECT_EQ(p->Status(), PATH_QUEUED);
    policy.resubmit = 1;
    mine.events.clear();
    // An answer of 1 takes the request but sends no queued notice, so the listener hears nothing.
    EXPECT_EQ(Submit(p, A, A2, 0, 6.0, &mine, &policy), 1);
    EXPECT_TRUE(mine.events.empty());
    policy.resubmit = -3; // outside the answers: accepted
    EXPECT_EQ(Submit(p, A, A2, 0, 7.0, &mine, &policy), 0);
    ASSERT_EQ(mine.events.size(), 1u);
    EXPECT_EQ(mine.events[0].event, PATH_EVENT_QUEUED);
}

// Reset(1) on a queued path only marks it; the planner carries out the cancel at its next update,
// which leaves the path acquired and empty.
TEST_F(Planner, CancelledQueuedRequestReads10UntilTheNextUpdate)
{
    PathKnotsDynamicAlloc* p = Take();
    Submit(p, A, B);
    p->Reset(1);
    EXPECT_EQ(p->Status(), PATH_CANCEL_REQUESTED);
    planner.Update(1, nullptr);
    EXPECT_EQ(p->Status(), PATH_ACQUIRED);
    EXPECT_EQ(p->KnotCount(), 0u);

    // Cancelling the running request ends it at the next update.
    Submit(p, A, B);
    // A default StepBudget has no steps left, so it declines every check and the request is left
    // in progress after the update.
    StepBudget budget;
    planner.Update(2, &budget);
    ASSERT_EQ(p->Status(), PATH_IN_PROGRESS);
    p->Reset(1);
    planner.Update(3, &budget);
    EXPECT_EQ(p->Status(), PATH_ACQUIRED);
    EXPECT_EQ(planner.Current(), nullptr);
}

// With two records allowed, a third Acquire fails until one is released, and the freed record is
// handed out again rather than a new one being made.
TEST_F(Planner, RecordsAreReusedUpToMaxRecords)
{
    planner.maxRecords = 2;
    Path* a = planner.Acquire();
    Path* b = planner.Acquire();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(planner.Acquire(), nullptr);
    EXPECT_FALSE(planner.HasCapacity());
    EXPECT_EQ(planner.CountActive(), 2);
    planner.Release(a);
    EXPECT_EQ(a->Status(), PATH_FREE);
    EXPECT_EQ(planner.CountActive(), 1);
    EXPECT_EQ(planner.Acquire(), a) << "a freed record is taken again";
    EXPECT_EQ(planner.RecordCount(), 2);

    // Released while queued without locks: freed at once; with deleteOnRelease the record goes.
    planner.deleteOnRelease = 1;
    Submit(b, A, B);
    planner.Release(b);
    EXPECT_EQ(planner.RecordCount(), 1);
    // A path made outside the planner has no record: Submit still returns 0 but leaves it free.
    PathKnotsDynamicAlloc foreign;
    EXPECT_EQ(Submit(&foreign, A, B), 0);
    EXPECT_EQ(foreign.Status(), PATH_FREE) << "a path of no record is not queued";
}

// Releasing the running path must clear the current slot at once, because deleteOnRelease deletes
// the record there and then.
TEST_F(Planner, ReleasingTheRunningRequestBetweenUpdatesEndsIt)
{
    planner.deleteOnRelease = 1;
    PathKnotsDynamicAlloc* p = Take();
    Submit(p, A, B);
    StepBudget budget;
    planner.Update(1, &budget);
    ASSERT_EQ(planner.Current()->path, p);
    planner.Release(p);
    EXPECT_EQ(planner.Current(), nullptr);
    EXPECT_EQ(planner.RecordCount(), 0);
    planner.Update(2, nullptr); // would read the freed record
}

// The high-priority request runs first despite its late queue time of 9.0; the low ones follow in
// rising queue time: 1.0, 2.0, then 5.0.
TEST_F(Planner, PriorityThenQueueTimeOrderTheQueue)
{
    FakePolicy policy;
    FakeProgress low, high;
    low.priority = 1;
    high.priority = 2;
    PathKnotsDynamicAlloc* p[4] = {Take(), Take(), Take(), Take()};
    Submit(p[0], A, A2, 0, 5.0, &low, &policy);
    Submit(p[1], A, A2, 0, 2.0, &low, &policy);
    Submit(p[2], A, A2, 0, 9.0, &high, &policy);
    Submit(p[3], A, A2, 0, 1.0, &low, &policy);
    planner.Update(1, nullptr);
    ASSERT_EQ(policy.finished.size(), 4u);
    EXPECT_EQ(policy.finished[0], p[2]);
    EXPECT_EQ(policy.finished[1], p[3]);
    EXPECT_EQ(policy.finished[2], p[1]);
    EXPECT_EQ(policy.finished[3], p[0]);
    // Both listeners are asked for priority with one type id whose top bit is clear.
    EXPECT_EQ(low.typeId, high.typeId);
    EXPECT_EQ(low.typeId & 0x80000000u, 0u);
    // Notices: queued (event 0) at submission, then update started and finished while still queued.
    ASSERT_FALSE(low.events.empty());
    EXPECT_EQ(low.events[0].event, PATH_EVENT_QUEUED);
    // p[0] was the first submission that low heard about, so its first notice carries that
    // request's queue time of 5.0.
    EXPECT_EQ(low.events[0].time, 5.0);
}

// A prepare answer of 1 writes changedEnd, here A2, into the query's end, so the request plans
// from A to A2 instead of to B.
TEST_F(Planner, AcceptWithChangesTakesTheNewEnd)
{
    FakePolicy policy;
    policy.prepare = 1;
    for (int i = 0; i < 3; ++i)
        policy.changedEnd[i] = A2[i];
    PathKnotsDynamicAlloc* p = Take();
    Submit(p, A, B, 0, 1.0, nullptr, &policy);
    planner.Update(1, nullptr);
    EXPECT_EQ(p->Status(), PATH_COMPLETE);
    EXPECT_EQ(p->KnotCount(), 2u) << "planned to the changed end, in the start's polygon";
}

// Steps the request with an empty budget until the search step reaches 4, giving up after 20
// updates.
TEST_F(Planner, TileCommittedDuringASearchEndsItWith17)
{
    PathKnotsDynamicAlloc* p = Take();
    Submit(p, A, B);
    StepBudget budget;
    for (int i = 0; i < 20 && planner.searchStep != 4; ++i)
        planner.Update(1, &budget);
    ASSERT_EQ(planner.searchStep, 4);
    ASSERT_EQ(p->Status(), PATH_IN_PROGRESS);
    // Rebuilding commits new tiles while the search is in progress; the next update sees the
    // change and ends the request with PATH_NAV_CHANGED.
    BuildAll(); // both tiles replaced
    planner.Update(2, nullptr);
    EXPECT_EQ(p->Status(), PATH_NAV_CHANGED);
    // The next request plans on the new tiles.
    Submit(p, A, B);
    planner.Update(3, nullptr);
    EXPECT_EQ(p->Status(), PATH_COMPLETE);
}

// The budget is emptied before every update, so each update makes only a little progress; the cap
// of 200 keeps a stalled request from looping forever.
TEST_F(Planner, BudgetSpreadsARequestOverUpdates)
{
    PathKnotsDynamicAlloc* p = Take();
    Submit(p, A, B);
    StepBudget budget;
    int updates = 0;
    for (; updates < 200 && p->Status() != PATH_COMPLETE; ++updates)
    {
        budget.left = 0;
        planner.Update(double(updates), &budget);
    }
    EXPECT_EQ(p->Status(), PATH_COMPLETE);
    EXPECT_GT(updates, 4) << "snap end, snap start, search slices and the straight path";
}

// Gives the polygons areas from 1 to 60 that change from polygon to polygon, then in the second
// pass sets every polygon to area 63.
TEST_F(Planner, StraightPathHasOnePointPerCorridorPolygon)
{
    // Areas that differ between neighbours: every polygon is entered on its portal.
    dtNavMesh* mesh = context.navMesh;
    for (int t = 0; t < mesh->getMaxTiles(); ++t)
    {
        const dtMeshTile* tile = static_cast<const dtNavMesh*>(mesh)->getTile(t);
        // Empty tile slots have no header.
        if (!tile->header)
            continue;
        for (int p = 0; p < tile->header->polyCount; ++p)
            mesh->setPolyArea(mesh->getPolyRefBase(tile) | dtPolyRef(p), uint8_t(1 + (t * 7 + p) % 60));
    }
    for (int shared = 0; shared < 2; ++shared)
    {
        SCOPED_TRACE(shared ? "one area" : "areas differ");
        if (shared)
            for (int t = 0; t < mesh->getMaxTiles(); ++t)
            {
                const dtMeshTile* tile = static_cast<const dtNavMesh*>(mesh)->getTile(t);
                for (int p = 0; tile->header && p < tile->header->polyCount; ++p)
                    mesh->setPolyArea(mesh->getPolyRefBase(tile) | dtPolyRef(p), 63);
            }
        PathKnotsDynamicAlloc* path = Take();
        Submit(path, A, B);
        planner.Update(1, nullptr);
        ASSERT_EQ(path->Status(), PATH_COMPLETE);
        // The straight path holds n + 1 points: the snapped start at index 0, the snapped end at
        // index n, and point k between corridor polygons k - 1 and k.
        const int n = planner.corridorLength;
        ASSERT_GT(n, 3);
        const float* pts = planner.straightPath;
        float s[3], e[3];
        path->GetSnappedStart(s);
        path->GetSnappedEnd(e);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(pts[k], s[k]);
            EXPECT_EQ(pts[3 * n + k], e[k]);
        }
        // A separate search object is used to read the portal between each pair of neighbouring
        // corridor polygons.
        NavMeshSearch portals;
        ASSERT_TRUE(portals.Init(mesh, nullptr, 16, nullptr));
        int onPortal = 0, repeated = 0;
        for (int k = 1; k < n; ++k)
        {
            float left[3], right[3];
            ASSERT_TRUE(dtStatusSucceed(
                portals.PortalPoints(planner.corridor[k - 1], planner.corridor[k], left, right)));
            float t;
            // Each inner point must lie on its portal, to within 1e-3 in 2D, or repeat the point
            // before it.
            const float d = std::sqrt(dtDistancePtSegSqr2D(pts + 3 * k, left, right, t));
            const bool same = dtVequal(pts + 3 * k, pts + 3 * (k - 1));
            EXPECT_TRUE(d < 1e-3f || same) << "point " << k;
            d < 1e-3f ? ++onPortal : ++repeated;
        }
        if (!shared)
            EXPECT_EQ(onPortal, n - 1) << "each polygon entered where the line crosses its portal";
        else
            EXPECT_GT(repeated, 0) << "within one area only the bends are new points";
        // The first corridor polygon's area reads -1 when it was set to 63 and a positive value
        // otherwise; its user id stays 0.
        const PathPolyInfo info = planner.PolyInfo(planner.corridor[0]);
        if (shared)
            EXPECT_EQ(info.areaId, -1) << "area 63 reads as -1";
        else
            EXPECT_GT(info.areaId, 0);
        EXPECT_EQ(info.userId, 0u);
        planner.Release(path);
    }
}

} // namespace
