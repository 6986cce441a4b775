// The planner beside Detour's own queries on the fixture world: the same snapped points, the same
// corridor as findPath, the ends of findStraightPath, and each of its corners on the knot polyline.
#include <gtest/gtest.h>

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <vector>

#include "NavFixtureBoxes.h"
#include "PlannerMesh.h"

namespace
{

using namespace tarsktech::gameai;

// A fixed seed makes the random points, and so the whole run, repeat.
uint32_t gSeed = 12345;

// Returns a value from 0 to 1 for findRandomPoint, taken from 15 bits of the seed.
float EngineRandom()
{
    gSeed = gSeed * 214013u + 2531011u;
    return float((gSeed >> 16) & 0x7FFF) / 32767.0f;
}

// Distance from p to segment ab, with t clamped to 0 to 1 and a zero-length segment measured from
// a: p (1, 0, 1), a (0, 0, 0), b (2, 0, 0) gives t 0.5, q (1, 0, 0) and distance 1.
float DistanceToSegment(const float* p, const float* a, const float* b)
{
    float ab[3], ap[3];
    dtVsub(ab, b, a);
    dtVsub(ap, p, a);
    const float len2 = dtVdot(ab, ab);
    float t = len2 > 0 ? dtVdot(ap, ab) / len2 : 0.0f;
    t = dtClamp(t, 0.0f, 1.0f);
    float q[3];
    dtVmad(q, a, ab, t);
    return dtVdist(p, q);
}

class AgainstDetour : public navtest::NavWorld
{
};

TEST_F(AgainstDetour, CorridorsEndsAndCornersAgree)
{
    // Every fixture box becomes a box shape with its own owner.
    for (const navraw::Box& b : navraw::FixtureBoxes())
        AddBox(b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]);
    const navraw::Settings s = navraw::FixtureSettings();
    RecastBuildContext c;
    // Initialise returns 0 when it succeeds.
    ASSERT_EQ(c.Initialise(&world, s.bmin, s.bmax, s.tileSize, s.cs, s.ch, s.height, s.radius, s.climb,
                           s.slope, 1, 0, 0, nullptr, nullptr, 1),
              0);
    c.RequestAllTiles(nullptr);
    // At most 400 updates, stopping once the context is in state 1 with NAV_ERR_NOT_FINISHED.
    for (int i = 0; i < 400 && !(c.state == 1 && c.error == NAV_ERR_NOT_FINISHED); ++i)
        c.Update(0, nullptr, 0);
    // The fixture's bounds and tile size give nine tiles.
    ASSERT_EQ(c.tilesCommitted, 9u);
    // Detour's stock filter passes no polygon of flags 0: give every polygon flag 1 for the reference.
    dtNavMesh* mesh = c.navMesh;
    for (int t = 0; t < mesh->getMaxTiles(); ++t)
    {
        const dtMeshTile* tile = static_cast<const dtNavMesh*>(mesh)->getTile(t);
        if (!tile->header)
            continue;
        // A polygon's reference is the tile's base reference with the polygon index OR'ed in.
        const dtPolyRef base = mesh->getPolyRefBase(tile);
        for (int p = 0; p < tile->header->polyCount; ++p)
            mesh->setPolyFlags(base | dtPolyRef(p), 1);
    }
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    // The query is set up with 512 search nodes.
    ASSERT_TRUE(dtStatusSucceed(query->init(mesh, 512)));
    dtQueryFilter filter;
    RecastPathPlanner planner;
    planner.SetNavigationSource(&c);
    auto* path = static_cast<PathKnotsDynamicAlloc*>(planner.Acquire());
    // Extents used by findNearestPoly to snap the two points for the reference.
    const float ext[3] = {10, 2, 10};
    int complete = 0, partial = 0, cornersSeen = 0;
    for (int n = 0; n < 300; ++n)
    {
        SCOPED_TRACE(n);
        dtPolyRef r1, r2;
        float p1[3], p2[3];
        ASSERT_TRUE(dtStatusSucceed(query->findRandomPoint(&filter, EngineRandom, &r1, p1)));
        ASSERT_TRUE(dtStatusSucceed(query->findRandomPoint(&filter, EngineRandom, &r2, p2)));
        PathAgentParams agent;
        // PATH_ACCEPT_PARTIAL lets a target the floor cannot reach end as PATH_PARTIAL rather than
        // fail.
        PathSubmission sub{{p1[0], p1[1], p1[2]},
                           {p2[0], p2[1], p2[2]},
                           &agent,
                           double(n),
                           PATH_ACCEPT_PARTIAL,
                           path,
                           nullptr,
                           nullptr};
        planner.Submit(sub);
        // Update plans on this thread, so the status is final after the call.
        planner.Update(double(n), nullptr);
        const int32_t status = path->Status();
        ASSERT_TRUE(status == PATH_COMPLETE || status == PATH_PARTIAL) << status;
        status == PATH_COMPLETE ? ++complete : ++partial;

        dtPolyRef s1 = 0, s2 = 0;
        float sp1[3], sp2[3];
        query->findNearestPoly(p1, ext, &filter, &s1, sp1);
        query->findNearestPoly(p2, ext, &filter, &s2, sp2);
        // The planner's start and end polygons must match Detour's nearest polygons, and its
        // snapped points must match exactly.
        ASSERT_EQ(planner.startRef, s1);
        ASSERT_EQ(planner.endRef, s2);
        float ours1[3], ours2[3];
        path->GetSnappedStart(ours1);
        path->GetSnappedEnd(ours2);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(ours1[k], sp1[k]);
            EXPECT_EQ(ours2[k], sp2[k]);
        }

        dtPolyRef corridor[256];
        int count = 0;
        const dtStatus found = query->findPath(s1, s2, sp1, sp2, &filter, corridor, &count, 256);
        ASSERT_TRUE(dtStatusSucceed(found));
        // Detour's partial flag and the planner's partial status must agree.
        EXPECT_EQ((found & DT_PARTIAL_RESULT) != 0, status == PATH_PARTIAL);
        ASSERT_EQ(planner.corridorLength, count);
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(planner.corridor[k], corridor[k]) << "corridor polygon " << k;

        // Room for 257 corners, one more than the 256-polygon corridor.
        float straight[257 * 3];
        unsigned char flags[257];
        dtPolyRef refs[257];
        int corners = 0;
        ASSERT_TRUE(dtStatusSucceed(
            query->findStraightPath(sp1, sp2, corridor, count, straight, flags, refs, &corners, 257, 0)));
        ASSERT_GE(path->KnotCount(), 1u);
        PathKnot first, last;
        path->GetKnot(&first, 0);
        path->GetKnot(&last, path->KnotCount() - 1);
        for (int k = 0; k < 3; ++k)
        {
            // The first and last knots must lie within 1e-3 of findStraightPath's first and last
            // corners.
            EXPECT_NEAR(first.position[k], straight[k], 1e-3f);
            EXPECT_NEAR(last.position[k], straight[3 * (corners - 1) + k], 1e-3f);
        }
        // Each inner corner must lie within 0.01 of some segment between consecutive knots,
        // whatever knots the planner adds between corners.
        for (int k = 1; k + 1 < corners; ++k)
        {
            float best = 1e30f;
            for (uint32_t i = 0; i + 1 < path->KnotCount(); ++i)
            {
                PathKnot a, b;
                path->GetKnot(&a, i);
                path->GetKnot(&b, i + 1);
                best = std::fmin(best, DistanceToSegment(straight + 3 * k, a.position, b.position));
            }
            EXPECT_LT(best, 0.01f) << "corner " << k << " of " << corners;
            ++cornersSeen;
        }
    }
    EXPECT_GT(complete, 50);
    EXPECT_GT(partial, 0) << "crate tops cannot be reached from the floor";
    EXPECT_GT(cornersSeen, 100);
    dtFreeNavMeshQuery(query);
}

} // namespace
