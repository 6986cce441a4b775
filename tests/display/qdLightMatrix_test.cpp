// Light matrix sampling: grid cells, 565 unpacking, octree walks and damaged data.
#include "display/qdLightMatrix.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
} // namespace

TEST(LightMatrix, Grids)
{
    std::vector<uint8_t> rgb(2 * 2 * 3 * 3);
    // Cell (1, 1, 2): 1 + (2 + 1 * 3) * 2 = 11.
    rgb[33] = 10, rgb[34] = 20, rgb[35] = 30;
    LightMatrix m = {QD_LIGHT_MATRIX_GRID_RGB, 2, 2, 3, rgb.data(), rgb.size()};
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_EQ(qdSampleLightMatrix(&m, 1, 1, 2, &r, &g, &b), 1);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(qdSampleLightMatrix(&m, 2, 0, 0, &r, &g, &b), 0);
    m.dataBytes = 34;
    EXPECT_EQ(qdSampleLightMatrix(&m, 1, 1, 2, &r, &g, &b), 0);

    std::vector<uint8_t> packed = {0xFF, 0xFF};
    LightMatrix p = {QD_LIGHT_MATRIX_GRID_565, 1, 1, 1, packed.data(), packed.size()};
    packed[0] = 0x1F | 0xE0, packed[1] = 0xA5; // 0xA5FF
    ASSERT_EQ(qdSampleLightMatrix(&p, 0, 0, 0, &r, &g, &b), 1);
    EXPECT_EQ(r, 0xA0);
    EXPECT_EQ(g, (0xA5FF >> 3) & 0xFC);
    EXPECT_EQ(b, 0x1F * 8 & 0xFF);
    LightMatrix t = {QD_LIGHT_MATRIX_TEXTURE, 1, 1, 1, packed.data(), packed.size()};
    EXPECT_EQ(qdSampleLightMatrix(&t, 0, 0, 0, &r, &g, &b), 0);
}

TEST(LightMatrix, OctreeWalks)
{
    // Width 4: two levels. Node 0 child 7 (x, y, z high) leads to node 1; everything else is grey.
    std::vector<uint8_t> d(2 * 8 * 4);
    for (int c = 0; c < 8; ++c)
        Put32(d, c * 4, 0x00808080u);
    Put32(d, 7 * 4, 0x80000001u);
    for (int c = 0; c < 8; ++c)
        Put32(d, (8 + c) * 4, 0x00000010u * c);
    LightMatrix m = {QD_LIGHT_MATRIX_OCTREE, 4, 4, 4, d.data(), d.size()};
    uint8_t r, g, b;
    ASSERT_EQ(qdSampleLightMatrix(&m, 0, 0, 0, &r, &g, &b), 1);
    EXPECT_EQ(r, 0x80);
    ASSERT_EQ(qdSampleLightMatrix(&m, 3, 2, 3, &r, &g, &b), 1); // child 1 + 2 * 1 + 4 * 0 = 3
    EXPECT_EQ(b, 0x30);
    Put32(d, (8 + 3) * 4, 0x80000005u); // points past the data
    EXPECT_EQ(qdSampleLightMatrix(&m, 3, 2, 3, &r, &g, &b), 0);
    Put32(d, (8 + 3) * 4, 0x80000000u); // loops back to the root: runs out of levels
    EXPECT_EQ(qdSampleLightMatrix(&m, 3, 2, 3, &r, &g, &b), 0);
}
