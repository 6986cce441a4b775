// Every tile of the fixture's crates built through the build context without a budget, beside the same
// triangles through plain Recast and Detour calls.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>

#include <vector>

#include "navigation/NavFixtureBoxes.h"
#include "navigation/RecastBuildContext.h"
#include "physics/collision/ShapeData.h"

namespace
{

using namespace tarsktech::gameai;

// The owners hold pointers into boxes, so boxes must be filled completely before any owner is
// made; a push_back after that could reallocate the vector and leave every owner pointing at freed
// memory.
struct Crates
{
    std::vector<ShapeBoxData> boxes;
    std::vector<NavShapeOwner> owners;
    Crates()
    {
        for (const navraw::Box& b : navraw::FixtureBoxes())
            boxes.push_back(ShapeBoxData{{b.min[0], b.min[1], b.min[2], 1}, {b.max[0], b.max[1], b.max[2], 1}});
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            NavShapeOwner o;
            o.owner = &boxes[i];
            // node is the box's index in boxes.
            o.node = uint32_t(i);
            o.shapeType = ShapeBox;
            o.shapeData = &boxes[i];
            owners.push_back(o);
        }
    }
};

// Set by BM_BuildContextAllTiles for the length of its run, so CrateQuery, a plain function with
// no capture, can reach the crates.
Crates* sCrates = nullptr;

// Only the shapes whose box meets the query's, as a world's box query answers.
void CrateQuery(SimulationWorld*, const float* bmin, const float* bmax, uint32_t, uint32_t, NavShapeVisitor visit,
                void* user)
{
    for (const NavShapeOwner& o : sCrates->owners)
    {
        const auto* b = static_cast<const ShapeBoxData*>(o.shapeData);
        // Overlap is tested in x and z only, so a crate above or below the query box still counts;
        // for example, with a query spanning x 0 to 10, a crate with max.x = -1 is skipped.
        if (b->max.x < bmin[0] || b->min.x > bmax[0] || b->max.z < bmin[2] || b->min.z > bmax[2])
            continue;
        // A false return from the visitor ends the walk at once.
        if (!visit(o, user))
            return;
    }
}

void BM_BuildContextAllTiles(benchmark::State& state)
{
    // The crates live on this frame; the query hook is cleared at the end, before they go out of
    // scope.
    Crates crates;
    sCrates = &crates;
    SetNavBoxQuery(CrateQuery);
    SimulationWorld world;
    qSimulationWorldSetDefaults(&world);
    const navraw::Settings s = navraw::FixtureSettings();
    for (auto _ : state)
    {
        // A fresh context in each iteration, so every timed build starts with no tiles.
        RecastBuildContext c;
        c.Initialise(&world, s.bmin, s.bmax, s.tileSize, s.cs, s.ch, s.height, s.radius, s.climb, s.slope, 1, 0, 0,
                     nullptr, nullptr, 1);
        c.RequestAllTiles(nullptr);
        // Updates until state is 1 with error NAV_ERR_NOT_FINISHED, or until error goes above 1,
        // which ends the loop whatever the state.
        while (!(c.state == 1 && c.error == NAV_ERR_NOT_FINISHED) && c.error <= 1)
            c.Update(0, nullptr, 0);
        benchmark::DoNotOptimize(c.tilesCommitted);
        // A build that commits nothing would time only setup, so the run is marked failed instead
        // of reporting that time.
        if (c.tilesCommitted == 0)
        {
            state.SkipWithError("the builder committed no tile");
            break;
        }
    }
    // Cleared here so a later benchmark does not call CrateQuery through a stale sCrates.
    SetNavBoxQuery(nullptr);
}
BENCHMARK(BM_BuildContextAllTiles)->Unit(benchmark::kMillisecond);

// The alternative: the same nine tiles through the library's calls, each tile given only the triangles
// of the crates that meet it.
void BM_PlainRecastAllTiles(benchmark::State& state)
{
    const std::vector<navraw::Box> boxes = navraw::FixtureBoxes();
    const navraw::Settings s = navraw::FixtureSettings();
    rcContext ctx(false);
    for (auto _ : state)
    {
        dtNavMesh* mesh = dtAllocNavMesh();
        dtNavMeshParams params{};
        rcVcopy(params.orig, s.bmin);
        // Tiles are 1000 units square; the loops below fill a 3 by 3 grid, nine of the sixteen
        // slots.
        params.tileWidth = params.tileHeight = 1000;
        params.maxTiles = 16;
        params.maxPolys = 1 << 18;
        mesh->init(&params);
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y)
            {
                // Margin added to every side of a tile when picking crates, so crates just outside
                // it still give geometry near its edge: 5 * 20 is 100 units.
                const float border = 5 * 20;
                std::vector<navraw::Box> near;
                for (const navraw::Box& b : boxes)
                {
                    // Example: tile (1, 2) spans x from bmin[0] + 900 to bmin[0] + 2100 and z from
                    // bmin[2] + 1900 to bmin[2] + 3100.
                    const float x0 = s.bmin[0] + float(x) * 1000 - border, x1 = x0 + 1000 + 2 * border;
                    const float z0 = s.bmin[2] + float(y) * 1000 - border, z1 = z0 + 1000 + 2 * border;
                    // Inclusive comparisons keep a crate that only touches the widened edge; y is
                    // not tested.
                    if (b.max[0] >= x0 && b.min[0] <= x1 && b.max[2] >= z0 && b.min[2] <= z1)
                        near.push_back(b);
                }
                std::vector<float> verts;
                std::vector<int> tris;
                navraw::BoxTriangles(near, verts, tris);
                navraw::Tile t = navraw::BuildTile(&ctx, s, verts, tris, x, y);
                // A tile that produced no data is skipped; with DT_TILE_FREE_DATA the mesh takes
                // the data and frees it in dtFreeNavMesh.
                if (t.data)
                    mesh->addTile(t.data, t.size, DT_TILE_FREE_DATA, 0, nullptr);
            }
        dtFreeNavMesh(mesh);
    }
}
BENCHMARK(BM_PlainRecastAllTiles)->Unit(benchmark::kMillisecond);

} // namespace
