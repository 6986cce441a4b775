// The tiled navigation-mesh build: the build box is cut into square tiles, requested tiles are picked
// one at a time and each is built by a resumable state machine whose steps a time budget bounds. A
// finished tile replaces the tile at its place in the navigation mesh.
#pragma once

#include <Recast.h>

#include <cstdint>
#include <mutex>

#include "navigation/NavBuildPlugin.h"
#include "navigation/NavJumpLinkStore.h"
#include "navigation/NavShapeQuery.h"
#include "physics/dynamics/SimulationWorld.h"

struct AllocDesc;
class dtNavMesh;

namespace tarsktech::gameai
{

class NavTimeBudget;

// The allocation descriptor of navigation memory: current heap, "Pathing".
const AllocDesc* PathingAllocDesc();

enum : uint32_t
{
    NAV_RUN_ONE_STEP = 1,
    NAV_RUN_NO_COMMIT = 2,
    NAV_RUN_COMMIT_ONLY = 4,
};

enum : int32_t
{
    NAV_ERR_NONE = 0,
    NAV_ERR_NOT_FINISHED = 1,
    NAV_ERR_NOT_INITIALISED = 2,
    NAV_ERR_JUMP_LINKS = 3,
    NAV_ERR_PLUGINS = 4,
    NAV_ERR_AREAS = 5,
    NAV_ERR_NAVMESH_ALLOC = 6,
    NAV_ERR_TILES = 7,
    NAV_ERR_HEIGHTFIELD_ALLOC = 8,
    NAV_ERR_COMPACT_ALLOC = 9,
    NAV_ERR_CONTOURS_ALLOC = 10,
    NAV_ERR_POLYMESH_ALLOC = 11,
    NAV_ERR_DETAIL_ALLOC = 12,
    NAV_ERR_NO_NAVMESH = 13,
    NAV_ERR_NO_WORLD = 14,
    NAV_ERR_NO_HEIGHTFIELD = 15,
    NAV_ERR_NO_COMPACT = 16,
    NAV_ERR_NO_CONTOURS = 17,
    NAV_ERR_NO_POLYMESH = 18,
    NAV_ERR_NAVMESH_INIT = 19,
    NAV_ERR_CREATE_HEIGHTFIELD = 20,
    NAV_ERR_BUILD_COMPACT = 21,
    NAV_ERR_ERODE = 22,
    NAV_ERR_DISTANCE_FIELD = 23,
    NAV_ERR_REGIONS = 24,
    NAV_ERR_BUILD_CONTOURS = 25,
    NAV_ERR_BUILD_POLYMESH = 26,
    NAV_ERR_BUILD_DETAIL = 27,
    NAV_ERR_VERTS_PER_POLY = 28,
    NAV_ERR_TOO_MANY_VERTS = 29,
    NAV_ERR_CREATE_DATA = 30,
    NAV_ERR_REMOVE_TILE = 31,
    NAV_ERR_ADD_TILE = 32,
    NAV_ERR_CELL_SIZE = 33,
    NAV_ERR_UNKNOWN_STATE = 34,
};

struct NavBuildTile
{
    double requestTime = 0.0; // milliseconds; 0 = not requested
    NavTilePriority* priority = nullptr;
};

struct NavAreaVolume
{
    uint8_t inUse;
    uint8_t areaId;
    uint8_t vertexCount; // up to 6
    float vertices[6 * 3];
};

// The library's context: timers per label in nanoseconds, no log.
class NavLibContext : public rcContext
{
  public:
    NavLibContext();
    int64_t accumulated[RC_MAX_TIMERS];
    uint64_t started[RC_MAX_TIMERS];

  protected:
    void doResetTimers() override;
    void doStartTimer(const rcTimerLabel label) override;
    void doStopTimer(const rcTimerLabel label) override;
    int doGetAccumulatedTime(const rcTimerLabel label) const override;
};

class RecastBuildContext
{
  public:
    static constexpr int32_t kStateCount = 25;
    static constexpr int32_t kPendingCapacity = 128;

    RecastBuildContext();
    ~RecastBuildContext();
    RecastBuildContext(const RecastBuildContext&) = delete;
    RecastBuildContext& operator=(const RecastBuildContext&) = delete;

    int32_t Initialise(SimulationWorld* world, const float* boxMin, const float* boxMax, float tileSize,
                       float cellSize, float cellHeight, float agentHeightIn, float agentRadiusIn,
                       float agentMaxClimbIn, float agentMaxSlopeIn, uint32_t pluginSlots, uint32_t areaSlots,
                       uint32_t jumpLinkSlots, const AllocDesc* detourDesc, const AllocDesc* recastDesc,
                       int32_t partitioningIn);
    // The state reached (4 at once for commit-only outside state 23; the error when one stands).
    int32_t Update(double time, NavTimeBudget* budget, uint32_t runFlags);
    void RequestAllTiles(NavTilePriority* priority);
    int32_t AddPlugin(NavBuildPlugin* plugin);
    static void SetAllocators(const AllocDesc* detourDesc, const AllocDesc* recastDesc);
    void Reset();
    void Shutdown();

    int32_t AddJumpLink(const float* start, const float* end, float linkRadius, bool bothWays, uint8_t linkArea,
                        uint32_t linkUserId);
    void RemoveJumpLink(uint32_t linkId);

    // ---- state (public for the plug-ins and the debug drawing) ----
    dtNavMesh* navMesh = nullptr;
    double lastBuildTime = 0.0;
    SimulationWorld* collisionWorld = nullptr;
    SimulationListener removalListener{};
    uint32_t queryGroup = 0, queryMask = 0;
    uint32_t includeFilterMask = 0;
    float bmin[3] = {}, bmax[3] = {};
    float tileWorldSize = 0.0f;
    int32_t tilesX = 0, tilesY = 0;
    NavBuildTile* tiles = nullptr;
    float agentHeight = 0.0f, agentRadius = 0.0f, agentMaxClimb = 0.0f, agentMaxSlope = 0.0f;
    float walkableThreshold = 0.0f;
    uint32_t areaCapacity = 0, areaCount = 0;
    NavAreaVolume* areas = nullptr;
    int32_t state = 0;
    int32_t error = 0;
    rcConfig config{};
    NavLibContext libContext;
    double stepCost[kStateCount] = {};
    double shapeCost[21] = {};
    int32_t trianglesPerCheck = 64;
    int32_t partitioning = 1;
    float detailErrorFactor = 1.0f;
    float detailDistFactor = 6.0f;
    int32_t minRegionSize = 0, mergeRegionSize = 0;
    uint16_t pluginEvents = 0;
    NavBuildPlugin** plugins = nullptr;
    uint32_t pluginCapacity = 0;
    NavJumpLinkStore jumpLinks;
    NavLibContext resetContext;
    rcHeightfield* heightfield = nullptr;
    rcCompactHeightfield* compactHeightfield = nullptr;
    rcContourSet* contourSet = nullptr;
    rcPolyMesh* polyMesh = nullptr;
    rcPolyMeshDetail* detailMesh = nullptr;
    unsigned char* navData = nullptr;
    int32_t navDataSize = 0;
    int32_t tileX = 0, tileY = 0;
    float tileBmin[3] = {}, tileBmax[3] = {};
    NavShapeOwner pending[kPendingCapacity];
    NavShapeOwner resumeNode{};
    bool resumeSet = false;
    int32_t pendingIndex = 0, triangleIndex = 0, pendingCount = 0;
    // Guards pending, resumeNode and triangleIndex against the removal listener.
    std::mutex shapesLock;

    // The tiles committed since initialisation (for the log and the tests); read on the main thread
    // only while pool 4 is idle.
    uint32_t tilesCommitted = 0;

    // ---- steps (NavBuildSteps.cpp) ----
    void SetError(int32_t code);
    void Step(double time, NavTimeBudget* budget, uint32_t runFlags);
    void PickTile();
    void Gather();
    void Rasterise(NavTimeBudget* budget);
    void MakeTileData();
    void Commit();
    void ReleaseTile();
    void FreeStorage();
    void OnBodyRemoved(void* body);
};

} // namespace tarsktech::gameai
