// One tile built with plain Recast and Detour calls over box triangles, the reference the builder's
// tiles are compared with (tests) and timed against (bench).
#pragma once

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <cmath>
#include <vector>

namespace navraw
{

// Axis-aligned box given by its lowest and highest corners in x, y and z; BoxTriangles takes y as
// the vertical axis.
struct Box
{
    float min[3];
    float max[3];
};

// World bounds of the whole tile grid, plus the tile, cell and agent sizes in world units that
// BuildTile turns into Recast cell counts; slope is Recast's walkable slope angle in degrees.
struct Settings
{
    float bmin[3];
    float bmax[3];
    float tileSize = 1000, cs = 20, ch = 30, height = 200, radius = 30, climb = 25, slope = 20;
    int maxVertsPerPoly = 6;
};

// The twelve triangles of each box: top, bottom and the four sides, wound outwards.
inline void BoxTriangles(const std::vector<Box>& boxes, std::vector<float>& verts, std::vector<int>& tris)
{
    for (const Box& b : boxes)
    {
        // Index of this box's first vertex: verts is appended to and never cleared, so the face
        // indices 0 to 7 below are offset past every earlier box's vertices.
        const int base = int(verts.size() / 3);
        // Together with zs, the corners in order around the box: (min x, min z), (max x, min z),
        // (max x, max z), (min x, max z).
        const float xs[4] = {b.min[0], b.max[0], b.max[0], b.min[0]};
        const float zs[4] = {b.min[2], b.min[2], b.max[2], b.max[2]};
        // Ring 0 is the top at max y and gives vertices 0 to 3; ring 1 is the bottom at min y and
        // gives 4 to 7, in the same corner order.
        for (int ring = 0; ring < 2; ++ring)
            for (int i = 0; i < 4; ++i)
            {
                verts.push_back(xs[i]);
                verts.push_back(ring == 0 ? b.max[1] : b.min[1]);
                verts.push_back(zs[i]);
            }
        const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {7, 3, 0, 4}, {5, 1, 2, 6}, {4, 0, 1, 5}, {6, 2, 3, 7}};
        for (const auto& f : faces)
        {
            // The quad a, b, c, d splits into triangles (a, b, c) and (a, c, d), which keeps the
            // quad's winding; six faces make 36 indices a box.
            const int q[6] = {f[0], f[1], f[2], f[0], f[2], f[3]};
            for (int i : q)
                tris.push_back(base + i);
        }
    }
}

// Result of BuildTile: the counts stay -1 unless Detour produced tile data, and data is the buffer
// from dtCreateNavMeshData, which the caller frees (the test uses dtFree).
struct Tile
{
    int polys = -1;
    int verts = -1;
    unsigned char* data = nullptr;
    int size = 0;
};

// The tile at (tx, ty) of the settings' grid, or polys -1 when the tile holds nothing.
inline Tile BuildTile(rcContext* ctx, const Settings& s, const std::vector<float>& verts, const std::vector<int>& tris,
                      int tx, int ty)
{
    Tile out;
    // A tile is at most the smaller box extent plus 0.49, so bounds smaller than a tile give one
    // tile: 200-wide bounds with tileSize 1000 give 200.49, which is 10 cells of 20.
    float tileSize = std::fmin(s.tileSize, std::fmin(s.bmax[0] - s.bmin[0] + 0.49f, s.bmax[2] - s.bmin[2] + 0.49f));
    rcConfig cfg{};
    cfg.cs = s.cs;
    cfg.ch = s.ch;
    cfg.walkableSlopeAngle = s.slope;
    // Agent height and radius round up to whole cells and climb rounds down; the defaults give
    // 200/30 -> 7, 25/30 -> 0 and 30/20 -> 2.
    cfg.walkableHeight = int(std::ceil(s.height / s.ch));
    cfg.walkableClimb = int(std::floor(s.climb / s.ch));
    cfg.walkableRadius = int(std::ceil(s.radius / s.cs));
    // The border is the radius plus 3 cells on each side; with the defaults it is 5, so a 50-cell
    // tile gets a 60-cell heightfield.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.tileSize = int(tileSize / s.cs);
    cfg.width = cfg.height = cfg.tileSize + 2 * cfg.borderSize;
    cfg.maxEdgeLen = 10;
    cfg.maxSimplificationError = 1.3f;
    cfg.maxVertsPerPoly = s.maxVertsPerPoly;
    cfg.detailSampleDist = s.cs * 6.0f;
    cfg.detailSampleMaxError = s.ch * 1.0f;
    // The tile width is rebuilt from whole cells, so tile origins fall on cell boundaries; tx
    // steps along x and ty steps along z.
    const float w = s.cs * float(cfg.tileSize);
    float tbmin[3] = {s.bmin[0] + float(tx) * w, s.bmin[1], s.bmin[2] + float(ty) * w};
    float tbmax[3] = {tbmin[0] + w, s.bmax[1], tbmin[2] + w};
    rcVcopy(cfg.bmin, tbmin);
    rcVcopy(cfg.bmax, tbmax);
    // Only the heightfield bounds grow by the border; tbmin and tbmax keep the tile's own bounds
    // for Detour.
    cfg.bmin[0] -= float(cfg.borderSize) * cfg.cs;
    cfg.bmin[2] -= float(cfg.borderSize) * cfg.cs;
    cfg.bmax[0] += float(cfg.borderSize) * cfg.cs;
    cfg.bmax[2] += float(cfg.borderSize) * cfg.cs;

    rcHeightfield* hf = rcAllocHeightfield();
    rcCreateHeightfield(ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
    const int nt = int(tris.size() / 3);
    // Every area starts at 0, not walkable, and rcMarkWalkableTriangles raises those whose slope
    // is within the limit.
    std::vector<unsigned char> areas(size_t(nt), 0);
    rcMarkWalkableTriangles(ctx, cfg.walkableSlopeAngle, verts.data(), int(verts.size() / 3), tris.data(), nt,
                            areas.data());
    // The final 1 is the merge threshold: spans whose tops are within one cell of height merge.
    rcRasterizeTriangles(ctx, verts.data(), int(verts.size() / 3), tris.data(), areas.data(), nt, *hf, 1);
    rcFilterLowHangingWalkableObstacles(ctx, cfg.walkableClimb, *hf);
    rcFilterLedgeSpans(ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(ctx, cfg.walkableHeight, *hf);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf);
    // The heightfield is freed once the compact heightfield has been built from it.
    rcFreeHeightField(hf);
    rcErodeWalkableArea(ctx, cfg.walkableRadius, *chf);
    // Zero minimum and merge region sizes keep every region as it is; borderSize keeps the border
    // cells out of the regions.
    rcBuildRegionsMonotone(ctx, *chf, cfg.borderSize, 0, 0);
    rcContourSet* cset = rcAllocContourSet();
    rcBuildContours(ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset, RC_CONTOUR_TESS_WALL_EDGES);
    // Without contours the tile has no walkable area, and the caller gets the -1 counts and null
    // data.
    if (cset->nconts == 0)
    {
        rcFreeContourSet(cset);
        rcFreeCompactHeightfield(chf);
        return out;
    }
    rcPolyMesh* pm = rcAllocPolyMesh();
    rcBuildPolyMesh(ctx, *cset, cfg.maxVertsPerPoly, *pm);
    rcPolyMeshDetail* dm = rcAllocPolyMeshDetail();
    rcBuildPolyMeshDetail(ctx, *pm, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dm);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    if (pm->nverts > 0 && pm->npolys > 0)
    {
        // Polygons still carrying RC_WALKABLE_AREA are given area 0 before they go to Detour.
        for (int i = 0; i < pm->npolys; ++i)
            if (pm->areas[i] == RC_WALKABLE_AREA)
                pm->areas[i] = 0;
        dtNavMeshCreateParams p{};
        p.verts = pm->verts;
        p.vertCount = pm->nverts;
        p.polys = pm->polys;
        p.polyAreas = pm->areas;
        p.polyFlags = pm->flags;
        p.polyCount = pm->npolys;
        p.nvp = pm->nvp;
        p.detailMeshes = dm->meshes;
        p.detailVerts = dm->verts;
        p.detailVertsCount = dm->nverts;
        p.detailTris = dm->tris;
        p.detailTriCount = dm->ntris;
        p.tileX = tx;
        p.tileY = ty;
        // Detour gets the tile's bounds without the border.
        rcVcopy(p.bmin, tbmin);
        rcVcopy(p.bmax, tbmax);
        // Detour takes the agent sizes in world units rather than the cell counts used above.
        p.walkableHeight = s.height;
        p.walkableRadius = s.radius;
        p.walkableClimb = s.climb;
        p.cs = cfg.cs;
        p.ch = cfg.ch;
        p.buildBvTree = true;
        if (dtCreateNavMeshData(&p, &out.data, &out.size))
        {
            // The mesh header sits at the start of the tile data, so the counts are read from
            // there.
            const auto* h = reinterpret_cast<const dtMeshHeader*>(out.data);
            out.polys = h->polyCount;
            out.verts = h->vertCount;
        }
    }
    rcFreePolyMesh(pm);
    rcFreePolyMeshDetail(dm);
    return out;
}

} // namespace navraw
