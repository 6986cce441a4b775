// A thousand path requests on the fixture mesh through the planner's Submit and Update without a
// budget, beside the same requests as Detour's findNearestPoly, findPath and findStraightPath.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <vector>

#include "navigation/NavFixtureBoxes.h"
#include "navigation/PathKnotsDynamicAlloc.h"
#include "navigation/RecastBuildContext.h"
#include "navigation/RecastPathPlanner.h"
#include "physics/collision/ShapeData.h"

namespace
{

using namespace tarsktech::gameai;

// Each request uses two points, so Mesh() draws 2 * kRequests points once, before any timing.
constexpr int kRequests = 1000;

struct FixtureMesh
{
    std::vector<ShapeBoxData> boxes;
    std::vector<NavShapeOwner> owners;
    SimulationWorld world{};
    RecastBuildContext context;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;
    std::vector<float> points; // start and end of each request
    // Set only after every step of Mesh() succeeds; a failed build leaves sMesh non-null with
    // ready false, so later calls return nullptr without trying again.
    bool ready = false;
};

// Created once and never freed; shared by both benchmarks and read by FixtureQuery while tiles are
// built.
FixtureMesh* sMesh = nullptr;

// Passes on only the shapes whose box meets the query box in x and z, and stops as soon as the
// visitor returns false.
void FixtureQuery(SimulationWorld*, const float* bmin, const float* bmax, uint32_t, uint32_t,
                  NavShapeVisitor visit, void* user)
{
    for (const NavShapeOwner& o : sMesh->owners)
    {
        const auto* b = static_cast<const ShapeBoxData*>(o.shapeData);
        if (b->max.x < bmin[0] || b->min.x > bmax[0] || b->max.z < bmin[2] || b->min.z > bmax[2])
            continue;
        if (!visit(o, user))
            return;
    }
}

uint32_t sSeed = 99;
float EngineRandom()
{
    // A linear congruential step; bits 16 to 30 of the new seed give 0 to 32767, scaled to [0, 1].
    // With the fixed seed the same points come out on every run.
    sSeed = sSeed * 214013u + 2531011u;
    return float((sSeed >> 16) & 0x7FFF) / 32767.0f;
}

// Built once: the nine tiles, polygon flags 1 for Detour's stock filter, and the request points.
FixtureMesh* Mesh()
{
    if (sMesh)
        return sMesh->ready ? sMesh : nullptr;
    sMesh = new FixtureMesh();
    FixtureMesh& m = *sMesh;
    for (const navraw::Box& b : navraw::FixtureBoxes())
        m.boxes.push_back(ShapeBoxData{{b.min[0], b.min[1], b.min[2], 1}, {b.max[0], b.max[1], b.max[2], 1}});
    for (size_t i = 0; i < m.boxes.size(); ++i)
    {
        NavShapeOwner o;
        o.owner = &m.boxes[i];
        o.node = uint32_t(i);
        o.shapeType = ShapeBox;
        o.shapeData = &m.boxes[i];
        m.owners.push_back(o);
    }
    // The hook is needed only while tiles are built and is cleared as soon as updating stops.
    SetNavBoxQuery(FixtureQuery);
    qSimulationWorldSetDefaults(&m.world);
    const navraw::Settings s = navraw::FixtureSettings();
    if (m.context.Initialise(&m.world, s.bmin, s.bmax, s.tileSize, s.cs, s.ch, s.height, s.radius, s.climb,
                             s.slope, 1, 0, 0, nullptr, nullptr, 1) != 0)
        return nullptr;
    m.context.RequestAllTiles(nullptr);
    // At most 400 updates; if the build has not finished by then, the tile count check below
    // rejects the fixture.
    for (int i = 0; i < 400 && !(m.context.state == 1 && m.context.error == NAV_ERR_NOT_FINISHED); ++i)
        m.context.Update(0, nullptr, 0);
    SetNavBoxQuery(nullptr);
    // Anything other than all nine tiles committed counts as a failed fixture.
    if (m.context.tilesCommitted != 9)
        return nullptr;
    dtNavMesh* mesh = m.context.navMesh;
    // Walks every tile slot and skips the empty ones, which have no header.
    for (int t = 0; t < mesh->getMaxTiles(); ++t)
    {
        const dtMeshTile* tile = static_cast<const dtNavMesh*>(mesh)->getTile(t);
        if (!tile->header)
            continue;
        // Each polygon's ref is the tile's base ref combined with its index p.
        for (int p = 0; p < tile->header->polyCount; ++p)
            mesh->setPolyFlags(mesh->getPolyRefBase(tile) | dtPolyRef(p), 1);
    }
    m.query = dtAllocNavMeshQuery();
    // 512 is the node pool size for the query's searches.
    if (!m.query || dtStatusFailed(m.query->init(mesh, 512)))
        return nullptr;
    for (int i = 0; i < 2 * kRequests; ++i)
    {
        dtPolyRef ref;
        float p[3];
        // Any failed draw abandons the whole fixture rather than leaving fewer points than the
        // requests need.
        if (dtStatusFailed(m.query->findRandomPoint(&m.filter, EngineRandom, &ref, p)))
            return nullptr;
        // Three floats per point; request i reads floats 6i to 6i + 5, start then end.
        m.points.insert(m.points.end(), p, p + 3);
    }
    m.ready = true;
    return sMesh;
}

void BM_PlannerRequests(benchmark::State& state)
{
    FixtureMesh* m = Mesh();
    if (!m)
    {
        state.SkipWithError("the fixture mesh could not be built");
        return;
    }
    RecastPathPlanner planner;
    planner.SetNavigationSource(&m->context);
    // One path, acquired once, is the target of every submission.
    Path* path = planner.Acquire();
    PathAgentParams agent;
    int64_t knots = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kRequests; ++i)
        {
            const float* a = &m->points[size_t(6 * i)];
            const float* b = a + 3;
            PathSubmission sub{{a[0], a[1], a[2]},
                               {b[0], b[1], b[2]},
                               &agent,
                               double(i),
                               PATH_ACCEPT_PARTIAL,
                               path,
                               nullptr,
                               nullptr};
            planner.Submit(sub);
            // Update runs right after each Submit, so the knot count is read before the next
            // request; the loop index doubles as the time passed to both.
            planner.Update(double(i), nullptr);
            // Knots are summed so the planner's work has a result that is kept.
            knots += static_cast<PathKnots*>(path)->KnotCount();
        }
    }
    benchmark::DoNotOptimize(knots);
    // Throughput is reported per request: kRequests items for each iteration.
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_PlannerRequests)->Unit(benchmark::kMillisecond);

// The alternative: the same requests as Detour's own calls on the same mesh.
void BM_DetourQueries(benchmark::State& state)
{
    FixtureMesh* m = Mesh();
    if (!m)
    {
        state.SkipWithError("the fixture mesh could not be built");
        return;
    }
    // Half-extents of the search box for findNearestPoly: 10 in x and z, 2 in y.
    const float ext[3] = {10, 2, 10};
    dtPolyRef corridor[256];
    // Room for 257 corners of three floats, matching the 257 passed to findStraightPath below.
    float straight[257 * 3];
    int64_t corners = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kRequests; ++i)
        {
            const float* a = &m->points[size_t(6 * i)];
            const float* b = a + 3;
            dtPolyRef sa = 0, sb = 0;
            float pa[3], pb[3];
            m->query->findNearestPoly(a, ext, &m->filter, &sa, pa);
            m->query->findNearestPoly(b, ext, &m->filter, &sb, pb);
            int count = 0;
            m->query->findPath(sa, sb, pa, pb, &m->filter, corridor, &count, 256);
            int n = 0;
            m->query->findStraightPath(pa, pb, corridor, count, straight, nullptr, nullptr, &n, 257, 0);
            // Corner counts are summed so the queries are not optimised away.
            corners += n;
        }
    }
    benchmark::DoNotOptimize(corners);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_DetourQueries)->Unit(benchmark::kMillisecond);

} // namespace
