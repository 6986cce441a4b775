// Body placement, turning, impulses, mass and drag.
#include "physics/dynamics/qBodyTransform.h"

#include "kernel/qmInertia.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qCollisionMeshInstance.h"
#include "physics/collision/qmPrimitives.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimWorldAliases.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qGeometryInstance.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qJointRows.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <cstring>

namespace
{
Vec4 BtTurn(const SimulationBody* b, const Vec4& v)
{
    Vec4 out;
    qmMatRotateVector(out, b->rotation, v);
    return out;
}

// A body moved or turned between steps: its shape and box go there now, and the boxes above its node
// follow, so that a ray or sweep before the next step finds it where it is.
void BtPlaceNow(SimulationBody* b)
{
    // Without geometry nothing moves, not even the node.
    if (!b->geometry)
        return;
    qGeometryPlace(b, b->position, b->orientation);
    const CollisionNodeHandle node = qBodyNode(b);
    if (!b->world || !qCollisionNodeValid(node) || !qCollisionNodeWorld(node))
        return;
    const CollisionNodeHandle parent = qCollisionNodeRef(node, NodeParent);
    CollisionWorld* cw = b->world->collisionWorld;
    // A parent that is the collision world's top level is never refreshed from here.
    if (!qCollisionNodeValid(parent) || !cw || qCollisionNodeSame(parent, cw->topLevel))
        return;
    // Bodies pushed every frame mostly stay inside their group: its boxes grow only when they must.
    const auto* box = static_cast<const ShapeBoxData*>(qCollisionNodeGetBounds(parent));
    if (box && b->bounds && qmBoxInsideBox({b->bounds->min, b->bounds->max}, *box))
        return;
    qCollisionNodeRefresh(cw, parent, RefreshBounds | RefreshClimb);
}
} // namespace

// Only the predicted orientation changes; orientation and matrices are untouched, so the inertia
// follows the rotation the body has now.
void qBodyCommitOrientation(SimulationBody* b, const Quaternion& q)
{
    b->predictedOrientation = q;
    if (b->geometry)
        qBodyUpdateWorldInertia(b);
}

void qBodyCommitPosition(SimulationBody* b, const Vec4& p, bool keepStart)
{
    b->predictedPosition = p;
    // A dynamic body gets state bit 0x10 and resets its start pose only with keepStart; a static
    // body always resets it, and a shape instance separate from the shared shape data is moved to
    // p.
    if (b->flags & BodyDynamic)
    {
        b->state |= 0x10;
        if (keepStart)
        {
            b->previousPosition = p;
            b->restOrientation = b->orientation;
        }
    }
    else
    {
        b->previousPosition = p;
        b->restOrientation = b->orientation;
        if (b->shapeInstance && b->geometry && b->shapeInstance != b->geometry->shapeData)
            qShapeSetPosition(b->shapeInstance, b->shapeType, p);
    }
    const CollisionNodeHandle node = qBodyNode(b);
    // The node follows p in either case.
    if (qCollisionNodeValid(node))
        qCollisionNodeSetPosition(node, p);
}

void qBodyPostStepUpdate(SimulationBody* b)
{
    // A sleeping body keeps its pose and velocities exactly.
    if (b->state & BodyAsleep)
        return;
    qBodySnapSmallVelocity(b);
    // Saved before position is overwritten; the commit below with keepStart false leaves this
    // value in place for a dynamic body.
    b->previousPosition = b->position; // the pose at the end of the previous sub-step
    b->position = b->predictedPosition;
    if (b->geometry)
        qBodyCommitPosition(b, b->position, false);
    // The predicted orientation is discarded for a body that does not turn.
    if (b->flags & BodyNoRotation)
        return;
    b->orientation = b->predictedOrientation;
    // Matrices are rebuilt before the commit so the world inertia uses the new rotation.
    qmQuatToMatrixAndTranspose(b->rotationT, b->rotation, b->orientation);
    qBodyCommitOrientation(b, b->orientation);
}

void qBodySetPosition(SimulationBody* b, const Vec4& p, int reference, bool keepStart)
{
    const CollisionGeometry* g = b->geometry;
    if (!g)
    {
        b->position = p;
        return;
    }
    Vec4 at = p;
    // Example: identity rotation and centre (0,1,0) turn p (3,0,0) into position (3,1,0);
    // reference 1 subtracts the turned reference-to-centre vector instead.
    if (reference == 0)
        at = qSimAdd3(p, BtTurn(b, g->centre));
    else if (reference == 1)
        at = qSimSub3(p, BtTurn(b, qSimSub3(g->referencePoint, g->centre)));
    else if (reference != 2)
        return;
    // Only reference 2 keeps the caller's w; the others force 1.
    b->position = {at.x, at.y, at.z, reference == 2 ? p.w : 1.0f};
    qBodyCommitPosition(b, b->position, keepStart);
    BtPlaceNow(b);
}

void qBodySetOrientationAbout(SimulationBody* b, const Quaternion& q, int reference)
{
    if (reference == 0 || reference == 1)
    {
        Vec4 keep;
        // The point of the reference is read before turning and set again afterwards, so it stays
        // fixed while the centre of mass swings around it.
        qBodyGetPosition(b, keep, reference);
        b->orientation = q;
        qmQuatToMatrixAndTranspose(b->rotationT, b->rotation, q);
        qBodySetPosition(b, keep, reference, false);
    }
    else if (reference == 2)
    {
        b->orientation = q;
        qmQuatToMatrixAndTranspose(b->rotationT, b->rotation, q);
    }
    qBodyCommitOrientation(b, q);
    BtPlaceNow(b);
}

void qBodyApplyImpulse(SimulationBody* b, float m, const Vec4& d, const Vec4* lever)
{
    // An ignored impulse does not wake the body.
    if ((b->state & BodyAsleep) || (b->flags & BodyFrozen) || !b->geometry)
        return;
    // Example: magnitude 2, direction (0,1,0) and inverse mass 0.5 add 1 to the y velocity; a
    // static body with inverse mass 0 gains nothing linear.
    const Vec4 j = qSimScale3(d, m);
    qSimAddScaled3(b->linearVelocity, j, b->geometry->inverseMass);
    // Snapping happens before the angular part is added, so it sees only the linear change.
    qBodySnapSmallVelocity(b);
    if (lever && !(b->flags & BodyNoRotation))
    {
        Vec4 dw;
        qBodyAngularResponse(b, dw, j, *lever);
        qSimAddScaled3(b->angularVelocity, dw, 1.0f);
    }
}

void qBodySetMass(SimulationBody* b, float m, bool scaleInertia)
{
    CollisionGeometry* g = b->geometry;
    if (!g)
        return;
    const float old = g->mass;
    // Example: mass 2 to 6 scales inertia by 3 on every axis; a new mass of 0 gives inverse mass
    // 0.
    const float ratio = old != 0.0f ? m / old : 0.0f;
    g->mass = m;
    g->inverseMass = m != 0.0f ? 1.0f / m : 0.0f;
    if (scaleInertia && old != 0.0f)
        qBodyScaleInertia(b, {ratio, ratio, ratio, 1.0f});
}

void qBodyDragCoefficients(const SimulationWorld* w, const SimulationBody* b, float* linear, float* angular)
{
    // The defaults also stand when world or its material table is missing; either output pointer
    // may be null.
    float l = 0.6f, a = 500.0f;
    if (w && w->materials && b->materialIndex < w->materialCount)
    {
        l = w->materials[b->materialIndex].materialParam3;
        a = w->materials[b->materialIndex].materialParam4;
    }
    if (linear)
        *linear = l;
    if (angular)
        *angular = a;
}

namespace
{
// Subtracts d from x, y and z; w is untouched.
void BtMoveBy(Vec4& v, const Vec4& d)
{
    v.x -= d.x;
    v.y -= d.y;
    v.z -= d.z;
}

// The shape data moved by -o; false for a type whose data has no place to move.
bool BtMoveShapeData(CollisionGeometry* g, const Vec4& o)
{
    void* data = g->shapeData;
    if (!data)
        return false;
    // Single-anchor shapes move their first vector, segment and box their first two, a mesh its
    // translation with w kept, a compound each slot's offset up to the smaller of count and
    // capacity, a sphere set each centre.
    switch (g->shapeType)
    {
    case ShapePoint:
    case ShapeCylinder:
    case ShapeOrientedCylinder:
    case ShapeOrientedBox:
    case ShapeSphere:
    case ShapeCapsule:
    case ShapeOrientedCapsule:
    case ShapeCone:
    case ShapeOrientedCone:
        BtMoveBy(*static_cast<Vec4*>(data), o);
        return true;
    case ShapeSegment:
    case ShapeBox:
        BtMoveBy(static_cast<Vec4*>(data)[0], o);
        BtMoveBy(static_cast<Vec4*>(data)[1], o);
        return true;
    case ShapeTriangle:
        for (Vec4& v : static_cast<ShapeTriangleData*>(data)->vertex)
            BtMoveBy(v, o);
        return true;
    case ShapeMesh:
    {
        auto* m = static_cast<ShapeMeshData*>(data);
        qCollisionMeshSetTranslation(m, {m->translation[0] - o.x, m->translation[1] - o.y,
                                         m->translation[2] - o.z, m->translation[3]});
        return true;
    }
    case ShapeCompound:
    {
        auto* slots = static_cast<ShapeCompoundPlacement*>(data);
        for (int i = 0; i < g->childCount && i < g->childCapacity; ++i)
            BtMoveBy(slots[i].offset, o);
        return true;
    }
    case ShapeSphereSet:
    {
        auto* set = static_cast<ShapeSphereSetData*>(data);
        for (int i = 0; set->spheres && i < set->count; ++i)
            BtMoveBy(set->spheres[i].centre, o);
        return true;
    }
    default:
        return false;
    }
}

bool BtUses(const JointRow* j, const SimulationBody* b)
{
    return j->bodyA == b || j->bodyB == b;
}

void BtShiftJoint(JointRow* j, const SimulationBody* b, const Vec4& minus)
{
    qJointShiftAnchors(j, j->bodyA == b ? &minus : nullptr, j->bodyB == b ? &minus : nullptr);
}
} // namespace

void qBodyMoveCentreOfMass(SimulationBody* b, const Vec4& offset, float mass, const Matrix44* inertia,
                           bool shiftJoints, int frame)
{
    CollisionGeometry* g = b->geometry;
    if (!g)
        return;
    // Any other frame leaves o zero, so neither shape nor position moves, but mass and inertia
    // below are still set.
    Vec4 o = {0.0f, 0.0f, 0.0f, 0.0f};
    if (frame == 0)
        o = {offset.x, offset.y, offset.z, 0.0f};
    else if (frame == 1)
    {
        // o always ends up in the body frame, with w 0.
        qmMatRotateVector(o, b->rotationT, offset);
        o.w = 0.0f;
    }
    if (!BtMoveShapeData(g, o))
        return;
    // -1 keeps the current mass.
    if (mass != -1.0f)
    {
        g->mass = mass;
        g->inverseMass = mass != 0.0f ? 1.0f / mass : 0.0f;
    }
    Matrix44 tensor;
    // A given inertia replaces the shift; the shift uses the mass as possibly just set.
    if (inertia)
        tensor = *inertia;
    else
        qmInertiaShift(tensor, o, g->inertia, g->mass);
    qGeometrySetInertia(g, tensor);
    if (!(b->flags & BodyDynamic))
    {
        // A static body keeps answering no impulse.
        g->inverseMass = 0.0f;
        // Written after qGeometrySetInertia so these are the last values a static body holds.
        std::memset(static_cast<void*>(&g->inverseInertia), 0, sizeof g->inverseInertia);
    }
    qBodyUpdateWorldInertia(b);
    // Example: identity rotation, o (1,0,0) and position (10,0,0): position becomes (11,0,0) while
    // a sphere's data centre goes from (0,0,0) to (-1,0,0), leaving it at 10 in world.
    g->centre = qSimAdd3(g->centre, o);
    qGeometryUpdateRadius(g);
    b->position = qSimAdd3(b->position, BtTurn(b, o));
    b->position.w = 1.0f;
    // Matched here so the next post-step update does not bring back the old position.
    b->predictedPosition = b->position;
    const CollisionNodeHandle node = qBodyNode(b);
    if (qCollisionNodeValid(node))
    {
        qCollisionNodeRadius(node) = g->boundingRadius;
        qCollisionNodeAttachPlane(node, nullptr);
        qCollisionNodeAttachBox(node, b->bounds);
    }
    // keepStart true resets the start pose even for a dynamic body.
    qBodyCommitPosition(b, b->position, true);
    BtPlaceNow(b);
    if (shiftJoints)
        qBodyShiftJointAnchors(b, o);
}

void qBodyShiftJointAnchors(SimulationBody* b, const Vec4& offset)
{
    // Anchors move opposite to the centre, like the shape data.
    const Vec4 minus = {-offset.x, -offset.y, -offset.z, 0.0f};
    // The world's joints form a ring closed by jointHead; the walk stops on returning to it or at
    // a null link.
    if (SimulationWorld* w = b->world)
        for (JointRow* j = w->jointHead.nextJoint; j && j != &w->jointHead; j = j->nextJoint)
            if (BtUses(j, b))
                BtShiftJoint(j, b, minus);
    if (const SimulationSystem* s = b->system)
        for (int i = 0; s->joints && i < s->jointCount; ++i)
        {
            JointRow* j = s->joints[i];
            // Joints in the body's own world were shifted above and are skipped here, so none
            // moves twice; without a world every system joint using the body is shifted.
            if (j && BtUses(j, b) && (!b->world || j->world != b->world))
                BtShiftJoint(j, b, minus);
        }
}
