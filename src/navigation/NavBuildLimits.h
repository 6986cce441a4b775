// The ranges a tiled build takes. Outside them the libraries index past their buffers or overflow their
// counts, or the build quietly makes nothing.
#pragma once

#include <cstdint>

namespace tarsktech::gameai
{

// A polygon reference gives tile and polygon indices 22 bits between them (the other 10 are the salt).
constexpr double kNavMaxTiles = double(1u << 22);
// The compact heightfield indexes a tile's spans with 24 bits: a tile with its border is at most
// 4096 x 4096 cells.
constexpr float kNavMaxTileCells = 4096.0f;
// Region sizes are squared into an int area.
constexpr int32_t kNavMaxRegionSize = 46340;
// The polygon mesh and the navigation mesh tiles take 3 to 6 vertices a polygon.
constexpr int32_t kNavMinVertsPerPoly = 3;
constexpr int32_t kNavMaxVertsPerPoly = 6;

// The grid a build box is cut into, worked out without narrowing to int.
struct NavGridPlan
{
    float tileSize = 0.0f;   // the tile side after clamping to the box
    float tileCells = 0.0f;  // cells along a tile side, the border left out
    float widthCells = 0.0f; // with the border on both sides
    double tilesX = 0.0, tilesY = 0.0;
};

// The plan for a cell size above 0.
NavGridPlan NavPlanGrid(const float* boxMin, const float* boxMax, float tileSize, float cellSize,
                        float agentRadius);

// The agent's height and climb in cells fit an int (cellHeight above 0).
bool NavAgentCellsFit(float agentHeight, float agentMaxClimb, float cellHeight);

} // namespace tarsktech::gameai
