// Rigid-body helpers: frames, reference positions, gravity, forces, impulse responses, position
// corrections, resetting motion, the active-list slot of a waking body and quaternion integration.
// Straight-line code on the stepping thread; nothing allocates or locks.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct CollisionGeometry;
struct SimulationBody;
struct SimulationWorld;

// References of qBodyGetPosition.
enum : int
{
    BodyRefOrigin = 0,
    BodyRefReferencePoint = 1,
    BodyRefCentreOfMass = 2,
};

void qBodyVectorToLocal(const SimulationBody* body, Vec4& v);
void qBodyVectorToLocalCopy(const SimulationBody* body, Vec4& dst, const Vec4& v);
// Any other reference writes nothing.
void qBodyGetPosition(const SimulationBody* body, Vec4& out, int reference);
// frame 1 world, 0 body; any other writes nothing.
void qBodyGetLinearVelocity(const SimulationBody* body, Vec4& out, int frame);
// which 0: the geometry's own data, else the world-space copy; returns the geometry.
CollisionGeometry* qBodyGetShape(const SimulationBody* body, void** shapeData, int* shapeType, int which);
uint32_t qBodySetInteractionMask(SimulationBody* body, uint32_t mask, uint32_t values);

// Without a world and own gravity: (0, -980 x scale, 0, 1).
void qBodyGetGravity(const SimulationBody* body, Vec4& out);
void qBodyGetGravityDirection(const SimulationBody* body, Vec4& out);
float qBodySplitAlongGravity(const SimulationBody* body, const Vec4& v, Vec4* out);

// Nothing on a sleeping or frozen body; lever null or a no-rotation body: no torque.
void qBodyAddForceAtPoint(SimulationBody* body, float scale, const Vec4& direction, const Vec4* lever);
void qBodyAddTorqueFromForce(SimulationBody* body, const Vec4& force, const Vec4& lever);
// (a x b) turned by the world inverse inertia.
void qBodyAngularResponse(const SimulationBody* body, Vec4& dst, const Vec4& a, const Vec4& b);
void qBodyPointVelocityChange(const SimulationBody* body, Vec4& out, const Vec4& lever, const Vec4& impulse);
// Leaves the rotation matrices as they are.
void qBodyApplyPositionCorrection(SimulationBody* body, float amount, const Vec4& direction,
                                  const Vec4* lever);
// The turn one position correction of scale s along d at lever gives the body (world inverse inertia).
Vec4 qBodyPositionCorrectionTurn(const SimulationBody* body, float s, const Vec4& d, const Vec4& lever);
// Turns the body by a summed correction w (q + 1/2 q (w, 0), normalised); nothing when asleep or without
// rotation.
void qBodyApplyCorrectionTurn(SimulationBody* body, const Vec4& w);
// 1 / (sum of inverse masses), falling back on the masses, then 1.
float qBodyPairEffectiveMass(const SimulationBody* a, const SimulationBody* b);

void qBodyResetToRest(SimulationBody* body);
void qBodySnapSmallVelocity(SimulationBody* body);
void qBodyAccumulateSystemDisplacement(SimulationBody* body);
// The body a waking body is linked after; 1 when that is the system sublist's head.
int qSimulationActiveListSlot(SimulationWorld* world, const SimulationBody* body, SimulationBody** out);
int qBodySphereTouchesBounds(const SimulationBody* body, const Vec4& centre, float radius);

void qmQuatIntegrate(Quaternion& dst, const Quaternion& q, const Vec4& w, float dt);
void qmQuatAngularVelocity(Vec4& dst, const Quaternion& q0, const Quaternion& q1, float dt);
