// Placement of shadow views in atlas pages: a page is a 4 x 4 grid of units in Z order with a 16-bit
// occupancy mask; a cell of class 0 takes the page, class 1 a quarter, class 2 one unit.
#pragma once

#include <cstdint>

namespace tarsktech::lighting
{
struct ShadowAtlasPage
{
    uint16_t occupancy;
};

struct ShadowCell
{
    uint8_t sizeClass; // 3: no cell
    uint8_t firstUnit;
};

struct ShadowCellPosition
{
    float x;
    float y;
    float scale;
};

namespace ShadowAtlas
{
// The first free position of the class, marked taken; {3, 0} when none is free or the class is unknown.
ShadowCell Allocate(ShadowAtlasPage& page, int sizeClass);
// The first of count pages holding an n-th free position (n from 1) of the class; null when none.
ShadowAtlasPage* FindPage(ShadowAtlasPage* pages, int count, int sizeClass, int n);
ShadowCellPosition CellPosition(const ShadowCell& cell);
} // namespace ShadowAtlas
} // namespace tarsktech::lighting
