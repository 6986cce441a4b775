// A system's joints as a whole: its joint block, limit refresh, and the soft-ragdoll springs and damping.
#include "physics/dynamics/qSimSystemJoints.h"

#include "kernel/services/qkLog.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmScalar.h"

#include <cmath>
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/JointBlockSolver.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJointRows.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimSystemModes.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qSimulationJoints.h"

namespace
{
// Returns a copy of v turned by the body's rotation matrix, so the caller's vector is left as it
// was; this is how body-local limit tips become world-space levers.
Vec4 SjTurned(const SimulationBody* b, const Vec4& v)
{
    Vec4 out = v;
    qmMatRotateVectorInPlace(b->rotation, out);
    return out;
}

// A body that is not moving answers zero, so it takes no angular impulse and adds nothing to the
// denominator in SjDamp.
Vec4 SjInverseInertia(const SimulationBody* b, const Vec4& v)
{
    if (!qBodyIsMoving(b))
        return kSimZeroVector;
    Vec4 out = v;
    qmMatRotateVectorInPlace(b->inverseInertiaWorld, out);
    return out;
}

// A limit record read as a spring between its two tips: sense 1 pulls while stretched past the chord,
// sense 0 pushes while compressed below it.
void SjSpring(const JointRow* r, JointLimitRecord* rec, bool forces)
{
    // Without a body the tip is already a world point: its lever is zero and the tip itself is
    // stored as the world tip.
    const Vec4 leverA = r->bodyA ? SjTurned(r->bodyA, rec->tipA) : kSimZeroVector;
    const Vec4 leverB = r->bodyB ? SjTurned(r->bodyB, rec->tipB) : kSimZeroVector;
    rec->tipAWorld = r->bodyA ? qSimAdd3(r->bodyA->position, leverA) : rec->tipA;
    rec->tipBWorld = r->bodyB ? qSimAdd3(r->bodyB->position, leverB) : rec->tipB;
    // d runs from A's tip to B's, so the normal points A to B; at zero length the normal falls
    // back to +x so it is always a unit vector.
    const Vec4 d = qSimSub3(rec->tipBWorld, rec->tipAWorld);
    rec->length2 = qSimDot3(d, d);
    rec->length = qmFastSqrt(rec->length2);
    rec->normal = rec->length > 0.0f ? qSimScale3(d, 1.0f / rec->length) : Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    // Example: chord 1.0 and length 1.2 give stretch 0.2, which acts for sense 1 but not for sense
    // 0; length 0.8 gives -0.2, which acts only for sense 0.
    const float stretch = rec->length - rec->chord;
    const bool acts = rec->sense ? stretch > 0.0f : stretch < 0.0f;
    // With forces off the record still gets fresh world tips, length and normal, but it is marked
    // inactive with zero violation.
    if (!acts || !forces)
    {
        rec->violation = 0.0f;
        rec->inactive = 1.0f;
        return;
    }
    rec->violation = stretch;
    rec->inactive = 0.0f;
    // The force is stiffness times stretch along the A-to-B normal. It is applied at A's lever and
    // its opposite at B's, so a positive stretch draws the tips together and a negative one (sense
    // 0) pushes them apart.
    const Vec4 f = qSimScale3(rec->normal, rec->stiffness * stretch);
    if (r->bodyA)
        qBodyAddForce(r->bodyA, f, &leverA);
    if (r->bodyB)
        qBodyAddForce(r->bodyB, qSimScale3(f, -1.0f), &leverB);
}

// Relative spin of the two bodies taken down by the row's first factor x dt.
void SjDamp(const JointRow* r, float dt)
{
    // w is B's spin less A's; a missing body counts as not spinning.
    SimulationBody* a = r->bodyA;
    SimulationBody* b = r->bodyB;
    const Vec4 wa = a ? a->angularVelocity : kSimZeroVector;
    const Vec4 wb = b ? b->angularVelocity : kSimZeroVector;
    const Vec4 w = qSimSub3(wb, wa);
    const float len = std::sqrt(qSimDot3(w, w));
    if (len == 0.0f)
        return;
    const Vec4 n = qSimScale3(w, 1.0f / len);
    const Vec4 ia = a ? SjInverseInertia(a, n) : kSimZeroVector;
    const Vec4 ib = b ? SjInverseInertia(b, n) : kSimZeroVector;
    // denom is the combined inverse inertia about the spin axis n. It is zero when neither body
    // moves, and then nothing is applied.
    const float denom = qSimDot3(n, ia) + qSimDot3(n, ib);
    if (denom <= 0.0f)
        return;
    // The impulses cut the relative spin along n by rowFactors[0] x len x dt. Example: factor 2,
    // len 3 and dt 0.01 remove 0.06 of the 3, which is 2%; with factor x dt = 1 the spin would be
    // cancelled entirely.
    const float j = r->rowFactors[0] * len * dt / denom;
    if (qBodyIsMoving(a))
        qSimAddScaled3(a->angularVelocity, ia, j);
    if (qBodyIsMoving(b))
        qSimAddScaled3(b->angularVelocity, ib, -j);
}

// Frames are updated first so that the limit tips, world anchors and frameAWorld are current. The
// conditions that pick the cone and twist records match qJointUpdateLimits, so both cover the same
// records.
void SjSpringRow(JointRow* r, bool firstRow, bool forces, float dt)
{
    qJointUpdateFrames(r);
    if ((r->flags & JointConeInUse) && !(r->flags & JointAltLimit) && r->coneLimit)
        SjSpring(r, r->coneLimit, forces);
    if ((r->flags & JointTwistInUse) && r->twistLimit)
    {
        qJointUpdateTwistTip(r);
        SjSpring(r, r->twistLimit, forces);
    }
    // The separation runs from A's world anchor to B's, with w set to 1. axisError holds its
    // components along A's three world frame axes.
    const Vec4 pa = r->bodyA ? qSimAdd3(r->bodyA->position, r->worldAnchorA) : r->worldAnchorA;
    const Vec4 pb = r->bodyB ? qSimAdd3(r->bodyB->position, r->worldAnchorB) : r->worldAnchorB;
    const Vec4 e = qSimSub3(pb, pa);
    r->separation = {e.x, e.y, e.z, 1.0f};
    for (int k = 0; k < 3; ++k)
        r->axisError[k] = qSimDot3(e, r->frameAWorld[k]);
    // Damping is applied only on a joint's first row, so the second row of a limited hinge gets
    // springs but no second damping pass.
    if (firstRow && forces)
        SjDamp(r, dt);
}
} // namespace

// The pointer is cleared after destruction, so a second release, or the release at the start of a
// rebuild, does nothing.
void qSimSystemReleaseJointSolver(SimulationSystem* s)
{
    if (!s || !s->jointBlock)
        return;
    qJointBlockSolverDestroy(s->jointBlock);
    s->jointBlock = nullptr;
}

// The old block is released before the joints are checked, so a system without joints ends with no
// block and answers 0. JointInBlock is set on the joints only after the block was made.
int qSimSystemBuildJointSolver(SimulationSystem* s, uint32_t options, const AllocDesc* desc)
{
    if (!s)
        return 0;
    qSimSystemReleaseJointSolver(s);
    if (!s->joints || s->jointCount <= 0)
        return 0;
    s->jointBlock = qJointBlockSolverCreate(nullptr, s->joints, s->jointCount, options, 0, desc);
    if (!s->jointBlock)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "Simulation system: its joint block could not be made\n");
        return 0;
    }
    for (int32_t i = 0; i < s->jointCount; ++i)
        if (s->joints[i])
            qJointSetFlags(s->joints[i], JointInBlock, JointInBlock);
    return 1;
}

void qJointUpdateLimits(JointRow* joint, bool recompute, bool full)
{
    // Spring joints have no limit records. With recompute the rows are updated before the first
    // row and its row count are read.
    if (!joint || joint->kind == JointSpring)
        return;
    if (recompute)
        qJointUpdateRows(joint, true);
    JointRow* first = qJointFirstRow(joint);
    // A joint's rows are contiguous from its first row, and their count depends on the first row's
    // kind.
    const int n = qJointRowCount(first->kind, first);
    for (int i = 0; i < n; ++i)
    {
        JointRow* r = first + i;
        if ((r->flags & JointConeInUse) && !(r->flags & JointAltLimit) && r->coneLimit)
            qJointSetLimitAngle(r, r->coneLimit, r->coneAngle, recompute, full);
        if ((r->flags & JointTwistInUse) && r->twistLimit)
            qJointSetLimitAngle(r, r->twistLimit, r->twistHalfRange, recompute, full);
    }
}

namespace
{
// Each joint of the system whose second body lies in the sub-tree below body (every joint without one).
template <class F> void ForEachJointBelow(SimulationSystem* s, const SimulationBody* body, F visit)
{
    // The second body is bodyB, or bodyA when there is none. With a body given, a joint with no
    // body at all is skipped; with a null body every non-null joint is visited, in array order.
    if (!s || !s->joints)
        return;
    for (int32_t i = 0; i < s->jointCount; ++i)
    {
        JointRow* j = s->joints[i];
        if (!j)
            continue;
        const SimulationBody* second = j->bodyB ? j->bodyB : j->bodyA;
        if (body && (!second || !qSimBodyInSubTree(second, body)))
            continue;
        visit(j);
    }
}
} // namespace

void qSimSystemUpdateJointLimits(SimulationSystem* s, SimulationBody* body, bool recompute, bool full)
{
    ForEachJointBelow(s, body, [&](JointRow* j) { qJointUpdateLimits(j, recompute, full); });
}

void qSimSystemSprings(SimulationSystem* s, float dt)
{
    if (!s || !s->joints)
        return;
    // With SimSystemNoBlockSolve the limit records and separations are still refreshed, but no
    // spring force or damping is applied.
    const bool forces = !(s->flags & SimSystemNoBlockSolve);
    for (int32_t i = 0; i < s->jointCount; ++i)
    {
        JointRow* j = s->joints[i];
        if (!j || j->kind == JointSpring)
            continue;
        JointRow* first = qJointFirstRow(j);
        if (!first->bodyA && !first->bodyB)
            continue;
        SjSpringRow(first, true, forces, dt);
        // A limited hinge also refreshes its second row, without damping.
        if (first->kind == JointHingeLimited)
            SjSpringRow(first + 1, false, forces, dt);
    }
}

void qSimSoftRagdollUpdate(SimulationSystem* s, float dt)
{
    if (!s)
        return;
    qSimSystemSprings(s, dt);
    // The block solve runs after the springs and damping, and only when the system allows block
    // solving and has a block.
    if (!(s->flags & SimSystemNoBlockSolve) && s->jointBlock)
        qSimSystemSolve(s->jointBlock);
}

// Rows are updated first so the world anchors are current. A body that is not moving is treated as
// absent and never moved; when neither body moves, nothing happens.
void qJointSnap(JointRow* joint, float dt, int velocity, int secondOnly)
{
    if (!joint || joint->kind == JointSpring)
        return;
    JointRow* first = qJointFirstRow(joint);
    qJointUpdateRows(first, true);
    SimulationBody* a = qBodyIsMoving(first->bodyA) ? first->bodyA : nullptr;
    SimulationBody* b = qBodyIsMoving(first->bodyB) ? first->bodyB : nullptr;
    if (!a && !b)
        return;
    const Vec4 pa = first->bodyA ? qSimAdd3(first->bodyA->position, first->worldAnchorA) : first->worldAnchorA;
    const Vec4 pb = first->bodyB ? qSimAdd3(first->bodyB->position, first->worldAnchorB) : first->worldAnchorB;
    // B moves by +gap x shareB toward A's anchor and A by -gap x shareA toward B's. The default
    // gives B all of it; A takes all when B does not move.
    const Vec4 gap = qSimSub3(pa, pb); // B's anchor onto A's
    float shareA = 0.0f, shareB = 1.0f;
    if (!b)
        shareA = 1.0f, shareB = 0.0f;
    else if (a && !secondOnly)
    {
        const float ia = a->geometry ? a->geometry->inverseMass : 0.0f;
        const float ib = b->geometry ? b->geometry->inverseMass : 0.0f;
        // Example: inverse masses 1 and 3 give shares 0.25 and 0.75, so A moves a quarter of the
        // gap and B three quarters. When both inverse masses are zero, B keeps the whole move.
        if (ia + ib > 0.0f)
            shareA = ia / (ia + ib), shareB = ib / (ia + ib);
    }
    auto move = [&](SimulationBody* body, float scale)
    {
        if (!body || scale == 0.0f)
            return;
        qBodyWakeUp(body);
        // In velocity mode, adding gap x scale / dt closes the gap over one step of dt. A dt of 0
        // or less falls back to moving the position.
        if (velocity && dt > 0.0f)
        {
            qSimAddScaled3(body->linearVelocity, gap, scale / dt);
            return;
        }
        Vec4 p = body->position;
        qSimAddScaled3(p, gap, scale);
        p.w = 1.0f;
        body->position = p;
        qBodyApplyPosition(body, p, 0);
        if (body->world)
            qBodySyncCollision(body->world, body);
    };
    // B is moved before A.
    move(b, shareB);
    move(a, -shareA);
}

void qSimSystemSnapJoints(SimulationSystem* s, SimulationBody* body, float dt, int velocity)
{
    // Snapping here always moves only the second body, whatever its mass.
    ForEachJointBelow(s, body, [&](JointRow* j) { qJointSnap(j, dt, velocity, 1); });
}

namespace
{
void SjSphereInertia(SimulationBody* b, float radius)
{
    CollisionGeometry* g = b->geometry;
    Matrix44 t = qmIdentityMatrix;
    // Solid-sphere inertia is 0.4 x m x r squared on each axis. Example: mass 10 and radius 0.5
    // give 1.0; the world inertia is then refreshed from it.
    const float i = 0.4f * g->mass * radius * radius;
    t.m[0][0] = t.m[1][1] = t.m[2][2] = i;
    qCollisionGeometrySetInertia(g, t);
    qBodyUpdateWorldInertia(b);
}

float SjInertiaSum(const SimulationBody* b)
{
    // The trace of the local inertia is used as one number for how heavy the body is to turn.
    const Matrix44& m = b->geometry->inertia;
    return m.m[0][0] + m.m[1][1] + m.m[2][2];
}

void SjDiagonalInertia(SimulationBody* b, float value)
{
    Matrix44 t = qmIdentityMatrix;
    t.m[0][0] = t.m[1][1] = t.m[2][2] = value;
    qCollisionGeometrySetInertia(b->geometry, t);
    qBodyUpdateWorldInertia(b);
}
} // namespace

int qSimSystemSetupSoftRagdoll(SimulationSystem* s)
{
    if (!s)
        return 0;
    // The mask 0x8002 with value 0 clears those row flags on every joint.
    qSimSystemSetFlags(s, 0x1000u, 0x1000u);
    qSimSystemSetJointFactor(s, 45.0f);
    for (int32_t i = 0; s->joints && i < s->jointCount; ++i)
        if (s->joints[i])
            qJointSetFlags(s->joints[i], 0x8002u, 0u);
    const int32_t n = s->bodies ? s->bodyCount : 0;
    // The bodies form a ring through sleepNext, with the last wrapping to the first: for n = 3 the
    // links are 0→1, 1→2 and 2→0.
    for (int32_t i = 0; i < n; ++i)
        if (s->bodies[i])
            s->bodies[i]->sleepNext = s->bodies[(i + 1) % n];
    // Capsules and compounds turn like spheres; very unequal neighbours are brought within a factor of 30.
    for (int32_t i = 0; i < n; ++i)
    {
        SimulationBody* b = s->bodies[i];
        if (!b || !b->geometry)
            continue;
        if (b->geometry->shapeType == ShapeOrientedCapsule && b->geometry->shapeData)
        {
            const auto* c = static_cast<const ShapeOrientedCylinderData*>(b->geometry->shapeData);
            // A capsule's sphere radius is its radius plus half its height. Example: radius 0.1
            // and height 0.6 give 0.4.
            SjSphereInertia(b, c->radius + c->height * 0.5f);
        }
        else if (b->geometry->shapeType == ShapeCompound)
            SjSphereInertia(b, b->geometry->boundingRadius);
    }
    for (int32_t i = 0; s->joints && i < s->jointCount; ++i)
    {
        const JointRow* j = s->joints[i];
        if (!j || !j->bodyA || !j->bodyB || !j->bodyA->geometry || !j->bodyB->geometry)
            continue;
        const float i1 = SjInertiaSum(j->bodyA), i2 = SjInertiaSum(j->bodyB);
        // The lighter body's diagonal is set to the partner's trace / 30. Example: traces 60 and 5
        // give B a diagonal of 2 (trace 6). Joints run in order, so later joints see the inertia
        // changes made by earlier ones.
        if (10.0f * i2 < i1)
            SjDiagonalInertia(j->bodyB, i1 / 30.0f);
        else if (i2 > 10.0f * i1)
            SjDiagonalInertia(j->bodyA, i2 / 30.0f);
    }
    return qSimSystemBuildJointSolver(s, JointBlockProfile, nullptr);
}
