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
#include "physics/dynamics/qSimSystemActorJobs.h"
#include "physics/dynamics/qSimSystemJoints.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/qJointRows.h"

#include <cstring>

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
    // A null world skips the drag; the system's bodies are not touched.
    if (!w)
        return;
    const SimulationBody* first = s->bodyCount > 0 ? s->bodies[0] : nullptr;
    // The first body alone decides for the whole system: when it sleeps, or dragSwitch has bit
    // 0x1, no body gets drag.
    if (!first || (first->state & BodyAsleep) || (s->dragSwitch & 0x1u))
        return;
    // 0.6 stands unless qBodyDragCoefficients writes another value. Example: viscosity 1, linear
    // 0.6, dragFactor 2 give k = -1.2, so a body moving at (5, 0, 0) gets the force (-6, 0, 0),
    // against its motion.
    float linear = 0.6f;
    qBodyDragCoefficients(w, first, &linear, nullptr);
    const float k = -(w->viscosity * linear * s->dragFactor);
    for (int32_t i = 0; i < s->bodyCount; ++i)
    {
        SimulationBody* b = s->bodies[i];
        if (!b || (b->flags & BodyFrozen))
            continue;
        // The velocity is read before the wake call.
        const Vec4 v = b->linearVelocity;
        qBodyWakeBody(b, false);
        // The force is added only when the body is awake after the wake call.
        if (!(b->state & BodyAsleep))
            qBodyAddForce(b, {v.x * k, v.y * k, v.z * k, 0.0f}, nullptr);
    }
}
bool SuAwake(const SimulationBody* b)
{
    return b && !(b->state & BodyAsleep);
}

bool SuAnyAwake(const SimulationSystem* s)
{
    for (int32_t i = 0; s->bodies && i < s->bodyCount; ++i)
        if (SuAwake(s->bodies[i]))
            return true;
    return false;
}

bool SuMoving(const SimulationSystem* s)
{
    // Types 0 and 1 count as not moving; every other type moves.
    return s->type != 0 && s->type != 1;
}

// A kind-2 system runs its springs while it moves, its first body is awake and its second joint is on.
bool SuSoftRagdollDue(const SimulationSystem* s)
{
    return SuMoving(s) && s->bodyCount > 0 && s->bodies && SuAwake(s->bodies[0]) && s->jointCount > 1 &&
           s->joints && s->joints[1] && (s->joints[1]->flags & JointEnabled);
}

bool SuBlockDue(const SimulationSystem* s)
{
    return s->jointBlock && !(s->flags & SimSystemNoBlockSolve) && SuMoving(s) && SuAnyAwake(s);
}

bool SuCollected(const SimulationSystem* s)
{
    // Decides which systems reach the jobs. Kind 2 goes only by its spring test. Kind 4 with an
    // awake first body and the particle and fluid kinds always go. Everything else goes by the
    // block test.
    switch (s->kind)
    {
    case 2:
        return SuSoftRagdollDue(s);
    case 4:
        if (s->bodyCount > 0 && s->bodies && SuAwake(s->bodies[0]))
            return true;
        break;
    case SimKindParticles:
    case SimKindFluid:
        return true;
    default:
        break;
    }
    return SuBlockDue(s);
}

void SuUpdateJob(uint32_t start, uint32_t count, uint32_t, uintptr_t user1, uintptr_t user2)
{
    SimulationSystem** systems = reinterpret_cast<SimulationSystem**>(user1);
    const uint32_t bits = uint32_t(user2);
    float dt = 0.0f;
    // dt travels through user2 as its raw bits, copied back here without any numeric conversion.
    std::memcpy(&dt, &bits, sizeof dt);
    for (uint32_t i = start; i < start + count; ++i)
    {
        SimulationSystem* s = systems[i];
        switch (s->kind)
        {
        case 2:
            if (SuSoftRagdollDue(s))
                qSimSoftRagdollUpdate(s, dt);
            // Kind 2 leaves by continue, so it never reaches the block solve below.
            continue;
        case 4:
            SuBodyDrag(s->world, s);
            break;
        case SimKindFluid:
            // Each sub-step starts the fluid over: no added volume and the surface back at
            // waterDepth.
            s->addedVolume = 0.0f;
            s->surfaceHeight = s->waterDepth;
            break;
        default:
            break;
        }
        // This repeats SuBlockDue without the type test, so a collected kind 4 or fluid system
        // solves its block whatever its type.
        if (s->jointBlock && !(s->flags & SimSystemNoBlockSolve) && SuAnyAwake(s))
            qSimSystemSolve(s->jointBlock);
    }
}
} // namespace

void qSimulationSystemsUpdate(SimulationWorld* w, float dt)
{
    SimulationSystem* head = w->systemList;
    if (!head)
        return;
    uint32_t bits = 0;
    std::memcpy(&bits, &dt, sizeof bits);
    SimulationSystem* batch[SimSystemJobBatch];
    uint32_t n = 0;
    // The list is a ring whose head is a sentinel: the walk starts after it and stops on reaching
    // it again.
    for (SimulationSystem* s = head->listNext; s && s != head; s = s->listNext)
    {
        // Following and the bounds copy run for every system, collected or not.
        if (s->followBody)
            SuFollow(s);
        if (s->rootBody && s->rootBody->bounds && qCollisionNodeValid(s->nodes[0]) &&
            !qCollisionNodeWorld(s->nodes[0]))
        {
            s->bounds.min = s->rootBody->bounds->min;
            s->bounds.max = s->rootBody->bounds->max;
        }
        if (!SuCollected(s))
            continue;
        // Particle systems query the collision world, which waking bodies in the jobs changes: on the caller.
        if (s->kind == SimKindParticles)
        {
            qSimParticleSystemUpdate(s, dt);
            continue;
        }
        // Systems go out in batches of SimSystemJobBatch: with one batch plus three systems, one
        // full run is made here and the last three run after the loop.
        batch[n++] = s;
        if (n == SimSystemJobBatch)
        {
            qSimSystemRunJobs("Simulation Systems Update / Ragdoll", batch, n, SuUpdateJob, bits);
            n = 0;
        }
    }
    if (n)
        qSimSystemRunJobs("Simulation Systems Update / Ragdoll", batch, n, SuUpdateJob, bits);
}
