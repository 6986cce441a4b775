// Contact tests of shapes against collision meshes and of meshes against shapes, planes and meshes.
#pragma once

#include "physics/collision/ContactQuery.h"
#include "physics/collision/qCollidePoint.h"

// Shape against mesh: the shape is brought into the mesh's frame, the mesh walked, the contacts sorted
// (time for points and spheres, depth for the others) and brought back.
Q_PAIR_TEST(qCollidePointMesh);
Q_PAIR_TEST(qCollideSegmentMesh);
Q_PAIR_TEST(qCollideTriangleMesh);
Q_PAIR_TEST(qCollideCylinderMesh);
Q_PAIR_TEST(qCollideOrientedCylinderMesh);
Q_PAIR_TEST(qCollideBoxMesh);
Q_PAIR_TEST(qCollideOrientedBoxMesh);
Q_PAIR_TEST(qCollideSphereMesh);
Q_PAIR_TEST(qCollideCapsuleMesh);
Q_PAIR_TEST(qCollideOrientedCapsuleMesh);
Q_PAIR_TEST(qCollideConeMesh);
Q_PAIR_TEST(qCollideOrientedConeMesh);

// Mesh against shape: the reverse test with the sides exchanged and the normal turned round.
Q_PAIR_TEST(qCollideMeshPoint);
Q_PAIR_TEST(qCollideMeshSegment);
Q_PAIR_TEST(qCollideMeshTriangle); // the normal is the triangle's face normal
Q_PAIR_TEST(qCollideMeshCylinder);
Q_PAIR_TEST(qCollideMeshOrientedCylinder);
Q_PAIR_TEST(qCollideMeshBox);
Q_PAIR_TEST(qCollideMeshOrientedBox);
Q_PAIR_TEST(qCollideMeshSphere); // a sphere below 1e-5 is its centre point
Q_PAIR_TEST(qCollideMeshCapsule);
Q_PAIR_TEST(qCollideMeshOrientedCapsule);
Q_PAIR_TEST(qCollideMeshCone);
Q_PAIR_TEST(qCollideMeshOrientedCone);

// Every vertex on or under the plane; else, with a motion, the lowest vertex reaching it.
Q_PAIR_TEST(qCollideMeshPlane);
// Two convex meshes by their vertex hulls; else every triangle of a grid mesh against the second mesh.
// A tree or group first gives nothing.
Q_PAIR_TEST(qCollideMeshMesh);

// A point moving by (0, dy, 0) against a mesh.
int qCollidePointMeshVertical(const void* point, const void* mesh, float dy, uint32_t flags,
                              ContactRecord* contacts, int capacity, uintptr_t extra);

// The query's shape and motion (when it has one) placed into the frame of a matrix.
void qMeshLocalOrientedBox(const Matrix44& m, const ContactQuery& query, ShapeOrientedBoxData* box,
                           Vec4* motion);
void qMeshLocalOrientedShape(const Matrix44& m, const ContactQuery& query, ShapeOrientedCylinderData* shape,
                             Vec4* motion);
void qMeshLocalTriangle(const Matrix44& m, const ContactQuery& query, ShapeTriangleData* triangle,
                        Vec4* motion);
