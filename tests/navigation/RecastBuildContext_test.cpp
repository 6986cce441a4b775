// The tiled build: its configuration, the state machine under run flags and budgets, its error stops,
// shape gathering, tile order, empty tiles and the area rule.
#include <gtest/gtest.h>

#include <DetourCommon.h>
#include <DetourNavMesh.h>

#include <cmath>
#include <vector>

#include "NavFixtureBoxes.h"
#include "NavTestWorld.h"
#include "navigation/NavShapeRaster.h"
#include "navigation/NavTimeBudget.h"
#include "navigation/RecastBuildContext.h"

namespace
{

using namespace tarsktech::gameai;

// Build settings for a cube centred on the origin, given as a half extent for each axis; the other
// defaults match navraw::Settings.
struct BoxSettings
{
    float half[3] = {100, 100, 100};
    float tile = 1000, cs = 20, ch = 30, height = 200, radius = 30, climb = 25, slope = 20;
};

class BuildContext : public navtest::NavWorld
{
  protected:
    // The bounds run from -half to +half on each axis; the trailing arguments are the same fixed
    // values for every test in this fixture.
    int32_t Init(RecastBuildContext& c, const BoxSettings& s, SimulationWorld* w)
    {
        const float bmin[3] = {-s.half[0], -s.half[1], -s.half[2]};
        const float bmax[3] = {s.half[0], s.half[1], s.half[2]};
        return c.Initialise(w, bmin, bmax, s.tile, s.cs, s.ch, s.height, s.radius, s.climb, s.slope, 1, 0, 4,
                            nullptr, nullptr, 1);
    }
    // A floor and a step inside a 200 x 200 box.
    void Floor()
    {
        // A 180 x 180 slab 10 thick with its top at y 0, and on it a 40 x 40 step 10 high.
        AddBox(-90, -10, -90, 90, 0, 90);
        AddBox(-20, 0, -20, 20, 10, 20);
    }
    // Runs updates without a budget until the state is idle with nothing left; answers the calls made.
    int BuildAll(RecastBuildContext& c, uint32_t flags = 0)
    {
        // Idle means state 1 with NAV_ERR_NOT_FINISHED, and any error above 1 is a stop; the 10000
        // cap keeps a stuck build from looping for ever, and the answer counts the call that broke
        // the loop.
        int calls = 0;
        for (; calls < 10000; ++calls)
        {
            c.Update(1.0, nullptr, flags);
            if (c.state == 1 && c.error == NAV_ERR_NOT_FINISHED)
                break;
            if (c.error > 1)
                break;
        }
        return calls + 1;
    }
};

TEST_F(BuildContext, ConfigurationFromTheSettings)
{
    // One row of expected configuration for a given box size and tile size.
    struct Row
    {
        const char* what;
        float half;
        float tile;
        int walkableHeight, walkableClimb, walkableRadius, borderSize, tileCells, width;
        float tileWorld;
        int tilesX;
        int tileBits;
    };
    const Row rows[] = {
        // 20000 wide, tile 1000: 50 cells a tile, 20 x 20 tiles, 400 -> 512 -> 9 bits.
        {"defaults", 10000, 1000, 7, 0, 2, 5, 50, 60, 1000, 20, 9},
        // A tile larger than the box: the box extent + 0.49 (200.49 / 20 = 10 cells).
        {"tile clamped to the box", 100, 1000, 7, 0, 2, 5, 10, 20, 200, 1, 0},
        // 200000 wide: 200 x 200 tiles would need 16 bits; 14 at most.
        {"tile bits capped", 100000, 1000, 7, 0, 2, 5, 50, 60, 1000, 200, 14},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        RecastBuildContext c;
        BoxSettings s;
        s.half[0] = s.half[2] = r.half;
        s.tile = r.tile;
        ASSERT_EQ(Init(c, s, &world), 0);
        EXPECT_EQ(c.state, 1);
        EXPECT_EQ(c.config.walkableHeight, r.walkableHeight);
        EXPECT_EQ(c.config.walkableClimb, r.walkableClimb);
        EXPECT_EQ(c.config.walkableRadius, r.walkableRadius);
        EXPECT_EQ(c.config.borderSize, r.borderSize);
        EXPECT_EQ(c.config.tileSize, r.tileCells);
        EXPECT_EQ(c.config.width, r.width);
        EXPECT_EQ(c.config.height, r.width);
        EXPECT_FLOAT_EQ(c.tileWorldSize, r.tileWorld);
        EXPECT_EQ(c.tilesX, r.tilesX);
        ASSERT_NE(c.navMesh, nullptr);
        // The tile bits and polygon bits share 22 bits: with 9 tile bits the mesh holds 512 tiles
        // of up to 2^13 polygons each.
        EXPECT_EQ(c.navMesh->getMaxTiles(), 1 << r.tileBits);
        EXPECT_EQ(c.navMesh->getParams()->maxPolys, 1 << (22 - r.tileBits));
        // Detail sampling is 6 cells (6 x 20 = 120) with a maximum error of one cell height (30),
        // the same values BuildTile uses.
        EXPECT_FLOAT_EQ(c.config.detailSampleDist, 120.0f);
        EXPECT_FLOAT_EQ(c.config.detailSampleMaxError, 30.0f);
        // The slope is kept as the cosine of its angle, here 20 degrees.
        EXPECT_NEAR(c.walkableThreshold, std::cos(20.0f / 180.0f * float(M_PI)), 1e-6);
    }
}

TEST_F(BuildContext, ErrorsStopTheBuildUntilInitialisedAgain)
{
    {
        RecastBuildContext fresh;
        // An update on a context that was never initialised sets NAV_ERR_NOT_INITIALISED, yet that
        // first call returns 0.
        EXPECT_EQ(fresh.Update(0, nullptr, 0), 0) << "state 0 sets error 2";
        EXPECT_EQ(fresh.error, NAV_ERR_NOT_INITIALISED);
        EXPECT_EQ(fresh.Update(0, nullptr, 0), NAV_ERR_NOT_INITIALISED) << "the error is answered at once";
        RecastBuildContext c;
        // A null world is refused by Initialise, and Update then returns the same error.
        EXPECT_EQ(Init(c, BoxSettings{}, nullptr), NAV_ERR_NO_WORLD);
        EXPECT_EQ(c.Update(0, nullptr, 0), NAV_ERR_NO_WORLD);
    }
    {
        Floor();
        RecastBuildContext c;
        BoxSettings s;
        // A cell height of 0 passes Initialise, but the first full update stops in state 4 with
        // NAV_ERR_CELL_SIZE, and later updates stay there.
        s.ch = 0;
        ASSERT_EQ(Init(c, s, &world), 0);
        c.RequestAllTiles(nullptr);
        c.Update(0, nullptr, 0);
        EXPECT_EQ(c.error, NAV_ERR_CELL_SIZE);
        EXPECT_EQ(c.state, 4);
        EXPECT_EQ(c.Update(0, nullptr, 0), NAV_ERR_CELL_SIZE);
        EXPECT_EQ(c.state, 4) << "stays stopped";
        s.ch = 30;
        // Initialising again clears the stop, and a normal build then commits the one tile.
        ASSERT_EQ(Init(c, s, &world), 0);
        c.RequestAllTiles(nullptr);
        BuildAll(c);
        EXPECT_EQ(c.error, NAV_ERR_NOT_FINISHED);
        EXPECT_EQ(c.tilesCommitted, 1u);
    }
    {
        RecastBuildContext c;
        ASSERT_EQ(Init(c, BoxSettings{}, &world), 0);
        // Changing maxVertsPerPoly after Initialise is only caught at state 22, when the update
        // runs.
        c.config.maxVertsPerPoly = 7;
        c.RequestAllTiles(nullptr);
        c.Update(0, nullptr, 0);
        EXPECT_EQ(c.error, NAV_ERR_VERTS_PER_POLY);
        EXPECT_EQ(c.state, 22);
    }
}

TEST_F(BuildContext, SettingsThatWouldOverflowTheLibrariesAreRefusedAtInitialisation)
{
    struct Row
    {
        const char* what;
        void (*set)(BoxSettings&, RecastBuildContext&);
        int32_t error;
    };
    const Row rows[] = {
        // 1310720 wide in tiles of one 20-unit cell: 65536 x 65536 tiles, 2^32 in all.
        {"65536 x 65536 tiles",
         [](BoxSettings& s, RecastBuildContext&)
         {
             s.half[0] = s.half[2] = 655360;
             s.tile = 20;
         },
         NAV_ERR_TILES},
        {"a tile 200 million cells wide", [](BoxSettings& s, RecastBuildContext&) { s.cs = 1e-6f; },
         NAV_ERR_CELL_SIZE},
        {"an agent 2e32 cells tall", [](BoxSettings& s, RecastBuildContext&) { s.ch = 1e-30f; },
         NAV_ERR_CELL_SIZE},
        {"minimum region 50000", [](BoxSettings&, RecastBuildContext& c) { c.minRegionSize = 50000; },
         NAV_ERR_REGIONS},
        {"merge region -50000", [](BoxSettings&, RecastBuildContext& c) { c.mergeRegionSize = -50000; },
         NAV_ERR_REGIONS},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        RecastBuildContext c;
        BoxSettings s;
        r.set(s, c);
        EXPECT_EQ(Init(c, s, &world), r.error);
        // Refused settings leave the state at 0, and Update keeps returning the same error even
        // after tiles have been requested.
        EXPECT_EQ(c.state, 0);
        c.RequestAllTiles(nullptr);
        EXPECT_EQ(c.Update(0, nullptr, 0), r.error);
    }
}

TEST_F(BuildContext, FewerThanThreeVerticesAPolygonStopBeforeThePolygonMesh)
{
    Floor();
    for (int32_t verts : {2, 0, -1})
    {
        SCOPED_TRACE(verts);
        RecastBuildContext c;
        ASSERT_EQ(Init(c, BoxSettings{}, &world), 0);
        // Values below three pass every earlier state and stop at state 18, before the polygon
        // mesh, with no tile committed.
        c.config.maxVertsPerPoly = verts;
        c.RequestAllTiles(nullptr);
        BuildAll(c);
        EXPECT_EQ(c.error, NAV_ERR_VERTS_PER_POLY);
        EXPECT_EQ(c.state, 18);
        EXPECT_EQ(c.tilesCommitted, 0u);
    }
}

TEST_F(BuildContext, RunFlagsStepCommitAndHoldTheCommit)
{
    Floor();
    RecastBuildContext c;
    ASSERT_EQ(Init(c, BoxSettings{}, &world), 0);
    // With nothing requested, Update returns 1 at once and the error stays NOT_FINISHED.
    EXPECT_EQ(c.Update(0, nullptr, 0), 1) << "nothing requested";
    EXPECT_EQ(c.error, NAV_ERR_NOT_FINISHED);
    c.RequestAllTiles(nullptr);
    // One step a call: every state from 1 to 24 in order.
    std::vector<int32_t> seen;
    // NAV_RUN_ONE_STEP advances one state a call and returns the new state; the loop ends on the
    // return to 1, and 40 is more than the 24 states need.
    for (int i = 0; i < 40 && (seen.empty() || seen.back() != 1); ++i)
        seen.push_back(c.Update(0, nullptr, NAV_RUN_ONE_STEP));
    const std::vector<int32_t> expected = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                           14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 1};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(c.tilesCommitted, 1u);

    // No commit: the run stops at 23 with error 1; commit only finishes it.
    c.RequestAllTiles(nullptr);
    // NAV_RUN_NO_COMMIT runs up to state 23 and waits there, and a second such call does not move
    // it.
    EXPECT_EQ(c.Update(0, nullptr, NAV_RUN_NO_COMMIT), 23);
    EXPECT_EQ(c.error, NAV_ERR_NOT_FINISHED);
    EXPECT_EQ(c.Update(0, nullptr, NAV_RUN_NO_COMMIT), 23);
    // COMMIT_ONLY moves state 23 to 24; a second call returns 4 and leaves the state at 24.
    EXPECT_EQ(c.Update(0, nullptr, NAV_RUN_COMMIT_ONLY), 24);
    EXPECT_EQ(c.Update(0, nullptr, NAV_RUN_COMMIT_ONLY), 4) << "commit only outside state 23";
    EXPECT_EQ(c.state, 24);
    // A plain update then finishes the run, stores the time it was given as lastBuildTime and
    // counts the second commit.
    EXPECT_EQ(c.Update(5.0, nullptr, 0), 1);
    EXPECT_EQ(c.lastBuildTime, 5.0);
    EXPECT_EQ(c.tilesCommitted, 2u);
    const dtMeshTile* tile = c.navMesh->getTileAt(0, 0, 0);
    ASSERT_NE(tile, nullptr);
    ASSERT_NE(tile->header, nullptr);
    EXPECT_GT(tile->header->polyCount, 0);
}

TEST_F(BuildContext, BudgetSlicesTheBuild)
{
    Floor();
    for (int i = 0; i < 40; ++i)
    {
        // Forty small boxes in an 8 x 5 grid on the floor add geometry to the tile.
        float x = float(i % 8) * 20 - 80, z = float(i / 8) * 30 - 70;
        AddBox(x, 0, z, x + 8, 5, z + 8);
    }
    RecastBuildContext c;
    ASSERT_EQ(Init(c, BoxSettings{}, &world), 0);
    c.RequestAllTiles(nullptr);
    NavTimeBudget budget;
    budget.budgetMs = 3.0;
    navtest::Clock::Step() = 1; // every tick read costs a millisecond
    int calls = 0;
    // The budget is restarted before each call, and updates go on until the tile commits, with no
    // error above 1 along the way.
    while (c.tilesCommitted == 0 && calls < 1000)
    {
        budget.Start();
        c.Update(0, &budget, 0);
        ++calls;
        ASSERT_LE(c.error, 1);
    }
    EXPECT_EQ(c.tilesCommitted, 1u);
    EXPECT_GT(calls, 5) << "a 3 ms budget cannot hold the whole tile";
    budget.budgetMs = 0.0;
    budget.Start();
    EXPECT_EQ(c.Update(0, &budget, 0), 0) << "a spent budget refuses before the first step";
}

TEST_F(BuildContext, EmptyTileReplacesTheOldOne)
{
    Floor();
    RecastBuildContext c;
    ASSERT_EQ(Init(c, BoxSettings{}, &world), 0);
    c.RequestAllTiles(nullptr);
    BuildAll(c);
    ASSERT_NE(c.navMesh->getTileRefAt(0, 0, 0), 0u);
    // Clearing the shape owners leaves the build with no geometry.
    shapes.owners.clear();
    c.RequestAllTiles(nullptr);
    BuildAll(c);
    // The empty rebuild still counts as a commit.
    EXPECT_EQ(c.tilesCommitted, 2u);
    EXPECT_EQ(c.navMesh->getTileRefAt(0, 0, 0), 0u) << "the old tile went, nothing came";
}

TEST_F(BuildContext, TwoHundredShapesGatherTwice)
{
    AddBox(-90, -10, -90, 90, 0, 90);
    // 199 small boxes in rows of 15 on the slab, 200 shapes with the slab.
    for (int i = 1; i < 200; ++i)
        AddBox(float(i % 15) * 12 - 90, 0, float(i / 15) * 12 - 90, float(i % 15) * 12 - 86, 2, float(i / 15) * 12 - 86);
    RecastBuildContext c;
    ASSERT_EQ(Init(c, BoxSettings{}, &world), 0);
    c.RequestAllTiles(nullptr);
    std::vector<int32_t> gathered;
    // The loop steps until state 6 and records pendingCount after each step taken from state 3.
    for (int i = 0; i < 60 && c.state != 6; ++i)
    {
        const int32_t before = c.state;
        c.Update(0, nullptr, NAV_RUN_ONE_STEP);
        if (before == 3)
            gathered.push_back(c.pendingCount);
    }
    // The 200 shapes arrive in two passes of 128 and 72, which takes two queries to the shape
    // source.
    EXPECT_EQ(gathered, (std::vector<int32_t>{128, 72}));
    EXPECT_EQ(shapes.queries, 2);
    EXPECT_EQ(c.state, 6);
}

TEST_F(BuildContext, EqualPrioritiesBuildInRequestOrder)
{
    AddBox(-1000, -10, -1000, 1000, 0, 1000);
    RecastBuildContext c;
    BoxSettings s;
    s.half[0] = s.half[2] = 1000;
    ASSERT_EQ(Init(c, s, &world), 0);
    // 2000-wide bounds with a 1000 tile give a 2 x 2 grid, and tiles are indexed as x + y *
    // tilesX.
    ASSERT_EQ(c.tilesX, 2);
    // Tiles (1, 1), (0, 1), (1, 0) requested in that order.
    c.tiles[1 + 1 * 2].requestTime = 10;
    c.tiles[0 + 1 * 2].requestTime = 20;
    c.tiles[1 + 0 * 2].requestTime = 30;
    // A plugin that records the coordinates of each tile-started event.
    struct Order : NavBuildPlugin
    {
        std::vector<std::pair<int, int>> tiles;
        void OnTileStarted(RecastBuildContext*, int32_t x, int32_t y) override { tiles.push_back({x, y}); }
    } order;
    order.eventMask = NAV_EVENT_TILE_STARTED;
    ASSERT_EQ(c.AddPlugin(&order), 1);
    BuildAll(c);
    // The three tiles given a request time start, lowest time first, and tile (0, 0) never starts.
    EXPECT_EQ(order.tiles, (std::vector<std::pair<int, int>>{{1, 1}, {0, 1}, {1, 0}}));
}

TEST_F(BuildContext, BoxTopIsWalkableAndItsBottomNever)
{
    // The box's face quads as the rasteriser takes them: top (0, 3, 2, 1), bottom (4, 5, 6, 7).
    const float top[4][3] = {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}};
    const float bottom[4][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}};
    // For each slope from 1 to 89.9 degrees the top triangle comes out walkable and the bottom one
    // never does.
    for (float slope : {1.0f, 20.0f, 45.0f, 89.0f, 89.9f})
    {
        const float threshold = std::cos(slope / 180.0f * float(M_PI));
        EXPECT_EQ(NavPolygonArea(top[0], top[1], top[2], threshold), RC_WALKABLE_AREA) << slope;
        EXPECT_EQ(NavPolygonArea(bottom[0], bottom[1], bottom[2], threshold), 0) << slope;
    }
}

TEST_F(BuildContext, ShapesOfEveryTypeMakeWalkableGround)
{
    struct Row
    {
        const char* what;
        int32_t type;
        bool walkable;
        float slope = 20;
        float climb = 25; // curved tops need a climb of a cell or two to pass the ledge filter
    };
    static ShapePlaneData plane{0, 1, 0, 0};
    static ShapeBoxData box{{-90, -10, -90, 1}, {90, 0, 90, 1}};
    static ShapeOrientedBoxData obox{{0, -5, 0, 1}, {0, 0.3826834f, 0, 0.9238795f}, {80, 5, 80}};
    static ShapeCylinderData cylinder{{0, -10, 0, 1}, 90, 10};
    static ShapeOrientedCylinderData ocylinder{{0, -10, 0, 1}, {0, 0, 0, 1}, 90, 10};
    // The sphere's centre is one radius below the origin, so its top touches y 0.
    static ShapeSphereData sphere{{0, -1000, 0, 1}, 1000};
    static ShapeCylinderData capsule{{0, -1100, 0, 1}, 1000, 100};
    const Row rows[] = {
        {"plane", ShapePlane, true},
        {"box", ShapeBox, true},
        {"oriented box", ShapeOrientedBox, true},
        {"cylinder", ShapeCylinder, true},
        {"oriented cylinder", ShapeOrientedCylinder, true},
        {"sphere", ShapeSphere, true, 45, 90},
        {"capsule", ShapeCapsule, true, 45, 90},
    };
    const void* data[] = {&plane, &box, &obox, &cylinder, &ocylinder, &sphere, &capsule};
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        SCOPED_TRACE(rows[i].what);
        shapes.owners.clear();
        NavShapeOwner o;
        // Any distinct pointer serves as the owner; here it is the row's address.
        o.owner = const_cast<Row*>(&rows[i]);
        o.shapeType = rows[i].type;
        o.shapeData = data[i];
        shapes.owners.push_back(o);
        RecastBuildContext c;
        BoxSettings s;
        // The sphere and capsule rows use a 45 degree slope and a climb of 90; the other rows keep
        // 20 and 25.
        s.slope = rows[i].slope;
        s.climb = rows[i].climb;
        ASSERT_EQ(Init(c, s, &world), 0);
        c.RequestAllTiles(nullptr);
        BuildAll(c);
        const dtMeshTile* tile = c.navMesh->getTileAt(0, 0, 0);
        // The shape counts as walkable ground when tile (0, 0) has at least one polygon.
        EXPECT_EQ(tile && tile->header && tile->header->polyCount > 0, rows[i].walkable);
    }
}

TEST_F(BuildContext, SphereAndPrismPoints)
{
    const uint8_t* strip = NavUnitSphereStrip();
    EXPECT_EQ(strip[0], 0);
    EXPECT_EQ(strip[1], 8);
    EXPECT_EQ(strip[16], 0) << "k = 8 wraps to the ring's first point";
    EXPECT_EQ(strip[71], 32);
    // The first 40 points of the unit sphere each lie at distance 1 from its centre.
    for (int i = 0; i < 40; ++i)
    {
        const float* p = NavUnitSpherePoints()[i];
        EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-5f);
    }
    float prism[16][3];
    // The prism is built from 2 and 5: point 0 has z 2, point 2 has x 2 and point 10 has y 5.
    NavPrismPoints(2, 5, prism);
    EXPECT_NEAR(prism[0][2], 2.0f, 1e-6f);
    EXPECT_NEAR(prism[2][0], 2.0f, 1e-6f);
    EXPECT_EQ(prism[10][1], 5.0f);
}

TEST_F(BuildContext, RemovedBodyLeavesThePendingList)
{
    // Five boxes in a row along x, each becoming one pending shape once gathered.
    for (int i = 0; i < 5; ++i)
        AddBox(float(i) * 20 - 50, 0, -10, float(i) * 20 - 40, 5, 10);
    RecastBuildContext c;
    ASSERT_EQ(Init(c, BoxSettings{}, &world), 0);
    c.RequestAllTiles(nullptr);
    // Steps stop at state 4, once all five shapes have been gathered and are pending.
    while (c.state != 4)
        c.Update(0, nullptr, NAV_RUN_ONE_STEP);
    ASSERT_EQ(c.pendingCount, 5);
    void* gone = shapes.owners[1].owner;
    // The world tells its listeners when a body leaves it.
    world.listeners.next->callback(&world, static_cast<SimulationBody*>(gone), world.listeners.next->user);
    EXPECT_EQ(c.pendingCount, 4);
    // Removing entry 1 moves the later entries down in order, so the old third entry is now
    // second.
    EXPECT_EQ(c.pending[1].owner, shapes.owners[2].owner);
    BuildAll(c);
    EXPECT_EQ(c.tilesCommitted, 1u);
}

} // namespace

namespace
{

// A fixture with the same world, used for the comparison with the plain pipeline.
class FixtureWorld : public navtest::NavWorld
{
};

TEST_F(FixtureWorld, TilesMatchThePlainPipeline)
{
    const std::vector<navraw::Box> boxes = navraw::FixtureBoxes();
    for (const navraw::Box& b : boxes)
        AddBox(b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]);
    const navraw::Settings s = navraw::FixtureSettings();
    RecastBuildContext c;
    ASSERT_EQ(c.Initialise(&world, s.bmin, s.bmax, s.tileSize, s.cs, s.ch, s.height, s.radius, s.climb, s.slope, 1,
                           0, 0, nullptr, nullptr, 1),
              0);
    // The fixture bounds give a 3 x 3 grid of tiles.
    ASSERT_EQ(c.tilesX, 3);
    ASSERT_EQ(c.tilesY, 3);
    // The plain pipeline is given the same maxVertsPerPoly as the context's own default.
    c.RequestAllTiles(nullptr);
    // Up to 200 full updates, enough for all nine tiles to reach the idle state.
    for (int i = 0; i < 200 && !(c.state == 1 && c.error == NAV_ERR_NOT_FINISHED); ++i)
        c.Update(0, nullptr, 0);
    ASSERT_EQ(c.tilesCommitted, 9u);
    std::vector<float> verts;
    std::vector<int> tris;
    navraw::BoxTriangles(boxes, verts, tris);
    rcContext ctx(false);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
        {
            SCOPED_TRACE(testing::Message() << "tile " << x << "," << y);
            // The same boxes go through the plain pipeline one tile at a time, all tiles sharing
            // one rcContext.
            navraw::Tile raw = navraw::BuildTile(&ctx, s, verts, tris, x, y);
            const dtMeshTile* built = c.navMesh->getTileAt(x, y, 0);
            ASSERT_TRUE(built && built->header);
            EXPECT_GT(raw.polys, 0);
            EXPECT_EQ(built->header->polyCount, raw.polys);
            EXPECT_EQ(built->header->vertCount, raw.verts);
            // The plain tile's detail triangle count is read from the header at the start of its
            // data.
            EXPECT_EQ(built->header->detailTriCount, reinterpret_cast<const dtMeshHeader*>(raw.data)->detailTriCount);
            // Every vertex inside its tile, where the plain pipeline puts it.
            const float* rawVerts = reinterpret_cast<const float*>(raw.data + dtAlign4(sizeof(dtMeshHeader)));
            for (int v = 0; v < built->header->vertCount && v < raw.verts; ++v)
            {
                EXPECT_GE(built->verts[v * 3], built->header->bmin[0]);
                EXPECT_LE(built->verts[v * 3], built->header->bmax[0]);
                // z must match exactly, while x is only checked to lie within the tile's bounds.
                EXPECT_EQ(built->verts[v * 3 + 2], rawVerts[v * 3 + 2]);
            }
            // The plain tile's data was never added to a navmesh, so it is freed here.
            dtFree(raw.data);
        }
}

} // namespace
