// Nearest polygon, sliced corridor search and per-polygon string pull over a tiled navigation mesh.
#include "navigation/NavMeshSearch.h"

#include <DetourCommon.h>
#include <DetourNavMeshQuery.h>
#include <DetourNode.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <new>

#include "kernel/qkMemory.h"

namespace tarsktech::gameai
{

namespace
{

// The heuristic's scale, as Detour's own search uses it, so that corridors agree.
constexpr float kHeuristicScale = 0.999f;
// Number of tiles fetched per grid cell; a cell with more layered tiles than this has the rest
// ignored.
constexpr int kMaxTilesAtCell = 32;

// The pools are constructed in qkAllocate memory, so destruction calls the destructor and then
// qkFree. The pointer is nulled, so a second Free does nothing.
template <class T> void MsDestroy(T*& p)
{
    if (!p)
        return;
    p->~T();
    qkFree(p);
    p = nullptr;
}

// Walks poly's link list in its own tile and returns the first link whose target is to, or null
// when the two polygons are not neighbours.
const dtLink* MsFindLink(const dtMeshTile* tile, const dtPoly* poly, dtPolyRef to)
{
    for (unsigned int i = poly->firstLink; i != DT_NULL_LINK; i = tile->links[i].next)
        if (tile->links[i].ref == to)
            return &tile->links[i];
    return nullptr;
}

} // namespace

NavMeshSearch::~NavMeshSearch()
{
    Free();
}

bool NavMeshSearch::Init(const dtNavMesh* meshIn, const dtNavMeshQuery* queryIn, int32_t maxNodes,
                         const AllocDesc* desc)
{
    // Any earlier pool is freed first. mesh and query are stored even when the call then fails.
    Free();
    mesh = meshIn;
    query = queryIn;
    // Node indices must stay below DT_NULL_IDX, so a larger maxNodes is refused.
    if (!mesh || maxNodes <= 0 || maxNodes > int32_t(DT_NULL_IDX))
        return false;
    void* poolMemory = qkAllocate(sizeof(dtNodePool), desc, QK_KIND_RAW, 0, nullptr, 0, 1);
    void* listMemory = qkAllocate(sizeof(dtNodeQueue), desc, QK_KIND_RAW, 0, nullptr, 0, 1);
    if (!poolMemory || !listMemory)
    {
        qkFree(poolMemory);
        qkFree(listMemory);
        return false;
    }
    // The hash size is the next power of two of a quarter of maxNodes: 1000 gives 250, rounded up
    // to 256. Below 4 nodes the quarter is 0, dtNextPow2 gives 0, and 1 is used instead.
    const int hashSize = int(dtNextPow2(unsigned(maxNodes) / 4u));
    m_nodePool = new (poolMemory) dtNodePool(maxNodes, hashSize > 0 ? hashSize : 1);
    m_openList = new (listMemory) dtNodeQueue(maxNodes);
    // The library's own allocations inside them may fail: nothing usable then.
    if (m_nodePool->getMaxNodes() != maxNodes || m_openList->getCapacity() != maxNodes)
    {
        Free();
        return false;
    }
    return true;
}

void NavMeshSearch::Free()
{
    MsDestroy(m_nodePool);
    MsDestroy(m_openList);
    // Status 0 is neither in progress nor failed, so UpdateSliced returns at once until InitSliced
    // runs again.
    m_status = 0;
    m_lastBestNode = nullptr;
}

// Looks in every loaded tile under the box around center for the filter-passing polygon closest to
// center. When none is found, ref is 0 and success is still returned.
dtStatus NavMeshSearch::FindNearestPoly(const float* center, const float* halfExtents,
                                        const NavSearchFilter* filter, dtPolyRef* ref, float* nearest) const
{
    if (!ref)
        return DT_FAILURE | DT_INVALID_PARAM;
    *ref = 0;
    if (!mesh || !query || !center || !halfExtents || !filter || !dtVisfinite(center) ||
        !dtVisfinite(halfExtents))
        return DT_FAILURE | DT_INVALID_PARAM;
    float qmin[3], qmax[3];
    dtVsub(qmin, center, halfExtents);
    dtVadd(qmax, center, halfExtents);
    // Tile columns from the box, limited to the tiles there are (a huge box stays a short loop).
    int tileMin[2] = {INT32_MAX, INT32_MAX}, tileMax[2] = {INT32_MIN, INT32_MIN};
    // Finds the bounds of the tile grid coordinates over all loaded tiles.
    for (int i = 0; i < mesh->getMaxTiles(); ++i)
    {
        const dtMeshTile* tile = mesh->getTile(i);
        if (!tile || !tile->header)
            continue;
        tileMin[0] = dtMin(tileMin[0], tile->header->x);
        tileMin[1] = dtMin(tileMin[1], tile->header->y);
        tileMax[0] = dtMax(tileMax[0], tile->header->x);
        tileMax[1] = dtMax(tileMax[1], tile->header->y);
    }
    // With no tile loaded, the result is success with ref 0.
    if (tileMin[0] > tileMax[0])
        return DT_SUCCESS;
    const dtNavMeshParams* params = mesh->getParams();
    // Grid column of a coordinate, clamped into lo..hi. With origin 0 and size 32, v = 100 gives
    // floor(3.125) = 3; a far-off v gives lo or hi instead of a huge range.
    auto column = [&](float v, float origin, float size, int lo, int hi)
    {
        const float c = std::floor((v - origin) / size);
        return c <= float(lo) ? lo : c >= float(hi) ? hi : int(c);
    };
    // A box beside every tile meets none.
    if (std::floor((qmax[0] - params->orig[0]) / params->tileWidth) < float(tileMin[0]) ||
        std::floor((qmin[0] - params->orig[0]) / params->tileWidth) > float(tileMax[0]) ||
        std::floor((qmax[2] - params->orig[2]) / params->tileHeight) < float(tileMin[1]) ||
        std::floor((qmin[2] - params->orig[2]) / params->tileHeight) > float(tileMax[1]))
        return DT_SUCCESS;
    const int minx = column(qmin[0], params->orig[0], params->tileWidth, tileMin[0], tileMax[0]);
    const int maxx = column(qmax[0], params->orig[0], params->tileWidth, tileMin[0], tileMax[0]);
    const int miny = column(qmin[2], params->orig[2], params->tileHeight, tileMin[1], tileMax[1]);
    const int maxy = column(qmax[2], params->orig[2], params->tileHeight, tileMin[1], tileMax[1]);
    float nearestDistanceSqr = FLT_MAX;
    dtPolyRef nearestRef = 0;
    float nearestPoint[3] = {0, 0, 0};
    // Keeps the smallest distance seen. The strict test means a tie keeps the polygon found
    // earlier.
    auto consider = [&](dtPolyRef candidate, const dtMeshTile* tile)
    {
        float closest[3];
        bool posOverPoly = false;
        query->closestPointOnPoly(candidate, center, closest, &posOverPoly);
        float diff[3];
        dtVsub(diff, center, closest);
        float d;
        // Directly over a polygon within climb height counts as on it.
        if (posOverPoly)
        {
            // Squares the vertical gap beyond climb height: 1.5 above with climb 0.9 gives 0.36,
            // while 0.5 above gives 0.
            d = dtAbs(diff[1]) - tile->header->walkableClimb;
            d = d > 0 ? d * d : 0;
        }
        else
            d = dtVlenSqr(diff);
        if (d < nearestDistanceSqr)
        {
            dtVcopy(nearestPoint, closest);
            nearestDistanceSqr = d;
            nearestRef = candidate;
        }
    };
    for (int y = miny; y <= maxy; ++y)
        for (int x = minx; x <= maxx; ++x)
        {
            const dtMeshTile* neis[kMaxTilesAtCell];
            // Several tiles may share one cell as layers; getTilesAt returns them up to the limit.
            const int count = mesh->getTilesAt(x, y, neis, kMaxTilesAtCell);
            for (int j = 0; j < count; ++j)
            {
                const dtMeshTile* tile = neis[j];
                const dtPolyRef base = mesh->getPolyRefBase(tile);
                // With a bounding-volume tree, the box is turned into the tree's quantised space
                // and only overlapping leaves are tested.
                if (tile->bvTree)
                {
                    const dtBVNode* node = &tile->bvTree[0];
                    const dtBVNode* end = &tile->bvTree[tile->header->bvNodeCount];
                    const float* tbmin = tile->header->bmin;
                    const float* tbmax = tile->header->bmax;
                    const float qfac = tile->header->bvQuantFactor;
                    unsigned short bmin[3], bmax[3];
                    for (int k = 0; k < 3; ++k)
                    {
                        // Clamping to the tile bounds keeps the quantised values inside the tile.
                        // Clearing the low bit of the minimum and setting it on the maximum widens
                        // the box: 7.6 gives 6, and 7.2 + 1 gives 9.
                        const float lo = dtClamp(qmin[k], tbmin[k], tbmax[k]) - tbmin[k];
                        const float hi = dtClamp(qmax[k], tbmin[k], tbmax[k]) - tbmin[k];
                        bmin[k] = (unsigned short)((unsigned short)(qfac * lo) & 0xfffe);
                        bmax[k] = (unsigned short)((unsigned short)(qfac * hi + 1) | 1);
                    }
                    while (node < end)
                    {
                        const bool overlap = dtOverlapQuantBounds(bmin, bmax, node->bmin, node->bmax);
                        // A leaf holds a polygon index (i >= 0); an internal node holds minus the
                        // number of nodes its subtree spans.
                        const bool leaf = node->i >= 0;
                        if (leaf && overlap)
                        {
                            const dtPolyRef candidate = base | dtPolyRef(node->i);
                            if (filter->Pass(candidate, tile, &tile->polys[node->i]))
                                consider(candidate, tile);
                        }
                        // A leaf or an overlapping node steps to the next node; an internal node
                        // that misses the box skips its whole subtree by -i.
                        if (overlap || leaf)
                            ++node;
                        else
                            node += -node->i;
                    }
                    continue;
                }
                // Without a tree, every polygon is tested against the box by the bounds of its
                // vertices.
                for (int i = 0; i < tile->header->polyCount; ++i)
                {
                    const dtPoly* p = &tile->polys[i];
                    // Off-mesh connections are never taken as the nearest polygon.
                    if (p->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
                        continue;
                    const dtPolyRef candidate = base | dtPolyRef(i);
                    if (!filter->Pass(candidate, tile, p))
                        continue;
                    float bmin[3], bmax[3];
                    dtVcopy(bmin, &tile->verts[p->verts[0] * 3]);
                    dtVcopy(bmax, &tile->verts[p->verts[0] * 3]);
                    for (int v = 1; v < p->vertCount; ++v)
                    {
                        dtVmin(bmin, &tile->verts[p->verts[v] * 3]);
                        dtVmax(bmax, &tile->verts[p->verts[v] * 3]);
                    }
                    if (dtOverlapBounds(qmin, qmax, bmin, bmax))
                        consider(candidate, tile);
                }
            }
        }
    *ref = nearestRef;
    // nearest is written only when a polygon was found.
    if (nearest && nearestRef)
        dtVcopy(nearest, nearestPoint);
    return DT_SUCCESS;
}

// Sets up a search from startRef to endRef. UpdateSliced then expands it in steps, and
// FinalizeSliced reads out the corridor.
dtStatus NavMeshSearch::InitSliced(dtPolyRef startRef, dtPolyRef endRef, const float* startPos,
                                   const float* endPos, const NavSearchFilter* filter)
{
    // Status is set to failure first, so a call rejected below leaves FinalizeSliced returning
    // failure.
    m_status = DT_FAILURE;
    m_lastBestNode = nullptr;
    m_startRef = startRef;
    m_endRef = endRef;
    m_filter = filter;
    if (!mesh || !m_nodePool || !m_openList)
        return DT_FAILURE | DT_OUT_OF_MEMORY;
    if (!startRef || !endRef || !startPos || !endPos || !filter || !mesh->isValidPolyRef(startRef) ||
        !mesh->isValidPolyRef(endRef) || !dtVisfinite(startPos) || !dtVisfinite(endPos))
        return DT_FAILURE | DT_INVALID_PARAM;
    dtVcopy(m_startPos, startPos);
    dtVcopy(m_endPos, endPos);
    // For the same start and end polygon the search is finished at once without touching the
    // pools, and FinalizeSliced returns a one-polygon path.
    if (startRef == endRef)
    {
        m_status = DT_SUCCESS;
        return m_status;
    }
    m_nodePool->clear();
    m_openList->clear();
    dtNode* startNode = m_nodePool->getNode(startRef);
    dtVcopy(startNode->pos, startPos);
    startNode->pidx = 0;
    startNode->cost = 0;
    // The start node's cost is 0, so its total is the heuristic alone.
    startNode->total = dtVdist(startPos, endPos) * kHeuristicScale;
    startNode->id = startRef;
    startNode->flags = DT_NODE_OPEN;
    m_openList->push(startNode);
    // The start is the fallback best node for a partial path.
    m_lastBestNode = startNode;
    m_lastBestNodeCost = startNode->total;
    m_status = DT_IN_PROGRESS;
    return m_status;
}

// Runs at most maxIter node expansions; doneIters gets the number actually made.
dtStatus NavMeshSearch::UpdateSliced(int32_t maxIter, int32_t* doneIters)
{
    int32_t iter = 0;
    if (doneIters)
        *doneIters = 0;
    if (!dtStatusInProgress(m_status))
        return m_status;
    // Refs are checked on every call, so a start or end polygon that stops being valid between
    // calls ends the search with failure.
    if (!mesh->isValidPolyRef(m_startRef) || !mesh->isValidPolyRef(m_endRef))
    {
        m_status = DT_FAILURE;
        return m_status;
    }
    while (iter < maxIter && !m_openList->empty())
    {
        ++iter;
        // The node with the lowest total comes first, and it is closed before its links are
        // followed.
        dtNode* bestNode = m_openList->pop();
        bestNode->flags &= ~DT_NODE_OPEN;
        bestNode->flags |= DT_NODE_CLOSED;
        if (bestNode->id == m_endRef)
        {
            m_lastBestNode = bestNode;
            // On reaching the end, the detail bits gathered so far, such as running out of nodes,
            // stay in the status.
            m_status = DT_SUCCESS | (m_status & DT_STATUS_DETAIL_MASK);
            if (doneIters)
                *doneIters = iter;
            return m_status;
        }
        const dtPolyRef bestRef = bestNode->id;
        const dtMeshTile* bestTile = nullptr;
        const dtPoly* bestPoly = nullptr;
        if (dtStatusFailed(mesh->getTileAndPolyByRef(bestRef, &bestTile, &bestPoly)))
        {
            m_status = DT_FAILURE;
            if (doneIters)
                *doneIters = iter;
            return m_status;
        }
        dtPolyRef parentRef = 0;
        const dtMeshTile* parentTile = nullptr;
        const dtPoly* parentPoly = nullptr;
        // pidx 0 marks a node without a parent, which is the start.
        if (bestNode->pidx)
            parentRef = m_nodePool->getNodeAtIdx(bestNode->pidx)->id;
        if (parentRef && dtStatusFailed(mesh->getTileAndPolyByRef(parentRef, &parentTile, &parentPoly)))
        {
            m_status = DT_FAILURE;
            if (doneIters)
                *doneIters = iter;
            return m_status;
        }
        for (unsigned int i = bestPoly->firstLink; i != DT_NULL_LINK; i = bestTile->links[i].next)
        {
            const dtPolyRef neighbourRef = bestTile->links[i].ref;
            // Empty links and the way back to the parent are skipped.
            if (!neighbourRef || neighbourRef == parentRef)
                continue;
            const dtMeshTile* neighbourTile = nullptr;
            const dtPoly* neighbourPoly = nullptr;
            // No checks are made here; a ref read from a tile's link is taken as valid.
            mesh->getTileAndPolyByRefUnsafe(neighbourRef, &neighbourTile, &neighbourPoly);
            if (!m_filter->Pass(neighbourRef, neighbourTile, neighbourPoly))
                continue;
            // A polygon entered across another tile side is a node of its own, as in Detour's search.
            unsigned char crossSide = 0;
            if (bestTile->links[i].side != 0xff)
                crossSide = bestTile->links[i].side >> 1;
            // Through crossSide, one polygon reached across different tile sides gets different
            // nodes. A null node means the pool is full: that is recorded in the status and the
            // search goes on with the other links.
            dtNode* neighbourNode = m_nodePool->getNode(neighbourRef, crossSide);
            if (!neighbourNode)
            {
                m_status |= DT_OUT_OF_NODES;
                continue;
            }
            // A new node is placed at the midpoint of the shared portal; a node seen before keeps
            // its position.
            if (neighbourNode->flags == 0)
            {
                float left[3], right[3];
                if (dtStatusSucceed(PortalPoints(bestRef, bestPoly, bestTile, neighbourRef, neighbourPoly,
                                                 neighbourTile, left, right)))
                {
                    neighbourNode->pos[0] = (left[0] + right[0]) * 0.5f;
                    neighbourNode->pos[1] = (left[1] + right[1]) * 0.5f;
                    neighbourNode->pos[2] = (left[2] + right[2]) * 0.5f;
                }
            }
            float cost, heuristic;
            // Moving into the end polygon, the cost also includes the leg to the end position and
            // the heuristic is 0.
            if (neighbourRef == m_endRef)
            {
                const float curCost =
                    m_filter->Cost(bestNode->pos, neighbourNode->pos, parentRef, parentTile, parentPoly,
                                   bestRef, bestTile, bestPoly, neighbourRef, neighbourTile, neighbourPoly);
                const float endCost =
                    m_filter->Cost(neighbourNode->pos, m_endPos, bestRef, bestTile, bestPoly, neighbourRef,
                                   neighbourTile, neighbourPoly, 0, nullptr, nullptr);
                cost = bestNode->cost + curCost + endCost;
                heuristic = 0;
            }
            else
            {
                const float curCost =
                    m_filter->Cost(bestNode->pos, neighbourNode->pos, parentRef, parentTile, parentPoly,
                                   bestRef, bestTile, bestPoly, neighbourRef, neighbourTile, neighbourPoly);
                cost = bestNode->cost + curCost;
                heuristic = dtVdist(neighbourNode->pos, m_endPos) * kHeuristicScale;
            }
            const float total = cost + heuristic;
            // An open or closed node reached no more cheaply is left as it is; a closed node
            // reached more cheaply is reopened below.
            if ((neighbourNode->flags & DT_NODE_OPEN) && total >= neighbourNode->total)
                continue;
            if ((neighbourNode->flags & DT_NODE_CLOSED) && total >= neighbourNode->total)
                continue;
            neighbourNode->pidx = m_nodePool->getNodeIdx(bestNode);
            neighbourNode->id = neighbourRef;
            neighbourNode->flags = (neighbourNode->flags & ~DT_NODE_CLOSED);
            neighbourNode->cost = cost;
            neighbourNode->total = total;
            if (neighbourNode->flags & DT_NODE_OPEN)
                m_openList->modify(neighbourNode);
            else
            {
                neighbourNode->flags |= DT_NODE_OPEN;
                m_openList->push(neighbourNode);
            }
            // The node with the smallest remaining estimate is kept for a partial path. Reaching
            // the end polygon gives heuristic 0, which replaces any node with a positive estimate.
            if (heuristic < m_lastBestNodeCost)
            {
                m_lastBestNodeCost = heuristic;
                m_lastBestNode = neighbourNode;
            }
        }
    }
    if (m_openList->empty())
        m_status = DT_SUCCESS | (m_status & DT_STATUS_DETAIL_MASK);
    if (doneIters)
        *doneIters = iter;
    return m_status;
}

// Writes the corridor from the start to the best node reached and resets the status, so each
// search is finalised once.
dtStatus NavMeshSearch::FinalizeSliced(dtPolyRef* path, int32_t* pathCount, int32_t maxPath)
{
    if (pathCount)
        *pathCount = 0;
    if (!path || !pathCount || maxPath <= 0)
        return DT_FAILURE | DT_INVALID_PARAM;
    if (dtStatusFailed(m_status))
    {
        // A failed search is reset and reported once.
        m_status = 0;
        return DT_FAILURE;
    }
    dtStatus details = m_status & DT_STATUS_DETAIL_MASK;
    if (m_startRef == m_endRef)
    {
        path[0] = m_startRef;
        *pathCount = 1;
    }
    else
    {
        if (!m_lastBestNode)
            return DT_FAILURE;
        if (m_lastBestNode->id != m_endRef)
            details |= DT_PARTIAL_RESULT;
        int32_t length = 0;
        // Counts the nodes along parent indices from the best node back to the start, whose pidx 0
        // yields null from getNodeAtIdx.
        for (const dtNode* n = m_lastBestNode; n; n = m_nodePool->getNodeAtIdx(n->pidx))
            ++length;
        // Too long: the part from the start is kept.
        const dtNode* n = m_lastBestNode;
        int32_t write = length;
        // If the path is too long, say length 10 with maxPath 4, the walk skips the last 6 nodes
        // and then fills path[3] down to path[0], so path[0] is always the start.
        for (; write > maxPath; --write)
            n = m_nodePool->getNodeAtIdx(n->pidx);
        for (int32_t i = write - 1; i >= 0; --i)
        {
            path[i] = n->id;
            n = m_nodePool->getNodeAtIdx(n->pidx);
        }
        *pathCount = write;
        if (length > maxPath)
            details |= DT_BUFFER_TOO_SMALL;
    }
    m_status = 0;
    return DT_SUCCESS | details;
}

dtStatus NavMeshSearch::PortalPoints(dtPolyRef from, dtPolyRef to, float* left, float* right) const
{
    const dtMeshTile* fromTile = nullptr;
    const dtPoly* fromPoly = nullptr;
    const dtMeshTile* toTile = nullptr;
    const dtPoly* toPoly = nullptr;
    // Both refs are looked up, and an invalid one fails before any portal is computed.
    if (!mesh || dtStatusFailed(mesh->getTileAndPolyByRef(from, &fromTile, &fromPoly)) ||
        dtStatusFailed(mesh->getTileAndPolyByRef(to, &toTile, &toPoly)))
        return DT_FAILURE | DT_INVALID_PARAM;
    return PortalPoints(from, fromPoly, fromTile, to, toPoly, toTile, left, right);
}

dtStatus NavMeshSearch::PortalPoints(dtPolyRef from, const dtPoly* fromPoly, const dtMeshTile* fromTile,
                                     dtPolyRef to, const dtPoly* toPoly, const dtMeshTile* toTile,
                                     float* left, float* right) const
{
    // The portal comes from from's own link to to; no such link means the two are not neighbours.
    const dtLink* link = MsFindLink(fromTile, fromPoly, to);
    if (!link)
        return DT_FAILURE | DT_INVALID_PARAM;
    if (fromPoly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
    {
        // From an off-mesh connection, the link's edge names one of its two endpoints, so left and
        // right are the same point.
        const int v = link->edge;
        dtVcopy(left, &fromTile->verts[fromPoly->verts[v] * 3]);
        dtVcopy(right, &fromTile->verts[fromPoly->verts[v] * 3]);
        return DT_SUCCESS;
    }
    if (toPoly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
    {
        // Into an off-mesh connection, the connection's link back to from gives the endpoint on
        // from's side.
        const dtLink* back = MsFindLink(toTile, toPoly, from);
        if (!back)
            return DT_FAILURE | DT_INVALID_PARAM;
        const int v = back->edge;
        dtVcopy(left, &toTile->verts[toPoly->verts[v] * 3]);
        dtVcopy(right, &toTile->verts[toPoly->verts[v] * 3]);
        return DT_SUCCESS;
    }
    // Otherwise the portal is from's edge, running from vertex edge to the next vertex and
    // wrapping at vertCount.
    const int v0 = fromPoly->verts[link->edge];
    const int v1 = fromPoly->verts[(link->edge + 1) % fromPoly->vertCount];
    dtVcopy(left, &fromTile->verts[v0 * 3]);
    dtVcopy(right, &fromTile->verts[v1 * 3]);
    // A link across a tile edge may cover part of the edge only.
    if (link->side != 0xff && (link->bmin != 0 || link->bmax != 255))
    {
        // bmin and bmax are fractions of 255 along the edge, so bmax 128 puts right about halfway
        // along it (0.502).
        const float s = 1.0f / 255.0f;
        const float tmin = link->bmin * s;
        const float tmax = link->bmax * s;
        dtVlerp(left, &fromTile->verts[v0 * 3], &fromTile->verts[v1 * 3], tmin);
        dtVlerp(right, &fromTile->verts[v0 * 3], &fromTile->verts[v1 * 3], tmax);
    }
    return DT_SUCCESS;
}

dtStatus NavMeshSearch::PolygonStraightPath(const float* start, const float* end, const dtPolyRef* corridor,
                                            int32_t count, float* points, float* portals,
                                            uint8_t* corners) const
{
    // Writes count + 1 points and corner flags. Point 0 is start, point k lies on the portal
    // between corridor[k - 1] and corridor[k], and point count is end. portals needs 6 * count
    // floats.
    if (!mesh || !start || !end || !corridor || count <= 0 || !points || !portals || !corners)
        return DT_FAILURE | DT_INVALID_PARAM;
    // Portal i lies between corridor[i] and corridor[i + 1]; the last is the end point itself.
    for (int32_t i = 0; i + 1 < count; ++i)
        if (dtStatusFailed(PortalPoints(corridor[i], corridor[i + 1], portals + 6 * i, portals + 6 * i + 3)))
            return DT_FAILURE | DT_INVALID_PARAM;
    // The last portal collapses onto end, so the funnel closes there.
    dtVcopy(portals + 6 * (count - 1), end);
    dtVcopy(portals + 6 * (count - 1) + 3, end);
    for (int32_t i = 0; i <= count; ++i)
        corners[i] = 0;
    dtVcopy(points, start);
    corners[0] = 1;

    // The funnel: each corner is a portal's end point, and point apexIndex + 1 is where it lies.
    float apex[3], portalLeft[3], portalRight[3];
    dtVcopy(apex, start);
    dtVcopy(portalLeft, start);
    dtVcopy(portalRight, start);
    // Corners are written at points[apexIndex + 1]; the points between corners stay unset until
    // the pass below.
    int32_t apexIndex = 0, leftIndex = 0, rightIndex = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const float* left = portals + 6 * i;
        const float* right = portals + 6 * i + 3;
        if (i == 0)
        {
            // Starting on the first portal: it narrows nothing.
            float t;
            // The test is in 2D, and it is skipped when the corridor holds a single polygon.
            if (i + 1 < count && dtDistancePtSegSqr2D(apex, left, right, t) < dtSqr(0.001f))
                continue;
        }
        // A new right point that does not widen the funnel tightens it, unless it crosses past the
        // left edge. In that case the left point becomes the new apex and corner.
        if (dtTriArea2D(apex, portalRight, right) <= 0.0f)
        {
            if (dtVequal(apex, portalRight) || dtTriArea2D(apex, portalLeft, right) > 0.0f)
            {
                dtVcopy(portalRight, right);
                rightIndex = i;
            }
            else
            {
                dtVcopy(apex, portalLeft);
                apexIndex = leftIndex;
                dtVcopy(points + 3 * (apexIndex + 1), apex);
                corners[apexIndex + 1] = 1;
                dtVcopy(portalLeft, apex);
                dtVcopy(portalRight, apex);
                leftIndex = rightIndex = apexIndex;
                // The loop's ++i resumes at the portal after the new apex.
                i = apexIndex;
                continue;
            }
        }
        // Mirrors the right side with the signs flipped.
        if (dtTriArea2D(apex, portalLeft, left) >= 0.0f)
        {
            if (dtVequal(apex, portalLeft) || dtTriArea2D(apex, portalRight, left) < 0.0f)
            {
                dtVcopy(portalLeft, left);
                leftIndex = i;
            }
            else
            {
                dtVcopy(apex, portalRight);
                apexIndex = rightIndex;
                dtVcopy(points + 3 * (apexIndex + 1), apex);
                corners[apexIndex + 1] = 1;
                dtVcopy(portalLeft, apex);
                dtVcopy(portalRight, apex);
                leftIndex = rightIndex = apexIndex;
                i = apexIndex;
                continue;
            }
        }
    }
    dtVcopy(points + 3 * count, end);
    // End is always a corner, which also stops the scan for the next corner below.
    corners[count] = 1;

    // Between two corners the string is straight: each polygon is entered where it crosses the portal.
    int32_t from = 0;
    // Points are filled in order, so point k - 1 is already final when point k is set, and from is
    // the last corner before k.
    for (int32_t k = 1; k < count; ++k)
    {
        if (corners[k])
        {
            from = k;
            continue;
        }
        int32_t to = k + 1;
        // corners[count] is 1, so the scan for the next corner always stops.
        while (!corners[to])
            ++to;
        const dtMeshTile* tileA = nullptr;
        const dtMeshTile* tileB = nullptr;
        const dtPoly* polyA = nullptr;
        const dtPoly* polyB = nullptr;
        // These lookups are unchecked. When count > 1, PortalPoints has already validated every
        // corridor ref; when count is 1, this loop does not run.
        mesh->getTileAndPolyByRefUnsafe(corridor[k - 1], &tileA, &polyA);
        mesh->getTileAndPolyByRefUnsafe(corridor[k], &tileB, &polyB);
        float s, t;
        const float* left = portals + 6 * (k - 1);
        const float* right = left + 3;
        // Where the area changes, point k is where the straight line between the two corners
        // crosses the portal, clamped onto it. Otherwise it repeats point k - 1, so only area
        // changes add distinct points.
        if (polyA->getArea() != polyB->getArea() &&
            dtIntersectSegSeg2D(points + 3 * from, points + 3 * to, left, right, s, t))
            dtVlerp(points + 3 * k, left, right, dtClamp(t, 0.0f, 1.0f));
        else
            dtVcopy(points + 3 * k, points + 3 * (k - 1));
    }
    return DT_SUCCESS;
}

} // namespace tarsktech::gameai
