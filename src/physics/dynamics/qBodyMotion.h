// Driving a body between steps: waking (with its sleep ring), putting to sleep, setting velocities and
// adding forces, and the same velocity setting for a whole system. Main thread between steps, or the
// simulation's own passes; the ring-wake starter is process-wide.
#pragma once

#include "kernel/qmTypes.h"

struct SimulationBody;
struct SimulationSystem;

// A velocity moves when its squared length exceeds this.
constexpr float BodyMovingSpeed2 = 0.0001f;

// Without force a body put to sleep by its system stays asleep; a static or awake body is left alone.
void qBodyWakeBody(SimulationBody* body, bool force);
// Declines without force for flag 0x800 or state 0x20, and while a child node belongs to an awake body.
void qBodySleep(SimulationBody* body, bool keepRing, bool bySystem, bool force);
// space 0: the body's frame, 1: world. Not finite: refused with one log line.
void qBodySetLinearVelocity(SimulationBody* body, const Vec4& velocity, int space);
// Keeps the current velocity along the gravity direction.
void qBodySetLinearVelocityKeepFall(SimulationBody* body, const Vec4& velocity, int space);
void qBodySetAngularVelocity(SimulationBody* body, const Vec4& velocity, int space);
// Nothing for a frozen body (flag 0x4000); point is an offset from the centre of mass, or null.
void qBodyAddForce(SimulationBody* body, const Vec4& force, const Vec4* point);
void qBodyAddTorque(SimulationBody* body, const Vec4& torque);
// relative: every body gains v - the first body's velocity; the root body gets v itself.
void qSimSystemSetLinearVelocity(SimulationSystem* system, const Vec4& velocity, bool clearAngular,
                                 bool relative);
