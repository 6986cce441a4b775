// One allocation for a world object's body: the body record, its geometry record, the shape data and the
// body's placed copy of it, with the body's collision node claimed.
#pragma once

#include <cstddef>

struct AllocDesc;
struct CollisionGeometry;
struct SimulationBody;

constexpr size_t BodyBlockSpareBytes = 8;
constexpr size_t BodyBlockExtraBytes = 68; // the extra record; its first four words are zeroed

// The block is body, geometry, shape data, placed copy, spare bytes, then the extra record when wanted;
// the caller frees it with qkFree(body) after giving the node back. The body and geometry records are
// zeroed but for the node handle, the placed-copy and extra pointers; the simulation initialises them.
// Answers the block's size. 0 with null outputs when the type has no fixed data size (compound, sphere
// set, out of range), when the block cannot be had or when the node claim fails; each logs a line.
// The other outputs may be null; a null body output is refused (the block could not be freed). desc null:
// the "Simulation" category.
size_t qBodyCreateWithShape(int shapeType, SimulationBody** body, CollisionGeometry** geometry,
                            void** shapeData, size_t* shapeDataSize, int extraRecord, const AllocDesc* desc);
// The bytes of each of the two shape areas for a type; -1 when the type cannot have a body block.
ptrdiff_t qBodyBlockShapeBytes(int shapeType);
