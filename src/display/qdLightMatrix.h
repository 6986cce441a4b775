// Light matrices: grids and octrees of colours sampled by position (resource type 13).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t QD_LIGHT_MATRIX_GRID_RGB = 1;
constexpr uint32_t QD_LIGHT_MATRIX_GRID_565 = 5;
constexpr uint32_t QD_LIGHT_MATRIX_OCTREE = 2;
constexpr uint32_t QD_LIGHT_MATRIX_TEXTURE = 8;
constexpr uint32_t QD_LIGHT_MATRIX_TEXTURES = 16;

// A light matrix as its loader fills it: the payload is borrowed, dataBytes bounds every read.
struct LightMatrix
{
    uint32_t kind;
    uint32_t width, height, depth; // x, y and z sizes
    const uint8_t* data;
    size_t dataBytes;
};

// 1 and the colour of cell (x, y, z); 0 for texture kinds, cells outside the matrix or data that
// runs short (a damaged octree never loops: each step must go one level down).
int qdSampleLightMatrix(const LightMatrix* matrix, uint32_t x, uint32_t y, uint32_t z, uint8_t* red,
                        uint8_t* green, uint8_t* blue);
