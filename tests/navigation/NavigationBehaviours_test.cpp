// The navigation behaviours on nodes of a code world: the builder from its entity class on the main
// thread and in pool 4, jump links added and removed through node references.
#include <gtest/gtest.h>

#include <DetourNavMesh.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "NavTestWorld.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"
#include "navigation/NavigationBehaviours.h"
#include "navigation/NavigationParams.h"
#include "navigation/PathKnotsDynamicAlloc.h"
#include "registry/WorldSystem.h"
#include "support/LogCapture.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{

using namespace tarsktech::gameai;

// The simulation-world hook is a captureless lambda and cannot reach the fixture, so it returns
// this global, which SetUp points at the fixture's simulation.
SimulationWorld* gSimulation = nullptr;

// A sector world with the tick hooks, the box query and the simulation-world hook set up for the
// navigation behaviours; the floor box gives the builder something to rasterise.
class NavBehaviours : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        saved = qkGetServiceHooks();
        KernelServiceHooks h = saved;
        h.ticksNow = navtest::ClockTicks;
        h.ticksToMilliseconds = [](uint64_t ticks) { return double(ticks); };
        qkSetServiceHooks(h);
        // Step 0 keeps the clock still; unlike NavWorld, Now is not reset here.
        navtest::Clock::Step() = 0;
        qSimulationWorldSetDefaults(&simulation);
        gSimulation = &simulation;
        SetNavSimulationWorldOf([](CFBehaviour*) { return gSimulation; });
        navtest::CurrentShapes() = &shapes;
        SetNavBoxQuery(navtest::ListQuery);
        shapes.boxes.reserve(8);
        // The floor spans -90 to 90 in x and z and has its top at y 0.
        shapes.boxes.push_back(ShapeBoxData{{-90, -10, -90, 1}, {90, 0, 90, 1}});
        NavShapeOwner floor;
        // The owner id is the box's own address, which stays fixed because boxes was reserved for
        // eight entries before this push_back.
        floor.owner = &shapes.boxes[0];
        floor.shapeType = ShapeBox;
        floor.shapeData = &shapes.boxes[0];
        shapes.owners.push_back(floor);
        BehavioursInstallNodeServiceHooks();
        CurrentWorldMode = world;
    }
    void TearDown() override
    {
        // TearDown undoes SetUp's hooks in reverse order before the sector world goes.
        CurrentWorldMode = nullptr;
        SetNavBoxQuery(nullptr);
        navtest::CurrentShapes() = nullptr;
        SetNavSimulationWorldOf(nullptr);
        qkSetServiceHooks(saved);
        SectorWorld::TearDown(); // the nodes go first: they still point at their behaviours
        // Behaviours are deleted only after SectorWorld::TearDown has removed the nodes that point
        // at them.
        for (CFBehaviour* b : made)
            delete b;
        made.clear();
        classes.clear(); // each went with its behaviour
    }
    // A named node at a position in the main sector.
    CFWorldNode* Place(const char* name, float x, float y, float z)
    {
        // The node is linked as a sibling of root and gets a pooled transform at (x, y, z, 1) as
        // its committed transform.
        CFWorldNode* n = MakeNode(name);
        n->LinkAsSibling(root, nullptr);
        Transform* t = TakePooledTransform();
        t->SetPosition(Vec4{x, y, z, 1});
        n->CommittedTransform() = t;
        return n;
    }
    // Creates an entity class from navigation type record `record` (0 builder, 1 jump link, 2 path
    // finder, as these tests use them), sized for the class plus its parameter data, attaches it
    // to b and returns that parameter block for the test to fill.
    template <class P> P* Data(uint32_t record, CFBehaviour* b)
    {
        const TypeTableRecord& rec = NavigationTypeRecords()[record];
        CFEntityClass* e =
            rec.create(nullptr, rec.Alignment(), uint32_t(sizeof(CFEntityClass)) + rec.DataSize());
        classes.push_back(e);
        b->entityClass = e;
        return reinterpret_cast<P*>(e->ParamData());
    }
    // The behaviour is kept in made so TearDown can delete it, and adding it to the node must
    // succeed.
    template <class B> B* Put(CFWorldNode* n)
    {
        B* b = new B(n);
        b->node = n;
        made.push_back(b);
        EXPECT_TRUE(n->Behaviours().AddBehaviour(b));
        return b;
    }
    static NodeReference Named(const char* name)
    {
        // The reference carries only the name's hash; the index, handle and pointer fields hold
        // empty values.
        return NodeReference{qkNameHash(name), 0, kNoNodeHandle, 0, nullptr};
    }

    // Places a node "sim" with a simulation attachment and a node "builder", builds the tree so
    // both can be found by name, then gives the builder parameters that name "sim", allow two jump
    // links and six vertices a polygon.
    BehaviourRecastBuilder* Builder(bool useTask)
    {
        CFWorldNode* sim = Place("sim", 0, 0, 0);
        Attach(sim, "simulation", BK_SIMULATION);
        CFWorldNode* n = Place("builder", 0, 0, 0);
        world->BuildNodeTree();
        auto* b = Put<BehaviourRecastBuilder>(n);
        RecastBuilderParams* p = Data<RecastBuilderParams>(0, b);
        p->simulation = Named("sim");
        p->useTask = useTask ? 1 : 0;
        p->continuousUpdate = 1;
        p->maxJumpLinks = 2;
        p->maxVertsPerPoly = 6;
        return b;
    }

    KernelServiceHooks saved{};
    SimulationWorld simulation{};
    navtest::ShapeList shapes;
    std::vector<CFBehaviour*> made;
    std::vector<CFEntityClass*> classes;
};

TEST_F(NavBehaviours, BuilderOnTheMainThreadBuildsOnlyOnceTilesAreRequested)
{
    BehaviourRecastBuilder* b = Builder(false);
    // After InitialiseStage the context is set up (state 1, the fixture's simulation, six vertices
    // a polygon) but no tile has been committed yet.
    b->InitialiseStage(world, 0);
    EXPECT_EQ(b->context.state, 1);
    EXPECT_EQ(b->context.collisionWorld, &simulation);
    EXPECT_EQ(b->context.pluginCapacity, 1u) << "m_MaxPlugins 0 still leaves one slot";
    EXPECT_EQ(b->context.config.maxVertsPerPoly, 6);
    EXPECT_EQ(b->context.tilesCommitted, 0u);
    // At most 40 updates, stopping at the first committed tile.
    for (int i = 0; i < 40 && b->context.tilesCommitted == 0; ++i)
        b->Update();
    EXPECT_EQ(b->context.tilesCommitted, 1u);
    // The committed tile is the one at tile (0, 0), layer 0.
    ASSERT_NE(b->context.navMesh->getTileAt(0, 0, 0), nullptr);
}

TEST_F(NavBehaviours, SettingsOutsideTheLibrariesRangesAreRefusedWithOneLineNamingThem)
{
    struct Row
    {
        const char* what;
        void (*set)(RecastBuilderParams&);
        const char* named; // null: the settings build
    };
    // Each row either leaves the defaults, which must build one tile without a refusal, or breaks
    // one setting, which must be refused on a single log line naming its parameter.
    const Row rows[] = {
        {"the defaults", [](RecastBuilderParams&) {}, nullptr},
        {"tiny cell size", [](RecastBuilderParams& p) { p.cellSize = 1e-6f; }, "m_CellSize"},
        {"huge cell size", [](RecastBuilderParams& p) { p.cellSize = 1e30f; }, "m_CellSize"},
        {"NaN cell size", [](RecastBuilderParams& p) { p.cellSize = std::nanf(""); }, "m_CellSize"},
        {"negative cell size", [](RecastBuilderParams& p) { p.cellSize = -20; }, "m_CellSize"},
        {"zero cell height", [](RecastBuilderParams& p) { p.cellHeight = 0; }, "m_CellHeight"},
        {"NaN cell height", [](RecastBuilderParams& p) { p.cellHeight = std::nanf(""); }, "m_CellHeight"},
        {"tiny cell height", [](RecastBuilderParams& p) { p.cellHeight = 1e-30f; }, "m_CellHeight"},
        // 1310720 wide in tiles of one 20-unit cell: 65536 x 65536 tiles.
        {"65536 x 65536 tiles",
         [](RecastBuilderParams& p)
         {
             p.worldSize[0] = p.worldSize[2] = 655360;
             p.tileSize = 20;
         },
         "m_TileSize"},
        {"two vertices a polygon", [](RecastBuilderParams& p) { p.maxVertsPerPoly = 2; },
         "m_MaxVertsPerPoly"},
        {"seven vertices a polygon", [](RecastBuilderParams& p) { p.maxVertsPerPoly = 7; },
         "m_MaxVertsPerPoly"},
        {"minimum region 50000", [](RecastBuilderParams& p) { p.minRegionSize = 50000; }, "m_MinRegionSize"},
        {"merge region -50000", [](RecastBuilderParams& p) { p.mergeRegionSize = -50000; },
         "m_MergeRegionSize"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        // Each row gets a fresh fixture: the first TearDown undoes gtest's own SetUp, and gtest's
        // TearDown runs after the last row.
        TearDown();
        SetUp();
        BehaviourRecastBuilder* b = Builder(false);
        // The row changes the parameter block after Builder filled it and before InitialiseStage
        // reads it.
        r.set(*reinterpret_cast<RecastBuilderParams*>(b->entityClass->ParamData()));
        // The capture starts before InitialiseStage so the refusal, logged at that point or during
        // the updates, is in Text().
        LogCapture log;
        b->InitialiseStage(world, 0);
        for (int i = 0; i < 40 && b->context.tilesCommitted == 0; ++i)
            b->Update();
        const std::string& text = LogCapture::Text();
        if (!r.named)
        {
            EXPECT_EQ(text.find("refused"), std::string::npos) << text;
            EXPECT_EQ(b->context.tilesCommitted, 1u);
            continue;
        }
        // A refused builder stays in state 0 and never commits a tile.
        EXPECT_EQ(b->context.state, 0);
        EXPECT_EQ(b->context.tilesCommitted, 0u);
        const size_t at = text.find("refused");
        ASSERT_NE(at, std::string::npos) << text;
        // A second "refused" after the first would mean more than one line was logged.
        EXPECT_EQ(text.find("refused", at + 1), std::string::npos) << "one line: " << text;
        // The line runs from just after the newline before "refused" (or the text's start) to the
        // next newline; with "a\nrefused m_CellSize\n", at is 2, start 1, and the line is the 18
        // characters from 2 to 20.
        const size_t start = text.rfind('\n', at);
        const std::string line =
            text.substr(start == std::string::npos ? 0 : start + 1,
                        text.find('\n', at) - (start == std::string::npos ? 0 : start + 1));
        EXPECT_NE(line.find(r.named), std::string::npos) << line;
    }
}

TEST_F(NavBehaviours, BuilderCarriesItsDebugPluginWithTheLayersOfItsDebugFlags)
{
    BehaviourRecastBuilder* b = Builder(false);
    // Bits above 10 name no layer.
    reinterpret_cast<RecastBuilderParams*>(b->entityClass->ParamData())->debugFlags = 0xFC00;
    b->InitialiseStage(world, 0);
    ASSERT_EQ(b->context.pluginCapacity, 1u);
    EXPECT_EQ(b->context.plugins[0], &b->debugDraw);
    // 0xFC00 sets bits 10 to 15; only bit 10 names a layer, so 0x400 is kept.
    EXPECT_EQ(b->debugDraw.enabledLayers, 0x400);
    EXPECT_EQ(b->debugDraw.navMeshDrawFlags, 1);
    b->InitialiseStage(world, 0); // initialised again: still one plug-in
    EXPECT_EQ(b->context.plugins[0], &b->debugDraw);
    for (int i = 0; i < 40 && b->context.tilesCommitted == 0; ++i)
        b->Update();
    ASSERT_EQ(b->context.tilesCommitted, 1u);
    b->Update(); // the committed-tile event follows on the next step
    uint32_t vertices = 0;
    // Vertices written to layer 10 are summed over all its entries; any nonzero sum shows the
    // committed mesh reached the plug-in.
    for (uint32_t n : b->debugDraw.layers[10].written)
        vertices += n;
    EXPECT_GT(vertices, 0u) << "the committed mesh is captured";
}

TEST_F(NavBehaviours, BuilderWithoutASimulationStopsWithItsError)
{
    BehaviourRecastBuilder* b = Builder(false);
    // "nothing" names no node, so InitialiseStage stops with NAV_ERR_NO_WORLD and the following
    // Update commits nothing.
    reinterpret_cast<RecastBuilderParams*>(b->entityClass->ParamData())->simulation = Named("nothing");
    b->InitialiseStage(world, 0);
    EXPECT_EQ(b->context.error, NAV_ERR_NO_WORLD);
    b->Update();
    EXPECT_EQ(b->context.tilesCommitted, 0u);
}

TEST_F(NavBehaviours, JumpLinksFromTheirReferences)
{
    struct Row
    {
        const char* what;
        const char* target;
        const char* builder;
        int32_t direction;
        int32_t id;
    };
    // Directions 0 and 1 add link id 1; direction 2, a target node with no jump-link behaviour, or
    // a builder reference naming a node with no builder each add nothing.
    const Row rows[] = {
        {"two ways", "far", "builder", 1, 1},
        {"one way", "far", "builder", 0, 1},
        {"direction 2 adds nothing", "far", "builder", 2, 0},
        {"no target behaviour", "plain", "builder", 1, 0},
        {"no builder", "far", "far", 1, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        BehaviourRecastBuilder* b = Builder(false);
        // near sits at (10, 0, 10) and far at (10, 0, 60); plain has no behaviour, so naming it as
        // target finds no link.
        CFWorldNode* nearNode = Place("near", 10, 0, 10);
        CFWorldNode* farNode = Place("far", 10, 0, 60);
        Place("plain", 0, 0, 0);
        world->BuildNodeTree();
        b->InitialiseStage(world, 0);
        auto* link = Put<BehaviourRecastJumpLink>(nearNode);
        auto* other = Put<BehaviourRecastJumpLink>(farNode);
        // far gets a parameter block of its own that names no target.
        Data<RecastJumpLinkParams>(1, other);
        RecastJumpLinkParams* p = Data<RecastJumpLinkParams>(1, link);
        p->targetLink = Named(r.target);
        p->recastBuilder = Named(r.builder);
        p->direction = r.direction;
        p->radius = 7;
        // The links initialise at stage 2, after the builder at stage 0, so the builder's store
        // already exists.
        link->InitialiseStage(world, 2);
        other->InitialiseStage(world, 2);
        EXPECT_EQ(link->linkId, r.id);
        EXPECT_EQ(other->linkId, 0) << "the end that names no target adds nothing";
        EXPECT_EQ(b->context.jumpLinks.count, r.id ? 1u : 0u);
        if (r.id)
        {
            // Index 5 of the endpoints holds 60, the far node's z.
            EXPECT_EQ(b->context.jumpLinks.endpoints[5], 60.0f);
            EXPECT_EQ(b->context.jumpLinks.direction[0], uint8_t(r.direction));
            EXPECT_EQ(b->context.jumpLinks.radius[0], 7.0f);
        }
        // Shutting the link down clears its id and takes it out of the builder's store.
        link->ShutdownStage(0);
        EXPECT_EQ(link->linkId, 0);
        EXPECT_EQ(b->context.jumpLinks.count, 0u);
    }
}

TEST_F(NavBehaviours, TaskedBuilderKeepsBuildingAfterAJumpLinkChange)
{
    // Threads, the task system, the world system and the navigation classes (which register pool
    // 4) must exist before the workers are resized to two.
    ASSERT_EQ(qkInitThreads(), 1);
    ASSERT_EQ(qkInitTaskSystem(64, 8, 8), 1);
    InitWorldSystem();
    ASSERT_EQ(RegisterNavigationClasses(), 1);
    WorkerPool* workers = qkGetKernelWorkerPool();
    qkSetWantedWorkers(workers, 2);
    ASSERT_EQ(qkResizeWorkerPool(workers), 1);
    {
        BehaviourRecastBuilder* b = Builder(true);
        b->InitialiseStage(world, 0);
        ASSERT_NE(b->task.task, nullptr);
        // Each Update is followed by waiting for the pathing pool to go idle, at most 100000
        // times, so the loop ends idle.
        auto runUntil = [&](uint32_t tiles)
        {
            for (int i = 0; i < 100000 && b->context.tilesCommitted < tiles; ++i)
            {
                b->Update();
                NavWaitPathingIdle();
            }
        };
        runUntil(1);
        EXPECT_GE(b->context.tilesCommitted, 1u);

        // A jump link is added: the store changes with the pool idle, and the task runs again.
        CFWorldNode* a = Place("a", 10, 0, 10);
        CFWorldNode* c = Place("c", 10, 0, 50);
        world->BuildNodeTree();
        auto* link = Put<BehaviourRecastJumpLink>(a);
        auto* end = Put<BehaviourRecastJumpLink>(c);
        Data<RecastJumpLinkParams>(1, end);
        RecastJumpLinkParams* p = Data<RecastJumpLinkParams>(1, link);
        p->targetLink = Named("c");
        p->recastBuilder = Named("builder");
        // runUntil left the pool idle, so the store changes while no build task runs.
        link->InitialiseStage(world, 2);
        EXPECT_EQ(link->linkId, 1);
        ASSERT_NE(b->task.task, nullptr) << "the task is started again";
        const uint32_t before = b->context.tilesCommitted;
        // At least two more tiles must be committed after the change, showing the restarted task
        // keeps going.
        runUntil(before + 2);
        EXPECT_GE(b->context.tilesCommitted, before + 2);
        link->ShutdownStage(0);
        // Shutting the builder down drops its task.
        b->ShutdownStage(0);
        EXPECT_EQ(b->task.task, nullptr);
    }
    // Workers go to zero before the world system, threads and task system are shut down.
    qkSetWantedWorkers(workers, 0);
    qkResizeWorkerPool(workers);
    ShutdownWorldSystem();
    qkShutdownThreads();
    qkShutdownTaskSystem();
}

TEST_F(NavBehaviours, PathFinderPlansOnItsBuildersMesh)
{
    BehaviourRecastBuilder* b = Builder(false);
    b->InitialiseStage(world, 0);
    for (int i = 0; i < 40 && b->context.tilesCommitted == 0; ++i)
        b->Update();
    ASSERT_EQ(b->context.tilesCommitted, 1u);
    struct Row
    {
        const char* builder;
        int32_t status;
    };
    // Naming the builder plans a complete path on its mesh; naming "nothing" leaves the planner
    // without a mesh.
    const Row rows[] = {{"builder", PATH_COMPLETE}, {"nothing", PATH_NO_NAVMESH}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.builder);
        // A fresh finder node is placed and initialised for each row, and shut down at the row's
        // end.
        auto* pf = Put<BehaviourRecastPathFinder>(Place("finder", 0, 0, 0));
        world->BuildNodeTree();
        RecastPathFinderParams* p = Data<RecastPathFinderParams>(2, pf);
        p->recastBuilder = Named(r.builder);
        p->useTask = 0;
        pf->InitialiseStage(world, 2);
        // The planner's source is the builder's context only when the row names the builder.
        EXPECT_EQ(pf->planner.navSource, std::string(r.builder) == "builder" ? &b->context : nullptr);
        EXPECT_EQ(pf->planner.idGenerator, &pf->requestIds);
        pf->planner.scaleExtents = 1; // the floor's polygons lie a cell height above it
        Path* path = pf->planner.Acquire();
        PathAgentParams agent;
        agent.width = 4;
        agent.height = 100;
        // Start (-40, 0, -40), end (40, 0, 30), the agent, time 1.0, no flags, and the path to
        // fill.
        PathSubmission sub{{-40, 0, -40}, {40, 0, 30}, &agent, 1.0, 0, path, nullptr, nullptr};
        pf->planner.Submit(sub);
        // The first id taken from the finder's own generator is 1.
        EXPECT_EQ(path->RequestId(), 1);
        // With useTask 0 the planner runs inside this Update, so the status is final here.
        pf->Update();
        EXPECT_EQ(path->Status(), r.status);
        pf->ShutdownStage(0);
    }
}

// Pool 4 plans while the main thread submits, cancels, releases and forgets (run under TSan).
TEST_F(NavBehaviours, TaskedPathFinderPlansWhileTheMainThreadSubmits)
{
    ASSERT_EQ(qkInitThreads(), 1);
    ASSERT_EQ(qkInitTaskSystem(64, 8, 8), 1);
    InitWorldSystem();
    ASSERT_EQ(RegisterNavigationClasses(), 1);
    WorkerPool* workers = qkGetKernelWorkerPool();
    qkSetWantedWorkers(workers, 2);
    ASSERT_EQ(qkResizeWorkerPool(workers), 1);
    {
        // The builder runs on this thread to one tile; the finder keeps its default useTask and
        // plans in pool 4.
        BehaviourRecastBuilder* b = Builder(false);
        b->InitialiseStage(world, 0);
        for (int i = 0; i < 40 && b->context.tilesCommitted == 0; ++i)
            b->Update();
        ASSERT_EQ(b->context.tilesCommitted, 1u);
        auto* pf = Put<BehaviourRecastPathFinder>(Place("finder", 0, 0, 0));
        world->BuildNodeTree();
        RecastPathFinderParams* p = Data<RecastPathFinderParams>(2, pf);
        p->recastBuilder = Named("builder");
        pf->planner.scaleExtents = 1;
        pf->InitialiseStage(world, 2);
        ASSERT_NE(pf->task.task, nullptr);
        // With the task running the planner takes its locks.
        ASSERT_TRUE(pf->planner.LocksOn());

        // The filter is called from pool threads, so its counter is atomic; every polygon passes
        // and the cost is the distance in x plus the distance in z.
        struct CountingFilter : PathFilter
        {
            std::atomic<int> calls{0};
            int32_t Pass(const PathFilterPassRecord&) override
            {
                calls.fetch_add(1);
                return 1;
            }
            float Cost(const PathFilterCostRecord& r) override
            {
                calls.fetch_add(1);
                return std::fabs(r.to[0] - r.from[0]) + std::fabs(r.to[2] - r.from[2]);
            }
        } filter;
        PathAgentParams agent;
        agent.width = 4;
        agent.height = 100;
        agent.filter = &filter;
        std::vector<Path*> paths;
        for (int i = 0; i < 6; ++i)
            paths.push_back(pf->planner.Acquire());
        uint32_t seed = 7;
        // A fixed seed gives the same sequence of choices on every run; next(n) takes 15 bits of
        // the seed and returns 0 to n-1.
        auto next = [&seed](int n)
        {
            seed = seed * 214013u + 2531011u;
            return int((seed >> 16) & 0x7FFF) % n;
        };
        int finished = 0;
        for (int i = 0; i < 3000; ++i)
        {
            Path* path = paths[size_t(next(int(paths.size())))];
            // Status is read before the action, so finished counts paths seen complete or partial
            // at any point in the loop.
            const int32_t status = path->Status();
            if (status == PATH_COMPLETE || status == PATH_PARTIAL)
                ++finished;

            // Of eight choices, 0 cancels, 1 releases and reacquires, 2 forgets the filter, and 3
            // to 7 submit, so five in eight draws submit.
            switch (next(8))
            {
            case 0:
                path->Reset(1); // cancel
                break;
            case 1:
                pf->planner.Release(path);
                path = pf->planner.Acquire();
                break;
            case 2:
                pf->planner.ForgetObject(PathForgetRecord{nullptr, &filter, nullptr, nullptr, 1});
                break;
            default:
            {
                // x and z fall in -50 to 49, and the start and end mirror each other through the
                // origin.
                const float x = float(next(100) - 50), z = float(next(100) - 50);
                PathSubmission sub{{-x, 0, -z}, {x, 0, z}, &agent, double(i), 0, path, nullptr, nullptr};
                pf->planner.Submit(sub);
            }
            }
            // The task time is stored before the pool is kicked, so the task plans with this
            // step's time.
            pf->task.time.store(double(i));
            qkKickTaskPool(kPathingPool, 1, 0);
            // Now and then the planner is let run to the end of its update.
            if (i % 8 == 7)
                NavWaitPathingIdle();
        }
        // The pool must be idle before ShutdownStage drops the task and the locks.
        NavWaitPathingIdle();
        pf->ShutdownStage(0);
        EXPECT_EQ(pf->task.task, nullptr);
        EXPECT_FALSE(pf->planner.LocksOn());
        EXPECT_GT(finished, 0);
        // Without its task the planner finishes what is left on this thread.
        pf->planner.Update(1e6, nullptr);
        // Every record still held must have left the queued, in-progress, cancel-requested and
        // release-requested states.
        for (PathRequestRecord* r = pf->planner.FirstRecord(); r; r = r->next)
        {
            const int32_t s = r->path->Status();
            EXPECT_TRUE(s != PATH_QUEUED && s != PATH_IN_PROGRESS && s != PATH_CANCEL_REQUESTED &&
                        s != PATH_RELEASE_REQUESTED)
                << s;
        }
        b->ShutdownStage(0);
    }
    qkSetWantedWorkers(workers, 0);
    qkResizeWorkerPool(workers);
    ShutdownWorldSystem();
    qkShutdownThreads();
    qkShutdownTaskSystem();
}

} // namespace
