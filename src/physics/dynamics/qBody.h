// Rigid-body helpers: frames, reference positions, gravity, forces, impulse responses, position
// corrections, resetting motion, the active-list slot of a waking body and quaternion integration.
// Straight-line code on the stepping thread; nothing allocates or locks.
#pragma once

#include "kernel/qmTypes.h"

#include <cmath>
#include <cstdint>
#include <xmmintrin.h>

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

// q advanced by the angular velocity w over dt (q + dt/2 q (w, 0)), normalised; a zero result gives the
// identity. Inline: the integrator runs it for every awake body each sub-step. The four components go
// side by side in one register, each rounded as the written-out form rounds it: lane by lane
//   x: q.x + h ((q.w w.x + q.y w.z) - q.z w.y), and so y and z,
//   w: q.w - h ((q.x w.x + q.y w.y) + q.z w.z),
// where the w lane's sums are taken as differences of negated terms (exact in IEEE arithmetic).
inline void qmQuatIntegrate(Quaternion& dst, const Quaternion& q, const Vec4& w, float dt)
{
    const __m128 qv = _mm_loadu_ps(&q.x), wv = _mm_loadu_ps(&w.x);
    const __m128 negW = _mm_set_ps(-0.0f, 0.0f, 0.0f, 0.0f); // flips the w lane's sign
    const __m128 a = _mm_mul_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(0, 3, 3, 3)),
                                _mm_shuffle_ps(wv, wv, _MM_SHUFFLE(0, 2, 1, 0)));
    const __m128 b = _mm_mul_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(1, 0, 2, 1)),
                                _mm_shuffle_ps(wv, wv, _MM_SHUFFLE(1, 1, 0, 2)));
    const __m128 c = _mm_xor_ps(_mm_mul_ps(_mm_shuffle_ps(qv, qv, _MM_SHUFFLE(2, 1, 0, 2)),
                                           _mm_shuffle_ps(wv, wv, _MM_SHUFFLE(2, 0, 2, 1))),
                                negW);
    const __m128 d = _mm_sub_ps(_mm_add_ps(a, b), c);
    const __m128 s = _mm_add_ps(qv, _mm_xor_ps(_mm_mul_ps(_mm_set1_ps(dt * 0.5f), d), negW));
    const __m128 p = _mm_mul_ps(s, s);
    const float n = ((_mm_cvtss_f32(p) + _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)))) +
                     _mm_cvtss_f32(_mm_movehl_ps(p, p))) +
                    _mm_cvtss_f32(_mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)));
    if (n == 0.0f)
    {
        dst = {0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    const float k = 1.0f / std::sqrt(n);
    _mm_storeu_ps(&dst.x, _mm_mul_ps(s, _mm_set1_ps(k)));
}
void qmQuatAngularVelocity(Vec4& dst, const Quaternion& q0, const Quaternion& q1, float dt);
