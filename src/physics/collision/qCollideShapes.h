// The generic collide entry through the pair table, and the decomposition of triangle lists and sphere
// sets into their elements.
#pragma once

#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"

// Clears status in all capacity records, runs the pair table's cell, clamps times into [0, 1] and clears
// the per-side fields of every side that is not a mesh. 0 for an empty cell.
int qCollideShapes(int typeA, const void* a, int typeB, const void* b, const Vec4* motion, uint32_t flags,
                   ContactRecord* contacts, int capacity, uintptr_t context);

// index is the other shape's type. Each element test gets context 0; a full buffer answers capacity.
int qCollideAnyTriangleList(int index, const void* a, const void* list, const Vec4* motion, uint32_t flags,
                            ContactRecord* contacts, int capacity, uintptr_t context);
int qCollideTriangleListAny(int index, const void* list, const void* b, const Vec4* motion, uint32_t flags,
                            ContactRecord* contacts, int capacity, uintptr_t context);
int qCollideAnySphereSet(int index, const void* a, const void* set, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t context);
int qCollideSphereSetAny(int index, const void* set, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t context);

// The pair-table entries that call a decomposition with a fixed index.
template <int Index>
int qCollideAnyTriangleListEntry(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                                 ContactRecord* contacts, int capacity, uintptr_t context)
{
    return qCollideAnyTriangleList(Index, a, b, motion, flags, contacts, capacity, context);
}
template <int Index>
int qCollideTriangleListAnyEntry(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                                 ContactRecord* contacts, int capacity, uintptr_t context)
{
    return qCollideTriangleListAny(Index, a, b, motion, flags, contacts, capacity, context);
}
template <int Index>
int qCollideAnySphereSetEntry(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                              ContactRecord* contacts, int capacity, uintptr_t context)
{
    return qCollideAnySphereSet(Index, a, b, motion, flags, contacts, capacity, context);
}
template <int Index>
int qCollideSphereSetAnyEntry(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                              ContactRecord* contacts, int capacity, uintptr_t context)
{
    return qCollideSphereSetAny(Index, a, b, motion, flags, contacts, capacity, context);
}

// Centre = mean of all vertices, radius = distance to the farthest; an empty list gets radius 0.
void qTriangleListComputeBounds(ShapeTriangleListData* list);
