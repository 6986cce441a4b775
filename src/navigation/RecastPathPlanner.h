// The planner on a builder's navigation mesh: snap the end, snap the start, a sliced A* search and the
// straight path whose points become the path's knots. Each step is bounded by the budget and resumes
// on the next update.
#pragma once

#include <DetourNavMesh.h>

#include <cstdint>

#include "navigation/NavMeshSearch.h"
#include "navigation/PathPlanner.h"

class dtNavMeshQuery;

namespace tarsktech::gameai
{

class RecastBuildContext;
class RecastPathPlanner;

// Asks the request's filter object; without one every polygon passes and the cost is the distance.
class RecastPathFilter : public NavSearchFilter
{
  public:
    bool Pass(dtPolyRef ref, const dtMeshTile* tile, const dtPoly* poly) const override;
    float Cost(const float* pa, const float* pb, dtPolyRef prevRef, const dtMeshTile* prevTile,
               const dtPoly* prevPoly, dtPolyRef curRef, const dtMeshTile* curTile, const dtPoly* curPoly,
               dtPolyRef nextRef, const dtMeshTile* nextTile, const dtPoly* nextPoly) const override;

    RecastPathPlanner* planner = nullptr;
    PathRequestRecord* record = nullptr;
};

// Snap errors.
enum : int32_t
{
    PATH_SNAP_OK = 0,
    PATH_SNAP_NO_SOURCE = 2,
    PATH_SNAP_NO_POLYGON = 3,
    PATH_SNAP_NOT_READY = 4,
    PATH_SNAP_MESH_CHANGED = 5,
};

class RecastPathPlanner : public PathPlanner
{
  public:
    RecastPathPlanner();
    ~RecastPathPlanner() override;

    void Process(PathRequestRecord* record, NavTimeBudget* budget, double time) override;
    void RequestStarted(PathRequestRecord* record) override;
    void RequestQueued(PathRequestRecord* record) override;
    virtual void SnapEnd(PathRequestRecord* record);
    virtual void SnapStart(PathRequestRecord* record);
    virtual void NoWork(PathRequestRecord* record);
    virtual void Search(PathRequestRecord* record, NavTimeBudget* budget);

    // The build context whose mesh is used (null: none). A change restarts the running request.
    void SetNavigationSource(RecastBuildContext* source);
    // Frees the query and buffers (they are made again for the next request).
    void FreeBuffers();
    // {area (63 reads -1), off-mesh user id, flags}; zeros for no polygon.
    PathPolyInfo PolyInfo(dtPolyRef ref) const;
    const dtNavMesh* Mesh() const;

    int32_t step = 0;
    RecastBuildContext* navSource = nullptr;
    float extents[3] = {10.0f, 2.0f, 10.0f};
    int32_t scaleExtents = 0;
    dtNavMeshQuery* query = nullptr;
    dtPolyRef endRef = 0, startRef = 0, lastRef = 0;
    dtPolyRef* corridor = nullptr;
    RecastPathFilter filter;
    float* straightPath = nullptr;
    int32_t queryReady = 0;
    int32_t maxPath = 256;
    int32_t maxNodes = 512;
    int32_t maxPathInUse = 0, maxNodesInUse = 0;
    int32_t iterationsPerStep = 8;
    int32_t corridorLength = 0;
    const AllocDesc* bufferAllocDesc;
    const dtNavMesh* navInUse = nullptr;
    int32_t searchStep = 3;

  private:
    int32_t Snap(PathRequestRecord* record, int32_t which);
    void SnapStep(PathRequestRecord* record, int32_t which);
    void StraightPath(PathRequestRecord* record);
    bool MakeQuery(const dtNavMesh* mesh);
    void TakeSalts();
    bool MeshChanged() const;

    NavMeshSearch m_search;
    float* m_portals = nullptr;
    uint8_t* m_corners = nullptr;
    uint32_t* m_salts = nullptr; // per tile of navInUse when the request started
    int32_t m_saltCount = 0;
};

} // namespace tarsktech::gameai
