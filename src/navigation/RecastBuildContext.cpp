// The build context: set-up, the update loop, tile requests, plug-ins, reset and the library's
// allocation hooks.
#include "navigation/RecastBuildContext.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <RecastAlloc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kernel/qkKernel.h"
#include "kernel/qkMemory.h"
#include "navigation/NavBuildLimits.h"
#include "navigation/NavTimeBudget.h"

namespace tarsktech::gameai
{

namespace
{

// The base descriptor: PathingAllocDesc returns it, and both library descriptors start as copies
// of it.
AllocDesc sPathing{nullptr, "Pathing", 1, 255, 3, nullptr};
// The libraries' descriptors; written at initialisation on the main thread.
AllocDesc sDetourDesc = sPathing;
AllocDesc sRecastDesc = sPathing;

// The library hands (size, hint) only: no source file or line reaches the engine allocation.
void* RbcDetourAlloc(size_t size, dtAllocHint)
{
    // The hint is ignored, and every Detour block is charged to whatever sDetourDesc holds at the
    // time of the call, so a later SetAllocators redirects later allocations only.
    return qkAllocate(size, &sDetourDesc, QK_KIND_RAW, 0, nullptr, 0, 1);
}
void* RbcRecastAlloc(size_t size, rcAllocHint)
{
    return qkAllocate(size, &sRecastDesc, QK_KIND_RAW, 0, nullptr, 0, 1);
}
// One free hook serves both libraries; qkFree takes no descriptor, so it does not matter which
// descriptor a block was allocated under.
void RbcFree(void* pointer)
{
    qkFree(pointer);
}

// A trampoline for the simulation's removal callback; user is the context that registered the
// listener, and the call is forwarded to its OnBodyRemoved.
void RbcBodyRemoved(SimulationWorld*, SimulationBody* body, void* user)
{
    static_cast<RecastBuildContext*>(user)->OnBodyRemoved(body);
}

uint32_t RbcNextPow2(uint32_t v)
{
    v--;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

// Floor of log2 by repeated halving: 8 gives 3 and 9 gives 3, while 0 and 1 give 0.
uint32_t RbcLog2(uint32_t v)
{
    uint32_t r = 0;
    while (v > 1)
    {
        v >>= 1;
        ++r;
    }
    return r;
}

// Grow-only resize. A wanted of 0 frees the array and zeroes the capacity. A wanted at or below
// the current capacity keeps the larger array. Otherwise the old elements are copied into a new,
// larger block. If that allocation fails, the array and capacity are left as they were and false
// is returned.
template <class T> bool RbcResizeArray(T*& array, uint32_t& capacity, uint32_t wanted)
{
    if (wanted == 0)
    {
        qkFree(array);
        array = nullptr;
        capacity = 0;
        return true;
    }
    if (wanted <= capacity && array)
        return true;
    T* made = static_cast<T*>(qkAllocate(sizeof(T) * wanted, PathingAllocDesc(), QK_KIND_RAW, 0, nullptr, 0, 1));
    if (!made)
        return false;
    // The new tail is zeroed, so new plug-in slots read as null; AddPlugin relies on this to find
    // free slots.
    std::memset(static_cast<void*>(made), 0, sizeof(T) * wanted);
    if (array)
        std::memcpy(static_cast<void*>(made), array, sizeof(T) * capacity);
    qkFree(array);
    array = made;
    capacity = wanted;
    return true;
}

} // namespace

// Returns the base descriptor, not the per-library copies that SetAllocators overwrites.
const AllocDesc* PathingAllocDesc()
{
    return &sPathing;
}

// ---- library context ----

NavLibContext::NavLibContext() : rcContext(false)
{
    enableLog(false);
    enableTimer(false);
    doResetTimers();
}

void NavLibContext::doResetTimers()
{
    // An accumulated value of -1 marks a label that has not been stopped since the reset;
    // doStopTimer replaces it instead of adding to it.
    for (int i = 0; i < RC_MAX_TIMERS; ++i)
    {
        accumulated[i] = -1;
        started[i] = 0;
    }
}

void NavLibContext::doStartTimer(const rcTimerLabel label)
{
    started[label] = qkKernelTicksNow();
}

void NavLibContext::doStopTimer(const rcTimerLabel label)
{
    // The tick difference is converted to milliseconds and then to whole nanoseconds: 2.5 ms
    // becomes 2,500,000 ns.
    const double ms = qkKernelTicksToMilliseconds(qkKernelTicksNow() - started[label]);
    const int64_t ns = int64_t(ms * 1.0e6);
    accumulated[label] = accumulated[label] < 0 ? ns : accumulated[label] + ns;
}

int NavLibContext::doGetAccumulatedTime(const rcTimerLabel label) const
{
    // Reports nanoseconds narrowed to int, or -1 for a label that has not been timed since the
    // last reset.
    return int(accumulated[label]);
}

// ---- context ----

RecastBuildContext::RecastBuildContext()
{
    // Defaults that Initialise leaves untouched; they must be set before Initialise if other
    // values are wanted.
    config.maxEdgeLen = 10;
    config.maxSimplificationError = 1.3f;
    config.maxVertsPerPoly = 6;
    removalListener.callback = RbcBodyRemoved;
    removalListener.user = this;
    // These descriptors are file-wide statics shared by every context, so constructing a context
    // undoes any earlier SetAllocators.
    sDetourDesc = sPathing;
    sRecastDesc = sPathing;
}

RecastBuildContext::~RecastBuildContext()
{
    Shutdown();
}

// A null argument keeps the current descriptor for that library. Both libraries' hooks are
// re-registered on every call, and because the descriptors are shared, the change applies to every
// context.
void RecastBuildContext::SetAllocators(const AllocDesc* detourDesc, const AllocDesc* recastDesc)
{
    if (detourDesc)
        sDetourDesc = *detourDesc;
    if (recastDesc)
        sRecastDesc = *recastDesc;
    dtAllocSetCustom(RbcDetourAlloc, RbcFree);
    rcAllocSetCustom(RbcRecastAlloc, RbcFree);
}

// The code is stored even when it is NONE or NOT_FINISHED, but plug-ins hear only of real errors.
// pluginEvents is the OR of all plug-in masks, so it allows the per-slot scan to be skipped.
void RecastBuildContext::SetError(int32_t code)
{
    error = code;
    if (code == NAV_ERR_NONE || code == NAV_ERR_NOT_FINISHED || !(pluginEvents & NAV_EVENT_ERROR))
        return;
    for (uint32_t i = 0; i < pluginCapacity; ++i)
        if (plugins[i] && (plugins[i]->eventMask & NAV_EVENT_ERROR))
            plugins[i]->OnError(this, code);
}

// Releases the jump links, the plug-in and area arrays and the tile array, and clears the event
// mask; the navigation mesh is left to Reset.
void RecastBuildContext::FreeStorage()
{
    jumpLinks.Clear();
    qkFree(plugins);
    plugins = nullptr;
    pluginCapacity = 0;
    pluginEvents = 0;
    qkFree(areas);
    areas = nullptr;
    areaCapacity = areaCount = 0;
    qkFree(tiles);
    tiles = nullptr;
}

int32_t RecastBuildContext::Initialise(SimulationWorld* world, const float* boxMin, const float* boxMax,
                                       float tileSize, float cellSize, float cellHeight, float agentHeightIn,
                                       float agentRadiusIn, float agentMaxClimbIn, float agentMaxSlopeIn,
                                       uint32_t pluginSlots, uint32_t areaSlots, uint32_t jumpLinkSlots,
                                       const AllocDesc* detourDesc, const AllocDesc* recastDesc,
                                       int32_t partitioningIn)
{
    // Nothing is touched without a world; the error is recorded and returned at once.
    if (!world)
    {
        SetError(NAV_ERR_NO_WORLD);
        return error;
    }
    error = NAV_ERR_NONE;
    // The hooks are installed before any allocation below, so the library allocations that follow
    // use the chosen descriptors.
    SetAllocators(detourDesc, recastDesc);
    for (double& c : stepCost)
        c = 0.0;
    for (double& c : shapeCost)
        c = 0.0;
    // The removal listener is moved only when the world changes; a set-up on the same world keeps
    // the existing registration.
    if (world != collisionWorld)
    {
        qSimulationRemoveListener(&removalListener);
        removalListener.callback = RbcBodyRemoved;
        removalListener.user = this;
        qSimulationAddRemoveListener(world, &removalListener);
        collisionWorld = world;
    }
    partitioning = partitioningIn;

    // The jump-link store uses the explicit Detour descriptor if one was given, and otherwise the
    // current one.
    if (!jumpLinks.Resize(jumpLinkSlots, detourDesc ? detourDesc : &sDetourDesc))
    {
        FreeStorage();
        SetError(NAV_ERR_JUMP_LINKS);
        return error;
    }
    if (!RbcResizeArray(plugins, pluginCapacity, pluginSlots))
    {
        FreeStorage();
        SetError(NAV_ERR_PLUGINS);
        return error;
    }
    uint32_t areaSize = areaCapacity;
    // The arrays never shrink. Only areaSlots of 0 frees the array and zeroes the capacity, and
    // the clamp below then drops areaCount to 0 as well.
    if (!RbcResizeArray(areas, areaSize, areaSlots))
    {
        FreeStorage();
        SetError(NAV_ERR_AREAS);
        return error;
    }
    areaCapacity = areaSize;
    if (areaCount > areaCapacity)
        areaCount = areaCapacity;

    // A set-up starts from nothing.
    Reset();
    for (int i = 0; i < 3; ++i)
    {
        bmin[i] = boxMin[i];
        bmax[i] = boxMax[i];
    }
    // The tile is at most as large as the box plus 0.49 in x and in z. For example, a box 10 wide
    // in x and 30 in z with tileSize 32 gives min(32, 10.49, 30.49) = 10.49, so a small box gets a
    // single tile.
    tileSize = std::fmin(tileSize, std::fmin(bmax[0] - bmin[0] + 0.49f, bmax[2] - bmin[2] + 0.49f));
    agentHeight = agentHeightIn;
    agentRadius = agentRadiusIn;
    agentMaxClimb = agentMaxClimbIn;
    agentMaxSlope = agentMaxSlopeIn;
    // The maximum slope is given in degrees; 45 gives a threshold of about 0.707.
    walkableThreshold = std::cos(agentMaxSlope / 180.0f * float(M_PI));

    // Checked before anything narrows to int: a tile wider than the library's span index takes, more
    // tiles than polygon references tell apart, an agent too tall in cells or an area that overflows.
    if (cellSize > 0.0f)
    {
        const NavGridPlan plan = NavPlanGrid(bmin, bmax, tileSize, cellSize, agentRadius);
        if (!(plan.widthCells <= kNavMaxTileCells))
        {
            SetError(NAV_ERR_CELL_SIZE);
            return error;
        }
        if (!(plan.tilesX * plan.tilesY <= kNavMaxTiles))
        {
            SetError(NAV_ERR_TILES);
            return error;
        }
    }
    if (cellHeight > 0.0f && !NavAgentCellsFit(agentHeight, agentMaxClimb, cellHeight))
    {
        SetError(NAV_ERR_CELL_SIZE);
        return error;
    }
    // The values are widened to int64 before abs, so even the most negative int gives a positive
    // magnitude to compare.
    if (std::abs(int64_t(minRegionSize)) > kNavMaxRegionSize ||
        std::abs(int64_t(mergeRegionSize)) > kNavMaxRegionSize)
    {
        SetError(NAV_ERR_REGIONS);
        return error;
    }

    int gridW = 0, gridH = 0;
    // The cells per tile are truncated. With tileSize 10.49 and cellSize 0.3, this gives 34 cells
    // and tileWorldSize 10.2, so a tile can come out smaller than requested.
    const int cells = cellSize > 0.0f ? int(tileSize / cellSize) : 0;
    if (cellSize > 0.0f)
        rcCalcGridSize(bmin, bmax, cellSize, &gridW, &gridH);
    tileWorldSize = cellSize * float(cells);
    // A ceiling division covers the whole grid: gridW 100 with 34 cells per tile gives (100 + 33)
    // / 34 = 3 tiles.
    tilesX = cells > 0 ? (gridW + cells - 1) / cells : 0;
    tilesY = cells > 0 ? (gridH + cells - 1) / cells : 0;
    const uint32_t tileCount = uint32_t(tilesX > 0 ? tilesX : 0) * uint32_t(tilesY > 0 ? tilesY : 0);
    // 22 bits are split between tile and polygon indices. For 9 tiles, 9 rounds up to 16, which
    // needs 4 tile bits and leaves 18 polygon bits. The cap of 14 keeps at least 8 bits for
    // polygons.
    uint32_t tileBits = RbcLog2(RbcNextPow2(tileCount > 0 ? tileCount : 1));
    if (tileBits > 14)
        tileBits = 14;
    const uint32_t polyBits = 22 - tileBits;

    navMesh = dtAllocNavMesh();
    if (!navMesh)
    {
        FreeStorage();
        SetError(NAV_ERR_NAVMESH_ALLOC);
        return error;
    }
    dtNavMeshParams params{};
    rcVcopy(params.orig, bmin);
    params.tileWidth = tileWorldSize;
    params.tileHeight = tileWorldSize;
    params.maxTiles = int(1u << tileBits);
    params.maxPolys = int(1u << polyBits);
    if (!dtStatusSucceed(navMesh->init(&params)))
    {
        dtFreeNavMesh(navMesh);
        navMesh = nullptr;
        SetError(NAV_ERR_NAVMESH_INIT);
        return error;
    }
    // At least one element is allocated even when there are no tiles (cellSize 0), so tiles is
    // non-null; RequestAllTiles then loops zero times.
    tiles = static_cast<NavBuildTile*>(
        qkAllocate(sizeof(NavBuildTile) * (tileCount ? tileCount : 1), PathingAllocDesc(), QK_KIND_RAW, 0, nullptr, 0, 1));
    if (!tiles)
    {
        dtFreeNavMesh(navMesh);
        navMesh = nullptr;
        SetError(NAV_ERR_TILES);
        return error;
    }
    for (uint32_t i = 0; i < tileCount; ++i)
        tiles[i] = NavBuildTile{};

    config.cs = cellSize;
    config.ch = cellHeight;
    config.walkableSlopeAngle = agentMaxSlope;
    // Height is rounded up and climb is rounded down, so the agent never gets less clearance or
    // more climb than given. With cellHeight 0.2, an agentHeight of 2 gives 10 cells and a
    // maxClimb of 0.5 gives 2.
    config.walkableHeight = cellHeight > 0.0f ? int(std::ceil(agentHeight / cellHeight)) : 0;
    config.walkableClimb = cellHeight > 0.0f ? int(std::floor(agentMaxClimb / cellHeight)) : 0;
    config.walkableRadius = cellSize > 0.0f ? int(std::ceil(agentRadius / cellSize)) : 0;
    // The border is the radius in cells plus 3, and the build grid adds it on both sides: 34 tile
    // cells with a radius of 2 give 34 + 2 × 5 = 44.
    config.borderSize = config.walkableRadius + 3;
    config.tileSize = cells;
    config.width = config.tileSize + 2 * config.borderSize;
    config.height = config.tileSize + 2 * config.borderSize;
    // Region sizes are given as a side length and squared into an area: 8 becomes 64 cells.
    config.minRegionArea = minRegionSize * minRegionSize;
    config.mergeRegionArea = mergeRegionSize * mergeRegionSize;
    // A factor below 0.9 turns detail sampling off. Otherwise the sample distance is the cell size
    // times the factor: the default of 6 with cellSize 0.3 gives 1.8.
    config.detailSampleDist = detailDistFactor < 0.9f ? 0.0f : cellSize * detailDistFactor;
    config.detailSampleMaxError = cellHeight * detailErrorFactor;
    rcVcopy(config.bmin, bmin);
    rcVcopy(config.bmax, bmax);
    // State 1 is where Step begins; the commit count restarts with each set-up.
    state = 1;
    tilesCommitted = 0;
    return error;
}

// Does nothing before Initialise or after Reset. A tile that is already requested keeps its
// original time, but every tile's priority is overwritten. Plug-ins hear of each tile once, when
// it is first requested.
void RecastBuildContext::RequestAllTiles(NavTilePriority* priority)
{
    if (state == 0 || !tiles)
        return;
    const double now = qkKernelTicksToMilliseconds(qkKernelTicksNow());
    for (int32_t x = 0; x < tilesX; ++x)
        for (int32_t y = 0; y < tilesY; ++y)
        {
            // The tiles are stored row by row, with x varying fastest.
            NavBuildTile& t = tiles[x + y * tilesX];
            if (t.requestTime == 0.0)
            {
                // A request at tick 0 still counts as one.
                t.requestTime = now > 0.0 ? now : 1.0e-9;
                if (pluginEvents & NAV_EVENT_TILE_REQUESTED)
                    for (uint32_t i = 0; i < pluginCapacity; ++i)
                        if (plugins[i] && (plugins[i]->eventMask & NAV_EVENT_TILE_REQUESTED))
                            plugins[i]->OnTileRequested(this, x, y);
            }
            t.priority = priority;
        }
}

// Takes the first free slot and returns 0 when every slot is full. The plug-in must be non-null,
// because its mask is read at once. Its events are OR-ed into pluginEvents, which only FreeStorage
// clears.
int32_t RecastBuildContext::AddPlugin(NavBuildPlugin* plugin)
{
    for (uint32_t i = 0; i < pluginCapacity; ++i)
        if (!plugins[i])
        {
            plugins[i] = plugin;
            pluginEvents |= plugin->eventMask;
            return 1;
        }
    return 0;
}

// Plug-ins are told before the mesh and tiles are released, and they are told even when nothing is
// set up (state 0). Because Initialise calls Reset after sizing the arrays, plug-ins stay
// registered across set-ups.
void RecastBuildContext::Reset()
{
    if (pluginEvents & NAV_EVENT_RESET)
        for (uint32_t i = 0; i < pluginCapacity; ++i)
            if (plugins[i] && (plugins[i]->eventMask & NAV_EVENT_RESET))
                plugins[i]->OnReset(this);
    if (state != 0)
    {
        ReleaseTile();
        dtFreeNavMesh(navMesh);
        navMesh = nullptr;
        qkFree(tiles);
        tiles = nullptr;
    }
    state = 0;
    error = 0;
}

// Reset has to run before FreeStorage, because it walks the plug-in array that FreeStorage frees.
void RecastBuildContext::Shutdown()
{
    Reset();
    FreeStorage();
    qSimulationRemoveListener(&removalListener);
    collisionWorld = nullptr;
}

int32_t RecastBuildContext::Update(double time, NavTimeBudget* budget, uint32_t runFlags)
{
    // A commit-only call does nothing unless the build is waiting in state 23, and then returns 4.
    if ((runFlags & NAV_RUN_COMMIT_ONLY) && state != 23)
        return 4;
    // A standing error blocks every update until Initialise or Reset clears it; NOT_FINISHED does
    // not block.
    if (error != NAV_ERR_NONE && error != NAV_ERR_NOT_FINISHED)
        return error;
    // An exhausted budget returns 0 without stepping, rather than the current state.
    if (!NavBudgetAllows(budget, 0.0))
        return 0;
    error = NAV_ERR_NONE;
    for (;;)
    {
        const int32_t before = state;
        const uint64_t start = qkKernelTicksNow();
        Step(time, budget, runFlags);
        const double ms = qkKernelTicksToMilliseconds(qkKernelTicksNow() - start);
        // An exponential moving average that gives the newest timing a weight of 0.1: a previous
        // 2.0 ms and a step of 12 ms give 0.1 × 12 + 0.9 × 2 = 3.0.
        if (before >= 0 && before < kStateCount)
            stepCost[before] = 0.1f * ms + 0.9f * stepCost[before];
        // The loop stops when a step made no progress, raised an error, or when only one step (or
        // a commit) was asked for.
        if (state == before || error != NAV_ERR_NONE || (runFlags & (NAV_RUN_ONE_STEP | NAV_RUN_COMMIT_ONLY)))
            break;
        // The expected cost of the next state is checked against the budget before that state
        // runs; a state outside the table is always tried.
        if (state >= 0 && state < kStateCount && !NavBudgetAllows(budget, stepCost[state]))
            break;
    }
    return state;
}

int32_t RecastBuildContext::AddJumpLink(const float* start, const float* end, float linkRadius, bool bothWays,
                                        uint8_t linkArea, uint32_t linkUserId)
{
    return jumpLinks.Add(start, end, linkRadius, bothWays ? 1 : 0, linkArea, 0, linkUserId);
}

void RecastBuildContext::RemoveJumpLink(uint32_t linkId)
{
    jumpLinks.Remove(linkId);
}

} // namespace tarsktech::gameai
