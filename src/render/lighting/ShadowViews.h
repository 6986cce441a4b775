// The counts, requests and distances of a light's shadow view: how many shadow cameras a cascaded or
// cube view keeps, which atlas cell size each asks for, their near distances, the cascade range for a
// viewing camera, and the widened face field of view a filter border asks for.
#pragma once

#include <cstdint>

namespace tarsktech::lighting
{
constexpr uint32_t SHADOW_MAX_CASCADES = 4;
constexpr uint32_t SHADOW_CUBE_FACES = 6;
constexpr uint8_t SHADOW_CELL_NONE = 3;

// One shadow camera's place: its atlas cell (size 3: none), the size it asks for and its cascade or face.
struct ShadowCameraEntry
{
    uint8_t cellSize = SHADOW_CELL_NONE;
    uint8_t cellIndex = 0;
    uint8_t request = 0;
    uint8_t index = 0;

    // Clears the cell's bits in the atlas occupancy word and returns to no cell.
    void ReleaseCell(uint16_t* occupancy);
};

namespace ShadowViews
{
// A cell-size request from data: 0 to 2 as given, anything else read as 2 (the smallest cells).
uint8_t CellRequest(uint32_t raw);
// Cascaded views (dir, spot): at most four cameras; more than one asks for cells of at least size 1.
uint32_t CascadeCount(uint32_t requested);
uint8_t CascadeRequest(uint32_t cameras, uint32_t raw);
// Cube views (point): the faces of the 6-bit mask in order into faces; five or six faces ask for the
// smallest cells. Returns the face count.
uint32_t CubeFaces(uint8_t mask, uint32_t raw, uint8_t faces[SHADOW_CUBE_FACES], uint8_t* request);
// max(0.1, far x 0.0001).
float NearDistance(float far);
// The far limit of the cascades for a viewing camera, or 0 when its near distance is not below it.
float CascadeLimit(float viewNear, float viewFar, float shadowDistance);
// 2 atan2((border + 1) n, n) + 0.1 degree, in radians.
float FaceFieldOfView(float border, float nearDistance);
// The cell table: occupancy mask, cell count and scale of each size.
uint16_t CellMask(uint8_t size);
float CellScale(uint8_t size);
} // namespace ShadowViews
} // namespace tarsktech::lighting
