// Force generators: parameter blocks by kind, lift and drag of a surface, and the speed-dependent force.
#include "physics/dynamics/qForceGenerator.h"

#include "kernel/qmQuaternion.h"
#include "kernel/qmScalar.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/ResponseCurve.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qJoint_local.h"

#include <cmath>
#include <cstddef>
#include <cstring>

using namespace joint_local;

// The table below copies exactly this many bytes for kind 0, so the struct layout and the table
// entry must change together.
static_assert(sizeof(ForceGeneratorAeroParams) == 64, "the kind-0 block is 64 bytes");
// Kind 7's block ends with its flag word; the end of that field must match the table's 56 bytes,
// or the copy would cut it off or overrun it.
static_assert(offsetof(ForceGeneratorSpeedParams, flags) + 4 == 56, "the kind-7 block is 56 bytes");

namespace
{
// Bytes copied per generator kind, indexed by kind 0..9; the asserts above hold the entries for
// kinds 0 and 7 to their struct sizes.
constexpr int kGeneratorParamBytes[10] = {64, 48, 48, 48, 176, 80, 120, 56, 64, 16};
constexpr size_t kKind4Flags = 76;

void SetKind4Flags(SimulationForceGenerator* g)
{
    uint32_t f;
    // memcpy reads and writes the word in the raw byte buffer without needing its alignment or a
    // typed pointer into it.
    std::memcpy(&f, g->parameters + kKind4Flags, sizeof f);
    f |= 0x20u | 0x40u;
    std::memcpy(g->parameters + kKind4Flags, &f, sizeof f);
}
} // namespace

int qForceGeneratorParamBytes(int32_t kind)
{
    // A kind outside 0..9 gives 0, which qForceGeneratorSetParams treats as "copy nothing".
    return kind >= 0 && kind < 10 ? kGeneratorParamBytes[kind] : 0;
}

void qForceGeneratorSetParams(SimulationForceGenerator* g, const void* block)
{
    if (!block)
    {
        // A null block clears the whole buffer, not just the kind's bytes; kind 4 then gets its
        // two flag bits back, so they survive a reset too.
        std::memset(g->parameters, 0, sizeof g->parameters);
        if (g->kind == 4)
            SetKind4Flags(g);
        return;
    }
    const int bytes = qForceGeneratorParamBytes(g->kind);
    // An unknown kind leaves the previous parameters untouched.
    if (bytes == 0)
        return;
    std::memcpy(g->parameters, block, size_t(bytes));
    if (g->kind == 0)
    {
        auto* p = reinterpret_cast<ForceGeneratorAeroParams*>(g->parameters);
        // For example, factor1 1.2 and factor2 2 give 0.5 × 1.2 × 2 = 1.2; the aerodynamic step
        // later multiplies this by the squared airspeed.
        p->pressureFactor = p->factor2 * 0.5f * p->factor1;
    }
    else if (g->kind == 4)
        SetKind4Flags(g);
}

float qForceGeneratorAerodynamics(const SimulationForceGenerator* g, float lift[3], float drag[3])
{
    lift[0] = lift[1] = lift[2] = 0.0f;
    drag[0] = drag[1] = drag[2] = 0.0f;
    const SimulationBody* body = g->body;
    if (!body)
        return 0.0f;
    const auto* p = reinterpret_cast<const ForceGeneratorAeroParams*>(g->parameters);
    // The transposed rotation brings the world velocity into the body frame, where the generator's
    // axes live.
    const Vec4 v = JointRotated(body->rotationT, body->linearVelocity);
    Vec4 d;
    if (!JointNormalised(v, d))
        return 0.0f; // at rest: no airflow
    // d is the unit airflow direction, the opposite of the body's motion.
    d = qSimScale3(d, -1.0f);
    Matrix44 m = qmIdentityMatrix;
    qmQuatToMatrix3x3Transposed(m, g->orientation);
    const Vec4 a = JointRotated(m, p->axisA);
    const Vec4 b = JointRotated(m, p->axisB);
    // q is the velocity's component along axisA, not the full speed, so only that component feeds
    // the pressure.
    const float q = qSimDot3(v, a);
    // With d of unit length, (d × b) × d equals b minus its part along d: the lift is
    // perpendicular to the airflow. For a unit axisB its length is cos(angle).
    Vec4 l = qSimCross3(qSimCross3(d, b), d);
    float c = qSimDot3(b, d);
    // Rounding can push the dot product just past ±1, and asin would then give NaN.
    c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    // The angle is 0 when the airflow runs along the surface and ±π/2 head-on; for example, b·d =
    // 0.5 gives about 0.524 rad.
    const float angle = std::asin(c);
    const float pressure = p->pressureFactor * q * q;
    const float cl = qResponseCurveEvaluate(p->liftCurve, angle, 0);
    const float cd = qResponseCurveEvaluate(p->dragCurve, angle, 0);
    // Both forces are turned from the body frame back into the world frame.
    l = JointRotated(body->rotation, qSimScale3(l, cl * pressure));
    const Vec4 dr = JointRotated(body->rotation, qSimScale3(d, cd * pressure));
    lift[0] = l.x, lift[1] = l.y, lift[2] = l.z;
    drag[0] = dr.x, drag[1] = dr.y, drag[2] = dr.z;
    return angle;
}

void qForceGeneratorSpeedForce(const ForceGeneratorSpeedParams* p, const SimulationBody* body, float* speed,
                               float* magnitude)
{
    // The world-frame flag uses the velocity as it is; otherwise the velocity is first turned into
    // the body frame.
    const Vec4 v = (p->flags & ForceSpeedWorldFrame) ? body->linearVelocity
                                                     : JointRotated(body->rotationT, body->linearVelocity);
    const float along = qSimDot3(p->axis, v);
    float s;
    if (p->flags & ForceSpeedAcrossAxis)
    {
        // Rounding can leave the difference a hair below zero.
        const float across2 = qSimDot3(v, v) - along * along;
        s = qmFastSqrt(across2 > 0.0f ? across2 : 0.0f);
    }
    else
        s = std::fabs(along);
    float t;
    // The speed maps piecewise-linearly onto a value and is clamped outside the range. For
    // example, with lowSpeed 2, highSpeed 6, lowValue 0, highValue 10 and s = 3, t = 0 + (1/4) ×
    // 10 = 2.5. The division runs only when lowSpeed < s < highSpeed, so its divisor is positive.
    if (s <= p->lowSpeed)
        t = p->lowValue;
    else if (s >= p->highSpeed)
        t = p->highValue;
    else
        t = p->lowValue + (s - p->lowSpeed) / (p->highSpeed - p->lowSpeed) * (p->highValue - p->lowValue);
    *speed = s;
    *magnitude = p->gain * t * (body->geometry ? body->geometry->mass : 0.0f);
}
