// Body placement, turning, impulses, mass and drag.
#include "physics/dynamics/qBodyTransform.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationWorld.h"

namespace
{
Vec4 BtTurn(const SimulationBody* b, const Vec4& v)
{
    Vec4 out;
    qmMatRotateVector(out, b->rotation, v);
    return out;
}
} // namespace

void qBodyCommitOrientation(SimulationBody* b, const Quaternion& q)
{
    b->predictedOrientation = q;
    if (b->geometry)
        qBodyUpdateWorldInertia(b);
}

void qBodyCommitPosition(SimulationBody* b, const Vec4& p, bool keepStart)
{
    b->predictedPosition = p;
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
    if (qCollisionNodeValid(node))
        qCollisionNodeSetPosition(node, p);
}

void qBodyPostStepUpdate(SimulationBody* b)
{
    if (b->state & BodyAsleep)
        return;
    qBodySnapSmallVelocity(b);
    b->previousPosition = b->position; // the pose at the end of the previous sub-step
    b->position = b->predictedPosition;
    if (b->geometry)
        qBodyCommitPosition(b, b->position, false);
    if (b->flags & BodyNoRotation)
        return;
    b->orientation = b->predictedOrientation;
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
    if (reference == 0)
        at = qSimAdd3(p, BtTurn(b, g->centre));
    else if (reference == 1)
        at = qSimSub3(p, BtTurn(b, qSimSub3(g->referencePoint, g->centre)));
    else if (reference != 2)
        return;
    b->position = {at.x, at.y, at.z, reference == 2 ? p.w : 1.0f};
    qBodyCommitPosition(b, b->position, keepStart);
}

void qBodySetOrientationAbout(SimulationBody* b, const Quaternion& q, int reference)
{
    if (reference == 0 || reference == 1)
    {
        Vec4 keep;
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
}

void qBodyApplyImpulse(SimulationBody* b, float m, const Vec4& d, const Vec4* lever)
{
    if ((b->state & BodyAsleep) || (b->flags & BodyFrozen) || !b->geometry)
        return;
    const Vec4 j = qSimScale3(d, m);
    qSimAddScaled3(b->linearVelocity, j, b->geometry->inverseMass);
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
    const float ratio = old != 0.0f ? m / old : 0.0f;
    g->mass = m;
    g->inverseMass = m != 0.0f ? 1.0f / m : 0.0f;
    if (scaleInertia && old != 0.0f)
        qBodyScaleInertia(b, {ratio, ratio, ratio, 1.0f});
}

void qBodyDragCoefficients(const SimulationWorld* w, const SimulationBody* b, float* linear, float* angular)
{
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
