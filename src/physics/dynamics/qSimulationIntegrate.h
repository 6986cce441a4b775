// The per-step body passes: forces into velocities, velocities into predicted poses, rest detection, walks
// over the world's body lists and re-linking a body after its node link changed. On the stepping thread.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qSimVector.h"

#include <cstdint>

// Body flag and state bits of the step passes.
enum : uint32_t
{
    BodyAlwaysRespond = 0x200,
    BodyDiscardForces = 0x400,
    BodyRestOnFace = 0x1000,
    BodyResting = 0x2,        // state: may be put to sleep
    BodyRestTiming = 0x40,    // state: rest timing running
    BodyNeverResting = 0x400, // state: 0x2 is never set
};

using SimBodyVisitFn = int (*)(SimulationWorld* world, SimulationBody* body, void* user);

void qmVec3ClampLengthInPlace(Vec4& v, float max);
void qSimulationApplyForces(SimulationWorld* world, float dt);
// The default integrator: predicted position and orientation of a dynamic body that takes forces. The same
// with factors false: the world's axis factors leave the velocity alone even where they would apply. Inline:
// it runs for every awake body each sub-step, and a caller's loop keeps the world's values in registers.
inline void qSimulationIntegrateBodyWith(SimulationWorld* w, SimulationBody* b, float dt, bool factors)
{
    if ((b->flags & (uint32_t(BodyDynamic) | uint32_t(BodyDiscardForces))) != BodyDynamic)
        return;
    if (factors && (!b->system || b->system->firstBody == b))
    {
        b->linearVelocity.x *= w->velocityMultipliers[0];
        b->linearVelocity.y *= w->velocityMultipliers[1];
        b->linearVelocity.z *= w->velocityMultipliers[2];
    }
    const float m = b->minMoveSpeed;
    if (m != 0.0f && qSimDot3(b->linearVelocity, b->linearVelocity) < m * m)
    {
        b->stepDisplacement = kSimZeroVector;
        b->predictedPosition = b->position;
    }
    else
    {
        b->stepDisplacement = qSimScale3(b->linearVelocity, dt);
        b->predictedPosition = qSimAdd3(b->position, b->stepDisplacement);
    }
    if (!(b->flags & BodyNoRotation))
        qmQuatIntegrate(b->predictedOrientation, b->orientation, b->angularVelocity, dt);
}

inline void qSimulationIntegrateBody(SimulationWorld* world, SimulationBody* body, float dt)
{
    qSimulationIntegrateBodyWith(world, body, dt, true);
}
void qBodyUpdateRest(SimulationWorld* world, SimulationBody* body);
// list 0: the active list, 1: the second list. 0 as soon as a call returns 0.
int qSimulationForEachBody(SimulationWorld* world, SimBodyVisitFn callback, void* user, int list);
int qSimulationForEachBodyMasked(SimulationWorld* world, SimBodyVisitFn callback, void* user, int list,
                                 uint32_t mask, uint32_t value, int frontOnly);
// Returns the body's new neighbour in the active list (null when it sleeps).
SimulationBody* qSimulationRelinkBody(SimulationWorld* world, SimulationBody* body);
