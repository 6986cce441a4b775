// Rigid-body helpers over the body record.
#include "physics/dynamics/qBody.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimVector.h"

namespace
{
// The Hamilton product of q and (v.x, v.y, v.z, 0), written out (the integrator runs it per body).
inline Quaternion MultiplyByVector(const Quaternion& a, const Vec4& v)
{
    // The x, y, z lanes are q.w v + (q.x, q.y, q.z) × v and the w lane is -(q · v); the a.w * 0.0f
    // term is q.w times the zero w that v stands in with.
    return {a.w * v.x + a.y * v.z - a.z * v.y, a.w * v.y + a.z * v.x - a.x * v.z,
            a.w * v.z + a.x * v.y - a.y * v.x, a.w * 0.0f - (a.x * v.x + a.y * v.y + a.z * v.z)};
}

// x, y, z of v turned by the body's world inverse inertia.
Vec4 TurnByInverseInertia(const SimulationBody* body, const Vec4& v)
{
    // Works on a copy so the caller's vector is left as it was.
    Vec4 out = v;
    qmMatRotateVectorInPlace(body->inverseInertiaWorld, out);
    return out;
}

// A sleeping or frozen body takes no force or torque; qBodyAddForceAtPoint and
// qBodyAddTorqueFromForce both return early on it.
bool Ignores(const SimulationBody* body)
{
    return (body->state & BodyAsleep) || (body->flags & BodyFrozen);
}
} // namespace

// Overwrites v with itself turned by rotationT; the copy form below writes the result to dst and
// leaves v alone.
void qBodyVectorToLocal(const SimulationBody* body, Vec4& v)
{
    qmMatRotateVectorInPlace(body->rotationT, v);
}

void qBodyVectorToLocalCopy(const SimulationBody* body, Vec4& dst, const Vec4& v)
{
    qmMatRotateVector(dst, body->rotationT, v);
}

void qBodyGetPosition(const SimulationBody* body, Vec4& out, int reference)
{
    const CollisionGeometry* g = body->geometry;
    // Without geometry the stored position is returned for every reference, unknown ones included.
    if (!g)
    {
        out = body->position;
        return;
    }
    // position is the centre of mass, and the geometry's centre is an offset in body axes: with
    // centre (0, 1, 0), no rotation and position (5, 5, 5), BodyRefOrigin gives (5, 4, 5).
    switch (reference)
    {
    case BodyRefOrigin:
    {
        Vec4 c = g->centre;
        qmMatRotateVectorInPlace(body->rotation, c);
        out.x = body->position.x - c.x;
        out.y = body->position.y - c.y;
        out.z = body->position.z - c.z;
        break;
    }
    case BodyRefReferencePoint:
    {
        // The reference point is kept in the same axes as the centre, so only their difference is
        // turned and added to the centre of mass.
        Vec4 d = qSimSub3(g->referencePoint, g->centre);
        qmMatRotateVectorInPlace(body->rotation, d);
        out.x = body->position.x + d.x;
        out.y = body->position.y + d.y;
        out.z = body->position.z + d.z;
        break;
    }
    case BodyRefCentreOfMass:
        out = body->position;
        break;
    // An unknown reference writes nothing, so out keeps whatever the caller put in it.
    default:
        break;
    }
}

void qBodyGetLinearVelocity(const SimulationBody* body, Vec4& out, int frame)
{
    // Frame 0 turns the world-space velocity by rotationT to get it in body axes.
    if (frame == 1)
        out = body->linearVelocity;
    else if (frame == 0)
        qmMatRotateVector(out, body->rotationT, body->linearVelocity);
}

CollisionGeometry* qBodyGetShape(const SimulationBody* body, void** shapeData, int* shapeType, int which)
{
    // Each output pointer is optional; which 0 gives the geometry's shapeData (null without
    // geometry) and any other value gives shapeInstance.
    if (shapeData)
        *shapeData =
            which == 0 ? (body->geometry ? body->geometry->shapeData : nullptr) : body->shapeInstance;
    if (shapeType)
        *shapeType = body->shapeType;
    return body->geometry;
}

uint32_t qBodySetInteractionMask(SimulationBody* body, uint32_t mask, uint32_t values)
{
    // Bits inside mask take their value from values and the rest keep the old ones: old 0xF0, mask
    // 0x0F, values 0x35 gives 0xF5 and returns 0x05.
    body->interactionMask = (values & mask) | (body->interactionMask & ~mask);
    return values & mask;
}

void qBodyGetGravity(const SimulationBody* body, Vec4& out)
{
    const float s = body->gravityScale;
    // Own gravity wins over the world's, and gravityScale multiplies either; in these two cases
    // out.w is not written.
    if (body->flags & BodyOwnGravity)
    {
        out.x = s * body->ownGravity.x;
        out.y = s * body->ownGravity.y;
        out.z = s * body->ownGravity.z;
    }
    else if (body->world)
    {
        out.x = s * body->world->gravity.x;
        out.y = s * body->world->gravity.y;
        out.z = s * body->world->gravity.z;
    }
    else
    {
        out = {0.0f, -980.0f * s, 0.0f, 1.0f};
    }
}

void qBodyGetGravityDirection(const SimulationBody* body, Vec4& out)
{
    // gravityScale is not applied here, so a negative scale reverses the force from
    // qBodyGetGravity but not this direction.
    if (body->flags & BodyOwnGravity)
        qmVectorNormalise(out, body->ownGravity);
    else if (body->world)
        qmVectorNormalise(out, body->world->gravity);
    else
        out = {0.0f, -1.0f, 0.0f, 1.0f};
}

float qBodySplitAlongGravity(const SimulationBody* body, const Vec4& v, Vec4* out)
{
    Vec4 g = {0.0f, 0.0f, 0.0f, 1.0f};
    qBodyGetGravityDirection(body, g);
    // d is the signed length of v along the gravity direction: gravity (0, -980, 0) and v (3, 4,
    // 0) give d = -4 and out (0, 4, 0).
    const float d = qSimDot3(v, g);
    if (out)
    {
        out->x = d * g.x;
        out->y = d * g.y;
        out->z = d * g.z;
    }
    return d;
}

void qBodyAddForceAtPoint(SimulationBody* body, float scale, const Vec4& direction, const Vec4* lever)
{
    if (Ignores(body))
        return;
    const Vec4 f = qSimScale3(direction, scale);
    qSimAddScaled3(body->force, f, 1.0f);
    // The force is added before the lever check, so a no-rotation body still gets the linear part;
    // the torque goes in as force × lever in that operand order.
    if (lever && !(body->flags & BodyNoRotation))
        qBodyAddTorqueFromForce(body, f, *lever);
}

void qBodyAddTorqueFromForce(SimulationBody* body, const Vec4& force, const Vec4& lever)
{
    if (Ignores(body))
        return;
    qSimAddScaled3(body->torque, qSimCross3(force, lever), 1.0f);
}

void qBodyAngularResponse(const SimulationBody* body, Vec4& dst, const Vec4& a, const Vec4& b)
{
    const Vec4 t = TurnByInverseInertia(body, qSimCross3(a, b));
    dst.x = t.x;
    dst.y = t.y;
    dst.z = t.z;
}

void qBodyPointVelocityChange(const SimulationBody* body, Vec4& out, const Vec4& lever, const Vec4& impulse)
{
    // Without geometry the inverse mass is 0 and only the rotational part below contributes.
    const float im = body->geometry ? body->geometry->inverseMass : 0.0f;
    out.x = im * impulse.x;
    out.y = im * impulse.y;
    out.z = im * impulse.z;
    if (!(body->flags & BodyNoRotation))
    {
        // The angular change is the inverse inertia applied to impulse × lever; its effect at the
        // point is lever × that change, added to the linear part.
        const Vec4 w = TurnByInverseInertia(body, qSimCross3(impulse, lever));
        qSimAddScaled3(out, qSimCross3(lever, w), 1.0f);
    }
}

void qBodyApplyPositionCorrection(SimulationBody* body, float s, const Vec4& d, const Vec4* lever)
{
    // Only sleep is checked here, so a frozen body is still moved, unlike with the force helpers.
    if (body->state & BodyAsleep)
        return;
    const float im = body->geometry ? body->geometry->inverseMass : 0.0f;
    qSimAddScaled3(body->position, d, im * s);
    if (lever && !(body->flags & BodyNoRotation))
    {
        Vec4 w = TurnByInverseInertia(body, qSimCross3(qSimScale3(d, s), *lever));
        // MultiplyByVector reads only x, y and z, so clearing w does not change the turn.
        w.w = 0.0f;
        const Quaternion q = body->orientation;
        const Quaternion dq = MultiplyByVector(q, w);
        // One first-order step q + 1/2 q (w, 0), renormalised; rotation and rotationT are not
        // recomputed from the new orientation.
        Quaternion sum = {q.x + 0.5f * dq.x, q.y + 0.5f * dq.y, q.z + 0.5f * dq.z, q.w + 0.5f * dq.w};
        qmQuatNormaliseFast(body->orientation, sum);
    }
}

Vec4 qBodyPositionCorrectionTurn(const SimulationBody* body, float s, const Vec4& d, const Vec4& lever)
{
    // Same turn as inside qBodyApplyPositionCorrection but not applied, and with no sleep or
    // no-rotation check, so callers can add up several and pass the sum to
    // qBodyApplyCorrectionTurn.
    Vec4 w = TurnByInverseInertia(body, qSimCross3(qSimScale3(d, s), lever));
    w.w = 0.0f;
    return w;
}

void qBodyApplyCorrectionTurn(SimulationBody* body, const Vec4& w)
{
    if ((body->state & BodyAsleep) || (body->flags & BodyNoRotation))
        return;
    const Quaternion q = body->orientation;
    const Quaternion dq = MultiplyByVector(q, w);
    Quaternion sum = {q.x + 0.5f * dq.x, q.y + 0.5f * dq.y, q.z + 0.5f * dq.z, q.w + 0.5f * dq.w};
    qmQuatNormaliseFast(body->orientation, sum);
}

float qBodyPairEffectiveMass(const SimulationBody* a, const SimulationBody* b)
{
    float s = 0.0f;
    if (a && a->geometry)
        s += a->geometry->inverseMass;
    if (b && b->geometry)
        s += b->geometry->inverseMass;
    // Inverse masses 0.5 and 0.25 give 1 / 0.75 ≈ 1.333.
    if (s != 0.0f)
        return 1.0f / s;
    // Reached when both inverse masses are 0 or missing; positive masses 2 and 4 then give 1 /
    // (0.5 + 0.25) ≈ 1.333, and with none usable the result is 1.
    float s2 = 0.0f;
    if (a && a->geometry && a->geometry->mass > 0.0f)
        s2 += 1.0f / a->geometry->mass;
    if (b && b->geometry && b->geometry->mass > 0.0f)
        s2 += 1.0f / b->geometry->mass;
    return s2 != 0.0f ? 1.0f / s2 : 1.0f;
}

void qBodyResetToRest(SimulationBody* body)
{
    // Motion, forces and pose go back to the rest values, but rotation and rotationT are left as
    // they were.
    body->force = body->torque = kSimZeroVector;
    body->linearVelocity = body->angularVelocity = kSimZeroVector;
    body->linearAcceleration = body->angularAcceleration = kSimZeroVector;
    body->position = body->restPosition;
    body->orientation = body->restOrientation;
}

void qBodySnapSmallVelocity(SimulationBody* body)
{
    if (!body->world)
        return;
    const float t = body->world->velocitySnap;
    float* v[3] = {&body->linearVelocity.x, &body->linearVelocity.y, &body->linearVelocity.z};
    // Only linear components are snapped: with velocitySnap 0.01, (0.005, -0.2, -0.01) becomes (0,
    // -0.2, 0); a negative velocitySnap matches nothing.
    for (float* c : v)
        if (*c >= -t && *c <= t)
            *c = 0.0f;
}

void qBodyAccumulateSystemDisplacement(SimulationBody* body)
{
    SimulationSystem* s = body->system;
    // All three bits of 0x51 must be set on the system; otherwise the movement is not recorded.
    if (!s || (s->flags & 0x51u) != 0x51u)
        return;
    // Adds this step's movement, position minus previousPosition, so the displacement grows over
    // repeated calls until something else clears it.
    s->attached.displacement.x += body->position.x - body->previousPosition.x;
    s->attached.displacement.y += body->position.y - body->previousPosition.y;
    s->attached.displacement.z += body->position.z - body->previousPosition.z;
}

int qSimulationActiveListSlot(SimulationWorld* world, const SimulationBody* body, SimulationBody** out)
{
    if (body->flags & BodyNodeLinked)
    {
        const uint32_t sf = body->system ? body->system->flags : 0u;
        // A linked body whose system has bit 0x2 set and 0x10 clear goes after the system
        // sublist's head; every other linked body goes after the active ring's head.
        if ((sf & 0x2u) && !(sf & 0x10u))
        {
            *out = &world->systemHead;
            return 1;
        }
        *out = &world->activeHead;
        return 0;
    }
    // The last body of the main list: the one before the system sublist's head.
    *out = world->systemHead.activePrev;
    return 0;
}

int qBodySphereTouchesBounds(const SimulationBody* body, const Vec4& c, float r)
{
    const float R = body->geometry ? body->geometry->boundingRadius : 0.0f;
    const Vec4 d = qSimSub3(c, body->position);
    // A cheap test comes first: if the sphere misses the body's bounding sphere there is no touch,
    // and without bounds this test alone decides.
    if (qSimDot3(d, d) > (r + R) * (r + R))
        return 0;
    if (!body->bounds)
        return 1;
    const BodyBounds& b = *body->bounds;
    // Clamps the centre into the box to get its closest point: box [0, 1]³, centre (2, 0.5, 0.5)
    // and radius 1.5 give (1, 0.5, 0.5), distance² 1 ≤ 2.25, so 1.
    const float px = c.x < b.min.x ? b.min.x : (c.x > b.max.x ? b.max.x : c.x);
    const float py = c.y < b.min.y ? b.min.y : (c.y > b.max.y ? b.max.y : c.y);
    const float pz = c.z < b.min.z ? b.min.z : (c.z > b.max.z ? b.max.z : c.z);
    const float dx = px - c.x, dy = py - c.y, dz = pz - c.z;
    return dx * dx + dy * dy + dz * dz <= r * r ? 1 : 0;
}

void qmQuatAngularVelocity(Vec4& dst, const Quaternion& q0, const Quaternion& q1, float dt)
{
    Quaternion e;
    qmQuatDifference(e, q1, q0);
    const float h = dt * 0.5f;
    // Dividing by dt/2 undoes the scaling of the step q + dt/2 q (w, 0) in qmQuatIntegrate.
    e = {e.x / h, e.y / h, e.z / h, e.w / h};
    Quaternion r;
    // (-x, -y, -z, w) is the conjugate of q0, the inverse for a unit quaternion; multiplying by it
    // on the left takes q0 off the product, leaving (w, 0) when e is that step's change.
    qmQuatMultiply(r, {-q0.x, -q0.y, -q0.z, q0.w}, e);
    dst = {r.x, r.y, r.z, r.w};
}
