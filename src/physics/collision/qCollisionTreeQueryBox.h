// The box query of collision meshes: the triangles of a grid or tree mesh that lie in a box.
#pragma once

#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"

#include <cstdint>

// box is in the caller's frame unless local is non-zero. triangles receives up to capacity triangles in
// the caller's frame; indices (triangle numbers) and boxes (mesh frame) may be null. Answers the count;
// group meshes answer 0.
int qCollisionTreeQueryBox(const ShapeMeshData* mesh, const ShapeBoxData* box, ShapeTriangleData* triangles,
                           int capacity, int32_t* indices, ShapeBoxData* boxes, int local);

// A tree node's two child boxes from its own box.
void qMeshDecodeChildBoxes(const MeshTreeNode& node, const ShapeBoxData& box, ShapeBoxData* childA,
                           ShapeBoxData* childB);

// Triangle t in the caller's frame: through the local-to-world matrix when the mesh is placed.
void qCollisionMeshPlacedTriangle(const ShapeMeshData* mesh, int t, ShapeTriangleData* out);
