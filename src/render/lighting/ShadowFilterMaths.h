// Texture-space helpers of the shadow filter kinds: a cell's clamp rectangle and bordered mapping,
// filter radii and widths in cell texels, texel and depth constants, and the scale a projection gives.
#pragma once

#include "kernel/qmTypes.h"
#include "render/lighting/ShadowAtlas.h"

namespace tarsktech::lighting
{
namespace ShadowFilterMaths
{
// The cell's clamp rectangle {x0, y0, x1, y1}, half a texel inside its edges on a map mapWidth wide.
void CellRect(const ShadowCellPosition& cell, float mapWidth, float out[4]);
// The cell with a border of b (a fraction of the cell) on every side: texture scale and offset
// {0.5, 0.5, d, d} with d = 0.5 / (1 - 2b), origin moved in by b x scale and the used size scale x (1 - 2b).
// b = 0.5 leaves the cell as it is (scale and offset all 0.5).
void CellBordered(const ShadowCellPosition& cell, float b, float scaleOffset[4], ShadowCellPosition& used);
// 2 / c x r / (c x W): a radius of r texels in the cell's texture space.
float FilterRadiusInCell(float cellScale, float mapWidth, float r);
// softness x a and softness x b, each clamped to 0.6 .. 16 texels, in texture units of the cell.
void FilterWidths(float softness, float cellScale, float mapWidth, float a, float b, float* u, float* v);
// (W, W, 1 / W, 1 / W) and the four offsets (-0.5, 0.5), (0.5, 0.5), (0.5, -0.5), (-0.5, -0.5).
void TexelConstants(float mapWidth, float out[4], float offsets[4][2]);
// P[3][2], P[3][3], P[2][3], P[2][2], then 1 / (depthFactor x far), 0, depthBias, 1.
void FilterConstants(const Matrix44& projection, float depthFactor, float farDepth, float depthBias,
                     float out[8]);
// 1500 over the clip-space width and height of the far face through the projection's inverse; false (u, v
// untouched) when the projection has no inverse.
bool ScaleFromProjection(const Matrix44& projection, float* u, float* v);
// A filter kind's settings table: four values in each of four columns; the filter mode 0 to 3 picks the
// column. Value `index` of that column; 0 for any other mode or an index past 3.
float ColumnValue(const float table[4][4], uint32_t mode, uint32_t index);
} // namespace ShadowFilterMaths

namespace SampleOffsets
{
// n offsets along step, centred on 0: (start + i x step) with start = -(n - 1) / 2 x step, as (x, y, 0, 0).
void Line(uint32_t n, float (*out)[4], const float step[2]);
} // namespace SampleOffsets
} // namespace tarsktech::lighting
