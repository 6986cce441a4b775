// Re-evaluating a body's shape and shifting its centre of mass.
#include "physics/dynamics/qBodyShape.h"

#include "kernel/qmInertia.h"
#include "kernel/qmMatrix.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldAliases.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qGeometryCompound.h"
#include "physics/dynamics/qGeometryInstance.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qSimulationWorld.h"

namespace
{
// Turns a body-frame vector into world axes by the rotation matrix; no translation is added.
Vec4 BsTurn(const SimulationBody* b, const Vec4& v)
{
    Vec4 out;
    qmMatRotateVector(out, b->rotation, v);
    return out;
}

// The node's radius and attachment for the geometry as it now is.
void BsRefreshNode(SimulationBody* b)
{
    const CollisionNodeHandle node = qBodyNode(b);
    if (!qCollisionNodeValid(node))
        return;
    // A plane takes an unbounded radius and its plane instead of a box; other shapes get a box
    // only with BodyMovingShape.
    if (b->shapeType == ShapePlane)
    {
        qCollisionNodeRadius(node) = CollisionUnboundedRadius;
        qCollisionNodeAttachBox(node, nullptr);
        qCollisionNodeAttachPlane(node, b->shapeInstance);
    }
    else
    {
        qCollisionNodeRadius(node) = b->geometry->boundingRadius;
        qCollisionNodeAttachPlane(node, nullptr);
        qCollisionNodeAttachBox(node, (b->flags & BodyMovingShape) ? b->bounds : nullptr);
    }
    // Parent boxes are refreshed, up to the top, only in a world and when the node is in the
    // collision world.
    if (!b->world)
        return;
    const CollisionNodeHandle parent = qCollisionNodeRef(node, NodeParent);
    if (qCollisionNodeValid(parent) && qCollisionNodeWorld(node))
        qCollisionNodeRefresh(b->world->collisionWorld, parent, RefreshBounds | RefreshClimb);
}
} // namespace

void qBodyUpdateShape(SimulationBody* b, const Vec4* position, const Quaternion* orientation, uint32_t flags)
{
    CollisionGeometry* g = b->geometry;
    // Shapeless and infinite bodies get nothing, not even the placement below.
    if (!g || b->shapeType == ShapeNone || b->shapeType == ShapeInfinite)
        return;
    if (flags & 0x1u)
    {
        // The origin is kept across the mass update. Example: identity rotation, position (5,0,0)
        // and centre (1,0,0) give origin (4,0,0); a new centre (2,0,0) then gives position
        // (6,0,0).
        const Vec4 origin = qSimSub3(b->position, BsTurn(b, g->centre));
        qGeometryUpdateMass(g);
        if (!(b->flags & BodyDynamic))
        {
            // Zeroed after qGeometryUpdateMass so the recomputed values cannot give a static body
            // a response.
            g->inverseMass = 0.0f; // a static body keeps answering no impulse
            g->inverseInertia = {};
        }
        qBodyWakeBody(b, false);
        b->position = qSimAdd3(origin, BsTurn(b, g->centre));
        b->position.w = 1.0f;
        qBodyUpdateWorldInertia(b);
        qBodyCommitPosition(b, b->position, false);
        qGeometryCopyParams(g, b->shapeInstance);
        if (b->world)
            qBodySyncCollision(b->world, b);
        BsRefreshNode(b);
    }
    // Runs with or without flag 0x1; a null argument takes the body's pose as it stands after the
    // update.
    qGeometryPlace(b, position ? *position : b->position, orientation ? *orientation : b->orientation);
}

void qBodyShiftCentreOfMass(SimulationBody* b, const Vec4& offset, int space, bool keepPosition,
                            bool updateInertia)
{
    CollisionGeometry* g = b->geometry;
    if (!g)
        return;
    Vec4 local = offset, world = offset;
    // Space 0 reads offset in the body frame and turns it into world; any other space reads it as
    // world and turns it back with the transpose.
    if (space == 0)
        world = BsTurn(b, offset);
    else
        qmMatRotateVector(local, b->rotationT, offset);
    g->referencePoint = qSimAdd3(g->referencePoint, local);
    g->centre = qSimAdd3(g->centre, local);
    if (updateInertia)
    {
        Matrix44 tensor;
        // The parallel-axis shift uses the geometry's current inertia and mass.
        qmInertiaShift(tensor, local, g->inertia, g->mass);
        qGeometrySetInertia(g, tensor);
        if (!(b->flags & BodyDynamic))
        {
            g->inverseMass = 0.0f;
            g->inverseInertia = {};
        }
        qBodyUpdateWorldInertia(b);
    }
    // With keepPosition the centre of mass stays in world while the geometry's centre moved, so
    // the body origin moves by minus the world offset.
    if (keepPosition)
        return;
    qBodyWakeBody(b, false);
    b->position = qSimAdd3(b->position, world);
    b->position.w = 1.0f;
    qBodyCommitPosition(b, b->position, false);
    // In a world the collision state is synced; otherwise only the shape is placed.
    if (b->world)
        qBodySyncCollision(b->world, b);
    else
        qGeometryPlace(b, b->position, b->orientation);
}
