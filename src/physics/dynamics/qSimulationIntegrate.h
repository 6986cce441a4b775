// The per-step body passes: forces into velocities, velocities into predicted poses, rest detection, walks
// over the world's body lists and re-linking a body after its node link changed. On the stepping thread.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct SimulationBody;
struct SimulationWorld;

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
// The default integrator: predicted position and orientation of a dynamic body that takes forces.
void qSimulationIntegrateBody(SimulationWorld* world, SimulationBody* body, float dt);
// The same; without factors the world's axis factors leave the velocity alone even where they would apply.
void qSimulationIntegrateBodyWith(SimulationWorld* world, SimulationBody* body, float dt, bool factors);
void qBodyUpdateRest(SimulationWorld* world, SimulationBody* body);
// list 0: the active list, 1: the second list. 0 as soon as a call returns 0.
int qSimulationForEachBody(SimulationWorld* world, SimBodyVisitFn callback, void* user, int list);
int qSimulationForEachBodyMasked(SimulationWorld* world, SimBodyVisitFn callback, void* user, int list,
                                 uint32_t mask, uint32_t value, int frontOnly);
// Returns the body's new neighbour in the active list (null when it sleeps).
SimulationBody* qSimulationRelinkBody(SimulationWorld* world, SimulationBody* body);
