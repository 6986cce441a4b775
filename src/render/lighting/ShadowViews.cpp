// Shadow view counts, requests and distances.
#include "render/lighting/ShadowViews.h"

#include <cmath>

namespace tarsktech::lighting
{
void ShadowCameraEntry::ReleaseCell(uint16_t* occupancy)
{
    // Bits are cleared only for a real cell (size below 3) at an index below 16; e.g. size 1 at
    // index 4 clears 0xF << 4, bits 4 to 7. The entry returns to no cell either way.
    if (occupancy && cellSize < SHADOW_CELL_NONE && cellIndex < 16)
        *occupancy = uint16_t(*occupancy & ~(ShadowViews::CellMask(cellSize) << cellIndex));
    cellSize = SHADOW_CELL_NONE;
    cellIndex = 0;
}

namespace ShadowViews
{
uint8_t CellRequest(uint32_t raw)
{
    return raw <= 2 ? uint8_t(raw) : 2;
}

uint32_t CascadeCount(uint32_t requested)
{
    return requested > SHADOW_MAX_CASCADES ? SHADOW_MAX_CASCADES : requested;
}

uint8_t CascadeRequest(uint32_t cameras, uint32_t raw)
{
    const uint8_t r = CellRequest(raw);
    // e.g. 3 cameras with raw 0 give 1, with raw 7 give 2; one camera keeps raw 0.
    return cameras > 1 && r < 1 ? 1 : r;
}

uint32_t CubeFaces(uint8_t mask, uint32_t raw, uint8_t faces[SHADOW_CUBE_FACES], uint8_t* request)
{
    uint32_t n = 0;
    for (uint8_t i = 0; i < SHADOW_CUBE_FACES; ++i)
        if (mask & (1u << i))
            faces[n++] = i;
    uint8_t r = CellRequest(raw);
    // e.g. mask 0x3F gives faces 0 to 5, n = 6, and a request raised to 2.
    if (n > 4 && r < 2)
        r = 2;
    *request = r;
    return n;
}

float NearDistance(float far)
{
    const float n = far * 0.0001f;
    // e.g. far 5000 gives 0.5; far 500 gives 0.05, held at 0.1.
    return n > 0.1f ? n : 0.1f;
}

float CascadeLimit(float viewNear, float viewFar, float shadowDistance)
{
    const float limit = viewFar < shadowDistance ? viewFar : shadowDistance;
    // e.g. view range 1 to 200 with shadow distance 100 gives 100; a near of 150 gives 0.
    return viewNear < limit ? limit : 0.0f;
}

float FaceFieldOfView(float border, float n)
{
    // For positive n and border 0 the atan2 is pi/4, so the field is 90 degrees plus 0.1 degree; a
    // larger border widens it.
    return 2.0f * std::atan2((border + 1.0f) * n, n) + 0.0017453292f;
}

uint16_t CellMask(uint8_t size)
{
    // Sizes of 3 or more give mask 0, so releasing such a cell would clear nothing.
    static const uint16_t kMasks[3] = {0xFFFF, 0xF, 0x1};
    return size < 3 ? kMasks[size] : 0;
}

float CellScale(uint8_t size)
{
    static const float kScales[3] = {1.0f, 0.5f, 0.25f};
    return size < 3 ? kScales[size] : 0.0f;
}
} // namespace ShadowViews
} // namespace tarsktech::lighting
