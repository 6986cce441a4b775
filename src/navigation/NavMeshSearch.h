// Searches on a tiled navigation mesh that ask their own filter for pass and cost: the nearest polygon,
// a sliced A* corridor search and a string-pulled path with one point per corridor polygon.
// The installed Detour keeps its filter's pass and cost non-virtual (and passes no polygon whose flags
// are 0, which is every polygon the builder makes), so its queries cannot call a request's filter;
// these follow Detour's own search order so that their answers match Detour's under an equal filter.
#pragma once

#include <DetourNavMesh.h>
#include <DetourStatus.h>

#include <cstdint>

struct AllocDesc;
class dtNavMeshQuery;
class dtNodePool;
class dtNodeQueue;
struct dtNode;

namespace tarsktech::gameai
{

class NavSearchFilter
{
  public:
    virtual ~NavSearchFilter() = default;
    virtual bool Pass(dtPolyRef ref, const dtMeshTile* tile, const dtPoly* poly) const = 0;
    // The cost of moving from pa to pb inside cur; prev and next may be 0.
    virtual float Cost(const float* pa, const float* pb, dtPolyRef prevRef, const dtMeshTile* prevTile,
                       const dtPoly* prevPoly, dtPolyRef curRef, const dtMeshTile* curTile,
                       const dtPoly* curPoly, dtPolyRef nextRef, const dtMeshTile* nextTile,
                       const dtPoly* nextPoly) const = 0;
};

class NavMeshSearch
{
  public:
    NavMeshSearch() = default;
    ~NavMeshSearch();
    NavMeshSearch(const NavMeshSearch&) = delete;
    NavMeshSearch& operator=(const NavMeshSearch&) = delete;

    // Node pool and open list of maxNodes, allocated with desc; query answers closest points on the
    // mesh. False when memory ran out.
    bool Init(const dtNavMesh* mesh, const dtNavMeshQuery* query, int32_t maxNodes, const AllocDesc* desc);
    void Free();

    // The nearest passing polygon whose bounds meet center +- halfExtents; *ref 0 when none.
    dtStatus FindNearestPoly(const float* center, const float* halfExtents, const NavSearchFilter* filter,
                             dtPolyRef* ref, float* nearest) const;
    // Success at once when both polygons are one; in progress otherwise.
    dtStatus InitSliced(dtPolyRef startRef, dtPolyRef endRef, const float* startPos, const float* endPos,
                        const NavSearchFilter* filter);
    dtStatus UpdateSliced(int32_t maxIter, int32_t* doneIters);
    // The corridor from the start to the end or to the polygon nearest the end (DT_PARTIAL_RESULT);
    // DT_BUFFER_TOO_SMALL when only its first maxPath polygons were written.
    dtStatus FinalizeSliced(dtPolyRef* path, int32_t* pathCount, int32_t maxPath);
    // The shared edge of two linked polygons (one point for an off-mesh connection).
    dtStatus PortalPoints(dtPolyRef from, dtPolyRef to, float* left, float* right) const;
    // count + 1 points: the start, for corridor polygon i (1..count-1) the point where the pulled string
    // enters it, and the end. Where polygon i shares its area with polygon i-1 and the string bends
    // nowhere there, point i repeats point i-1. portals: scratch of 6 x count floats, corners count + 1.
    dtStatus PolygonStraightPath(const float* start, const float* end, const dtPolyRef* corridor,
                                 int32_t count, float* points, float* portals, uint8_t* corners) const;

    const dtNavMesh* mesh = nullptr;
    const dtNavMeshQuery* query = nullptr;

  private:
    dtNodePool* m_nodePool = nullptr;
    dtNodeQueue* m_openList = nullptr;
    dtStatus m_status = 0;
    dtNode* m_lastBestNode = nullptr;
    float m_lastBestNodeCost = 0.0f;
    dtPolyRef m_startRef = 0, m_endRef = 0;
    float m_startPos[3] = {}, m_endPos[3] = {};
    const NavSearchFilter* m_filter = nullptr;

    dtStatus PortalPoints(dtPolyRef from, const dtPoly* fromPoly, const dtMeshTile* fromTile, dtPolyRef to,
                          const dtPoly* toPoly, const dtMeshTile* toTile, float* left, float* right) const;
};

} // namespace tarsktech::gameai
