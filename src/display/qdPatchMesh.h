// Patch meshes: grids of control points tessellated on the processor and drawn as triangle strips.
#pragma once

#include <cstdint>

struct TextureHandle;

enum : uint32_t
{
    QD_PATCH_PIECEWISE = 0, // cubic pieces sharing their edge control points
    QD_PATCH_BSPLINE = 1,   // one uniform B-spline surface
};

// Patch flags.
constexpr uint32_t QD_PATCH_DIRTY = 1u << 0;
constexpr uint32_t QD_PATCH_CLAMP_V_START = 1u << 1;
constexpr uint32_t QD_PATCH_CLAMP_V_END = 1u << 2;
constexpr uint32_t QD_PATCH_CLAMP_U_START = 1u << 4;
constexpr uint32_t QD_PATCH_CLAMP_U_END = 1u << 8;
constexpr uint32_t QD_PATCH_NOT_OWNED = 0x80000000u; // the record is not freed with its buffers

// A tessellated vertex, laid out as stock format 0.
struct PatchVertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(PatchVertex) == 36);

struct PatchMesh
{
    uint32_t kind;
    uint32_t flags;
    uint16_t uCount, vCount; // control points
    uint32_t formatId;       // stock format of the control points; 127 the current custom format
    const void* controls;    // the owner's control points, row by row (v major)
    PatchVertex* grid;       // (vSegments x vLevel + 1) x (uSegments x uLevel + 1)
    uint32_t knotFlags;
    uint32_t outputCount; // strip vertices per segment
    uint8_t order;        // 3: cubic
    uint8_t uLevel, vLevel;
    void* owner;
    PatchVertex* strips; // vLevel x (uLevel + 2) x 2 per segment
    TextureHandle* texture;
};

// The two global tessellation levels and the force flag (display state of the patches).
void qdSetPatchLevels(uint8_t uLevel, uint8_t vLevel);
void qdGetPatchLevels(uint8_t* uLevel, uint8_t* vLevel);
void qdSetPatchForceRetessellate(int on);

// Segments of the patch in u and v (0 for an unknown kind).
uint32_t qdPatchSegmentsU(const PatchMesh* patch);
uint32_t qdPatchSegmentsV(const PatchMesh* patch);

// Takes the global levels and (re)allocates the grid and strip buffers; a failed allocation leaves
// the pointer null.
void qdCreatePatchMeshBuffers(PatchMesh* patch);
// Frees the buffers, and the record (made with qkAllocate) unless its flags carry QD_PATCH_NOT_OWNED.
void qdDestroyPatchMesh(PatchMesh* patch);
// Re-tessellates when marked dirty, when the global levels changed or when forced; 1 when it did.
int qdUpdatePatchMesh(PatchMesh* patch);
// Binds the texture to stage 0, updates, and draws the strips in stock format 0.
void qdDrawPatchMesh(PatchMesh* patch);

// Uniform B-spline basis by the Cox-de Boor recursion: the weight of control point i of count at
// parameter x (knots i - order, clamped to 0 and count - order at the ends when asked).
float qdBSplineBasis(int32_t i, int32_t order, float x, int32_t count, int clampStart, int clampEnd);
