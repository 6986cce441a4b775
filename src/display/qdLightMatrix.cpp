// Light matrix sampling: 24-bit and 565 grids, and octrees of colours.
#include "display/qdLightMatrix.h"

#include "kernel/qkByteOrder.h"

namespace
{
void Put(uint8_t* out, uint8_t v)
{
    if (out)
        *out = v;
}
} // namespace

int qdSampleLightMatrix(const LightMatrix* m, uint32_t x, uint32_t y, uint32_t z, uint8_t* red,
                        uint8_t* green, uint8_t* blue)
{
    if (!m || !m->data || x >= m->width || y >= m->height || z >= m->depth)
        return 0;
    if (m->kind == QD_LIGHT_MATRIX_GRID_RGB || m->kind == QD_LIGHT_MATRIX_GRID_565)
    {
        uint64_t cell = x + (static_cast<uint64_t>(z) + static_cast<uint64_t>(y) * m->depth) * m->width;
        uint32_t size = m->kind == QD_LIGHT_MATRIX_GRID_RGB ? 3 : 2;
        if ((cell + 1) * size > m->dataBytes)
            return 0;
        const uint8_t* p = m->data + cell * size;
        if (size == 3)
        {
            Put(red, p[0]), Put(green, p[1]), Put(blue, p[2]);
            return 1;
        }
        uint32_t v = p[0] | (p[1] << 8);
        Put(red, static_cast<uint8_t>((v >> 8) & 0xF8));
        Put(green, static_cast<uint8_t>((v >> 3) & 0xFC));
        Put(blue, static_cast<uint8_t>((v & 0x1F) * 8));
        return 1;
    }
    if (m->kind != QD_LIGHT_MATRIX_OCTREE)
        return 0;
    uint32_t levels = 0;
    while ((1u << levels) < m->width && levels < 31)
        ++levels;
    uint32_t node = 0;
    for (uint32_t level = levels; level-- > 0;)
    {
        uint32_t child = ((x >> level) & 1) + 2 * ((z >> level) & 1) + 4 * ((y >> level) & 1);
        uint64_t at = (static_cast<uint64_t>(node) * 8 + child) * 4;
        if (at + 4 > m->dataBytes)
            return 0;
        uint32_t slot = qkLoadU32(m->data + at);
        if (!(slot & 0x80000000u))
        {
            Put(red, static_cast<uint8_t>(slot >> 16)), Put(green, static_cast<uint8_t>(slot >> 8));
            Put(blue, static_cast<uint8_t>(slot));
            return 1;
        }
        node = slot & 0x7FFFFFFFu;
    }
    return 0; // no leaf by the last level
}
