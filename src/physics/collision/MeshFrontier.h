// The per-pair cache of the few tree nodes that cover a query region, so that a resting body does not
// walk a mesh tree from the root every step.
#pragma once

#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"

#include <cstdint>

constexpr int MeshFrontierCapacity = 4;

enum : uint32_t
{
    FrontierConfirmed = 0x1, // confirmed in the current refinement
    FrontierTriangle = 0x2,  // reference is a triangle index, not a node
};

struct MeshFrontierEntry
{
    uint16_t reference; // node index, or triangle index with FrontierTriangle
    uint8_t depth;
    uint32_t state;
    ShapeBoxData box; // mesh frame
};

// Kept by its owner, one per mesh and query owner; never shared between threads.
struct MeshFrontier
{
    MeshFrontierEntry entries[MeshFrontierCapacity];
    ShapeBoxData valid; // while a query box stays inside, the entries cover all the query can touch
    int32_t count;
    const ShapeMeshData* mesh;
    uint32_t frame; // the display's frame counter at the last refinement
};

// Refines the frontier for a query box given in the world; answers the entry count (0: nothing touched).
int qMeshFrontierUpdate(const ShapeMeshData* mesh, const ShapeBoxData& worldBox, MeshFrontier* frontier);
// Shrinks the valid box by the first axis on which the separated box lies beyond the query box.
void qMeshFrontierShrink(ShapeBoxData& valid, const ShapeBoxData& query, const ShapeBoxData& separated);
// Non-zero when a world box, taken into the mesh's frame, lies inside region (a frontier's valid box).
int qMeshCacheCovers(const ShapeBoxData& worldBox, const ShapeBoxData& region, const ShapeMeshData* mesh);
