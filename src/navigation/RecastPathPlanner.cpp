// The Recast planner's steps: snapping, the sliced search and the knots of the straight path.
#include "navigation/RecastPathPlanner.h"

#include <DetourCommon.h>
#include <DetourNavMeshQuery.h>

#include <cstring>

#include "kernel/qkMemory.h"
#include "navigation/NavTimeBudget.h"
#include "navigation/PathKnotsDynamicAlloc.h"
#include "navigation/RecastBuildContext.h"

namespace tarsktech::gameai
{

namespace
{

// Detour's answers as the planner's codes: 0-2 bad parameters or data, 3 out of memory or nodes,
// 4 done, 5 in progress.
int32_t RpDetourCode(dtStatus s)
{
    // Out-of-memory and out-of-nodes are tested first, so a failure that also carries a magic or
    // version bit still maps to 3. Search treats codes 0 to 2 as a changed navigation mesh.
    if (dtStatusFailed(s))
    {
        if (s & (DT_OUT_OF_MEMORY | DT_OUT_OF_NODES))
            return 3;
        if (s & DT_WRONG_MAGIC)
            return 0;
        if (s & DT_WRONG_VERSION)
            return 1;
        return 2;
    }
    // Only non-failures get this far; a plain success, including a partial result, maps to 4.
    if (dtStatusInProgress(s))
        return 5;
    return 4;
}

void* RpAlloc(size_t bytes, const AllocDesc* desc)
{
    return qkAllocate(bytes, desc, QK_KIND_RAW, 0, nullptr, 0, 1);
}

} // namespace

// ---- filter ----

bool RecastPathFilter::Pass(dtPolyRef ref, const dtMeshTile*, const dtPoly*) const
{
    // Without a request record or a filter object, every polygon passes.
    PathFilter* object = record ? record->agent.filter : nullptr;
    if (!object)
        return true;
    // The polygon information comes from the mesh the query was built on (navInUse), not from the
    // source's current mesh.
    return object->Pass(PathFilterPassRecord{planner, planner->PolyInfo(ref)}) != 0;
}

float RecastPathFilter::Cost(const float* pa, const float* pb, dtPolyRef prevRef, const dtMeshTile*,
                             const dtPoly*, dtPolyRef curRef, const dtMeshTile*, const dtPoly*,
                             dtPolyRef nextRef, const dtMeshTile*, const dtPoly*) const
{
    PathFilter* object = record ? record->agent.filter : nullptr;
    // Without a filter object, the cost is the straight distance between the two points.
    if (!object)
        return dtVdist(pa, pb);
    // At the ends of the search, prevRef or nextRef can be 0; PolyInfo then hands the filter all
    // zeros.
    return object->Cost(PathFilterCostRecord{planner, pa, pb, planner->PolyInfo(prevRef),
                                             planner->PolyInfo(curRef), planner->PolyInfo(nextRef)});
}

// ---- planner ----

RecastPathPlanner::RecastPathPlanner() : bufferAllocDesc(PathingAllocDesc())
{
    // The filter needs this back-pointer to look up polygon information and to hand the planner to
    // the filter object.
    filter.planner = this;
}

RecastPathPlanner::~RecastPathPlanner()
{
    FreeRecords();
    FreeBuffers();
}

// Clearing the in-use values and queryReady makes the next RequestStarted see a mismatch and
// rebuild the query.
void RecastPathPlanner::FreeBuffers()
{
    m_search.Free();
    if (query)
        dtFreeNavMeshQuery(query);
    query = nullptr;
    qkFree(corridor);
    qkFree(straightPath);
    qkFree(m_portals);
    qkFree(m_corners);
    qkFree(m_salts);
    corridor = nullptr;
    straightPath = nullptr;
    m_portals = nullptr;
    m_corners = nullptr;
    m_salts = nullptr;
    m_saltCount = 0;
    queryReady = 0;
    navInUse = nullptr;
    maxPathInUse = maxNodesInUse = 0;
    corridorLength = 0;
}

const dtNavMesh* RecastPathPlanner::Mesh() const
{
    // The mesh is read through the source on every call, so a mesh that the build context replaces
    // is noticed.
    return navSource ? navSource->navMesh : nullptr;
}

// Swapping the source under the lock restarts any request in flight from its first step, against
// the new source.
void RecastPathPlanner::SetNavigationSource(RecastBuildContext* source)
{
    if (source == navSource)
        return;
    Lock();
    navSource = source;
    if (current)
        RequestStarted(current);
    Unlock();
}

PathPolyInfo RecastPathPlanner::PolyInfo(dtPolyRef ref) const
{
    // An invalid reference, a missing mesh or a failed lookup gives {0, 0, 0}; a user id is filled
    // in only for off-mesh connections.
    PathPolyInfo info{0, 0, 0};
    const dtNavMesh* mesh = navInUse;
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (!ref || !mesh || dtStatusFailed(mesh->getTileAndPolyByRef(ref, &tile, &poly)))
        return info;
    const int32_t area = poly->getArea();
    info.areaId = area == 63 ? -1 : area;
    info.polyFlags = poly->flags;
    if (poly->getType() == DT_POLYTYPE_OFFMESH_CONNECTION)
    {
        const dtOffMeshConnection* con = mesh->getOffMeshConnectionByRef(ref);
        info.userId = con ? con->userId : 0;
    }
    return info;
}

// The in-use values are recorded before anything can fail. queryReady stays 0 on any failure, so
// Snap and Search report a query failure, and every RequestStarted retries the build. A node count
// above 65535 is refused.
bool RecastPathPlanner::MakeQuery(const dtNavMesh* mesh)
{
    FreeBuffers();
    navInUse = mesh;
    maxPathInUse = maxPath;
    maxNodesInUse = maxNodes;
    if (maxPath <= 0 || maxNodes <= 0 || maxNodes > 65535)
        return false;
    query = dtAllocNavMeshQuery();
    if (!query || dtStatusFailed(query->init(mesh, maxNodes)))
        return false;
    // Sizes for a maxPath of n: n corridor references, n + 1 straight-path points (3 floats each),
    // 6 floats (two points) of portal per polygon, n + 1 corner bytes, and one salt per tile slot,
    // with at least one.
    const size_t n = size_t(maxPath);
    m_saltCount = mesh->getMaxTiles();
    corridor = static_cast<dtPolyRef*>(RpAlloc(sizeof(dtPolyRef) * n, bufferAllocDesc));
    straightPath = static_cast<float*>(RpAlloc(sizeof(float) * 3 * (n + 1), bufferAllocDesc));
    m_portals = static_cast<float*>(RpAlloc(sizeof(float) * 6 * n, bufferAllocDesc));
    m_corners = static_cast<uint8_t*>(RpAlloc(n + 1, bufferAllocDesc));
    m_salts = static_cast<uint32_t*>(
        RpAlloc(sizeof(uint32_t) * size_t(m_saltCount > 0 ? m_saltCount : 1), bufferAllocDesc));
    if (!corridor || !straightPath || !m_portals || !m_corners || !m_salts)
        return false;
    if (!m_search.Init(mesh, query, maxNodes, bufferAllocDesc))
        return false;
    queryReady = 1;
    return true;
}

// Snapshots every tile slot's salt at the start of a request, so that MeshChanged can compare
// against it later.
void RecastPathPlanner::TakeSalts()
{
    if (!m_salts || !navInUse)
        return;
    for (int32_t i = 0; i < m_saltCount; ++i)
        m_salts[i] = navInUse->getTile(i)->salt;
}

bool RecastPathPlanner::MeshChanged() const
{
    // A different mesh object, or no snapshot at all, counts as a change.
    if (Mesh() != navInUse || !m_salts)
        return true;
    // A removed tile steps its salt: polygons of the search may have gone.
    for (int32_t i = 0; i < m_saltCount; ++i)
        if (navInUse->getTile(i)->salt != m_salts[i])
            return true;
    return false;
}

void RecastPathPlanner::RequestQueued(PathRequestRecord* record)
{
    record->path->SetNavSource(navSource);
}

// The step machine snaps the end first (step 0), and the search begins at searchStep 3. Setting
// filter.record makes the filter consult this request's agent filter. With no mesh, the function
// returns early and Snap later reports no source. The query is rebuilt only when the mesh or the
// limits changed, but the salts are taken anew for every request.
void RecastPathPlanner::RequestStarted(PathRequestRecord* record)
{
    step = 0;
    corridorLength = 0;
    startRef = endRef = lastRef = 0;
    searchStep = 3;
    filter.record = record;
    const dtNavMesh* mesh = Mesh();
    if (!mesh)
        return;
    if (mesh != navInUse || maxPath != maxPathInUse || maxNodes != maxNodesInUse || !query || !corridor ||
        !straightPath || !queryReady)
        MakeQuery(mesh);
    TakeSalts();
}

int32_t RecastPathPlanner::Snap(PathRequestRecord* record, int32_t which)
{
    PathKnotsDynamicAlloc* path = record->path;
    // The reference is zeroed first, so any early return leaves the start or end unsnapped.
    dtPolyRef& ref = which == 0 ? startRef : endRef;
    ref = 0;
    if (!Mesh())
        return PATH_SNAP_NO_SOURCE;
    if (!queryReady)
        return PATH_SNAP_NOT_READY;
    if (MeshChanged())
        return PATH_SNAP_MESH_CHANGED;
    float ext[3] = {extents[0], extents[1], extents[2]};
    if (scaleExtents)
    {
        // With scaling, x and z scale by half the agent width and y by the height: extents {2, 4,
        // 2} with width 0.6 and height 1.8 give {0.6, 7.2, 0.6}.
        ext[0] = extents[0] * record->agent.width / 2.0f;
        ext[1] = extents[1] * record->agent.height;
        ext[2] = extents[2] * record->agent.width / 2.0f;
    }
    float point[3], snapped[3] = {0, 0, 0};
    if (which == 0)
        path->GetStart(point);
    else
        path->GetEnd(point);
    const dtStatus s = m_search.FindNearestPoly(point, ext, &filter, &ref, snapped);
    // A failed search returns -1, which SnapStep maps to PATH_FAILED.
    if (dtStatusFailed(s))
        return -1;
    // A successful search that found no polygon still stores a snapped point, but as zeros.
    if (!ref)
        std::memset(snapped, 0, sizeof(snapped));
    if (which == 0)
        path->SetSnappedStart(snapped);
    else
        path->SetSnappedEnd(snapped);
    return ref ? PATH_SNAP_OK : PATH_SNAP_NO_POLYGON;
}

// A success moves the machine from the end snap to the start snap (step 1) and then to step 2. A
// policy rejection aborts the path. Every failure is first reported to the policy, then mapped to
// a path status. Step 4 marks the request as ended.
void RecastPathPlanner::SnapStep(PathRequestRecord* record, int32_t which)
{
    PathKnotsDynamicAlloc* path = record->path;
    const int32_t error = Snap(record, which);
    if (error == PATH_SNAP_OK)
    {
        if (record->policy)
        {
            PathSnappedRecord snapped{which, path, &record->agent, {0, 0, 0}, 1};
            if (which == 0)
                path->GetSnappedStart(snapped.point);
            else
                path->GetSnappedEnd(snapped.point);
            if (record->policy->Snapped(snapped) == 0)
            {
                path->SetStatus(PATH_ABORTED);
                step = 4;
                return;
            }
        }
        step = which == 0 ? 2 : 1;
        return;
    }
    if (record->policy)
        record->policy->SnapFailed(PathSnapFailedRecord{which, path, &record->agent, error});
    // -1 and any other unnamed code remain PATH_FAILED.
    int32_t status = PATH_FAILED;
    if (error == PATH_SNAP_NO_SOURCE)
        status = PATH_NO_NAVMESH;
    else if (error == PATH_SNAP_NO_POLYGON)
        status = which == 0 ? PATH_NO_START_POLY : PATH_NO_END_POLY;
    else if (error == PATH_SNAP_NOT_READY)
        status = PATH_QUERY_FAILED;
    else if (error == PATH_SNAP_MESH_CHANGED)
        status = PATH_NAV_CHANGED;
    path->SetStatus(status);
    step = 4;
}

void RecastPathPlanner::SnapEnd(PathRequestRecord* record)
{
    SnapStep(record, 1);
}

void RecastPathPlanner::SnapStart(PathRequestRecord* record)
{
    SnapStep(record, 0);
}

void RecastPathPlanner::NoWork(PathRequestRecord*)
{
    step = 3;
}

// Each pass runs one step and then checks the budget. The default case sets a failed status, so a
// step left at 4 with the status still in progress ends the loop instead of spinning.
void RecastPathPlanner::Process(PathRequestRecord* record, NavTimeBudget* budget, double)
{
    while (record->path->Status() == PATH_IN_PROGRESS)
    {
        switch (step)
        {
        case 0:
            SnapEnd(record);
            break;
        case 1:
            SnapStart(record);
            break;
        case 2:
            NoWork(record);
            break;
        case 3:
            // When the budget runs out mid-search, the status stays in progress and step stays at
            // 3, so the next Process resumes at the same searchStep.
            Search(record, budget);
            if (record->path->Status() != PATH_IN_PROGRESS)
                step = 4;
            break;
        default:
            record->path->SetStatus(PATH_FAILED);
            break;
        }
        if (!NavBudgetAllows(budget, 0.0))
            break;
    }
}

// searchStep 3 starts the sliced search, 4 advances it, 5 builds the straight path and 6 is done.
// Every branch either advances searchStep or sets a final status.
void RecastPathPlanner::Search(PathRequestRecord* record, NavTimeBudget* budget)
{
    PathKnotsDynamicAlloc* path = record->path;
    if (!Mesh())
    {
        path->SetStatus(PATH_NO_NAVMESH);
        return;
    }
    if (!queryReady)
    {
        path->SetStatus(PATH_QUERY_FAILED);
        return;
    }
    while (searchStep != 6)
    {
        // Before every slice: a tile committed since the request started ends it.
        if (MeshChanged())
        {
            path->SetStatus(PATH_NAV_CHANGED);
            return;
        }
        if (searchStep == 3)
        {
            float from[3], to[3];
            path->GetSnappedStart(from);
            path->GetSnappedEnd(to);
            // Codes 0 to 2 (bad references or data) are treated as a changed navigation mesh; code
            // 3 (memory or nodes) as a query failure.
            const int32_t code = RpDetourCode(m_search.InitSliced(startRef, endRef, from, to, &filter));
            if (code <= 2)
                path->SetStatus(PATH_NAV_CHANGED);
            else if (code == 3)
                path->SetStatus(PATH_QUERY_FAILED);
            else if (code == 4)
            {
                // An initialisation that completes at once leaves a one-polygon corridor that
                // counts as reaching the end.
                corridor[0] = startRef;
                corridorLength = 1;
                lastRef = endRef;
                searchStep = 5;
            }
            else if (code == 5)
                searchStep = 4;
            else
                path->SetStatus(PATH_FAILED);
        }
        else if (searchStep == 4)
        {
            // Each slice expands up to iterationsPerStep nodes; between slices, the mesh salts and
            // the budget are checked.
            const int32_t code = RpDetourCode(m_search.UpdateSliced(iterationsPerStep, nullptr));
            if (code <= 2)
                path->SetStatus(PATH_NAV_CHANGED);
            else if (code == 3)
                path->SetStatus(PATH_QUERY_FAILED);
            else if (code == 4)
            {
                int32_t length = 0;
                // Finalising writes at most maxPathInUse references into the corridor.
                const dtStatus s = m_search.FinalizeSliced(corridor, &length, maxPathInUse);
                if (dtStatusFailed(s))
                    path->SetStatus(RpDetourCode(s) == 3 ? PATH_QUERY_FAILED : PATH_FAILED);
                else
                {
                    corridorLength = length;
                    // A partial or empty result makes lastRef the last corridor polygon (0 when
                    // the corridor is empty), and otherwise endRef. StraightPath compares lastRef
                    // with endRef to tell a reached end from a partial path.
                    lastRef =
                        (s & DT_PARTIAL_RESULT) || length == 0 ? (length ? corridor[length - 1] : 0) : endRef;
                    searchStep = 5;
                }
            }
        }
        else if (searchStep == 5)
            StraightPath(record);
        else
            path->SetStatus(PATH_FAILED);
        if (path->Status() != PATH_IN_PROGRESS)
            return;
        // The budget is checked only while the search is unfinished; at searchStep 6 the loop ends
        // anyway.
        if (searchStep != 6 && !NavBudgetAllows(budget, 0.0))
            return;
    }
}

void RecastPathPlanner::StraightPath(PathRequestRecord* record)
{
    PathKnotsDynamicAlloc* path = record->path;
    path->SetNavSource(navSource);
    // Set first, so that any failure below ends the search instead of being retried.
    searchStep = 6;
    // An empty corridor always fails. A partial one is used only when the request has the
    // PATH_ACCEPT_PARTIAL flag.
    if (corridorLength == 0 || (lastRef != endRef && !(record->flags & PATH_ACCEPT_PARTIAL)))
    {
        path->SetStatus(PATH_NO_PATH);
        return;
    }
    float from[3], to[3];
    path->GetSnappedStart(from);
    path->GetSnappedEnd(to);
    // An end the corridor does not reach is drawn to the last polygon it does reach.
    if (corridor[corridorLength - 1] != endRef &&
        dtStatusFailed(query->closestPointOnPolyBoundary(corridor[corridorLength - 1], to, to)))
    {
        path->SetStatus(PATH_FAILED);
        return;
    }
    // Writes corridorLength + 1 points into straightPath, which MakeQuery sized for maxPath + 1
    // points.
    if (dtStatusFailed(m_search.PolygonStraightPath(from, to, corridor, corridorLength, straightPath,
                                                    m_portals, m_corners)))
    {
        path->SetStatus(PATH_FAILED);
        return;
    }
    // Reached means the search got to the end polygon. An end that the corridor does not contain
    // marks the result as truncated.
    const bool reached = lastRef == endRef;
    bool truncated = reached && corridor[corridorLength - 1] != endRef;
    for (int32_t i = 0; i <= corridorLength; ++i)
    {
        // Each knot takes the information of the polygon before it, and knot 0 takes the first
        // polygon's: a corridor of 3 gives 4 knots, labelled with polygons 0, 0, 1 and 2.
        const PathPolyInfo info = PolyInfo(corridor[i > 0 ? i - 1 : 0]);
        PathKnot knot{{straightPath[3 * i], straightPath[3 * i + 1], straightPath[3 * i + 2]},
                      {0, 0, 0},
                      info.areaId,
                      info.userId,
                      info.polyFlags};
        const int32_t added = path->AddKnot(knot);
        if (added == PATH_KNOT_MERGED || added == PATH_KNOT_APPENDED)
            path->MarkLengthDirty();
        // A full path on the first knot is an error. Later, the loop stops and keeps the knots
        // added so far, marked as truncated.
        if (added == PATH_KNOT_FULL)
        {
            if (i == 0)
            {
                path->SetStatus(PATH_FIRST_KNOT_FAILED);
                return;
            }
            truncated = true;
            break;
        }
    }
    // Reached and truncated together choose one of four final statuses.
    if (!reached)
        path->SetStatus(truncated ? PATH_PARTIAL_TRUNCATED : PATH_PARTIAL);
    else
        path->SetStatus(truncated ? PATH_TRUNCATED : PATH_COMPLETE);
}

} // namespace tarsktech::gameai
