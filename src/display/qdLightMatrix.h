// Light matrices: grids and octrees of colours sampled by position (resource type 13).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t QD_LIGHT_MATRIX_GRID_RGB = 1;
constexpr uint32_t QD_LIGHT_MATRIX_GRID_565 = 5;
constexpr uint32_t QD_LIGHT_MATRIX_OCTREE = 2;
constexpr uint32_t QD_LIGHT_MATRIX_TEXTURE = 8;
constexpr uint32_t QD_LIGHT_MATRIX_TEXTURES = 16;

struct QkPackage;
struct QkResourceRecord;

constexpr int QD_RES_LIGHT_MATRIX = 13;

// A light matrix as its loader fills it: the payload is borrowed, dataBytes bounds every read.
struct LightMatrix
{
    uint32_t kind;
    uint32_t width, height, depth; // x, y and z sizes
    const uint8_t* data;
    size_t dataBytes;
    uint32_t textureNames[3];            // texture kinds: name hashes of the texture slots
    const QkResourceRecord* textures[3]; // the texture records they resolved to, or null
};

// Packaged light matrix (little-endian): kind, x size, y size, z size (u32 each), a data slot
// (u32, not read), three texture name hashes (u32 each), then the inline payload to the entry's end.
constexpr size_t QD_LIGHT_MATRIX_HEADER = 32;

// Checks a packaged image and fills out (data points into image). 0 for an unknown kind, sizes of
// 0, a grid larger than its payload, an octree whose side is not a power of two or whose links
// point outside its nodes.
int qdDecodeLightMatrix(const uint8_t* image, size_t size, LightMatrix* out);

// Fix-up of type 13, entered in the resource table with the display's other handlers: the grid and
// octree kinds keep the entry's bytes as their payload; kind 8 resolves texture slot 0 and kind 16
// all three, each as a texture of the current language, else of any language (a slot whose texture
// is not held stays null). A damaged image is refused with a log line.
QkResourceRecord* qdFixupLightMatrix(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                     void* data);
int qdReleaseLightMatrix(QkResourceRecord* record);
// The matrix a type-13 record holds; null for a null record or another type.
const LightMatrix* qdLightMatrixOfRecord(const QkResourceRecord* record);

// 1 and the colour of cell (x, y, z); 0 for texture kinds, cells outside the matrix or data that
// runs short (a damaged octree never loops: each step must go one level down).
int qdSampleLightMatrix(const LightMatrix* matrix, uint32_t x, uint32_t y, uint32_t z, uint8_t* red,
                        uint8_t* green, uint8_t* blue);
