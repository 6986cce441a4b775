// Shadow-map atlas cells.
#include "render/lighting/ShadowAtlas.h"

namespace tarsktech::lighting
{
namespace
{
// Occupancy bits per class: 16 for the whole page, 4 for a quarter, 1 for a unit.
const uint32_t kClassMask[3] = {0xFFFF, 0xF, 0x1};
// Positions are tried at these strides: class 0 only at 0, class 1 at 0, 4, 8 and 12, class 2 at
// every unit.
const int kClassStep[3] = {16, 4, 1};
const float kClassScale[3] = {1.0f, 0.5f, 0.25f};
} // namespace

ShadowCell ShadowAtlas::Allocate(ShadowAtlasPage& page, int sizeClass)
{
    if (sizeClass < 0 || sizeClass > 2)
        return {3, 0};
    // Class 1 on occupancy 0x000F: position 0 clashes, position 4 is free, so occupancy becomes
    // 0x00FF and the result is {1, 4}.
    for (int pos = 0; pos < 16; pos += kClassStep[sizeClass])
    {
        const uint32_t mask = kClassMask[sizeClass] << pos;
        if (!(mask & page.occupancy))
        {
            page.occupancy = static_cast<uint16_t>(page.occupancy | mask);
            return {static_cast<uint8_t>(sizeClass), static_cast<uint8_t>(pos)};
        }
    }
    return {3, 0};
}

// Free positions are counted per page and do not carry over to the next page; class 2 with n = 2
// accepts a page of occupancy 0x0001, since units 1 and 2 are free.
ShadowAtlasPage* ShadowAtlas::FindPage(ShadowAtlasPage* pages, int count, int sizeClass, int n)
{
    if (sizeClass < 0 || sizeClass > 2 || n < 1)
        return nullptr;
    for (int p = 0; p < count; ++p)
    {
        int free = 0;
        for (int pos = 0; pos < 16; pos += kClassStep[sizeClass])
            if (!((kClassMask[sizeClass] << pos) & pages[p].occupancy) && ++free == n)
                return &pages[p];
    }
    return nullptr;
}

ShadowCellPosition ShadowAtlas::CellPosition(const ShadowCell& cell)
{
    const uint32_t u = cell.firstUnit;
    // Bits 0 and 2 give the column and bits 1 and 3 the row: unit 6 (0110) lies in column 2, row
    // 1, at x 0.5 and y 0.25.
    const uint32_t column = (u & 1) + 2 * ((u >> 2) & 1);
    const uint32_t row = ((u >> 1) & 1) + 2 * ((u >> 3) & 1);
    // Class 3, meaning no cell, gives scale 0.
    const float scale = cell.sizeClass < 3 ? kClassScale[cell.sizeClass] : 0.0f;
    return {static_cast<float>(column) * 0.25f, static_cast<float>(row) * 0.25f, scale};
}
} // namespace tarsktech::lighting
