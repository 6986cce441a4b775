// Group collision meshes bound to an animated model: each child mesh follows one node of the model, and
// gets the world matrix and the velocities the node's motion implies, so that touching bodies see a
// moving surface.
#pragma once

struct ActorInstance;
struct ShapeMeshData;

// Stores the model in the mesh. A model (not null) also clears the mesh's own placement and takes the
// model's bounding box as the mesh's bounds; null leaves placement and bounds as they were.
void qCollisionMeshBindModel(ShapeMeshData* mesh, ActorInstance* model);
// Before the model moves: each group child records its node and the node's current world matrix as its
// previous matrix. Nothing when no model is bound.
void qCollisionMeshFollowModel(ShapeMeshData* mesh);
// After the model moved: the new world matrix and the linear and angular velocity over dt of one child
// (its recorded node), or of every child when child is null. Only the turning of the child's Z axis is
// seen. The previous matrices stay. dt = 0 leaves the velocities as they were.
void qCollisionMeshUpdateVelocities(ShapeMeshData* mesh, float dt, ShapeMeshData* child);

// The same functions under the simulation world's names.
inline constexpr auto& qMeshBindActor = qCollisionMeshBindModel;
inline constexpr auto& qAnimatedShapeFollow = qCollisionMeshFollowModel;

struct CollisionGeometry;
// A geometry whose shape is a group mesh takes the model: bound as above, the model's matrices rebuilt,
// every child given its node's matrix (previous and current alike, so no velocity), and the geometry's
// radius from the model's box. Other geometries are left alone.
void qGeometryBindActor(CollisionGeometry* geometry, ActorInstance* model);

struct SimulationBody;
struct SimulationWorld;
// A body-list callback: a body whose shape is a group mesh bound to a model (flag 0x4000000 clear) gives
// its moving parts the velocities of their nodes over *dt. Answers 1, so the walk goes on.
int qBodyUpdateMeshGroupVelocities(SimulationWorld* world, SimulationBody* body, const float* dt);
