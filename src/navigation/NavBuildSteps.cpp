// The build states of one tile: picking, gathering and rasterising shapes, the library's stages,
// the tile data and its commit.
#include "navigation/RecastBuildContext.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <RecastAlloc.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kernel/qkKernel.h"
#include "kernel/services/qkLog.h"
#include "navigation/NavBuildLimits.h"
#include "navigation/NavShapeRaster.h"
#include "navigation/NavTimeBudget.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"

namespace tarsktech::gameai
{

namespace
{

// Unsupported types up to 20 are offered once per program while the answer stays 0.
std::atomic<uint8_t> sShapeOffered[ShapeTypeCount];

// The priority record's type id: one value per program, low 31 bits.
uint32_t BsPriorityTypeId()
{
    // Computed once, on the first call, from the address of the offered-flags table; dropping the
    // low 4 bits and masking to 31 bits keeps the value non-negative when read as a signed 32-bit
    // number.
    static const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(&sShapeOffered) >> 4) & 0x7FFFFFFFu;
    return id;
}

bool BsGathered(int32_t type)
{
    // Relies on the shape type enum placing every gathered type except the plane in one run from
    // ShapeMesh to ShapeOrientedCapsule.
    return type == ShapePlane || (type >= ShapeMesh && type <= ShapeOrientedCapsule);
}

// The bytes a gathered shape must offer.
size_t BsShapeBytes(int32_t type)
{
    // A mesh must offer its whole ShapeMeshData record; every other gathered type must offer its
    // native shape data size.
    return type == ShapeMesh ? sizeof(ShapeMeshData) : qShapeDataNativeSize(type);
}

// Passed to the box query as user data, so BsVisit can reach the build context and report that it
// stopped the query early.
struct BsGathering
{
    RecastBuildContext* context;
    bool stopped;
};

// The box query's visitor. Returning 1 goes on to the next owner and returning 0 ends the query.
// It is only ever 0 when the pending buffer is full.
int32_t BsVisit(const NavShapeOwner& owner, void* user)
{
    auto* g = static_cast<BsGathering*>(user);
    RecastBuildContext* c = g->context;
    // After a full buffer, owners are skipped until the saved resume node comes round again. That
    // node is then processed, because it was never stored when the buffer filled.
    if (c->resumeSet)
    {
        if (owner.owner != c->resumeNode.owner || owner.node != c->resumeNode.node)
            return 1;
        c->resumeSet = false;
    }
    // Plugins may veto a node only when its flags meet the include filter mask. The first plugin
    // that answers 0 drops the node.
    if (owner.nodeFlags & c->includeFilterMask)
        for (uint32_t i = 0; i < c->pluginCapacity; ++i)
            if (c->plugins[i] && (c->plugins[i]->eventMask & NAV_EVENT_INCLUDE_NODE) &&
                !c->plugins[i]->IncludeNode(c, owner.node))
                return 1;
    const int32_t type = owner.shapeType;
    if (BsGathered(type))
    {
        // A shapeBytes of 0 means no size was given, and the shape is accepted. A non-zero size
        // smaller than BsShapeBytes is skipped.
        if (!owner.shapeData || (owner.shapeBytes && owner.shapeBytes < BsShapeBytes(type)))
        {
            qkLog("RecastBuilder: shape of type %d without its data skipped\n", type);
            return 1;
        }
        if (c->pendingCount >= RecastBuildContext::kPendingCapacity)
        {
            // The owner that did not fit becomes the resume point for the next Gather, which
            // starts again from it.
            c->resumeNode = owner;
            c->resumeSet = true;
            g->stopped = true;
            return 0;
        }
        c->pending[c->pendingCount++] = owner;
        return 1;
    }
    // Types outside the table go to every subscribed plugin on every visit, and their answers are
    // ignored.
    if (type >= ShapeTypeCount || type < 0)
    {
        for (uint32_t i = 0; i < c->pluginCapacity; ++i)
            if (c->plugins[i] && (c->plugins[i]->eventMask & NAV_EVENT_UNSUPPORTED_SHAPE))
                c->plugins[i]->OnUnsupportedShape(c, owner);
        return 1;
    }
    // An in-range unsupported type is offered on each visit until some plugin answers 1. After
    // that, every later visit anywhere in the program skips it. All subscribed plugins are still
    // asked in that pass.
    if (sShapeOffered[type].load())
        return 1;
    for (uint32_t i = 0; i < c->pluginCapacity; ++i)
        if (c->plugins[i] && (c->plugins[i]->eventMask & NAV_EVENT_UNSUPPORTED_SHAPE) &&
            c->plugins[i]->OnUnsupportedShape(c, owner))
            sShapeOffered[type].store(1);
    return 1;
}

template <class F> void BsNotify(RecastBuildContext* c, uint16_t event, F&& call)
{
    // pluginEvents is checked first, so an event that no plugin asked for skips the loop over the
    // slots.
    if (!(c->pluginEvents & event))
        return;
    for (uint32_t i = 0; i < c->pluginCapacity; ++i)
        if (c->plugins[i] && (c->plugins[i]->eventMask & event))
            call(c->plugins[i]);
}

} // namespace

// Picks the requested tile (requestTime above 0) with the highest priority; a tile without a
// priority object counts as 0. A tie goes to the earlier request. Example: tilesX = 4 and best = 6
// give tileX 2, tileY 1.
void RecastBuildContext::PickTile()
{
    int32_t best = -1;
    float bestPriority = 0.0f;
    for (int32_t i = 0; i < tilesX * tilesY; ++i)
    {
        const NavBuildTile& t = tiles[i];
        if (t.requestTime <= 0.0)
            continue;
        const float p = t.priority ? t.priority->Priority({this, i % tilesX, i / tilesX, t.requestTime},
                                                         BsPriorityTypeId())
                                   : 0.0f;
        if (best < 0 || p > bestPriority || (p == bestPriority && t.requestTime < tiles[best].requestTime))
        {
            best = i;
            bestPriority = p;
        }
    }
    if (best < 0)
    {
        // No tile is requested, so the build stays in state 1 and reports that it is not finished.
        SetError(NAV_ERR_NOT_FINISHED);
        return;
    }
    resetContext.resetTimers();
    dtFree(navData);
    navData = nullptr;
    navDataSize = 0;
    {
        // The gather state is cleared under the same lock that OnBodyRemoved takes before it edits
        // the pending list.
        std::lock_guard<std::mutex> hold(shapesLock);
        pendingCount = pendingIndex = triangleIndex = 0;
        resumeSet = false;
    }
    tileX = best % tilesX;
    tileY = best / tilesX;
    // X and Z come from the tile index and the tile's world size, while Y covers the whole build
    // box's height.
    const float w = tileWorldSize;
    tileBmin[0] = bmin[0] + float(tileX) * w;
    tileBmin[1] = bmin[1];
    tileBmin[2] = bmin[2] + float(tileY) * w;
    tileBmax[0] = tileBmin[0] + w;
    tileBmax[1] = bmax[1];
    tileBmax[2] = tileBmin[2] + w;
    rcVcopy(config.bmin, tileBmin);
    rcVcopy(config.bmax, tileBmax);
    // The library's box is widened by the border on X and Z only. Example: borderSize 8 and cs 0.3
    // add 2.4 on each side.
    const float border = float(config.borderSize) * config.cs;
    config.bmin[0] -= border;
    config.bmin[2] -= border;
    config.bmax[0] += border;
    config.bmax[2] += border;
    // Clearing the record consumes the request, so the same tile is not picked again until it is
    // requested anew.
    tiles[best] = NavBuildTile{};
    state = 2;
}

void RecastBuildContext::Gather()
{
    if (!collisionWorld)
    {
        SetError(NAV_ERR_NO_WORLD);
        return;
    }
    // stopped is only set by BsVisit when the pending buffer fills.
    BsGathering g{this, false};
    {
        std::lock_guard<std::mutex> hold(shapesLock);
        if (NavBoxQueryFn query = GetNavBoxQuery())
            query(collisionWorld, config.bmin, config.bmax, queryGroup, queryMask, BsVisit, &g);
        // The query ran to its end, so no resume point is left over from an earlier batch.
        if (!g.stopped)
            resumeSet = false;
    }
    // A heightfield that already exists means this is a later batch of the same tile, so it goes
    // straight back to rasterising. With no heightfield and nothing gathered, it goes to commit,
    // which removes any old tile there.
    if (heightfield)
        state = 5;
    else if (pendingCount == 0)
        state = 23;
    else
        state = 4;
}

void RecastBuildContext::Rasterise(NavTimeBudget* budget)
{
    // The largest side of the whole build box, not of the tile, is handed to the rasteriser.
    const float extent =
        std::max(bmax[0] - bmin[0], std::max(bmax[1] - bmin[1], bmax[2] - bmin[2]));
    const NavRasterTarget target{&libContext, heightfield, walkableThreshold, extent};
    // Held while rasterising, so OnBodyRemoved cannot shift the pending list under the current
    // shape.
    std::unique_lock<std::mutex> hold(shapesLock);
    const int32_t first = pendingIndex;
    while (pendingIndex < pendingCount)
    {
        const NavShapeOwner shape = pending[pendingIndex];
        const int32_t type = shape.shapeType;
        // The first shape of each call skips the budget check, so every call makes progress even
        // when the budget is already spent.
        if (pendingIndex != first && !NavBudgetAllows(budget, shapeCost[type]))
        {
            SetError(NAV_ERR_NOT_FINISHED);
            return;
        }
        const uint64_t start = qkKernelTicksNow();
        if (type == ShapeMesh)
        {
            // A mesh can stop partway through. triangleIndex keeps its place, and the next call
            // resumes the same shape.
            const int32_t finished = NavRasteriseMesh(target, shape.shapeData, &triangleIndex, trianglesPerCheck, budget);
            if (!finished)
            {
                SetError(NAV_ERR_NOT_FINISHED);
                return;
            }
        }
        else
            NavRasteriseShape(target, type, shape.shapeData);
        const double ms = qkKernelTicksToMilliseconds(qkKernelTicksNow() - start);
        // An exponential average of each type's cost, used by the budget check. Example: an old
        // cost of 2 ms and this shape's 12 ms give 0.1·12 + 0.9·2 = 3 ms.
        shapeCost[type] = 0.1f * ms + 0.9f * shapeCost[type];
        ++pendingIndex;
    }
    // The query stopped on a full buffer: this batch is done, so the buffer is emptied and Gather
    // fetches the next one into the same heightfield.
    if (resumeSet)
    {
        pendingCount = pendingIndex = triangleIndex = 0;
        state = 3;
        return;
    }
    hold.unlock();
    // Only a heightfield with spans goes on to the filters. An empty one is committed as no tile.
    state = rcGetHeightFieldSpanCount(&libContext, *heightfield) > 0 ? 6 : 23;
}

void RecastBuildContext::MakeTileData()
{
    rcPolyMesh& pm = *polyMesh;
    // An empty mesh commits without data, which removes any tile already at this position.
    if (pm.nverts == 0 || pm.npolys == 0)
    {
        state = 23;
        return;
    }
    if (config.maxVertsPerPoly > DT_VERTS_PER_POLYGON)
    {
        SetError(NAV_ERR_VERTS_PER_POLY);
        return;
    }
    // The library's contours already leave the border out (the mesh's origin is the tile's corner):
    // taking borderSize off again would wrap the vertices at the tile's edge.
    if (pm.nverts > 0xFFFE)
    {
        SetError(NAV_ERR_TOO_MANY_VERTS);
        return;
    }
    bool custom = false;
    // If any plugin subscribes to polygon flags, the default rule is skipped, even if that plugin
    // leaves the arrays unchanged.
    BsNotify(this, NAV_EVENT_POLY_FLAGS,
             [&](NavBuildPlugin* p)
             {
                 custom = true;
                 p->PolygonFlags(this, pm.npolys, pm.areas, pm.flags);
             });
    // The default rule maps the library's walkable area to area 0 and leaves the polygon flags as
    // the library set them.
    if (!custom)
        for (int i = 0; i < pm.npolys; ++i)
            if (pm.areas[i] == RC_WALKABLE_AREA)
                pm.areas[i] = 0;
    dtNavMeshCreateParams p{};
    p.verts = pm.verts;
    p.vertCount = pm.nverts;
    p.polys = pm.polys;
    p.polyAreas = pm.areas;
    p.polyFlags = pm.flags;
    p.polyCount = pm.npolys;
    p.nvp = pm.nvp;
    p.detailMeshes = detailMesh->meshes;
    p.detailVerts = detailMesh->verts;
    p.detailVertsCount = detailMesh->nverts;
    p.detailTris = detailMesh->tris;
    p.detailTriCount = detailMesh->ntris;
    // The jump links become the tile's off-mesh connections.
    p.offMeshConVerts = jumpLinks.endpoints;
    p.offMeshConRad = jumpLinks.radius;
    p.offMeshConFlags = jumpLinks.flags;
    p.offMeshConAreas = jumpLinks.area;
    p.offMeshConDir = jumpLinks.direction;
    p.offMeshConUserID = jumpLinks.userId;
    p.offMeshConCount = int(jumpLinks.count);
    p.userId = 0;
    p.tileX = tileX;
    p.tileY = tileY;
    p.tileLayer = 0;
    rcVcopy(p.bmin, tileBmin);
    rcVcopy(p.bmax, tileBmax);
    p.walkableHeight = agentHeight;
    p.walkableRadius = agentRadius;
    p.walkableClimb = agentMaxClimb;
    p.cs = config.cs;
    p.ch = config.ch;
    // The bounding-volume tree is built only when the config grid has a non-zero area.
    p.buildBvTree = config.width * config.height > 0;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&p, &data, &size))
    {
        SetError(NAV_ERR_CREATE_DATA);
        return;
    }
    // From here the tile data belongs to the context until Commit hands it to the mesh. The poly
    // and detail meshes are no longer needed.
    navData = data;
    navDataSize = size;
    rcFreePolyMesh(polyMesh);
    polyMesh = nullptr;
    rcFreePolyMeshDetail(detailMesh);
    detailMesh = nullptr;
    state = 23;
}

void RecastBuildContext::Commit()
{
    if (!navMesh)
    {
        SetError(NAV_ERR_NO_NAVMESH);
        return;
    }
    // Any tile at this position (layer 0) is removed first, so a tile that built empty clears the
    // old mesh there.
    if (dtTileRef old = navMesh->getTileRefAt(tileX, tileY, 0))
        if (!dtStatusSucceed(navMesh->removeTile(old, nullptr, nullptr)))
        {
            SetError(NAV_ERR_REMOVE_TILE);
            return;
        }
    if (navData)
    {
        // With DT_TILE_FREE_DATA the mesh frees the data once it is added. On failure it stays
        // with the context and is freed here.
        if (!dtStatusSucceed(navMesh->addTile(navData, navDataSize, DT_TILE_FREE_DATA, 0, nullptr)))
        {
            dtFree(navData);
            navData = nullptr;
            SetError(NAV_ERR_ADD_TILE);
            return;
        }
        navData = nullptr; // the mesh owns it now
        navDataSize = 0;
    }
    // Copies resetContext's accumulated values over libContext's.
    std::memcpy(libContext.accumulated, resetContext.accumulated, sizeof libContext.accumulated);
    // Runs while the state is still 23, so ReleaseTile really frees the stage buffers and notifies
    // the plugins.
    ReleaseTile();
    ++tilesCommitted;
    state = 24;
}

void RecastBuildContext::ReleaseTile()
{
    // States 0, 1 and 24 hold no tile in progress, so there is nothing to free and no release
    // event.
    if (state == 0 || state == 1 || state == 24)
        return;
    rcFreeHeightField(heightfield);
    heightfield = nullptr;
    rcFreeCompactHeightfield(compactHeightfield);
    compactHeightfield = nullptr;
    rcFreeContourSet(contourSet);
    contourSet = nullptr;
    rcFreePolyMesh(polyMesh);
    polyMesh = nullptr;
    rcFreePolyMeshDetail(detailMesh);
    detailMesh = nullptr;
    dtFree(navData);
    navData = nullptr;
    navDataSize = 0;
    // Plugins hear of the release only after every stage buffer and the tile data are gone.
    BsNotify(this, NAV_EVENT_TILE_RELEASED, [&](NavBuildPlugin* p) { p->OnTileReleased(this); });
}

// Drops every pending entry of a removed body, under the shapes lock.
void RecastBuildContext::OnBodyRemoved(void* body)
{
    std::lock_guard<std::mutex> hold(shapesLock);
    // A resume point on the removed body is cleared.
    if (resumeSet && resumeNode.owner == body)
        resumeSet = false;
    // The current shape is about to be removed, so the next shape must start at triangle 0.
    if (pendingIndex < pendingCount && pending[pendingIndex].owner == body)
        triangleIndex = 0;
    // i does not advance after a removal, so entries for the same body that sit next to each other
    // are all checked.
    for (int32_t i = 0; i < pendingCount;)
    {
        if (pending[i].owner != body)
        {
            ++i;
            continue;
        }
        for (int32_t j = i + 1; j < pendingCount; ++j)
            pending[j - 1] = pending[j];
        --pendingCount;
    }
}

// Runs one state per call, so a caller can stop between stages. Failures go through SetError. The
// pipeline runs pick, announce, gather, heightfield, rasterise, filters, compact field, erosion,
// area marks, regions, contours, poly mesh, detail mesh, tile data, commit and committed.
void RecastBuildContext::Step(double time, NavTimeBudget* budget, uint32_t runFlags)
{
    rcContext* ctx = &libContext;
    const rcConfig& cfg = config;
    switch (state)
    {
    case 0:
        SetError(NAV_ERR_NOT_INITIALISED);
        return;
    case 1:
        PickTile();
        return;
    case 2:
        BsNotify(this, NAV_EVENT_TILE_STARTED, [&](NavBuildPlugin* p) { p->OnTileStarted(this, tileX, tileY); });
        state = 3;
        return;
    case 3:
        Gather();
        return;
    case 4:
        // Written as negated comparisons, so a NaN cell size is also rejected.
        if (!(cfg.cs > 0.0f) || !(cfg.ch > 0.0f))
            return SetError(NAV_ERR_CELL_SIZE);
        rcFreeHeightField(heightfield);
        heightfield = rcAllocHeightfield();
        if (!heightfield)
            return SetError(NAV_ERR_HEIGHTFIELD_ALLOC);
        // The heightfield uses the config box already widened by the border in PickTile.
        if (!rcCreateHeightfield(ctx, *heightfield, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
            return SetError(NAV_ERR_CREATE_HEIGHTFIELD);
        state = 5;
        return;
    case 5:
        Rasterise(budget);
        return;
    case 6:
        if (!heightfield)
            return SetError(NAV_ERR_NO_HEIGHTFIELD);
        rcFilterLowHangingWalkableObstacles(ctx, cfg.walkableClimb, *heightfield);
        state = 7;
        return;
    case 7:
        if (!heightfield)
            return SetError(NAV_ERR_NO_HEIGHTFIELD);
        rcFilterLedgeSpans(ctx, cfg.walkableHeight, cfg.walkableClimb, *heightfield);
        state = 8;
        return;
    case 8:
        if (!heightfield)
            return SetError(NAV_ERR_NO_HEIGHTFIELD);
        rcFilterWalkableLowHeightSpans(ctx, cfg.walkableHeight, *heightfield);
        state = 9;
        return;
    case 9:
        BsNotify(this, NAV_EVENT_HEIGHTFIELD,
                 [&](NavBuildPlugin* p) { p->OnHeightfield(this, tileX, tileY, heightfield); });
        // Plugins see the filtered heightfield before an empty one is sent on to commit.
        state = heightfield && rcGetHeightFieldSpanCount(ctx, *heightfield) > 0 ? 10 : 23;
        return;
    case 10:
        if (!heightfield)
            return SetError(NAV_ERR_NO_HEIGHTFIELD);
        rcFreeCompactHeightfield(compactHeightfield);
        compactHeightfield = rcAllocCompactHeightfield();
        if (!compactHeightfield)
            return SetError(NAV_ERR_COMPACT_ALLOC);
        if (!rcBuildCompactHeightfield(ctx, cfg.walkableHeight, cfg.walkableClimb, *heightfield, *compactHeightfield))
            return SetError(NAV_ERR_BUILD_COMPACT);
        // The compact heightfield replaces the heightfield, which is freed at once.
        rcFreeHeightField(heightfield);
        heightfield = nullptr;
        state = 11;
        return;
    case 11:
        if (!compactHeightfield)
            return SetError(NAV_ERR_NO_COMPACT);
        if (!rcErodeWalkableArea(ctx, cfg.walkableRadius, *compactHeightfield))
            return SetError(NAV_ERR_ERODE);
        state = 12;
        return;
    case 12:
        // With no area volumes, a missing compact field is not an error.
        if (areaCount > 0 && !compactHeightfield)
            return SetError(NAV_ERR_NO_COMPACT);
        for (uint32_t i = 0; i < areaCount && i < areaCapacity; ++i)
        {
            const NavAreaVolume& a = areas[i];
            // Volumes of 3 to 6 vertices are marked. The height range comes from vertices[1] and
            // vertices[4], the Y values of the first two vertices.
            if (a.inUse && a.vertexCount >= 3 && a.vertexCount <= 6)
                rcMarkConvexPolyArea(ctx, a.vertices, a.vertexCount, a.vertices[1], a.vertices[4], a.areaId,
                                     *compactHeightfield);
        }
        state = 13;
        return;
    case 13:
        // Only partitioning 0 (watershed regions in state 14) needs the distance field.
        if (partitioning == 0)
        {
            if (!compactHeightfield)
                return SetError(NAV_ERR_NO_COMPACT);
            if (!rcBuildDistanceField(ctx, *compactHeightfield))
                return SetError(NAV_ERR_DISTANCE_FIELD);
        }
        state = 14;
        return;
    case 14:
        if (!compactHeightfield)
            return SetError(NAV_ERR_NO_COMPACT);
        if (partitioning == 0)
        {
            if (!rcBuildRegions(ctx, *compactHeightfield, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea))
                return SetError(NAV_ERR_REGIONS);
        }
        else if (partitioning == 1)
        {
            if (!rcBuildRegionsMonotone(ctx, *compactHeightfield, cfg.borderSize, cfg.minRegionArea,
                                        cfg.mergeRegionArea))
                return SetError(NAV_ERR_REGIONS);
        }
        else
            return SetError(NAV_ERR_REGIONS);
        state = 15;
        return;
    case 15:
        BsNotify(this, NAV_EVENT_COMPACT,
                 [&](NavBuildPlugin* p) { p->OnCompactHeightfield(this, tileX, tileY, compactHeightfield); });
        state = 16;
        return;
    case 16:
        if (!compactHeightfield)
            return SetError(NAV_ERR_NO_COMPACT);
        rcFreeContourSet(contourSet);
        contourSet = rcAllocContourSet();
        if (!contourSet)
            return SetError(NAV_ERR_CONTOURS_ALLOC);
        // Wall edges are tessellated using maxEdgeLen.
        if (!rcBuildContours(ctx, *compactHeightfield, cfg.maxSimplificationError, cfg.maxEdgeLen, *contourSet,
                             RC_CONTOUR_TESS_WALL_EDGES))
            return SetError(NAV_ERR_BUILD_CONTOURS);
        state = 17;
        return;
    case 17:
        BsNotify(this, NAV_EVENT_CONTOURS, [&](NavBuildPlugin* p) { p->OnContours(this, tileX, tileY, contourSet); });
        // A tile without contours is committed empty.
        state = contourSet && contourSet->nconts > 0 ? 18 : 23;
        return;
    case 18:
        if (!contourSet)
            return SetError(NAV_ERR_NO_CONTOURS);
        // The library reads past its tables below a triangle.
        if (cfg.maxVertsPerPoly < kNavMinVertsPerPoly)
            return SetError(NAV_ERR_VERTS_PER_POLY);
        rcFreePolyMesh(polyMesh);
        polyMesh = rcAllocPolyMesh();
        if (!polyMesh)
            return SetError(NAV_ERR_POLYMESH_ALLOC);
        if (!rcBuildPolyMesh(ctx, *contourSet, cfg.maxVertsPerPoly, *polyMesh))
            return SetError(NAV_ERR_BUILD_POLYMESH);
        state = 19;
        return;
    case 19:
        BsNotify(this, NAV_EVENT_POLY_MESH, [&](NavBuildPlugin* p) { p->OnPolyMesh(this, tileX, tileY, polyMesh); });
        state = 20;
        return;
    case 20:
        if (!compactHeightfield)
            return SetError(NAV_ERR_NO_COMPACT);
        if (!polyMesh)
            return SetError(NAV_ERR_NO_POLYMESH);
        rcFreePolyMeshDetail(detailMesh);
        detailMesh = rcAllocPolyMeshDetail();
        if (!detailMesh)
            return SetError(NAV_ERR_DETAIL_ALLOC);
        if (!rcBuildPolyMeshDetail(ctx, *polyMesh, *compactHeightfield, cfg.detailSampleDist,
                                   cfg.detailSampleMaxError, *detailMesh))
            return SetError(NAV_ERR_BUILD_DETAIL);
        // The detail mesh is the last stage that reads the compact field and the contours, so both
        // are freed here.
        rcFreeCompactHeightfield(compactHeightfield);
        compactHeightfield = nullptr;
        rcFreeContourSet(contourSet);
        contourSet = nullptr;
        state = 21;
        return;
    case 21:
        BsNotify(this, NAV_EVENT_DETAIL_MESH,
                 [&](NavBuildPlugin* p) { p->OnDetailMesh(this, tileX, tileY, detailMesh); });
        state = 22;
        return;
    case 22:
        if (!polyMesh)
            return SetError(NAV_ERR_NO_POLYMESH);
        MakeTileData();
        return;
    case 23:
        // NAV_RUN_NO_COMMIT keeps the tile waiting in state 23, reporting that it is not finished,
        // until a run without the flag commits it.
        if (runFlags & NAV_RUN_NO_COMMIT)
            return SetError(NAV_ERR_NOT_FINISHED);
        Commit();
        return;
    case 24:
        // The committed event comes one step after Commit, and then the build returns to picking a
        // tile.
        lastBuildTime = time;
        BsNotify(this, NAV_EVENT_TILE_COMMITTED,
                 [&](NavBuildPlugin* p) { p->OnTileCommitted(this, tileX, tileY, this); });
        state = 1;
        return;
    default:
        SetError(NAV_ERR_UNKNOWN_STATE);
        return;
    }
}

} // namespace tarsktech::gameai
