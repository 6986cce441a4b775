// Joints in a world: list order, flags, removal and destruction, springs and the drive pass.
#include "physics/dynamics/qSimulationJoints.h"

#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationSpring.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qConstraintGroups.h"
#include "physics/dynamics/qContactHelpers.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJointLimitForce.h"
#include "physics/dynamics/qSimVector.h"

#include <cmath>

namespace
{
void SjWake(SimulationBody* b)
{
    if (b)
        qBodyWakeBody(b, false);
}

bool SjAwake(const SimulationBody* b)
{
    return b && !(b->state & BodyAsleep);
}

bool SjInList(const SimulationWorld* w, const JointRow* row)
{
    for (const JointRow* r = w->jointHead.nextJoint; r && r != &w->jointHead; r = r->nextJoint)
        if (r == row)
            return true;
    return false;
}

void SjLinkBefore(JointRow* at, JointRow* row)
{
    row->nextJoint = at;
    row->prevJoint = at->prevJoint;
    at->prevJoint->nextJoint = row;
    at->prevJoint = row;
}

// The point where the drive pass measures relative velocity: B's anchor, else A's.
Vec4 SjAnchorPoint(const JointRow* r)
{
    if (r->bodyB)
        return qSimAdd3(r->bodyB->position, r->worldAnchorB);
    if (r->bodyA)
        return qSimAdd3(r->bodyA->position, r->worldAnchorA);
    return r->worldAnchorB;
}

// Velocity of A relative to B at p; with no A the relative velocity of B is negated.
Vec4 SjRelativeVelocity(const SimulationWorld* w, const JointRow* r, const Vec4& p)
{
    Vec4 v;
    if (r->bodyA)
        qBodyRelativePointVelocity(v, w, r->bodyA, r->bodyB, p, 0);
    else
    {
        qBodyRelativePointVelocity(v, w, r->bodyB, nullptr, p, 0);
        v = qSimScale3(v, -1.0f);
    }
    return v;
}

// An anchor offset no longer than limit, for the point where a spring force acts.
// Whether the constraint-solver passes take this row into their rows (the grouping's own test).
bool SjSolvedByRows(const SimulationWorld* w, const JointRow* r)
{
    return (w->solverPassMask & (uint32_t(SolverPassJoints0) * 0x7u)) != 0 && w->rowCapacity > 0 &&
           !(r->flags & (JointSkipForcePass | JointErrorLarge | JointRecordForce));
}

Vec4 SjShortened(const Vec4& v, float limit)
{
    Vec4 out = v;
    const float l2 = qSimDot3(v, v);
    if (l2 > limit * limit && l2 > 0.0f)
        out = qSimScale3(v, limit / std::sqrt(l2));
    out.w = 1.0f;
    return out;
}

// The velocity change at lever m of a moving body for a unit force along e at lever at, over one step.
Vec4 SjCrossResponse(const SimulationBody* x, const Vec4& at, const Vec4& m, const Vec4& e)
{
    if (!qBodyIsMoving(x))
        return kSimZeroVector;
    const float im = x->geometry ? x->geometry->inverseMass : 0.0f;
    Vec4 out = qSimScale3(e, im);
    if (!(x->flags & BodyNoRotation))
    {
        Vec4 turn = qSimCross3(at, e);
        qmMatRotateVectorInPlace(x->inverseInertiaWorld, turn);
        qSimAddScaled3(out, qSimCross3(turn, m), 1.0f);
    }
    return out;
}

// The spring force k x separation as it stands at the end of the step it acts over (an implicit step):
// f = k (I + k h^2 K)^-1 separation, K the anchors' relative response to the force at the points it acts
// at. A spring stiffer than the step can carry on a light or small body (one whose anchor lies far beyond
// the shortened lever) would otherwise overshoot its anchor every step and gain energy without bound;
// a spring the step carries easily keeps nearly its whole force.
Vec4 SjSpringForce(const JointRow* r, const Vec4& sep, float k, float h, const Vec4& atA, const Vec4& atB)
{
    if (k <= 0.0f || h <= 0.0f)
        return qSimScale3(sep, k);
    const float kh2 = k * h * h;
    const Vec4 axes[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float m[3][3];
    for (int i = 0; i < 3; ++i)
    {
        const Vec4 c = qSimAdd3(SjCrossResponse(r->bodyA, atA, r->worldAnchorA, axes[i]),
                                SjCrossResponse(r->bodyB, atB, r->worldAnchorB, axes[i]));
        m[0][i] = kh2 * c.x + (i == 0 ? 1.0f : 0.0f);
        m[1][i] = kh2 * c.y + (i == 1 ? 1.0f : 0.0f);
        m[2][i] = kh2 * c.z + (i == 2 ? 1.0f : 0.0f);
    }
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!(std::fabs(det) > 1e-12f))
        return qSimScale3(sep, k);
    const float inv = k / det;
    Vec4 f;
    f.x = inv * (c00 * sep.x + (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * sep.y +
                 (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * sep.z);
    f.y = inv * (c01 * sep.x + (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * sep.y +
                 (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * sep.z);
    f.z = inv * (c02 * sep.x + (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * sep.y +
                 (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * sep.z);
    f.w = 1.0f;
    return f;
}

// The velocity of a body's anchor point (the body's offset anchor from its centre); none for a body that
// does not move.
Vec4 SjAnchorVelocity(const SimulationBody* x, const Vec4& anchor)
{
    if (!qBodyIsMoving(x))
        return kSimZeroVector;
    Vec4 v = x->linearVelocity;
    if (!(x->flags & BodyNoRotation))
        qSimAddScaled3(v, qSimCross3(x->angularVelocity, anchor), 1.0f);
    return v;
}

// The separation a row's spring pulls by: the one the step ends with along the moving body's arm (its lever
// from its centre to its anchor), at the anchors' present speed along it. Pulled by the one the step starts
// from, a bob bouncing along its stiff arm gains energy at the top of every bounce. Only along the arm: the
// anchor's sideways speed is the body's spin, which the shortened lever barely holds, and a pull on it
// feeds the spin instead of damping it.
Vec4 SjAhead(const JointRow* r, float dt)
{
    Vec4 ahead = r->separation;
    if (r->slackLength > 0.0f || (r->flags & JointRoundLimit))
        return ahead;
    const SimulationBody* x = qBodyIsMoving(r->bodyB) ? r->bodyB : r->bodyA;
    if (!qBodyIsMoving(x))
        return ahead;
    const Vec4& arm = x == r->bodyB ? r->worldAnchorB : r->worldAnchorA;
    const float l2 = qSimDot3(arm, arm);
    if (!(l2 > 0.0f))
        return ahead;
    const Vec4 d =
        qSimSub3(SjAnchorVelocity(r->bodyB, r->worldAnchorB), SjAnchorVelocity(r->bodyA, r->worldAnchorA));
    qSimAddScaled3(ahead, arm, dt * qSimDot3(d, arm) / l2);
    return ahead;
}

void SjSpinDamping(const SimulationWorld* w, JointRow* r, float dt)
{
    SimulationBody* a = qBodyIsMoving(r->bodyA) ? r->bodyA : nullptr;
    SimulationBody* b = qBodyIsMoving(r->bodyB) ? r->bodyB : nullptr;
    (void)w;
    if (a && b)
    {
        const Vec4 rel = qSimSub3(b->angularVelocity, a->angularVelocity);
        const float s = std::sqrt(qSimDot3(rel, rel));
        if (s == 0.0f)
            return;
        const Vec4 n = qSimScale3(rel, 1.0f / s);
        Vec4 uA = n, uB = n;
        qmMatRotateVectorInPlace(a->inverseInertiaWorld, uA);
        qmMatRotateVectorInPlace(b->inverseInertiaWorld, uB);
        uB = qSimScale3(uB, -1.0f);
        const float k = qSimDot3(qSimSub3(uB, uA), n);
        const float j = k == 0.0f ? 0.0f : -(r->angularDamping * s * dt) / k;
        qSimAddScaled3(a->angularVelocity, uA, j);
        qSimAddScaled3(b->angularVelocity, uB, j);
        return;
    }
    SimulationBody* one = a ? a : b;
    if (!one)
        return;
    const float f = 1.0f - r->angularDamping * dt;
    one->angularVelocity.x *= f;
    one->angularVelocity.y *= f;
    one->angularVelocity.z *= f;
}
} // namespace

void qSimulationAddJoint(SimulationWorld* w, JointRow* joint, int32_t priority)
{
    if (!w || !joint)
        return;
    if (joint->kind == JointSpring)
    {
        qSimulationAddSpring(w, reinterpret_cast<SimulationSpring*>(joint));
        return;
    }
    JointRow* first = qJointFirstRow(joint);
    const int n = qJointRowCount(first->kind, first);
    for (int i = 0; i < n; ++i)
    {
        JointRow* r = first + i;
        JointRow* head = &w->jointHead;
        if (priority != 0 && head->nextJoint != head)
        {
            JointRow* at = head->nextJoint;
            while (at != head && at->priority <= priority)
                at = at->nextJoint;
            SjLinkBefore(at, r);
        }
        else
            SjLinkBefore(head->nextJoint, r);
        r->world = w;
        r->priority = priority;
        qJointUpdateStiffness(w, r);
        qJointUpdateDamping(w, r);
        w->jointCount += 1;
    }
    qJointGroupsOnAdd(w, first);
    SjWake(first->bodyA);
    SjWake(first->bodyB);
}

JointRow* qSimulationRemoveJoint(SimulationWorld* w, JointRow* joint)
{
    if (!w || !joint)
        return nullptr;
    if (joint->kind == JointSpring)
    {
        qSimulationRemoveSpring(w, reinterpret_cast<SimulationSpring*>(joint));
        return nullptr;
    }
    JointRow* first = qJointFirstRow(joint);
    const int n = qJointRowCount(first->kind, first);
    JointRow* next = first->nextJoint;
    int removed = 0;
    for (int i = 0; i < n; ++i)
    {
        JointRow* r = first + i;
        if (!SjInList(w, r))
            continue;
        if (next == r)
            next = r->nextJoint;
        r->prevJoint->nextJoint = r->nextJoint;
        r->nextJoint->prevJoint = r->prevJoint;
        r->prevJoint = r->nextJoint = nullptr;
        r->world = nullptr;
        SjWake(r->bodyA);
        SjWake(r->bodyB);
        w->jointCount -= 1;
        ++removed;
    }
    if (!removed)
        return nullptr;
    qJointGroupsOnRemove(w, first);
    return next;
}

void qJointDestroy(JointRow* joint)
{
    if (!joint || joint->kind == JointSpring)
        return;
    JointRow* first = qJointFirstRow(joint);
    if (first->world)
        qSimulationRemoveJoint(first->world, first);
    // The last rows may still be listed when the first was taken out alone.
    const int n = qJointRowCount(first->kind, first);
    for (int i = 1; i < n; ++i)
        if (first[i].world)
            qSimulationRemoveJoint(first[i].world, first + i);
    if (first->flags & JointCallerStorage)
    {
        qkFree(first->coneLimit);
        qkFree(first->twistLimit);
        qkFree(first->steering);
        first->coneLimit = first->twistLimit = nullptr;
        first->steering = nullptr;
        first->flags |= 0x40000000u;
        return;
    }
    qJointRelease(first);
}

void qJointSetFlags(JointRow* joint, uint32_t mask, uint32_t value)
{
    if (!joint || joint->kind == JointSpring)
        return;
    JointRow* first = qJointFirstRow(joint);
    const uint32_t old = first->flags;
    first->flags = (old & ~mask) | (mask & value);
    const uint32_t m = mask & ~0x100u;
    const int n = qJointRowCount(first->kind, first);
    for (int i = 1; i < n; ++i)
    {
        JointRow* r = first + i;
        r->flags = (r->flags & ~m) | (m & value);
        if (r->flags & JointCreatorRecordForce)
            r->flags |= JointRecordForce;
    }
    if ((mask & JointEnabled) && ((value ^ old) & JointEnabled))
    {
        SjWake(first->bodyA);
        SjWake(first->bodyB);
    }
}

void qSimulationAddSpring(SimulationWorld* w, SimulationSpring* s)
{
    if (!w || !s || !w->springList)
        return;
    SimulationSpring* head = w->springList;
    s->next = head->next;
    s->prev = head;
    head->next->prev = s;
    head->next = s;
    if (!(s->flags & 0x8u))
    {
        const float k = s->stiffness != 0.0f ? s->stiffness : w->jointStiffnessBase;
        s->stiffness = k * qBodyPairEffectiveMass(s->bodyA, s->bodyB);
    }
    if (!(s->flags & JointUserDamping))
        s->damping = w->jointDampingBase;
    w->springCount += 1;
    SjWake(s->bodyA);
    SjWake(s->bodyB);
}

void qSimulationRemoveSpring(SimulationWorld* w, SimulationSpring* s)
{
    if (!w || !s || !w->springList)
        return;
    SimulationSpring* head = w->springList;
    for (SimulationSpring* x = head->next; x && x != head; x = x->next)
        if (x == s)
        {
            s->prev->next = s->next;
            s->next->prev = s->prev;
            s->prev = s->next = nullptr;
            SjWake(s->bodyA);
            SjWake(s->bodyB);
            w->springCount -= 1;
            return;
        }
}

void qSimulationJointDrives(SimulationWorld* w, float dt)
{
    for (JointRow* r = w->jointHead.nextJoint; r && r != &w->jointHead; r = r->nextJoint)
    {
        if (!(r->flags & JointEnabled) || (r->flags & JointSkipForcePass))
            continue;
        SimulationBody* a = r->bodyA;
        SimulationBody* b = r->bodyB;
        if (!SjAwake(a) && !SjAwake(b))
            continue;
        if (r->motorTorque != 0.0f)
        {
            // The drive axis is the row's third frame axis (the free axis of a hinge), in A's frame.
            Vec4 t = qSimScale3(r->frameA[2], r->motorTorque);
            if (a)
            {
                qBodyWakeBody(a, false);
                qmMatRotateVectorInPlace(a->rotation, t);
                qSimAddScaled3(a->torque, t, 1.0f);
            }
            if (b)
            {
                qBodyWakeBody(b, false);
                qSimAddScaled3(b->torque, t, -1.0f);
            }
        }
        if (r->motorForce != 0.0f)
            qJointApplySlideForce(r, r->motorForce);
        const uint32_t bits = (a && b) ? (a->interactionMask & b->interactionMask)
                                       : (a ? a->interactionMask : b->interactionMask);
        if (!(bits & 0x200u))
            continue;
        const Vec4 p = SjAnchorPoint(r);
        const float sep2 = qSimDot3(r->separation, r->separation);
        if (!(w->stepFlags & 0x2000u) && sep2 > 0.001f)
        {
            const Vec4 v = SjRelativeVelocity(w, r, p);
            const float m = qSimDot3(v, r->separation) / sep2;
            if (m < 0.0f)
            {
                const Vec4 along = qSimScale3(r->separation, m);
                qSimulationCorrectVelocityAtPoint(w, a, b, p, r->damping * dt, &along, -1.0f, 0);
            }
        }
        if ((r->flags & JointFirstRow) && !(w->stepFlags & 0x4000u) && !(r->flags & JointFactorsZero))
            SjSpinDamping(w, r, dt);
        const int locked = 3 - (r->freeAxisCount < 0 ? 0 : r->freeAxisCount > 3 ? 3 : r->freeAxisCount);
        if (locked > 0 && r->lockDamping != 0.0f)
        {
            Vec4 v = SjRelativeVelocity(w, r, p);
            for (int k = locked; k < 3; ++k)
                qSimAddScaled3(v, r->frameAWorld[k], -qSimDot3(v, r->frameAWorld[k]));
            qSimulationCorrectVelocityAtPoint(w, a, b, p, r->lockDamping * dt, &v, -1.0f, 0);
        }
        if (!((w->stepFlags & bits & 0x8u) && !(r->flags & JointRecordForce)))
            r->constraintForce = qSimScale3(r->separation, r->stiffness);
        const float lever = r->anchorSpacing * 0.5f;
        const Vec4 atA = SjShortened(r->worldAnchorA, lever);
        const Vec4 atB = SjShortened(r->worldAnchorB, lever);
        // A row the solver passes hold rigidly needs no spring as well: the spring pulls at a shortened lever
        // the rows do not see, and on a light body that pull turns into energy the rows then keep.
        Vec4 f = kSimZeroVector;
        if (!SjSolvedByRows(w, r))
        {
            f = SjSpringForce(r, SjAhead(r, dt), r->stiffness, dt, atA, atB);
            if (locked == 1 && r->limitSpring != 0.0f && r->limitRange != 0.0f)
            {
                const float e =
                    r->limitSpring > 0.0f ? r->limitValue + r->limitRange : r->limitValue - r->limitRange;
                qSimAddScaled3(f, r->limitAxis, r->limitSpring * e);
            }
        }
        if (a)
            qBodyAddForceAtPoint(a, 1.0f, f, &atA);
        if (b)
            qBodyAddForceAtPoint(b, -1.0f, f, &atB);
        if (r->flags & JointLimitRows)
        {
            if ((r->flags & JointConeInUse) && !(r->flags & JointAltLimit) && r->coneLimit)
                qJointLimitApply(w, r, a, b, r->coneLimit, dt);
            if ((r->flags & JointTwistInUse) && r->twistLimit)
                qJointLimitApply(w, r, a, b, r->twistLimit, dt);
        }
    }
}
