// korvo runs a world whose nodes carry a navigation-mesh builder and a path finder made from their
// entity classes (planning in pool 4), and exits cleanly; on a fixture world of simulation bodies the builder
// commits its tiles and a path request crosses the floor.
#include <DetourNavMesh.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoSimulationRecords.h"
#include "KorvoWorldRun.h"
#include "app/ModeStack.h"
#include "kernel/services/qkTaskPool.h"
#include "navigation/NavigationBehaviours.h"
#include "navigation/PathKnots.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "support/DisplaySkip.h"
#include "support/RecordImage.h"
#include "support/WorldFileBuilder.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"
#include "world/WorldActions.h"
#include "writers/RefDataImage.h"

TEST(KorvoWorldNavigation, BuilderAndPathFinderNodesLoadRunAndEnd)
{
    struct Kind
    {
        const char* node;
        const char* type;
        const char* behaviour;
        uint32_t layout;
    };
    static const Kind kinds[] = {
        {"navbuilder", "RecastBuilder", "tarsktech::gameai::BehaviourRecastBuilder", 0x2296DA65u},
        {"pathfinder", "RecastPathFinder", "tarsktech::gameai::BehaviourRecastPathFinder", 0x821E0143u},
    };
    KorvoWorldRun run("korvo-navigation");
    ASSERT_TRUE(run.Made());
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs: its nodes update
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(2).Int(2);
    for (const Kind& k : kinds)
    {
        WorldNodeDataDesc node;
        node.entityClass = [&k](TokenWriter& w) { w.EntityClassRecord(k.type, 1, k.behaviour, k.layout, 0); };
        world.TypedNode("user", k.node, node, 0);
    }
    world.End();
    ASSERT_TRUE(run.Write("navigation", world.Binary()));

    std::string output;
    const int status = run.Run("navigation", {"timeout=3"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("navigation")), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}

// ---- the fixture world: a simulation node, a floor, a step, a sphere and a capsule, a builder that keeps
// rebuilding its tiles and a path finder on it ----

namespace
{
using namespace tarsktech::gameai;

constexpr uint32_t kBoxLayout = 0x629adf91u, kSphereLayout = 0xd6d35dd4u, kCapsuleLayout = 0x30898bf6u;
constexpr uint32_t kBuilderLayout = 0x2296DA65u, kFinderLayout = 0x821E0143u;

// Static bodies: the flag word (no dynamic bit), then the shape's sizes.
std::vector<uint8_t> BodyReferenceData(const char* className, std::vector<RecordEntryDef> sizes)
{
    std::vector<RecordEntryDef> fields = {{"m_simbody_flags0", PK_FLAG_WORD, 1, 255, 0, false},
                                          {"m_simbody_bit0_0", PK_FLAG_BIT, 1, 0, 0, false}};
    fields.insert(fields.end(), sizes.begin(), sizes.end());
    return RecordImage(fields, 8, className).bytes;
}

WorldNodeDataDesc Body(const char* name, uint32_t layout, float x, float y, float z, std::vector<float> sizes)
{
    WorldNodeDataDesc node;
    node.position[0] = x, node.position[1] = y, node.position[2] = z;
    node.simulation = 1;
    node.simulationData = [=](TokenWriter& w)
    {
        w.EntityClassRecord(name, 1, uint32_t(0), layout, int32_t(1 + sizes.size()));
        w.Int(0);
        for (float s : sizes)
            w.Float(s);
        w.Int(0);
    };
    return node;
}

// The builder's stored values: world size (10, 5, 10) about the node, the simulation node, tiles of 10
// with 0.2 cells, an agent 2 tall, 0.3 wide, climbing 0.3, the continuous update and the mesh's debug layer.
std::vector<RefDataParam> BuilderParams()
{
    return {{0x262FEDE1u, PK_VECTOR3, 1}, {0x6579BC61u, PK_NODE, 1},  {0x7724889Du, PK_FLOAT, 1},
            {0x1E198209u, PK_FLOAT, 1},   {0x3CB5CAA2u, PK_FLOAT, 1}, {0x0DDF1ADFu, PK_FLOAT, 1},
            {0x347D8BF8u, PK_FLOAT, 1},   {0x1B2FE47Bu, PK_FLOAT, 1}, {0xFBF41EC0u, PK_UINT8, 1},
            {0x2594D2F2u, PK_UINT32, 1}};
}

std::vector<RefDataParam> FinderParams()
{
    return {{0x6C0DB9F4u, PK_NODE, 1}};
}

std::vector<uint8_t> FixtureWorld()
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(7).Int(7);

    WorldNodeDataDesc physics;
    physics.nodeClass = "CFBehaviourSimulation";
    physics.position[0] = physics.position[1] = physics.position[2] = 0;
    physics.behaviourData = WriteSimulationBehaviourRecord;
    world.TypedNode("user", "physics", physics, 0);
    world.TypedNode("plainnode", "floor", Body("SimBodyBox", kBoxLayout, 0, -0.5f, 0, {9.5f, 0.5f, 9.5f}), 0);
    world.TypedNode("plainnode", "step", Body("SimBodyBox", kBoxLayout, 3, 0.1f, 0, {1, 0.1f, 1}), 0);
    world.TypedNode("plainnode", "ball", Body("SimBodySphere", kSphereLayout, -3, 0.5f, 3, {0.5f}), 0);
    world.TypedNode("plainnode", "pill", Body("SimBodyCapsule", kCapsuleLayout, -3, 0.5f, -3, {0.4f, 1.0f}),
                    0);

    WorldNodeDataDesc builder;
    builder.position[0] = builder.position[1] = builder.position[2] = 0;
    builder.entityClass = [](TokenWriter& w)
    {
        w.EntityClassRecord("RecastBuilder", 1, "tarsktech::gameai::BehaviourRecastBuilder", kBuilderLayout,
                            13);
        w.Float(10).Float(5).Float(10);
        w.Hex(qkNameHash("physics")).Int(0);
        w.Float(10).Float(0.2f).Float(0.1f).Float(2.0f).Float(0.3f).Float(0.3f);
        w.Int(1).Hex(0x400);
    };
    world.TypedNode("user", "navbuilder", builder, 0);

    WorldNodeDataDesc finder;
    finder.position[0] = finder.position[1] = finder.position[2] = 0;
    finder.entityClass = [](TokenWriter& w)
    {
        w.EntityClassRecord("RecastPathFinder", 1, "tarsktech::gameai::BehaviourRecastPathFinder",
                            kFinderLayout, 2);
        w.Hex(qkNameHash("navbuilder")).Int(0);
    };
    world.TypedNode("user", "pathfinder", finder, 0);
    world.End();
    return world.Binary();
}

uint32_t RefKey(const char* className, uint32_t layout)
{
    return qkNameHash(RefDataName(className, layout).c_str());
}

bool WriteFixtureWorld(KorvoWorldRun& run)
{
    return run
        .AddReference(RefDataHash("SimBodyBox", kBoxLayout), "REFD",
                      BodyReferenceData("SimBodyBox", {{"m_halfExtents", PK_VECTOR3, 1, 255, 0, false}}))
        .AddReference(RefDataHash("SimBodySphere", kSphereLayout), "REFD",
                      BodyReferenceData("SimBodySphere", {{"Radius", PK_FLOAT, 1, 255, 0, false}}))
        .AddReference(RefDataHash("SimBodyCapsule", kCapsuleLayout), "REFD",
                      BodyReferenceData("SimBodyCapsule", {{"Radius", PK_FLOAT, 1, 255, 0, false},
                                                           {"Length", PK_FLOAT, 1, 255, 0, false}}))
        .AddReference(RefKey("RecastBuilder", kBuilderLayout), "REFD",
                      RefDataImage("RecastBuilder", BuilderParams()))
        .AddReference(RefKey("RecastPathFinder", kFinderLayout), "REFD",
                      RefDataImage("RecastPathFinder", FinderParams()))
        .Write("navfixture", FixtureWorld());
}

struct NavRun
{
    uint32_t tilesCommitted = 0;
    uint32_t meshLayerVertices = 0; // the builder's debug plug-in, layer 10
    bool hadCollisionWorld = false;
    int32_t status = -1;
    uint32_t knots = 0;
    PathKnot first{}, last{};
    BehaviourRecastPathFinder* finder = nullptr;
    Path* path = nullptr;
    bool submitted = false;
    int retries = 0; // a path the mesh changed under is asked for again, a few times
};

template <class B> B* NodeBehaviour(CFMode_World* world, const char* name, int32_t kind)
{
    CFWorldNode* node = world->FindNodeByName(name, 0);
    CFBehaviour* b = FindNodeBehaviour(node, [kind](CFBehaviour* x) { return x->kind == kind; });
    return b && b->IsA(B::ClassNameHash()) ? static_cast<B*>(b) : nullptr;
}

// Runs frames until the builder has committed its four tiles, then asks the path finder for a path across
// the floor and runs until it ends.
bool NavFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* nav = static_cast<NavRun*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "navfixture") : nullptr;
    if (!world || world->loadState != 4)
        return false;
    auto* builder = NodeBehaviour<BehaviourRecastBuilder>(world, "navbuilder", BK_RECAST_BUILDER);
    nav->finder = NodeBehaviour<BehaviourRecastPathFinder>(world, "pathfinder", BK_RECAST_PATH_FINDER);
    if (!builder || !nav->finder)
    {
        run->Fail("the builder or the path finder is missing");
        return true;
    }
    // The build context is the pathing pool's while it runs.
    if (!qkIsTaskPoolIdle(kPathingPool))
        return false;
    nav->hadCollisionWorld = builder->context.collisionWorld != nullptr;
    nav->tilesCommitted = builder->context.tilesCommitted;
    nav->meshLayerVertices = 0;
    for (uint32_t n : builder->debugDraw.layers[10].written)
        nav->meshLayerVertices += n;
    if (nav->tilesCommitted < 4)
        return false;
    // The continuous update asks for tiles again as it goes, so four commits may be one tile twice; a
    // path asked for before every tile is in ends at the edge of the tiles that are there.
    const RecastBuildContext& built = builder->context;
    if (!built.navMesh)
        return false;
    for (int32_t y = 0; y < built.tilesY; ++y)
        for (int32_t x = 0; x < built.tilesX; ++x)
        {
            const dtMeshTile* tile = built.navMesh->getTileAt(x, y, 0);
            if (!tile || !tile->header)
                return false;
        }
    if (!nav->path)
    {
        nav->path = nav->finder->planner.Acquire();
        if (!nav->path)
        {
            run->Fail("no path record");
            return true;
        }
    }
    if (!nav->submitted)
    {
        static PathAgentParams agent;
        const PathSubmission request = {{-8, 0, -8}, {8, 0, 8}, &agent, 0.0, 0, nav->path, nullptr, nullptr};
        nav->finder->planner.Submit(request);
        nav->submitted = true;
        return false;
    }
    const int32_t status = nav->path->Status();
    if (status == PATH_QUEUED || status == PATH_IN_PROGRESS)
        return false;
    // The builder may still be re-committing tiles as the world settles (more likely on a loaded machine).
    if (status == PATH_NAV_CHANGED && nav->retries < 5)
    {
        nav->finder->planner.Release(nav->path);
        nav->path = nullptr;
        nav->submitted = false;
        ++nav->retries;
        return false;
    }
    nav->status = status;
    auto* knots = static_cast<PathKnots*>(nav->path);
    nav->knots = knots->KnotCount();
    if (nav->knots)
    {
        knots->GetKnot(&nav->first, 0);
        knots->GetKnot(&nav->last, nav->knots - 1);
    }
    return true;
}

void NavPathBack(KorvoInProcessRun* run)
{
    auto* nav = static_cast<NavRun*>(run->user);
    if (nav->path && nav->finder)
        nav->finder->planner.Release(nav->path);
    nav->path = nullptr;
}
} // namespace

TEST(KorvoWorldNavigation, TheBuilderMeshesTheSimulationWorldAndAPathCrossesIt)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun world("korvo-navfixture");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(WriteFixtureWorld(world));
    NavRun nav;
    KorvoInProcessRun run;
    run.nullDevice = true; // reads the game, not the screen
    run.frame = NavFrame;
    run.beforeQuit = NavPathBack;
    run.user = &nav;
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=navfixture"}, {world.Dir()})) << "no window";
    ASSERT_EQ(run.failure, "");
    EXPECT_TRUE(nav.hadCollisionWorld) << "the builder got no simulation world";
    EXPECT_GE(nav.tilesCommitted, 4u);
    EXPECT_GT(nav.meshLayerVertices, 0u) << "the mesh layer captured nothing";
    ASSERT_EQ(nav.status, PATH_COMPLETE);
    ASSERT_GE(nav.knots, 2u);
    // The ends snap onto the floor's top near the asked points.
    EXPECT_NEAR(nav.first.position[0], -8.0f, 0.3f);
    EXPECT_NEAR(nav.first.position[2], -8.0f, 0.3f);
    EXPECT_NEAR(nav.first.position[1], 0.0f, 0.3f);
    EXPECT_NEAR(nav.last.position[0], 8.0f, 0.3f);
    EXPECT_NEAR(nav.last.position[2], 8.0f, 0.3f);
}

TEST(KorvoWorldNavigation, TheFixtureWorldRunsToItsTimeoutAndLogsCommittedTiles)
{
    KorvoWorldRun world("korvo-navfixture");
    ASSERT_TRUE(world.Made());
    ASSERT_TRUE(WriteFixtureWorld(world));
    std::string output;
    const int status = world.Run("navfixture", {"timeout=3"}, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(KorvoWorldRun::Running("navfixture")), std::string::npos) << output;
    EXPECT_NE(output.find("RecastBuilder: tile"), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
