// Collision meshes that follow an animated model's nodes.
#include "physics/dynamics/qCollisionMeshFollow.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmVector.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qMeshWalk.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qMassProperties.h"

#include <cmath>
#include <cstring>

namespace
{
// The walk's visitors receive const children; dropping the const here is what lets the visitors
// write matrices, slots and velocities into them.
ShapeMeshData* MfWritable(const ShapeMeshData* child)
{
    return const_cast<ShapeMeshData*>(child); // the walk hands out the children of a mesh we own
}

// Copies row by row, so row 2 lands in floats 8 to 10 and the translation row 3 in floats 12 to
// 14, the offsets MfUpdateChild reads back from the previous matrix.
void MfStoreMatrix(float* dst, const Matrix44& m)
{
    std::memcpy(dst, &m.m[0][0], 16 * sizeof(float));
}

// Walk visitor: the child's previous matrix becomes w and its bound-model slot gets the node,
// which qCollisionMeshUpdateVelocities later reads as that child's node when it updates the child
// alone.
int MfRecordPrevious(const Matrix44& w, const ShapeMeshData* child, const NodeInstance* node, uintptr_t)
{
    ShapeMeshData* c = MfWritable(child);
    MfStoreMatrix(c->previousLocalToWorld, w);
    qMeshSetSlot(c, MeshSlotBoundModel, node);
    return 0;
}

// Carries dt through the walk's integer user word: its address goes in and MfUpdateVisit casts it
// back.
struct MfVelocityStep
{
    float dt;
};

void MfUpdateChild(const Matrix44& w, ShapeMeshData* c, float dt)
{
    MfStoreMatrix(c->localToWorld, w);
    if (dt == 0.0f)
        return; // no rate to give; the velocities stay
    const float rate = 1.0f / dt;
    const float* prev = c->previousLocalToWorld;
    // Linear velocity is the translation change over dt: previous x 1.0, new x 1.5 and dt 0.25
    // give 2.0.
    c->linearVelocity[0] = (w.m[3][0] - prev[12]) * rate;
    c->linearVelocity[1] = (w.m[3][1] - prev[13]) * rate;
    c->linearVelocity[2] = (w.m[3][2] - prev[14]) * rate;
    const Vec4 a = {prev[8], prev[9], prev[10], 0.0f};
    const Vec4 b = {w.m[2][0], w.m[2][1], w.m[2][2], 0.0f};
    // The cross product of the new Z row with the previous one, in that order; normalised, it is
    // the axis the angle below is applied along.
    const Vec4 cross = {b.y * a.z - b.z * a.y, b.z * a.x - b.x * a.z, b.x * a.y - b.y * a.x, 0.0f};
    Vec4 axis = {0.0f, 0.0f, 0.0f, 0.0f};
    qmVectorNormalise(axis, cross);
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z;
    // Rounding can push the dot just outside [-1, 1], where acos gives NaN; the clamp keeps the
    // angle defined.
    cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    // A Z row turned a quarter turn gives cosine 0 and acos π/2; with dt 0.5 that is an angular
    // speed of π.
    const float angle = std::acos(cosine) * rate;
    c->angularVelocity[0] = angle * axis.x;
    c->angularVelocity[1] = angle * axis.y;
    c->angularVelocity[2] = angle * axis.z;
}

int MfUpdateVisit(const Matrix44& w, const ShapeMeshData* child, const NodeInstance*, uintptr_t user)
{
    MfUpdateChild(w, MfWritable(child), reinterpret_cast<const MfVelocityStep*>(user)->dt);
    return 0;
}

const ShapeMeshData* MfFirstChild(const ShapeMeshData* mesh)
{
    return static_cast<const ShapeMeshData*>(qMeshSlot(mesh, MeshSlotFirstChild));
}
} // namespace

// The model is stored even when null, which unbinds it; only a real model resets translation and
// rotation to {0,0,0,1} and clears the moved and rotated flags.
void qCollisionMeshBindModel(ShapeMeshData* mesh, ActorInstance* model)
{
    if (!mesh)
        return;
    qMeshSetSlot(mesh, MeshSlotBoundModel, model);
    if (!model)
        return;
    const float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(mesh->translation, origin, sizeof origin);
    std::memcpy(mesh->rotation, origin, sizeof origin);
    mesh->meshFlags &= ~(MeshMoved | MeshRotated);
    const float boundsMin[3] = {model->boxMin.x, model->boxMin.y, model->boxMin.z};
    const float boundsMax[3] = {model->boxMax.x, model->boxMax.y, model->boxMax.z};
    std::memcpy(mesh->boundsMin, boundsMin, sizeof boundsMin);
    std::memcpy(mesh->boundsMax, boundsMax, sizeof boundsMax);
}

void qCollisionMeshFollowModel(ShapeMeshData* mesh)
{
    if (!mesh || mesh->kind != MeshGroup)
        return;
    const ActorInstance* model = qMeshBoundModel(mesh);
    const NodeInstance* node = qMeshModelFirstNode(model);
    if (!node)
        return;
    // Must run before the model moves: the previous matrices and node slots written here are what
    // qCollisionMeshUpdateVelocities differences against afterwards.
    qMeshWalkGroup(MfFirstChild(mesh), model, node, MfRecordPrevious, 0);
}

void qCollisionMeshUpdateVelocities(ShapeMeshData* mesh, float dt, ShapeMeshData* child)
{
    if (!mesh || mesh->kind != MeshGroup)
        return;
    const ActorInstance* model = qMeshBoundModel(mesh);
    if (child)
    {
        const auto* node = static_cast<const NodeInstance*>(qMeshSlot(child, MeshSlotBoundModel));
        if (!model || !node)
            return;
        Matrix44 w;
        // Builds the child's world matrix directly, model root times node world with rows scaled
        // by the node's scale, instead of walking the group.
        qmMatMultiplyAffine(w, model->root, node->world);
        qmMatScaleRows(w, w, node->scale.x, node->scale.y, node->scale.z);
        MfUpdateChild(w, child, dt);
        return;
    }
    const NodeInstance* node = qMeshModelFirstNode(model);
    if (!node)
        return;
    MfVelocityStep step = {dt};
    qMeshWalkGroup(MfFirstChild(mesh), model, node, MfUpdateVisit, reinterpret_cast<uintptr_t>(&step));
}

void qGeometryBindActor(CollisionGeometry* g, ActorInstance* model)
{
    if (!g || g->shapeType != ShapeMesh || !g->shapeData || !model)
        return;
    auto* mesh = static_cast<ShapeMeshData*>(g->shapeData);
    if (mesh->kind != MeshGroup)
        return;
    // The transform is rebuilt before the follow so the previous matrices are current, and the
    // zero-dt update then sets every localToWorld to that same matrix while leaving the velocities
    // untouched.
    qCollisionMeshBindModel(mesh, model);
    qActorUpdateTransform(model, 1);
    qCollisionMeshFollowModel(mesh);
    qCollisionMeshUpdateVelocities(mesh, 0.0f, nullptr);
    qCollisionGeometryComputeRadius(g);
}

int qBodyUpdateMeshGroupVelocities(SimulationWorld*, SimulationBody* b, const float* dt)
{
    // Every path answers 1, rejected bodies included, so a body-list walk is never stopped here.
    if (!b || !dt || b->shapeType != ShapeMesh || (b->flags & BodyNotHierarchyShape) || !b->geometry)
        return 1;
    auto* mesh = static_cast<ShapeMeshData*>(b->geometry->shapeData);
    if (mesh && mesh->kind == MeshGroup)
        qCollisionMeshUpdateVelocities(mesh, *dt, nullptr);
    return 1;
}
