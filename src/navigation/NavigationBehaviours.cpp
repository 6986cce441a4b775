// The navigation behaviours across the node's stages, their tasks, and the class registration.
#include "navigation/NavigationBehaviours.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "navigation/NavBuildLimits.h"
#include "navigation/NavigationParams.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/TypeRegistry.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"
#include "world/Transform.h"

namespace tarsktech::gameai
{

namespace
{

std::atomic<NavSimulationWorldOfFn> sWorldOf{nullptr};

// Returns the behaviour's class data as P only when the entity class exists, its class hash is the
// expected one and its data is at least sizeof(P) bytes. Otherwise it returns null and the caller
// skips its setup. For example, a path finder whose entity class carries the builder hash gets
// null.
template <class P> P* NbParams(CFBehaviour* b, uint32_t classHash)
{
    CFEntityClass* e = b->GetEntityClass(1);
    if (!e || e->classHash != classHash || e->dataSize < sizeof(P))
        return nullptr;
    return reinterpret_cast<P*>(e->ParamData());
}

// Copies x, y and z of the committed transform into out. It answers false, leaving out as it was,
// for a null node, an invalid node or a node with no committed transform.
bool NbPosition(CFWorldNode* node, float* out)
{
    if (!node || !node->IsValid() || !node->CommittedTransform())
        return false;
    const Vec4& p = node->CommittedTransform()->position;
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    return true;
}

// This is the pool-4 entry for a builder. Word 0 of the context carries the NavTaskHolder. The
// budget clock is restarted on each run, so the budget bounds only this run. The time used is
// whatever the main thread last stored.
void NbBuilderTask(TaskContext* context)
{
    auto* holder = reinterpret_cast<NavTaskHolder*>(context->words[0]);
    auto* builder = static_cast<RecastBuildContext*>(holder->target);
    if (holder->budget)
        holder->budget->Start();
    builder->Update(holder->time.load(), holder->budget, holder->runFlags);
}

// These must equal the classHash values that kClasses in NavigationParams.cpp gives the same three
// classes, or NbParams returns null.
constexpr uint32_t kBuilderClass = 0x49CD362Cu;
constexpr uint32_t kJumpLinkClass = 0x2904741Fu;
constexpr uint32_t kPathFinderClass = 0xB30071A3u;

// The first builder setting outside the ranges the libraries take is refused with one log line naming it.
bool NbSettingsUsable(const RecastBuilderParams& p, const float* bmin, const float* bmax)
{
    // Cell size and cell height are checked first because NavPlanGrid and NavAgentCellsFit take
    // them below. The form !(x > 0) refuses 0 and negative values.
    if (!std::isfinite(p.cellSize) || !(p.cellSize > 0.0f))
    {
        qkLog("RecastBuilder: m_CellSize %g refused: it must be finite and above 0; nothing is built\n",
              double(p.cellSize));
        return false;
    }
    if (!std::isfinite(p.cellHeight) || !(p.cellHeight > 0.0f))
    {
        qkLog("RecastBuilder: m_CellHeight %g refused: it must be finite and above 0; nothing is built\n",
              double(p.cellHeight));
        return false;
    }
    const NavGridPlan plan = NavPlanGrid(bmin, bmax, p.tileSize, p.cellSize, p.actorRadius);
    // The comparisons are negated so that a NaN in the plan also fails them. Two cases are
    // refused: a tile narrower than one cell (tileCells below 1), and a bordered width above
    // kNavMaxTileCells.
    if (!(plan.tileCells >= 1.0f) || !(plan.widthCells <= kNavMaxTileCells))
    {
        qkLog("RecastBuilder: m_CellSize %g refused: a tile %g across is %g cells wide, %g with its border "
              "(at least 1, at most %g with it); nothing is built\n",
              double(p.cellSize), double(plan.tileSize), double(plan.tileCells), double(plan.widthCells),
              double(kNavMaxTileCells));
        return false;
    }
    if (!NavAgentCellsFit(p.actorHeight, p.actorMaxClimb, p.cellHeight))
    {
        qkLog("RecastBuilder: m_CellHeight %g refused: the actor's height or climb overflows in cells; "
              "nothing is built\n",
              double(p.cellHeight));
        return false;
    }
    // The tile counts are printed with %.0f, so the product is formed in floating point rather
    // than in a possibly overflowing integer.
    if (!(plan.tilesX * plan.tilesY <= kNavMaxTiles))
    {
        qkLog(
            "RecastBuilder: m_TileSize %g refused: it cuts the world into %.0f x %.0f tiles (at most %.0f); "
            "nothing is built\n",
            double(p.tileSize), plan.tilesX, plan.tilesY, kNavMaxTiles);
        return false;
    }
    // Both ends of the range are allowed.
    if (p.maxVertsPerPoly < kNavMinVertsPerPoly || p.maxVertsPerPoly > kNavMaxVertsPerPoly)
    {
        qkLog("RecastBuilder: m_MaxVertsPerPoly %d refused: it must be %d to %d; nothing is built\n",
              p.maxVertsPerPoly, kNavMinVertsPerPoly, kNavMaxVertsPerPoly);
        return false;
    }
    // Both region sizes go through one check and one message format. The log names whichever of
    // the two fails first.
    const struct
    {
        const char* name;
        int32_t value;
    } regions[] = {{"m_MinRegionSize", p.minRegionSize}, {"m_MergeRegionSize", p.mergeRegionSize}};
    // The value is widened to int64 before abs, so even INT32_MIN has a magnitude. Only the
    // magnitude is bounded, because each size is squared into an area further down. For example,
    // -5 passes and gives 25.
    for (const auto& r : regions)
        if (std::abs(int64_t(r.value)) > kNavMaxRegionSize)
        {
            qkLog("RecastBuilder: %s %d refused: its square overflows (at most %d); nothing is built\n",
                  r.name, r.value, kNavMaxRegionSize);
            return false;
        }
    return true;
}

// This is the path finder's counterpart of NbBuilderTask. It takes the same holder layout but
// passes no run flags.
void NbPlannerTask(TaskContext* context)
{
    auto* holder = reinterpret_cast<NavTaskHolder*>(context->words[0]);
    auto* planner = static_cast<RecastPathPlanner*>(holder->target);
    if (holder->budget)
        holder->budget->Start();
    planner->Update(holder->time.load(), holder->budget);
}

} // namespace

// Only a builder's stage-0 initialise reads the lookup. An install after that takes effect at the
// next such initialise.
void SetNavSimulationWorldOf(NavSimulationWorldOfFn fn)
{
    sWorldOf.store(fn);
}

// ---- builder ----

BehaviourRecastBuilder::BehaviourRecastBuilder(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_RECAST_BUILDER)
{
    SetPhaseFlags(NODE_UPDATE, NODE_UPDATE);
}

// The task is stopped before the context is shut down, because the task's Update works on the
// context.
BehaviourRecastBuilder::~BehaviourRecastBuilder()
{
    StopTask();
    context.Shutdown();
}

const RecastBuilderParams* BehaviourRecastBuilder::Params()
{
    return NbParams<RecastBuilderParams>(this, kBuilderClass);
}

// Only stage 0 builds the context. Missing class data or a missing position leaves the context as
// it was.
void BehaviourRecastBuilder::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (stage != 0)
        return;
    const RecastBuilderParams* p = Params();
    float position[3] = {0, 0, 0};
    if (!p || !NbPosition(node, position))
        return;
    float bmin[3], bmax[3];
    // worldSize is a half-extent around the node, and only its first three components are read. A
    // node at the origin with the default 100 gives bounds from -100 to 100 on each axis.
    for (int i = 0; i < 3; ++i)
    {
        bmin[i] = position[i] - p->worldSize[i];
        bmax[i] = position[i] + p->worldSize[i];
    }
    // Refused settings stop the task and reset the context, so nothing built from earlier settings
    // carries on.
    if (!NbSettingsUsable(*p, bmin, bmax))
    {
        StopTask();
        context.Reset();
        return;
    }
    // The reference is copied because NodeReferenceFindBehaviour takes a non-const pointer, while
    // p is const.
    NodeReference simulationRef = p->simulation;
    CFBehaviour* simulation = NodeReferenceFindBehaviour(&simulationRef, BK_SIMULATION, node);
    NavSimulationWorldOfFn worldOf = sWorldOf.load();
    // The collision world is null when no simulation behaviour is found or no lookup has been
    // installed.
    SimulationWorld* collision = simulation && worldOf ? worldOf(simulation) : nullptr;
    // Negative counts count as 0. The extra slot is room for debugDraw, added below; with the
    // default maxPlugins 0 that slot is the only one.
    const uint32_t plugins = uint32_t(p->maxPlugins > 0 ? p->maxPlugins : 0) + 1;
    context.Initialise(collision, bmin, bmax, p->tileSize, p->cellSize, p->cellHeight, p->actorHeight,
                       p->actorRadius, p->actorMaxClimb, p->actorMaxSlope, plugins,
                       uint32_t(p->maxAreas > 0 ? p->maxAreas : 0),
                       uint32_t(p->maxJumpLinks > 0 ? p->maxJumpLinks : 0), nullptr, nullptr, 1);
    context.queryGroup = p->collisionGroup;
    context.queryMask = p->collisionMask;
    // These layers are replaced from debugFlags further down, where only the low 11 bits of
    // debugFlags are kept.
    debugDraw.SetEnabledLayers(0x400);
    debugDraw.SetNavMeshDrawFlags(1);
    bool added = false;
    // Every slot is scanned so that a repeated stage-0 initialise does not add debugDraw a second
    // time.
    for (uint32_t i = 0; i < context.pluginCapacity; ++i)
        added |= context.plugins[i] == &debugDraw;
    if (!added)
        context.AddPlugin(&debugDraw);
    // budgetMs is atomic because the pool task reads it while this thread writes it.
    budget.budgetMs = p->budget;
    context.config.maxEdgeLen = p->maxEdgeLength;
    context.detailErrorFactor = p->detailSampleMaxError;
    context.detailDistFactor = p->detailSampleDist;
    context.config.maxSimplificationError = p->maxSimplificationError;
    context.minRegionSize = p->minRegionSize;
    context.mergeRegionSize = p->mergeRegionSize;
    // Areas are the squares of the sizes, so minRegionSize 8 gives 64. NbSettingsUsable bounded
    // both sizes so the squares stay in range.
    context.config.minRegionArea = p->minRegionSize * p->minRegionSize;
    context.config.mergeRegionArea = p->mergeRegionSize * p->mergeRegionSize;
    context.config.maxVertsPerPoly = p->maxVertsPerPoly;
    // A sample distance below 0.9 turns detail sampling off (0). Otherwise it is scaled by
    // config.cs: with cs at 20, the default 6 gives 120.
    context.config.detailSampleDist =
        p->detailSampleDist < 0.9f ? 0.0f : context.config.cs * p->detailSampleDist;
    context.config.detailSampleMaxError = context.config.ch * p->detailSampleMaxError;
    context.trianglesPerCheck = p->trianglesPerCheck;
    debugDraw.SetEnabledLayers(uint16_t(p->debugFlags & 0x7FF));
    // useTask is set and the task started only after the context is fully configured, so the
    // task's first run sees every setting.
    useTask = p->useTask != 0;
    if (useTask)
        StartTask();
}

// The budget is passed only when useBudget is set. NAV_RUN_NO_COMMIT keeps the task from
// committing tiles; commits happen in Update on this thread.
void BehaviourRecastBuilder::StartTask()
{
    const RecastBuilderParams* p = Params();
    NavTaskStart(&task, &context, NavApplicationTime(), p && p->useBudget ? &budget : nullptr,
                 NAV_RUN_NO_COMMIT, "RecastBuilder", 1, NbBuilderTask);
}

void BehaviourRecastBuilder::StopTask()
{
    NavTaskStop(&task);
}

// Only a tasked builder is stopped here. The destructor stops the task in every case.
void BehaviourRecastBuilder::ShutdownStage(int32_t stage)
{
    if (stage == 0 && useTask)
        StopTask();
}

void BehaviourRecastBuilder::Update()
{
    const RecastBuilderParams* p = Params();
    if (!p)
        return;
    const double now = NavApplicationTime();
    if (useTask)
    {
        // With no running task (none started, or start failed) the builder does nothing.
        if (!task.task)
            return;
        // The task reads this time on its next run, which the kick at the end of Update starts.
        task.time.store(now);
        // While the task runs nothing of the context is touched here (a kick would change nothing).
        if (!qkIsTaskPoolIdle(kPathingPool))
            return;
    }
    // The count is taken before this frame's work so that a commit made here can be logged once.
    const uint32_t committed = context.tilesCommitted;
    if (!useTask)
    {
        // An untasked builder restarts its budget each frame and builds here, without committing.
        if (p->useBudget)
            budget.Start();
        context.Update(now, p->useBudget ? &budget : nullptr, NAV_RUN_NO_COMMIT);
    }
    // The mesh changes only while pool 4 is idle: a path finder's task may be reading it.
    if (context.state == 23 && context.error == NAV_ERR_NOT_FINISHED &&
        (!qkTaskPoolExists(kPathingPool) || qkIsTaskPoolIdle(kPathingPool)))
        context.Update(now, nullptr, NAV_RUN_COMMIT_ONLY);
    // This logs once per Update when the committed count changed, naming the context's current
    // tile.
    if (context.tilesCommitted != committed)
        qkLog("RecastBuilder: tile %d,%d committed (%u in all)\n", context.tileX, context.tileY,
              context.tilesCommitted);
    // With continuousUpdate set, all tiles are requested again on every frame.
    if (p->continuousUpdate)
        context.RequestAllTiles(nullptr);
    // The kick comes after this frame's main-thread work, so the task runs with the time stored
    // above.
    if (useTask)
        qkKickTaskPool(kPathingPool, 1, 1);
}

// ---- jump link ----

BehaviourRecastJumpLink::BehaviourRecastJumpLink(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_USER) {}

// This is stage 2, later than the builder's stage-0 setup. Both references are resolved from this
// node, and the target must be another jump link.
void BehaviourRecastJumpLink::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (stage != 2)
        return;
    RecastJumpLinkParams* p = NbParams<RecastJumpLinkParams>(this, kJumpLinkClass);
    if (!p)
        return;
    CFBehaviour* other = NodeReferenceFindBehaviour(&p->targetLink, BK_USER, node);
    CFBehaviour* found = NodeReferenceFindBehaviour(&p->recastBuilder, BK_RECAST_BUILDER, node);
    if (!other || !other->IsA(ClassNameHash()) || !found ||
        !found->IsA(BehaviourRecastBuilder::ClassNameHash()))
        return;
    auto* builder = static_cast<BehaviourRecastBuilder*>(found);
    float start[3], end[3];
    if (!NbPosition(node, start) || !NbPosition(other->node, end))
        return;
    // Directions other than 0 and 1 add no link. Direction 1 passes true to AddJumpLink.
    if (p->direction != 0 && p->direction != 1)
        return;
    // StopTask waits for pool 4, so the jump-link store is never changed while the builder's task
    // runs.
    builder->StopTask();
    // The header notes that -1 here means the store was full.
    linkId = builder->context.AddJumpLink(start, end, p->radius, p->direction == 1, uint8_t(p->areaType), 0);
    // A tasked builder would otherwise build no further tile.
    if (builder->useTask)
        builder->StartTask();
}

void BehaviourRecastJumpLink::ShutdownStage(int32_t stage)
{
    // Only stage 0 removes a link, and only when one was recorded.
    if (stage != 0 || linkId == 0)
        return;
    RecastJumpLinkParams* p = NbParams<RecastJumpLinkParams>(this, kJumpLinkClass);
    CFBehaviour* found = p ? NodeReferenceFindBehaviour(&p->recastBuilder, BK_RECAST_BUILDER, node) : nullptr;
    if (!found || !found->IsA(BehaviourRecastBuilder::ClassNameHash()))
        return;
    auto* builder = static_cast<BehaviourRecastBuilder*>(found);
    // The same stop, change, restart order is used as when the link was added.
    builder->StopTask();
    builder->context.RemoveJumpLink(uint32_t(linkId));
    // Clearing the id makes a later shutdown do nothing.
    linkId = 0;
    if (builder->useTask)
        builder->StartTask();
}

// ---- path finder ----

BehaviourRecastPathFinder::BehaviourRecastPathFinder(CFWorldNode* nodeIn)
    : CFBehaviour(nodeIn, BK_RECAST_PATH_FINDER)
{
    SetPhaseFlags(NODE_UPDATE, NODE_UPDATE);
}

// The task is stopped before the planner's records and buffers are freed, because the task reads
// them.
BehaviourRecastPathFinder::~BehaviourRecastPathFinder()
{
    StopTask();
    planner.FreeRecords();
    planner.FreeBuffers();
}

void BehaviourRecastPathFinder::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (stage != 2)
        return;
    RecastPathFinderParams* p = NbParams<RecastPathFinderParams>(this, kPathFinderClass);
    if (!p)
        return;
    CFBehaviour* found = NodeReferenceFindBehaviour(&p->recastBuilder, BK_RECAST_BUILDER, node);
    // source stays null unless the reference resolves to a builder. The planner then gets no
    // navigation source.
    source = found && found->IsA(BehaviourRecastBuilder::ClassNameHash())
                 ? static_cast<BehaviourRecastBuilder*>(found)
                 : nullptr;
    planner.SetNavigationSource(source ? &source->context : nullptr);
    // Request ids come from this behaviour's own generator.
    planner.idGenerator = &requestIds;
    budget.budgetMs = p->budget;
    useBudget = p->useBudget != 0;
    useTask = p->useTask != 0;
    // Any earlier task is stopped first. Locks are switched on before the new task starts, because
    // from then on the planner is used from pool 4 as well as this thread.
    if (useTask)
    {
        NavTaskStop(&task);
        planner.EnableLocks(true);
        NavTaskStart(&task, &planner, NavApplicationTime(), useBudget ? &budget : nullptr, 0, "PathFinder", 1,
                     NbPlannerTask);
    }
}

// Locks go off only after the task is stopped, when only this thread uses the planner.
void BehaviourRecastPathFinder::StopTask()
{
    NavTaskStop(&task);
    planner.EnableLocks(false);
}

void BehaviourRecastPathFinder::ShutdownStage(int32_t stage)
{
    if (stage == 0)
        StopTask();
}

// A tasked finder only stores the time and kicks pool 4; no planner work runs here. An untasked
// one restarts its budget and updates inline.
void BehaviourRecastPathFinder::Update()
{
    const double now = NavApplicationTime();
    if (useTask)
    {
        if (!task.task)
            return;
        task.time.store(now);
        qkKickTaskPool(kPathingPool, 1, 1);
        return;
    }
    if (useBudget)
        budget.Start();
    planner.Update(now, useBudget ? &budget : nullptr);
}

// ---- registration ----

int32_t RegisterNavigationClasses()
{
    // These tables are static one-record arrays, so they outlive this call.
    static ActionTableRecord sNoConditions[1] = {};
    static ActionTableRecord sNoActions[1] = {};
    RegisterConditionTable(kNavigationGroupKey, 1, sNoConditions);
    RegisterActionTable(kNavigationGroupKey, 1, sNoActions);
    // The three type records share the one parameter table.
    RegisterTypeTable(3, NavigationTypeRecords(), NavigationParamTable());
    RegisterBehaviourClass(
        "tarsktech::gameai::BehaviourRecastBuilder", uint32_t(sizeof(BehaviourRecastBuilder)),
        uint32_t(alignof(BehaviourRecastBuilder)), 0, CreateBehaviourOf<BehaviourRecastBuilder>);
    RegisterBehaviourClass(
        "tarsktech::gameai::BehaviourRecastJumpLink", uint32_t(sizeof(BehaviourRecastJumpLink)),
        uint32_t(alignof(BehaviourRecastJumpLink)), 0, CreateBehaviourOf<BehaviourRecastJumpLink>);
    RegisterBehaviourClass(
        "tarsktech::gameai::BehaviourRecastPathFinder", uint32_t(sizeof(BehaviourRecastPathFinder)),
        uint32_t(alignof(BehaviourRecastPathFinder)), 0, CreateBehaviourOf<BehaviourRecastPathFinder>);
    // The pool is made only once. The answer is 1 when the pool already exists, otherwise whatever
    // qkCreateTaskPool returns.
    if (qkTaskPoolExists(kPathingPool))
        return 1;
    return qkCreateTaskPool(kPathingPool, 0, "Pathing");
}

} // namespace tarsktech::gameai
