// The collision-mesh record (stored little-endian, 452 bytes) and the stored records of its arrays.
#pragma once

#include "physics/collision/ShapeData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Values of the kind field, stored as 16 bits at byte 12.
enum MeshKind : uint16_t
{
    MeshGrid = 0,
    MeshTree = 1,
    MeshGroup = 2,
};

// Bits of meshFlags at byte 28.
enum : uint32_t
{
    MeshMoved = 0x1,
    MeshRotated = 0x2,
    MeshConvex = 0x4,
    MeshIsInstance = 0x8,
    MeshInstanceReleased = 0x40000000,
    MeshInstanceCallerRecord = 0x80000000,
};

// Native addresses live in eight-byte slots over bytes the stored format leaves unread (288-359); the
// four-byte offset fields keep their stored values.
enum MeshSlot : int
{
    // Each slot takes two 32-bit words: nine slots fill 72 bytes, bytes 288 to 359.
    MeshSlotVertices = 0,
    MeshSlotNormals,
    MeshSlotTriangles,
    MeshSlotStructure,
    MeshSlotAttributes,
    MeshSlotNextSibling,
    MeshSlotFirstChild,
    MeshSlotBoundModel,
    MeshSlotSourceResource,
    MeshSlotCount,
};

// The layout must stay exactly the stored one: every offset is pinned by the asserts below, and
// native pointers are reached only through qMeshSlot.
struct ShapeMeshData
{
    float boundsMin[3];
    uint16_t kind;
    uint16_t unused14;
    float boundsMax[3];
    uint32_t meshFlags;
    float translation[4];
    float rotation[4]; // quaternion x, y, z, w
    float worldToLocal[16];
    uint32_t vertices; // offset fields (0 = none)
    uint32_t normals;
    uint32_t triangles;
    uint32_t structure;
    int32_t nx, ny, nz;
    uint32_t unused156;
    float cellSize[3];
    float volume;
    uint32_t attributes;
    uint32_t boundModel;
    uint16_t vertexCount;
    uint16_t unused186;
    uint16_t triangleCount;
    uint16_t instanceCount;
    float localToWorld[16];
    float linearVelocity[3];
    uint32_t unused268;
    float angularVelocity[3];
    uint32_t unused284;
    uint32_t slots[MeshSlotCount * 2]; // native addresses, see MeshSlot
    uint32_t unused360[2];
    uint32_t nextSibling;
    uint32_t link[2];
    uint32_t firstChild;
    float previousLocalToWorld[16];
    uint32_t sourceResource;
};

static_assert(sizeof(ShapeMeshData) == ShapeMeshDataSize);
static_assert(offsetof(ShapeMeshData, kind) == 12 && offsetof(ShapeMeshData, meshFlags) == 28);
static_assert(offsetof(ShapeMeshData, vertices) == 128 && offsetof(ShapeMeshData, structure) == 140);
static_assert(offsetof(ShapeMeshData, nx) == 144 && offsetof(ShapeMeshData, cellSize) == 160);
static_assert(offsetof(ShapeMeshData, volume) == 172 && offsetof(ShapeMeshData, vertexCount) == 184);
static_assert(offsetof(ShapeMeshData, triangleCount) == 188 && offsetof(ShapeMeshData, instanceCount) == 190);
static_assert(offsetof(ShapeMeshData, localToWorld) == 192 && offsetof(ShapeMeshData, slots) == 288);
static_assert(offsetof(ShapeMeshData, nextSibling) == 368 && offsetof(ShapeMeshData, firstChild) == 380);
static_assert(offsetof(ShapeMeshData, sourceResource) == 448);

// One stored triangle of 16 bytes: three vertex indices and a normal index of 16 bits each.
struct MeshTriangle
{
    uint16_t vertex[3];
    uint16_t normal;
    uint32_t user;
    uint16_t attribute;
    uint8_t flags; // edge bits 4-6, one-sided bit 7
    uint8_t unused15;
};
static_assert(sizeof(MeshTriangle) == 16 && offsetof(MeshTriangle, flags) == 14);

enum : uint8_t
{
    MeshNodeRefATriangle = 0x40,
    MeshNodeRefBTriangle = 0x80,
};

// A 12-byte stored tree node; bits 0x40 and 0x80 of flags mark refA and refB as triangle
// references rather than node references.
struct MeshTreeNode
{
    uint8_t flags;
    uint8_t unused1;
    uint8_t qmin[3];
    uint8_t qmax[3];
    uint16_t refA;
    uint16_t refB;
};
static_assert(sizeof(MeshTreeNode) == 12);

// After the fix-up, bytes 8-15 hold the list's native address.
struct MeshGridCell
{
    // base and count keep their stored values; list and unused12 together take the 8-byte list
    // address.
    int32_t base;
    int32_t count;
    uint32_t list;
    uint32_t unused12;
};
static_assert(sizeof(MeshGridCell) == 16);

constexpr int MeshTriangleAttributesSize = 12;

// slots is only 4-byte aligned, so the address is copied out with memcpy rather than read through
// a cast pointer; MeshSlotTriangles (2) reads words 4 and 5, bytes 304 to 311 of the record.
inline void* qMeshSlot(const ShapeMeshData* m, MeshSlot slot)
{
    void* p;
    std::memcpy(&p, &m->slots[slot * 2], sizeof p);
    return p;
}

// Stores sizeof(void*) bytes starting at the slot's first word.
inline void qMeshSetSlot(ShapeMeshData* m, MeshSlot slot, const void* p)
{
    std::memcpy(&m->slots[slot * 2], &p, sizeof p);
}

// Reads the native list address from bytes 8-15 of the cell, the list field and the word after it.
inline const uint16_t* qMeshCellList(const MeshGridCell* c)
{
    const uint16_t* p;
    std::memcpy(&p, &c->list, sizeof p);
    return p;
}

inline const float* qMeshVertices(const ShapeMeshData* m)
{
    return static_cast<const float*>(qMeshSlot(m, MeshSlotVertices));
}

inline const float* qMeshNormals(const ShapeMeshData* m)
{
    return static_cast<const float*>(qMeshSlot(m, MeshSlotNormals));
}

inline const MeshTriangle* qMeshTriangles(const ShapeMeshData* m)
{
    return static_cast<const MeshTriangle*>(qMeshSlot(m, MeshSlotTriangles));
}
