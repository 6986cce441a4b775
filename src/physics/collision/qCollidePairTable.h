// The table of pair tests by the shape types of the two shapes, and the per-shape tables beside it.
// An empty slot (null) means no test: the pair gives no contact.
#pragma once

#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"

#include <array>

constexpr int ShapeSlotCount = 32;

using ShapeSlotTable = std::array<PairTest, ShapeSlotCount>;
using ShapePairTableType = std::array<ShapeSlotTable, ShapeTypeCount>;

// Row = the first shape's type, slot = the second's. No fall-back to the swapped order.
extern const ShapePairTableType ShapePairTable;
extern const ShapeSlotTable ShapeVsTriangleTable; // X against a triangle, by X
extern const ShapeSlotTable TriangleVsShapeTable; // a triangle against X
extern const ShapeSlotTable ShapeVsSphereTable;   // X against a sphere
extern const ShapeSlotTable SphereVsShapeTable;   // a sphere against X

// Every pair with ShapeInfinite: one contact at the origin, time 0, normal +Z, depth 0; status untouched.
int qCollideAlways(const void* a, const void* b, const Vec4* motion, uint32_t flags, ContactRecord* contacts,
                   int capacity, uintptr_t extra);
// Every pair with ShapeNone: no contact, nothing written.
int qCollideNever(const void* a, const void* b, const Vec4* motion, uint32_t flags, ContactRecord* contacts,
                  int capacity, uintptr_t extra);
