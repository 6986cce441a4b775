// Bodies of fluid: how deep a touching body lies, its buoyant force, the raised surface and the drag.
#include "physics/dynamics/qFluid.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qContactPairs.h"
#include "physics/dynamics/qWater.h"

#include <cmath>

namespace
{
// The contact buffer size, also passed as the maximum to qCollideBodies.
constexpr int kFlSurfaceContacts = 10;
constexpr uint32_t kFlTestFlags = 0x12;
// Set in the body's state once it touches the surface. Nothing here clears it.
constexpr uint32_t kFlTouching = 0x20;
// These are waterFlags bits. With both set, qFluidDrag returns before doing anything.
constexpr uint32_t kFlNoLinearDrag = 0x2;
constexpr uint32_t kFlNoQuadraticDrag = 0x4;

Vec4 FlNormal(const SimulationSystem* s)
{
    // Assumes surfaceBody and its plane data exist. qFluidContactFilter checks this at its start;
    // direct callers of qFluidBuoyancy and qFluidDrag must ensure it themselves.
    const auto* plane = static_cast<const ShapePlaneData*>(s->surfaceBody->shapeInstance);
    return {plane->nx, plane->ny, plane->nz, 0.0f};
}

float FlLength(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The drag force -k v at the point, unless frozen.
void FlDragForce(SimulationBody* b, float k, const Vec4& r)
{
    if (b->flags & BodyFrozen)
        return;
    qBodyWakeBody(b, false);
    const Vec4 f = {-k * b->linearVelocity.x, -k * b->linearVelocity.y, -k * b->linearVelocity.z, 0.0f};
    qBodyAddForceAtPoint(b, 1.0f, f, &r);
}

void FlDragTorque(SimulationBody* b, float k)
{
    // Unlike FlDragForce, it neither skips frozen bodies nor wakes the body.
    qBodyAddTorque(b,
                   {-k * b->angularVelocity.x, -k * b->angularVelocity.y, -k * b->angularVelocity.z, 0.0f});
}
} // namespace

int qFluidContactFilter(SimulationWorld* w, SimulationBody* volume, SimulationBody* b, void*, int, int)
{
    SimulationSystem* s = volume ? volume->system : nullptr;
    if (!s || !b || !s->surfaceBody || !s->surfaceBody->shapeInstance)
        return 1;
    // The followed body is the only one refused. Every other body returns 1, so its contacts stay.
    if (b == s->followBody)
        return 0;
    ContactRecord contacts[kFlSurfaceContacts];
    const int k = qCollideBodies(b, s->surfaceBody, nullptr, kFlTestFlags, contacts, kFlSurfaceContacts);
    // A body with no contact against the surface plane is left untouched and is not marked
    // touching.
    if (k <= 0)
        return 1;
    b->state |= kFlTouching;
    float depth = 0.0f;
    Vec4 point = b->position;
    // The deepest contact sets point and depth, and with >= a later tie wins. If every depth is
    // negative, depth stays 0 and point stays the body's position.
    for (int i = 0; i < k; ++i)
        if (contacts[i].depth >= depth)
        {
            depth = contacts[i].depth;
            point = contacts[i].point;
        }
    const Vec4 n = FlNormal(s);
    const CollisionGeometry* g = b->geometry;
    float volumeUnder = 0.0f;
    if (b->shapeType == ShapeSphere && b->shapeInstance)
    {
        const auto* sphere = static_cast<const ShapeSphereData*>(b->shapeInstance);
        volumeUnder = qSphereSubmergedVolume(sphere->centre, sphere->radius, n, depth, point);
    }
    else if (b->shapeType == ShapeOrientedBox && b->shapeInstance && g)
    {
        const auto* box = static_cast<const ShapeOrientedBoxData*>(b->shapeInstance);
        const auto* plane = static_cast<const ShapePlaneData*>(s->surfaceBody->shapeInstance);
        Vec4 centre = point;
        const float fraction =
            qBoxSubmergedFraction(box->centre, box->orientation, box->halfExtents, n, plane->d, centre);
        // When the box is partly under, the centre of its submerged part replaces the contact
        // point as the place where buoyancy and drag act.
        if (fraction > 0.0f)
            point = centre;
        volumeUnder = fraction * g->volume;
    }
    else if (g)
    {
        // Other shapes are approximated by the fraction of their height under the surface, with
        // the bounding diameter as the default height. For example, volume 8, height 2 and depth
        // 0.5 give 2. A depth at or above the height, or a height of 0, counts the whole volume.
        float h = 2.0f * g->boundingRadius;
        if ((b->flags & BodyMovingShape) && (s->waterFlags & WaterLevelOrientation) && b->bounds)
            h = b->bounds->max.y - b->bounds->min.y;
        const float share = h > 0.0f ? depth / h : 1.0f;
        volumeUnder = g->volume * (share < 1.0f ? share : 1.0f);
    }
    qFluidBuoyancy(w, point, b, s, volumeUnder);
    if (!(s->waterFlags & WaterFixedLevel) && s->waterArea != 0.0f)
    {
        // addedVolume builds up over each body filtered and is not reset here. For example, area
        // 10, added 2 and waterDepth 1 give height 1.2. The plane is rebuilt from the water's y
        // axis, so bodies filtered later meet the raised surface.
        s->addedVolume += volumeUnder;
        s->surfaceHeight = s->addedVolume / s->waterArea + s->waterDepth;
        Vec4 y;
        qmQuatGetYAxis(y, s->waterOrientation);
        auto* plane = static_cast<ShapePlaneData*>(s->surfaceBody->shapeInstance);
        plane->nx = y.x;
        plane->ny = y.y;
        plane->nz = y.z;
        plane->d =
            y.x * s->waterPosition.x + y.y * s->waterPosition.y + y.z * s->waterPosition.z + s->surfaceHeight;
    }
    qFluidDrag(point, b, w, s, true);
    return 1;
}

void qFluidBuoyancy(SimulationWorld* w, const Vec4& point, SimulationBody* b, SimulationSystem* s,
                    float volume)
{
    const float g = FlLength(w->gravity);
    const float mass = b->geometry ? b->geometry->mass : 0.0f;
    // Lift is capped at twice the weight. For example, mass 1 and g 10 give a cap of 20, so
    // density 1000 times volume 0.01 times g (100) yields 20. A body without geometry gets no
    // lift.
    const float limit = 2.0f * g * mass;
    float f = s->density * volume * g;
    if (f > limit)
        f = limit;
    if (b->flags & BodyFrozen)
        return;
    qBodyWakeBody(b, false);
    const Vec4 n = FlNormal(s);
    const Vec4 lever = {point.x - b->position.x, point.y - b->position.y, point.z - b->position.z, 0.0f};
    qBodyAddForceAtPoint(b, 1.0f, {n.x * f, n.y * f, n.z * f, 0.0f}, &lever);
}

void qFluidDrag(const Vec4& point, SimulationBody* b, SimulationWorld* w, SimulationSystem* s, bool angular)
{
    const uint32_t pf = s->waterFlags;
    if ((pf & kFlNoLinearDrag) && (pf & kFlNoQuadraticDrag))
        return;
    const Vec4 r = {point.x - b->position.x, point.y - b->position.y, point.z - b->position.z, 0.0f};
    float fL = 0.0f, fA = 0.0f;
    qBodyDragCoefficients(w, b, &fL, &fA);
    const float sL = FlLength(b->linearVelocity);
    const float sA = FlLength(b->angularVelocity);
    const float mass = b->geometry ? b->geometry->mass : 0.0f;
    const float inertia = b->geometry ? b->geometry->smallestMoment : 0.0f;
    // A sub-step of no length brakes without a cap rather than dividing by zero.
    const float perStep = w->subStepTime > 0.0f ? 0.5f / w->subStepTime : 3.4028235e38f;
    const float capL = mass * perStep;
    const float capA = inertia * perStep;
    if (!(pf & kFlNoLinearDrag))
    {
        FlDragForce(b, std::fmin(s->linearDrag * fL, capL), r);
        if (angular)
            FlDragTorque(b, std::fmin(s->linearDrag * fA, capA));
    }
    if (!(pf & kFlNoQuadraticDrag))
    {
        // The quadratic term scales the coefficient by speed, so the force grows with the square
        // of the velocity. sA plays the same part for the torque.
        const float u = s->quadraticDrag * s->density;
        FlDragForce(b, std::fmin(u * fL * sL, capL), r);
        if (angular)
            FlDragTorque(b, std::fmin(u * fA * sA, capA));
    }
}
