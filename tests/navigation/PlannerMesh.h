// A small two-tile mesh for the planner: a floor across both tiles with a wall to walk around, and an
// island that cannot be reached; fake listeners, a filter and a budget that allows a set number of steps.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "NavTestWorld.h"
#include "navigation/NavMeshSearch.h"
#include "navigation/NavRequestIds.h"
#include "navigation/NavTimeBudget.h"
#include "navigation/PathKnotsDynamicAlloc.h"
#include "navigation/RecastBuildContext.h"
#include "navigation/RecastPathPlanner.h"

namespace navtest
{

using namespace tarsktech::gameai;

// Allows `left` more steps, then declines every one.
struct StepBudget : NavTimeBudget
{
    // Mutable because Check is const; left = N lets N checks pass unchanged, and every check after
    // those sets the result to 0.
    mutable int left = 0;
    int32_t Check(NavBudgetCheck* check) const override
    {
        if (left-- <= 0)
            check->result = 0;
        // A step that is allowed keeps whatever result the caller put in the check.
        return check->result;
    }
};

struct FakeProgress : PathProgressListener
{
    float priority = 0.0f;
    std::vector<PathNotifyRecord> events;
    std::vector<int32_t> statusOfWatched; // the watched path's status at each finished notice
    Path* watched = nullptr;
    uint32_t typeId = 0;
    // Records the type id it is asked with, for the queue-order test to compare.
    float Priority(const PathPriorityRecord&, uint32_t id) override
    {
        typeId = id;
        return priority;
    }
    void Notify(const PathNotifyRecord& r) override
    {
        events.push_back(r);
        // statusOfWatched grows only on finished notices, and only while a path is being watched.
        if (watched && r.event == PATH_EVENT_FINISHED)
            statusOfWatched.push_back(watched->Status());
    }
};

struct FakePolicy : PathPolicyListener
{
    // By default every hook accepts; setting a field to 0 makes that hook reject.
    int32_t prepare = 2, snapped = 1, cont = 1, mayStart = 1, resubmit = 0;
    float changedEnd[3] = {0, 0, 0};
    std::vector<Path*> finished;
    std::vector<int32_t> snapFailed;
    int32_t Prepare(PathQueryRecord* q) override
    {
        // Only the answer 1 writes changedEnd into the query's end before it is returned.
        if (prepare == 1)
            for (int i = 0; i < 3; ++i)
                q->end[i] = changedEnd[i];
        return prepare;
    }
    int32_t Snapped(const PathSnappedRecord&) override { return snapped; }
    void SnapFailed(const PathSnapFailedRecord& r) override { snapFailed.push_back(r.error); }
    int32_t Continue(PathQueryRecord*) override { return cont; }
    int32_t MayStart(PathQueryRecord*) override { return mayStart; }
    void Finished(const PathFinishedRecord& r) override { finished.push_back(r.path); }
    void Resubmit(PathResubmitRecord* r) override { r->answer = resubmit; }
};

struct FakeFilter : PathFilter
{
    int32_t pass = 1;
    int passes = 0, costs = 0;
    int32_t Pass(const PathFilterPassRecord&) override
    {
        ++passes;
        return pass;
    }
    // The cost is the straight 3D distance between the two points, and each call is counted so
    // tests can see that the filter was used.
    float Cost(const PathFilterCostRecord& r) override
    {
        ++costs;
        const float d[3] = {r.to[0] - r.from[0], r.to[1] - r.from[1], r.to[2] - r.from[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
};

class PlannerWorld : public NavWorld
{
  protected:
    void SetUp() override
    {
        NavWorld::SetUp();
        AddBox(-190, -10, -90, 190, 0, 0); // the floor, over both tiles
        AddBox(-10, 0, -60, 10, 50, 0);    // a wall: the way round is by z -60
        AddBox(100, -10, 40, 190, 0, 90);  // an island
        // The bounds and sizes must give two tiles along x and one along z, which the assertions
        // below check.
        const float bmin[3] = {-200, -20, -100}, bmax[3] = {200, 60, 100};
        ASSERT_EQ(
            context.Initialise(&world, bmin, bmax, 200, 5, 2, 20, 5, 4, 45, 1, 0, 0, nullptr, nullptr, 1), 0);
        context.config.maxVertsPerPoly = 6;
        ASSERT_EQ(context.tilesX, 2);
        ASSERT_EQ(context.tilesY, 1);
        BuildAll();
        ASSERT_EQ(context.tilesCommitted, 2u);
        planner.SetNavigationSource(&context);
        planner.idGenerator = &ids;
    }
    // Asks for every tile, then updates until the context reports state 1 with
    // NAV_ERR_NOT_FINISHED, stopping after 1000 updates in any case.
    void BuildAll()
    {
        context.RequestAllTiles(nullptr);
        for (int i = 0; i < 1000; ++i)
        {
            context.Update(0, nullptr, 0);
            if (context.state == 1 && context.error == NAV_ERR_NOT_FINISHED)
                break;
        }
    }
    // The cast assumes every record the planner hands out is a PathKnotsDynamicAlloc.
    PathKnotsDynamicAlloc* Take() { return static_cast<PathKnotsDynamicAlloc*>(planner.Acquire()); }
    int32_t Submit(Path* p, const float* a, const float* b, uint32_t flags = 0, double queueTime = 1.0,
                   PathProgressListener* progress = nullptr, PathPolicyListener* policy = nullptr,
                   const PathAgentParams* agent = nullptr)
    {
        // When no agent is given, a default-built PathAgentParams stands in for the call.
        PathAgentParams none;
        PathSubmission s{{a[0], a[1], a[2]},
                         {b[0], b[1], b[2]},
                         agent ? agent : &none,
                         queueTime,
                         flags,
                         p,
                         progress,
                         policy};
        return planner.Submit(s);
    }

    RecastBuildContext context;
    RecastPathPlanner planner;
    NavRequestIdGenerator ids;
    // A and A2 lie on the floor west of the wall, B mirrors A to the east, and Far lies off the
    // mesh at z 500.
    const float A[3] = {-100, 0, -30};
    const float A2[3] = {-101, 0, -31};
    const float B[3] = {100, 0, -30};
    const float C[3] = {150, 0, 65}; // on the island
    const float Far[3] = {0, 0, 500};
};

} // namespace navtest
