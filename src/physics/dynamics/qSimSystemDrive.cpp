// Bodies of a system that follows its actor, pulled towards their animated nodes by velocity.
#include "physics/dynamics/qSimSystemDrive.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qSimVector.h"

#include <cmath>

namespace
{
// Link flag 0x20 marks a body as driven, and 0x4 and 0x8 select position and rotation. The reach
// times set the wanted velocity so that the gap would close in 0.1 s for bodies and 0.05 s for
// joints.
constexpr uint32_t DrLinkDriven = 0x20, DrLinkPosition = 0x4, DrLinkRotation = 0x8;
constexpr float DrReachTime = 0.1f, DrJointReachTime = 0.05f;
constexpr int32_t DrMaxDrivenBodies = 100;
// A joint is driven only when both of these bits are set.
constexpr uint32_t DrJointDriven = 0x1 | 0x100000;

// The geometry's inertia as one value: the mean of its diagonal.
float DrScalarInertia(const SimulationBody* b)
{
    const Matrix44& m = b->geometry->inertia;
    return (m.m[0][0] + m.m[1][1] + m.m[2][2]) / 3.0f;
}

Vec4 DrNodePoint(const ActorInstance* model, const NodeInstance* node)
{
    // The node's translation row is mapped through the model's root. This gives the node's point
    // in world space.
    const Vec4 local = {node->world.m[3][0], node->world.m[3][1], node->world.m[3][2], 1.0f};
    Vec4 out;
    qmMatTransformPoint(out, model->root, local);
    return out;
}

Quaternion DrNodeOrientation(const ActorInstance* model, const NodeInstance* node)
{
    Matrix44 m;
    // This uses the unscaled root, so the model's scale does not enter the rotation.
    qmMatMultiplyAffine(m, model->unscaledRoot, node->world);
    // Rows of the rotation part normalised: the node's scale removed.
    for (int r = 0; r < 3; ++r)
    {
        const float l = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        if (l > 0.0f)
            for (int c = 0; c < 3; ++c)
                m.m[r][c] /= l;
    }
    Quaternion q, n;
    qmMatToQuat(q, m);
    qmQuatNormalise(n, q);
    return n;
}

// Each axis whose magnitude is at most the dead zone is zeroed. The w component is left alone.
void DrClearTiny(Vec4& v, float deadZone)
{
    if (std::fabs(v.x) <= deadZone)
        v.x = 0.0f;
    if (std::fabs(v.y) <= deadZone)
        v.y = 0.0f;
    if (std::fabs(v.z) <= deadZone)
        v.z = 0.0f;
}

// The spin that turns `from` into `to` over `time` along the shorter arc.
void DrAngularVelocity(Vec4& out, const Quaternion& from, const Quaternion& to, float time)
{
    Quaternion inverse, d;
    qmQuatConjugate(inverse, from);
    qmQuatMultiply(d, to, inverse);
    // Negating d keeps w at 0 or above, so the angle is at most pi. For example, a 90° turn about
    // y gives d = (0, 0.707, 0, 0.707) and angle pi/2. Over 0.1 s that is a spin of 15.7 rad/s
    // about y.
    if (d.w < 0.0f)
        d = {-d.x, -d.y, -d.z, -d.w};
    const float s = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    out = {0.0f, 0.0f, 0.0f, 1.0f};
    // No rotation, or a time of 0 or less, leaves zero spin.
    if (s <= 0.0f || time <= 0.0f)
        return;
    const float angle = 2.0f * std::atan2(s, d.w);
    // Dividing by s turns the vector part into a unit axis.
    const float k = angle / (s * time);
    out = {d.x * k, d.y * k, d.z * k, 1.0f};
}
} // namespace


void qSimSystemDriveBodies(SimulationSystem* s, float dt)
{
    if (!s || !s->bodies)
        return;
    // Without a world the dead zone is 0, so only exact zeros are cleared.
    const float deadZone = s->world ? s->world->epsilonRate : 0.0f;
    for (int32_t i = 0; i < s->bodyCount; ++i)
    {
        SimulationBody* b = s->bodies[i];
        // Driven bodies must lead the array: the first body without a driven link ends the loop.
        if (!b || !b->nodeLink || !(b->nodeLink->flags & DrLinkDriven))
            break;
        const BodyNodeLink* link = b->nodeLink;
        if (!link->model || !link->node)
            continue;
        // The target is the midpoint of the two nodes, or the node itself when there is no second
        // node.
        const NodeInstance* second = link->secondNode ? link->secondNode : link->node;
        if (link->flags & DrLinkPosition)
        {
            const Vec4 p0 = DrNodePoint(link->model, link->node), p1 = DrNodePoint(link->model, second);
            const Vec4 target = {(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f, (p0.z + p1.z) * 0.5f, 1.0f};
            Vec4 reference = b->position;
            // The body's reference point is compared with the target, not its position.
            if (b->geometry)
            {
                Vec4 r;
                qmMatRotateVector(r, b->rotation, b->geometry->referencePoint);
                reference = qSimSub3(b->position, r);
            }
            // For example, a target 0.5 away gives a wanted velocity of 5. A body at rest then
            // gets 1.5 after the 0.3 blend.
            const Vec4 wanted = qSimScale3(qSimSub3(target, reference), 1.0f / DrReachTime);
            // Bodies are woken only when the wanted speed exceeds 0.01.
            if (qSimDot3(wanted, wanted) > 0.0001f)
                qBodyWakeUp(b);
            Vec4 v;
            qmVectorLerp(v, b->linearVelocity, wanted, 0.3f);
            DrClearTiny(v, deadZone);
            b->linearVelocity = {v.x, v.y, v.z, 1.0f};
        }
        if (link->flags & DrLinkRotation)
        {
            const Quaternion target = DrNodeOrientation(link->model, link->node);
            Vec4 wanted;
            DrAngularVelocity(wanted, b->orientation, target, DrReachTime);
            Vec4 w = b->angularVelocity;
            // The change per step is bounded: with dt 1/60 and strength 1, that is about 1.67
            // rad/s.
            qmVectorMoveTowards(w, wanted, 100.0f * dt * s->driveStrength);
            b->angularVelocity = {w.x, w.y, w.z, 1.0f};
        }
    }
}

void qSimSystemDriveJoints(SimulationSystem* s, float dt, int firstStep)
{
    (void)firstStep; // the target is read from the nodes every step: the same within a frame
    // Systems with more than 100 bodies get no joint drive.
    if (!s || !s->joints || s->bodyCount > DrMaxDrivenBodies)
        return;
    for (int32_t i = 0; i < s->jointCount; ++i)
    {
        const JointRow* j = s->joints[i];
        if (!j)
            continue;
        // The first weld joint ends the loop, so driven joints must come before welds.
        if (j->kind == JointWeld)
            break;
        if ((j->flags & DrJointDriven) != DrJointDriven)
            continue;
        SimulationBody* a = j->bodyA;
        SimulationBody* b = j->bodyB;
        if (!a || !b || !a->nodeLink || !b->nodeLink || !a->nodeLink->model || !a->nodeLink->node ||
            !b->nodeLink->model || !b->nodeLink->node || !a->geometry || !b->geometry)
            continue;
        // The rotation of B's node in A's node frame, applied to body A's current orientation,
        // gives the orientation body B should have.
        Quaternion inverseA, relative, wanted;
        qmQuatConjugate(inverseA, DrNodeOrientation(a->nodeLink->model, a->nodeLink->node));
        qmQuatMultiply(relative, inverseA, DrNodeOrientation(b->nodeLink->model, b->nodeLink->node));
        qmQuatMultiply(wanted, a->orientation, relative);
        Vec4 spin;
        DrAngularVelocity(spin, b->orientation, wanted, DrJointReachTime);
        const float i1 = DrScalarInertia(a), i2 = DrScalarInertia(b);
        if (i1 + i2 <= 0.0f)
            continue;
        // The bound shrinks as B's inertia grows against A's. For example, with i1 = 1, i2 = 3, dt
        // 1/60 and strength 1, it is 0.083 rad/s per step.
        const float most = dt * 20.0f * s->driveStrength * i1 / (i1 + i2);
        Vec4 w = b->angularVelocity;
        qmVectorMoveTowards(w, spin, most);
        b->angularVelocity = {w.x, w.y, w.z, 1.0f};
    }
}
