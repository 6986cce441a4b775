// The per-system update of a sub-step.
#include "physics/dynamics/qSimulationSystemsUpdate.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qSimParticles.h"
#include "physics/dynamics/qSimSystem.h"

namespace
{
// Follows the body: position plus its rotation applied to followOffset, then its orientation times
// followRotation.
void SuFollow(SimulationSystem* s)
{
    const SimulationBody* f = s->followBody;
    Vec4 offset;
    qmQuatRotateVector(offset, f->orientation, s->followOffset);
    const Vec4 p = {f->position.x + offset.x, f->position.y + offset.y, f->position.z + offset.z, 1.0f};
    qSimSystemSetPosition(s, p, 0, 0);
    Quaternion q;
    qmQuatMultiply(q, f->orientation, s->followRotation);
    qSimSystemSetTransform(s, q, 0, 0);
}
// Kind 4: air drag on every body that is not frozen, from the first body's material.
void SuBodyDrag(SimulationWorld* w, SimulationSystem* s)
{
    const SimulationBody* first = s->bodyCount > 0 ? s->bodies[0] : nullptr;
    if (!first || (first->state & BodyAsleep) || (s->dragSwitch & 0x1u))
        return;
    float linear = 0.6f;
    qBodyDragCoefficients(w, first, &linear, nullptr);
    const float k = -(w->viscosity * linear * s->dragFactor);
    for (int32_t i = 0; i < s->bodyCount; ++i)
    {
        SimulationBody* b = s->bodies[i];
        if (!b || (b->flags & BodyFrozen))
            continue;
        const Vec4 v = b->linearVelocity;
        qBodyWakeBody(b, false);
        if (!(b->state & BodyAsleep))
            qBodyAddForce(b, {v.x * k, v.y * k, v.z * k, 0.0f}, nullptr);
    }
}
} // namespace

void qSimulationSystemsUpdate(SimulationWorld* w, float dt)
{
    SimulationSystem* head = w->systemList;
    if (!head)
        return;
    for (SimulationSystem* s = head->listNext; s && s != head; s = s->listNext)
    {
        if (s->followBody)
            SuFollow(s);
        if (s->rootBody && s->rootBody->bounds && qCollisionNodeValid(s->nodes[0]) &&
            !qCollisionNodeWorld(s->nodes[0]))
        {
            s->bounds.min = s->rootBody->bounds->min;
            s->bounds.max = s->rootBody->bounds->max;
        }
        if (s->kind == 4)
            SuBodyDrag(w, s);
        else if (s->kind == SimKindParticles)
            qSimParticleSystemUpdate(s, dt);
        else if (s->kind == SimKindFluid)
        {
            s->addedVolume = 0.0f;
            s->surfaceHeight = s->waterDepth;
        }
    }
}
