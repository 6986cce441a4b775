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
// Moves the velocity towards target by rate (0 keeps it, 1 takes the target); keepFall keeps the current
// velocity along the gravity direction. Wakes the body when the target moves.
void qBodyBlendLinearVelocity(SimulationBody* body, const Vec4& target, float rate, bool keepFall);
void qBodyBlendAngularVelocity(SimulationBody* body, const Vec4& target, float rate);
// Wakes the body and turns it about the point of the mode (0 body origin, 1 reference point, 2 centre).
void qBodyTurnTo(SimulationBody* body, const Quaternion& orientation, int mode);
// In a world, the boxes above the body's node (climb: up to the top).
void qBodyRefreshParentBounds(SimulationBody* body, bool climb);
// Nothing for a frozen body (flag 0x4000); point is an offset from the centre of mass, or null.
void qBodyAddForce(SimulationBody* body, const Vec4& force, const Vec4* point);
void qBodyAddTorque(SimulationBody* body, const Vec4& torque);
// relative: every body gains v - the first body's velocity; the root body gets v itself.
void qSimSystemSetLinearVelocity(SimulationSystem* system, const Vec4& velocity, bool clearAngular,
                                 bool relative);
// relative: every body gains w - the first body's angular velocity; setLinear gives the others the
// velocity of their place on the turning system; the root body gets w itself.
void qSimSystemSetAngularVelocity(SimulationSystem* system, const Vec4& velocity, bool setLinear,
                                  bool relative);
// Every body, then the root body (a body put to sleep by its system only with force).
void qSimSystemWake(SimulationSystem* system, bool force);
// The two flag-word assignments on every body's node (in a world without refresh or recursion), then on
// the root body's node and the system's third, second and own nodes with the given refresh.
void qSimSystemSetCollisionFlags(SimulationSystem* system, uint32_t mask0, uint32_t value0, uint32_t mask1,
                                 uint32_t value1, bool refresh);
