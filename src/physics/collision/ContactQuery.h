// The record that carries one query shape through a mesh walk or a box decomposition.
#pragma once

#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"

#include <cstdint>

// Built on the caller's stack by each mesh test; lives for one walk.
struct ContactQuery
{
    const Vec4* motion;         // of the query shape relative to the mesh, or null
    const Vec4* inverseMotion;  // 1/x, 1/y, 1/z (0 for a zero component), or null; read by the ray filters
    const Vec4* preparedMotion; // unit direction and length in w, or null; read by the ray filters
    uint32_t flags;             // pair-test flags for the element tests
    ContactRecord* contacts;
    int32_t capacity;
    const void* shape; // the query shape's data, in the mesh's frame
    int32_t count;     // contacts collected so far
    ShapeBoxData box;  // swept bounds of the query shape, mesh frame
    uintptr_t context; // box decompositions: passed on; tree walk: the pair's MeshFrontier, or 0
};
