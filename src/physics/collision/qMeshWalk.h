// Walks over collision meshes (grid cells, tree nodes, group children) that hand each reached triangle
// to an element test and gather the contacts of one ContactQuery.
#pragma once

#include "physics/collision/ContactQuery.h"
#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/dynamics/SimTunables.h" // MeshFrontierCacheEnabled, MeshSharedEdgeCullEnabled

#include <cstdint>

struct ActorInstance;
struct NodeInstance;

// Non-zero rejects the box {min, max}.
using MeshNodeFilter = int (*)(const ShapeBoxData& box, const ContactQuery& query);

// Tests triangle t and inserts its contacts in time or depth order. Answers the count, 0 when skipped.
int qMeshTestTriangle(const ShapeMeshData* mesh, int t, PairTest test, ContactQuery& query);
// Sets the query's count to 0 first; a triangle met again in a later cell is tested only while it has
// no contact.
void qMeshWalkGrid(const ShapeMeshData* mesh, PairTest test, ContactQuery& query);
// Leaves the count as it is; reads the MeshFrontier in the query's context word, when given.
void qMeshWalkTree(const ShapeMeshData* mesh, MeshNodeFilter filter, PairTest test, ContactQuery& query);
int qMeshWalkTreeFiltered(const ShapeMeshData* mesh, int node, const Vec4& boxMin, const Vec4& boxMax,
                          MeshNodeFilter filter, PairTest test, ContactQuery& query);
int qMeshWalkTreeUnfiltered(const ShapeMeshData* mesh, int node, const Vec4& boxMin, const Vec4& boxMax,
                            PairTest test, ContactQuery& query);

// Removes up to limit contacts that lie on a vertex or edge shared with another contacted triangle.
int qMeshCullSharedFeatures(const ShapeMeshData* mesh, ContactRecord* contacts, int* count, int limit);
// Feature 1-3 a vertex, 4-6 an edge of a; true when b holds it.
bool qMeshTrianglesShareFeature(const MeshTriangle& a, int feature, const MeshTriangle& b);
bool qMeshTrianglesShareEdge(const MeshTriangle& b, uint16_t vertex1, uint16_t vertex2);

// callback(world matrix, child mesh, its model node or null, user) non-zero stops the walk.
using MeshGroupCallback = int (*)(const Matrix44& world, const ShapeMeshData* child, const NodeInstance* node,
                                  uintptr_t user);
// Walks the circular child list from first, depth first, with the model's nodes in step: a child's world
// matrix is its node's model-space matrix times the model's root matrix, rows scaled by the node's scale.
// model and node are both given or both null. Answers 1 when a callback stopped it.
int qMeshWalkGroup(const ShapeMeshData* first, const ActorInstance* model, const NodeInstance* node,
                   MeshGroupCallback callback, uintptr_t user);
// The model a group mesh is bound to (null when none) and the model's first node (null when none).
const ActorInstance* qMeshBoundModel(const ShapeMeshData* mesh);
const NodeInstance* qMeshModelFirstNode(const ActorInstance* model);

// Contacts first .. first + count - 1 from a mesh's frame into the world.
void qContactsTransform(const Matrix44& m, uint32_t flags, ContactRecord* contacts, int first, int count);

// Tree-node filters for a moving point and a moving sphere (the query shape's first 4 floats).
int qMeshNodeFilterRay(const ShapeBoxData& box, const ContactQuery& query);
int qMeshNodeFilterSweptSphere(const ShapeBoxData& box, const ContactQuery& query);
